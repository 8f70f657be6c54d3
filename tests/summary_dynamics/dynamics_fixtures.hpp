#pragma once

// Hand-made summary workbooks and readers of the written comparison workbook, for the dynamics tests.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/cell.hpp"
#include "common/outcome.hpp"
#include "common/run_context.hpp"
#include "common/table.hpp"
#include "support/test_support.hpp"
#include "xlsx/cell_writer.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella::testing {

/// One sheet of a hand-made workbook: its rows from sheet row 1 (the header row first); no rows
/// leaves the sheet blank.
struct sheet_rows {
    std::string name;
    std::vector<std::vector<cell>> rows;
};

/// Writes a workbook of exactly these sheets, in order, with the cells as given.
inline void write_workbook(const std::filesystem::path& file, const std::vector<sheet_rows>& sheets) {
    cell_workbook book;
    book.sheets().clear();  // no "Sheet" of the writer's own: the fixture holds only its sheets
    for (const sheet_rows& sheet : sheets) {
        cell_sheet& written = book.create_sheet(sheet.name);
        for (const auto& row : sheet.rows) {
            written.append(row);
        }
    }
    book.save(file);
}

/// A run at 10:20:30, whose comparison workbook is "Изменения от 10_20_30.xlsx".
inline run_context at_10_20_30() {
    run_context context;
    context.now = date_time{2025, 5, 13, 10, 20, 30};
    return context;
}

inline constexpr std::string_view output_name = "Изменения от 10_20_30.xlsx";

/// A sheet of a written workbook read in value mode.
inline table read_values(const std::filesystem::path& file, std::string_view sheet) {
    return read_sheet(file, sheet, {.header_row = 1, .mode = read_mode::value});
}

/// The values of one column of a table, by header.
inline std::vector<cell> column_values(const table& data, std::string_view column) {
    std::vector<cell> values;
    const std::size_t col = data.column_index(column);
    for (const table_row& row : data.rows) {
        values.push_back(row[col]);
    }
    return values;
}

/// How one sheet of a written workbook looks: cell fills, fonts, wrapping and column widths, read
/// from the package's sheet part and styles part.
class written_sheet {
  public:
    written_sheet(const std::filesystem::path& file, std::string_view sheet) {
        const std::vector<std::string> names = list_sheet_names(file);
        const auto found = std::find(names.begin(), names.end(), sheet);
        if (found == names.end()) {
            throw std::runtime_error("no sheet " + std::string(sheet));
        }
        // Sheets are written in workbook order, so the n-th sheet is the part sheet{n}.xml.
        const auto number = std::to_string(found - names.begin() + 1);
        xml_ = read_zip_part(file, "xl/worksheets/sheet" + number + ".xml");
        const std::string styles = read_zip_part(file, "xl/styles.xml");
        xfs_ = elements(styles, "cellXfs", "xf");
        fills_ = elements(styles, "fills", "fill");
        fonts_ = elements(styles, "fonts", "font");
    }

    /// The fill colour of a cell as written ("00FFA500"), empty when it has none.
    [[nodiscard]] std::string fill(const std::string& ref) const {
        const std::string xf = xf_of(ref);
        const std::string fill = item(fills_, attribute(xf, "fillId"));
        return text_attribute(fill, "fgColor", "rgb");
    }

    /// The font colour of a cell as written ("FF000000"), empty when it has none.
    [[nodiscard]] std::string font_color(const std::string& ref) const {
        const std::string xf = xf_of(ref);
        return text_attribute(item(fonts_, attribute(xf, "fontId")), "color", "rgb");
    }

    [[nodiscard]] bool wrapped(const std::string& ref) const {
        return xf_of(ref).find("wrapText=\"1\"") != std::string::npos;
    }

    /// The width a column (1-based) was given in Excel's character units, none when it keeps the
    /// default. The file stores width + 5 pixels of padding, 0.7109375 characters for whole widths.
    [[nodiscard]] std::optional<double> width(int column) const {
        const std::regex pattern("<col min=\"([0-9]+)\" max=\"([0-9]+)\" width=\"([0-9.]+)\"");
        for (auto it = std::sregex_iterator(xml_.begin(), xml_.end(), pattern); it != std::sregex_iterator();
             ++it) {
            if (std::stoi((*it)[1]) <= column && column <= std::stoi((*it)[2])) {
                return std::stod((*it)[3]) - 0.7109375;
            }
        }
        return std::nullopt;
    }

    /// The colour of a sheet row over its first `columns` cells: "orange" or "green" when every cell
    /// has that fill and the black font, "none" when none has a fill, "mixed" otherwise.
    [[nodiscard]] std::string row_colour(int row, int columns) const {
        std::optional<std::string> shared;
        for (int col = 0; col < columns; ++col) {
            const std::string ref = std::string(1, static_cast<char>('A' + col)) + std::to_string(row);
            std::string look = "none";
            const std::string colour = fill(ref);
            if (colour == "00FFA500") {
                look = "orange";
            } else if (colour == "0090EE90") {
                look = "green";
            } else if (!colour.empty()) {
                look = "other " + colour;
            }
            if (!colour.empty() && font_color(ref) != "FF000000") {
                look += " without black font";
            }
            if (!shared) {
                shared = look;
            } else if (*shared != look) {
                shared = "mixed";
            }
        }
        return shared.value_or("none");
    }

    /// row_colour of every row from 1 to `rows`.
    [[nodiscard]] std::vector<std::string> row_colours(int rows, int columns) const {
        std::vector<std::string> colours;
        for (int row = 1; row <= rows; ++row) {
            colours.push_back(row_colour(row, columns));
        }
        return colours;
    }

  private:
    static std::vector<std::string> elements(const std::string& styles, const std::string& list,
                                             const std::string& name) {
        std::vector<std::string> found;
        const std::size_t start = styles.find("<" + list);
        const std::size_t end = styles.find("</" + list + ">", start);
        if (start == std::string::npos || end == std::string::npos) {
            return found;
        }
        const std::string body = styles.substr(start, end - start);
        const std::regex element("<" + name + "(?=[ >/])(?:[^>]*/>|[^>]*>[\\s\\S]*?</" + name + ">)");
        for (auto it = std::sregex_iterator(body.begin(), body.end(), element); it != std::sregex_iterator();
             ++it) {
            found.push_back(it->str());
        }
        return found;
    }

    static std::string item(const std::vector<std::string>& list, int index) {
        return index >= 0 && static_cast<std::size_t>(index) < list.size()
                   ? list[static_cast<std::size_t>(index)]
                   : std::string();
    }

    static int attribute(const std::string& element, const std::string& name) {
        std::smatch found;
        if (!std::regex_search(element, found, std::regex(" " + name + "=\"([0-9]+)\""))) {
            return 0;
        }
        return std::stoi(found[1].str());
    }

    static std::string text_attribute(const std::string& element, const std::string& tag,
                                      const std::string& name) {
        std::smatch found;
        if (!std::regex_search(element, found,
                               std::regex("<" + tag + " [^>]*" + name + "=\"([0-9A-Fa-f]+)\""))) {
            return {};
        }
        return found[1].str();
    }

    [[nodiscard]] std::string xf_of(const std::string& ref) const {
        std::smatch found;
        if (!std::regex_search(xml_, found, std::regex("<c r=\"" + ref + "\"( s=\"([0-9]+)\")?[ />]"))) {
            return item(xfs_, 0);
        }
        return item(xfs_, found[2].matched ? std::stoi(found[2].str()) : 0);
    }

    std::string xml_;
    std::vector<std::string> xfs_;
    std::vector<std::string> fills_;
    std::vector<std::string> fonts_;
};

}  // namespace orvella::testing
