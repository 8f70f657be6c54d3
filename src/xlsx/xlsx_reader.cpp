#include "xlsx/xlsx_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/failures.hpp"
#include "common/number_text.hpp"
#include "xlsx/xlsx_reader_values.hpp"
#include "xlsx/xml_sax.hpp"
#include "xlsx/zip_archive.hpp"

namespace orvella {
namespace {

using xlsx_detail::find_attribute;
using xlsx_detail::parse_part;
using xlsx_detail::sax_handler;
using xlsx_detail::zip_archive;

// Excel's sheet limits; a cell beyond them marks a damaged or hostile file.
constexpr std::uint32_t max_sheet_rows = 1'048'576;
constexpr std::uint32_t max_sheet_columns = 16'384;
// Most cells a table read from one sheet may hold (rows times columns): a million rows of 60
// columns fit, while a stray cell far out on a long sheet cannot make the table exhaust an office
// computer's memory (a cell takes 40 bytes before its text).
constexpr std::uint64_t max_table_cells = 60'000'000;

// Attribute values read as std::from_chars reads them: digits at the start, the rest left unread.
constexpr number_rules leading_digits{.signs = number_signs::none, .prefix = true};

// ---------------------------------------------------------------------------------------------
// Package structure: relationships, the workbook part, its sheets.

struct relationship {
    std::string id;
    std::string type;
    std::string target;  // resolved part name
};

bool type_is(std::string_view type, std::string_view kind) {
    // Transitional and strict relationship types differ only in their namespace prefix.
    return type.size() > kind.size() && type.ends_with(kind) && type[type.size() - kind.size() - 1] == '/';
}

std::string folder_of(std::string_view part) {
    const auto slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

std::string rels_part_of(std::string_view part) {
    const auto slash = part.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? part : part.substr(slash + 1);
    return folder_of(part) + "_rels/" + std::string(name) + ".rels";
}

// The part a relationship target names: relative to the source's folder unless it starts with
// "/", backslashes read as "/", "." and ".." resolved.
std::string resolve_target(std::string_view folder, std::string_view target) {
    std::string path(target);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (!path.empty() && path.front() == '/') {
        path.erase(0, 1);
    } else {
        path = std::string(folder) + path;
    }
    std::vector<std::string_view> segments;
    std::string_view rest(path);
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (segment.empty() || segment == ".") {
            continue;
        }
        if (segment == "..") {
            if (!segments.empty()) {
                segments.pop_back();
            }
            continue;
        }
        segments.push_back(segment);
    }
    std::string result;
    for (std::size_t idx = 0; idx < segments.size(); ++idx) {
        if (idx != 0) {
            result.push_back('/');
        }
        result.append(segments[idx]);
    }
    return result;
}

class relationships_handler final : public sax_handler {
  public:
    explicit relationships_handler(std::string folder) : folder_(std::move(folder)) {}

    void on_start(std::string_view name, const char** attributes) override {
        if (name != "Relationship") {
            return;
        }
        const char* id = find_attribute(attributes, "Id");
        const char* type = find_attribute(attributes, "Type");
        const char* target = find_attribute(attributes, "Target");
        const char* mode = find_attribute(attributes, "TargetMode");
        if (type == nullptr || target == nullptr ||
            (mode != nullptr && std::string_view(mode) == "External")) {
            return;
        }
        list.push_back({id != nullptr ? id : "", type, resolve_target(folder_, target)});
    }
    void on_end(std::string_view /*name*/) override {}

    std::vector<relationship> list;

  private:
    std::string folder_;
};

// The relationships of a part; none when the package has no relationships part for it.
std::vector<relationship> read_relationships(zip_archive& zip, std::string_view part) {
    const std::string rels = rels_part_of(part);
    if (!zip.has_part(rels)) {
        return {};
    }
    relationships_handler handler(folder_of(part));
    parse_part(zip, rels, handler);
    return std::move(handler.list);
}

// Content types that mark the main part of a workbook, template or macro workbook.
bool is_workbook_content_type(std::string_view type) {
    return type.ends_with(".main+xml") && (type.find("spreadsheetml") != std::string_view::npos ||
                                           type.find("ms-excel") != std::string_view::npos);
}

class content_types_handler final : public sax_handler {
  public:
    void on_start(std::string_view name, const char** attributes) override {
        if (name != "Override" || !workbook.empty()) {
            return;
        }
        const char* part = find_attribute(attributes, "PartName");
        const char* type = find_attribute(attributes, "ContentType");
        if (part != nullptr && type != nullptr && is_workbook_content_type(type)) {
            workbook = resolve_target("", part);
        }
    }
    void on_end(std::string_view /*name*/) override {}

    std::string workbook;
};

// Finds the workbook part: the package's officeDocument relationship, else the part its content
// types name as a workbook, else the usual places.
std::string find_workbook_part(zip_archive& zip) {
    for (const auto& rel : read_relationships(zip, "")) {
        if (type_is(rel.type, "officeDocument") && zip.has_part(rel.target)) {
            return rel.target;
        }
    }
    if (zip.has_part("[Content_Types].xml")) {
        content_types_handler handler;
        parse_part(zip, "[Content_Types].xml", handler);
        if (!handler.workbook.empty() && zip.has_part(handler.workbook)) {
            return handler.workbook;
        }
    }
    for (const char* usual : {"xl/workbook.xml", "workbook.xml"}) {
        if (zip.has_part(usual)) {
            return usual;
        }
    }
    throw not_a_workbook("Файл «" + zip.display_name() +
                         "» не является книгой Excel (.xlsx): в архиве нет части с листами книги");
}

enum class sheet_kind : std::uint8_t { worksheet, chartsheet };

struct sheet_entry {
    std::string name;
    std::string relationship_id;
    std::string part;  // empty when the workbook's relationships do not name it
    sheet_kind kind = sheet_kind::worksheet;
};

bool is_true(const char* value) {
    if (value == nullptr) {
        return false;
    }
    const std::string_view text(value);
    return text == "1" || text == "true" || text == "on";
}

class workbook_handler final : public sax_handler {
  public:
    void on_start(std::string_view name, const char** attributes) override {
        if (name == "workbookPr") {
            date1904 = is_true(find_attribute(attributes, "date1904"));
        } else if (name == "sheet" && in_sheets_) {
            const char* sheet_name = find_attribute(attributes, "name");
            const char* id = find_attribute(attributes, "id");
            if (sheet_name == nullptr || id == nullptr || *id == '\0') {
                return;  // an invalid sheet element, left out as Excel does
            }
            sheet_entry entry;
            entry.name = sheet_name;
            entry.relationship_id = id;
            sheets.push_back(std::move(entry));
        } else if (name == "sheets") {
            in_sheets_ = true;
        }
    }
    void on_end(std::string_view name) override {
        if (name == "sheets") {
            stop();  // nothing after the sheet list matters here
        }
    }

    bool date1904 = false;
    std::vector<sheet_entry> sheets;

  private:
    bool in_sheets_ = false;
};

struct workbook_info {
    std::string part;
    bool date1904 = false;
    std::vector<sheet_entry> sheets;
    std::string styles_part;   // empty when there is none
    std::string strings_part;  // empty when there is none
};

workbook_info read_workbook_info(zip_archive& zip, bool with_parts) {
    workbook_info info;
    info.part = find_workbook_part(zip);
    workbook_handler handler;
    parse_part(zip, info.part, handler);
    info.date1904 = handler.date1904;
    info.sheets = std::move(handler.sheets);
    if (!with_parts) {
        return info;
    }
    const auto rels = read_relationships(zip, info.part);
    for (auto& sheet : info.sheets) {
        for (const auto& rel : rels) {
            if (rel.id == sheet.relationship_id) {
                sheet.part = rel.target;
                sheet.kind = type_is(rel.type, "chartsheet") ? sheet_kind::chartsheet : sheet_kind::worksheet;
                break;
            }
        }
    }
    for (const auto& rel : rels) {
        if (info.styles_part.empty() && type_is(rel.type, "styles") && zip.has_part(rel.target)) {
            info.styles_part = rel.target;
        } else if (info.strings_part.empty() && type_is(rel.type, "sharedStrings") &&
                   zip.has_part(rel.target)) {
            info.strings_part = rel.target;
        }
    }
    // Some writers leave these relationships out; the parts then sit beside the workbook.
    const std::string folder = folder_of(info.part);
    if (info.styles_part.empty() && zip.has_part(folder + "styles.xml")) {
        info.styles_part = folder + "styles.xml";
    }
    if (info.strings_part.empty() && zip.has_part(folder + "sharedStrings.xml")) {
        info.strings_part = folder + "sharedStrings.xml";
    }
    return info;
}

// ---------------------------------------------------------------------------------------------
// Styles: which cell formats show dates and which show elapsed times.

enum class number_kind : std::uint8_t { plain, date, duration };

class styles_handler final : public sax_handler {
  public:
    void on_start(std::string_view name, const char** attributes) override {
        if (name == "numFmt") {
            const char* id = find_attribute(attributes, "numFmtId");
            const char* code = find_attribute(attributes, "formatCode");
            int number = 0;
            if (id != nullptr && code != nullptr && parse_int(id, number)) {
                custom_.emplace(number, code);
            }
        } else if (name == "cellXfs") {
            in_cell_formats_ = true;
        } else if (name == "xf" && in_cell_formats_) {
            int number = 0;
            const char* id = find_attribute(attributes, "numFmtId");
            if (id == nullptr || !parse_int(id, number)) {
                number = 0;
            }
            format_ids_.push_back(number);
        }
    }
    void on_end(std::string_view name) override {
        if (name == "cellXfs") {
            in_cell_formats_ = false;
        }
    }

    // The kind of number shown by each cell format, by its index.
    [[nodiscard]] std::vector<number_kind> kinds() const {
        std::vector<number_kind> result;
        result.reserve(format_ids_.size());
        for (int id : format_ids_) {
            const auto custom = custom_.find(id);
            const std::string_view code = custom != custom_.end() ? std::string_view(custom->second)
                                                                  : xlsx_detail::builtin_format_code(id);
            if (xlsx_detail::is_date_format(code)) {
                result.push_back(xlsx_detail::is_timedelta_format(code) ? number_kind::duration
                                                                        : number_kind::date);
            } else {
                result.push_back(number_kind::plain);
            }
        }
        return result;
    }

  private:
    static bool parse_int(std::string_view text, int& value) {
        const auto number = read_whole_number<int>(text, {.signs = number_signs::minus});
        if (number) {
            value = *number;
        }
        return number.has_value();
    }

    std::unordered_map<int, std::string> custom_;
    std::vector<int> format_ids_;
    bool in_cell_formats_ = false;
};

// ---------------------------------------------------------------------------------------------
// Shared strings: all texts in one buffer, found by index.

struct shared_strings {
    std::string buffer;
    std::vector<std::size_t> ends;  // end offset of each string in buffer

    [[nodiscard]] std::size_t size() const { return ends.size(); }
    [[nodiscard]] std::string_view at(std::size_t index) const {
        const std::size_t begin = index == 0 ? 0 : ends[index - 1];
        return std::string_view(buffer).substr(begin, ends[index] - begin);
    }
};

class strings_handler final : public sax_handler {
  public:
    explicit strings_handler(shared_strings& out) : out_(out) {}

    void on_start(std::string_view name, const char** attributes) override {
        if (name == "sst") {
            const char* unique = find_attribute(attributes, "uniqueCount");
            if (unique != nullptr) {
                const std::size_t count = read_whole_number<std::size_t>(unique, leading_digits).value_or(0);
                out_.ends.reserve(std::min<std::size_t>(count, 10'000'000));
            }
        } else if (name == "si") {
            in_item_ = true;
            text_.clear();
        } else if (name == "rPh") {
            ++phonetic_depth_;  // phonetic guides are not part of the text
        } else if (name == "t" && in_item_ && phonetic_depth_ == 0) {
            capturing_ = true;
        }
    }
    void on_end(std::string_view name) override {
        if (name == "t") {
            capturing_ = false;
        } else if (name == "rPh") {
            --phonetic_depth_;
        } else if (name == "si") {
            in_item_ = false;
            xlsx_detail::decode_escapes(text_);
            out_.buffer += text_;
            out_.ends.push_back(out_.buffer.size());
        }
    }
    void on_text(std::string_view text) override {
        if (capturing_) {
            text_.append(text);
        }
    }

  private:
    shared_strings& out_;
    std::string text_;
    bool in_item_ = false;
    bool capturing_ = false;
    int phonetic_depth_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Cells as stored, and their texts and values.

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

cell_type type_of(const char* attribute) {
    if (attribute == nullptr) {
        return cell_type::number;
    }
    const std::string_view type(attribute);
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
    return cell_type::other;
}

struct raw_cell {
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    cell_type type = cell_type::number;
    std::uint32_t style = 0;
    bool has_value = false;  // a <v> element (for inline strings: an <is> element)
    std::string_view value;  // the <v> text, or the inline string's text
};

struct cell_context {
    const shared_strings* strings = nullptr;
    const std::vector<number_kind>* kinds = nullptr;
    bool date1904 = false;

    [[nodiscard]] number_kind kind_of(std::uint32_t style) const {
        return style < kinds->size() ? (*kinds)[style] : number_kind::plain;
    }
};

std::optional<std::size_t> parse_index(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return read_whole_number<std::size_t>(text, {.signs = number_signs::none});
}

std::optional<bool> parse_boolean(std::string_view text) {
    if (text == "1" || text == "true" || text == "TRUE") {
        return true;
    }
    if (text == "0" || text == "false" || text == "FALSE") {
        return false;
    }
    double number = 0.0;
    if (xlsx_detail::parse_number(text, number)) {
        return number != 0.0;
    }
    return std::nullopt;
}

// Appends the text of a cell in text mode; false (appending nothing) when the cell is empty.
bool append_cell_text(const raw_cell& raw, const cell_context& context, std::string& out) {
    if (!raw.has_value || raw.value.empty()) {
        return false;
    }
    const std::size_t start = out.size();
    switch (raw.type) {
        case cell_type::number: {
            const number_kind kind = context.kind_of(raw.style);
            double serial = 0.0;
            if (kind != number_kind::plain && xlsx_detail::parse_number(raw.value, serial)) {
                xlsx_detail::append_serial_text(serial, context.date1904, kind == number_kind::duration, out);
            } else if (!xlsx_detail::append_number_text(raw.value, out)) {
                out.append(raw.value);  // not a number after all: shown as stored
            }
            break;
        }
        case cell_type::shared: {
            const auto index = parse_index(raw.value);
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
            if (!xlsx_detail::append_iso_text(raw.value, out)) {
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

// The value of a cell in value mode:
// - a number is whole when it is an integer that fits 64 bits, whether stored as "12" or "12.0"
//   (as pandas turns whole floats into integers); any other number, also a whole one beyond
//   64 bits, is a fraction;
// - a date-formatted number is a date-time (a time of day lands on 1899-12-30; elapsed-time
//   formats read as date-times too, as pandas' read-only reading gives them); a serial beyond the
//   years 1-9999 is the text "#VALUE!";
// - a t="d" cell is a date-time; booleans are the texts "True" and "False"; errors are their
//   texts; every other cell is its text.
cell cell_value(const raw_cell& raw, const cell_context& context) {
    if (!raw.has_value || raw.value.empty()) {
        return {};
    }
    switch (raw.type) {
        case cell_type::number: {
            if (context.kind_of(raw.style) != number_kind::plain) {
                double serial = 0.0;
                if (xlsx_detail::parse_number(raw.value, serial)) {
                    const auto when = xlsx_detail::serial_to_date(serial, context.date1904);
                    return when ? cell(*when) : cell("#VALUE!");
                }
            }
            auto number = xlsx_detail::number_value(raw.value);
            return number ? std::move(*number) : cell(raw.value);
        }
        case cell_type::iso_date: {
            const auto when = xlsx_detail::iso_to_date(raw.value);
            if (when) {
                return cell(*when);
            }
            break;
        }
        default:
            break;
    }
    std::string text;
    if (!append_cell_text(raw, context, text)) {
        return {};
    }
    return cell(std::move(text));
}

// ---------------------------------------------------------------------------------------------
// The sheet parser: streams the cells of <sheetData> to a sink.

class cell_sink {
  public:
    virtual ~cell_sink() = default;
    virtual void take(const raw_cell& raw) = 0;
};

bool parse_row_number(const char* text, std::uint32_t& row) {
    const std::string_view view(text);
    if (const auto number = read_whole_number<std::uint32_t>(view, {.signs = number_signs::none})) {
        row = *number;
        return true;
    }
    double number = 0.0;  // some writers put "1.0"
    if (xlsx_detail::parse_number(view, number) && number >= 1.0 && number <= max_sheet_rows &&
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
            const std::string_view key = xlsx_detail::local_name(attribute[0]);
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
        if (reference != nullptr && xlsx_detail::parse_cell_reference(reference, row, column)) {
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
            cell_.style = read_whole_number<std::uint32_t>(style, leading_digits).value_or(0);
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
            xlsx_detail::decode_escapes(value_);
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

// ---------------------------------------------------------------------------------------------
// An opened workbook with what reading cells needs.

class workbook {
  public:
    explicit workbook(const std::filesystem::path& file)
        : zip_(file), info_(read_workbook_info(zip_, true)) {}

    [[nodiscard]] const std::vector<sheet_entry>& sheets() const { return info_.sheets; }

    // Reads the styles and shared strings once, before the first sheet.
    void prepare() {
        if (prepared_) {
            return;
        }
        prepared_ = true;
        if (!info_.styles_part.empty()) {
            styles_handler handler;
            parse_part(zip_, info_.styles_part, handler);
            kinds_ = handler.kinds();
        }
        if (!info_.strings_part.empty()) {
            strings_handler handler(strings_);
            parse_part(zip_, info_.strings_part, handler);
        }
    }

    void read_cells(const sheet_entry& sheet, cell_sink& sink) {
        prepare();
        if (sheet.kind == sheet_kind::chartsheet) {
            return;  // a chart has no cells
        }
        if (sheet.part.empty() || !zip_.has_part(sheet.part)) {
            throw not_a_workbook("Файл «" + zip_.display_name() + "» повреждён: в нём нет данных листа «" +
                                 sheet.name + "»");
        }
        sheet_handler handler(sink, zip_, sheet.part);
        parse_part(zip_, sheet.part, handler);
    }

    [[nodiscard]] cell_context context() const { return {&strings_, &kinds_, info_.date1904}; }

  private:
    zip_archive zip_;
    workbook_info info_;
    bool prepared_ = false;
    std::vector<number_kind> kinds_;
    shared_strings strings_;
};

// ---------------------------------------------------------------------------------------------
// Sheet to table.

// pandas' rule for repeated column names: the second "A" becomes "A.1", the third "A.2", skipping
// names already taken.
void mangle_duplicates(std::vector<std::string>& names) {
    std::unordered_map<std::string, int> counts;
    for (auto& name : names) {
        std::string current = name;
        int count = counts[current];
        while (count > 0) {
            counts[current] = count + 1;
            current = fmt::format("{}.{}", current, count);
            count = counts[current];
        }
        counts[current] = count + 1;
        name = std::move(current);
    }
}

class table_builder final : public cell_sink {
  public:
    table_builder(const sheet_read_options& options, cell_context context, std::string file,
                  std::string sheet)
        : header_row_(static_cast<std::uint32_t>(std::max(options.header_row, 1))),
          mode_(options.mode),
          context_(context),
          file_(std::move(file)),
          sheet_(std::move(sheet)) {}

    void take(const raw_cell& raw) override {
        if (raw.row < header_row_) {
            return;
        }
        const std::size_t column = raw.column - 1;
        if (raw.row == header_row_) {
            text_.clear();
            if (!append_cell_text(raw, context_, text_)) {
                return;
            }
            if (header_names_.size() <= column) {
                header_names_.resize(column + 1);
                header_cells_.resize(column + 1);
            }
            header_names_[column] = text_;
            header_cells_[column] = cell_value(raw, context_);
            widen(column + 1);
            return;
        }
        cell value;
        if (mode_ == read_mode::text) {
            text_.clear();
            if (!append_cell_text(raw, context_, text_)) {
                return;
            }
            value = cell(text_);
        } else {
            value = cell_value(raw, context_);
            if (value.is_empty()) {
                return;
            }
        }
        const std::size_t index = raw.row - header_row_ - 1;
        widen(column + 1);
        if (rows_.size() <= index) {
            check_size(index + 1, width_);
            rows_.resize(index + 1);
        }
        table_row& target = rows_[index];
        if (target.size() <= column) {
            if (target.capacity() <= column) {
                // One allocation per row in the usual case; a row is not made wide ahead of
                // need just because some far cell widened the table.
                target.reserve(std::max(std::min(width_, max_reserved_columns), column + 1));
            }
            target.resize(column + 1);
        }
        target[column] = std::move(value);
    }

    table finish() {
        table result;
        header_names_.resize(width_);
        header_cells_.resize(width_);
        for (std::size_t column = 0; column < width_; ++column) {
            if (header_cells_[column].is_empty()) {
                header_names_[column] = fmt::format("Unnamed: {}", column);
            }
        }
        mangle_duplicates(header_names_);
        result.columns = std::move(header_names_);
        result.header_cells = std::move(header_cells_);
        for (auto& data_row : rows_) {
            data_row.resize(width_);
        }
        result.rows = std::move(rows_);
        return result;
    }

  private:
    static constexpr std::size_t max_reserved_columns = 1024;

    void widen(std::size_t width) {
        if (width > width_) {
            check_size(rows_.size(), width);
            width_ = width;
        }
    }

    // The finished table holds rows × width cells; a sheet whose table would pass
    // max_table_cells is refused before its memory is taken, not after.
    void check_size(std::size_t rows, std::size_t width) const {
        if (static_cast<std::uint64_t>(rows) * width > max_table_cells) {
            throw not_a_workbook(fmt::format(
                "Лист «{}» файла «{}» слишком велик для чтения: {} строк × {} столбцов (больше {} ячеек)",
                sheet_, file_, rows, width, max_table_cells));
        }
    }

    std::uint32_t header_row_;
    read_mode mode_;
    cell_context context_;
    std::string file_;
    std::string sheet_;
    std::string text_;
    std::vector<std::string> header_names_;
    std::vector<cell> header_cells_;
    std::vector<table_row> rows_;
    std::size_t width_ = 0;
};

std::string file_name(const std::filesystem::path& file) {
    const auto name = file.filename().u8string();
    return std::string(name.begin(), name.end());
}

table read_entry(workbook& book, const sheet_entry& sheet, const std::filesystem::path& file,
                 const sheet_read_options& options) {
    book.prepare();
    table_builder builder(options, book.context(), file_name(file), sheet.name);
    book.read_cells(sheet, builder);
    return builder.finish();
}

class text_collector final : public cell_sink {
  public:
    explicit text_collector(cell_context context, std::vector<positioned_text>& out)
        : context_(context), out_(out) {}

    void take(const raw_cell& raw) override {
        text_.clear();
        if (!append_cell_text(raw, context_, text_)) {
            return;
        }
        if (!out_.empty() &&
            (out_.back().row > raw.row || (out_.back().row == raw.row && out_.back().column >= raw.column))) {
            in_order_ = false;
        }
        out_.push_back({raw.row, raw.column, text_});
    }

    // Puts the cells in row, column order; of two cells at one position the later one stays.
    void finish() {
        if (in_order_) {
            return;
        }
        std::stable_sort(out_.begin(), out_.end(),
                         [](const positioned_text& left, const positioned_text& right) {
                             return left.row != right.row ? left.row < right.row : left.column < right.column;
                         });
        std::vector<positioned_text> unique;
        unique.reserve(out_.size());
        for (auto& item : out_) {
            if (!unique.empty() && unique.back().row == item.row && unique.back().column == item.column) {
                unique.back() = std::move(item);
            } else {
                unique.push_back(std::move(item));
            }
        }
        out_ = std::move(unique);
    }

  private:
    cell_context context_;
    std::vector<positioned_text>& out_;
    std::string text_;
    bool in_order_ = true;
};

}  // namespace

std::vector<std::string> list_sheet_names(const std::filesystem::path& file) {
    zip_archive zip(file);
    const workbook_info info = read_workbook_info(zip, false);
    std::vector<std::string> names;
    names.reserve(info.sheets.size());
    for (const auto& sheet : info.sheets) {
        names.push_back(sheet.name);
    }
    return names;
}

table read_sheet(const std::filesystem::path& file, std::string_view sheet,
                 const sheet_read_options& options) {
    workbook book(file);
    for (const auto& entry : book.sheets()) {
        if (entry.name == sheet) {
            return read_entry(book, entry, file, options);
        }
    }
    throw sheet_not_found(std::string(sheet));
}

table read_first_sheet(const std::filesystem::path& file, const sheet_read_options& options) {
    workbook book(file);
    for (const auto& entry : book.sheets()) {
        if (entry.kind == sheet_kind::worksheet) {
            return read_entry(book, entry, file, options);
        }
    }
    throw sheet_not_found("");
}

std::vector<sheet_texts> read_workbook_texts(const std::filesystem::path& file) {
    workbook book(file);
    std::vector<sheet_texts> result;
    result.reserve(book.sheets().size());
    for (const auto& entry : book.sheets()) {
        sheet_texts texts;
        texts.name = entry.name;
        text_collector collector(book.context(), texts.cells);
        book.read_cells(entry, collector);
        collector.finish();
        result.push_back(std::move(texts));
    }
    return result;
}

}  // namespace orvella
