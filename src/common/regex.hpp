#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvella {

/// A compiled regular expression (PCRE2 with UTF and Unicode properties), compiled once and reused.
///
/// Patterns read as in Python's re for text: \d, \w, \b are Unicode-aware, caseless search folds
/// Cyrillic ("ВРАЧ" finds "врач"), only "\n" ends a line. Differences worth knowing: \s does not match
/// U+001C..U+001F and "\v" is any vertical space, not only "\x0b"; "\uXXXX" and "\UXXXXXXXX" are refused
/// (write "\x{XXXX}"); "\Z" also matches before a final "\n" (use "\z"); "{,n}" is literal text, not a
/// repeat. Texts that are no valid UTF-8 are searched all the same: their bad bytes match nothing. A compiled
/// regex may be used from several threads at once.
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
    /// Every match of the whole pattern, in order (also when the pattern has groups, unlike
    /// Python's findall); an empty match right after a non-empty one counts, as in Python.
    [[nodiscard]] std::vector<std::string> find_all(std::string_view text) const;
    /// The leftmost match of the whole pattern, if any.
    [[nodiscard]] std::optional<std::string> first_match(std::string_view text) const;
    /// The leftmost match: element 0 the whole match, element i group i (empty when the group took
    /// no part in the match).
    [[nodiscard]] std::optional<std::vector<std::string>> match_groups(std::string_view text) const;

    [[nodiscard]] const std::string& pattern() const { return pattern_; }

  private:
    struct impl;
    [[nodiscard]] const impl& checked_impl() const;

    std::string pattern_;
    std::unique_ptr<impl> impl_;
};

/// Joins user words into one alternative pattern with "|", unescaped, as the jobs search them; no
/// words give the empty pattern, which matches every text.
std::string join_pattern(const std::vector<std::string>& words);

}  // namespace orvella
