// The streaming workbook writer (xlsx_file's constant-memory mode): every workbook it writes must
// read back cell for cell as written, and its parts must match, element by element, what
// libxlsxwriter writes for the same calls.

#include <expat.h>
#include <minizip/unzip.h>

#include <cmath>
#include <cstdlib>  // std::strtod
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/failures.hpp"
#include "support/test_support.hpp"
#include "xlsx/shared_string_table.hpp"
#include "xlsx/stream_writer.hpp"
#include "xlsx/table_writer.hpp"
#include "xlsx/xlsx_file.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella {
namespace {

namespace fs = std::filesystem;
using testing::path_text;
using testing::read_zip_part;
using testing::temp_folder;

constexpr xlsx_file_options streamed{.constant_memory = true};
constexpr xlsx_file_options in_libxlsxwriter{.constant_memory = false};

std::string repeat(std::string_view unit, std::size_t count) {
    std::string text;
    for (std::size_t idx = 0; idx < count; ++idx) {
        text.append(unit);
    }
    return text;
}

/// The names of a package's parts, in any order.
std::set<std::string> part_names(const fs::path& package) {
    std::set<std::string> names;
    unzFile zip = unzOpen64(path_text(package).c_str());
    if (zip == nullptr) {
        ADD_FAILURE() << "cannot open " << package;
        return names;
    }
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        char name[512];
        unz_file_info64 info{};
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        names.insert(name);
    }
    unzClose(zip);
    return names;
}

// --- XML parts as element trees --------------------------------------------------------------

struct element {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text;
    std::vector<element> children;
};

/// Parses a part with expat into its element tree; fails the test when the part is not
/// well-formed.
element parse_xml(const std::string& xml, const std::string& part) {
    struct builder {
        element root;
        std::vector<element*> open;
    } state;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
            auto& self = *static_cast<builder*>(data);
            element* node = nullptr;
            if (self.open.empty()) {
                node = &self.root;
            } else {
                self.open.back()->children.emplace_back();
                node = &self.open.back()->children.back();
            }
            node->name = name;
            for (int idx = 0; attributes[idx] != nullptr; idx += 2) {
                node->attributes[attributes[idx]] = attributes[idx + 1];
            }
            self.open.push_back(node);
        },
        [](void* data, const XML_Char*) { static_cast<builder*>(data)->open.pop_back(); });
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
        auto& self = *static_cast<builder*>(data);
        if (!self.open.empty()) {
            self.open.back()->text.append(text, static_cast<std::size_t>(length));
        }
    });
    if (XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE) != XML_STATUS_OK) {
        ADD_FAILURE() << part << " is not well-formed: " << XML_ErrorString(XML_GetErrorCode(parser));
    }
    XML_ParserFree(parser);
    return state.root;
}

/// Two numbers as sheets store them: the streaming writer stores the shortest text of the exact
/// double ("1e+308", "45356.604343171294"), libxlsxwriter 16 significant digits ("1E+308",
/// "45356.6043431713"), so they agree to 16 digits.
bool same_number(const std::string& ours, const std::string& theirs) {
    const double a = std::strtod(ours.c_str(), nullptr);
    const double b = std::strtod(theirs.c_str(), nullptr);
    return a == b || std::fabs(a - b) <= 1e-15 * std::fabs(b);
}

/// Collects the differences between our tree and libxlsxwriter's. What may legitimately differ:
/// - `spans` on rows: libxlsxwriter writes it in its in-memory mode only (an optional hint);
/// - the digits of numbers in `<v>` (see same_number);
/// - the creation time in docProps/core.xml.
void compare(const element& ours, const element& theirs, const std::string& path,
             std::vector<std::string>& differences) {
    const std::string here = path + "/" + theirs.name;
    if (ours.name != theirs.name) {
        differences.push_back(here + ": element " + ours.name);
        return;
    }
    auto our_attributes = ours.attributes;
    auto their_attributes = theirs.attributes;
    if (theirs.name == "row") {
        their_attributes.erase("spans");
    }
    if (our_attributes != their_attributes) {
        std::string shown;
        for (const auto& [name, value] : our_attributes) {
            shown += " " + name + "=\"" + value + "\"";
        }
        shown += " vs";
        for (const auto& [name, value] : their_attributes) {
            shown += " " + name + "=\"" + value + "\"";
        }
        differences.push_back(here + ": attributes" + shown);
    }
    const bool volatile_text = theirs.name == "dcterms:created" || theirs.name == "dcterms:modified";
    if (theirs.name == "v" && ours.children.empty()) {
        if (!same_number(ours.text, theirs.text)) {
            differences.push_back(here + ": value " + ours.text + " vs " + theirs.text);
        }
    } else if (!volatile_text && ours.text != theirs.text) {
        differences.push_back(here + ": text \"" + ours.text + "\" vs \"" + theirs.text + "\"");
    }
    if (ours.children.size() != theirs.children.size()) {
        differences.push_back(here + ": " + std::to_string(ours.children.size()) + " children vs " +
                              std::to_string(theirs.children.size()));
    }
    for (std::size_t idx = 0; idx < std::min(ours.children.size(), theirs.children.size()); ++idx) {
        compare(ours.children[idx], theirs.children[idx], here + "[" + std::to_string(idx) + "]",
                differences);
    }
}

/// The sheet's cells with shared texts (t="s") turned into the inline texts they refer to, so that
/// a sheet that keeps long texts in its cells compares with one that shares every text.
void inline_shared_texts(element& node, const element& shared_strings) {
    if (node.name == "c" && node.attributes.contains("t") && node.attributes.at("t") == "s") {
        const std::size_t number = node.children.empty() ? 0 : std::stoul(node.children.front().text);
        ASSERT_LT(number, shared_strings.children.size());
        element text = shared_strings.children[number];
        text.name = "is";
        node.attributes["t"] = "inlineStr";
        node.children = {text};
        return;
    }
    for (element& child : node.children) {
        inline_shared_texts(child, shared_strings);
    }
}

// --- The sample both writers write ---------------------------------------------------------

table sample_table() {
    const date_time when{.year = 2024, .month = 3, .day = 5, .hour = 14, .minute = 30, .second = 15};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return make_table(
        {"Метка", "", "Текст", "Число", "Дата", "Ссылка", "A&B <c>"},
        {
            {"первая", cell(), "Повар", std::int64_t{42}, when, "https://trudvsem.ru/vacancy/1", "x"},
            {cell(), "Повар", " ведущий пробел", 0.1 + 0.2, date_time{.year = 1900, .month = 1, .day = 1},
             "http://example.ru/a b#часть \"2\"",
             "a\x01"
             "b\rc"},
            {"третья", cell(), "код _x0041_ & <тег>", 1e308, date_time{.year = 1900, .month = 3, .day = 1},
             "https://trudvsem.ru/vacancy/1", "конец\n"},
            {"", nan, "", -0.0, date_time{.year = 1899, .month = 12, .day = 31},
             "mailto:hr@example.ru?a=1&b=2", std::int64_t{-9'007'199'254'740'993}},
            {cell(), cell(), cell(), cell(), cell(), "http://" + std::string(2073, 'a'), 110.00000000000001},
        });
}

/// Writes the sample through xlsx_file: a table sheet with a label column, a sheet of styles,
/// widths and merged cells, and a blank sheet.
void write_sample(const fs::path& file, xlsx_file_options options) {
    xlsx_file out(file, options);
    write_table_sheet(out, "Таблица", sample_table(), {.label_columns = 1});

    const std::size_t styled = out.add_sheet("Стили & \"кавычки\"");
    out.declare_extent(styled, 4, 3);
    out.set_column_width(styled, 0, 30);
    out.set_column_width(styled, 2, 0.5);
    cell_style orange;
    orange.font_color = 0x000000;
    orange.fill_color = 0xFFA500;
    cell_style wrapped;
    wrapped.wrap = true;
    wrapped.top = true;
    cell_style red_bold;
    red_bold.bold = true;
    red_bold.font_color = 0xFF0000;
    out.write(styled, 0, 0, cell("оранжевый"), &orange);
    out.merge(styled, 0, 1, 0, 2, cell("Вакансия"), &header_style());
    out.write(styled, 0, 3, cell(date_time{.year = 2025, .month = 5, .day = 13}), &header_style());
    out.merge(styled, 1, 0, 3, 0, cell(std::int64_t{7}), &header_style());
    out.write(styled, 1, 1, cell("перенос строк"), &wrapped);
    out.write(styled, 1, 2, cell(), &orange);
    out.write(styled, 2, 1, cell(2.5), &red_bold);
    out.merge(styled, 2, 2, 3, 3, cell(), &orange);
    out.merge(styled, 4, 3, 4, 3, cell("одна ячейка"));

    const std::size_t blank = out.add_sheet("Пустой");
    out.declare_extent(blank, 0, 0);
    out.save();
}

TEST(stream_writer, parts_match_what_libxlsxwriter_writes_for_the_same_cells) {
    temp_folder folder;
    const fs::path ours = folder / "streamed.xlsx";
    const fs::path theirs = folder / "libxlsxwriter.xlsx";
    write_sample(ours, streamed);
    write_sample(theirs, in_libxlsxwriter);

    const std::set<std::string> parts = part_names(theirs);
    EXPECT_EQ(part_names(ours), parts);
    // Our writer keeps texts longer than 128 bytes in their cells, libxlsxwriter shares every text:
    // the sheets are compared with each one's shared texts put in place.
    const std::string shared_part = "xl/sharedStrings.xml";
    const element our_shared = parse_xml(read_zip_part(ours, shared_part), shared_part);
    const element their_shared = parse_xml(read_zip_part(theirs, shared_part), shared_part);
    for (const std::string& part : parts) {
        SCOPED_TRACE(part);
        if ((!part.ends_with(".xml") && !part.ends_with(".rels")) || part == shared_part) {
            continue;
        }
        element our_part = parse_xml(read_zip_part(ours, part), part);
        element their_part = parse_xml(read_zip_part(theirs, part), part);
        if (part.starts_with("xl/worksheets/sheet")) {
            inline_shared_texts(our_part, our_shared);
            inline_shared_texts(their_part, their_shared);
        }
        std::vector<std::string> differences;
        compare(our_part, their_part, "", differences);
        for (const std::string& difference : differences) {
            ADD_FAILURE() << difference;
        }
    }
}

// --- Reading back what was written -----------------------------------------------------------

/// A cell as a reader gets it back from any writer: numbers are doubles in a sheet, and a whole
/// double within 64 bits reads as a whole number; a number that is no finite value is a blank.
cell as_read(const cell& written) {
    if (written.is_fraction()) {
        const double value = written.fraction();
        if (!std::isfinite(value)) {
            return {};
        }
        if (std::trunc(value) == value && std::fabs(value) < 9.2e18) {
            return cell(static_cast<std::int64_t>(value));
        }
    }
    if (written.is_text() && written.text().empty()) {
        return {};
    }
    return written;
}

struct kind_case {
    std::string name;
    cell written;
    cell read;  // empty: as_read(written)
};

std::vector<kind_case> kind_cases() {
    std::vector<kind_case> cases = {
        {"plain text", cell("Повар-кондитер"), {}},
        {"entities", cell("a & b < c > d \" e ' f"), {}},
        {"leading and trailing blanks", cell("  два пробела  "), {}},
        {"line breaks", cell("строка\nвторая\r\nтретья\rчетвёртая\tтаб"), {}},
        {"control characters", cell(std::string("a\x01") + "b\x1F" + "c\x0B"), {}},
        {"NUL", cell(std::string("a\0b", 3)), {}},
        {"U+FFFE and U+FFFF",
         cell("a\xEF\xBF\xBE"
              "b\xEF\xBF\xBF"),
         {}},
        {"literal escape", cell("код _x0041_ и _x00e9_"), {}},
        {"no escape", cell("_x00zz_ и _x41_ и _x0041"), {}},
        {"invalid UTF-8", cell("плохой \xFF байт \xD0"), cell("плохой \xEF\xBF\xBD байт \xEF\xBF\xBD")},
        {"encoded surrogate", cell("\xED\xA0\x80"), cell("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD")},
        {"text like a formula", cell("=SUM(A1:A2)"), {}},
        {"empty text", cell(""), {}},
        {"empty cell", cell(), {}},
        {"whole", cell(std::int64_t{-42}), {}},
        {"zero", cell(std::int64_t{0}), {}},
        {"big whole", cell(std::numeric_limits<std::int64_t>::max()), {}},
        {"smallest whole", cell(std::numeric_limits<std::int64_t>::min()), {}},
        {"past 2^53", cell(std::int64_t{9'007'199'254'740'993}), {}},
        {"0.1 + 0.2", cell(0.1 + 0.2), {}},
        {"17 digits", cell(110.00000000000001), {}},
        {"1e308", cell(1e308), {}},
        {"smallest double", cell(std::numeric_limits<double>::denorm_min()), {}},
        {"-0.0", cell(-0.0), {}},
        {"whole double", cell(12.0), {}},
        {"fraction", cell(-2.5), {}},
        {"NaN", cell(std::numeric_limits<double>::quiet_NaN()), {}},
        {"infinity", cell(-std::numeric_limits<double>::infinity()), {}},
        {"date",
         cell(date_time{.year = 2024, .month = 3, .day = 5, .hour = 14, .minute = 30, .second = 15}),
         {}},
        {"date with milliseconds",
         cell(date_time{.year = 2024, .month = 2, .day = 29, .second = 1, .microsecond = 250'000}),
         {}},
        {"first day", cell(date_time{.year = 1900, .month = 1, .day = 1}), {}},
        {"before Excel's 1900-02-29", cell(date_time{.year = 1900, .month = 2, .day = 28}), {}},
        {"after Excel's 1900-02-29", cell(date_time{.year = 1900, .month = 3, .day = 1}), {}},
        {"last day",
         cell(date_time{.year = 9999, .month = 12, .day = 31, .hour = 23, .minute = 59, .second = 59}),
         {}},
        {"date before 1900", cell(date_time{.year = 1899, .month = 12, .day = 31}),
         cell("1899-12-31 00:00:00")},
        {"long text with blanks at its ends", cell("  " + repeat("требование ", 20)), {}},
        {"long text of entities", cell(repeat("&<>", 20)), {}},
        {"link", cell("https://trudvsem.ru/vacancy/card/1/2"), {}},
        {"link with a place", cell("http://example.ru/a b#раздел 2"), {}},
        {"link too long", cell("http://" + std::string(2073, 'a')), {}},
        {"link with a control character", cell("http://example.ru/\x01"), {}},
    };
    // Long texts at and past the limit, in characters of one to four bytes.
    for (const std::string unit : {"x", "я", "€", "😀"}) {
        for (const std::size_t length : {max_cell_chars - 1, max_cell_chars, max_cell_chars + 1}) {
            cases.push_back({unit + " x " + std::to_string(length), cell(repeat(unit, length)),
                             cell(repeat(unit, std::min(length, max_cell_chars)))});
        }
    }
    // Each byte that needs work, deep inside a text of two-byte letters, where the writer's check
    // looks at sixteen bytes at a time; an invalid byte (a lone continuation byte, a lead byte
    // without one, a lead byte no valid text has) is read back as U+FFFD.
    for (const std::string& inner :
         {std::string("\x01"), std::string("\x1F"), std::string("\0", 1), std::string("&"), std::string("<"),
          std::string(">"), std::string("_x0041_"), std::string("\xEF\xBF\xBF"), std::string("€"),
          std::string("\t"), std::string("\n"), std::string("\xC0"), std::string("\x80"),
          std::string("\xD0")}) {
        const std::string text = "Повар-кондитер" + inner + "ночная смена";
        const bool invalid = inner == "\xC0" || inner == "\x80" || inner == "\xD0";
        cases.push_back({"inner byte " + std::to_string(static_cast<unsigned char>(inner[0])), cell(text),
                         invalid ? cell("Повар-кондитер\xEF\xBF\xBDночная смена") : cell()});
    }
    // An escape counts as the seven characters it is stored as.
    const std::string escaped = "_x0041_" + std::string(max_cell_chars - 7, 'z');
    cases.push_back({"escape near the limit", cell(escaped), cell(escaped.substr(0, escaped.size() - 6))});
    const std::string control = std::string(max_cell_chars, 'c') + "\x01";
    cases.push_back(
        {"control character past the limit", cell(control), cell(std::string(max_cell_chars, 'c'))});
    cases.push_back({"long link", cell("https://example.ru/" + std::string(max_cell_chars, 'q')),
                     cell("https://example.ru/" + std::string(max_cell_chars - 19, 'q'))});
    return cases;
}

TEST(stream_writer, every_kind_of_cell_reads_back_as_written) {
    const std::vector<kind_case> cases = kind_cases();
    // Each case is a column: its name in the header, its value in the rows below, once as a
    // text of its own and once beside other values (shared texts repeat).
    std::vector<std::string> columns;
    table_row values;
    for (const kind_case& one : cases) {
        columns.push_back(one.name);
        values.push_back(one.written);
    }
    const table data = make_table(columns, {values, values});
    temp_folder folder;
    const fs::path file = folder / "kinds.xlsx";
    {
        xlsx_file out(file, streamed);
        write_table_sheet(out, "Sheet1", data);
        out.save();
    }

    const table back = read_sheet(file, "Sheet1", {.header_row = 1, .mode = read_mode::value});
    ASSERT_EQ(back.columns, data.columns);
    ASSERT_EQ(back.row_count(), 2U);
    for (std::size_t col = 0; col < cases.size(); ++col) {
        SCOPED_TRACE(cases[col].name);
        const cell expected = cases[col].read.is_empty() ? as_read(cases[col].written) : cases[col].read;
        for (std::size_t row = 0; row < 2; ++row) {
            EXPECT_EQ(back.rows[row][col], expected) << testing::describe(back.rows[row][col]);
        }
    }
    const std::string xml = read_zip_part(file, "xl/worksheets/sheet1.xml");
    EXPECT_EQ(xml.find("<f>"), std::string::npos) << "a text became a formula";
    // Only the long texts are kept in their cells; every shared text is short.
    EXPECT_NE(xml.find("t=\"inlineStr\""), std::string::npos);
    const element shared = parse_xml(read_zip_part(file, "xl/sharedStrings.xml"), "sharedStrings");
    for (const element& item : shared.children) {
        EXPECT_LE(item.children.at(0).text.size(), 128U) << item.children.at(0).text.substr(0, 40);
    }
    // Two links in each row; too long, cut, or holding a control character, they stay texts.
    std::size_t links = 0;
    for (std::size_t pos = xml.find("<hyperlink "); pos != std::string::npos;
         pos = xml.find("<hyperlink ", pos + 1)) {
        ++links;
    }
    EXPECT_EQ(links, 4U);
}

TEST(stream_writer, texts_past_128_stored_bytes_are_kept_in_their_cells) {
    struct length_case {
        std::string name;
        std::string text;
        bool shared;
    };
    const std::vector<length_case> cases = {
        {"128 bytes", std::string(128, 'a'), true},
        {"129 bytes", std::string(129, 'b'), false},
        {"64 two-byte letters", repeat("я", 64), true},
        {"26 ampersands stored as 130 bytes", std::string(26, '&'), false},
        {"a long link", "https://trudvsem.ru/vacancy/card/" + std::string(120, '7'), false},
        {"an escaped text", "Рога & копыта", true},
    };
    for (const length_case& one : cases) {
        SCOPED_TRACE(one.name);
        const table data = make_table({"Текст"}, {{one.text}, {one.text}});
        temp_folder folder;
        const fs::path file = folder / "lengths.xlsx";
        {
            xlsx_file out(file, streamed);
            write_table_sheet(out, "Sheet1", data);
            out.save();
        }
        const std::string xml = read_zip_part(file, "xl/worksheets/sheet1.xml");
        const std::string shared = read_zip_part(file, "xl/sharedStrings.xml");
        EXPECT_EQ(xml.find("t=\"inlineStr\"") == std::string::npos, one.shared);
        // Shared, it is stored once however many rows hold it.
        EXPECT_EQ(shared.find("uniqueCount=\"2\"") != std::string::npos, one.shared) << shared;
        // Every cell that refers to a shared text counts, the repeated one included.
        EXPECT_EQ(shared.find(" count=\"3\"") != std::string::npos, one.shared) << shared;
        const table back = read_sheet(file, "Sheet1", {.header_row = 1, .mode = read_mode::value});
        EXPECT_EQ(back.rows, data.rows);
    }
}

TEST(stream_writer, a_sheet_takes_at_most_65530_links_and_the_next_sheet_starts_afresh) {
    for (const std::size_t count : {max_hyperlinks_per_sheet, max_hyperlinks_per_sheet + 1}) {
        SCOPED_TRACE(count);
        table links = make_table({"Ссылка"});
        for (std::size_t idx = 0; idx < count; ++idx) {
            links.rows.push_back({"https://trudvsem.ru/vacancy/" + std::to_string(idx)});
        }
        // The next sheet repeats the last address, which the first sheet wrote as text when it was
        // past the cap: here it is a link again, on both rows.
        const std::string last_address = "https://trudvsem.ru/vacancy/" + std::to_string(count - 1);
        const table next = make_table({"Ссылка"}, {{last_address}, {last_address}});
        temp_folder folder;
        const fs::path file = folder / "links.xlsx";
        {
            xlsx_file out(file, streamed);
            write_table_sheet(out, "Много", links);
            write_table_sheet(out, "Ещё", next);
            out.save();
        }
        const std::string xml = read_zip_part(file, "xl/worksheets/sheet1.xml");
        const std::string last = "<hyperlink ref=\"A" + std::to_string(count + 1) + "\"";
        EXPECT_EQ(xml.find(last) != std::string::npos, count == max_hyperlinks_per_sheet);
        const std::string rels = read_zip_part(file, "xl/worksheets/_rels/sheet1.xml.rels");
        EXPECT_NE(rels.find("Id=\"rId65530\""), std::string::npos);
        // The addresses are kept in blocks; each relationship still names its own link's address.
        for (const std::size_t idx :
             {std::size_t{0}, std::size_t{7'000}, std::size_t{40'000}, std::size_t{65'529}}) {
            const std::string element = "<Relationship Id=\"rId" + std::to_string(idx + 1) + "\"";
            const std::size_t at = rels.find(element);
            ASSERT_NE(at, std::string::npos) << element;
            const std::string target = "Target=\"https://trudvsem.ru/vacancy/" + std::to_string(idx) + "\"";
            EXPECT_EQ(rels.find(target, at), rels.find("Target=", at)) << element;
        }
        EXPECT_EQ(rels.find("Id=\"rId65531\""), std::string::npos);
        const std::string next_xml = read_zip_part(file, "xl/worksheets/sheet2.xml");
        EXPECT_NE(next_xml.find("<hyperlink ref=\"A2\""), std::string::npos);
        EXPECT_NE(next_xml.find("<hyperlink ref=\"A3\""), std::string::npos);

        const table back = read_sheet(file, "Много", {.header_row = 1, .mode = read_mode::value});
        ASSERT_EQ(back.row_count(), count);
        EXPECT_EQ(back.rows, links.rows);
    }
}

// The writer remembers the last text of each column; a link text that one sheet wrote as plain
// text past its cap must still become a link at the top of the next sheet's same column.
TEST(stream_writer, a_link_written_as_text_past_the_cap_is_a_link_on_the_next_sheet) {
    temp_folder folder;
    const fs::path file = folder / "links.xlsx";
    const std::string address = "https://trudvsem.ru/vacancy/same";
    {
        xlsx_file out(file, streamed);
        const std::size_t first = out.add_sheet("Первый");
        for (std::uint32_t row = 0; row <= max_hyperlinks_per_sheet; ++row) {
            out.write(first, row, 0, cell(address), nullptr, true);
        }
        const std::size_t second = out.add_sheet("Второй");
        out.write(second, 0, 0, cell(address), nullptr, true);
        out.write(second, 1, 0, cell(address), nullptr, true);
        out.save();
    }
    const std::string first_xml = read_zip_part(file, "xl/worksheets/sheet1.xml");
    EXPECT_NE(first_xml.find("<hyperlink ref=\"A65530\""), std::string::npos);
    EXPECT_EQ(first_xml.find("<hyperlink ref=\"A65531\""), std::string::npos);
    const std::string second_xml = read_zip_part(file, "xl/worksheets/sheet2.xml");
    EXPECT_NE(second_xml.find("<hyperlink ref=\"A1\""), std::string::npos);
    EXPECT_NE(second_xml.find("<hyperlink ref=\"A2\""), std::string::npos);
}

// Texts are numbered in the order they first appear, whatever block they are kept in (a text
// longer than a block gets one of its own) and however often the table has grown.
TEST(shared_string_table, numbers_texts_in_their_first_order_across_blocks_and_growth) {
    xlsx_detail::shared_string_table table;
    std::vector<std::string> texts;
    for (int idx = 0; idx < 30'000; ++idx) {
        texts.push_back("текст " + std::to_string(idx) +
                        std::string(static_cast<std::size_t>(idx % 97), '.'));
        if (idx == 20'000) {
            texts.push_back(std::string(std::size_t{3} << 20, 'x'));  // longer than a block
        }
    }
    texts.emplace_back();  // the empty text is a text too
    for (std::size_t number = 0; number < texts.size(); ++number) {
        ASSERT_EQ(table.index_of(texts[number]), number) << texts[number].substr(0, 20);
    }
    for (std::size_t number = texts.size(); number-- > 0;) {
        ASSERT_EQ(table.index_of(texts[number]), number) << texts[number].substr(0, 20);
    }
    EXPECT_EQ(table.size(), texts.size());
    EXPECT_EQ(table.references(), 2 * texts.size());
}

// Enough distinct texts to fill several of the table's blocks read back in their cells.
TEST(stream_writer, many_distinct_texts_read_back) {
    table data = make_table({"Текст", "Повтор"});
    for (int idx = 0; idx < 25'000; ++idx) {
        data.rows.push_back({"Требование номер " + std::to_string(idx) + " " + std::string(60, 'z'),
                             "повтор " + std::to_string(idx % 7)});
    }
    temp_folder folder;
    const fs::path file = folder / "texts.xlsx";
    {
        xlsx_file out(file, streamed);
        write_table_sheet(out, "Sheet1", data);
        out.save();
    }
    const table back = read_sheet(file, "Sheet1", {.header_row = 1, .mode = read_mode::value});
    EXPECT_EQ(back.columns, data.columns);
    EXPECT_EQ(back.rows, data.rows);
}

TEST(stream_writer, cells_out_of_order_are_refused) {
    temp_folder folder;
    struct order_case {
        std::string name;
        void (*misuse)(xlsx_file&);
    };
    const std::vector<order_case> cases = {
        {"a cell left of the last",
         [](xlsx_file& out) {
             out.write(0, 0, 1, cell(1));
             out.write(0, 0, 0, cell(2));
         }},
        {"the same cell twice",
         [](xlsx_file& out) {
             out.write(0, 3, 1, cell(1));
             out.write(0, 3, 1, cell(2));
         }},
        {"a row above the last",
         [](xlsx_file& out) {
             out.write(0, 5, 0, cell(1));
             out.write(0, 4, 7, cell(2));
         }},
        {"a width after the first cell",
         [](xlsx_file& out) {
             out.write(0, 0, 0, cell(1));
             out.set_column_width(0, 1, 20);
         }},
        {"a cell past the declared extent",
         [](xlsx_file& out) {
             out.declare_extent(0, 3, 3);
             out.write(0, 4, 0, cell(1));
         }},
    };
    for (const order_case& one : cases) {
        SCOPED_TRACE(one.name);
        const fs::path file = folder / "order.xlsx";
        xlsx_file out(file, streamed);
        out.add_sheet("Sheet1");
        EXPECT_THROW(one.misuse(out), std::logic_error);
    }
    xlsx_file out(folder / "sheets.xlsx", streamed);
    out.add_sheet("Первый");
    out.add_sheet("Второй");
    EXPECT_THROW(out.write(0, 0, 0, cell(1)), std::out_of_range) << "an earlier sheet is finished";
    EXPECT_THROW_MSG(out.write(1, 1'048'576, 0, cell(1)), failure,
                     "Лист Excel не вмещает ячейку в строке 1048577, колонке 1: в листе не больше 1 048 576 "
                     "строк и 16 384 колонок (лист «Второй» книги «sheets.xlsx»)");
}

TEST(stream_writer, sheet_names_excel_refuses_are_reported) {
    temp_folder folder;
    xlsx_file out(folder / "names.xlsx", streamed);
    out.add_sheet("Лист");
    struct name_case {
        std::string name;
        std::string reason;
    };
    const std::vector<name_case> cases = {
        {"", "a sheet name needs at least one character"},
        {std::string(32, 'x'), "Worksheet name exceeds Excel's limit of 31 characters."},
        {"a/b", "Worksheet name cannot contain invalid characters: '[ ] : * ? / \\'"},
        {"'кавычка", "Worksheet name cannot start or end with an apostrophe."},
        {"лист", "Worksheet name is already in use."},
        {"a\tb", "a sheet name cannot hold control characters"},
    };
    for (const name_case& one : cases) {
        SCOPED_TRACE(one.name);
        EXPECT_THROW_MSG(out.add_sheet(one.name), failure,
                         "invalid sheet name '" + one.name + "': " + one.reason);
    }
    EXPECT_EQ(out.add_sheet(repeat("я", 31)), 1U) << "31 characters of two bytes each fit";
}

TEST(stream_writer, a_failed_streamed_write_leaves_the_previous_target_untouched) {
    temp_folder folder;
    const fs::path file = folder / "out.xlsx";
    std::ofstream(file) << "previous run";
    {
        xlsx_file out(file, streamed);
        const std::size_t sheet = out.add_sheet("Sheet1");
        for (std::uint32_t row = 0; row < 50'000; ++row) {
            out.write(sheet, row, 0, cell("строка " + std::to_string(row)));
        }
        EXPECT_THROW(out.write(sheet, 3, 0, cell("назад")), std::logic_error);
    }
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "previous run");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(stream_writer, numbers_and_dates_are_stored_exactly) {
    struct number_case {
        double value;
        std::string text;
    };
    for (const number_case& one :
         {number_case{0.1 + 0.2, "0.30000000000000004"}, number_case{1e308, "1e+308"},
          number_case{-0.0, "-0"}, number_case{110.00000000000001, "110.00000000000001"},
          number_case{12.0, "12"}}) {
        EXPECT_EQ(xlsx_detail::number_text(one.value), one.text);
    }
    struct date_case {
        date_time when;
        double serial;
    };
    for (const date_case& one : {date_case{{.year = 1900, .month = 1, .day = 1}, 1},
                                 date_case{{.year = 1900, .month = 2, .day = 28}, 59},
                                 date_case{{.year = 1900, .month = 2, .day = 29}, 60},
                                 date_case{{.year = 1900, .month = 3, .day = 1}, 61},
                                 date_case{{.year = 2024, .month = 3, .day = 5, .hour = 12}, 45356.5},
                                 date_case{{.year = 9999, .month = 12, .day = 31}, 2958465}}) {
        SCOPED_TRACE(format_date_time(one.when));
        EXPECT_EQ(xlsx_detail::excel_serial(one.when), one.serial);
    }
}

}  // namespace
}  // namespace orvella
