/*
 * Turns the raw text of a stored cell into what a reader gets, either as text or as a typed value.
 * The t attribute first becomes a cell type, and the later functions branch on it. Value mode
 * handles numbers and ISO dates itself and hands the rest to text mode, which in turn uses the
 * appending function for types whose stored form differs from their shown form. The workbook's
 * shared strings, number kinds and date system come in through the context.
 */
#include "xlsx/xlsx_cells.hpp"

#include <optional>
#include <utility>

#include "common/number_text.hpp"
#include "xlsx/xlsx_reader_values.hpp"

namespace orvella::xlsx_detail {
// Plain digits take the quick path. Others are trimmed and read again: " 12 " fails short_digits
// at the space, becomes "12" and gives 12. The second reading also serves indexes of more than
// nine digits.
std::optional<std::size_t> shared_index(std::string_view text) {
    if (const auto digits = short_digits(text)) {
        return *digits;
    }
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return read_whole_number<std::size_t>(text, {.signs = number_signs::none});
}

namespace {

std::optional<bool> parse_boolean(std::string_view text) {
    if (text == "1" || text == "true" || text == "TRUE") {
        return true;
    }
    if (text == "0" || text == "false" || text == "FALSE") {
        return false;
    }
    // Other spellings count by their numeric value, so "2" is true and "0.0" is false.
    double number = 0.0;
    if (parse_number(text, number)) {
        return number != 0.0;
    }
    return std::nullopt;
}

}  // namespace

cell_type type_of(const char* attribute) {
    // A cell without a t attribute is a number, the default of the format.
    return attribute == nullptr ? cell_type::number : type_of(std::string_view(attribute));
}

cell_type type_of(std::string_view type) {
    if (type == "n") {
        return cell_type::number;
    }
    if (type == "s") {
        return cell_type::shared;
    }
    if (type == "inlineStr") {
        return cell_type::inline_text;
    }
    if (type == "str") {
        return cell_type::formula_text;
    }
    if (type == "b") {
        return cell_type::boolean;
    }
    if (type == "e") {
        return cell_type::error;
    }
    if (type == "d") {
        return cell_type::iso_date;
    }
    // An unknown type is no failure: its value is later kept as stored.
    return cell_type::other;
}

bool append_cell_text(const raw_cell& raw, const cell_context& context, std::string& out) {
    if (!raw.has_value || raw.value.empty()) {
        return false;
    }
    // The caller's string may already hold text, so the result is judged by growth, not by whether
    // it is empty.
    const std::size_t start = out.size();
    switch (raw.type) {
        case cell_type::number: {
            const number_kind kind = context.kind_of(raw.style);
            double serial = 0.0;
            if (kind != number_kind::plain && parse_number(raw.value, serial)) {
                append_serial_text(serial, context.date1904, kind == number_kind::duration, out);
            } else if (!append_number_text(raw.value, out)) {
                out.append(raw.value);  // not a number after all: shown as stored
            }
            break;
        }
        case cell_type::shared: {
            const auto index = shared_index(raw.value);
            // An index past the table appends nothing, so the cell counts as empty.
            if (index && *index < context.strings->size()) {
                out.append(context.strings->at(*index));
            }
            break;
        }
        case cell_type::boolean: {
            const auto value = parse_boolean(raw.value);
            if (value) {
                out += *value ? "True" : "False";
            } else {
                out.append(raw.value);
            }
            break;
        }
        case cell_type::iso_date:
            if (!append_iso_text(raw.value, out)) {
                out.append(raw.value);
            }
            break;
        case cell_type::inline_text:
        case cell_type::formula_text:
        case cell_type::error:
        case cell_type::other:
            out.append(raw.value);
            break;
    }
    return out.size() != start;
}

cell text_cell(const raw_cell& raw, const cell_context& context, text_arena& arena, std::string& scratch) {
    if (!raw.has_value || raw.value.empty()) {
        return {};
    }
    switch (raw.type) {
        case cell_type::shared: {
            const auto index = shared_index(raw.value);
            // An empty shared string gives an empty cell, matching the false that append_cell_text
            // returns for it.
            if (index && *index < context.strings->size() && !context.strings->at(*index).empty()) {
                return context.strings->text_cell(*index);
            }
            return {};
        }
        case cell_type::inline_text:
        case cell_type::formula_text:
        case cell_type::error:
        case cell_type::other:
            return arena.text_cell(raw.value);
        // Numbers, booleans and ISO dates need converting first.
        default:
            break;
    }
    // append_cell_text only adds to its output, so text left from an earlier cell must go first.
    scratch.clear();
    if (!append_cell_text(raw, context, scratch)) {
        return {};
    }
    return arena.text_cell(scratch);
}

cell cell_value(const raw_cell& raw, const cell_context& context, text_arena& arena, std::string& scratch) {
    if (!raw.has_value || raw.value.empty()) {
        return {};
    }
    switch (raw.type) {
        case cell_type::number: {
            // Durations are not told apart from dates here, unlike in text mode. A value that does
            // not parse falls through to the plain number reading.
            if (context.kind_of(raw.style) != number_kind::plain) {
                double serial = 0.0;
                if (parse_number(raw.value, serial)) {
                    const auto when = serial_to_date(serial, context.date1904);
                    return when ? cell(*when) : cell("#VALUE!");
                }
            }
            auto number = number_value(raw.value);
            return number ? std::move(*number) : arena.text_cell(raw.value);
        }
        case cell_type::iso_date: {
            const auto when = iso_to_date(raw.value);
            if (when) {
                return cell(*when);
            }
            // An unreadable date goes on to text_cell, which keeps some text for it.
            break;
        }
        default:
            break;
    }
    return text_cell(raw, context, arena, scratch);
}

}  // namespace orvella::xlsx_detail
