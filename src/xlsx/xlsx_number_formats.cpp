/*
 * Maps built-in format ids to their codes and classifies a code by scanning its characters. Both
 * classifiers look just at the part before the first semicolon and answer independently:
 * "[h]:mm:ss" passes both, while "mm:ss" passes is_date_format alone. A caller that treats elapsed
 * times apart therefore has to ask is_timedelta_format as well.
 */
#include "xlsx/xlsx_reader_values.hpp"

// The built-in number formats, and which formats show dates and which elapsed times.

namespace orvella::xlsx_detail {

// The views point at string literals, so they stay valid for the whole run and need no copy.
std::string_view builtin_format_code(int id) {
    switch (id) {
        case 0:
            return "General";
        case 1:
            return "0";
        case 2:
            return "0.00";
        case 3:
            return "#,##0";
        case 4:
            return "#,##0.00";
        case 5:
            return R"("$"#,##0_);("$"#,##0))";
        case 6:
            return R"("$"#,##0_);[Red]("$"#,##0))";
        case 7:
            return R"("$"#,##0.00_);("$"#,##0.00))";
        case 8:
            return R"("$"#,##0.00_);[Red]("$"#,##0.00))";
        case 9:
            return "0%";
        case 10:
            return "0.00%";
        case 11:
            return "0.00E+00";
        case 12:
            return "# ?/?";
        case 13:
            return "# ?"
                   "?/??";  // split so that no trigraph is seen
        case 14:
            return "mm-dd-yy";
        case 15:
            return "d-mmm-yy";
        case 16:
            return "d-mmm";
        case 17:
            return "mmm-yy";
        case 18:
            return "h:mm AM/PM";
        case 19:
            return "h:mm:ss AM/PM";
        case 20:
            return "h:mm";
        case 21:
            return "h:mm:ss";
        case 22:
            return "m/d/yy h:mm";
        case 37:
            return "#,##0_);(#,##0)";
        case 38:
            return "#,##0_);[Red](#,##0)";
        case 39:
            return "#,##0.00_);(#,##0.00)";
        case 40:
            return "#,##0.00_);[Red](#,##0.00)";
        case 41:
            return R"(_(* #,##0_);_(* \(#,##0\);_(* "-"_);_(@_))";
        case 42:
            return R"(_("$"* #,##0_);_("$"* \(#,##0\);_("$"* "-"_);_(@_))";
        case 43:
            return R"(_(* #,##0.00_);_(* \(#,##0.00\);_(* "-"??_);_(@_))";
        case 44:
            return R"(_("$"* #,##0.00_)_("$"* \(#,##0.00\)_("$"* "-"??_)_(@_))";
        case 45:
            return "mm:ss";
        case 46:
            return "[h]:mm:ss";
        case 47:
            return "mmss.0";
        case 48:
            return "##0.0E+0";
        case 49:
            return "@";
        // Ids outside the table, including the gap from 23 to 36, give an empty view, for which
        // both classifiers below return false.
        default:
            return {};
    }
}

// Works in two passes: the first copies the code without its literals and brackets, the second
// looks for a date or time letter in what is left. Thus `0" days"` shrinks to "0" plus no letters
// and is a number.
bool is_date_format(std::string_view code) {
    code = code.substr(0, code.find(';'));  // only the format for positive numbers counts
    std::string kept;
    kept.reserve(code.size());
    std::size_t pos = 0;
    while (pos < code.size()) {
        const char ch = code[pos];
        if (ch == '"') {
            // A quoted literal (a line break ends the search, as "." does in a regular expression).
            const auto close = code.find_first_of("\"\n", pos + 1);
            // A quote that is never closed is kept as an ordinary character, and the text after it
            // is scanned like the rest.
            if (close != std::string_view::npos && code[close] == '"') {
                pos = close + 1;
                continue;
            }
        } else if (ch == '[') {
            // A bracketed locale, colour or condition, except the elapsed-time codes [h] [hh] [m]
            // [mm] [s] [ss].
            const std::string_view rest = code.substr(pos + 1);
            const bool elapsed = rest.starts_with("h]") || rest.starts_with("hh]") ||
                                 rest.starts_with("m]") || rest.starts_with("mm]") ||
                                 rest.starts_with("s]") || rest.starts_with("ss]");
            // Dropping the bracket matters because its letters would count: the "d" of "[Red]0"
            // would make a number format a date. Elapsed codes stay, so "[h]" alone is still
            // found.
            if (!elapsed) {
                const auto close = code.find(']', pos + 1);
                if (close != std::string_view::npos) {
                    pos = close + 1;
                    continue;
                }
            }
        }
        kept.push_back(ch);
        ++pos;
    }
    constexpr std::string_view letters = "dmhysDMHYS";
    // The scan starts at the second character because each letter is judged with the one before
    // it. A backslash there makes the letter a literal, so `0\d` shows no date.
    for (std::size_t idx = 1; idx < kept.size(); ++idx) {
        if (letters.find(kept[idx]) != std::string_view::npos && kept[idx - 1] != '\\') {
            return true;
        }
    }
    return false;
}

// Looks at each opening bracket in turn for one or two equal letters h, m or s, in either case,
// closed at once by "]". "[HH]:mm" passes; "[Red]0" and "[hm]" do not.
bool is_timedelta_format(std::string_view code) {
    code = code.substr(0, code.find(';'));
    for (std::size_t pos = code.find('['); pos != std::string_view::npos; pos = code.find('[', pos + 1)) {
        const std::string_view rest = code.substr(pos + 1);
        // With fewer than two characters after this bracket, no later one can hold a code either,
        // so the search ends.
        if (rest.size() < 2) {
            break;
        }
        const char first = static_cast<char>(rest[0] | 0x20);  // ASCII lower case
        if (first != 'h' && first != 'm' && first != 's') {
            continue;
        }
        // The length test guards rest[2]; the check above vouches only for the first two
        // characters.
        if (rest[1] == ']' ||
            (rest.size() >= 3 && static_cast<char>(rest[1] | 0x20) == first && rest[2] == ']')) {
            return true;
        }
    }
    return false;
}

}  // namespace orvella::xlsx_detail
