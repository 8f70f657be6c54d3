// Characters XML 1.0 cannot hold (NUL and the other control characters but tab, line feed and
// carriage return, U+FFFE, U+FFFF, encoded surrogates) in every text a workbook stores: each
// written package must stay well-formed, part by part, and read back with the texts unchanged.

#include <expat.h>
#include <minizip/unzip.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/failures.hpp"
#include "common/messages.hpp"
#include "portal_summary/create_svod_portal.hpp"
#include "support/test_support.hpp"
#include "table_difference/orvella_difference.hpp"
#include "xlsx/cell_writer.hpp"
#include "xlsx/table_writer.hpp"
#include "xlsx/xlsx_file.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella {
namespace {

namespace fs = std::filesystem;
using testing::path_text;
using testing::read_zip_part;
using testing::temp_folder;
using testing::utf8_path;

// These are the three-byte UTF-8 forms of U+FFFE, U+FFFF and U+FFFD. None contains a zero byte, so
// the views made from the literals hold all three bytes.
constexpr std::string_view fffe = "\xEF\xBF\xBE";
constexpr std::string_view ffff = "\xEF\xBF\xBF";
constexpr std::string_view replacement = "\xEF\xBF\xBD";

/// The XML parts of a package that expat refuses, as "part: reason (line N)"; empty when every
/// part is well-formed.
std::vector<std::string> malformed_parts(const fs::path& package) {
    std::vector<std::string> found;
    unzFile zip = unzOpen64(package.string().c_str());
    if (zip == nullptr) {
        // Callers compare the result with an empty list, so a package that won't open must yield
        // an entry or it would pass as well-formed.
        return {"the package cannot be opened"};
    }
    // One 64 KiB buffer serves every part; a longer part reaches the parser in several pieces.
    std::vector<char> buffer(1 << 16);
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        char name[512];
        unz_file_info64 info{};
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        const std::string part = name;
        // The skip comes before the parser is created and the entry is opened, so there is nothing
        // to release here.
        if (!part.ends_with(".xml") && !part.ends_with(".rels")) {
            continue;
        }
        // An expat parser holds the state of a single document, so each part gets its own. The
        // null encoding leaves the choice to the part's own XML declaration.
        XML_Parser parser = XML_ParserCreate(nullptr);
        unzOpenCurrentFile(zip);
        int got = 0;
        bool good = true;
        // `good` is tested first, so reading stops at the first piece expat refuses. Otherwise the
        // loop ends when the read returns zero, the end of the entry, or a negative error code.
        while (good &&
               (got = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
            // The last argument 0 says that more input may follow, so a tag or a multi-byte
            // character split between two pieces is not an error.
            good = XML_Parse(parser, buffer.data(), got, 0) == XML_STATUS_OK;
        }
        // The empty final call makes expat report what only the end can show, such as an unclosed
        // element or a part with no root element. It is skipped after an earlier failure, which
        // keeps that failure's reason and line for the message.
        good = good && XML_Parse(parser, nullptr, 0, 1) == XML_STATUS_OK;
        if (!good) {
            // The reason and line live in the parser, so they have to be read before it is freed
            // below.
            found.push_back(part + ": " + XML_ErrorString(XML_GetErrorCode(parser)) + " (line " +
                            std::to_string(XML_GetCurrentLineNumber(parser)) + ")");
        }
        unzCloseCurrentFile(zip);
        XML_ParserFree(parser);
    }
    unzClose(zip);
    return found;
}

/// Every non-empty cell text of a sheet, in order.
std::vector<std::string> sheet_texts(const fs::path& file, std::size_t sheet = 0) {
    // The type needs its `orvella::` prefix: a plain `sheet_texts` would find this function,
    // declared in the inner unnamed namespace, instead of the type. The same holds in
    // `holds_text`.
    const std::vector<orvella::sheet_texts> sheets = read_workbook_texts(file);
    std::vector<std::string> texts;
    // `at` throws when the workbook has no sheet of that index, so a missing sheet fails the test
    // instead of reading out of range.
    for (const positioned_text& one : sheets.at(sheet).cells) {
        texts.push_back(one.text);
    }
    return texts;
}

// Joins by the length each view carries, so embedded NULs survive. A view made from a bare literal
// ends at its first NUL, so a caller passing one must give a `std::string` with an explicit
// length.
std::string with(std::string_view before, std::string_view middle, std::string_view after) {
    return std::string(before) + std::string(middle) + std::string(after);
}

/// Texts holding each character XML cannot hold, alone and mixed with escapes Excel would decode.
std::vector<std::string> misfit_texts() {
    std::vector<std::string> texts;
    // Of the 32 codes below 0x20 three are left out, giving 29 texts; with the six added below the
    // list has 35. Code 0 works too, because `std::string(1, code)` has length one whatever the
    // character is.
    for (char code = 0; code < 0x20; ++code) {
        if (code != '\t' && code != '\n' && code != '\r') {
            texts.push_back(with("a", std::string(1, code), "b"));
        }
    }
    texts.push_back(with("x", fffe, "y"));
    texts.push_back(with("x", ffff, "y"));
    // Nothing but the misfit character, so there is no ordinary neighbour on either side.
    texts.push_back(std::string(fffe));
    // Mixes NUL, both noncharacters and control characters with a literal `_x0041_`, which Excel
    // would show as "A"; it has to come back as the seven characters written here. Tab, line feed
    // and carriage return are legal in XML but must survive as well, although an XML parser turns
    // a raw carriage return into a line feed.
    texts.push_back(with(std::string("\0", 1), fffe, with(ffff, "\x01\x1F_x0041_\t\n\r", "\x7F конец")));
    texts.push_back(with("https://trudvsem.ru/vacancy/", fffe, ""));  // a link text too
    texts.push_back("mailto:hr@example.org\x01");
    return texts;
}

/// Writes `texts` into a workbook at `file`; the writers each do it in their own way.
struct writer_case {
    // Shown through SCOPED_TRACE, so a failed check tells which writer produced the package.
    const char* name;
    std::function<void(const fs::path&, const std::vector<std::string>&)> write;
};

std::vector<writer_case> writer_cases() {
    // A number of 17 significant digits makes the exact-number patch rewrite the sheet part.
    const double exact = 110.00000000000001;
    return {
        {"table writer, texts as a header and as rows",
         [](const fs::path& file, const std::vector<std::string>& texts) {
             table data;
             data.columns = texts;
             // The table is square: text number idx is the header of column idx and also the cell
             // at row idx, column idx. The other cells keep their default value, so each text is
             // stored once as a header and once as a row cell.
             data.rows.resize(texts.size());
             for (std::size_t idx = 0; idx < texts.size(); ++idx) {
                 data.rows[idx].resize(texts.size());
                 data.rows[idx][idx] = cell(texts[idx]);
             }
             write_table(file, data);
         }},
        {"table writer in constant-memory mode, with rewritten numbers",
         [exact](const fs::path& file, const std::vector<std::string>& texts) {
             table data;
             data.columns = texts;
             // The first row holds only the number, in every column; each later row repeats one
             // text across all columns. Numbers to be rewritten and misfit texts thus share one
             // sheet part.
             data.rows.push_back(table_row(texts.size(), cell(exact)));
             for (const std::string& text : texts) {
                 data.rows.push_back(table_row(texts.size(), cell(text)));
             }
             xlsx_file out(file, {.constant_memory = true});
             write_table_sheet(out, "Sheet1", data, {.label_columns = 1});
             out.save();
         }},
        {"cell writer, plain and styled, with rewritten numbers",
         [exact](const fs::path& file, const std::vector<std::string>& texts) {
             cell_workbook book;
             cell_sheet& sheet = book.sheet("Sheet");
             cell_style fill;
             fill.fill_color = 0xFFA500;
             for (std::size_t idx = 0; idx < texts.size(); ++idx) {
                 // Each text is stored twice, in column 0 without a style and in column 2 with the
                 // fill, with the exact number between them. The style key is the zero-based row
                 // and column, so `{idx, 2}` names the third cell of the row just added.
                 sheet.rows.push_back({cell(texts[idx]), cell(exact), cell(texts[idx])});
                 sheet.styles[{static_cast<std::uint32_t>(idx), 2}] = fill;
             }
             book.save(file);
         }},
        {"merged ranges and header cells written directly",
         [](const fs::path& file, const std::vector<std::string>& texts) {
             xlsx_file out(file);
             const std::size_t sheet = out.add_sheet("По строкам");
             for (std::size_t idx = 0; idx < texts.size(); ++idx) {
                 // Each merged range covers two rows and two columns, so texts are placed two rows
                 // apart to keep the ranges from overlapping. For idx 3 the range takes rows 6 and
                 // 7, columns 0 and 1, and the single cell goes to row 6, column 2.
                 const auto row = static_cast<std::uint32_t>(idx * 2);
                 out.merge(sheet, row, 0, row + 1, 1, cell(texts[idx]), &header_style());
                 out.write(sheet, row, 2, cell(texts[idx]), &header_style(), true);
             }
             out.save();
         }},
    };
}

TEST(xml_characters, every_writer_keeps_the_package_well_formed_and_the_texts_exact) {
    const std::vector<std::string> texts = misfit_texts();
    for (const writer_case& writer : writer_cases()) {
        SCOPED_TRACE(writer.name);
        // A new folder for each writer, so the check can't read a package left by the previous
        // one.
        temp_folder folder;
        const fs::path file = folder / "texts.xlsx";
        writer.write(file, texts);
        EXPECT_EQ(malformed_parts(file), std::vector<std::string>{});

        // Each text comes back exactly, wherever the writer put it.
        const std::vector<std::string> back = sheet_texts(file);
        for (const std::string& text : texts) {
            SCOPED_TRACE(::testing::PrintToString(text));
            // The text is searched for, not expected at a position, because the writers lay texts
            // out differently and some repeat them. The comparison covers the whole string,
            // including any NUL.
            EXPECT_NE(std::find(back.begin(), back.end(), text), back.end());
        }
    }
}

TEST(xml_characters, a_link_text_holding_them_is_written_as_plain_text) {
    temp_folder folder;
    const fs::path file = folder / "links.xlsx";
    const std::vector<std::string> texts = {with("https://trudvsem.ru/", fffe, ""),
                                            "https://trudvsem.ru/\x01", "https://trudvsem.ru/a"};
    std::vector<table_row> rows;
    for (const std::string& text : texts) {
        rows.push_back({cell(text)});
    }
    write_table(file, make_table({"Ссылка"}, rows));
    EXPECT_EQ(malformed_parts(file), std::vector<std::string>{});
    const std::string xml = read_zip_part(file, "xl/worksheets/sheet1.xml");
    // The header takes A1, so the three texts are in A2 to A4. The first two hold a misfit
    // character and must have no hyperlink element. The third is the control: finding A4 shows
    // that the searched form is the one the writer produces, so the two absences mean something.
    EXPECT_EQ(xml.find("<hyperlink ref=\"A2\""), std::string::npos);
    EXPECT_EQ(xml.find("<hyperlink ref=\"A3\""), std::string::npos);
    EXPECT_NE(xml.find("<hyperlink ref=\"A4\""), std::string::npos) << "an ordinary link stays a link";
    EXPECT_EQ(read_sheet(file, "Sheet1").rows,
              (std::vector<table_row>{{cell(texts[0])}, {cell(texts[1])}, {cell(texts[2])}}));
}

TEST(xml_characters, encoded_surrogates_are_invalid_utf8_and_become_replacement_characters) {
    struct text_case {
        std::string written;
        std::string read;
    };
    // Each byte of an encoded surrogate is replaced on its own. U+D800 is the three bytes ED A0 80
    // and so reads back as three U+FFFD; the six-byte pair below gives six.
    const std::string three = with(replacement, replacement, replacement);
    // In the second case the literal is split before "b" because b is a hexadecimal digit and
    // would otherwise be taken into the `\xBF` escape.
    const std::vector<text_case> cases = {
        {"\xED\xA0\x80", three},  // U+D800
        {"a\xED\xBF\xBF"
         "b",
         with("a", three, "b")},                               // U+DFFF
        {"\xED\xA0\xBD\xED\xB8\x80", with(three, three, "")},  // a CESU-8 pair for U+1F600
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},              // the same character, well encoded
    };
    std::vector<table_row> rows;
    for (const text_case& one : cases) {
        rows.push_back({cell(one.written)});
    }
    temp_folder folder;
    const fs::path file = folder / "surrogates.xlsx";
    write_table(file, make_table({"Текст"}, rows));
    EXPECT_EQ(malformed_parts(file), std::vector<std::string>{});
    const table back = read_sheet(file, "Sheet1");
    // Must stop the test on a mismatch, since the loop below indexes the rows by case number.
    ASSERT_EQ(back.row_count(), cases.size());
    for (std::size_t idx = 0; idx < cases.size(); ++idx) {
        SCOPED_TRACE(idx);
        EXPECT_EQ(back.rows[idx][0], cell(cases[idx].read));
    }
}

TEST(xml_characters, an_escape_counts_toward_the_cell_limit_as_seven_characters) {
    // The stored "_xFFFE_" takes seven of the 32,767 characters a cell holds.
    const std::string fits = with(std::string(max_cell_chars - 7, 'z'), fffe, "");
    // One "z" more than `fits`: 32,760 + 7 is exactly 32,767, while 32,761 + 7 is 32,768, one over
    // the limit.
    const std::string too_long = with(std::string(max_cell_chars - 6, 'z'), fffe, "");
    temp_folder folder;
    const fs::path file = folder / "limit.xlsx";
    write_table(file, make_table({"Текст"}, {{fits}, {too_long}}));
    const table back = read_sheet(file, "Sheet1");
    ASSERT_EQ(back.row_count(), 2U);
    EXPECT_EQ(back.rows[0][0], cell(fits));
    // The escape is dropped whole when it does not fit. A cut through its middle would leave a
    // fragment such as "_xFFFE" as visible text after the 32,761 letters.
    EXPECT_EQ(back.rows[1][0], cell(std::string(max_cell_chars - 6, 'z')));
}

TEST(xml_characters, a_sheet_name_holding_them_is_refused_and_nothing_is_written) {
    // Tab and line feed are listed although XML text can hold them: a sheet name with either is
    // refused as well. The last name ends in 0xFF, a byte that occurs nowhere in valid UTF-8.
    const std::vector<std::string> names = {with("Лист", fffe, ""),
                                            with("Лист", ffff, ""),
                                            "Лист\x01",
                                            std::string("Лист\0", 5),
                                            "Лист\t1",
                                            "Лист\n1",
                                            "Лист \xFF"};
    const table data = make_table({"a"}, {{1}});
    temp_folder folder;
    for (const std::string& name : names) {
        SCOPED_TRACE(::testing::PrintToString(name));
        const named_table sheet{name, &data};
        EXPECT_THROW(write_tables(folder / "bad.xlsx", std::span<const named_table>(&sheet, 1)), failure);
        cell_workbook book;
        // Adding the sheet stands outside the throw check, so the refusal is expected from `save`,
        // not from here.
        book.create_sheet(name);
        EXPECT_THROW(book.save(folder / "bad.xlsx"), failure);
    }
    // Checked once after all the attempts by both writers, so a partial or temporary file left in
    // the folder by any of them fails the test.
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

// --- Whole runs ---------------------------------------------------------------------------------

/// A one-vacancy export of the region "Республика Энск" whose vacancy and employer names hold
/// U+FFFE, as the portal's export sometimes carries it.
std::string export_with_misfits() {
    const std::string header =
        "id|busyType|contactPerson|creationDate|dateModify|educationRequirements|isQuoted|"
        "accommodationCapability|accommodationType|needMedcard|otherVacancyBenefit|positionRequirements|"
        "regionName|foreignWorkersCapability|isMobilityProgram|experienceRequirements|retrainingCapability|"
        "requiredСertificates|requiredDriveLicense|retrainingGrantValue|salaryMin|salary|scheduleType|"
        "socialProtecteds|sourceType|status|transportCompensation|vacancyAddressAdditionalInfo|"
        "vacancyAddress|vacancyName|workPlaces|professionalSphereName|fullCompanyName|companyBusinessSize|"
        "company|languageKnowledge|hardSkills|softSkills|vacancyUrl|geo|contactList|companyName\n";
    // Values match the header by position: both lines have 42 fields, and adjacent bars stand for
    // empty ones, so a column added to one needs its place in the other. U+FFFE sits inside the
    // vacancy name and U+FFFF ends the full company name, which lets the test tell the two apart.
    const std::string row =
        "vac-1|Полная занятость|Иванова Анна|2025-05-02T08:00:00|2025-05-10||True|True|FLAT|Да|||"
        "Республика Энск|True|True|1|False||||0|от 45000|Полный день|Инвалиды|Работодатель|Одобрено|||"
        "Республика Энск, город Энск|" +
        with("Фельд", fffe, "шер") + "|2|Здравоохранение|" + with("ООО Ромашка", ffff, "") +
        "|SMALL|||||https://trudvsem.ru/vacancy/card/1/vac-1|||x\n";
    return header + row;
}

std::vector<fs::path> workbooks_under(const fs::path& folder) {
    std::vector<fs::path> found;
    // The search goes into subfolders because the summary run writes some workbooks there. The
    // iteration order is unspecified, so callers rely on the count or check every file.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().extension() == ".xlsx") {
            found.push_back(entry.path());
        }
    }
    return found;
}

/// True when a cell of the workbook holds the fragment.
bool holds_text(const fs::path& file, std::string_view fragment) {
    for (const orvella::sheet_texts& sheet : read_workbook_texts(file)) {
        for (const positioned_text& one : sheet.cells) {
            if (one.text.find(fragment) != std::string::npos) {
                return true;
            }
        }
    }
    return false;
}

TEST(xml_characters, the_summary_run_writes_readable_workbooks_from_an_export_holding_them) {
    temp_folder folder;
    const fs::path export_file = folder / "export.csv";
    // The stream is a temporary, destroyed at the end of this statement; that flushes and closes
    // the file before the run reads it. Binary mode keeps the bytes as built.
    std::ofstream(export_file, std::ios::binary) << export_with_misfits();
    const fs::path out = folder / "out";
    fs::create_directory(out);
    run_context context;
    // A fixed time keeps the run independent of the real clock. The file names expected below
    // carry 12_05_2025, the day before it.
    context.now = date_time{2025, 5, 13, 10, 0, 0};
    // "Не выбрано" means "not selected": the run gets only the export, with no employer, filter or
    // tracked file.
    const outcome result = portal_summary::processing_data_portal({.export_file = path_text(export_file),
                                                                   .employer_file = "Не выбрано",
                                                                   .output_dir = path_text(out),
                                                                   .region = "Республика Энск",
                                                                   .filter_file = "Не выбрано",
                                                                   .tracked_file = "Не выбрано"},
                                                                  context);
    ASSERT_EQ(result, outcome::info(messages::success));

    const std::vector<fs::path> written = workbooks_under(out);
    EXPECT_EQ(written.size(), 7U) << "the lists workbook and six summaries";
    for (const fs::path& file : written) {
        SCOPED_TRACE(path_text(file));
        EXPECT_EQ(malformed_parts(file), std::vector<std::string>{});
        EXPECT_NO_THROW(read_workbook_texts(file));
    }
    const fs::path lists = out / utf8_path("Вакансии по региону от 12_05_2025.xlsx");
    EXPECT_TRUE(holds_text(lists, with("Фельд", fffe, "шер")));
    const fs::path summary =
        out / utf8_path("Аналитика по вакансиям региона/12_05_2025/Свод по региону от 12_05_2025.xlsx");
    // The export has U+FFFF only in the full company name, so finding the bare character is enough
    // to show that the name reached the summary.
    EXPECT_TRUE(holds_text(summary, ffff)) << "the employer's name";
}

TEST(xml_characters, the_difference_of_tables_whose_cells_hold_them_is_readable) {
    // The inputs store "_xFFFE_" escapes, which the reader decodes into U+FFFE.
    temp_folder folder;
    const std::string header = with("Колонка", fffe, "");
    const fs::path first = folder / "first.xlsx";
    const fs::path second = folder / "second.xlsx";
    // The two tables differ in one cell, "1" against "3", under the header with U+FFFE. The first
    // column has the same U+FFFF text in both.
    write_table(first, make_table({"Название", header}, {{with("а", ffff, "б"), "1"}}));
    write_table(second, make_table({"Название", header}, {{with("а", ffff, "б"), "3"}}));
    // Confirms the premise before the run: the escape really is in the stored strings, so reading
    // the inputs has to decode it.
    ASSERT_NE(read_zip_part(first, "xl/sharedStrings.xml").find("_xFFFE_"), std::string::npos);

    const fs::path out = folder / "out";
    fs::create_directory(out);
    run_context context;
    context.now = date_time{2025, 5, 13, 10, 0, 0};
    const outcome result = table_difference::prepare_diffrence({.first_file = path_text(first),
                                                                .first_sheet = "Sheet1",
                                                                .second_file = path_text(second),
                                                                .second_sheet = "Sheet1",
                                                                .output_dir = path_text(out)},
                                                               context);
    // Only the kind of outcome is compared; its text is printed on failure to show why the run
    // stopped.
    ASSERT_EQ(result.kind, outcome::box::information) << result.text;
    const std::vector<fs::path> written = workbooks_under(out);
    // Stops the test unless there is exactly one workbook, since `written[0]` is used below.
    ASSERT_EQ(written.size(), 1U);
    EXPECT_EQ(malformed_parts(written[0]), std::vector<std::string>{});
    EXPECT_TRUE(holds_text(written[0], header));
}

}  // namespace
}  // namespace orvella
