#include "xlsx/xlsx_sheet_parser.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/failures.hpp"
#include "common/handoff_queue.hpp"
#include "common/number_text.hpp"
#include "xlsx/xlsx_package.hpp"
#include "xlsx/xlsx_reader_values.hpp"
#include "xlsx/xml_plain_markup.hpp"
#include "xlsx/xml_sax.hpp"

namespace orvella::xlsx_detail {
namespace {

// Excel's sheet limits; a cell beyond them marks a damaged or hostile file.
constexpr std::uint32_t max_sheet_rows = 1'048'576;
constexpr std::uint32_t max_sheet_columns = 16'384;

bool parse_row_number(std::string_view view, std::uint32_t& row) {
    if (const auto digits = short_digits(view)) {
        row = *digits;
        return true;
    }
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

// The value of the attribute with this local name, as find_attribute finds it: namespace
// declarations are skipped, the first match wins. nullptr when absent.
const std::string_view* find_value(std::span<const xml_attribute> attributes, std::string_view name) {
    for (const auto& attribute : attributes) {
        if (attribute.name.starts_with("xmlns") && (attribute.name.size() == 5 || attribute.name[5] == ':')) {
            continue;
        }
        if (local_name(attribute.name) == name) {
            return &attribute.value;
        }
    }
    return nullptr;
}

// Most steps a cell read by the scan may take; a cell of more is left to the parser.
constexpr std::size_t max_cell_events = 24;

// What the events inside a cell do to the reading, in the order they came.
enum class cell_step : std::uint8_t {
    value_start,
    inline_start,
    inline_text_start,
    text,
    text_end,
    inline_end
};

struct cell_event {
    cell_step step;
    std::string_view text;  // for cell_step::text
};

class sheet_handler final : public sax_handler {
  public:
    sheet_handler(cell_sink& sink, const zip_archive& zip, std::string_view part,
                  const strings_source& strings, bool scan_known_markup)
        : sink_(sink), zip_(zip), part_(part), strings_(strings), scan_known_markup_(scan_known_markup) {
        value_.reserve(256);
    }

    std::vector<sheet_link> links;
    // The first cell holding a formula without a computed value.
    std::optional<cell_position> formula_without_value;

    void on_start(std::string_view name, const char** attributes) override {
        if (!in_data_) {
            if (name == "sheetData") {
                in_data_ = true;
                data_seen_ = true;
                set_scanning(scan_known_markup_);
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
            start_cell(attribute_list(attributes));
        } else if (name == "v") {
            start_value();
        } else if (name == "row") {
            start_row(attribute_list(attributes));
        } else if (name == "is") {
            start_inline();
        } else if (name == "t") {
            start_inline_text();
        } else if (name == "f") {
            formula_ = in_cell_;
        } else if (name == "rPh") {
            ++phonetic_depth_;
        }
    }

    // Reads cells and rows written as scan_plain_start_tag and scan_plain_text take them, up to the first
    // markup they do not take or the end of the sheet's data.
    std::size_t scan(std::string_view rest, open_elements& open) override {
        std::size_t pos = 0;
        while (pos < rest.size()) {
            // Blanks between elements are skipped; those inside a value are the parser's.
            const std::size_t at = next_markup(rest, pos, capturing_);
            if (at == std::string_view::npos) {
                break;
            }
            pos = at;
            const std::string_view markup = rest.substr(pos);
            if (holds_at(markup, 0, "<c")) {
                const std::size_t length = scan_cell(markup);
                if (length == 0) {
                    break;
                }
                pos += length;
            } else if (holds_at(markup, 0, "<row")) {
                if (!scan_plain_start_tag(markup, "row", tag_)) {
                    break;
                }
                start_row(tag_.list());
                if (!tag_.empty) {
                    open.push("row");
                }
                pos += tag_.length;
            } else if (holds_at(markup, 0, "</row>") && !open.empty() && open.innermost() == "row") {
                open.pop();
                pos += 6;
            } else if (markup.starts_with("</sheetData>") && !open.empty() &&
                       open.innermost() == "sheetData") {
                open.pop();
                pos += 12;
                end_data();
                break;
            } else {
                break;
            }
        }
        return pos;
    }

    void on_end(std::string_view name) override {
        if (!in_data_) {
            return;
        }
        if (name == "v" || name == "t") {
            capturing_ = false;
        } else if (name == "c") {
            end_cell();
        } else if (name == "is") {
            in_inline_ = false;
        } else if (name == "rPh") {
            --phonetic_depth_;
        } else if (name == "sheetData") {
            end_data();
        }
    }

    void on_text(std::string_view text) override {
        if (capturing_) {
            keep_viewed();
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
    // The attributes the parser gives, as a list.
    std::span<const xml_attribute> attribute_list(const char** attributes) {
        attribute_list_.clear();
        for (const char** attribute = attributes; *attribute != nullptr; attribute += 2) {
            attribute_list_.push_back({attribute[0], attribute[1]});
        }
        return attribute_list_;
    }

    // Reads a cell's markup at the front of `rest`: the start tag, then values (<v>), formulas
    // (<f>) and inline strings of plain runs (<is><t>); returns its length, or 0 (having done
    // nothing) when it holds anything else or goes on past `rest`. The events are gathered first
    // and played once the whole cell is known to be taken.
    std::size_t scan_cell(std::string_view rest) {
        if (!scan_plain_start_tag(rest, "c", tag_)) {
            return 0;
        }
        event_count_ = 0;
        bool formula = false;
        std::size_t pos = tag_.length;
        if (!tag_.empty) {
            for (;;) {
                pos = skip_markup_blanks(rest, pos);
                if (pos + 1 >= rest.size() || rest[pos] != '<') {
                    return 0;
                }
                const char next = rest[pos + 1];
                if (next == '/') {
                    if (!holds_at(rest, pos, "</c>")) {
                        return 0;
                    }
                    pos += 4;
                    break;
                }
                if (next == 'v') {
                    pos = scan_text_element(rest, pos, "v", cell_step::value_start);
                } else if (next == 'f') {
                    pos = scan_text_element(rest, pos, "f", std::nullopt);
                    formula = true;
                } else if (next == 'i') {
                    pos = scan_inline_string(rest, pos);
                } else {
                    return 0;
                }
                if (pos == 0) {
                    return 0;
                }
            }
        }
        start_cell(tag_.list());
        formula_ = formula;
        for (std::size_t idx = 0; idx < event_count_; ++idx) {
            const cell_event& event = events_[idx];
            switch (event.step) {
                case cell_step::value_start:
                    start_value();
                    break;
                case cell_step::inline_start:
                    start_inline();
                    break;
                case cell_step::inline_text_start:
                    start_inline_text();
                    break;
                case cell_step::text:
                    view_text(event.text);
                    break;
                case cell_step::text_end:
                    capturing_ = false;
                    break;
                case cell_step::inline_end:
                    in_inline_ = false;
                    break;
            }
        }
        end_cell();
        return pos;
    }

    // Reads <name>plain text</name> or <name/> at rest[pos]; `start` is the step its start makes
    // (none for an element the reading ignores). The end of it, or 0.
    std::size_t scan_text_element(std::string_view rest, std::size_t pos, std::string_view name,
                                  std::optional<cell_step> start) {
        scanned_start_tag tag;
        if (!scan_plain_start_tag(rest.substr(pos), name, tag)) {
            return 0;
        }
        pos += tag.length;
        std::string_view text;
        if (!tag.empty) {
            const std::size_t end = scan_plain_text(rest, pos);
            if (end == 0 || rest.size() - end < name.size() + 3 || rest[end + 1] != '/' ||
                !holds_at(rest, end + 2, name) || rest[end + 2 + name.size()] != '>') {
                return 0;
            }
            text = rest.substr(pos, end - pos);
            pos = end + name.size() + 3;
        }
        if (start) {
            if (!add_event(*start) || (!text.empty() && !add_event(cell_step::text, text)) ||
                !add_event(cell_step::text_end)) {
                return 0;
            }
        }
        return pos;
    }

    // Reads <is> holding only <t> elements of plain text, or <is/>, at rest[pos]. The end of it, or 0.
    std::size_t scan_inline_string(std::string_view rest, std::size_t pos) {
        scanned_start_tag tag;
        if (!scan_plain_start_tag(rest.substr(pos), "is", tag) || !add_event(cell_step::inline_start)) {
            return 0;
        }
        pos += tag.length;
        if (!tag.empty) {
            for (;;) {
                pos = skip_markup_blanks(rest, pos);
                if (holds_at(rest, pos, "</is>")) {
                    pos += 5;
                    break;
                }
                if (!holds_at(rest, pos, "<t")) {
                    return 0;
                }
                pos = scan_text_element(rest, pos, "t", cell_step::inline_text_start);
                if (pos == 0) {
                    return 0;
                }
            }
        }
        return add_event(cell_step::inline_end) ? pos : 0;
    }

    // A text of a scanned cell: the value views it in the part's buffer, where it stays until the
    // cell is finished in the same scan, unless another text follows.
    void view_text(std::string_view text) {
        if (!capturing_) {
            return;
        }
        if (viewing_ || !value_.empty()) {
            on_text(text);
            return;
        }
        if (text.size() > max_text_bytes) {
            refuse_long_text(zip_, part_);
        }
        viewed_ = text;
        viewing_ = true;
    }

    // Copies a viewed value into value_, for a text to be appended or decoded.
    void keep_viewed() {
        if (viewing_) {
            value_.assign(viewed_);
            viewing_ = false;
        }
    }

    bool add_event(cell_step step, std::string_view text = {}) {
        if (event_count_ == max_cell_events) {
            return false;
        }
        events_[event_count_++] = {step, text};
        return true;
    }

    void start_row(std::span<const xml_attribute> attributes) {
        const std::string_view* number = find_value(attributes, "r");
        std::uint32_t row = 0;
        if (number == nullptr || number->empty()) {
            ++row_;
        } else if (parse_row_number(*number, row) && row != 0) {
            row_ = row;
        } else {
            refuse("неверный номер строки «" + std::string(*number) + "»");
        }
        column_ = 0;
        check_bounds(row_, 1);
    }

    void start_value() {
        if (in_cell_ && cell_.type != cell_type::inline_text && !cell_.has_value) {
            capturing_ = true;
            cell_.has_value = true;
            value_.clear();
            viewing_ = false;
        }
    }

    void start_inline() {
        if (in_cell_ && cell_.type == cell_type::inline_text) {
            in_inline_ = true;
            cell_.has_value = true;
            value_.clear();
            viewing_ = false;
        }
    }

    void start_inline_text() {
        if (in_inline_ && phonetic_depth_ == 0) {
            capturing_ = true;
        }
    }

    void end_cell() {
        if (in_cell_) {
            finish_cell();
        }
    }

    // The rest of the sheet holds no cell values, only the hyperlinks.
    void end_data() {
        in_data_ = false;
        set_scanning(false);
    }

    void start_cell(std::span<const xml_attribute> attributes) {
        in_cell_ = true;
        capturing_ = false;
        in_inline_ = false;
        formula_ = false;
        phonetic_depth_ = 0;
        viewing_ = false;
        cell_ = raw_cell{};
        const std::string_view* reference = nullptr;
        const std::string_view* type = nullptr;
        const std::string_view* style = nullptr;
        for (const auto& attribute : attributes) {
            // A one-letter name has no prefix to strip.
            const std::string_view key = attribute.name.size() == 1 && attribute.name[0] != ':'
                                             ? attribute.name
                                             : local_name(attribute.name);
            if (key == "r") {
                reference = &attribute.value;
            } else if (key == "t") {
                type = &attribute.value;
            } else if (key == "s") {
                style = &attribute.value;
            }
        }
        std::uint32_t row = 0;
        std::uint32_t column = 0;
        if (reference == nullptr || reference->empty()) {
            ++column_;
            row = row_;
            column = column_;
        } else if (parse_cell_reference(*reference, row, column)) {
            column_ = column;
        } else {
            // "A0", "ZZZZ1" or a row past 32 bits: the cell's place is lost, and guessing one
            // would put its value over another cell's.
            refuse("неверная ссылка на ячейку «" + std::string(*reference) + "»");
        }
        if (row == 0) {
            row = 1;  // a cell before any row element: as on the first row
        }
        check_bounds(row, column);
        cell_.row = row;
        cell_.column = column;
        cell_.type = type != nullptr ? type_of(*type) : cell_type::number;
        if (style != nullptr) {
            const auto digits = short_digits(*style);
            cell_.style = digits ? *digits
                                 : read_whole_number<std::uint32_t>(
                                       *style, {.signs = number_signs::none, .prefix = true})
                                       .value_or(0);
        }
    }

    void finish_cell() {
        in_cell_ = false;
        capturing_ = false;
        in_inline_ = false;
        if (!cell_.has_value) {
            viewing_ = false;
            if (formula_ && !formula_without_value) {
                formula_without_value = cell_position{cell_.row, cell_.column};
            }
            return;
        }
        std::string_view value = viewing_ ? viewed_ : std::string_view(value_);
        viewing_ = false;
        if ((cell_.type == cell_type::inline_text || cell_.type == cell_type::formula_text) &&
            value.find("_x") != std::string_view::npos) {
            if (value.data() != value_.data()) {
                value_.assign(value);
            }
            decode_escapes(value_);
            value = value_;
        }
        if (cell_.type == cell_type::shared && !value.empty()) {
            check_shared_index(value);
        }
        cell_.value = value;
        sink_.take(cell_);
    }

    // A shared-string cell whose index the table does not hold (or whose workbook has no shared
    // strings at all) would read as empty: the text is lost, so the file counts as damaged.
    void check_shared_index(std::string_view value) const {
        if (strings_.strings != nullptr) {
            const auto index = shared_index(value);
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
        const auto index = shared_index(value);
        if (!index || *index >= strings_.strings->size()) {
            refuse(cell_name + " ссылается на общую строку «" + std::string(value) + "», а в части «" +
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
    bool scan_known_markup_;
    std::vector<cell_range> merges_;
    std::vector<xml_attribute> attribute_list_;
    scanned_start_tag tag_;
    std::array<cell_event, max_cell_events> events_{};
    std::size_t event_count_ = 0;
    raw_cell cell_;
    std::string value_;
    std::string_view viewed_;  // the value when it is viewed in place rather than held in value_
    bool viewing_ = false;
    std::uint32_t row_ = 0;
    std::uint32_t column_ = 0;
    bool in_data_ = false;
    bool data_seen_ = false;
    bool in_cell_ = false;
    bool in_inline_ = false;
    bool capturing_ = false;
    bool formula_ = false;  // the cell being read holds a formula
    int phonetic_depth_ = 0;
};

}  // namespace

namespace {

// Thrown into the parsing thread to end it when the caller has given up.
struct parse_abandoned {};

// Hands the cells of a large sheet from the thread that parses it to the caller's sink in
// batches, so that parsing and what the sink does with the cells (building a table) run on two
// cores. The sink sees the same cells in the same order; the links, read after the parse, go to
// it directly.
class cell_batches final : public cell_sink {
  public:
    explicit cell_batches(cell_sink& target) : target_(target) { start_batch(); }

    // On the parsing thread.
    void take(const raw_cell& raw) override {
        filling_.cells.push_back(raw);
        filling_.values.append(raw.value);
        filling_.ends.push_back(filling_.values.size());
        if (filling_.cells.size() >= batch_cells || filling_.values.size() >= batch_bytes) {
            send();
        }
    }
    // Ends the parsing thread's part: what it gave, then `failure` if any.
    void finish(std::exception_ptr failure) {
        if (!filling_.cells.empty() && !failure) {
            try {
                send();
            } catch (...) {
                failure = std::current_exception();
            }
        }
        batches_.finish(failure);
    }

    // On the caller's thread: hands every batch to the target until the parse ends, then rethrows
    // what the parse threw.
    void drain() {
        while (std::optional<batch> next = batches_.pop()) {
            std::size_t begin = 0;
            for (std::size_t idx = 0; idx < next->cells.size(); ++idx) {
                raw_cell& raw = next->cells[idx];
                raw.value = std::string_view(next->values).substr(begin, next->ends[idx] - begin);
                begin = next->ends[idx];
                target_.take(raw);
            }
            batches_.give_back(std::move(*next));
        }
    }
    // Makes the parsing thread stop at its next batch.
    void abandon() { batches_.abandon(); }

    void take_link(const raw_cell& raw) override { target_.take_link(raw); }
    [[nodiscard]] bool holds_value(std::uint32_t row, std::uint32_t column) const override {
        return target_.holds_value(row, column);
    }

  private:
    static constexpr std::size_t batch_cells = 4096;
    static constexpr std::size_t batch_bytes = std::size_t{1} << 20;
    static constexpr std::size_t max_queued = 4;

    struct batch {
        std::vector<raw_cell> cells;  // their values are in `values`, each ending at `ends`
        std::string values;
        std::vector<std::size_t> ends;
    };

    // Takes a batch the caller is done with, if any: its memory is already in use, where a fresh
    // one would cost page faults.
    void start_batch() {
        filling_ = batches_.reuse();
        filling_.cells.clear();
        filling_.values.clear();
        filling_.ends.clear();
        filling_.cells.reserve(batch_cells);
        filling_.ends.reserve(batch_cells);
    }

    void send() {
        if (!batches_.push(std::move(filling_))) {
            throw parse_abandoned{};
        }
        start_batch();
    }

    cell_sink& target_;
    handoff_queue<batch> batches_{max_queued};
    batch filling_;
};

// Sheets whose part is larger than this are parsed on a thread of their own.
constexpr std::uint64_t parallel_threshold = std::uint64_t{8} << 20;

}  // namespace

std::optional<cell_position> read_sheet_cells(zip_archive& zip, std::string_view part, cell_sink& sink,
                                              const strings_source& strings, bool scan_known_markup) {
    if (zip.declared_size(part) <= parallel_threshold) {
        sheet_handler handler(sink, zip, part, strings, scan_known_markup);
        parse_part(zip, part, handler);
        handler.take_links(zip);
        return handler.formula_without_value;
    }
    cell_batches batches(sink);
    sheet_handler handler(batches, zip, part, strings, scan_known_markup);
    std::thread parser([&] {
        std::exception_ptr failure;
        try {
            parse_part(zip, part, handler);
        } catch (...) {
            failure = std::current_exception();
        }
        batches.finish(failure);
    });
    try {
        batches.drain();
    } catch (...) {
        batches.abandon();
        parser.join();
        throw;
    }
    parser.join();
    handler.take_links(zip);
    return handler.formula_without_value;
}

}  // namespace orvella::xlsx_detail
