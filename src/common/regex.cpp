#include "common/regex.hpp"

#include <stdexcept>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "common/failures.hpp"
#include "common/thread_instance.hpp"

// How the expressions behave, and why:
// - UTF with Unicode properties (PCRE2_UCP): \d, \w, \b and \s know every script, as Python's re
//   does for text patterns; PCRE2_CASELESS then folds case by Unicode rules, so "ВРАЧ" finds "врач"
//   and "Ё" finds "ё".
// - Only "\n" ends a line (PCRE2_NEWLINE_LF), as in Python: "." crosses "\r" but not "\n".
// - PCRE2_MATCH_INVALID_UTF: a text with bytes that are no UTF-8 is searched all the same; such bytes
//   never match anything, the valid stretches around them match normally, and no text makes a
//   search fail. A text is thus never checked up front and never rejected.
// - PCRE2_NEVER_BACKSLASH_C: "\C" (one byte, which could split a character) is refused, as Python
//   refuses it.
// - A match that the engine gives up on (the backtracking limit of a runaway pattern) throws
//   invalid_pattern rather than pretending there was no match.

namespace orvella {
namespace {

// A match data block per thread, reused across calls and grown to the largest pattern seen: matching
// then allocates nothing in the hot loop, and compiled patterns stay shareable between threads.
struct match_data_deleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

pcre2_match_data* thread_match_data(std::uint32_t pairs) {
    std::unique_ptr<pcre2_match_data, match_data_deleter>& data =
        thread_instance<std::unique_ptr<pcre2_match_data, match_data_deleter>>();
    if (!data || pcre2_get_ovector_count(data.get()) < pairs) {
        data.reset(pcre2_match_data_create(pairs, nullptr));
        if (!data) {
            throw std::bad_alloc();
        }
    }
    return data.get();
}

// The machine code keeps a frame per open repeat of a group on its stack; the default 32 KB run out
// at a few thousand repeats ("(a|b)*" over a long cell). Each thread gets a stack that can grow to
// jit_stack_max, which covers the longest cell, and the interpreter takes over beyond that.
constexpr std::size_t jit_stack_start = 32 * 1024;
constexpr std::size_t jit_stack_max = 4 * 1024 * 1024;

class thread_match_context {
  public:
    thread_match_context()
        : stack_(pcre2_jit_stack_create(jit_stack_start, jit_stack_max, nullptr)),
          context_(pcre2_match_context_create(nullptr)) {
        if (context_ != nullptr && stack_ != nullptr) {
            pcre2_jit_stack_assign(context_, nullptr, stack_);
        }
    }
    ~thread_match_context() {
        pcre2_match_context_free(context_);
        pcre2_jit_stack_free(stack_);
    }
    thread_match_context(const thread_match_context&) = delete;
    thread_match_context& operator=(const thread_match_context&) = delete;

    // Null (the library's defaults) when the context could not be made.
    [[nodiscard]] pcre2_match_context* get() const { return context_; }

  private:
    pcre2_jit_stack* stack_;
    pcre2_match_context* context_;
};

pcre2_match_context* match_context() {
    return thread_instance<thread_match_context>().get();
}

std::string error_text(int code) {
    PCRE2_UCHAR buffer[256];
    const int length = pcre2_get_error_message(code, buffer, sizeof buffer);
    if (length < 0) {
        return "PCRE2 error " + std::to_string(code);
    }
    return {reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length)};
}

}  // namespace

struct regex::impl {
    pcre2_code* code = nullptr;
    std::uint32_t pairs = 1;  // whole match plus capture groups

    impl() = default;
    impl(const impl&) = delete;
    impl& operator=(const impl&) = delete;
    ~impl() { pcre2_code_free(code); }
};

regex::regex(std::string_view pattern, options opts) : pattern_(pattern), impl_(std::make_unique<impl>()) {
    std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> context(
        pcre2_compile_context_create(nullptr), &pcre2_compile_context_free);
    if (!context) {
        throw std::bad_alloc();
    }
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);

    std::uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_NEVER_BACKSLASH_C;
    if (opts.caseless) {
        flags |= PCRE2_CASELESS;
    }
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern_.data()), pattern_.size(), flags,
                                &error_code, &error_offset, context.get());
    if (impl_->code == nullptr) {
        throw invalid_pattern(pattern_,
                              error_text(error_code) + " at position " + std::to_string(error_offset));
    }
    // Machine code when the platform has it; otherwise the interpreter runs the same pattern.
    pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE);
    std::uint32_t captures = 0;
    pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &captures);
    impl_->pairs = captures + 1;
}

regex::~regex() = default;
regex::regex(regex&&) noexcept = default;
regex& regex::operator=(regex&&) noexcept = default;

namespace {

// Runs one match from offset; returns true with the ovector filled, false when there is none.
bool match_at(const pcre2_code* code, const std::string& pattern, std::string_view text, std::size_t offset,
              std::uint32_t match_options, pcre2_match_data* data) {
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    pcre2_match_context* context = match_context();
    int rc = pcre2_match(code, subject, text.size(), offset, match_options, data, context);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
        // A deeply nested match outgrew the machine code's stack: the interpreter keeps its
        // frames on the heap and can finish it.
        rc = pcre2_match(code, subject, text.size(), offset, match_options | PCRE2_NO_JIT, data, context);
    }
    if (rc == PCRE2_ERROR_NOMATCH) {
        return false;
    }
    if (rc < 0) {
        throw invalid_pattern(pattern, error_text(rc));
    }
    return true;
}

// Calls on_match(start, end) for every match from left to right, as Python's finditer does: an
// empty match is allowed right after a non-empty one, but never twice at the same place.
template <class OnMatch>
void for_each_match(const pcre2_code* code, const std::string& pattern, std::uint32_t pairs,
                    std::string_view text, OnMatch on_match) {
    pcre2_match_data* data = thread_match_data(pairs);
    std::size_t offset = 0;
    std::uint32_t match_options = 0;
    while (offset <= text.size() && match_at(code, pattern, text, offset, match_options, data)) {
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        const std::size_t start = ovector[0];
        const std::size_t end = ovector[1];
        on_match(start, end);
        offset = end;
        // After an empty match, the next one must not be empty at the same place; it may be a
        // longer match from there or any match further on.
        match_options = start == end ? PCRE2_NOTEMPTY_ATSTART : 0;
    }
}

}  // namespace

const regex::impl& regex::checked_impl() const {
    if (!impl_) {
        throw std::logic_error("use of a moved-from regex");
    }
    return *impl_;
}

bool regex::search(std::string_view text) const {
    const impl& compiled = checked_impl();
    return match_at(compiled.code, pattern_, text, 0, 0, thread_match_data(1));
}

std::optional<std::string> regex::first_match(std::string_view text) const {
    const impl& compiled = checked_impl();
    pcre2_match_data* data = thread_match_data(1);
    if (!match_at(compiled.code, pattern_, text, 0, 0, data)) {
        return std::nullopt;
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    return std::string(text.substr(ovector[0], ovector[1] - ovector[0]));
}

std::optional<std::vector<std::string>> regex::match_groups(std::string_view text) const {
    const impl& compiled = checked_impl();
    pcre2_match_data* data = thread_match_data(compiled.pairs);
    if (!match_at(compiled.code, pattern_, text, 0, 0, data)) {
        return std::nullopt;
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    std::vector<std::string> groups;
    groups.reserve(compiled.pairs);
    for (std::uint32_t group_idx = 0; group_idx < compiled.pairs; ++group_idx) {
        const PCRE2_SIZE start = ovector[2 * group_idx];
        const PCRE2_SIZE end = ovector[2 * group_idx + 1];
        if (start == PCRE2_UNSET) {
            groups.emplace_back();  // a group that took no part in the match
        } else {
            groups.emplace_back(text.substr(start, end - start));
        }
    }
    return groups;
}

std::string regex::replace_all(std::string_view text, std::string_view replacement) const {
    const impl& compiled = checked_impl();
    std::string out;
    std::size_t copied = 0;
    for_each_match(compiled.code, pattern_, 1, text, [&](std::size_t start, std::size_t end) {
        if (out.empty()) {
            out.reserve(text.size());
        }
        out.append(text.substr(copied, start - copied));
        out.append(replacement);
        copied = end;
    });
    out.append(text.substr(copied));
    return out;
}

std::vector<std::string> regex::find_all(std::string_view text) const {
    const impl& compiled = checked_impl();
    std::vector<std::string> matches;
    for_each_match(compiled.code, pattern_, 1, text, [&](std::size_t start, std::size_t end) {
        matches.emplace_back(text.substr(start, end - start));
    });
    return matches;
}

std::string join_pattern(const std::vector<std::string>& words) {
    std::string pattern;
    for (std::size_t word_idx = 0; word_idx < words.size(); ++word_idx) {
        if (word_idx > 0) {
            pattern += '|';
        }
        pattern += words[word_idx];
    }
    return pattern;
}

}  // namespace orvella
