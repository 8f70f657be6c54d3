#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvella {

/// A compiled regular expression (PCRE2 with UTF and Unicode properties), compiled once and reused.
class regex {
public:
    struct options {
        bool caseless = true;
    };

    /// Compiles a pattern; throws invalid_pattern naming the pattern when it is no valid expression.
    explicit regex(std::string_view pattern, options opts);
    explicit regex(std::string_view pattern) : regex(pattern, options{}) {}
    ~regex();
    regex(regex&&) noexcept;
    regex& operator=(regex&&) noexcept;

    /// True when the pattern matches anywhere in the text.
    [[nodiscard]] bool search(std::string_view text) const;
    /// Replaces every match with a literal replacement.
    [[nodiscard]] std::string replace_all(std::string_view text, std::string_view replacement) const;
    /// Every match of the whole pattern, in order.
    [[nodiscard]] std::vector<std::string> find_all(std::string_view text) const;

    [[nodiscard]] const std::string& pattern() const { return pattern_; }

private:
    struct impl;
    std::string pattern_;
    std::unique_ptr<impl> impl_;
};

/// Joins user words into one alternative pattern with "|", unescaped, as the jobs search them.
std::string join_pattern(const std::vector<std::string>& words);

}  // namespace orvella
