#include "xlsx/xlsx_reader_values.hpp"

#include "common/number_text.hpp"
#include "xlsx/xlsx_cells.hpp"

// Cell references such as "B12".

namespace orvella::xlsx_detail {

bool parse_cell_reference(std::string_view reference, std::uint32_t& row, std::uint32_t& column) {
    std::size_t pos = 0;
    if (pos < reference.size() && reference[pos] == '$') {
        ++pos;
    }
    std::uint32_t col = 0;
    std::size_t letters = 0;
    while (pos < reference.size()) {
        char ch = reference[pos];
        if (ch >= 'a' && ch <= 'z') {
            ch = static_cast<char>(ch - 'a' + 'A');
        }
        if (ch < 'A' || ch > 'Z') {
            break;
        }
        col = col * 26 + static_cast<std::uint32_t>(ch - 'A' + 1);
        ++letters;
        ++pos;
    }
    if (letters == 0 || letters > 3) {
        return false;
    }
    if (pos < reference.size() && reference[pos] == '$') {
        ++pos;
    }
    // At most nine digits, leading zeros included; plain ASCII digits, the usual form, are read
    // without the general number reader.
    const std::string_view digits = reference.substr(pos);
    auto number = short_digits(digits);
    if (!number && digits.size() <= 9) {
        number = read_whole_number<std::uint32_t>(digits, {.signs = number_signs::none});
    }
    if (!number || *number == 0) {
        return false;
    }
    row = *number;
    column = col;
    return true;
}

}  // namespace orvella::xlsx_detail
