/*
 * Feeds small export files to scan_export and compares the kept rows, counters and byte offsets it
 * returns with values written out by hand. Most cases go through scan, which picks the overload
 * for one block size, and then through texts or column, which flatten the kept cells into strings.
 * Repeating a case over block_sizes shows that the result does not depend on where the input is
 * split. For random input the expected values come from reference_read, a second and slower
 * parser, and check_against_plain_reading compares the two. The tests share constants but no
 * changing state, so they can run in any order.
 */
#include "portal_export/export_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/failures.hpp"
#include "portal_export/export_file_reader.hpp"
#include "support/test_support.hpp"
#include "vacancy_contract/vacancy_columns.hpp"

namespace orvella::portal_export {
namespace {

using vacancy_contract::export_columns;

namespace fs = std::filesystem;
using orvella::testing::data_file;
using orvella::testing::temp_folder;

// The region most tests ask for. The fixtures and the inline files spell it with the same letters
// and case, since a row is kept on an exact match.
constexpr std::string_view region = "Республика Энск";

// Block sizes that put block boundaries everywhere inside records, and the default.
constexpr std::size_t default_block = 0;
// With size 1 a boundary falls between CR and LF, between two doubled quotes, and inside a
// multi-byte Cyrillic letter or the byte order mark, so parser state has to survive from one block
// to the next. The last entry runs the size the scanner picks by itself.
const std::vector<std::size_t> block_sizes{1, 2, 3, 5, 7, 13, 64, 4096, default_block};

// The value 0 is a marker local to these tests and is not passed on as a size: it selects the
// overload without a block argument. The context is left as constructed, so these runs have no
// status handler or cancellation attached.
export_scan scan(const fs::path& file, std::string_view wanted, std::size_t block) {
    const run_context context;
    return block == default_block ? scan_export(file, wanted, context)
                                  : scan_export(file, wanted, context, block);
}

// A row as texts, "<empty>" for an empty cell, in the order of the file's present columns.
using text_row = std::vector<std::string>;

// Takes the rows alone and ignores the table's column names, so it also works on a table whose
// columns were not set, such as the one filled by the handler test.
std::vector<text_row> texts(const table& rows) {
    std::vector<text_row> out;
    for (const table_row& row : rows.rows) {
        text_row line;
        for (const cell& value : row) {
            // Typed values would mean the reader had started to convert. The check sits here so
            // that each test comparing whole rows also covers it.
            EXPECT_TRUE(value.is_empty() || value.is_text()) << "the reader converts nothing";
            line.emplace_back(value.is_empty() ? "<empty>" : value.text());
        }
        out.push_back(std::move(line));
    }
    return out;
}

// The values of one export column in the kept rows.
std::vector<std::string> column(const export_scan& result, std::string_view header) {
    // The index is looked up by name in the kept table, whose column order differs from the
    // file's, so a test need not know the position.
    const std::size_t idx = result.region_rows.column_index(header);
    std::vector<std::string> out;
    for (const table_row& row : result.region_rows.rows)
        out.emplace_back(row[idx].is_empty() ? "<empty>" : row[idx].text());
    return out;
}

void write_bytes(const fs::path& file, std::string_view bytes) {
    // Binary mode keeps the bytes as given. In text mode Windows would turn LF into CRLF, which
    // would shift the offsets and break the tests on line breaks. Opening also truncates, so a
    // test may write the same name again, and the stream is closed on return, before a scan opens
    // the file.
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(export_reader, quoted_fields_hold_separators_line_breaks_and_doubled_quotes) {
    for (const std::size_t block : block_sizes) {
        SCOPED_TRACE(block);
        const export_scan result = scan(data_file("portal/quotes.csv"), region, block);
        // The kept columns come in the program's column order, not the file's.
        EXPECT_EQ(result.region_rows.columns,
                  (std::vector<std::string>{"id", "regionName", "salary", "vacancyName"}));
        // Id 4 is absent although six records are read: five are kept and none is skipped, so the
        // sixth was left out for its region. Such a record counts as read but not as skipped.
        EXPECT_EQ(column(result, "id"), (std::vector<std::string>{"1", "2", "3", "5", "6"}));
        EXPECT_EQ(column(result, "vacancyName"),
                  (std::vector<std::string>{"Повар | кондитер", "Слесарь\nремонтник",
                                            "Врач \"общей\" практики", "Водителькат. B", "<empty>"}));
        EXPECT_EQ(column(result, "salary"),
                  (std::vector<std::string>{"от 30000", "25000", "<empty>", "\"от\" 5", "<empty>"}));
        // Line breaks inside quotes do not raise this count, because it counts records and not
        // lines.
        EXPECT_EQ(result.rows_read, 6U);
        EXPECT_EQ(result.rows_skipped, 0U);
        EXPECT_FALSE(result.unterminated_final_record);
    }
}

TEST(export_reader, surplus_lines_are_skipped_and_short_lines_padded) {
    for (const std::size_t block : block_sizes) {
        SCOPED_TRACE(block);
        const export_scan result = scan(data_file("portal/surplus_short.csv"), region, block);
        // Ids 3 and 4 show the padding: a line that ends early still yields a row of four cells,
        // with the absent ones empty. Id 7 shows that a separator inside a value does not count
        // towards a surplus.
        EXPECT_EQ(texts(result.region_rows), (std::vector<text_row>{
                                                 {"1", "Республика Энск", "100", "Повар"},
                                                 {"3", "Республика Энск", "<empty>", "Сварщик"},
                                                 {"4", "Республика Энск", "<empty>", "<empty>"},
                                                 {"7", "Республика Энск", "100", "Электрик|монтер"},
                                             }));
        // Blank lines are no records; the surplus line of another region is not inspected.
        EXPECT_EQ(result.rows_read, 7U);
        EXPECT_EQ(result.rows_skipped, 1U);
        // A fatal check, because the next line dereferences the optional. The offset is a byte
        // position, which line_at turns into the line number an editor would show.
        ASSERT_TRUE(result.first_skipped_offset.has_value());
        EXPECT_EQ(line_at(data_file("portal/surplus_short.csv"), *result.first_skipped_offset), 3U);
        EXPECT_FALSE(result.unterminated_offset.has_value());
    }
}

// A handler that moves the rows out after each block sees every kept row once, in line order,
// with the columns already set; the count of kept rows still counts them.
TEST(export_reader, hands_the_kept_rows_on_in_line_order) {
    for (const std::string_view name : {"portal/quotes.csv", "portal/surplus_short.csv"}) {
        for (const std::size_t block : block_sizes) {
            SCOPED_TRACE(std::string(name) + ", block " + std::to_string(block));
            // The same file read without a handler at the same block size gives the expected rows,
            // so this test holds no list of its own.
            const export_scan whole = scan(data_file(name), region, block);
            table handed;
            std::size_t calls = 0;
            const region_rows_handler take = [&](table& rows) {
                ++calls;
                EXPECT_EQ(rows.columns, whole.region_rows.columns);
                // Moving the elements leaves the source vector at its old length with moved-from
                // rows, so the clear that follows is what really empties the table. Without it the
                // next call would hand over those rows again.
                handed.rows.insert(handed.rows.end(), std::make_move_iterator(rows.rows.begin()),
                                   std::make_move_iterator(rows.rows.end()));
                rows.rows.clear();
            };
            const run_context context;
            const export_scan result = block == default_block
                                           ? scan_export(data_file(name), region, context, take)
                                           : scan_export(data_file(name), region, context, block, take);
            // The number of calls depends on the block size, so the test asks for one at least and
            // not for an exact figure.
            EXPECT_GE(calls, 1U);
            EXPECT_TRUE(result.region_rows.rows.empty());
            EXPECT_EQ(texts(handed), texts(whole.region_rows));
            // The kept count has to be held apart from the table: with a handler the table ends up
            // empty while the count still equals the number of rows handed over.
            EXPECT_EQ(result.region_rows_kept, whole.region_rows.row_count());
            EXPECT_EQ(whole.region_rows_kept, whole.region_rows.row_count());
            EXPECT_EQ(result.rows_skipped, whole.rows_skipped);
        }
    }
}

TEST(export_reader, byte_order_mark_and_crlf_line_breaks) {
    for (const std::size_t block : block_sizes) {
        SCOPED_TRACE(block);
        const export_scan result = scan(data_file("portal/bom_crlf.csv"), region, block);
        // Four of the forty columns are present, which leaves 36 missing. If the byte order mark
        // stayed glued to the first header, id would not be recognised and the count would be 37.
        EXPECT_EQ(result.missing_columns.size(), export_columns.size() - 4);
        EXPECT_EQ(result.region_rows.columns.front(), "id");
        // A CRLF that ends a record is dropped, while the one inside the quoted name of id 2 is
        // part of the value and keeps both bytes.
        EXPECT_EQ(texts(result.region_rows), (std::vector<text_row>{
                                                 {"1", "Республика Энск", "100", "Повар"},
                                                 {"2", "Республика Энск", "200", "Сварщик\r\nстарший"},
                                                 {"3", "Республика Энск", "<empty>", "Электрик"},
                                                 {"4", "Республика Энск", "300", "Механик"},
                                             }));
    }
}

TEST(export_reader, missing_value_markers_read_as_empty_cells) {
    const export_scan result = scan(data_file("portal/markers.csv"), region, default_block);
    // The third row holds near misses in all four columns: other letter case, or a leading space
    // in the salary. They stay as text, because a marker has to match byte for byte with no
    // trimming.
    EXPECT_EQ(column(result, "vacancyName"),
              (std::vector<std::string>{"<empty>", "<empty>", "na", "<empty>"}));
    EXPECT_EQ(column(result, "salary"), (std::vector<std::string>{"<empty>", "<empty>", " NA", "<empty>"}));
    EXPECT_EQ(column(result, "contactPerson"),
              (std::vector<std::string>{"<empty>", "<empty>", "Null", "<empty>"}));
    EXPECT_EQ(column(result, "status"), (std::vector<std::string>{"<empty>", "<empty>", "NONE", "<empty>"}));
}

// Calls is_missing_marker directly. This matters for the random tests too: reference_read uses the
// same function, so a wrong list would go unnoticed there.
TEST(export_reader, markers_are_exactly_the_documented_list) {
    for (const std::string_view marker :
         {"", "#N/A", "#N/A N/A", "#NA", "-1.#IND", "-1.#QNAN", "-NaN", "-nan", "1.#IND", "1.#QNAN", "<NA>",
          "N/A", "NA", "NULL", "NaN", "None", "n/a", "nan", "null"}) {
        EXPECT_TRUE(is_missing_marker(marker)) << marker;
    }
    for (const std::string_view text : {"na", "Null", "NONE", " NA", "NA ", "0", "-", "NaN%", "#N/A N/A "}) {
        EXPECT_FALSE(is_missing_marker(text)) << text;
    }
}

TEST(export_reader, region_must_match_exactly) {
    for (const std::size_t block : block_sizes) {
        SCOPED_TRACE(block);
        const export_scan result = scan(data_file("portal/regions.csv"), region, block);
        // Seven records are read and two kept, so the other five differ from the wanted name in
        // some way. The lower-case query below finds its own single row, which shows that case is
        // not folded, and the last query shows that a part of the name is not enough.
        EXPECT_EQ(column(result, "id"), (std::vector<std::string>{"1", "7"}));
        EXPECT_EQ(result.rows_read, 7U);
    }
    EXPECT_EQ(scan(data_file("portal/regions.csv"), "республика энск", default_block).region_rows.row_count(),
              1U);
    EXPECT_EQ(scan(data_file("portal/regions.csv"), "Энск", default_block).region_rows.row_count(), 0U);
}

TEST(export_reader, an_empty_or_marker_region_matches_no_row) {
    temp_folder folder;
    // Compared as plain bytes, an empty query would match records 1 and 3 and the query NA would
    // match record 2. The expected result is zero rows each time, because a region cell read as
    // missing equals no wanted name.
    write_bytes(folder / "blank.csv", "id|regionName\n1|\n2|NA\n3|\"\"\n");
    for (const std::string_view wanted : {"", "NA", "NULL"}) {
        SCOPED_TRACE(wanted);
        const export_scan result = scan(folder / "blank.csv", wanted, default_block);
        EXPECT_EQ(result.region_rows.row_count(), 0U);
        EXPECT_EQ(result.rows_read, 3U);
    }
}

TEST(export_reader, every_one_of_the_forty_headers_is_found_in_any_order) {
    const export_scan result = scan(data_file("portal/all_columns.csv"), region, default_block);
    EXPECT_TRUE(result.missing_columns.empty());
    // The forty export headers in the order the prepared table takes them ("requiredСertificates"
    // has a Cyrillic "С", as the portal writes it).
    const std::vector<std::string> forty_headers{"id",
                                                 "busyType",
                                                 "contactPerson",
                                                 "creationDate",
                                                 "dateModify",
                                                 "educationRequirements",
                                                 "isQuoted",
                                                 "accommodationCapability",
                                                 "accommodationType",
                                                 "needMedcard",
                                                 "otherVacancyBenefit",
                                                 "positionRequirements",
                                                 "regionName",
                                                 "foreignWorkersCapability",
                                                 "isMobilityProgram",
                                                 "experienceRequirements",
                                                 "retrainingCapability",
                                                 "requiredСertificates",
                                                 "requiredDriveLicense",
                                                 "retrainingGrantValue",
                                                 "salary",
                                                 "scheduleType",
                                                 "socialProtecteds",
                                                 "sourceType",
                                                 "status",
                                                 "transportCompensation",
                                                 "vacancyAddressAdditionalInfo",
                                                 "vacancyAddress",
                                                 "vacancyName",
                                                 "workPlaces",
                                                 "professionalSphereName",
                                                 "fullCompanyName",
                                                 "companyBusinessSize",
                                                 "company",
                                                 "languageKnowledge",
                                                 "hardSkills",
                                                 "softSkills",
                                                 "vacancyUrl",
                                                 "geo",
                                                 "contactList"};
    // Compares the whole vector, so both the names and their order are fixed. Adding, renaming or
    // moving an export column means changing this list as well.
    EXPECT_EQ(result.region_rows.columns, forty_headers);
    ASSERT_EQ(result.region_rows.row_count(), 1U);
    EXPECT_EQ(result.region_rows.at(0, "id"), cell("v1"));
    EXPECT_EQ(result.region_rows.at(0, "requiredСertificates"), cell("Справка"));
    EXPECT_EQ(result.region_rows.at(0, "vacancyName"), cell("Повар"));
}

TEST(export_reader, certificates_header_needs_the_cyrillic_es) {
    const export_scan result = scan(data_file("portal/latin_c_header.csv"), region, default_block);
    // The Latin and the Cyrillic letter look alike but are different bytes, so the header counts
    // as unknown and the column as missing. The row is still kept: only the region column is
    // required for a scan to go on.
    EXPECT_EQ(result.missing_columns, std::vector<std::string>{"requiredСertificates"});
    EXPECT_FALSE(result.region_rows.has_column("requiredСertificates"));
    EXPECT_EQ(result.region_rows.columns.size(), export_columns.size() - 1);
    EXPECT_EQ(result.region_rows.row_count(), 1U);
}

TEST(export_reader, missing_columns_are_listed_in_column_order) {
    const export_scan result = scan(data_file("portal/quotes.csv"), region, default_block);
    ASSERT_EQ(result.missing_columns.size(), export_columns.size() - 4);
    // The list follows the program's order with the present columns left out. id comes first in
    // that order but is in the file, so busyType leads, and contactList is last in both lists.
    EXPECT_EQ(result.missing_columns.front(), "busyType");
    EXPECT_EQ(result.missing_columns.back(), "contactList");
}

TEST(export_reader, a_missing_region_column_fails_at_once) {
    // Written as try and catch, not EXPECT_THROW, because the name carried by the exception is
    // checked as well. ADD_FAILURE covers the path where nothing is thrown.
    try {
        scan(data_file("portal/no_region_column.csv"), region, default_block);
        ADD_FAILURE() << "no missing_key thrown";
    } catch (const missing_key& e) {
        EXPECT_EQ(e.name(), "regionName");
    }
    temp_folder folder;
    // With no bytes there is no header line, which is reported in the same way as a header without
    // the region column. A file holding a byte order mark alone is equally empty once the mark is
    // taken off.
    write_bytes(folder / "empty.csv", "");
    EXPECT_THROW(scan(folder / "empty.csv", region, default_block), missing_key);
    write_bytes(folder / "bom_only.csv", "\xEF\xBB\xBF");
    EXPECT_THROW(scan(folder / "bom_only.csv", region, default_block), missing_key);
}

TEST(export_reader, missing_file_and_empty_path_are_file_failures) {
    temp_folder folder;
    // An empty path gives the same error code as an absent file, so a caller can handle both in
    // one branch.
    for (const fs::path& file : {folder / "absent.csv", fs::path()}) {
        SCOPED_TRACE(file.string());
        try {
            scan(file, region, default_block);
            ADD_FAILURE() << "no filesystem_error thrown";
        } catch (const fs::filesystem_error& e) {
            EXPECT_EQ(e.code(), std::make_error_code(std::errc::no_such_file_or_directory));
        }
    }
    // A directory exists but cannot be read as an export. The exception type alone is checked
    // here, not the code.
    EXPECT_THROW(scan(folder.path(), region, default_block), fs::filesystem_error);
}

#ifndef _WIN32
TEST(export_reader, a_fifo_or_a_device_is_refused_without_blocking) {
    // Opening a FIFO waits for a writer; a device such as /dev/zero never ends.
    temp_folder folder;
    const fs::path fifo = folder / "выгрузка.csv";
    orvella::testing::make_fifo(fifo);
    // The link sits in an ordinary folder under a .csv name, so neither the name nor the link
    // itself gives the device away: the kind of the link's target has to decide.
    fs::create_symlink("/dev/zero", folder / "нули.csv");
    for (const std::string name : {"выгрузка.csv", "нули.csv"}) {
        SCOPED_TRACE(name);
        // The scan runs inside this helper, which is given the FIFO's path. For the second name
        // the FIFO is merely present and the scan reads the link to the device.
        orvella::testing::run_beside_fifo(fifo, [&] {
            EXPECT_THROW_MSG(scan(folder.path() / orvella::testing::utf8_path(name), region, default_block),
                             export_detail::export_not_a_file,
                             "Файл выгрузки «" + name +
                                 "» — это канал или устройство, а не файл. Выберите скачанный файл выгрузки");
        });
    }
}
#endif

TEST(export_reader, an_unclosed_quote_at_the_end_leaves_the_last_record_out) {
    for (const std::size_t block : block_sizes) {
        SCOPED_TRACE(block);
        const export_scan result = scan(data_file("portal/unterminated.csv"), region, block);
        EXPECT_EQ(column(result, "id"), std::vector<std::string>{"1"});
        EXPECT_TRUE(result.unterminated_final_record);
        // The dropped record still counts as skipped, yet first_skipped_offset stays empty. Code
        // that reports a skipped line therefore cannot rely on a non-zero count to mean that this
        // offset is set.
        EXPECT_EQ(result.rows_skipped, 1U);
        // The unterminated record is told by where it starts, not as a record skipped mid-file.
        ASSERT_TRUE(result.unterminated_offset.has_value());
        EXPECT_EQ(line_at(data_file("portal/unterminated.csv"), *result.unterminated_offset), 3U);
        EXPECT_FALSE(result.first_skipped_offset.has_value());
    }
    // The same quirk in a record of another region is noticed too.
    temp_folder folder;
    write_bytes(folder / "other.csv", "id|regionName|vacancyName\n1|Республика Энск|a\n2|Другой|\"b\nc\n");
    const export_scan other = scan(folder / "other.csv", region, default_block);
    EXPECT_EQ(other.region_rows.row_count(), 1U);
    EXPECT_TRUE(other.unterminated_final_record);
    ASSERT_TRUE(other.unterminated_offset.has_value());
    EXPECT_EQ(line_at(folder / "other.csv", *other.unterminated_offset), 3U);
}

// A download cut at an arbitrary byte ends in a record without its line break and short of the
// header's fields; a last record that has all its fields, or its line break, is whole.
TEST(export_reader, a_last_record_without_line_break_and_short_of_fields_is_told) {
    struct row {
        std::string bytes;
        std::optional<std::uint64_t> line;  // where the short final record starts
        std::string reason;
    };
    const std::string head = "id|regionName|vacancyName\n1|Республика Энск|a\n";
    // The header has three fields. A last record is told when it has fewer than three and no line
    // break: a separator inside quotes leaves the count at two, while a trailing CR after the
    // third field changes nothing. Each bytes value is a whole file, not just its tail.
    const std::vector<row> rows{
        {head + "2|Республика Энск", 3, "cut after the region field"},
        {head + "2|Республика Эн", 3, "cut inside the region field"},
        {head + "2", 3, "cut inside the first field"},
        {head + "2|Другой край", 3, "a record of another region"},
        {head + "2|\"Республика|Энск\"", 3, "a separator inside quotes is no field's end"},
        {head + "2|\"Республика\"\"Энск\"\"\"", 3, "doubled quotes"},
        {head + "\n\n2|Республика Энск", 5, "after blank lines"},
        {head + "2|Республика Энск|b", std::nullopt, "every field, no line break"},
        {head + "2|Республика Энск|b\r", std::nullopt, "cut between CR and LF"},
        {head + "2|Республика Энск\n", std::nullopt, "a short record with its line break"},
        {head + "2|Республика Энск\n\r", std::nullopt, "a lone CR after the last record"},
        {head, std::nullopt, "a whole file"},
        {"id|regionName|vacancyName", std::nullopt, "a header alone"},
    };
    temp_folder folder;
    for (const row& r : rows) {
        write_bytes(folder / "cut.csv", r.bytes);
        for (const std::size_t block : block_sizes) {
            SCOPED_TRACE(r.reason + ", block " + std::to_string(block));
            const export_scan result = scan(folder / "cut.csv", region, block);
            EXPECT_FALSE(result.unterminated_final_record);
            // Presence is compared first and fatally, so the dereference below is reached only
            // when both sides hold a value.
            ASSERT_EQ(result.short_final_record_offset.has_value(), r.line.has_value());
            if (r.line) {
                EXPECT_EQ(line_at(folder / "cut.csv", *result.short_final_record_offset), *r.line);
            }
        }
    }
}

TEST(export_reader, line_at_counts_every_line_feed_before_the_offset) {
    temp_folder folder;
    // Line feeds inside quotes count (an editor shows them as lines); a CR alone does not.
    write_bytes(folder / "lines.csv", "h\n\"a\nb\"\r\nc\rd\n\ne");
    struct row {
        std::uint64_t offset;
        std::uint64_t line;
    };
    for (const row r : {row{0, 1}, row{1, 1}, row{2, 2}, row{5, 3}, row{9, 4}, row{12, 4}, row{13, 5},
                        row{14, 6}, row{1000, 6}}) {
        SCOPED_TRACE(r.offset);
        EXPECT_EQ(line_at(folder / "lines.csv", r.offset), r.line);
    }
    EXPECT_THROW(line_at(folder / "absent.csv", 3), fs::filesystem_error);
}

TEST(export_reader, nul_and_control_bytes_are_data) {
    temp_folder folder;
    // Not "nul.csv": Windows takes NUL with any extension as its null device.
    using namespace std::string_literals;
    // The s suffix makes a std::string of the literal's full length. Passed as a plain C string,
    // the text would end at its first NUL byte.
    const std::string bytes =
        "id|regionName|vacancyName\n1|Республика Энск|a\0b\x01\x0b\n2|Друг\0ой|x\n3|Республика Энск|c\n"s;
    write_bytes(folder / "nul_bytes.csv", bytes);
    for (const std::size_t block : block_sizes) {
        SCOPED_TRACE(block);
        const export_scan result = scan(folder / "nul_bytes.csv", region, block);
        // The length 5 is given for the same reason, as the value is a, NUL, b and two control
        // bytes. The second record's region has a NUL in the middle and simply fails to match.
        EXPECT_EQ(column(result, "vacancyName"),
                  (std::vector<std::string>{std::string("a\0b\x01\x0b", 5), "c"}));
    }
}

TEST(export_reader, invalid_utf8_in_kept_cells_becomes_replacement_characters) {
    temp_folder folder;
    write_bytes(folder / "bad.csv", "id|regionName|vacancyName\n1|Республика Энск|a\xFF\xC3z\xD0\x9F\n");
    const export_scan result = scan(folder / "bad.csv", region, default_block);
    // FF cannot occur in UTF-8, and C3 opens a two-byte sequence that z does not continue, so each
    // becomes one replacement character, EF BF BD. The z is not swallowed, and the valid pair D0
    // 9F stays as П.
    EXPECT_EQ(column(result, "vacancyName"), std::vector<std::string>{"a\xEF\xBF\xBD\xEF\xBF\xBDzП"});
}

TEST(export_reader, duplicate_headers_take_the_first_column) {
    temp_folder folder;
    write_bytes(folder / "dup.csv",
                "id|regionName|id|regionName\n1|Республика Энск|2|Другой\n3|Другой|4|Республика Энск\n");
    const export_scan result = scan(folder / "dup.csv", region, default_block);
    // Record 3 has the wanted region in the second regionName column only and is left out, so the
    // first column decides the filter as well as the value of id.
    EXPECT_EQ(column(result, "id"), std::vector<std::string>{"1"});
}

TEST(export_reader, reports_the_bytes_read_and_stops_when_cancelled) {
    const fs::path file = data_file("portal/quotes.csv");
    std::vector<run_status> reports;
    run_context context;
    // The handler stores a copy of each report by reference capture, so reports must outlive the
    // scan that uses this context.
    context.status = [&](const run_status& status) { reports.push_back(status); };
    const run_context reading = context.stage("Чтение выгрузки", 0.0, 0.5, work_unit::bytes);
    // Blocks of 16 bytes make a small file take several reads, which gives reports between the
    // first and the last. The fatal size check below also protects the access to reports[1].
    scan_export(file, region, reading, 16);
    ASSERT_GE(reports.size(), 3U);
    EXPECT_EQ(reports.front().text, "Чтение выгрузки…");
    EXPECT_EQ(reports[1].done, 0.0);
    // The stage's end is the reading's end: half the bar here.
    EXPECT_EQ(reports.back().done, 0.5);
    // Integer division rounds down to whole kilobytes, as the expected text requires: a file of
    // 1500 bytes would show as 1.
    const std::string size_kb = std::to_string(fs::file_size(file) / 1024);
    EXPECT_EQ(reports.back().text, "Чтение выгрузки… " + size_kb + " из " + size_kb + " КБ");
    for (std::size_t idx = 1; idx < reports.size(); ++idx)
        EXPECT_GE(reports[idx].done, reports[idx - 1].done);

    // A cancellation requested before the reading stops it at its first report.
    auto cancel = std::make_shared<cancellation>();
    cancel->request();
    // Set on the outer context after the first scan has finished, and the second scan gets that
    // context and not the stage made from it earlier.
    context.cancel = cancel;
    EXPECT_THROW(scan_export(file, region, context), cancelled);
}

// A plain byte-by-byte reading of the same format, written for clarity and not for speed, to
// check the scanner's fast paths against.
struct reference_result {
    std::vector<text_row> kept;
    std::uint64_t read = 0;
    std::uint64_t skipped = 0;
    std::optional<std::uint64_t> first_skipped_offset;
};

// Needs at least a header record in bytes, since it takes the first one without a check. It splits
// the whole text into records first and filters afterwards, so it holds everything in memory and
// suits small inputs.
reference_result reference_read(const std::string& bytes, std::string_view wanted) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::size_t> record_starts;  // the offset of each record's first byte
    std::vector<std::string> record;
    std::string field;
    // quote_in_quoted means that a quote was just seen inside a quoted field: the next byte tells
    // whether it was half of a doubled quote or the closing one.
    enum { field_start, unquoted, quoted, quote_in_quoted } state = field_start;
    // Tells a blank line from a record with an empty first field. After the separator in "|a" the
    // state is field_start again and the field is empty, but the record is already open.
    bool record_open = false;
    const auto end_field = [&] {
        record.push_back(field);
        field.clear();
    };
    // Closes the pending field first, so a line ending in a separator gets a last empty field:
    // "a|" has two fields.
    const auto end_record = [&] {
        end_field();
        records.push_back(record);
        record.clear();
        record_open = false;
    };
    for (std::size_t idx = 0; idx < bytes.size(); ++idx) {
        const char c = bytes[idx];
        // A CR counts as part of a line break only with an LF right after it. Alone, or as the
        // last byte of the input, it is ordinary data.
        const bool crlf = c == '\r' && idx + 1 < bytes.size() && bytes[idx + 1] == '\n';
        // The equal sizes mean that the next record has no start noted yet. The start is its first
        // byte, even when that is an opening quote, and matches what first_skipped_offset reports.
        if (!record_open && state == field_start && field.empty() && record_starts.size() == records.size())
            record_starts.push_back(idx);
        if (!record_open && state == field_start && field.empty() && (c == '\n' || crlf))
            record_starts.pop_back();  // a blank line starts no record
        switch (state) {
            case field_start:
            case unquoted:
                if ((c == '\n' || crlf) && !record_open && state == field_start && field.empty()) {
                    idx += crlf ? 1 : 0;  // a blank line
                } else if (c == '\n' || crlf) {
                    idx += crlf ? 1 : 0;
                    end_record();
                    state = field_start;
                } else if (c == '|') {
                    end_field();
                    record_open = true;
                    state = field_start;
                } else if (c == '"' && state == field_start) {
                    record_open = true;
                    state = quoted;
                } else {
                    record_open = true;
                    field += c;
                    state = unquoted;
                }
                break;
            // Separators and line breaks are plain content here, and only a quote changes the
            // state.
            case quoted:
                if (c == '"') {
                    state = quote_in_quoted;
                } else {
                    field += c;
                }
                break;
            case quote_in_quoted:
                if (c == '"') {
                    field += '"';
                    state = quoted;
                } else if (c == '|') {
                    end_field();
                    state = field_start;
                } else if (c == '\n' || crlf) {
                    idx += crlf ? 1 : 0;
                    end_record();
                    state = field_start;
                } else {
                    // Text after a closing quote joins the field, and later quotes are literal:
                    // "ab"c"d" is read as abc"d".
                    field += c;
                    state = unquoted;
                }
                break;
        }
    }
    // Closes a last record that has no line break. An input that ends inside quotes loses that
    // record, while a quote closed on the very last byte leaves quote_in_quoted and is kept. After
    // a final line break nothing is open, so no empty record appears.
    if (state != quoted && (record_open || !field.empty()))
        end_record();
    reference_result result;
    const std::vector<std::string> header = records.front();
    const std::size_t region_idx =
        static_cast<std::size_t>(std::find(header.begin(), header.end(), "regionName") - header.begin());
    for (std::size_t rec = 1; rec < records.size(); ++rec) {
        const auto& fields = records[rec];
        ++result.read;
        // The region is tested before the surplus check, as the scanner does. In the random file
        // it is the third field, so records of one or two fields have no region and are passed
        // over, though already counted as read.
        if (fields.size() <= region_idx || fields[region_idx] != wanted)
            continue;
        if (fields.size() > header.size()) {
            // The old value is zero just for the first skipped record, so later ones leave the
            // offset alone.
            if (result.skipped++ == 0)
                result.first_skipped_offset = record_starts[rec];
            continue;
        }
        text_row row;
        // These are the kept columns in the program's order, not the random file's. That file's
        // fifth header, other, is no export column and does not appear in the rows.
        for (const std::string_view name : {"id", "regionName", "salary", "vacancyName"}) {
            const std::size_t idx =
                static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
            // A record may stop before this column, and the absent field then becomes empty, which
            // matches the padding of short lines.
            const std::string value = idx < fields.size() ? fields[idx] : "";
            row.push_back(is_missing_marker(value) ? "<empty>" : value);
        }
        result.kept.push_back(row);
    }
    return result;
}

// Writes a random export whose fields are built from the bytes that matter to the format, quoted
// or not, with stray quotes, line breaks of both kinds and records of every length (the region
// sits in the middle of the record), and checks the scanner against the plain reading at every
// block size.
void check_against_plain_reading(unsigned seed, int most_pieces, bool long_pieces) {
    // The engine's sequence for a seed is set by the standard, and the values are reduced with
    // plain remainders, not library distributions, whose results may differ. A failing seed
    // therefore gives the same file on any platform.
    std::mt19937 random(seed);
    std::vector<std::string> pieces{"a", "Я", "|", "\"", "\n", "\r\n", "\r", " ", "NA", "Республика Энск"};
    if (long_pieces) {
        // Stretches longer than the scanner's 64-byte steps, JSON-like quoting among them.
        pieces.push_back(std::string(70, 'z'));
        pieces.push_back("{\"inn\": \"123\", \"site\": \"www\"}");
        pieces.push_back(std::string(63, '|'));
    }
    const auto random_text = [&](bool quotable) {
        std::string text;
        const int length = static_cast<int>(random() % static_cast<unsigned>(most_pieces + 1));
        for (int idx = 0; idx < length; ++idx) {
            const std::string& piece = pieces[random() % pieces.size()];
            if (!quotable && (piece == "|" || piece == "\n" || piece == "\r\n"))
                continue;
            text += piece;
        }
        return text;
    };
    const auto write_field = [&](std::string& out, const std::string& text) {
        // About half the fields are quoted by chance. A text with a separator or LF has to be, or
        // it would split into more fields or records than were drawn.
        if (random() % 2 == 0 || text.find_first_of("|\n") != std::string::npos) {
            out += '"';
            for (const char c : text)
                out += c == '"' ? std::string("\"\"") : std::string(1, c);
            out += '"';
        } else if (!text.empty() && text.front() == '"') {
            out += "x" + text;  // a quote inside an unquoted field is plain text
        } else {
            // An unquoted text is cut at its first CR, so "a\rb" is written as "a". Otherwise a CR
            // at the end of the last field would merge with the LF after it into one line break.
            out += text.substr(0, text.find('\r') == std::string::npos ? text.size() : text.find('\r'));
        }
    };
    std::string bytes = "id|vacancyName|regionName|salary|other\n";
    for (int rec = 0; rec < 400; ++rec) {
        // One to six fields against five headers: six make a surplus record, three or four a short
        // one with a region, and one or two a record without any region.
        const int fields = 1 + static_cast<int>(random() % 6);
        for (int idx = 0; idx < fields; ++idx) {
            if (idx > 0)
                bytes += '|';
            if (idx == 2) {
                const int pick = static_cast<int>(random() % 4);
                write_field(bytes, pick == 0 ? std::string("Другой край") : std::string(region));
            } else {
                // The first field is the record's number and thus not empty, so a record with a
                // single field cannot be mistaken for a blank line.
                write_field(bytes, idx == 0 ? std::to_string(rec) : random_text(true));
            }
        }
        bytes += random() % 5 == 0 ? "\r\n" : "\n";
        if (random() % 20 == 0)
            bytes += "\n";
    }
    temp_folder folder;
    write_bytes(folder / "random.csv", bytes);
    const reference_result expected = reference_read(bytes, region);
    // Guards against a generator change that leaves little to compare. Half the records have three
    // to five fields and three in four of those carry the region, so about 150 of the 400 should
    // be kept.
    ASSERT_GT(expected.kept.size(), 100U);
    for (const std::size_t block : block_sizes) {
        SCOPED_TRACE(block);
        const export_scan result = scan(folder / "random.csv", region, block);
        EXPECT_EQ(texts(result.region_rows), expected.kept);
        EXPECT_EQ(result.rows_read, expected.read);
        EXPECT_EQ(result.rows_skipped, expected.skipped);
        EXPECT_EQ(result.first_skipped_offset, expected.first_skipped_offset);
    }
}

TEST(export_reader, agrees_with_a_plain_reading_on_random_quoting) {
    check_against_plain_reading(20240517, 5, false);
}

TEST(export_reader, agrees_with_a_plain_reading_on_long_quoted_fields) {
    // Up to 40 pieces a field, some of them 63 or 70 bytes long, give fields of well over a
    // thousand bytes, longer than most of the block sizes. Two seeds give two different files.
    check_against_plain_reading(7, 40, true);
    check_against_plain_reading(8, 40, true);
}

TEST(export_reader, a_huge_record_is_left_out_without_holding_the_file) {
    // A record over 64 MB (here a quote never closed until much later) is skipped as a whole, and
    // the records after it are still read.
    temp_folder folder;
    std::string bytes = "id|regionName|vacancyName\n1|Республика Энск|\"";
    // 65 times 2^20 is 68157440 bytes in a single quoted field, which takes the record over the
    // limit.
    bytes.append(std::size_t{65} << 20, 'x');
    bytes += "\"\n2|Республика Энск|b\n";
    write_bytes(folder / "huge.csv", bytes);
    const export_scan result = scan(folder / "huge.csv", region, default_block);
    EXPECT_EQ(column(result, "id"), std::vector<std::string>{"2"});
    EXPECT_EQ(result.rows_skipped, 1U);
    // The header line takes 26 bytes and does not contain "1|", so the search gives 26, the first
    // byte of the huge record. The offset has to be kept although the record's content is not.
    EXPECT_EQ(result.first_skipped_offset, std::optional<std::uint64_t>(std::string_view(bytes).find("1|")));
    EXPECT_FALSE(result.unterminated_final_record);
}

}  // namespace
}  // namespace orvella::portal_export
