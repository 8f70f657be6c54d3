#include "xlsx/xlsx_sheet_parser.hpp"

#include <cstdint>
#include <string>

#include "common/failures.hpp"
#include "common/number_text.hpp"
#include "xlsx/xlsx_reader_values.hpp"
#include "xlsx/xml_sax.hpp"

namespace orvella::xlsx_detail {
namespace {

// Excel's sheet limits; a cell beyond them marks a damaged or hostile file.
constexpr std::uint32_t max_sheet_rows = 1'048'576;
constexpr std::uint32_t max_sheet_columns = 16'384;

bool parse_row_number(const char* text, std::uint32_t& row) {
    const std::string_view view(text);
    if (const auto number = read_whole_number<std::uint32_t>(view, {.signs = number_signs::none})) {
        row = *number;
        return true;
    }
    double number = 0.0;  // some writers put "1.0"
    if (parse_number(view, number) && number >= 1.0 && number <= max_sheet_rows &&
        number == static_cast<double>(static_cast<std::uint32_t>(number))) {
        row = static_cast<std::uint32_t>(number);
        return true;
    }
    return false;
}

class sheet_handler final : public sax_handler {
  public:
    sheet_handler(cell_sink& sink, const zip_archive& zip, std::string_view part)
        : sink_(sink), zip_(zip), part_(part) {
        value_.reserve(256);
    }

    void on_start(std::string_view name, const char** attributes) override {
        if (!in_data_) {
            if (name == "sheetData") {
                in_data_ = true;
            }
            return;
        }
        if (name == "c") {
            start_cell(attributes);
        } else if (name == "v") {
            if (in_cell_ && cell_.type != cell_type::inline_text && !cell_.has_value) {
                capturing_ = true;
                cell_.has_value = true;
                value_.clear();
            }
        } else if (name == "row") {
            const char* number = find_attribute(attributes, "r");
            std::uint32_t row = 0;
            if (number != nullptr && parse_row_number(number, row)) {
                row_ = row;
            } else {
                ++row_;
            }
            column_ = 0;
            check_bounds(row_, 1);
        } else if (name == "is") {
            if (in_cell_ && cell_.type == cell_type::inline_text) {
                in_inline_ = true;
                cell_.has_value = true;
                value_.clear();
            }
        } else if (name == "t") {
            if (in_inline_ && phonetic_depth_ == 0) {
                capturing_ = true;
            }
        } else if (name == "rPh") {
            ++phonetic_depth_;
        }
    }

    void on_end(std::string_view name) override {
        if (!in_data_) {
            return;
        }
        if (name == "v" || name == "t") {
            capturing_ = false;
        } else if (name == "c") {
            if (in_cell_) {
                finish_cell();
            }
        } else if (name == "is") {
            in_inline_ = false;
        } else if (name == "rPh") {
            --phonetic_depth_;
        } else if (name == "sheetData") {
            in_data_ = false;
            stop();  // the rest of the sheet holds no cell values
        }
    }

    void on_text(std::string_view text) override {
        if (capturing_) {
            value_.append(text);
        }
    }

  private:
    void start_cell(const char** attributes) {
        in_cell_ = true;
        capturing_ = false;
        in_inline_ = false;
        phonetic_depth_ = 0;
        cell_ = raw_cell{};
        const char* reference = nullptr;
        const char* type = nullptr;
        const char* style = nullptr;
        for (const char** attribute = attributes; *attribute != nullptr; attribute += 2) {
            const std::string_view key = local_name(attribute[0]);
            if (key == "r") {
                reference = attribute[1];
            } else if (key == "t") {
                type = attribute[1];
            } else if (key == "s") {
                style = attribute[1];
            }
        }
        std::uint32_t row = 0;
        std::uint32_t column = 0;
        if (reference != nullptr && parse_cell_reference(reference, row, column)) {
            column_ = column;
        } else {
            ++column_;
            row = row_;
            column = column_;
        }
        if (row == 0) {
            row = 1;  // a cell before any row element: as on the first row
        }
        check_bounds(row, column);
        cell_.row = row;
        cell_.column = column;
        cell_.type = type_of(type);
        if (style != nullptr) {
            cell_.style =
                read_whole_number<std::uint32_t>(style, {.signs = number_signs::none, .prefix = true})
                    .value_or(0);
        }
    }

    void finish_cell() {
        in_cell_ = false;
        capturing_ = false;
        in_inline_ = false;
        if (!cell_.has_value) {
            return;
        }
        if ((cell_.type == cell_type::inline_text || cell_.type == cell_type::formula_text) &&
            value_.find("_x") != std::string::npos) {
            decode_escapes(value_);
        }
        cell_.value = value_;
        sink_.take(cell_);
    }

    void check_bounds(std::uint32_t row, std::uint32_t column) const {
        if (row > max_sheet_rows || column > max_sheet_columns) {
            throw not_a_workbook("Файл «" + zip_.display_name() + "» повреждён: в части «" + part_ +
                                 "» есть ячейка за пределами листа Excel (строка " + std::to_string(row) +
                                 ", столбец " + std::to_string(column) + ")");
        }
    }

    cell_sink& sink_;
    const zip_archive& zip_;
    std::string part_;
    raw_cell cell_;
    std::string value_;
    std::uint32_t row_ = 0;
    std::uint32_t column_ = 0;
    bool in_data_ = false;
    bool in_cell_ = false;
    bool in_inline_ = false;
    bool capturing_ = false;
    int phonetic_depth_ = 0;
};

}  // namespace

void read_sheet_cells(zip_archive& zip, std::string_view part, cell_sink& sink) {
    sheet_handler handler(sink, zip, part);
    parse_part(zip, part, handler);
}

}  // namespace orvella::xlsx_detail
