#pragma once

// Cells as a sheet stores them, and their texts (text mode) and values (value mode).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/cell.hpp"
#include "xlsx/xlsx_shared_strings.hpp"
#include "xlsx/xlsx_styles.hpp"

namespace orvella::xlsx_detail {

/// The type a cell's t attribute gives it.
enum class cell_type : std::uint8_t {
    number,
    shared,
    inline_text,
    formula_text,
    boolean,
    error,
    iso_date,
    other
};

/// The cell type of a t attribute (nullptr when the cell has none).
cell_type type_of(const char* attribute);
/// The cell type of a t attribute's value.
cell_type type_of(std::string_view attribute);

/// The value of a text of one to nine ASCII digits, the usual form of a style or shared-string
/// index, read without the general number reader; none for any other text.
inline std::optional<std::uint32_t> short_digits(std::string_view text) {
    if (text.empty() || text.size() > 9) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char ch : text) {
        if (ch < '0' || ch > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint32_t>(ch - '0');
    }
    return value;
}

/// The index a shared-string cell's value gives (white space around it allowed); none when the
/// value is no index.
std::optional<std::size_t> shared_index(std::string_view text);

/// One cell as the sheet stores it.
struct raw_cell {
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    cell_type type = cell_type::number;
    std::uint32_t style = 0;
    bool has_value = false;  // a <v> element (for inline strings: an <is> element)
    std::string_view value;  // the <v> text, or the inline string's text
};

/// What turning a stored cell into its text or value needs from the workbook.
struct cell_context {
    const shared_strings* strings = nullptr;
    const std::vector<number_kind>* kinds = nullptr;
    bool date1904 = false;

    [[nodiscard]] number_kind kind_of(std::uint32_t style) const {
        return style < kinds->size() ? (*kinds)[style] : number_kind::plain;
    }
};

/// Appends the text of a cell in text mode; false (appending nothing) when the cell is empty.
bool append_cell_text(const raw_cell& raw, const cell_context& context, std::string& out);

/// The cell of a cell's text in text mode (an empty cell when the cell is empty): a shared string
/// views the shared strings, any other text is held in `arena`; `scratch` is working space.
cell text_cell(const raw_cell& raw, const cell_context& context, text_arena& arena, std::string& scratch);

/// The value of a cell in value mode:
/// - a number is whole when it is an integer that fits 64 bits, whether stored as "12" or "12.0"
///   (as pandas turns whole floats into integers); any other number, also a whole one beyond
///   64 bits, is a fraction;
/// - a date-formatted number is a date-time (a time of day lands on 1899-12-30; elapsed-time
///   formats read as date-times too, as pandas' read-only reading gives them); a serial beyond the
///   years 1-9999 is the text "#VALUE!";
/// - a t="d" cell is a date-time; booleans are the texts "True" and "False"; errors are their
///   texts; every other cell is its text.
/// Texts are kept as text_cell keeps them.
cell cell_value(const raw_cell& raw, const cell_context& context, text_arena& arena, std::string& scratch);

}  // namespace orvella::xlsx_detail
