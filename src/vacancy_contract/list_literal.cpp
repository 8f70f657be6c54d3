/*
 * Parses a list literal into a tree of literal_value nodes by recursive descent over one cursor.
 * read_top checks the outer bracket and the end of the text, and read_value picks a reader by the
 * first character; read_sequence and read_object call it again one level deeper. The readers share
 * pos_, which on success is left just past what was consumed. A false from any of them goes
 * straight up and becomes nullopt, so a half-filled value never reaches the caller. The tree owns
 * copies of its texts and does not point into the input.
 */
#include "vacancy_contract/list_literal.hpp"

#include <cstdint>

namespace orvella::vacancy_contract {

// The index found in keys is used in items, which works because read_object appends to both
// together. A value that is no object has no keys and gives null. The pointer leads into this
// value's own items and lasts only while they stay unchanged.
const literal_value* literal_value::find(std::string_view key) const {
    // A repeated key keeps its last value, as a Python dict built from the literal would.
    for (std::size_t idx = keys.size(); idx-- > 0;) {
        if (keys[idx] == key)
            return &items[idx];
    }
    return nullptr;
}

namespace {

// Bounds the recursion, so deeply nested input fails instead of exhausting the stack. The
// outermost value has depth 0: one at depth 64 is still read, one at 65 is refused.
constexpr int max_depth = 64;

void append_utf8(std::string& out, std::uint32_t code) {
    // Lone surrogates and values past U+10FFFF cannot be stored as UTF-8: the replacement character
    // stands in for them.
    if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        code = 0xFFFD;
    // Past ASCII, the high bits go into a lead byte and six bits into each byte after it. U+0416
    // takes the two-byte branch: 0xC0 | 0x10 gives 0xD0, then 0x80 | 0x16 gives 0x96.
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_';
}

class literal_reader {
  public:
    explicit literal_reader(std::string_view text) : text_(text) {}

    // Only a square bracket or parenthesis may open the text, so a bare number or object is
    // refused although read_value could read it.
    std::optional<literal_value> read_top() {
        skip_blanks();
        literal_value value;
        if (pos_ >= text_.size() || (text_[pos_] != '[' && text_[pos_] != '('))
            return std::nullopt;
        if (!read_value(value, 0))
            return std::nullopt;
        // Anything but white space after the closing bracket makes the whole text invalid: "[1] x"
        // gives nullopt, not the list [1].
        skip_blanks();
        if (pos_ != text_.size())
            return std::nullopt;
        return value;
    }

  private:
    void skip_blanks() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++pos_;
            } else {
                break;
            }
        }
    }

    // The '\0' given at the end of the text equals no bracket, quote, digit or name character, so
    // the loops and tests built on peek stop there without a bounds check of their own.
    [[nodiscard]] char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

    bool read_value(literal_value& out, int depth) {
        if (depth > max_depth)
            return false;
        skip_blanks();
        if (pos_ >= text_.size())
            return false;
        const char c = text_[pos_];
        if (c == '[')
            return read_sequence(out, ']', depth);
        if (c == '(')
            return read_sequence(out, ')', depth);
        if (c == '{')
            return read_object(out, depth);
        if (c == '\'' || c == '"')
            return read_texts(out, false);
        if (c == '-' || c == '+' || c == '.' || is_digit(c))
            return read_number(out);
        if (is_name_char(c))
            return read_name(out);
        return false;
    }

    // Both bracket kinds give a list, so "(5)" is a list of one item, where Python would read a
    // plain number. read_value refuses a comma, so "[,]" and "[1,,2]" fail.
    bool read_sequence(literal_value& out, char closing, int depth) {
        out.type = literal_value::kind::list;
        ++pos_;
        skip_blanks();
        if (peek() == closing) {
            ++pos_;
            return true;
        }
        for (;;) {
            literal_value item;
            if (!read_value(item, depth + 1))
                return false;
            out.items.push_back(std::move(item));
            skip_blanks();
            if (peek() == closing) {
                ++pos_;
                return true;
            }
            if (peek() != ',')
                return false;
            ++pos_;
            skip_blanks();
            // A trailing comma before the closing bracket is allowed.
            if (peek() == closing) {
                ++pos_;
                return true;
            }
        }
    }

    bool read_object(literal_value& out, int depth) {
        out.type = literal_value::kind::object;
        ++pos_;
        skip_blanks();
        if (peek() == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            literal_value key;
            if (!read_value(key, depth + 1))
                return false;
            // Keys are texts; a number key is kept in its written form.
            if (key.type != literal_value::kind::text && key.type != literal_value::kind::number)
                return false;
            skip_blanks();
            if (peek() != ':')
                return false;
            ++pos_;
            literal_value value;
            if (!read_value(value, depth + 1))
                return false;
            // Key and value are appended together, after both were read, so the two vectors stay
            // in step. The key 1 is stored as "1" and cannot be told from the text key '1'.
            out.keys.push_back(std::move(key.text));
            out.items.push_back(std::move(value));
            skip_blanks();
            if (peek() == '}') {
                ++pos_;
                return true;
            }
            if (peek() != ',')
                return false;
            ++pos_;
            skip_blanks();
            if (peek() == '}') {
                ++pos_;
                return true;
            }
        }
    }

    // One or more adjacent quoted texts ('a' 'b' reads as 'ab'), each with an optional u or r prefix.
    bool read_texts(literal_value& out, bool raw) {
        out.type = literal_value::kind::text;
        if (!read_one_text(out.text, raw))
            return false;
        for (;;) {
            // The look ahead may pass blanks and a prefix letter before it finds no quote. Going
            // back leaves that letter for the caller to refuse; without it "['a' u]" would read as
            // ['a'].
            const std::size_t saved = pos_;
            skip_blanks();
            bool next_raw = false;
            if (peek() == 'r' || peek() == 'R' || peek() == 'u' || peek() == 'U') {
                next_raw = peek() == 'r' || peek() == 'R';
                ++pos_;
            }
            if (peek() != '\'' && peek() != '"') {
                pos_ = saved;
                return true;
            }
            if (!read_one_text(out.text, next_raw))
                return false;
        }
    }

    // Expects pos_ on the opening quote and remembers it, so the other kind of quote is plain text
    // inside. Running out of input before the closing quote is a failure.
    bool read_one_text(std::string& out, bool raw) {
        const char quote = text_[pos_++];
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == quote)
                return true;
            if (c == '\n')
                return false;  // a single-quoted text does not cross a line break
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size())
                return false;
            const char e = text_[pos_++];
            if (raw) {
                // A raw text keeps the backslash; an escaped quote does not end it.
                out += '\\';
                out += e;
                continue;
            }
            if (!read_escape(e, out))
                return false;
        }
        return false;
    }

    bool read_escape(char e, std::string& out) {
        switch (e) {
            case '\n':
                return true;  // a backslash before a line break joins the lines
            case '\\':
                out += '\\';
                return true;
            case '\'':
                out += '\'';
                return true;
            case '"':
                out += '"';
                return true;
            case 'a':
                out += '\a';
                return true;
            case 'b':
                out += '\b';
                return true;
            case 'f':
                out += '\f';
                return true;
            case 'n':
                out += '\n';
                return true;
            case 'r':
                out += '\r';
                return true;
            case 't':
                out += '\t';
                return true;
            case 'v':
                out += '\v';
                return true;
            case 'x':
                return read_hex(2, out);
            case 'u':
                return read_hex(4, out);
            case 'U':
                return read_hex(8, out);
            default:
                break;
        }
        // Octal escapes take one to three digits and stop at the first other character: \101 goes
        // 1, 8, 65, which is "A", while in \18 the 8 is ordinary text.
        if (e >= '0' && e <= '7') {
            std::uint32_t code = static_cast<std::uint32_t>(e - '0');
            for (int count = 1; count < 3 && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '7';
                 ++count) {
                code = code * 8 + static_cast<std::uint32_t>(text_[pos_++] - '0');
            }
            append_utf8(out, code);
            return true;
        }
        // An unknown escape keeps its backslash, as Python does.
        out += '\\';
        out += e;
        return true;
    }

    // Needs exactly the given number of digits, so \x4 right before the closing quote fails on
    // that quote. Eight digits just fill the 32 bits of code, so it cannot overflow.
    bool read_hex(int digits, std::string& out) {
        if (pos_ + static_cast<std::size_t>(digits) > text_.size())
            return false;
        std::uint32_t code = 0;
        for (int idx = 0; idx < digits; ++idx) {
            const int value = hex_value(text_[pos_++]);
            if (value < 0)
                return false;
            code = code * 16 + static_cast<std::uint32_t>(value);
        }
        if (code > 0x10FFFF)
            return false;
        append_utf8(out, code);
        return true;
    }

    // Checks the shape and keeps the written form without converting it: "-1_000.5" stays that
    // text. "5." and ".5" pass, a lone "." or "-" does not, since a digit is needed before any
    // exponent.
    bool read_number(literal_value& out) {
        const std::size_t start = pos_;
        if (peek() == '-' || peek() == '+')
            ++pos_;
        bool digits = false;
        while (is_digit(peek()) || peek() == '_') {
            digits = digits || is_digit(peek());
            ++pos_;
        }
        if (peek() == '.') {
            ++pos_;
            while (is_digit(peek())) {
                digits = true;
                ++pos_;
            }
        }
        if (!digits)
            return false;
        if (peek() == 'e' || peek() == 'E') {
            ++pos_;
            if (peek() == '-' || peek() == '+')
                ++pos_;
            if (!is_digit(peek()))
                return false;
            while (is_digit(peek()))
                ++pos_;
        }
        if (is_name_char(peek()))
            return false;
        out.type = literal_value::kind::number;
        out.text = std::string(text_.substr(start, pos_ - start));
        return true;
    }

    // Takes the longest run of name characters before comparing, so "Nonesuch" is not read as
    // None. The prefix letter must touch its quote here: "[u 'a']" is refused.
    bool read_name(literal_value& out) {
        const std::size_t start = pos_;
        while (is_name_char(peek()))
            ++pos_;
        const std::string_view name = text_.substr(start, pos_ - start);
        if (name == "None") {
            out.type = literal_value::kind::none;
            return true;
        }
        if (name == "True" || name == "False") {
            out.type = literal_value::kind::boolean;
            out.text = std::string(name);
            return true;
        }
        // A text prefix: u'...' or r'...' (bytes and formatted texts are not literals of texts).
        if ((name == "u" || name == "U" || name == "r" || name == "R") && (peek() == '\'' || peek() == '"')) {
            return read_texts(out, name == "r" || name == "R");
        }
        return false;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

std::optional<literal_value> read_list_literal(std::string_view text) {
    return literal_reader(text).read_top();
}

}  // namespace orvella::vacancy_contract
