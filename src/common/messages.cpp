/*
 * Builds message texts and renders values for them in Python's notation. quote_text does the
 * escaping, quote_value picks the form for a cell's kind, and the tuple, set and list renderers
 * join such values inside their brackets. Error codes go the same way, as a tuple of number and
 * text.
 */
#include "common/messages.hpp"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "common/system_reason.hpp"
#include "common/utf8_text.hpp"

namespace orvella::messages {

std::string errors_in_files(std::string_view errors_workbook) {
    return "Обнаружены ошибки в обрабатываемых файлах.\n"
           "Названия файлов с ошибками и ошибки вы можете найти в файле «" +
           std::string(errors_workbook) +
           "».\n"
           "Исправьте ошибки и запустите повторную обработку для того чтобы получить полный результат.";
}

std::string not_found(std::string_view details) {
    return fmt::format("Не найдено значение {}", details);
}

std::string close_excel(std::string_view details) {
    return fmt::format("Закройте открытые файлы Excel {}", details);
}

std::string close_excel_for(const std::error_code& code) {
    return with_system_reason(close_excel(render_error_tuple(code)), code);
}

std::string choose_short_output_for(const std::error_code& code) {
    return with_system_reason(choose_short_output, code);
}

}  // namespace orvella::messages

namespace orvella {

bool is_not_chosen(std::string_view path) {
    return path.empty() || path == messages::not_chosen;
}

namespace {

// Characters that the quoted form shows as escapes rather than as themselves: controls, and
// the separators and format characters that are invisible on screen.
bool is_unprintable(std::uint32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0xA0) || code == 0xAD || code == 0x1680 ||
           (code >= 0x2000 && code <= 0x200F) || (code >= 0x2028 && code <= 0x202F) ||
           (code >= 0x205F && code <= 0x206F) || code == 0x3000 || code == 0xFEFF ||
           (code >= 0xD800 && code <= 0xDFFF) || (code >= 0xE000 && code <= 0xF8FF);
}

}  // namespace

std::string quote_text(std::string_view text) {
    const bool has_single = text.find('\'') != std::string_view::npos;
    const bool has_double = text.find('"') != std::string_view::npos;
    // Double quotes are used only when they save escaping: it's becomes "it's", while a text with
    // both kinds keeps single quotes and has its single ones escaped.
    const char quote = has_single && !has_double ? '"' : '\'';
    std::string out;
    out.reserve(text.size() + 2);
    out += quote;
    for (std::size_t pos = 0; pos < text.size();) {
        const utf8_char decoded = decode_utf8(text, pos);
        const std::uint32_t code = decoded.code;
        // A byte that starts no valid UTF-8 sequence is escaped on its own.
        const std::size_t length = decoded.length == 0 ? 1 : decoded.length;
        // Tested before the code is looked at, as an invalid byte has no character to classify. A
        // lone 0xFF comes out as \xff, and the length of 1 set above keeps the loop moving.
        if (decoded.length == 0) {
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[pos]));
        } else if (code == '\\') {
            // The backslash is doubled so that a literal backslash followed by n in the text stays
            // distinct from an escaped line break.
            out += "\\\\";
        } else if (code == static_cast<std::uint32_t>(quote)) {
            out += '\\';
            out += quote;
        } else if (code == '\n') {
            out += "\\n";
        } else if (code == '\r') {
            out += "\\r";
        } else if (code == '\t') {
            out += "\\t";
        } else if (is_unprintable(code)) {
            out += code <= 0xFF ? fmt::format("\\x{:02x}", code) : fmt::format("\\u{:04x}", code);
        } else {
            out.append(text.substr(pos, length));
        }
        pos += length;
    }
    out += quote;
    return out;
}

std::string quote_value(const cell& value) {
    switch (value.type()) {
        case cell::kind::empty:
            return "None";
        case cell::kind::text:
            return quote_text(value.text());
        case cell::kind::whole:
            return std::to_string(value.whole());
        case cell::kind::fraction:
            return format_fraction(value.fraction());
        case cell::kind::date:
            // Dates are quoted like texts, whereas numbers stand bare.
            return quote_text(value.to_text());
    }
    // Reached only for a kind outside the enumerators; each case above returns.
    return {};
}

namespace {

std::string join_quoted(const std::vector<cell>& values) {
    std::string out;
    for (std::size_t idx = 0; idx < values.size(); ++idx) {
        if (idx != 0) {
            out += ", ";
        }
        out += quote_value(values[idx]);
    }
    return out;
}

}  // namespace

std::string render_tuple(std::string_view name) {
    return "(" + quote_text(name) + ",)";
}

std::string render_tuple(const std::vector<cell>& values) {
    // A single value needs the trailing comma to read as a tuple: 5 gives (5,), while 5 and 6 give
    // (5, 6) and no values give ().
    if (values.size() == 1) {
        return "(" + quote_value(values.front()) + ",)";
    }
    return "(" + join_quoted(values) + ")";
}

std::string render_error_tuple(const std::error_code& code) {
    // Show the portable errno number and text (13, 'Permission denied') also where the system
    // reports its own codes (Windows gives 5 for a denied access).
    const std::error_condition condition = code.default_error_condition();
    // The default condition is generic only when the code has a portable counterpart; otherwise
    // the system's own number and message are shown. The number becomes a whole cell and stays
    // bare, the message a text cell and is quoted.
    if (condition.category() == std::generic_category()) {
        return render_tuple(std::vector<cell>{cell(condition.value()), cell(condition.message())});
    }
    return render_tuple(std::vector<cell>{cell(code.value()), cell(code.message())});
}

std::string render_set(const std::vector<cell>& values) {
    // A set holds each value once.
    std::vector<cell> distinct;
    for (const auto& value : values) {
        // A linear search keeps the values in order of first appearance and needs only the cells'
        // equality, but its cost grows with the square of the distinct values. For 2, 1, 2 the
        // result is {2, 1}.
        if (std::find(distinct.begin(), distinct.end(), value) == distinct.end()) {
            distinct.push_back(value);
        }
    }
    if (distinct.empty()) {
        // Empty braces would denote a dictionary in this notation, so the empty set has its own
        // spelling.
        return "set()";
    }
    return "{" + join_quoted(distinct) + "}";
}

std::string render_list(const std::vector<cell>& values) {
    return "[" + join_quoted(values) + "]";
}

}  // namespace orvella
