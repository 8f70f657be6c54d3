#include "xlsx/xlsx_sheet_parser.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/failures.hpp"
#include "common/number_text.hpp"
#include "xlsx/xlsx_package.hpp"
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

// Elements that follow the hyperlinks in a worksheet: once one starts, nothing more is read.
bool follows_hyperlinks(std::string_view name) {
    return name == "printOptions" || name == "pageMargins" || name == "pageSetup" || name == "headerFooter" ||
           name == "rowBreaks" || name == "colBreaks" || name == "drawing" || name == "legacyDrawing" ||
           name == "tableParts" || name == "extLst";
}

// A range of cells: a merged range of the sheet, or the cells a hyperlink covers.
struct cell_range {
    std::uint32_t first_row = 0;
    std::uint32_t first_column = 0;
    std::uint32_t last_row = 0;
    std::uint32_t last_column = 0;

    [[nodiscard]] bool holds(std::uint32_t row, std::uint32_t column) const {
        return row >= first_row && row <= last_row && column >= first_column && column <= last_column;
    }
};

// "B2" or "B2:C4"; false for anything else.
bool parse_range(std::string_view ref, cell_range& range) {
    const auto colon = ref.find(':');
    if (!parse_cell_reference(ref.substr(0, colon), range.first_row, range.first_column)) {
        return false;
    }
    range.last_row = range.first_row;
    range.last_column = range.first_column;
    return colon == std::string_view::npos ||
           (parse_cell_reference(ref.substr(colon + 1), range.last_row, range.last_column) &&
            range.last_row >= range.first_row && range.last_column >= range.first_column);
}

// A hyperlink of the sheet: the cell or range it covers and where it leads.
struct sheet_link {
    std::string ref;
    std::string id;
    std::string location;
};

class sheet_handler final : public sax_handler {
  public:
    sheet_handler(cell_sink& sink, const zip_archive& zip, std::string_view part,
                  const strings_source& strings)
        : sink_(sink), zip_(zip), part_(part), strings_(strings) {
        value_.reserve(256);
    }

    std::vector<sheet_link> links;

    void on_start(std::string_view name, const char** attributes) override {
        if (!in_data_) {
            if (name == "sheetData") {
                in_data_ = true;
                data_seen_ = true;
            } else if (name == "mergeCell") {
                const char* ref = find_attribute(attributes, "ref");
                cell_range range;
                if (ref != nullptr && parse_range(ref, range)) {
                    merges_.push_back(range);
                }
            } else if (name == "hyperlink") {
                const char* ref = find_attribute(attributes, "ref");
                const char* id = find_attribute(attributes, "id");
                const char* location = find_attribute(attributes, "location");
                if (ref != nullptr) {
                    links.push_back({ref, id != nullptr ? id : "", location != nullptr ? location : ""});
                }
            } else if (data_seen_ && follows_hyperlinks(name)) {
                stop();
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
            if (number == nullptr || *number == '\0') {
                ++row_;
            } else if (parse_row_number(number, row) && row != 0) {
                row_ = row;
            } else {
                refuse("неверный номер строки «" + std::string(number) + "»");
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
            in_data_ = false;  // the rest of the sheet holds no cell values, only the hyperlinks
        }
    }

    void on_text(std::string_view text) override {
        if (capturing_) {
            if (value_.size() + text.size() > max_text_bytes) {
                refuse_long_text(zip_, part_);
            }
            value_.append(text);
        }
    }

    // Raises a hyperlink's cells with its target where the sheet left them empty. A range link
    // covers each of its cells, as many as a column of the sheet holds at most, but for the
    // hidden cells of a merged range; a link on such a hidden cell goes to the range's first
    // cell (as the common reader of these files places them). Merged ranges are looked up only
    // while links × ranges stay within what takes a fraction of a second.
    void take_links(zip_archive& zip) {
        // Most links sit on cells with a value (a table writer's links): those need no target.
        std::erase_if(links, [this](const sheet_link& link) {
            cell_range range;
            return parse_range(link.ref, range) && range.first_row == range.last_row &&
                   range.first_column == range.last_column && merges_.empty() &&
                   sink_.holds_value(range.first_row, range.first_column);
        });
        if (links.empty()) {
            return;
        }
        std::unordered_map<std::string, std::string> targets;
        if (std::any_of(links.begin(), links.end(),
                        [](const sheet_link& link) { return !link.id.empty(); })) {
            targets = read_link_targets(zip, part_);
        }
        std::uint64_t budget = max_sheet_rows;
        std::uint64_t merge_lookups = 100'000'000;
        for (const auto& link : links) {
            std::string_view target = link.location;
            if (!link.id.empty()) {
                const auto found = targets.find(link.id);
                if (found != targets.end() && !found->second.empty()) {
                    target = found->second;
                }
            }
            cell_range range;
            if (target.empty() || !parse_range(link.ref, range)) {
                continue;
            }
            check_bounds(range.last_row, range.last_column);
            const bool single = range.first_row == range.last_row && range.first_column == range.last_column;
            const std::uint64_t count = std::uint64_t{range.last_row - range.first_row + 1} *
                                        std::uint64_t{range.last_column - range.first_column + 1};
            if (count > budget) {
                refuse("гиперссылки покрывают больше " + std::to_string(max_sheet_rows) + " ячеек");
            }
            budget -= count;
            const bool use_merges = count * merges_.size() <= merge_lookups;
            if (use_merges) {
                merge_lookups -= count * merges_.size();
            }
            raw_cell raw;
            raw.type = cell_type::inline_text;
            raw.has_value = true;
            raw.value = target;
            for (std::uint32_t row = range.first_row; row <= range.last_row; ++row) {
                for (std::uint32_t column = range.first_column; column <= range.last_column; ++column) {
                    raw.row = row;
                    raw.column = column;
                    const cell_range* merged = use_merges ? merge_holding(row, column) : nullptr;
                    if (merged != nullptr && (row != merged->first_row || column != merged->first_column)) {
                        if (!single) {
                            continue;
                        }
                        raw.row = merged->first_row;
                        raw.column = merged->first_column;
                    }
                    sink_.take_link(raw);
                }
            }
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
        if (reference == nullptr || *reference == '\0') {
            ++column_;
            row = row_;
            column = column_;
        } else if (parse_cell_reference(reference, row, column)) {
            column_ = column;
        } else {
            // "A0", "ZZZZ1" or a row past 32 bits: the cell's place is lost, and guessing one
            // would put its value over another cell's.
            refuse("неверная ссылка на ячейку «" + std::string(reference) + "»");
        }
        if (row == 0) {
            row = 1;  // a cell before any row element: as on the first row
        }
        check_bounds(row, column);
        cell_.row = row;
        cell_.column = column;
        cell_.type = type_of(type);
        if (style != nullptr) {
            const auto digits = short_digits(style);
            cell_.style = digits ? *digits
                                 : read_whole_number<std::uint32_t>(
                                       style, {.signs = number_signs::none, .prefix = true})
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
        if (cell_.type == cell_type::shared && !value_.empty()) {
            check_shared_index();
        }
        cell_.value = value_;
        sink_.take(cell_);
    }

    // A shared-string cell whose index the table does not hold (or whose workbook has no shared
    // strings at all) would read as empty: the text is lost, so the file counts as damaged.
    void check_shared_index() const {
        if (strings_.strings != nullptr) {
            const auto index = shared_index(value_);
            if (index && *index < strings_.strings->size()) {
                return;
            }
        }
        // The cell's name is made only for the message: every shared-string cell passes here.
        const std::string cell_name = "ячейка " + column_name(cell_.column) + std::to_string(cell_.row);
        if (strings_.strings == nullptr) {
            const std::string missing =
                strings_.part.empty() ? std::string() : " «" + std::string(strings_.part) + "»";
            refuse(cell_name + " ссылается на общую строку, а части общих строк" + missing + " в книге нет");
        }
        const auto index = shared_index(value_);
        if (!index || *index >= strings_.strings->size()) {
            refuse(cell_name + " ссылается на общую строку «" + value_ + "», а в части «" +
                   std::string(strings_.part) + "» их " + std::to_string(strings_.strings->size()));
        }
    }

    static std::string column_name(std::uint32_t column) {
        std::string name;
        for (; column > 0; column = (column - 1) / 26) {
            name.insert(name.begin(), static_cast<char>('A' + (column - 1) % 26));
        }
        return name;
    }

    [[nodiscard]] const cell_range* merge_holding(std::uint32_t row, std::uint32_t column) const {
        for (const auto& merged : merges_) {
            if (merged.holds(row, column)) {
                return &merged;
            }
        }
        return nullptr;
    }

    [[noreturn]] void refuse(const std::string& reason) const {
        throw not_a_workbook("Файл «" + zip_.display_name() + "» повреждён: в части «" + part_ + "» " +
                             reason);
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
    strings_source strings_;
    std::vector<cell_range> merges_;
    raw_cell cell_;
    std::string value_;
    std::uint32_t row_ = 0;
    std::uint32_t column_ = 0;
    bool in_data_ = false;
    bool data_seen_ = false;
    bool in_cell_ = false;
    bool in_inline_ = false;
    bool capturing_ = false;
    int phonetic_depth_ = 0;
};

}  // namespace

void read_sheet_cells(zip_archive& zip, std::string_view part, cell_sink& sink,
                      const strings_source& strings) {
    sheet_handler handler(sink, zip, part, strings);
    parse_part(zip, part, handler);
    handler.take_links(zip);
}

}  // namespace orvella::xlsx_detail
