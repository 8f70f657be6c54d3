#include "common/utf8_text.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvella {
namespace {

struct text_case {
    std::string in;
    std::string out;
};

std::string repeat(std::string_view piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t idx = 0; idx < times; ++idx) {
        text += piece;
    }
    return text;
}

TEST(utf8_text, upper_case_maps_every_code_point) {
    const std::vector<text_case> cases = {
        {"", ""},
        {"ёж", "ЁЖ"},
        {"абвгдеёжзийклмнопрстуфхцчшщъыьэюя", "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"},
        {"ѐђѓєѕіїјљњћќѝўџ", "ЀЂЃЄЅІЇЈЉЊЋЌЍЎЏ"},
        {"врач-терапевт", "ВРАЧ-ТЕРАПЕВТ"},
        {"ооо «ромашка» и партнёры", "ООО «РОМАШКА» И ПАРТНЁРЫ"},
        {"Already UPPER 123 !?", "ALREADY UPPER 123 !?"},
        // Long enough for the eight-byte ASCII steps, with Cyrillic straddling their edges.
        {"abcdefghijklmnopqrstuvwxyz ёmixed Ёлка tree щ", "ABCDEFGHIJKLMNOPQRSTUVWXYZ ЁMIXED ЁЛКА TREE Щ"},
        {"àéîõü çñ", "ÀÉÎÕÜ ÇÑ"},
        {"αβγ", "ΑΒΓ"},
        {"ǆ ǅ", "Ǆ Ǆ"},  // title-case digraph
        {"ɐ", "Ɐ"},      // two bytes become three
        {"𐐨", "𐐀"},      // four bytes (Deseret)
        {"ß", "SS"},     // one code point becomes two, as Python's str.upper()
        {"ﬁle", "FILE"},
        {"\u0390", "\u0399\u0308\u0301"},  // three code points of two bytes from one of two
        {"\u01f0", "J\u030c"},
        {"ＡＢＣ ａｂｃ", "ＡＢＣ ＡＢＣ"},
        {"日本語 123", "日本語 123"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(to_upper(c.in), c.out);
    }
}

TEST(utf8_text, ascii_case_of_every_byte) {
    // Every ASCII byte, at every offset of the eight-byte steps and in the byte-wise tail.
    std::string text;
    for (int round = 0; round < 3; ++round) {
        for (int byte = 0; byte < 128; ++byte) {
            text += static_cast<char>(byte);
        }
        text += "x";  // shifts the next round by one byte
    }
    std::string upper;
    std::string lower;
    for (const char c : text) {
        upper += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    for (std::size_t start = 0; start < 9; ++start) {
        SCOPED_TRACE(start);
        EXPECT_EQ(to_upper(std::string_view(text).substr(start)), upper.substr(start));
        EXPECT_EQ(to_lower(std::string_view(text).substr(start)), lower.substr(start));
    }
}

TEST(utf8_text, upper_case_grows_the_text_as_needed) {
    // Every "ΐ" triples in size: the output must grow well past the input's length.
    EXPECT_EQ(to_upper(repeat("\u0390", 1000)), repeat("\u0399\u0308\u0301", 1000));
    EXPECT_EQ(to_upper(repeat("ɐß", 500) + repeat("a", 20)), repeat("ⱯSS", 500) + repeat("A", 20));
}

TEST(utf8_text, lower_case_maps_every_code_point) {
    const std::vector<text_case> cases = {
        {"", ""},
        {"ЁЖ", "ёж"},
        {"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ", "абвгдеёжзийклмнопрстуфхцчшщъыьэюя"},
        {"ЀЂЃЄЅІЇЈЉЊЋЌЍЎЏ", "ѐђѓєѕіїјљњћќѝўџ"},
        {"  Повар, Кассир ", "  повар, кассир "},
        {"MIXED Text С ГОРОДОМ", "mixed text с городом"},
        {"ÀÉÎÕÜ", "àéîõü"},
        {"Ⱥ", "ⱥ"},             // two bytes become three
        {"\u0130", "i\u0307"},  // "i" and a combining dot, as Python's str.lower()
        {"ΟΔΟΣ", "οδοσ"},       // Python writes a final "ς" here; this program does not
        {"ss SS ß", "ss ss ß"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(to_lower(c.in), c.out);
    }
}

TEST(utf8_text, case_mapping_keeps_invalid_bytes) {
    struct row {
        std::string in;
        std::string upper;
        std::string lower;
    };
    const std::vector<row> cases = {
        {"a\xff"
         "б",
         "A\xff"
         "Б",
         "a\xff"
         "б"},
        {"ж\xd0", "Ж\xd0", "ж\xd0"},                          // a cut-off two-byte sequence at the end
        {"\xd0я", "\xd0Я", "\xd0я"},                          // a lead byte followed by a complete letter
        {"\x80\xbf", "\x80\xbf", "\x80\xbf"},                 // lone continuation bytes
        {"\xc0\xaf", "\xc0\xaf", "\xc0\xaf"},                 // overlong form of "/"
        {"\xed\xa0\x80x", "\xed\xa0\x80X", "\xed\xa0\x80x"},  // an encoded surrogate
        {"\xf4\x90\x80\x80z", "\xf4\x90\x80\x80Z", "\xf4\x90\x80\x80z"},  // above U+10FFFF
        {"Latin1 caf\xe9 ok", "LATIN1 CAF\xe9 OK", "latin1 caf\xe9 ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(to_upper(c.in), c.upper);
        EXPECT_EQ(to_lower(c.in), c.lower);
    }
}

TEST(utf8_text, trim_removes_unicode_white_space_at_both_ends) {
    const std::vector<text_case> cases = {
        {"", ""},
        {"текст", "текст"},
        {" \t\n\v\f\rтекст \r\n", "текст"},
        {"\u00a0текст\u00a0", "текст"},  // non-breaking blank
        {"\x1c\x1d\x1e\x1f"
         "a\x1f",
         "a"},                   // information separators, which Python strips too
        {"\u0085a\u0085", "a"},  // next line
        {"\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200aa\u2028\u2029\u202f\u205f"
         "\u3000",
         "a"},
        {"в середине  пробел", "в середине  пробел"},
        {" \u00a0 ", ""},
        {"x\u3000", "x"},
        {"\u3000", ""},
        {"\u200bx\u200b", "\u200bx\u200b"},  // zero-width space is no white space
        {"\ufeffx", "\ufeffx"},              // nor is a byte order mark
        {"\u180ex", "\u180ex"},              // nor the Mongolian vowel separator
        {" \xff ", "\xff"},                  // invalid bytes are kept, and stop the trimming
        {"\xa0x\xa0", "\xa0x\xa0"},          // a Latin-1 non-breaking blank is no UTF-8
        {"x\x80\x80", "x\x80\x80"},          // continuation bytes alone at the end
        {"x\x85", "x\x85"},                  // the bare byte of U+0085 is not U+0085
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(trim(c.in), c.out);
    }
}

TEST(utf8_text, trim_returns_a_view_into_the_text) {
    const std::string text = "  ёж  ";
    const std::string_view trimmed = trim(text);
    EXPECT_EQ(trimmed.data(), text.data() + 2);
    EXPECT_EQ(trimmed.size(), 4u);
}

TEST(utf8_text, counts_code_points) {
    struct row {
        std::string text;
        std::size_t count;
    };
    const std::vector<row> cases = {
        {"", 0},
        {"abc", 3},
        {"ёж", 2},
        {"😀", 1},
        {"€", 1},
        {"ascii and then кириллица 😀 end", 30},
        {"a\xff"
         "b",
         3},              // an invalid byte counts as one
        {"\xd0\xd0", 2},  // two lead bytes without continuation
        {"\xe2\x82", 2},  // a cut-off three-byte sequence: two invalid bytes
        {"\x80\x80\x80", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(code_point_count(c.text), c.count);
    }
}

TEST(utf8_text, cuts_at_code_point_boundaries) {
    struct row {
        std::string text;
        std::size_t max_chars;
        std::string out;
    };
    const std::vector<row> cases = {
        {"", 5, ""},
        {"abc", 0, ""},
        {"abcdefghij", 5, "abcde"},
        {"abcdefghijklmnop", 9, "abcdefghi"},
        {"ёжик", 2, "ёж"},
        {"ёжик", 4, "ёжик"},
        {"ёжик", 10, "ёжик"},
        {"a😀b", 2, "a😀"},
        {"a😀b", 1, "a"},
        {"ab\xff"
         "cd",
         3, "ab\xff"},
        {"ab\xe2\x82", 3, "ab\xe2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cut_code_points(c.text, c.max_chars), c.out);
    }
}

TEST(utf8_text, cuts_long_cells_at_the_cell_limit) {
    constexpr std::size_t max_cell_chars = 32'767;
    struct row {
        std::string text;
        std::string expected;
    };
    const std::vector<row> cases = {
        {repeat("ж", 32'766), repeat("ж", 32'766)},
        {repeat("ж", 32'767), repeat("ж", 32'767)},
        {repeat("ж", 32'768), repeat("ж", 32'767)},
        // ASCII up to the limit's edge, then a multibyte letter on each side of it.
        {repeat("a", 32'766) + "ёж", repeat("a", 32'766) + "ё"},
        {repeat("a", 32'765) + "😀😀😀", repeat("a", 32'765) + "😀😀"},
        {repeat("ё", 32'760) + repeat("b", 10), repeat("ё", 32'760) + repeat("b", 7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size());
        const std::string_view cut = cut_code_points(c.text, max_cell_chars);
        EXPECT_EQ(cut, c.expected);
        EXPECT_TRUE(is_valid_utf8(cut));
        EXPECT_LE(code_point_count(cut), max_cell_chars);
    }
}

TEST(utf8_text, validates_utf8) {
    struct row {
        std::string text;
        bool valid;
    };
    const std::vector<row> cases = {
        {"", true},
        {"plain ascii", true},
        {"кириллица и ёж", true},
        {"😀", true},
        {"\xef\xbf\xbf", true},      // U+FFFF
        {"\xf4\x8f\xbf\xbf", true},  // U+10FFFF
        {"\xee\x80\x80", true},      // U+E000, just past the surrogates
        {"\xff", false},
        {"\xc0\x80", false},          // overlong NUL
        {"\xc1\xbf", false},          // overlong
        {"\xe0\x80\xaf", false},      // overlong
        {"\xf0\x8f\xbf\xbf", false},  // overlong
        {"\xed\xa0\x80", false},      // surrogate U+D800
        {"\xed\xbf\xbf", false},      // surrogate U+DFFF
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"\xf5\x80\x80\x80", false},
        {"\xd0", false},  // cut off
        {"\xe2\x82", false},
        {"\x80", false},  // lone continuation
        {"ж\x80", false},
        // Faults right after and inside the sixteen-byte ASCII steps.
        {"0123456789abcdef\xff", false},
        {"0123456789abcde\xff", false},
        {"0123456789abcdef0123456789abcdef", true},
        {"0123456789abcdefё0123456789abcdef\xd0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_valid_utf8(c.text), c.valid);
    }
}

TEST(utf8_text, decodes_one_code_point_strictly) {
    struct row {
        std::string text;
        std::size_t pos;
        char32_t code;
        std::size_t length;  // 0: no valid sequence starts there
    };
    const std::vector<row> cases = {
        {"a", 0, U'a', 1},
        {std::string(1, '\0'), 0, 0, 1},
        {"\x7f", 0, 0x7F, 1},
        {"\xc2\x80", 0, 0x80, 2},   // the first of each length
        {"\xdf\xbf", 0, 0x7FF, 2},  // the last of each length
        {"\xe0\xa0\x80", 0, 0x800, 3},
        {"\xef\xbf\xbf", 0, 0xFFFF, 3},
        {"\xf0\x90\x80\x80", 0, 0x10000, 4},
        {"\xf4\x8f\xbf\xbf", 0, 0x10FFFF, 4},
        {"\xed\x9f\xbf", 0, 0xD7FF, 3},  // just below the surrogates
        {"xёy", 1, U'ё', 2},
        {"ж😀", 2, U'😀', 4},
        {"\xc0\x80", 0, 0, 0},          // overlong
        {"\xc1\xbf", 0, 0, 0},          // overlong
        {"\xe0\x9f\xbf", 0, 0, 0},      // overlong
        {"\xf0\x8f\xbf\xbf", 0, 0, 0},  // overlong
        {"\xed\xa0\x80", 0, 0, 0},      // a surrogate
        {"\xf4\x90\x80\x80", 0, 0, 0},  // past U+10FFFF
        {"\xf5\x80\x80\x80", 0, 0, 0},
        {"\xff", 0, 0, 0},
        {"\x80", 0, 0, 0},       // a continuation byte alone
        {"ж", 1, 0, 0},          // the middle of a character
        {"\xd0", 0, 0, 0},       // cut off by the end of the text
        {"a\xe2\x82", 1, 0, 0},  // cut off after two of three bytes
        {"\xe2\x82"
         "a",
         0, 0, 0},  // a plain byte where the third belongs
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const utf8_char decoded = decode_utf8(c.text, c.pos);
        EXPECT_EQ(decoded.length, c.length);
        if (c.length != 0) {
            EXPECT_EQ(decoded.code, c.code);
        }
    }
}

TEST(utf8_text, repair_replaces_each_invalid_byte_and_keeps_the_rest) {
    struct row {
        std::string text;
        std::string repaired;
    };
    const row rows[] = {
        {"Врач", "Врач"},
        {"a\xFF-", "a\xEF\xBF\xBD-"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // an overlong "/"
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"Вр\xD0", "Вр\xEF\xBF\xBD"},                              // cut off at the end
        {"", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.repaired);
        std::string text = r.text;
        repair_utf8(text);
        EXPECT_EQ(text, r.repaired);
        EXPECT_TRUE(is_valid_utf8(text));
    }
}

TEST(utf8_text, orders_texts_by_code_point) {
    // Upper case before lower case; "Ё" before "А", "ё" after "я".
    const std::vector<std::string> ordered = {"Z", "a", "Ё", "А", "Я", "а", "я", "ё", "😀"};
    for (std::size_t idx = 0; idx + 1 < ordered.size(); ++idx) {
        SCOPED_TRACE(ordered[idx]);
        EXPECT_TRUE(code_point_less(ordered[idx], ordered[idx + 1]));
        EXPECT_FALSE(code_point_less(ordered[idx + 1], ordered[idx]));
    }
}

}  // namespace
}  // namespace orvella
