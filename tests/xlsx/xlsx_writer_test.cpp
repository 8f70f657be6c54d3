// The two workbook writers and the file under them: every case writes a real .xlsx, then reads
// it back through the workbook reader (values) or looks at its XML parts (styles, links, merges).

#include <cmath>
#include <fstream>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/failures.hpp"
#include "common/messages.hpp"
#include "support/test_support.hpp"
#include "xlsx/cell_writer.hpp"
#include "xlsx/table_writer.hpp"
#include "xlsx/temporary_file.hpp"
#include "xlsx/xlsx_file.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella {
namespace {

namespace fs = std::filesystem;
using testing::read_zip_part;
using testing::temp_folder;

// Excel's limits, written out here rather than taken from the writer, so that a wrong limit in
// the writer fails the boundary cases below.
constexpr std::size_t excel_max_cell_chars = 32'767;
constexpr std::size_t excel_max_links_per_sheet = 65'530;

// --- Looking into the written package ------------------------------------------------------

std::string sheet_xml(const fs::path& file, int number = 1) {
    // The number is the sheet's one-based place in the package, so in a book written from two
    // tables the second one is sheet 2. It is not the zero-based handle that add_sheet returns.
    return read_zip_part(file, "xl/worksheets/sheet" + std::to_string(number) + ".xml");
}

/// The style index (s attribute) of a cell, 0 when it has none, -1 when the cell is absent.
int style_index(const std::string& xml, const std::string& ref) {
    // The closing quote after the reference keeps A1 from matching A10. The style group is
    // optional but must directly follow the reference: `<c r="A1" s="3" t="s">` gives 3 in group
    // 2, while `<c r="B2">` matches with group 2 unset.
    const std::regex pattern("<c r=\"" + ref + "\"( s=\"([0-9]+)\")?[ />]");
    std::smatch found;
    if (!std::regex_search(xml, found, pattern)) {
        return -1;
    }
    // Zero therefore stands both for a missing s attribute and for a written s="0". Tests that
    // need proof of a style of its own ask for an index of at least 1.
    return found[2].matched ? std::stoi(found[2].str()) : 0;
}

/// The n-th child element named `item` inside the element `list` of styles.xml.
std::string list_item(const std::string& styles, const std::string& list, const std::string& item,
                      int index) {
    const std::size_t start = styles.find("<" + list);
    // When the list is missing, start is npos and this search, beginning there, gives npos as
    // well, so the check below covers both a missing opening and a missing closing tag.
    const std::size_t end = styles.find("</" + list + ">", start);
    if (start == std::string::npos || end == std::string::npos) {
        return {};
    }
    const std::string body = styles.substr(start, end - start);
    // The lookahead stops "font" from matching the opening "<fonts" tag that body begins with. The
    // first branch takes a self-closing element and cannot run past its own ">". An element with
    // children, such as an xf holding an alignment, falls to the second branch, which reads lazily
    // up to the nearest closing tag.
    const std::regex element("<" + item + "(?=[ >/])(?:[^>]*/>|[^>]*>[\\s\\S]*?</" + item + ">)");
    int seen = 0;
    // The iterator keeps references into body and element, so both have to be named locals that
    // outlive the loop. The matched text is copied out by str() before they go.
    for (auto it = std::sregex_iterator(body.begin(), body.end(), element); it != std::sregex_iterator();
         ++it) {
        // The comparison uses the count before it is raised, so index is zero-based like the ids
        // in styles.xml: index 0 returns the first match. An index past the end leaves the loop
        // and gives an empty string.
        if (seen++ == index) {
            return it->str();
        }
    }
    return {};
}

// Reads an unsigned decimal attribute. The leading space in the pattern ties the match to the
// start of an attribute name. A missing attribute gives 0, so look_of then takes the first entry
// of the list concerned.
int attribute(const std::string& element, const std::string& name) {
    std::smatch found;
    if (!std::regex_search(element, found, std::regex(" " + name + "=\"([0-9]+)\""))) {
        return 0;
    }
    return std::stoi(found[1].str());
}

/// The font, fill, border and alignment a cell shows, as written in styles.xml.
struct cell_look {
    // The whole xf element, with any child it has: alignment and wrapping are looked for here,
    // while fonts, fills and borders are separate elements that it points to by id.
    std::string xf;
    std::string font;
    std::string fill;
    std::string border;
};

// Follows the chain a spreadsheet program follows: the cell's s attribute picks an entry of
// cellXfs, and the fontId, fillId and borderId of that entry pick the elements in the three other
// lists.
cell_look look_of(const fs::path& file, const std::string& ref, int sheet = 1) {
    const std::string styles = read_zip_part(file, "xl/styles.xml");
    const int index = style_index(sheet_xml(file, sheet), ref);
    cell_look look;
    // An absent cell has index -1, which is raised to 0 here and so shows the default look. A test
    // that cares whether the cell exists has to ask style_index itself.
    look.xf = list_item(styles, "cellXfs", "xf", std::max(index, 0));
    look.font = list_item(styles, "fonts", "font", attribute(look.xf, "fontId"));
    look.fill = list_item(styles, "fills", "fill", attribute(look.xf, "fillId"));
    look.border = list_item(styles, "borders", "border", attribute(look.xf, "borderId"));
    return look;
}

// Counts matches that do not overlap, since the search resumes after the end of the last one. The
// searched text must not be empty: the position would then stop advancing and the loop would not
// end.
std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t pos = text.find(what); pos != std::string::npos;
         pos = text.find(what, pos + what.size())) {
        ++count;
    }
    return count;
}

// The closing quote belongs to the search, so a link on A10 is not taken for one on A1.
bool has_link(const std::string& xml, const std::string& ref) {
    return xml.find("<hyperlink ref=\"" + ref + "\"") != std::string::npos;
}

// Gives the bare names in one folder without descending into its subfolders. They are sorted
// because a directory iterator promises no order, and callers compare the result with a fixed
// list.
std::vector<fs::path> files_in(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        found.push_back(entry.path().filename());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Binary mode keeps line endings as they are on disk, so the comparison is byte for byte. A file
// that cannot be opened reads as an empty string.
std::string file_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Row 1 of the sheet becomes the column names, so rows[0] is sheet row 2. That is why the tests
// below look for the cell of rows[idx] at "A" followed by idx + 2.
table read_values(const fs::path& file, std::string_view sheet = "Sheet1") {
    return read_sheet(file, sheet, {.header_row = 1, .mode = read_mode::value});
}

// The count is in units, not bytes: a two-byte letter repeated 2,072 times makes a string of 4,144
// bytes. The limit tests rely on this to tell counting characters from counting bytes.
std::string repeat(std::string_view unit, std::size_t count) {
    std::string text;
    text.reserve(unit.size() * count);
    for (std::size_t idx = 0; idx < count; ++idx) {
        text.append(unit);
    }
    return text;
}

// --- The table writer ----------------------------------------------------------------------

TEST(xlsx_file, a_cell_beyond_the_grid_names_the_sheet_and_the_workbook) {
    // A run writes several workbooks: the cell's place alone would not say which one was too large.
    temp_folder folder;
    // Setting constant_memory chooses the streaming writer, leaving it off chooses libxlsxwriter,
    // and both must fail with the same words. Positions passed to write are zero-based and the
    // message is one-based, so row 0 and column 16384 are reported as row 1 and column 16385. No
    // save is made: the throw has to come from write.
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "libxlsxwriter");
        xlsx_file out(folder / "книга.xlsx", {.constant_memory = streamed});
        out.add_sheet("Лист");
        EXPECT_THROW_MSG(
            out.write(0, 0, 16'384, cell(1)), failure,
            "Лист Excel не вмещает ячейку в строке 1, колонке 16385: в листе не больше 1 048 576 "
            "строк и 16 384 колонок (лист «Лист» книги «книга.xlsx»)");
    }
}

TEST(table_writer, header_cells_are_bold_bordered_centred_and_top_aligned) {
    temp_folder folder;
    const fs::path file = folder / "out.xlsx";
    write_table(file, make_table({"Вакансия", "Зарплата"}, {{"Повар", 30000}}));

    for (const std::string ref : {"A1", "B1"}) {
        SCOPED_TRACE(ref);
        const cell_look look = look_of(file, ref);
        EXPECT_NE(look.font.find("<b/>"), std::string::npos) << look.font;
        EXPECT_NE(look.xf.find("horizontal=\"center\""), std::string::npos) << look.xf;
        EXPECT_NE(look.xf.find("vertical=\"top\""), std::string::npos) << look.xf;
        // The four sides are checked one at a time because each is its own child element of the
        // border, and one thin side says nothing about the others.
        for (const std::string side : {"left", "right", "top", "bottom"}) {
            EXPECT_NE(look.border.find("<" + side + " style=\"thin\""), std::string::npos)
                << side << look.border;
        }
    }
    // Data cells keep the default look.
    const std::string xml = sheet_xml(file);
    // Zero also proves that the cell is there, because an absent one would give -1.
    EXPECT_EQ(style_index(xml, "A2"), 0);
    EXPECT_EQ(style_index(xml, "B2"), 0);
    // No widths, panes or filters of its own.
    EXPECT_EQ(xml.find("<cols>"), std::string::npos);
    EXPECT_EQ(xml.find("<pane"), std::string::npos);
    EXPECT_EQ(xml.find("<autoFilter"), std::string::npos);
}

TEST(table_writer, values_keep_their_kinds) {
    temp_folder folder;
    const fs::path file = folder / "out.xlsx";
    const date_time when{.year = 2024, .month = 3, .day = 5, .hour = 14, .minute = 30, .second = 15};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The NaN and infinity columns hold numbers a worksheet cannot express, so they are expected
    // back as empty cells. The text "=1+2" must survive as text, and the negative and zero
    // integers and the small 1e-05 check the numeric path.
    write_table(file, make_table({"Текст", "Целое", "Дробное", "Дата", "Пусто", "NaN", "inf"},
                                 {{"Повар", std::int64_t{-42}, 12.5, when, cell(), nan, -inf},
                                  {"=1+2", std::int64_t{0}, 1e-05, when, cell(), inf, 3}}));

    const table back = read_values(file);
    ASSERT_EQ(back.columns,
              (std::vector<std::string>{"Текст", "Целое", "Дробное", "Дата", "Пусто", "NaN", "inf"}));
    ASSERT_EQ(back.row_count(), 2U);
    EXPECT_EQ(back.rows[0][0], cell("Повар"));
    EXPECT_EQ(back.rows[0][1], cell(std::int64_t{-42}));
    EXPECT_EQ(back.rows[0][2], cell(12.5));
    EXPECT_EQ(back.rows[0][3], cell(when));
    EXPECT_TRUE(back.rows[0][4].is_empty());
    EXPECT_TRUE(back.rows[0][5].is_empty());
    EXPECT_TRUE(back.rows[0][6].is_empty());
    EXPECT_EQ(back.rows[1][0], cell("=1+2"));
    EXPECT_EQ(back.rows[1][2], cell(1e-05));
    EXPECT_TRUE(back.rows[1][5].is_empty());

    const std::string xml = sheet_xml(file);
    EXPECT_EQ(xml.find("<f>"), std::string::npos) << "a text beginning with = became a formula";
    // A workbook stores a date as a plain serial number, and the number format is what marks it as
    // a date. Without this format the cell would show as a bare number.
    EXPECT_NE(read_zip_part(file, "xl/styles.xml").find("formatCode=\"yyyy-mm-dd hh:mm:ss\""),
              std::string::npos);
}

TEST(table_writer, numbers_keep_every_digit_of_their_double) {
    // libxlsxwriter stores 16 significant digits; these need 17 and must come back unchanged.
    const double values[] = {
        110.00000000000001, 0.1 + 0.2, 57.99999999999999, 1.0 / 3.0, 0.07999999999999996, -2.5, 1e-300,
        12345678901234567.0};
    table data = make_table({"value"});
    for (const double value : values) {
        data.rows.push_back({cell(value)});
    }
    temp_folder folder;
    const fs::path book = folder / "numbers.xlsx";
    write_table(book, data);
    const table back = read_sheet(book, "Sheet1", {.header_row = 1, .mode = read_mode::value});
    ASSERT_EQ(back.row_count(), std::size(values));
    for (std::size_t idx = 0; idx < std::size(values); ++idx) {
        SCOPED_TRACE(idx);
        ASSERT_TRUE(back.rows[idx][0].is_number());
        // The comparison is exact on purpose: a tolerance would hide the loss of the 17th digit
        // that this case is about.
        EXPECT_EQ(back.rows[idx][0].number(), values[idx]);
    }
    // This looks at the stored text itself, so the reader plays no part in it. The sum 0.1 + 0.2
    // needs 17 digits; with 16 it would be written as 0.3, which is a different double.
    EXPECT_NE(read_zip_part(book, "xl/worksheets/sheet1.xml").find("<v>0.30000000000000004</v>"),
              std::string::npos);
}

TEST(table_writer, texts_with_a_link_scheme_become_hyperlinks_showing_the_text) {
    struct link_case {
        std::string text;
        bool link;
    };
    // A scheme counts only at the very start of the text, so a leading blank or word rules a link
    // out. The near misses cover one slash instead of two, mailto without its colon, a longer
    // scheme name, and a scheme that is not accepted.
    const std::vector<link_case> cases = {
        {"https://trudvsem.ru/vacancy/card/1027700000000/1", true},
        {"http://example.ru", true},
        {"ftp://files.example.ru/a.txt", true},
        {"mailto:hr@example.ru", true},
        {"HTTPS://EXAMPLE.RU", true},  // Excel takes the schemes in any letter case
        {"Mailto:hr@example.ru", true},
        {"https://example.ru/поиск?q=повар&city=Москва", true},
        {"www.example.ru", false},
        {"см. https://example.ru", false},
        {" https://example.ru", false},
        {"https:/example.ru", false},
        {"mailto", false},
        {"httpx://example.ru", false},
        {"file:///C:/a.xlsx", false},
    };
    std::vector<table_row> rows;
    for (const link_case& one : cases) {
        rows.push_back({one.text});
    }
    temp_folder folder;
    const fs::path file = folder / "links.xlsx";
    write_table(file, make_table({"Ссылка"}, rows));

    const std::string xml = sheet_xml(file);
    const table back = read_values(file);
    ASSERT_EQ(back.row_count(), cases.size());
    for (std::size_t idx = 0; idx < cases.size(); ++idx) {
        SCOPED_TRACE(cases[idx].text);
        // The header takes row 1 and idx starts at 0, hence the 2: case 0 is in A2. The link flag
        // is checked against the sheet and, two lines on, against is_link_text, so the predicate
        // and the writer cannot drift apart.
        EXPECT_EQ(has_link(xml, "A" + std::to_string(idx + 2)), cases[idx].link);
        EXPECT_EQ(back.rows[idx][0], cell(cases[idx].text));
        EXPECT_EQ(is_link_text(cases[idx].text), cases[idx].link);
    }
    EXPECT_FALSE(has_link(xml, "A1")) << "the header is never a link";
}

TEST(table_writer, a_sheet_takes_at_most_65530_links_and_writes_the_rest_as_text) {
    // The first pass fills the limit exactly, so its last row is still a link. The second has one
    // row more, and that row must keep its text but lose its link.
    for (const std::size_t count : {excel_max_links_per_sheet, excel_max_links_per_sheet + 1}) {
        SCOPED_TRACE(count);
        std::vector<table_row> rows;
        rows.reserve(count);
        for (std::size_t idx = 0; idx < count; ++idx) {
            rows.push_back({"https://trudvsem.ru/vacancy/" + std::to_string(idx)});
        }
        const table links = make_table({"Ссылка"}, std::move(rows));
        const table one_more = make_table({"Ссылка"}, {{"https://trudvsem.ru/next"}});
        temp_folder folder;
        const fs::path file = folder / "links.xlsx";
        // The entries hold pointers to the tables, so links and one_more have to stay alive until
        // write_tables returns.
        const std::vector<named_table> sheets = {{"Много", &links}, {"Ещё", &one_more}};
        write_tables(file, sheets);

        const std::string xml = sheet_xml(file);
        // The trailing space in the searched tag keeps the enclosing "<hyperlinks>" element out of
        // the count.
        EXPECT_EQ(count_of(xml, "<hyperlink "), excel_max_links_per_sheet);
        // The header moves the rows down by one: with 65,530 links the last is in A65531, and with
        // 65,531 it is in A65532, the one left as text.
        const std::string last_ref = "A" + std::to_string(count + 1);
        EXPECT_EQ(has_link(xml, last_ref), count == excel_max_links_per_sheet);
        // The limit is per sheet: the next sheet starts afresh.
        EXPECT_TRUE(has_link(sheet_xml(file, 2), "A2"));

        const table back = read_values(file, "Много");
        ASSERT_EQ(back.row_count(), count);
        EXPECT_EQ(back.rows.back()[0], cell("https://trudvsem.ru/vacancy/" + std::to_string(count - 1)));
    }
}

TEST(table_writer, a_link_too_long_for_excel_is_written_as_plain_text) {
    struct url_case {
        std::string text;
        bool link;
    };
    const std::vector<url_case> cases = {
        {"http://" + std::string(2072, 'a'), true},   // 2,079 characters: Excel's limit
        {"http://" + std::string(2073, 'a'), false},  // 2,080
        {"http://" + repeat("я", 2072), true},        // counted in characters, not bytes
        {"http://" + repeat("я", 2073), false},
        {"http://a/" + std::string(700, ' '), false},  // a blank is stored as %20
        {"http://a#" + std::string(2100, 'b'), false},
    };
    std::vector<table_row> rows;
    for (const url_case& one : cases) {
        rows.push_back({one.text});
    }
    temp_folder folder;
    const fs::path file = folder / "long.xlsx";
    ::testing::internal::CaptureStderr();
    write_table(file, make_table({"Ссылка"}, rows));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "")
        << "libxlsxwriter was handed an address it refuses";

    const std::string xml = sheet_xml(file);
    const table back = read_values(file);
    ASSERT_EQ(back.row_count(), cases.size());
    for (std::size_t idx = 0; idx < cases.size(); ++idx) {
        SCOPED_TRACE(idx);
        EXPECT_EQ(has_link(xml, "A" + std::to_string(idx + 2)), cases[idx].link);
        // Losing the link must not shorten the text: these strings are far below the limit of a
        // cell, so they come back whole either way.
        EXPECT_EQ(back.rows[idx][0], cell(cases[idx].text));
    }
}

TEST(table_writer, texts_longer_than_a_cell_holds_are_cut_to_32767_characters) {
    struct cut_case {
        std::string unit;
        std::size_t length;
    };
    std::vector<cut_case> cases;
    // The four units take one, two, three and four bytes in UTF-8. Together with the lengths one
    // below, at and one above the limit, they show that the cut counts code points and does not
    // split one in the middle.
    for (const std::string unit : {"x", "я", "€", "😀"}) {
        for (const std::size_t length :
             {excel_max_cell_chars - 1, excel_max_cell_chars, excel_max_cell_chars + 1}) {
            cases.push_back({unit, length});
        }
    }
    std::vector<table_row> rows;
    for (const cut_case& one : cases) {
        rows.push_back({repeat(one.unit, one.length)});
    }
    // A link text too long for a cell is cut like any other text.
    rows.push_back({"https://example.ru/" + std::string(excel_max_cell_chars, 'q')});
    temp_folder folder;
    const fs::path file = folder / "long.xlsx";
    write_table(file, make_table({"Описание"}, rows));

    const table back = read_values(file);
    ASSERT_EQ(back.row_count(), cases.size() + 1);
    for (std::size_t idx = 0; idx < cases.size(); ++idx) {
        SCOPED_TRACE(cases[idx].unit + " x " + std::to_string(cases[idx].length));
        // Lengths of 32,766 and 32,767 are kept as they are, and 32,768 loses its last character.
        const std::size_t kept = std::min(cases[idx].length, excel_max_cell_chars);
        EXPECT_EQ(back.rows[idx][0], cell(repeat(cases[idx].unit, kept)));
    }
    // This text is plain ASCII, so its size in bytes equals its length in characters. Uncut it
    // would have 19 + 32,767 = 32,786.
    EXPECT_EQ(back.rows.back()[0].text().size(), excel_max_cell_chars);
    // The long link follows the 12 cases, so it has index 12 and sits in A14. Its address is also
    // beyond the limit for links, so it must not be one.
    EXPECT_FALSE(has_link(sheet_xml(file), "A" + std::to_string(cases.size() + 2)));
}

TEST(table_writer, texts_excel_would_misread_are_stored_safely) {
    // The two members differ only for invalid UTF-8, where the replacement character takes the
    // place of the bad bytes. In the other cases the text has to come back exactly as it was
    // given.
    struct text_case {
        std::string written;
        std::string read;
    };
    // Spreadsheet XML reads _xHHHH_ as an escape for one character, so text that happens to look
    // like it needs protection on writing. The control character's literals are split because
    // "\x01b" would be read as a single longer hex escape. In the last case each of the three
    // bytes is replaced separately.
    const std::vector<text_case> cases = {
        {"код _x0041_ остаётся", "код _x0041_ остаётся"},  // not decoded to "A" when read
        {"_x00e9_", "_x00e9_"},
        {"_x00zz_ и _x41_", "_x00zz_ и _x41_"},  // no escape: kept as it is
        {"a\x01"
         "b",
         "a\x01"
         "b"},  // control character
        {"строка\nвторая", "строка\nвторая"},
        {"плохой \xFF байт", "плохой \xEF\xBF\xBD байт"},          // invalid UTF-8 becomes U+FFFD
        {"\xD0", "\xEF\xBF\xBD"},                                  // cut sequence
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate
    };
    std::vector<table_row> rows;
    for (const text_case& one : cases) {
        rows.push_back({one.written});
    }
    temp_folder folder;
    const fs::path file = folder / "texts.xlsx";
    write_table(file, make_table({"Текст"}, rows));

    const table back = read_values(file);
    ASSERT_EQ(back.row_count(), cases.size());
    for (std::size_t idx = 0; idx < cases.size(); ++idx) {
        SCOPED_TRACE(idx);
        EXPECT_EQ(back.rows[idx][0], cell(cases[idx].read));
    }
}

TEST(table_writer, an_escape_lengthening_a_long_text_still_fits_the_cell) {
    // The pattern is 7 characters long, so the whole text has exactly 32,767 and would fit uncut
    // if nothing in it needed escaping.
    const std::string text = "_x0041_" + std::string(excel_max_cell_chars - 7, 'z');
    temp_folder folder;
    const fs::path file = folder / "escape.xlsx";
    write_table(file, make_table({"Текст"}, {{text}}));
    const table back = read_values(file);
    // Stored in full, the text would take 32,767 + 6 = 32,773 characters. The expected value is
    // therefore its first 32,761, with the look-alike at the start intact and the loss taken from
    // the run of z.
    ASSERT_EQ(back.row_count(), 1U);
    // The escape takes six more stored characters, so six characters of the end give way.
    EXPECT_EQ(back.rows[0][0], cell(text.substr(0, text.size() - 6)));
}

TEST(table_writer, sheet_names_and_blank_workbooks) {
    temp_folder folder;
    const table first = make_table({"a"}, {{1}});
    const table second = make_table({"b"}, {{"два"}});

    const fs::path alone = folder / "alone.xlsx";
    write_table(alone, first);
    EXPECT_EQ(list_sheet_names(alone), std::vector<std::string>{"Sheet1"});

    const fs::path none = folder / "none.xlsx";
    // A workbook needs at least one sheet, so an empty list of tables still gives one blank sheet
    // under the default name, and it reads back without columns.
    write_tables(none, {});
    EXPECT_EQ(list_sheet_names(none), std::vector<std::string>{"Sheet1"});
    EXPECT_EQ(read_values(none).column_count(), 0U);

    const fs::path both = folder / "both.xlsx";
    const std::vector<named_table> sheets = {{"Вакансии по отраслям", &first}, {"Квоты", &second}};
    write_tables(both, sheets);
    EXPECT_EQ(list_sheet_names(both), (std::vector<std::string>{"Вакансии по отраслям", "Квоты"}));
    EXPECT_EQ(read_values(both, "Квоты").rows[0][0], cell("два"));

    // A table without rows still gets its header.
    const fs::path header_only = folder / "header.xlsx";
    write_table(header_only, make_table({"ID вакансии", "Вакансия"}));
    const table back = read_values(header_only);
    EXPECT_EQ(back.columns, (std::vector<std::string>{"ID вакансии", "Вакансия"}));
    EXPECT_EQ(back.row_count(), 0U);
}

TEST(table_writer, an_invalid_sheet_name_is_reported_and_nothing_is_written) {
    temp_folder folder;
    const table data = make_table({"a"}, {{1}});
    // Three separate reasons to refuse a name: a character that sheet names may not contain, a
    // length of 32 where 31 is the limit, and no name at all.
    for (const std::string& name : std::vector<std::string>{"a/b", std::string(32, 'x'), ""}) {
        SCOPED_TRACE(name);
        // The span views this one local object without copying it, so it must live until the call
        // has thrown.
        const named_table sheet{name, &data};
        EXPECT_THROW(write_tables(folder / "bad.xlsx", std::span<const named_table>(&sheet, 1)), failure);
    }
    // Temporary files would be listed here too, so a failure has to clean up after itself as well
    // as leave the target unwritten.
    EXPECT_TRUE(files_in(folder.path()).empty());
}

TEST(table_writer, big_workbooks_are_streamed_with_the_same_content) {
    // 5,000 rows of 51 columns pass the constant-memory threshold (the streaming writer); 50 rows
    // do not (libxlsxwriter).
    for (const std::size_t row_count : {std::size_t{50}, std::size_t{5'000}}) {
        SCOPED_TRACE(row_count);
        std::vector<std::string> columns;
        for (int col_idx = 0; col_idx < 51; ++col_idx) {
            columns.push_back("Колонка " + std::to_string(col_idx));
        }
        std::vector<table_row> rows;
        for (std::size_t row_idx = 0; row_idx < row_count; ++row_idx) {
            table_row values;
            for (int col_idx = 0; col_idx < 51; ++col_idx) {
                // Column 0 holds links; the others go by the remainder of division by 3: integers
                // for 0, texts for 1 and blanks for 2. Only seven different texts occur, so the
                // shared string table is used with many repeats.
                if (col_idx == 0) {
                    values.emplace_back("https://trudvsem.ru/" + std::to_string(row_idx));
                } else if (col_idx % 3 == 0) {
                    values.emplace_back(static_cast<std::int64_t>(row_idx * col_idx));
                } else if (col_idx % 3 == 1) {
                    values.emplace_back("текст " + std::to_string(row_idx % 7));
                } else {
                    values.emplace_back();
                }
            }
            rows.push_back(std::move(values));
        }
        const table data = make_table(columns, std::move(rows));
        temp_folder folder;
        const fs::path file = folder / "big.xlsx";
        write_table(file, data);

        const std::string xml = sheet_xml(file);
        // Both store texts once, shared, and agree on the sheet's extent.
        EXPECT_EQ(xml.find("t=\"inlineStr\""), std::string::npos);
        // 51 columns end at AY, since 26 + 25 = 51, and the header adds a row: 50 rows give
        // A1:AY51. The last column is blank in the data (50 leaves remainder 2), so the extent
        // there comes from the header cell.
        EXPECT_NE(xml.find("<dimension ref=\"A1:AY" + std::to_string(row_count + 1) + "\"/>"),
                  std::string::npos);
        EXPECT_EQ(count_of(xml, "<hyperlink "), row_count);
        EXPECT_GE(style_index(xml, "AY1"), 1) << "the header keeps its style in both modes";
        const table back = read_values(file);
        EXPECT_EQ(back.columns, data.columns);
        ASSERT_EQ(back.row_count(), data.row_count());
        // Comparing a sample keeps the large case quick: with 5,000 rows the step visits rows 0,
        // 997, 1994, 2991, 3988 and 4985, and with 50 rows just row 0. The row count was checked
        // in full above.
        for (std::size_t row_idx = 0; row_idx < row_count; row_idx += 997) {
            EXPECT_EQ(back.rows[row_idx], data.rows[row_idx]) << row_idx;
        }
    }
}

// --- The file under both writers -----------------------------------------------------------

TEST(xlsx_file, merged_cells_hold_their_value_and_style) {
    temp_folder folder;
    const fs::path file = folder / "merged.xlsx";
    {
        xlsx_file out(file);
        const std::size_t sheet = out.add_sheet("По колонкам");
        // The arguments are first row, first column, last row and last column, counted from zero.
        // So 0, 1, 0, 2 is B1:C1, and 1, 0, 2, 0 on the next line is A2:A3.
        out.merge(sheet, 0, 1, 0, 2, cell("Вакансия"), &header_style());
        out.merge(sheet, 1, 0, 2, 0, cell(std::int64_t{7}), &header_style());
        out.merge(sheet, 3, 3, 3, 3, cell("одна ячейка"));  // a one-cell range is a plain cell
        out.save();
    }
    const std::string xml = sheet_xml(file);
    EXPECT_NE(xml.find("<mergeCell ref=\"B1:C1\"/>"), std::string::npos);
    EXPECT_NE(xml.find("<mergeCell ref=\"A2:A3\"/>"), std::string::npos);
    // Two and not three: the range of one cell must leave no mergeCell element behind.
    EXPECT_EQ(count_of(xml, "<mergeCell "), 2U);
    EXPECT_GE(style_index(xml, "C1"), 1) << "the covered cells carry the style too";

    const auto texts = read_workbook_texts(file);
    ASSERT_EQ(texts.size(), 1U);
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>> cells;
    for (const positioned_text& one : texts[0].cells) {
        cells.emplace_back(one.row, one.column, one.text);
    }
    using entry = std::tuple<std::uint32_t, std::uint32_t, std::string>;
    // Positions from the reader are one-based, so the cell written at 3, 3 is found at 4, 4. A
    // merged range appears once, at its top left cell, and the number 7 arrives as text.
    EXPECT_EQ(cells, (std::vector<entry>{{1, 2, "Вакансия"}, {2, 1, "7"}, {4, 4, "одна ячейка"}}));
}

TEST(xlsx_file, nothing_appears_at_the_target_until_save) {
    temp_folder folder;
    const fs::path file = folder / "Свод" / "вложенная" / "out.xlsx";
    {
        // Opening the file already creates the missing parent folders, which is why the folder can
        // be listed below before save has run.
        xlsx_file out(file);
        out.write(out.add_sheet("Sheet1"), 0, 0, cell("текст"));
        EXPECT_FALSE(fs::exists(file));
        // The temporary file lives in the target folder, unnamed where the system allows it.
        for (const fs::path& name : files_in(file.parent_path())) {
            EXPECT_EQ(xlsx_detail::temporary_owner(testing::path_text(name)),
                      xlsx_detail::current_process_id())
                << name;
        }
    }
    // The inner block ended without save, so destroying the object has to discard the work. The
    // parent folders stay; the next check lists one of them.
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(files_in(file.parent_path()).empty()) << "the temporary file is removed";
}

TEST(xlsx_file, save_replaces_an_existing_target_and_leaves_no_temporary_file) {
    temp_folder folder;
    const fs::path file = folder / "out.xlsx";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the writer touches the same path.
    std::ofstream(file) << "previous run";
    write_table(file, make_table({"a"}, {{"новое"}}));
    EXPECT_EQ(read_values(file).rows[0][0], cell("новое"));
    EXPECT_EQ(files_in(folder.path()), std::vector<fs::path>{"out.xlsx"});
}

TEST(xlsx_file, a_failed_write_leaves_the_previous_target_untouched) {
    temp_folder folder;
    const fs::path file = folder / "out.xlsx";
    std::ofstream(file) << "previous run";

    // A table wider than a sheet fails while it is written.
    std::vector<std::string> columns;
    // One column more than the 16,384 a sheet has, so the header row alone is enough to fail,
    // without any data rows.
    for (int col_idx = 0; col_idx < 16'385; ++col_idx) {
        columns.push_back("c" + std::to_string(col_idx));
    }
    EXPECT_THROW(write_table(file, make_table(columns)), failure);
    EXPECT_EQ(file_bytes(file), "previous run");
    EXPECT_EQ(files_in(folder.path()), std::vector<fs::path>{"out.xlsx"});

    // A rename refused at the very end (the target is a folder) fails the same way.
    const fs::path taken = folder / "taken.xlsx";
    // The workbook itself is valid here, so the error can come only when the finished file is
    // moved into place. The file inside the folder shows that the folder was not replaced or
    // emptied.
    fs::create_directory(taken);
    std::ofstream(taken / "inside.txt") << "keep";
    // A plain try block is used because the test needs the caught exception to check that it
    // carries a system error code. The ADD_FAILURE line is reached only when nothing was thrown.
    try {
        write_table(taken, make_table({"a"}, {{1}}));
        ADD_FAILURE() << "no cannot_write thrown";
    } catch (const cannot_write& e) {
        EXPECT_TRUE(e.code()) << e.what();
    }
    EXPECT_EQ(file_bytes(taken / "inside.txt"), "keep");
    EXPECT_EQ(files_in(folder.path()), (std::vector<fs::path>{"out.xlsx", "taken.xlsx"}));
}

TEST(xlsx_file, a_folder_that_cannot_be_created_is_reported_with_its_error) {
    temp_folder folder;
    // A regular file where a folder of the path must be: refused for root as for anyone.
    const fs::path plain = folder / "plain.txt";
    std::ofstream(plain) << "x";
    try {
        // The constructor is what must throw, since it prepares the target folder. No sheet is
        // added and nothing is saved.
        xlsx_file out(plain / "Свод" / "out.xlsx");
        ADD_FAILURE() << "no cannot_write thrown";
    } catch (const cannot_write& e) {
        EXPECT_TRUE(e.code()) << e.what();
        EXPECT_FALSE(render_error_tuple(e.code()).empty());
    }
    EXPECT_EQ(files_in(folder.path()), std::vector<fs::path>{"plain.txt"});
}

TEST(xlsx_file, a_read_only_folder_gives_permission_denied) {
    if (const auto reason = orvella::testing::permissions_unenforced()) {
        GTEST_SKIP() << *reason;
    }
    temp_folder folder;
    const fs::path locked = folder / "locked";
    fs::create_directory(locked);
    // The read and execute bits let the folder be listed and entered, but without the write bit no
    // file can be created in it. The failure therefore comes from creating the temporary file next
    // to the target.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    try {
        write_table(locked / "out.xlsx", make_table({"a"}, {{1}}));
        ADD_FAILURE() << "no cannot_write thrown";
    } catch (const cannot_write& e) {
        EXPECT_TRUE(is_access_denied(e.code()));
        // Error number 13 is EACCES. The exact text is compared, so both the tuple form and the
        // wording of the message are fixed by this line.
        EXPECT_EQ(render_error_tuple(e.code()), "(13, 'Permission denied')");
    }
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_TRUE(files_in(locked).empty());
}

TEST(xlsx_file, styles_are_shared_between_cells_of_one_look_and_colours_keep_their_alpha) {
    // Both packagers store a colour as given: "ffa500" (six digits, alpha 00) as "00FFA500", as
    // spreadsheet libraries store it, and an opaque one as "FF…".
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "libxlsxwriter");
        temp_folder folder;
        const fs::path file = folder / "styles.xlsx";
        {
            xlsx_file out(file, {.constant_memory = streamed});
            const std::size_t sheet = out.add_sheet("S");
            cell_style orange;
            // Colours are packed as alpha, red, green and blue from the highest byte down, so
            // 0xFF000000 is opaque black, and 0x00FFA500 below is orange with alpha 00.
            orange.font_color = 0xFF000000;
            orange.fill_color = 0x00FFA500;
            // A separate object with equal contents: sharing has to go by the value of a style,
            // not by its address.
            const cell_style orange_copy = orange;
            cell_style green;
            green.font_color = 0x00FF0000;
            green.fill_color = 0xFF90EE90;
            out.write(sheet, 0, 0, cell("a"), &orange);
            out.write(sheet, 0, 1, cell(1), &orange_copy);
            out.write(sheet, 0, 2, cell(), &orange);  // an empty styled cell is a styled blank
            out.write(sheet, 0, 3, cell());           // an empty plain cell is nothing
            out.write(sheet, 1, 0, cell("b"), &green);
            out.save();
        }
        const std::string xml = sheet_xml(file);
        EXPECT_GE(style_index(xml, "A1"), 1);
        // Equal indexes mean that the cells point to one and the same xf entry, not to two entries
        // that look alike. C1 has no value, so it exists only because of its style.
        EXPECT_EQ(style_index(xml, "A1"), style_index(xml, "B1"));
        EXPECT_EQ(style_index(xml, "A1"), style_index(xml, "C1"));
        EXPECT_EQ(style_index(xml, "D1"), -1);
        const cell_look look = look_of(file, "A1");
        EXPECT_NE(look.fill.find("patternType=\"solid\""), std::string::npos) << look.fill;
        EXPECT_NE(look.fill.find("<fgColor rgb=\"00FFA500\""), std::string::npos) << look.fill;
        EXPECT_NE(look.font.find("<color rgb=\"FF000000\""), std::string::npos) << look.font;
        const cell_look other = look_of(file, "A2");
        EXPECT_NE(other.fill.find("<fgColor rgb=\"FF90EE90\""), std::string::npos) << other.fill;
        EXPECT_NE(other.font.find("<color rgb=\"00FF0000\""), std::string::npos) << other.font;
    }
}

// --- The cell writer -----------------------------------------------------------------------

TEST(cell_writer, a_new_workbook_holds_the_sheet_named_sheet) {
    cell_workbook book;
    ASSERT_EQ(book.sheets().size(), 1U);
    EXPECT_EQ(book.sheets()[0].name, "Sheet");
    EXPECT_TRUE(book.sheets()[0].rows.empty());

    // The list grows step by step: index 0 goes before "Sheet", no index appends, index 1 goes
    // between "Первый" and "Sheet", and 99, beyond the end, is treated as an append.
    book.create_sheet("Первый", 0);
    book.create_sheet("Последний");
    book.create_sheet("Второй", 1);
    book.create_sheet("Далеко", 99);
    std::vector<std::string> names;
    for (const cell_sheet& sheet : book.sheets()) {
        names.push_back(sheet.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Первый", "Второй", "Sheet", "Последний", "Далеко"}));
    // Comparing addresses shows that the lookup returns the stored sheet itself, so changes made
    // through it reach the workbook.
    EXPECT_EQ(&book.sheet("Второй"), &book.sheets()[1]);
    EXPECT_THROW((void)book.sheet("Нет такого"), sheet_not_found);
}

TEST(cell_writer, sheet_positions_outside_the_rows_read_as_empty) {
    cell_sheet sheet;
    sheet.append({"a", 1});
    sheet.append({"b"});
    // Appending an empty list still adds a row. Rows may differ in length, and width is that of
    // the longest, here 2.
    sheet.append({});
    EXPECT_EQ(sheet.width(), 2U);
    EXPECT_EQ(sheet.at(0, 1), cell(1));
    // Row 1 exists but has one value, so this is a position to the right of a short row. The next
    // line asks for a row that does not exist.
    EXPECT_TRUE(sheet.at(1, 1).is_empty());
    EXPECT_TRUE(sheet.at(7, 0).is_empty());
}

TEST(cell_writer, saves_values_styles_widths_and_wrapped_blanks) {
    cell_workbook book;
    // Index 0 puts this sheet before the default one, which makes it sheet 1 of the package, the
    // one sheet_xml and look_of read by default.
    cell_sheet& sheet = book.create_sheet("Ошибки", 0);
    sheet.append({"Название файла", "Строка или колонка с ошибкой", "Описание ошибки"});
    sheet.append({"форма.xlsx", std::int64_t{12}, "=SUM(A1)"});
    sheet.append({"короткая"});
    // Widths are keyed by zero-based column, so 0 and 2 come out as columns 1 and 3 in the XML.
    // Column 1 is left alone, to be checked as having no entry.
    sheet.widths[0] = 30;
    sheet.widths[2] = 50;
    for (std::uint16_t col = 0; col < 5; ++col) {
        sheet.styles[{0, col}].wrap = true;  // two of them lie beyond the written values
    }
    cell_style green;
    green.font_color = 0xFF000000;
    green.fill_color = 0xFF90EE90;
    // Keys are zero-based row and column: these three are B2, C3 and A6. The last two have no
    // value, so the writer must go through the styles as well as the rows to find them.
    sheet.styles[{1, 1}] = green;
    sheet.styles[{2, 2}] = green;  // a styled cell right of a short row
    sheet.styles[{5, 0}] = green;  // a styled cell below the rows

    temp_folder folder;
    const fs::path file = folder / "Ошибки от 10_00_00.xlsx";
    book.save(file);

    EXPECT_EQ(list_sheet_names(file), (std::vector<std::string>{"Ошибки", "Sheet"}));
    const table back = read_sheet(file, "Ошибки", {.header_row = 1, .mode = read_mode::value});
    EXPECT_EQ(back.columns, (std::vector<std::string>{"Название файла", "Строка или колонка с ошибкой",
                                                      "Описание ошибки"}));
    // A lower bound, because the styled blank in A6 lies below the values and the check does not
    // depend on whether the reader counts rows down to it.
    ASSERT_GE(back.row_count(), 2U);
    EXPECT_EQ(back.rows[0], (table_row{"форма.xlsx", std::int64_t{12}, "=SUM(A1)"}));
    EXPECT_EQ(back.rows[1][0], cell("короткая"));

    const std::string xml = sheet_xml(file);
    EXPECT_EQ(xml.find("<f>"), std::string::npos);
    for (const std::string ref : {"A1", "C1", "D1", "E1"}) {
        SCOPED_TRACE(ref);
        EXPECT_NE(look_of(file, ref).xf.find("wrapText=\"1\""), std::string::npos);
    }
    // Five columns were given a style, A to E, so F1 must not exist at all: blanks appear where a
    // style was set and no further.
    EXPECT_EQ(style_index(xml, "F1"), -1);
    for (const std::string ref : {"B2", "C3", "A6"}) {
        SCOPED_TRACE(ref);
        EXPECT_NE(look_of(file, ref).fill.find("<fgColor rgb=\"FF90EE90\""), std::string::npos);
    }
    EXPECT_EQ(style_index(xml, "A2"), 0);

    // Widths: Excel stores the character width plus its cell padding.
    std::smatch found;
    // An ASSERT and not an EXPECT, because the next line converts the captured group and has
    // nothing to convert when the match failed.
    ASSERT_TRUE(std::regex_search(xml, found, std::regex("<col min=\"1\" max=\"1\" width=\"([0-9.]+)\"")));
    // A width of 30 is stored with about 0.7 added for the padding. The tolerance accepts 30.65 to
    // 30.75, so the bare 30 would fail.
    EXPECT_NEAR(std::stod(found[1].str()), 30.7, 0.05);
    ASSERT_TRUE(std::regex_search(xml, found, std::regex("<col min=\"3\" max=\"3\" width=\"([0-9.]+)\"")));
    EXPECT_NEAR(std::stod(found[1].str()), 50.7, 0.05);
    EXPECT_EQ(xml.find("<col min=\"2\""), std::string::npos);
}

TEST(cell_writer, long_texts_are_cut_here_too) {
    cell_workbook book;
    // Rows go straight into the sheet a new workbook already has, so its first value is also the
    // first row of the file and no header comes before it.
    book.sheets()[0].append({repeat("ж", excel_max_cell_chars + 1)});
    book.sheets()[0].append({repeat("ж", excel_max_cell_chars)});
    temp_folder folder;
    const fs::path file = folder / "long.xlsx";
    book.save(file);
    const auto texts = read_workbook_texts(file);
    ASSERT_EQ(texts.size(), 1U);
    ASSERT_EQ(texts[0].cells.size(), 2U);
    // The first text loses its one extra letter and the second is kept whole. The letter takes two
    // bytes, so a cut counted in bytes would leave about half of either text.
    EXPECT_EQ(texts[0].cells[0].text, repeat("ж", excel_max_cell_chars));
    EXPECT_EQ(texts[0].cells[1].text, repeat("ж", excel_max_cell_chars));
}

}  // namespace
}  // namespace orvella
