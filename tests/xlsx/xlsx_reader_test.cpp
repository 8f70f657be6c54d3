/*
 * Builds small xlsx packages byte by byte, reads them back with the workbook reader and compares
 * texts, typed cells, column names or refusal messages with what is expected. Most tests describe
 * a book as a package, whose parts() derives the zip parts; write_zip() puts these into a
 * temporary folder, and its raw modes let an entry's header contradict its data. A second group
 * runs the sheet and shared-string parsers twice, with the markup scan on and off, and compares
 * what a recording sink received, so no expected cells have to be written down there. The last
 * group calls the value rules directly, without a file.
 */
#include "xlsx/xlsx_reader.hpp"

#include <minizip/zip.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/failures.hpp"
#include "support/test_support.hpp"
#include "xlsx/xlsx_package.hpp"
#include "xlsx/xlsx_reader_values.hpp"
#include "xlsx/xlsx_shared_strings.hpp"
#include "xlsx/xlsx_sheet_parser.hpp"
#include "xlsx/zip_archive.hpp"

namespace {

namespace fs = std::filesystem;
using orvella::cell;
using orvella::date_time;
using orvella::read_mode;
using orvella::testing::temp_folder;

// ---------------------------------------------------------------------------------------------
// Hand-made packages: each part written as given, so a test controls every byte the reader sees.

constexpr std::string_view main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Serves two ends: the namespace bound to the prefix "r" in workbook and worksheet markup, and the
// stem of relationship types, which parts() and the tests complete with "/worksheet", "/styles",
// "/hyperlink" and the like.
constexpr std::string_view rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Deflated bytes written into an entry as they are, with the size and CRC-32 its header gives.
struct deflated_entry {
    // A raw deflate stream with no zlib header or trailer, the form deflate_raw() makes. Tests cut
    // it short or swap it for other bytes to get an entry that cannot be inflated.
    std::string bytes;
    // The uncompressed size the entry will declare. write_zip() hands it on unchecked, so a test
    // can make it ten less or a hundred more than the stream really gives.
    std::uint64_t size = 0;
    // The CRC-32 of the uncompressed text, not of the stream in `bytes`. Flipping one bit here
    // leaves the data sound while the entry's declared checksum no longer fits.
    std::uint32_t crc = 0;
};

// One entry of the package to write. The usual form is {name, content, {}}, where the empty braces
// leave claimed_size unset, so the content is deflated and minizip works out size and checksum
// itself. The name is taken as it stands, so odd case or backslashes reach the archive.
struct zip_part {
    std::string name;
    std::string content;
    // When set, the entry is stored as is and its header claims this uncompressed size.
    std::optional<std::uint64_t> claimed_size;
    // Stored as is (with its true size and checksum) instead of deflated.
    bool stored = false;
};

// Writes the parts; those named in `deflated` hold the given bytes instead of their content deflated.
void write_zip(const fs::path& file, const std::vector<zip_part>& parts,
               const std::map<std::string, deflated_entry>& deflated = {}) {
    // Creates the archive afresh, replacing a file of that name. The tests that write one book
    // after another under the default name in the same folder depend on this.
    zipFile zip = zipOpen64(file.string().c_str(), APPEND_STATUS_CREATE);
    // The ASSERT macros return from the function they stand in, which is why this one returns
    // void. A failure here marks the test as failed but does not end the caller, which goes on to
    // read whatever is on disk.
    ASSERT_NE(zip, nullptr);
    for (const auto& part : parts) {
        zip_fileinfo info{};
        // The map is consulted first, so for a part named in it the content, claimed_size and
        // stored fields are ignored. The name has to match exactly, letter case included.
        if (const auto found = deflated.find(part.name); found != deflated.end()) {
            // The last two arguments ask for raw mode and zip64 fields. In raw mode minizip writes
            // the bytes as given instead of deflating them, so the stream must already be in the
            // form the method field (Z_DEFLATED) announces.
            ASSERT_EQ(zipOpenNewFileInZip2_64(zip, part.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                              Z_DEFLATED, Z_DEFAULT_COMPRESSION, 1, 1),
                      ZIP_OK);
            zipWriteInFileInZip(zip, found->second.bytes.data(),
                                static_cast<unsigned>(found->second.bytes.size()));
            // Closing in raw mode takes size and checksum from the caller instead of from the data
            // that was written. This is what lets a test declare numbers that are wrong for the
            // stream.
            zipCloseFileInZipRaw64(zip, found->second.size, found->second.crc);
        } else if (part.claimed_size) {
            // Method 0 with raw mode: a few bytes are stored while the header may claim gigabytes.
            // The checksum is given as 0 and does not describe the content, so such an entry suits
            // tests that expect a refusal over the size.
            ASSERT_EQ(zipOpenNewFileInZip2_64(zip, part.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                              0, 0, 1, 1),
                      ZIP_OK);
            zipWriteInFileInZip(zip, part.content.data(), static_cast<unsigned>(part.content.size()));
            zipCloseFileInZipRaw64(zip, *part.claimed_size, 0);
        } else {
            // The ordinary way, not raw: minizip deflates the content, or stores it when method
            // and level are 0, and records the true size and CRC-32 when the entry is closed.
            ASSERT_EQ(zipOpenNewFileInZip64(zip, part.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                            part.stored ? 0 : Z_DEFLATED,
                                            part.stored ? 0 : Z_DEFAULT_COMPRESSION, 0),
                      ZIP_OK);
            zipWriteInFileInZip(zip, part.content.data(), static_cast<unsigned>(part.content.size()));
            zipCloseFileInZip(zip);
        }
    }
    // Writes the archive's central directory, by which a reader finds the entries. Until this call
    // the file is no complete zip, so nothing may read it earlier.
    zipClose(zip, nullptr);
}

// The raw deflate stream of `text` (as a zip entry holds it), with its true size and CRC-32.
deflated_entry deflate_raw(std::string_view text) {
    // Zeroed on purpose: zlib reads zalloc, zfree and opaque during initialisation, and null there
    // selects its own allocator.
    z_stream stream{};
    // Negative window bits (-15) select a raw deflate stream with a 32 KB window. With +15 zlib
    // would wrap the data in its own header and trailer, which a zip entry does not hold.
    EXPECT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound() needs the initialised stream, hence the order. It gives an upper limit for
    // the compressed size, so a single deflate() call with Z_FINISH has room to finish and must
    // return Z_STREAM_END below.
    std::string out(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
    // zlib declares next_in without const unless told otherwise; deflate() just reads from it, so
    // the cast does not lead to a write into `text`.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // The buffer was sized for the worst case. Without this cut the entry would carry zero bytes
    // after the end of the stream.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    // Taken over the text before compression, starting from 0, zlib's initial CRC value. A zip
    // header holds the checksum of the uncompressed data.
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
    return {out, text.size(), static_cast<std::uint32_t>(crc)};
}

// Wraps cell data in a whole worksheet part. The data goes in unescaped, so damaged markup reaches
// the reader as written. The dimension says A1 whatever the cells are; the tests with wider data
// thus also show that the reader does not trust it. `after` lands behind </sheetData>, the place
// of merged cells, hyperlinks and page margins.
std::string worksheet(std::string_view sheet_data, std::string_view after = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"" +
           std::string(main_ns) + "\" xmlns:r=\"" + std::string(rel_ns) +
           "\"><dimension ref=\"A1\"/><sheetData>" + std::string(sheet_data) + "</sheetData>" +
           std::string(after) + "</worksheet>";
}

// Each item is the markup inside one <si>, not plain text, so it may hold rich text runs and must
// already be escaped. A cell's index is the item's position in the vector, counted from 0.
std::string shared_strings(const std::vector<std::string>& items) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"" + std::string(main_ns) +
                      "\" count=\"" + std::to_string(items.size()) + "\">";
    // Items are joined in the given order; changing the order of a list changes which text each
    // t="s" cell refers to.
    for (const auto& item : items) {
        xml += "<si>" + item + "</si>";
    }
    return xml + "</sst>";
}

// A stylesheet with the given custom formats and one cell format per listed number format id.
std::string styles(const std::vector<std::pair<int, std::string>>& custom,
                   const std::vector<int>& cell_formats) {
    // Format codes go into an attribute unescaped, so a quote inside a code must be passed as
    // &quot;, as test_styles() does for 0.00" d".
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><styleSheet xmlns=\"" + std::string(main_ns) + "\">";
    xml += "<numFmts count=\"" + std::to_string(custom.size()) + "\">";
    for (const auto& [id, code] : custom) {
        xml += "<numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"" + code + "\"/>";
    }
    // The cellStyleXfs block holds a date format (14) that no cell refers to. A reader that
    // counted it among the cell formats would shift every index by one and take style 0 for a
    // date.
    xml += "</numFmts><cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs><cellXfs>";
    // The position in `cell_formats` is the number a cell gives in its s attribute; for {0, 14,
    // 21}, s="1" means format 14.
    for (int id : cell_formats) {
        xml += "<xf numFmtId=\"" + std::to_string(id) + "\" fontId=\"0\" applyNumberFormat=\"1\"/>";
    }
    return xml + "</cellXfs></styleSheet>";
}

struct sheet_spec {
    // Put into the workbook's name attribute as it stands, so a name with & or < has to be given
    // in escaped form. The reader is expected to return it decoded.
    std::string name;
    std::string xml;  // the worksheet part; empty for a chart sheet
    bool chart = false;
};

// Describes a workbook by its sheets and options. Nothing is checked for consistency: a test may
// leave out a part that is still referred to, add one twice, or edit the list parts() returns
// before writing it.
struct package {
    std::vector<sheet_spec> sheets;
    // When unset, neither the shared-strings part nor the relationship naming it is written. That
    // differs from setting it and omitting the part, where the relationship stays and points at
    // nothing; the reader words the two refusals differently.
    std::optional<std::string> strings;
    // Like `strings`, this governs both the part and its relationship. Cells may carry an s
    // attribute without it, but tests that expect dates need test_styles() here.
    std::optional<std::string> styles;
    bool date1904 = false;
    // Added after `omit` has been applied, so a part can be dropped and replaced by another under
    // the same name, or written a second time to get a duplicate entry.
    std::vector<zip_part> extra;
    std::vector<std::string> omit;  // parts left out on purpose (extra parts are kept)
    std::string workbook_override;  // replaces the workbook part when set

    // Builds the parts anew on each call, so the caller owns the list and may change it. The
    // workbook part and its relationships are composed side by side in the loop over the sheets,
    // which keeps each r:id matched with its target.
    [[nodiscard]] std::vector<zip_part> parts() const {
        std::vector<zip_part> result;
        result.push_back(
            {"[Content_Types].xml",
             "<?xml version=\"1.0\"?><Types "
             "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Override "
             "PartName=\"/xl/workbook.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/"
             "></Types>",
             {}});
        result.push_back(
            {"_rels/.rels",
             "<?xml version=\"1.0\"?><Relationships "
             "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
             "Id=\"rId1\" Type=\"" +
                 std::string(rel_ns) + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>",
             {}});
        // Sheets are tied to their parts by r:id alone: the workbook lists name and id, the
        // relationships map the id to a path. The date system is an attribute of workbookPr and is
        // written just when the 1904 one is asked for.
        std::string workbook = "<?xml version=\"1.0\"?><workbook xmlns=\"" + std::string(main_ns) +
                               "\" xmlns:r=\"" + std::string(rel_ns) + "\"><workbookPr" +
                               (date1904 ? " date1904=\"1\"" : "") + "/><sheets>";
        std::string rels =
            "<?xml version=\"1.0\"?><Relationships "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
        // Ids and file names count from 1 in sheet order, so the first sheet is
        // xl/worksheets/sheet1.xml, the path the damaging tests look for. Chart sheets use up a
        // number too: with a chart first, the data sheet after it becomes sheet2.xml.
        for (std::size_t idx = 0; idx < sheets.size(); ++idx) {
            const auto number = std::to_string(idx + 1);
            workbook += "<sheet name=\"" + sheets[idx].name + "\" sheetId=\"" + number + "\" r:id=\"rId" +
                        number + "\"/>";
            // A chart sheet differs by relationship type and folder, and its part has no cell
            // data. The reader has to tell it from a worksheet by these, since the workbook lists
            // both alike.
            if (sheets[idx].chart) {
                rels += "<Relationship Id=\"rId" + number + "\" Type=\"" + std::string(rel_ns) +
                        "/chartsheet\" Target=\"chartsheets/sheet" + number + ".xml\"/>";
                result.push_back({"xl/chartsheets/sheet" + number + ".xml", "<chartsheet/>", {}});
            } else {
                rels += "<Relationship Id=\"rId" + number + "\" Type=\"" + std::string(rel_ns) +
                        "/worksheet\" Target=\"worksheets/sheet" + number + ".xml\"/>";
                result.push_back({"xl/worksheets/sheet" + number + ".xml", sheets[idx].xml, {}});
            }
        }
        workbook += "</sheets></workbook>";
        // The ids rIdS and rIdT hold no digits and so cannot collide with the rId1, rId2 and so on
        // given to the sheets.
        if (strings) {
            rels += "<Relationship Id=\"rIdS\" Type=\"" + std::string(rel_ns) +
                    "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
            result.push_back({"xl/sharedStrings.xml", *strings, {}});
        }
        if (styles) {
            rels += "<Relationship Id=\"rIdT\" Type=\"" + std::string(rel_ns) +
                    "/styles\" Target=\"styles.xml\"/>";
            result.push_back({"xl/styles.xml", *styles, {}});
        }
        rels += "</Relationships>";
        // The workbook and its relationships come after the sheets because their text is complete
        // only when the loop is done. A reader must therefore find parts by name and not by their
        // place in the archive.
        result.push_back({"xl/workbook.xml", workbook_override.empty() ? workbook : workbook_override, {}});
        result.push_back({"xl/_rels/workbook.xml.rels", rels, {}});
        // Removes the part but not the references to it in the workbook or the relationships,
        // which is how the tests get a part that is named but missing. The filter runs before the
        // extras are added, so those are not affected.
        std::erase_if(result, [this](const zip_part& part) {
            return std::find(omit.begin(), omit.end(), part.name) != omit.end();
        });
        for (const auto& part : extra) {
            result.push_back(part);
        }
        return result;
    }

    // Returns the path for the read that follows. With the default name a second call in the same
    // folder replaces the first book, so a path kept from an earlier call then leads to the newer
    // content.
    [[nodiscard]] fs::path write(const temp_folder& folder, std::string_view name = "book.xlsx") const {
        const fs::path file = folder / name;
        write_zip(file, parts());
        return file;
    }
};

package one_sheet(std::string_view sheet_data) {
    package book;
    // The sheet's name is fixed here; tests that read by name pass «Лист1», and the refusal
    // messages quote it.
    book.sheets.push_back({"Лист1", worksheet(sheet_data)});
    return book;
}

using cell_list = std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>>;

// Reads the whole workbook and reduces one sheet to (row, column, text), both counted from 1, in
// the order the reader gives them. Comparing the list therefore checks the order and the absence
// of empty cells as well. `sheet` counts from 0, and at() throws when there is no such sheet.
cell_list texts_of(const fs::path& file, std::size_t sheet = 0) {
    const auto sheets = orvella::read_workbook_texts(file);
    cell_list result;
    for (const auto& item : sheets.at(sheet).cells) {
        result.emplace_back(item.row, item.column, item.text);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// The text of one stored cell.

// Cell formats of the stylesheet below, by index.
enum style_index {
    // Each value is a position in the cell format list of test_styles(), {0, 14, 21, 46, 164, 165,
    // 22, 10}, and is written as the cell's s attribute. The two lists have to be changed
    // together.
    general = 0,
    date_builtin = 1,     // 14, mm-dd-yy
    time_builtin = 2,     // 21, h:mm:ss
    elapsed_builtin = 3,  // 46, [h]:mm:ss
    date_custom = 4,      // dd.mm.yyyy
    quoted_d = 5,         // 0.00" d" is no date format
    // Position 6 holds built-in format 22, a date with a time of day.
    date_time_builtin = 6,
    // Position 7 holds built-in format 10, a percentage. It shows that a number format which is no
    // date leaves the value as it is: 0.125 stays "0.125" and does not become 12.5%.
    percent = 7,
};

std::string test_styles() {
    // Custom format ids start at 164, as lower ones are kept for built-in formats. The second code
    // has its d inside quotes, so a check that merely looks for date letters would wrongly turn
    // 45063 into a date.
    return styles({{164, "dd.mm.yyyy"}, {165, "0.00&quot; d&quot;"}}, {0, 14, 21, 46, 164, 165, 22, 10});
}

std::string test_strings() {
    // Tests refer to these by position: 0 is plain text, 1 is empty, 2 has rich text runs, 3 has
    // escapes, 4 a phonetic guide and 5 outer spaces. Append new strings at the end, or the
    // indices in the cells change their meaning.
    return shared_strings({
        "<t>обычный текст</t>",
        "<t></t>",
        "<r><rPr><b/></rPr><t>Жирный</t></r><r><t xml:space=\"preserve\"> и "
        "</t></r><r><rPr><i/></rPr><t>курсив</t></r>",
        "<t>ABC_x000D_DEF_x005F_x000A_</t>",
        "<t>東京</t><rPh sb=\"0\" eb=\"2\"><t>トウキョウ</t></rPh>",
        "<t xml:space=\"preserve\">  пробелы  </t>",
    });
}

struct text_case {
    const char* label;
    std::string cell_xml;             // one <c> element at A1
    std::optional<std::string> text;  // empty: the cell is omitted
};

// Each case is a single cell at A1 and the text it must read as. An empty optional means that the
// cell must not be reported at all, which differs from being reported with an empty text.
std::vector<text_case> text_cases() {
    // Writes a cell without a t attribute, which makes its value a number; whether that number is
    // a date depends on the style alone. The value is passed as text, so spellings such as "0012"
    // or "-0.0" arrive unchanged.
    const auto number = [](const char* value, int style = general) {
        return "<c r=\"A1\" s=\"" + std::to_string(style) + "\"><v>" + value + "</v></c>";
    };
    // Dates here follow the 1900 system. Serials 1 to 59 count from 1899-12-31 and the others from
    // 1899-12-30, because that system has a 29 February 1900 which never was: 59 and 60 both give
    // 1900-02-28, and 61 gives 1900-03-01. The fraction is the time of day, rounded to the
    // millisecond: 0.5729166667 of 86,400 seconds is 49,500.000003, so 13:45:00. A serial below 1
    // with a date format, such as 0, reads as a bare time, while the elapsed format turns
    // 1.104166… into "1 day, 2:30:00".
    return {
        {"integer", number("12"), "12"},
        {"integer with leading zeros", number("0012"), "12"},
        {"whole float", number("12.0"), "12"},
        {"negative zero", number("-0.0"), "0"},
        {"fraction", number("12.5"), "12.5"},
        {"shortest round trip", number("0.30000000000000004"), "0.30000000000000004"},
        {"small exponent", number("1E-5"), "1e-05"},
        {"negative small", number("-2.5E-7"), "-2.5e-07"},
        {"large whole float", number("1.5E+21"), "1500000000000000000000"},
        {"whole float beyond 2^53", number("6.02214076E+23"), "602214075999999987023872"},
        {"integer literal beyond 64 bits", number("123456789012345678901234567890"),
         "123456789012345678901234567890"},
        {"percent format stays a number", number("0.125", percent), "0.125"},
        {"true", "<c r=\"A1\" t=\"b\"><v>1</v></c>", "True"},
        {"false", "<c r=\"A1\" t=\"b\"><v>0</v></c>", "False"},
        {"error", "<c r=\"A1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>", "#DIV/0!"},
        {"formula text", "<c r=\"A1\" t=\"str\"><f>A2&amp;\"x\"</f><v>итог</v></c>", "итог"},
        {"formula number", "<c r=\"A1\"><f>1+1</f><v>2</v></c>", "2"},
        {"formula without cached value", "<c r=\"A1\"><f>1+1</f></c>", std::nullopt},
        {"formula with empty text", "<c r=\"A1\" t=\"str\"><f>\"\"</f><v></v></c>", std::nullopt},
        {"styled blank", "<c r=\"A1\" s=\"1\"/>", std::nullopt},
        {"shared string", "<c r=\"A1\" t=\"s\"><v>0</v></c>", "обычный текст"},
        {"empty shared string", "<c r=\"A1\" t=\"s\"><v>1</v></c>", std::nullopt},
        {"rich text runs", "<c r=\"A1\" t=\"s\"><v>2</v></c>", "Жирный и курсив"},
        {"escapes decoded", "<c r=\"A1\" t=\"s\"><v>3</v></c>", "ABC\rDEF_x000A_"},
        {"phonetic run left out", "<c r=\"A1\" t=\"s\"><v>4</v></c>", "東京"},
        {"spaces kept", "<c r=\"A1\" t=\"s\"><v>5</v></c>", "  пробелы  "},
        {"inline string", "<c r=\"A1\" t=\"inlineStr\"><is><t>строка</t></is></c>", "строка"},
        {"inline rich text", "<c r=\"A1\" t=\"inlineStr\"><is><r><t>a</t></r><r><t>b</t></r></is></c>", "ab"},
        {"inline escape", "<c r=\"A1\" t=\"inlineStr\"><is><t>a_x000A_b</t></is></c>", "a\nb"},
        {"inline empty", "<c r=\"A1\" t=\"inlineStr\"><is><t></t></is></c>", std::nullopt},
        {"ISO date", "<c r=\"A1\" t=\"d\"><v>2021-01-01</v></c>", "2021-01-01"},
        {"ISO date-time", "<c r=\"A1\" t=\"d\"><v>2021-01-01T10:10:10</v></c>", "2021-01-01 10:10:10"},
        {"ISO date-time with fraction", "<c r=\"A1\" t=\"d\"><v>2021-01-01T10:10:10.5Z</v></c>",
         "2021-01-01 10:10:10.500000"},
        {"ISO time", "<c r=\"A1\" t=\"d\"><v>10:10:10</v></c>", "10:10:10"},
        {"built-in date", number("45063", date_builtin), "2023-05-17 00:00:00"},
        {"custom date", number("45063", date_custom), "2023-05-17 00:00:00"},
        {"date-time rounded to the millisecond", number("45063.5729166667", date_time_builtin),
         "2023-05-17 13:45:00"},
        {"milliseconds kept", number("45063.000005787", date_builtin), "2023-05-17 00:00:00.500000"},
        {"time of day", number("0.385416666666667", time_builtin), "09:15:00"},
        {"midnight", number("0", date_builtin), "00:00:00"},
        {"elapsed time", number("1.10416666666667", elapsed_builtin), "1 day, 2:30:00"},
        {"quoted d is no date", number("45063", quoted_d), "45063"},
        {"serial 1 is 1900-01-01", number("1", date_builtin), "1900-01-01 00:00:00"},
        {"serial 59 is 1900-02-28", number("59", date_builtin), "1900-02-28 00:00:00"},
        {"fictitious 1900-02-29 reads 1900-02-28", number("60", date_builtin), "1900-02-28 00:00:00"},
        {"serial 61 is 1900-03-01", number("61", date_builtin), "1900-03-01 00:00:00"},
        {"negative serial", number("-1", date_builtin), "1899-12-29 00:00:00"},
        {"date beyond year 9999", number("2958466", date_builtin), "#VALUE!"},
        {"style index beyond the stylesheet", number("45063", 99), "45063"},
    };
}

TEST(XlsxReaderTest, CellTextsFollowTheReferenceForms) {
    temp_folder folder;
    for (const auto& item : text_cases()) {
        // The book is written afresh for each case under the same name, so the label is what tells
        // which case failed.
        SCOPED_TRACE(item.label);
        package book = one_sheet("<row r=\"1\">" + item.cell_xml + "</row>");
        book.strings = test_strings();
        book.styles = test_styles();
        const auto cells = texts_of(book.write(folder));
        if (item.text) {
            // Asserted, not just expected, because the next line takes the first cell and there
            // may be none.
            ASSERT_EQ(cells.size(), 1U);
            EXPECT_EQ(std::get<2>(cells[0]), *item.text);
        } else {
            EXPECT_TRUE(cells.empty())
                << "read as \"" << (cells.empty() ? "" : std::get<2>(cells[0])) << "\"";
        }
    }
}

// The 1904 system counts from 1904-01-01 and has no invented leap day: serial 59 is the real
// 1904-02-29. Against the 1900 system a date moves by 1,462 days, so 45063.5 becomes 2027-05-18
// 12:00 instead of 2023-05-17 12:00. Serial 0 still reads as a bare time, and E1, having no date
// style, stays a number.
TEST(XlsxReaderTest, DatesFollowThe1904SystemWhenTheWorkbookSaysSo) {
    temp_folder folder;
    package book = one_sheet(
        "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>0</v></c><c r=\"B1\" s=\"1\"><v>1</v></c><c r=\"C1\" "
        "s=\"1\"><v>59</v></c>"
        "<c r=\"D1\" s=\"1\"><v>45063.5</v></c><c r=\"E1\"><v>45063</v></c></row>");
    book.styles = test_styles();
    book.date1904 = true;
    EXPECT_EQ(texts_of(book.write(folder)), (cell_list{{1, 1, "00:00:00"},
                                                       {1, 2, "1904-01-02 00:00:00"},
                                                       {1, 3, "1904-02-29 00:00:00"},
                                                       {1, 4, "2027-05-18 12:00:00"},
                                                       {1, 5, "45063"}}));
}

// A missing reference means one past the previous position, not the count of elements so far.
// After E1 the next cell is F1, and after row 5 the next row is 6. The empty <c/> in the last row
// is not reported but still uses up column A, so its neighbour lands in B6.
TEST(XlsxReaderTest, CellsAndRowsWithoutReferenceFollowThePreviousOne) {
    temp_folder folder;
    const package book = one_sheet(
        "<row><c><v>1</v></c><c><v>2</v></c><c r=\"E1\"><v>5</v></c><c><v>6</v></c></row>"
        "<row><c t=\"inlineStr\"><is><t>x</t></is></c></row>"
        "<row r=\"5\"><c><v>7</v></c></row>"
        "<row><c/><c><v>8</v></c></row>");
    EXPECT_EQ(
        texts_of(book.write(folder)),
        (cell_list{
            {1, 1, "1"}, {1, 2, "2"}, {1, 5, "5"}, {1, 6, "6"}, {2, 1, "x"}, {5, 1, "7"}, {6, 2, "8"}}));
}

// Row 2 comes before row 1 and again after it, and C1 stands before A1. The reader has to sort,
// and B2 must appear once, with the later value 4 in place of 1.
TEST(XlsxReaderTest, CellsComeOutInRowAndColumnOrderAndALaterDuplicateWins) {
    temp_folder folder;
    const package book = one_sheet(
        "<row r=\"2\"><c r=\"B2\"><v>1</v></c></row><row r=\"1\"><c r=\"C1\"><v>2</v></c><c "
        "r=\"A1\"><v>3</v></c>"
        "</row><row r=\"2\"><c r=\"B2\"><v>4</v></c></row>");
    EXPECT_EQ(texts_of(book.write(folder)), (cell_list{{1, 1, "3"}, {1, 3, "2"}, {2, 2, "4"}}));
}

// Elements are matched by their local names, in the sheet and in the shared strings alike. A
// reader that compared whole tag names would find neither x:row nor x:si and return an empty
// sheet.
TEST(XlsxReaderTest, NamespacePrefixesAreIgnored) {
    temp_folder folder;
    package book;
    book.sheets.push_back(
        {"x", "<?xml version=\"1.0\"?><x:worksheet xmlns:x=\"" + std::string(main_ns) +
                  "\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\" t=\"s\"><x:v>0</x:v></x:c>"
                  "<x:c r=\"B1\"><x:v>2.5</x:v></x:c></x:row></x:sheetData></x:worksheet>"});
    book.strings = "<?xml version=\"1.0\"?><x:sst xmlns:x=\"" + std::string(main_ns) +
                   "\"><x:si><x:t>префикс</x:t></x:si></x:sst>";
    EXPECT_EQ(texts_of(book.write(folder)), (cell_list{{1, 1, "префикс"}, {1, 2, "2.5"}}));
}

TEST(XlsxReaderTest, AFormulaWithoutAComputedValueReadsEmptyOrIsRefusedWhenAsked) {
    // Some tools save formulas without computing them. Such a cell reads as empty; a caller that
    // checks every value asks for the sheet to be refused instead, naming the first such cell.
    temp_folder folder;
    // The plain markup goes through the cell scan, the comment sends the cell through the parser.
    for (const std::string formula : {"<f>42+0</f>", "<!-- by hand --><f>42+0</f>"}) {
        SCOPED_TRACE(formula);
        // Row 2 has two formulas without values, AB2 and AC2; the refusal has to name the first
        // one met. A1 has a formula with a stored value and must not count as one.
        const auto file = one_sheet(
                              "<row r=\"1\"><c r=\"A1\"><f>1+1</f><v>2</v></c></row><row r=\"2\"><c "
                              "r=\"A2\"><v>7</v></c><c r=\"AB2\">" +
                              formula + "</c><c r=\"AC2\"><f>1</f></c></row>")
                              .write(folder);
        // Without the option the two uncomputed cells are left out like blank ones, and the file
        // reads without complaint.
        EXPECT_EQ(texts_of(file), (cell_list{{1, 1, "2"}, {2, 1, "7"}}));
        EXPECT_THROW_MSG(
            (void)orvella::read_sheet(file, "Лист1", {.refuse_formulas_without_values = true}),
            orvella::formula_without_value,
            "В файле «book.xlsx» на листе «Лист1» есть формулы без вычисленных значений (первая — в "
            "ячейке AB2). Откройте файл в Excel и сохраните его");
    }
    // The counterpart: a formula that has its value passes even with the option set. The sheet has
    // just one row, which becomes the header, so the value shows up as a column name.
    const auto computed = one_sheet("<row r=\"1\"><c r=\"A1\"><f>1+1</f><v>2</v></c></row>").write(folder);
    EXPECT_EQ(orvella::read_sheet(computed, "Лист1", {.refuse_formulas_without_values = true}).columns,
              std::vector<std::string>{"2"});
}

TEST(XlsxReaderTest, PartNamesAreFoundDespiteCaseBackslashesAndAbsoluteTargets) {
    temp_folder folder;
    package book = one_sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
    // The sheet and the relationships are both taken out, and `extra` brings them back in awkward
    // spellings. The replacement sheet holds 42 where the original held 1, so the result shows
    // which of them was read.
    book.omit = {"xl/worksheets/sheet1.xml", "xl/_rels/workbook.xml.rels"};
    // The target starts with a slash and has a ".." step, so it resolves to
    // xl/worksheets/sheet1.xml. The archive entry has other letter case and backslashes; the two
    // meet only if both are brought to one form before they are compared.
    book.extra = {
        {"XL\\Worksheets\\Sheet1.xml", worksheet("<row r=\"1\"><c r=\"A1\"><v>42</v></c></row>"), {}},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
         "Id=\"rId1\" Type=\"" +
             std::string(rel_ns) +
             "/worksheet\" Target=\"/xl/worksheets/../worksheets/sheet1.xml\"/></Relationships>",
         {}},
    };
    EXPECT_EQ(texts_of(book.write(folder)), (cell_list{{1, 1, "42"}}));
}

// In CDATA, &amp; is plain text and stays as five characters. Literal line ends, \r\n as well as a
// lone \r, become \n as XML demands, while the reference &#13; gives a real carriage return that
// must survive. Attribute values in single quotes count like those in double quotes.
TEST(XlsxReaderTest, MarkupAroundTheCellsIsReadAsXmlWants) {
    temp_folder folder;
    package book = one_sheet(
        "<!-- a comment --><?pi data?><row r=\"1\">\r\n  <c r=\"A1\" "
        "t=\"inlineStr\"><is><t><![CDATA[<b>&amp;</b>]]></t></is></c>"
        "<c r=\"B1\" t=\"inlineStr\"><is><t>&#1055;&#x440;&#x438;&#1074;&#1077;&#1090; "
        "&lt;&gt;&amp;&quot;&apos;</t></is></c>"
        "<c r=\"C1\" t=\"inlineStr\"><is><t>a\r\nb\rc&#13;d</t></is></c>"
        "<c r='D1' t='str'><v>одинарные кавычки</v></c></row>");
    EXPECT_EQ(texts_of(book.write(folder)), (cell_list{{1, 1, "<b>&amp;</b>"},
                                                       {1, 2, "Привет <>&\"'"},
                                                       {1, 3, "a\nb\nc\rd"},
                                                       {1, 4, "одинарные кавычки"}}));
}

TEST(XlsxReaderTest, LargePartsReadTheSameAcrossChunkBoundaries) {
    // Several hundred kilobytes of multi-byte texts, entities and line breaks, so that the
    // reader's chunks end inside characters, entities and line-break pairs.
    temp_folder folder;
    std::string data;
    std::vector<std::string> strings;
    cell_list expected;
    for (std::uint32_t row = 1; row <= 6000; ++row) {
        // Each text has one &, one < and one >, a line-break pair, two-byte letters and a
        // four-byte emoji, so a chunk can end in the middle of any of these.
        const std::string text = "Ёжик №" + std::to_string(row) + " — «ёлочки» & <теги>\r\nстрока 😇";
        std::string stored = text;
        // The ampersand goes first; replaced last, it would also hit the & of the &lt; and &gt;
        // put in below. Moving on by 5, the length of "&amp;", keeps the loop from finding the &
        // it has just written.
        for (std::size_t pos = 0; (pos = stored.find('&', pos)) != std::string::npos; pos += 5) {
            stored.replace(pos, 1, "&amp;");
        }
        // Steps over the four characters of "&lt;" that were put in; the next loop does the same
        // for "&gt;".
        for (std::size_t pos = 0; (pos = stored.find('<', pos)) != std::string::npos; pos += 4) {
            stored.replace(pos, 1, "&lt;");
        }
        for (std::size_t pos = 0; (pos = stored.find('>', pos)) != std::string::npos; pos += 4) {
            stored.replace(pos, 1, "&gt;");
        }
        std::string read = text;
        // The expected text has \n where the markup has \r\n, as an XML parser joins the pair. If
        // a chunk ended between the two characters and each were handled alone, two line breaks
        // would come out.
        read.replace(read.find("\r\n"), 2, "\n");
        strings.push_back("<t>" + stored + "</t>");
        // Column A takes the text through the shared strings and column B inline, so both paths
        // are tested with the same content. Shared-string indices start at 0, hence row - 1.
        data += "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) + "\" t=\"s\"><v>" +
                std::to_string(row - 1) + "</v></c><c r=\"B" + std::to_string(row) +
                "\" t=\"inlineStr\"><is><t>" + stored + "</t></is></c></row>";
        expected.emplace_back(row, 1, read);
        expected.emplace_back(row, 2, read);
    }
    package book = one_sheet(data);
    book.strings = shared_strings(strings);
    EXPECT_EQ(texts_of(book.write(folder)), expected);
}

// A sheet of `rows` rows of three numbers, followed by `trailer` after the cell data.
std::string big_sheet(std::uint32_t rows, std::string_view trailer = "") {
    std::string data;
    // About 90 bytes a row, a rough lower figure that saves most of the regrowing. The actual
    // markup is longer: a row with a five-digit number takes 137 bytes.
    data.reserve(rows * 90U);
    for (std::uint32_t row = 1; row <= rows; ++row) {
        const auto number = std::to_string(row);
        // Three kinds of cell with values that follow from the row number: N as an integer, N.5 as
        // a fraction and "rN" as text. A test can thus check any row without keeping a copy of the
        // sheet. For 120,000 rows this makes some 16 MB of markup.
        data += "<row r=\"" + number + "\"><c r=\"A" + number + "\"><v>" + number + "</v></c><c r=\"B" +
                number + "\"><v>" + number + ".5</v></c><c r=\"C" + number + "\" t=\"inlineStr\"><is><t>r" +
                number + "</t></is></c></row>";
    }
    return worksheet(data, trailer);
}

TEST(XlsxReaderTest, LargeSheetsReadCompletelyAndStopEarlyCleanly) {
    // Sheets of many megabytes are inflated on a second thread; the result must not change, and
    // stopping at the end of the cell data (with megabytes still to come) must end cleanly.
    temp_folder folder;
    // 150,000 merged ranges make about five megabytes behind the cell data, which the reader has
    // no need of once the cells are read.
    std::string trailer = "<mergeCells>";
    for (int idx = 1; idx <= 150'000; ++idx) {
        trailer += "<mergeCell ref=\"D" + std::to_string(idx) + ":E" + std::to_string(idx) + "\"/>";
    }
    trailer += "</mergeCells>";
    package book;
    book.sheets.push_back({"Лист1", big_sheet(120'000, trailer)});
    const auto file = book.write(folder);
    const auto sheet = orvella::read_sheet(file, "Лист1", {.mode = read_mode::value});
    // Row 1 becomes the header, so 120,000 sheet rows leave 119,999 rows of data.
    ASSERT_EQ(sheet.row_count(), 119'999U);
    // Checks one row in 997, spread over the whole sheet; the last row is checked on its own
    // below, since the steps need not land on it.
    for (std::size_t idx = 0; idx < sheet.row_count(); idx += 997) {
        // Index 0 is sheet row 2: one step for the header, one for counting from zero.
        const auto number = static_cast<std::int64_t>(idx + 2);
        ASSERT_EQ(sheet.rows[idx], (orvella::table_row{cell(number), cell(static_cast<double>(number) + 0.5),
                                                       cell("r" + std::to_string(number))}));
    }
    EXPECT_EQ(sheet.rows.back()[2], cell("r120000"));
}

TEST(XlsxReaderTest, ProgressComesChunkByChunkAndWhatItThrowsStopsTheReading) {
    // A sheet read in one thread and one large enough to be inflated and parsed on threads of
    // their own: both report the bytes read as they go, and a throw from the report (a run's
    // cancellation) ends the reading at that chunk, not at the end of the sheet.
    struct stop_reading {};
    // A type local to this test, so no handler in the reader for its own or the standard
    // exceptions can match it by type. It must come out unchanged.
    struct row {
        const char* name;
        std::uint32_t rows;
    };
    for (const row r : {row{"read in one thread", 20'000}, row{"read on threads of its own", 120'000}}) {
        SCOPED_TRACE(r.name);
        temp_folder folder;
        package book;
        book.sheets.push_back({"Лист1", big_sheet(r.rows)});
        const auto file = book.write(folder);

        std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
        // The callback gets the bytes done and the total. The reports are collected here and
        // judged afterwards, so a failing check does not interfere with the reading.
        const auto whole =
            orvella::read_sheet(file, "Лист1", {.progress = [&](std::uint64_t done, std::uint64_t total) {
                                    reports.emplace_back(done, total);
                                }});
        EXPECT_EQ(whole.row_count(), r.rows - 1);
        // Several reports must come; a reader that reported just the start and the end would fail
        // here.
        ASSERT_GT(reports.size(), 3U);
        // The first report comes before anything has been read, so a caller learns the total at
        // the outset.
        EXPECT_EQ(reports.front().first, 0U);
        const std::uint64_t total = reports.front().second;
        // A row of this sheet takes more than 90 bytes of markup, so the total has to be the
        // inflated size; repetitive rows like these shrink far below that in the archive.
        EXPECT_GT(total, std::uint64_t{r.rows} * 90U);
        for (std::size_t idx = 1; idx < reports.size(); ++idx) {
            // The total may not change on the way, and the amount done must grow strictly: two
            // equal reports in a row would fail.
            EXPECT_EQ(reports[idx].second, total);
            EXPECT_GT(reports[idx].first, reports[idx - 1].first);
        }
        // The last report reaches the total exactly, so a progress bar driven by it ends full.
        EXPECT_EQ(reports.back().first, total);

        int calls = 0;
        EXPECT_THROW((void)orvella::read_sheet(file, "Лист1",
                                               {.progress =
                                                    [&](std::uint64_t, std::uint64_t) {
                                                        // Throws at the second report, when reading is under
                                                        // way, and not at the first one, which comes at zero
                                                        // bytes.
                                                        if (++calls == 2) {
                                                            throw stop_reading{};
                                                        }
                                                    }}),
                     stop_reading);
        // No further report may follow the throw. In the larger case this also shows that the work
        // on other threads does not go on reporting.
        EXPECT_EQ(calls, 2);
    }
}

TEST(XlsxReaderTest, DamageDeepInsideALargeSheetIsRefused) {
    temp_folder folder;
    package book;
    book.sheets.push_back({"Лист1", big_sheet(120'000)});
    const auto file = book.write(folder);
    // Overwrite a stretch in the middle of the compressed sheet.
    std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
    // The sheet is by far the largest part, so the middle of the file lies within its compressed
    // data. The zip directory at the end stays whole, and the package therefore opens; the damage
    // shows up while the sheet is being read.
    bytes.seekp(static_cast<std::streamoff>(fs::file_size(file) / 2));
    const std::string noise(4096, '\x5A');
    bytes.write(noise.data(), static_cast<std::streamsize>(noise.size()));
    // Closed before the read so that the buffered bytes are on disk; otherwise the reader might
    // still see the undamaged file.
    bytes.close();
    EXPECT_THROW((void)orvella::read_workbook_texts(file), orvella::not_a_workbook);
}

TEST(XlsxReaderTest, PartsInOtherEncodingsAreReadToo) {
    temp_folder folder;
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?><worksheet xmlns=\"" + std::string(main_ns) +
        "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Привет</t></is></c>"
        "</row></sheetData></worksheet>";
    // The same document in UTF-16 little-endian with a byte order mark.
    std::u16string wide;
    // A small UTF-8 decoder for this document alone: it knows one- and two-byte sequences, enough
    // for ASCII and Cyrillic, so the text above may hold nothing beyond U+07FF.
    for (std::size_t idx = 0; idx < xml.size();) {
        const auto byte = static_cast<unsigned char>(xml[idx]);
        if (byte < 0x80) {
            wide.push_back(byte);
            idx += 1;
        } else {
            // Joins the low five bits of the first byte and the low six of the second. For П,
            // stored as D0 9F, that is 0x10 << 6 | 0x1F = 0x41F.
            wide.push_back(static_cast<char16_t>(((byte & 0x1F) << 6) |
                                                 (static_cast<unsigned char>(xml[idx + 1]) & 0x3F)));
            idx += 2;
        }
    }
    // The byte order mark FF FE announces little-endian order; the low byte of each unit is
    // therefore written before the high one below.
    std::string encoded = "\xFF\xFE";
    for (char16_t unit : wide) {
        encoded.push_back(static_cast<char>(unit & 0xFF));
        encoded.push_back(static_cast<char>(unit >> 8));
    }
    package book;
    book.sheets.push_back({"Лист1", encoded});
    EXPECT_EQ(texts_of(book.write(folder)), (cell_list{{1, 1, "Привет"}}));
}

// ---------------------------------------------------------------------------------------------
// Sheets.

TEST(XlsxReaderTest, SheetNamesAreListedInWorkbookOrderWithoutReadingCells) {
    // The names of a workbook come from its workbook part alone. The third one is stored escaped
    // and has to come back decoded, and the chart sheet keeps its place in the list.
    temp_folder folder;
    package book;
    book.sheets = {{"Данные", worksheet("")}, {"Диаграмма", "", true}, {"Скрытый & <лист>", worksheet("")}};
    book.sheets[2].name = "Скрытый &amp; &lt;лист&gt;";
    book.omit = {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet3.xml"};  // listing never opens them
    EXPECT_EQ(orvella::list_sheet_names(book.write(folder)),
              (std::vector<std::string>{"Данные", "Диаграмма", "Скрытый & <лист>"}));
}

TEST(XlsxReaderTest, ChartSheetsAreListedEmptyAndSkippedAsFirstSheet) {
    temp_folder folder;
    package book;
    // With the chart in first place, the worksheet is the second sheet and its part is named
    // sheet2.xml. The chart must still show up in the full reading, without cells, so that
    // positions agree with the workbook.
    book.sheets = {{"Диаграмма", "", true},
                   {"Данные", worksheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")}};
    const auto file = book.write(folder);
    const auto sheets = orvella::read_workbook_texts(file);
    ASSERT_EQ(sheets.size(), 2U);
    EXPECT_EQ(sheets[0].name, "Диаграмма");
    EXPECT_TRUE(sheets[0].cells.empty());
    EXPECT_EQ(sheets[1].cells.size(), 1U);
    // The first sheet here means the first with cells. Its single row becomes the header, so the
    // value 1 appears as a column name.
    EXPECT_EQ(orvella::read_first_sheet(file).columns, std::vector<std::string>{"1"});
}

TEST(XlsxReaderTest, AMissingSheetIsReportedByName) {
    temp_folder folder;
    const auto file = one_sheet("").write(folder);
    // The three names are an unknown one, an empty one and the existing name with a small first
    // letter. The last shows that names are compared with letter case, so «лист1» is not «Лист1».
    for (const std::string name : {"Нет такого", "", "лист1"}) {
        try {
            (void)orvella::read_sheet(file, name);
            // Reached when the call returns normally. An exception of another type is not caught
            // here and fails the test through the framework.
            ADD_FAILURE() << "no sheet_not_found for \"" << name << "\"";
        } catch (const orvella::sheet_not_found& e) {
            EXPECT_EQ(e.sheet(), name);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Tables.

TEST(XlsxReaderTest, HeaderNamesEmptyAndRepeatedColumnsAsPandasDoes) {
    temp_folder folder;
    // The header has Имя in A1, C1 and E1, the name Имя.1 already in D1, and nothing in B1. F has
    // no header cell either and belongs to the table just because F2 holds a value.
    const package book = one_sheet(
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Имя</t></is></c>"
        "<c r=\"C1\" t=\"inlineStr\"><is><t>Имя</t></is></c><c r=\"D1\" "
        "t=\"inlineStr\"><is><t>Имя.1</t></is></c>"
        "<c r=\"E1\" t=\"inlineStr\"><is><t>Имя</t></is></c></row>"
        "<row r=\"2\"><c r=\"F2\"><v>1</v></c></row>");
    const auto sheet = orvella::read_sheet(book.write(folder), "Лист1");
    // Empty headers are named by their column counted from 0, so B is "Unnamed: 1". Repeats get a
    // rising suffix: C becomes Имя.1, which pushes the real Имя.1 in D to Имя.1.1, and E goes on
    // with Имя.2.
    EXPECT_EQ(sheet.columns,
              (std::vector<std::string>{"Имя", "Unnamed: 1", "Имя.1", "Имя.1.1", "Имя.2", "Unnamed: 5"}));
    ASSERT_EQ(sheet.row_count(), 1U);
    EXPECT_EQ(sheet.rows[0][5], cell("1"));
    EXPECT_TRUE(sheet.rows[0][0].is_empty());
}

TEST(XlsxReaderTest, TrailingBlankRowsAreDroppedAndInnerOnesKept) {
    temp_folder folder;
    package book = one_sheet(
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c><c r=\"B1\" "
        "t=\"inlineStr\"><is><t>b</t></is>"
        "</c></row><row r=\"2\"><c r=\"A2\"><v>1</v></c></row>"
        "<row r=\"3\"><c r=\"A3\" s=\"1\"/></row>"
        "<row r=\"4\"><c r=\"B4\"><v>2</v></c></row>"
        "<row r=\"5\"><c r=\"A5\" t=\"s\"><v>1</v></c></row>"
        "<row r=\"9\"><c r=\"A9\" t=\"str\"><v></v></c></row>");
    book.strings = test_strings();
    book.styles = test_styles();
    const auto sheet = orvella::read_sheet(book.write(folder), "Лист1");
    // Sheet rows 2 to 4 remain. Row 3, which has only a styled blank, is kept because row 4 holds
    // a value. Rows 5 and 9 hold an empty shared string and an empty formula text; both count as
    // blank, so the table ends at row 4.
    ASSERT_EQ(sheet.row_count(), 3U);
    EXPECT_EQ(sheet.rows[0], (orvella::table_row{cell("1"), cell()}));
    EXPECT_EQ(sheet.rows[1], (orvella::table_row{cell(), cell()}));
    EXPECT_EQ(sheet.rows[2], (orvella::table_row{cell(), cell("2")}));
}

TEST(XlsxReaderTest, RowsAboveTheHeaderRowAreIgnored) {
    temp_folder folder;
    const package book = one_sheet(
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Отчёт</t></is></c><c r=\"H1\"><v>9</v></c></row>"
        "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>Код</t></is></c><c r=\"B3\"><v>2023</v></c></row>"
        "<row r=\"4\"><c r=\"A4\" t=\"inlineStr\"><is><t>01</t></is></c><c r=\"B4\"><v>15</v></c></row>");
    // header_row is counted from 1, as in the sheet. H1 stands above the header and must not widen
    // the table, so two columns come out and not eight.
    const auto sheet = orvella::read_sheet(book.write(folder), "Лист1", {.header_row = 3});
    EXPECT_EQ(sheet.columns, (std::vector<std::string>{"Код", "2023"}));
    // The header comes in two forms: names as texts, and the cells with their types. 2023 is the
    // text "2023" in `columns` but stays a whole number in `header_cells`, even though this
    // reading is in text mode.
    EXPECT_EQ(sheet.header_cells, (std::vector<cell>{cell("Код"), cell(std::int64_t{2023})}));
    ASSERT_EQ(sheet.row_count(), 1U);
    EXPECT_EQ(sheet.rows[0], (orvella::table_row{cell("01"), cell("15")}));
}

// Asking for a header row past the last row is no error: the result has no columns and no rows.
TEST(XlsxReaderTest, AHeaderRowBelowAllDataGivesAnEmptyTable) {
    temp_folder folder;
    const package book = one_sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
    const auto sheet = orvella::read_sheet(book.write(folder), "Лист1", {.header_row = 5});
    EXPECT_TRUE(sheet.columns.empty());
    EXPECT_EQ(sheet.row_count(), 0U);
}

TEST(XlsxReaderTest, AStrayFarCellOnALongSheetIsRefusedBeforeItExhaustsMemory) {
    // One cell in the last column widens the table to 16,384 columns; 4,000 rows of that would
    // be 65 million cells (2.6 GB), so the sheet is refused as too large instead. The longer
    // sheet is parsed on a thread of its own while the table is built: the refusal must end it.
    temp_folder folder;
    for (const int rows : {4'000, 200'000}) {
        std::string data =
            "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"XFD2\"><v>1</v></c></row>";
        // Starts at 3 because rows 1 and 2 are written above. Each row has exactly one cell, which
        // is why the count of texts at the end equals `rows`.
        for (int row = 3; row <= rows; ++row) {
            data += "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) +
                    "\"><v>1</v></c></row>";
        }
        const auto file = one_sheet(data).write(folder);
        // The message names the row at which the limit is passed: 3,662 rows of 16,384 columns are
        // 59,998,208 cells, and one more makes 60,014,592, over 60,000,000. Both sheet lengths
        // give the same number, so the refusal comes while the table grows and not after the sheet
        // has been read to its end.
        EXPECT_THROW_MSG(
            (void)orvella::read_sheet(file, "Лист1"), orvella::not_a_workbook,
            "Лист «Лист1» файла «book.xlsx» слишком велик для чтения: 3663 строк × 16384 столбцов "
            "(больше 60000000 ячеек)");
        EXPECT_EQ(texts_of(file).size(), static_cast<std::size_t>(rows));  // cell by cell it is no problem
    }
}

TEST(XlsxReaderTest, OnlyTheColumnsAskedForAreKeptSoAStrayFarCellCostsNothing) {
    // A whole table of 4,000 rows as wide as a value in XFD1 would pass the cells a table may hold
    // (and take a gigabyte well before that). The columns asked for are named as the whole table
    // would name them (empty and repeated headers); far cells of other columns are dropped.
    temp_folder folder;
    std::string data =
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Имя</t></is></c><c r=\"C1\" "
        "t=\"inlineStr\"><is><t>Имя</t></is></c><c r=\"D1\"><v>7</v></c><c "
        "r=\"XFD1\"><v>1</v></c></row>";
    for (int row = 2; row <= 4'001; ++row) {
        const std::string number = std::to_string(row);
        data += "<row r=\"" + number + "\"><c r=\"A" + number + "\"><v>" + number + "</v></c><c r=\"B" +
                number + "\"><v>2</v></c><c r=\"C" + number + "\"><v>3</v></c>" +
                (row == 3 ? "<c r=\"XFC3\"><v>4</v></c>" : "") + "</row>";
    }
    // A last row with a value only in a column not kept is still a row, as in the whole table.
    data += "<row r=\"4002\"><c r=\"XFC4002\"><v>9</v></c></row>";
    const auto file = one_sheet(data).write(folder);
    // The names are those of the finished table: Имя.1 is the second Имя, in column C, and
    // Unnamed: 1 is the empty header of B. They stand out of sheet order, and the last one does
    // not exist. The option takes a pointer, so the vector has to live through the call.
    const std::vector<std::string> wanted{"Имя.1", "Unnamed: 1", "7", "нет такой"};
    const orvella::table sheet =
        orvella::read_sheet(file, "Лист1", {.mode = read_mode::value, .only_columns = &wanted});
    // The result follows the order of the sheet and not that of the request, and a name that is
    // not found is left out without an error.
    EXPECT_EQ(sheet.columns, (std::vector<std::string>{"Unnamed: 1", "Имя.1", "7"}));
    // Sheet rows 2 to 4,002 make 4,001 rows, the last one included although its single value lies
    // in a dropped column.
    ASSERT_EQ(sheet.row_count(), 4'001U);
    EXPECT_EQ(sheet.rows.front(), (orvella::table_row{cell(2), cell(3), cell()}));
    // This is sheet row 3, whose extra cell in XFC is dropped; the kept columns read like those of
    // its neighbours.
    EXPECT_EQ(sheet.rows[1], (orvella::table_row{cell(2), cell(3), cell()}));
    EXPECT_EQ(sheet.rows.back(), (orvella::table_row{cell(), cell(), cell()}));
    // The header cells are narrowed together with the columns: index 2 is the third kept column,
    // D, and not the sheet's third one.
    EXPECT_EQ(sheet.header_cells[2], cell(7));
}

TEST(XlsxReaderTest, OnlyTheNamedColumnsAreKeptWhenAskedSoAStrayCellUnderNoHeaderCostsNothing) {
    // A value in XFD2 under an empty header cell names no column; a named column far to the right
    // is kept in its place among the others, and a row holding only a dropped value stays a row.
    temp_folder folder;
    const std::string data =
        R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Имя</t></is></c><c r="C1"><v>7</v></c>)"
        R"(<c r="XFC1" t="inlineStr"><is><t>Далеко</t></is></c></row>)"
        R"(<row r="2"><c r="A2"><v>1</v></c><c r="B2"><v>2</v></c><c r="XFD2"><v>3</v></c></row>)"
        R"(<row r="3"><c r="C3"><v>4</v></c><c r="XFC3"><v>5</v></c></row>)"
        R"(<row r="4"><c r="XFD4"><v>6</v></c></row>)";
    const auto file = one_sheet(data).write(folder);
    const orvella::table sheet =
        orvella::read_sheet(file, "Лист1", {.mode = read_mode::value, .only_named_columns = true});
    // B has a value in row 2 but no header, so it goes just like the far XFD. The names left are
    // real headers; no "Unnamed" column appears.
    EXPECT_EQ(sheet.columns, (std::vector<std::string>{"Имя", "7", "Далеко"}));
    EXPECT_EQ(sheet.rows,
              (std::vector<orvella::table_row>{
                  {cell(1), cell(), cell()}, {cell(), cell(4), cell(5)}, {cell(), cell(), cell()}}));
}

TEST(XlsxReaderTest, PastTheDenseColumnsOnlyColumnsHoldingACellAreKeptInSheetOrder) {
    // Two dense columns; past them the columns Z (in the header row), E and XFD, met in that order,
    // take one column each, in sheet order and named by their sheet columns.
    temp_folder folder;
    const std::string data =
        R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Код</t></is></c>)"
        R"(<c r="Z1" t="inlineStr"><is><t>Примечание</t></is></c></row>)"
        R"(<row r="2"><c r="A2"><v>1</v></c><c r="E2"><v>5</v></c><c r="XFD2"><v>9</v></c></row>)"
        R"(<row r="3"><c r="B3"><v>2</v></c><c r="Z3"><v>26</v></c></row>)";
    const auto file = one_sheet(data).write(folder);
    // Filled by the reader with the sheet column, counted from 0, of each table column. Once gaps
    // are closed, the position in the table no longer tells where a column came from.
    std::vector<std::size_t> sheet_columns;
    const orvella::table sheet = orvella::read_sheet(
        file, "Лист1", {.mode = read_mode::value, .dense_columns = 2, .sheet_columns = &sheet_columns});
    // A and B are there because they lie within the dense width, though B has no header. Past them
    // C and D hold nothing and are skipped. An unnamed column is numbered by its place in the
    // sheet, so E is "Unnamed: 4" although it is the third column of the table.
    EXPECT_EQ(sheet.columns,
              (std::vector<std::string>{"Код", "Unnamed: 1", "Unnamed: 4", "Примечание", "Unnamed: 16383"}));
    // The letters as numbers: E is the 5th column, Z the 26th and XFD the 16,384th, each one less
    // when counted from 0.
    EXPECT_EQ(sheet_columns, (std::vector<std::size_t>{0, 1, 4, 25, 16'383}));
    EXPECT_EQ(sheet.rows, (std::vector<orvella::table_row>{{cell(1), cell(), cell(5), cell(), cell(9)},
                                                           {cell(), cell(2), cell(), cell(26), cell()}}));
    // Without the option the same sheet is as wide as its furthest cell.
    EXPECT_EQ(orvella::read_sheet(file, "Лист1").column_count(), 16'384U);
}

TEST(XlsxReaderTest, RowsAsWideAsTheSheetAllowsReadWhole) {
    // A row grown one cell at a time past its first thousand columns once made reading these half
    // a million cells take over ten seconds; how long reading takes is measured in bench/, this
    // test holds what such rows read as.
    temp_folder folder;
    std::string data;
    for (int row = 1; row <= 30; ++row) {
        data += "<row r=\"" + std::to_string(row) + "\">";
        // The cells carry no references, so the reader has to count columns right up to the last
        // one. The 30 rows make 491,520 cells, far below the limit of sixty million at which a
        // table is refused.
        for (int column = 1; column <= 16'384; ++column) {
            data += "<c><v>" + std::to_string(column) + "</v></c>";
        }
        data += "</row>";
    }
    const auto file = one_sheet(data).write(folder);
    const auto sheet = orvella::read_sheet(file, "Лист1");
    ASSERT_EQ(sheet.row_count(), 29U);
    ASSERT_EQ(sheet.columns.size(), 16'384U);
    // The first row has become the header, so rows[0] is sheet row 2 and rows[28] is row 30.
    EXPECT_EQ(sheet.rows[0][0], cell("1"));
    EXPECT_EQ(sheet.rows[28][16'383], cell("16384"));
}

TEST(XlsxReaderTest, TheLongestTextsACellHoldsAreRead) {
    // 32,767 characters each stored as an escape: the most a real cell's text takes.
    temp_folder folder;
    std::string stored;
    // One escape of seven bytes stands for one character, so 229,369 stored bytes decode to 32,767
    // letters. A limit on length has to allow for the stored form; the refusal cases use a text
    // one byte longer than this.
    for (int idx = 0; idx < 32'767; ++idx) {
        stored += "_x0041_";
    }
    package book =
        one_sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"inlineStr\"><is><t>" +
                  stored + "</t></is></c></row>");
    book.strings = shared_strings({"<t>" + stored + "</t>"});
    const std::string expected(32'767, 'A');
    EXPECT_EQ(texts_of(book.write(folder)), (cell_list{{1, 1, expected}, {1, 2, expected}}));
}

TEST(XlsxReaderTest, AnAttributeSpanningManyChunksReadsWhole) {
    // A start tag of several megabytes, with ">" inside its quoted value, continued over many
    // pieces of the part.
    temp_folder folder;
    // Holds a > and a single quote between the long runs. Neither may end the tag, because the
    // value is in double quotes. At four megabytes the tag stays well under the 64 MB at which the
    // reader gives up.
    const std::string long_value = std::string(3 << 20, 'x') + ">'" + std::string(1 << 20, 'y');
    const auto file =
        one_sheet("<row r=\"1\"><c r=\"A1\" x=\"" + long_value + "\" t=\"str\"><v>after</v></c></row><!-- " +
                  std::string(3 << 20, 'z') + " --><row r=\"2\"><c r=\"A2\"><v>2</v></c></row>")
            .write(folder);
    // Reading "after" as text depends on the t attribute that follows the long value, so the tag
    // must have been kept in one piece. A2 shows that the reader goes on correctly behind a
    // comment of three megabytes.
    EXPECT_EQ(texts_of(file), (cell_list{{1, 1, "after"}, {2, 1, "2"}}));
}

TEST(XlsxReaderTest, AnEmptyCellWithAHyperlinkReadsAsTheLinkTarget) {
    // As the common reader of these files gives them: the target of an external link, or the
    // place a link inside the workbook points to; a cell with a value keeps it; a range link
    // covers each of its cells.
    temp_folder folder;
    package book;
    book.sheets.push_back(
        {"Лист1",
         worksheet(
             "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\" t=\"inlineStr\"><is><t>имя</t></is></c></row>"
             "<row r=\"2\"><c r=\"A2\" s=\"0\"/><c r=\"B2\"><v>5</v></c></row>",
             "<hyperlinks><hyperlink ref=\"A2\" r:id=\"rId1\" display=\"почта\"/>"
             "<hyperlink ref=\"B2\" r:id=\"rId1\"/><hyperlink ref=\"C1\" location=\"Лист1!A1\"/>"
             "<hyperlink ref=\"D2:E3\" r:id=\"rId2\"/><hyperlink ref=\"A2\" "
             "location=\"второй\"/></hyperlinks>"
             "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
             "footer=\"0.3\"/>")});
    const std::string rels =
        "<?xml version=\"1.0\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
        "Type=\"" +
        std::string(rel_ns) +
        "/hyperlink\" Target=\"mailto:doku@example.de\" TargetMode=\"External\"/><Relationship Id=\"rId2\" "
        "Type=\"" +
        std::string(rel_ns) +
        "/hyperlink\" Target=\"https://example.ru/a?b=1&amp;c=2\" TargetMode=\"External\"/>"
        "</Relationships>";
    // parts() writes no relationships for worksheets, so the part is added here. Its path is fixed
    // by the package format: a _rels folder beside the sheet, and the sheet's file name with .rels
    // added.
    book.extra.push_back({"xl/worksheets/_rels/sheet1.xml.rels", rels, {}});
    const auto file = book.write(folder);
    const std::string web = "https://example.ru/a?b=1&c=2";
    // A2 is blank and has two links; the second, to a place in the workbook, does not replace the
    // first. B2 has a link but keeps its 5. C1 and the block D2:E3 are not in the cell data at all
    // and exist through their links alone. The &amp; in the target comes back as a plain &.
    EXPECT_EQ(texts_of(file), (cell_list{{1, 1, "1"},
                                         {1, 2, "имя"},
                                         {1, 3, "Лист1!A1"},
                                         {2, 1, "mailto:doku@example.de"},
                                         {2, 2, "5"},
                                         {2, 4, web},
                                         {2, 5, web},
                                         {3, 4, web},
                                         {3, 5, web}}));
    // Links must reach a table as they do the cell list. The one on C1 lies in the header row and
    // becomes a column name, and the block widens the table to column E, whose header is empty.
    for (const auto mode : {read_mode::text, read_mode::value}) {
        const auto sheet = orvella::read_sheet(file, "Лист1", {.mode = mode});
        EXPECT_EQ(sheet.columns,
                  (std::vector<std::string>{"1", "имя", "Лист1!A1", "Unnamed: 3", "Unnamed: 4"}));
        ASSERT_EQ(sheet.row_count(), 2U);
        EXPECT_EQ(sheet.rows[0][0], cell("mailto:doku@example.de"));
        EXPECT_EQ(sheet.rows[0][1], mode == read_mode::text ? cell("5") : cell(std::int64_t{5}));
        EXPECT_EQ(sheet.rows[0][3], cell(web));
        EXPECT_EQ(sheet.rows[1][4], cell(web));
        // A3 has neither a value nor a link, though its row exists because the linked block
        // reaches down to row 3.
        EXPECT_TRUE(sheet.rows[1][0].is_empty());
    }
}

TEST(XlsxReaderTest, ValueModeKeepsNumbersDatesAndTexts) {
    temp_folder folder;
    package book = one_sheet(
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>v</t></is></c></row>"
        "<row r=\"2\"><c r=\"A2\"><v>12</v></c></row>"
        "<row r=\"3\"><c r=\"A3\"><v>12.0</v></c></row>"
        "<row r=\"4\"><c r=\"A4\"><v>12.5</v></c></row>"
        "<row r=\"5\"><c r=\"A5\"><v>1E+20</v></c></row>"
        "<row r=\"6\"><c r=\"A6\"><v>9223372036854775808</v></c></row>"
        "<row r=\"7\"><c r=\"A7\" s=\"1\"><v>45063.5</v></c></row>"
        "<row r=\"8\"><c r=\"A8\" t=\"b\"><v>1</v></c></row>"
        "<row r=\"9\"><c r=\"A9\" t=\"s\"><v>0</v></c></row>"
        "<row r=\"10\"><c r=\"A10\" t=\"d\"><v>2021-01-02</v></c></row>"
        "<row r=\"11\"><c r=\"A11\" t=\"e\"><v>#N/A</v></c></row>"
        "<row r=\"12\"><c r=\"A12\" s=\"2\"><v>0.5</v></c></row>");
    book.strings = test_strings();
    book.styles = test_styles();
    const auto sheet = orvella::read_sheet(book.write(folder), "Лист1", {.mode = read_mode::value});
    // A whole value becomes an integer when it fits 64 bits, even written as 12.0. 1E+20 does not
    // fit, nor does 9223372036854775808, which is 2^63 and one more than the largest signed value;
    // both stay floating-point. Booleans and errors come as texts. A bare time has no day of its
    // own and is placed on 1899-12-30, so 0.5 gives noon of that day.
    const std::vector<cell> expected = {
        cell(std::int64_t{12}),
        cell(std::int64_t{12}),
        cell(12.5),
        cell(1e20),
        cell(9223372036854775808.0),
        cell(date_time{2023, 5, 17, 12, 0, 0, 0}),
        cell("True"),
        cell("обычный текст"),
        cell(date_time{2021, 1, 2, 0, 0, 0, 0}),
        cell("#N/A"),
        cell(date_time{1899, 12, 30, 12, 0, 0, 0}),
    };
    // Asserted first because the loop indexes both lists by the same number.
    ASSERT_EQ(sheet.row_count(), expected.size());
    for (std::size_t idx = 0; idx < expected.size(); ++idx) {
        EXPECT_EQ(sheet.rows[idx][0], expected[idx]) << "row " << idx + 2;
    }
}

TEST(XlsxReaderTest, TextModeTableCellsAreTheInspectTexts) {
    temp_folder folder;
    package book = one_sheet(
        "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>45063</v></c><c r=\"B1\" t=\"b\"><v>0</v></c></row>"
        "<row r=\"2\"><c r=\"A2\" s=\"1\"><v>45063.25</v></c><c r=\"B2\"><v>1E-5</v></c></row>");
    book.styles = test_styles();
    const auto sheet = orvella::read_sheet(book.write(folder), "Лист1");
    // In text mode column names and cells take the same forms as in the cell list: a date with its
    // time, False, and 1e-05 for 1E-5. The typed header cell keeps the date as a date nonetheless.
    EXPECT_EQ(sheet.columns, (std::vector<std::string>{"2023-05-17 00:00:00", "False"}));
    EXPECT_EQ(sheet.header_cells[0], cell(date_time{2023, 5, 17, 0, 0, 0, 0}));
    ASSERT_EQ(sheet.row_count(), 1U);
    EXPECT_EQ(sheet.rows[0], (orvella::table_row{cell("2023-05-17 06:00:00"), cell("1e-05")}));
}

// The reader keeps long texts in blocks the cells share (the shared strings, an arena for the
// rest): the texts must outlive the reading, a copy of the table and the table itself.
TEST(XlsxReaderTest, TableTextsOutliveTheReadingAndTheTable) {
    temp_folder folder;
    // Long enough not to fit inside a small string object, so the text has to be kept somewhere
    // outside the cell. The short text in A3 covers the other kind.
    const std::string long_shared(300, 'S');
    const std::string long_inline = "Описание вакансии: " + std::string(500, 'i');
    // Stored with &amp; in the sheet. The decoded text is not a stretch of the part's bytes, so
    // the reader cannot simply point into what it has read.
    const std::string with_entity = "Ведущий специалист & его помощник, 1 ставка";
    package book = one_sheet(
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"inlineStr\"><is><t>B</t></is></c>"
        "<c r=\"C1\" t=\"inlineStr\"><is><t>C</t></is></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c><c r=\"B2\" t=\"inlineStr\"><is><t>" +
        long_inline +
        "</t></is></c><c r=\"C2\" t=\"str\"><v>Ведущий специалист &amp; его помощник, 1 ставка</v></c></row>"
        "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>2</v></c><c r=\"B3\"><v>12.5</v></c></row>");
    book.strings =
        shared_strings({"<t>" + long_shared + "</t>", "<t>" + long_shared + "-2</t>", "<t>коротко</t>"});
    const fs::path file = book.write(folder);
    for (const read_mode mode : {read_mode::text, read_mode::value}) {
        SCOPED_TRACE(mode == read_mode::text ? "text mode" : "value mode");
        // The expected row has one text from each source: the shared strings, an inline string and
        // a formula result with an entity.
        const orvella::table_row second = {cell(long_shared + "-2"), cell(long_inline), cell(with_entity)};
        // Declared outside the inner block so that it outlives the table it is filled from; `copy`
        // is placed here for the same reason.
        cell taken;
        orvella::table copy;
        {
            // The table lives to the end of this block. Comparisons made after it fail, or trip a
            // memory checker, if a cell still leaned on storage owned by the table.
            const auto sheet = orvella::read_sheet(file, "Лист1", {.mode = mode});
            ASSERT_EQ(sheet.row_count(), 2U);
            EXPECT_EQ(sheet.columns[0], long_shared);
            EXPECT_EQ(sheet.rows[0], second);
            copy = sheet;
            taken = sheet.rows[0][1];
        }
        EXPECT_EQ(taken, cell(long_inline));
        EXPECT_EQ(copy.rows[0], second);
        EXPECT_EQ(copy.header_cells[0], cell(long_shared));
        EXPECT_EQ(copy.rows[1][0], cell("коротко"));
        // Moving hands the cells to another table; their texts must stay valid although the table
        // they were copied into has been emptied.
        const orvella::table moved = std::move(copy);
        EXPECT_EQ(moved.rows[0], second);
    }
}

// ---------------------------------------------------------------------------------------------
// Workbooks written by LibreOffice (made for this project from .fods sources).

TEST(XlsxReaderTest, LibreOfficeDatesReadAsExcelCountsThem) {
    const auto sheet = orvella::read_first_sheet(orvella::testing::data_file("reader/lo_dates.xlsx"));
    EXPECT_EQ(sheet.columns, (std::vector<std::string>{"Описание", "Значение", "Как текст"}));
    // The file has more rows than are checked here, so this asks for a minimum and the rows are
    // found by their labels.
    ASSERT_GE(sheet.row_count(), 14U);
    // LibreOffice counts days from 1899-12-30, so it stores 1900-01-01 as serial 2, which Excel's
    // calendar shows as 2 January. From 1 March 1900 on, the two counts agree. The last entry is a
    // real text that merely looks like a date and must stay as typed.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"дата дд.мм.гггг", "2023-05-17 00:00:00"},
        {"дата и время", "2023-05-17 13:45:30"},
        {"время", "09:15:00"},
        {"1900-01-01", "1900-01-02 00:00:00"},
        {"1900-03-01", "1900-03-01 00:00:00"},
        {"далёкая дата", "9999-12-31 00:00:00"},
        {"длительность 26:30", "1 day, 2:30:00"},
        {"текст похож на дату", "31.12.2024"},
    };
    for (const auto& item : expected) {
        const cell label(item.first);
        // Looks the row up by its label in the first column, so inserting rows into the file does
        // not break the test. A missing label ends it with that label in the message.
        const auto found = std::find_if(sheet.rows.begin(), sheet.rows.end(),
                                        [&label](const orvella::table_row& row) { return row[0] == label; });
        ASSERT_NE(found, sheet.rows.end()) << item.first;
        EXPECT_EQ((*found)[1], cell(item.second)) << item.first;
    }
}

TEST(XlsxReaderTest, LibreOfficeNumbersAndNumbersStoredAsText) {
    const auto file = orvella::testing::data_file("reader/lo_numbers_vs_text.xlsx");
    const auto sheet = orvella::read_sheet(file, "Числа и текст", {.mode = read_mode::value});
    // Finds a row of the numbers table by its first cell. The reference points into `sheet`, which
    // lives to the end of the test.
    const auto row_of = [&](std::string_view label) -> const orvella::table_row& {
        const auto found = std::find_if(sheet.rows.begin(), sheet.rows.end(),
                                        [&](const orvella::table_row& row) { return row[0] == cell(label); });
        EXPECT_NE(found, sheet.rows.end()) << label;
        return *found;
    };
    // Column 1 has the value stored as a number and column 2 the same stored as text. The text
    // form must not be turned into a number, or "0012" would lose its zeros.
    EXPECT_EQ(row_of("целое")[1], cell(std::int64_t{15}));
    EXPECT_EQ(row_of("целое")[2], cell("15"));
    EXPECT_EQ(row_of("дробное")[1], cell(12.5));
    EXPECT_EQ(row_of("ведущие нули")[2], cell("0012"));
    // Twelve digits are too many for 32 bits; the value has to come through as a 64-bit integer
    // and not as a fraction or a rounded number.
    EXPECT_EQ(row_of("ИНН 12 знаков")[1], cell(std::int64_t{502401234567}));
    EXPECT_EQ(row_of("очень малое")[1], cell(1e-9));

    // The same sheet in text mode. A number stored with an exponent is written out in full, down
    // to the exact value of the nearest double, hence the uneven digits at the end.
    const auto texts = orvella::read_sheet(file, "Числа и текст");
    const auto text_row =
        std::find_if(texts.rows.begin(), texts.rows.end(),
                     [](const orvella::table_row& row) { return row[0] == cell("экспонента"); });
    ASSERT_NE(text_row, texts.rows.end());
    EXPECT_EQ((*text_row)[1], cell("602214075999999987023872"));
}

TEST(XlsxReaderTest, LibreOfficeBlankRowsColumnsAndAnEmptySheet) {
    const auto file = orvella::testing::data_file("reader/lo_blank_rows_cols.xlsx");
    EXPECT_EQ(orvella::list_sheet_names(file), (std::vector<std::string>{"Пустые строки", "Пустой лист"}));
    const auto sheet = orvella::read_sheet(file, "Пустые строки");
    // The far cell AE45 widens the table to 31 columns and 44 data rows.
    ASSERT_EQ(sheet.column_count(), 31U);
    EXPECT_EQ(sheet.columns[1], "Unnamed: 1");
    EXPECT_EQ(sheet.columns[3], "через два пустых столбца");
    ASSERT_EQ(sheet.row_count(), 44U);
    // Index 2 is sheet row 4: row 1 is the header, and rows 2 and 3 are blank but kept because
    // values follow them.
    EXPECT_EQ(sheet.rows[2][0], cell("после двух пустых строк"));
    EXPECT_EQ(sheet.rows[43][30], cell("далеко: AE45"));
    EXPECT_TRUE(sheet.rows[0][0].is_empty());
    // A worksheet without any cells reads as a table with no columns and no rows; it is not
    // refused.
    const auto empty = orvella::read_sheet(file, "Пустой лист");
    EXPECT_TRUE(empty.columns.empty());
    EXPECT_EQ(empty.row_count(), 0U);
}

// ---------------------------------------------------------------------------------------------
// Refusals: never a crash, never a hang.

// ---------------------------------------------------------------------------------------------
// The sheet's own scan of plain cell markup against the parser's events: both must read every
// sheet alike, cell for cell and refusal for refusal.

// Every cell a sheet gives, as the sheet parser hands it over, or the refusal's message.
struct stored_cells {
    // One line per call of the sink, in the order of the calls. What arrived before a refusal
    // stays in the list, so the two ways of reading must also agree on how far they got.
    std::vector<std::string> cells;
    // Empty when the sheet was read to its end; this is how the tests tell a refusal from a sheet
    // without cells.
    std::string refusal;

    bool operator==(const stored_cells&) const = default;
};

// GoogleTest finds this by its name and its argument's namespace and uses it to print values that
// differ. Without it a mismatch would be shown as raw bytes of the object.
void PrintTo(const stored_cells& stored, std::ostream* out) {
    for (const auto& item : stored.cells) {
        *out << "\n  " << item;
    }
    if (!stored.refusal.empty()) {
        *out << "\n  refused: " << stored.refusal;
    }
}

// Stands in for the table builder: it takes what the sheet parser hands over, before any dates,
// number forms or column names are applied. Differences between the two ways of parsing are thus
// not hidden by later steps.
class recording_sink final : public orvella::xlsx_detail::cell_sink {
  public:
    // Keeps a reference and no copy, so the vector must outlive the sink. This also means that the
    // lines survive when the parser throws and the sink is destroyed.
    explicit recording_sink(std::vector<std::string>& cells) : cells_(cells) {}
    void take(const orvella::xlsx_detail::raw_cell& raw) override { record("cell", raw); }
    void take_link(const orvella::xlsx_detail::raw_cell& raw) override { record("link", raw); }
    // Answers no for each position, so the sink gives both readings the same reply and cannot be
    // the source of a difference between them.
    [[nodiscard]] bool holds_value(std::uint32_t /*row*/, std::uint32_t /*column*/) const override {
        return false;
    }

  private:
    // Turns a cell into one line, for instance "cell 1:2 type … style 1 value «2.5»". Type and
    // style are kept as the parser gave them, and a cell without a value reads "no value «»",
    // which differs from one whose value is present but empty.
    void record(std::string_view kind, const orvella::xlsx_detail::raw_cell& raw) {
        cells_.push_back(std::string(kind) + " " + std::to_string(raw.row) + ":" +
                         std::to_string(raw.column) + " type " + std::to_string(static_cast<int>(raw.type)) +
                         " style " + std::to_string(raw.style) +
                         (raw.has_value ? " value «" : " no value «") + std::string(raw.value) + "»");
    }
    std::vector<std::string>& cells_;
};

// Reads sheet1.xml with the markup scan allowed or with parser events alone. Both part names are
// fixed, so this suits books that have a shared-strings part, as scanned_book() makes them.
stored_cells stored_cells_of(const fs::path& file, bool scan_known_markup) {
    namespace detail = orvella::xlsx_detail;
    stored_cells result;
    try {
        detail::zip_archive zip(file);
        // Read first and held for the whole call: the sheet parser gets a pointer to the strings,
        // together with the part's name for its messages.
        const detail::shared_strings strings = detail::read_shared_strings(zip, "xl/sharedStrings.xml");
        recording_sink sink(result.cells);
        detail::read_sheet_cells(zip, "xl/worksheets/sheet1.xml", sink, {&strings, "xl/sharedStrings.xml"},
                                 scan_known_markup);
    } catch (const orvella::not_a_workbook& failure) {
        // A refusal is a result to compare and not a failure. Other exceptions are not caught and
        // fail the test.
        result.refusal = failure.what();
    }
    return result;
}

// A workbook of one sheet whose cell data is `sheet_data`, with three shared strings.
fs::path scanned_book(const temp_folder& folder, std::string_view sheet_data) {
    package book = one_sheet(sheet_data);
    // Three strings, the second empty: index 1 tests a shared string without text, and index 3 is
    // the first that does not exist.
    book.strings = shared_strings({"<t>первая</t>", "<t></t>", "<t>третья</t>"});
    return book.write(folder);
}

struct scan_case {
    const char* label;
    std::string sheet_data;
    // Whether the sheet must be refused. It is checked apart from the comparison, since two
    // readings could agree on the wrong outcome.
    bool refused = false;
};

std::vector<scan_case> scan_cases() {
    // Each entry is the content of sheetData. Those not marked as refused are also strung together
    // in a test below, so each must be complete markup that can follow the others. Among the
    // refused ones, XFE is column 16,385, one past the last; index 3 is one past the three
    // strings; and the bytes EF BF BE are sound UTF-8 for U+FFFE, a character that XML does not
    // allow.
    return {
        {"the common writers' form",
         "<row r=\"1\" spans=\"1:3\"><c r=\"A1\" s=\"1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v>2.5</v></c>"
         "<c r=\"C1\" t=\"inlineStr\"><is><t>Ёжик «ёлочки» 😇</t></is></c></row>"},
        {"no references on rows and cells",
         "<row><c><v>1</v></c><c t=\"inlineStr\"><is><t>x</t></is></c></row><row><c/><c><v>3</v></c></row>"
         "<row r=\"7\"/><c><v>4</v></c>"},
        {"prefixed elements among plain ones",
         "<x:row r=\"1\"><x:c r=\"A1\"><x:v>1</x:v></x:c><c r=\"B1\"><x:v>2</x:v></c></x:row>"
         "<row r=\"2\"><x:c r=\"A2\"><v>3</v></x:c><c r=\"B2\"><v>4</v></c></row>"},
        {"entities in texts and attributes",
         "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a &amp; b &lt;c&gt;</t></is></c>"
         "<c r=\"B1\" t=\"str\"><v>&#1055;&#x440;&quot;</v></c><c r=\"C1\" t=\"&#115;\"><v>2</v></c>"
         "<c r=\"&#68;1\"><v>5</v></c></row>"},
        {"rich text runs and phonetic guides",
         "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><r><rPr><b/></rPr><t>Жир</t></r>"
         "<r><t xml:space=\"preserve\"> ный</t></r></is></c><c r=\"B1\" t=\"inlineStr\"><is><t>東京</t>"
         "<rPh sb=\"0\" eb=\"2\"><t>トウキョウ</t></rPh></is></c></row>"},
        {"empty cells and empty values",
         "<row r=\"1\"><c r=\"A1\"/><c r=\"B1\" s=\"2\"/><c r=\"C1\"></c><c r=\"D1\"><v></v></c><c "
         "r=\"E1\"><v/></c>"
         "<c r=\"F1\" t=\"inlineStr\"><is/></c><c r=\"G1\" t=\"inlineStr\"><is><t/></is></c>"
         "<c r=\"H1\" t=\"inlineStr\"><is></is></c><c r=\"I1\" t=\"s\"><v>1</v></c></row>"},
        {"formulas",
         "<row r=\"1\"><c r=\"A1\"><f>SUM(B1:C1)</f><v>3</v></c><c r=\"B1\" t=\"str\"><f t=\"shared\" "
         "ref=\"B1:B2\" si=\"0\"/><v>x</v></c><c r=\"C1\"><f>A1&amp;\"x\"</f><v>1</v></c>"
         "<c r=\"D1\" t=\"str\"><f>\"ё\"</f><v>ё</v></c></row>"},
        {"white space between elements",
         "\n  <row r=\"1\">\n    <c r=\"A1\">\n      <v> 12 </v>\n    </c>\n\t<c r=\"B1\" t=\"inlineStr\">"
         " <is> <t xml:space=\"preserve\">  a  </t> </is> </c>\n  </row>\r\n  <row r=\"2\">\r\n<c r=\"A2\">"
         "<v>1\r\n2</v></c></row>\n"},
        {"the forms of attributes",
         "<row r='1'><c r = 'A1'\tt\n=\"s\" ><v>0</v></c><c\nr=\"B1\"\ts=\"1\"/><c r=\"C1\" foo=\"a>b\" "
         "bar='\"'><v>7</v></c><c r=\"D1\" r=\"E1\"><v>8</v></c><c x:r=\"F1\"><v>9</v></c>"
         "<c r=\"G1\" xmlns:r=\"H1\"><v>10</v></c><c r=\"I1\" s=\"007\"><v>11</v></c>"
         "<c r=\"J1\" s=\"12x\"><v>12</v></c><c r=\"K1\" note=\"ё\"><v>13</v></c><c r=\"L1\" t=\"s\" "
         "/></row>"},
        {"a row with many attributes",
         "<row r=\"1\" a1=\"1\" a2=\"1\" a3=\"1\" a4=\"1\" a5=\"1\" a6=\"1\" a7=\"1\" a8=\"1\" a9=\"1\" "
         "a10=\"1\" a11=\"1\" a12=\"1\" a13=\"1\" a14=\"1\" a15=\"1\" a16=\"1\" "
         "a17=\"1\"><c><v>1</v></c></row>"
         "<row xmlns:r=\"5\" r=\"3\" x14ac:dyDescent=\"0.25\"><c><v>2</v></c></row>"},
        {"repeated and misplaced values",
         "<row r=\"1\"><c r=\"A1\"><v>1</v><v>2</v></c><c r=\"B1\" "
         "t=\"inlineStr\"><v>5</v><is><t>t</t></is></c>"
         "<c r=\"C1\"><is><t>t</t></is></c><c r=\"D1\" t=\"inlineStr\"><is><t>a</t><t>b</t></is></c>"
         "<c r=\"E1\" t=\"b\"><v>1</v></c><c r=\"F1\" t=\"e\"><v>#N/A</v></c><c r=\"G1\" t=\"d\">"
         "<v>2024-01-02</v></c><c r=\"H1\" t=\"n\"><v>1e3</v></c></row>"},
        {"Excel's escapes in texts",
         "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>A_x000D_B_x005F_x0041_</t></is></c>"
         "<c r=\"B1\" t=\"str\"><v>_x0041_</v></c><c r=\"C1\"><v>_x0031_</v></c></row>"},
        {"comments, instructions and CDATA inside rows and cells",
         "<row r=\"1\"><!-- a --><c r=\"A1\"><!-- b --><v>1</v></c><?pi x?><c "
         "r=\"B1\"><v><![CDATA[12]]></v></c>"
         "<c r=\"C1\" t=\"inlineStr\"><is><t>x<!-- c -->y</t></is></c></row>"},
        {"end tags with white space", "<row r=\"1\"><c r=\"A1\"><v>1</v ></c ></row ><row r=\"2\"></row>"},
        {"a cell beyond the sheet", "<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>", true},
        {"a damaged cell reference", "<row r=\"1\"><c r=\"A0\"><v>1</v></c></row>", true},
        {"a damaged row number", "<row r=\"x\"><c><v>1</v></c></row>", true},
        {"a shared string the part lacks", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>3</v></c></row>", true},
        {"a value left open", "<row r=\"1\"><c r=\"A1\"><v>1</c></row>", true},
        {"no space between attributes", "<row r=\"1\"><c r=\"A1\"t=\"s\"><v>0</v></c></row>", true},
        {"an attribute without quotes", "<row r=\"1\"><c r=A1><v>0</v></c></row>", true},
        {"a control character", std::string("<row r=\"1\"><c r=\"A1\"><v>1\x01</v></c></row>"), true},
        {"a byte that is no UTF-8", "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>\xFF</t></is></c></row>",
         true},
        {"a character XML refuses",
         "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>\xEF\xBF\xBE</t></is></c></row>", true},
        {"a bare ampersand", "<row r=\"1\"><c r=\"A1\" t=\"str\"><v>a & b</v></c></row>", true},
        {"a row closed twice", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row></row>", true},
        {"a cell closed as a row", "<row r=\"1\"><c r=\"A1\"><v>1</v></row>", true},
    };
}

TEST(XlsxReaderTest, TheCellScanReadsAsTheParserEventsDo) {
    temp_folder folder;
    for (const auto& one : scan_cases()) {
        SCOPED_TRACE(one.label);
        const auto file = scanned_book(folder, one.sheet_data);
        const stored_cells scanned = stored_cells_of(file, true);
        // The reading through parser events serves as the yardstick. No cells are written down for
        // the cases, so a new one needs only its markup and the refused flag.
        EXPECT_EQ(scanned, stored_cells_of(file, false));
        EXPECT_EQ(!scanned.refusal.empty(), one.refused) << scanned.refusal;
    }
}

TEST(XlsxReaderTest, TheCellScanReadsAsTheParserEventsDoAcrossChunkBoundaries) {
    // The sound cases again and again, megabytes of them, so that the pieces the part is read in
    // end inside every kind of markup, and the large part is inflated on a second thread.
    temp_folder folder;
    std::string data;
    // Repeats the cases until there are ten megabytes. The row numbers start over with each case,
    // so later cells repeat positions already seen; the sink records them all the same.
    for (std::uint32_t round = 0; data.size() < (std::size_t{10} << 20); ++round) {
        for (const auto& one : scan_cases()) {
            // A single refused case would end the reading at that place and leave the rest
            // untested.
            if (!one.refused) {
                data += one.sheet_data;
                // A filler text of 0 to 299 letters, one longer in each round, changes the
                // distance between repeats. Otherwise the ends of the chunks might keep falling on
                // the same places in the markup.
                data +=
                    "<row><c t=\"inlineStr\"><is><t>" + std::string(round % 300, 'z') + "</t></is></c></row>";
            }
        }
    }
    const auto file = scanned_book(folder, data);
    const stored_cells scanned = stored_cells_of(file, true);
    EXPECT_TRUE(scanned.refusal.empty()) << scanned.refusal;
    // Guards against two readings that agree because both stopped early or found nothing.
    EXPECT_GT(scanned.cells.size(), 100'000U);
    // Compares with == inside EXPECT_TRUE, because EXPECT_EQ would print both lists on a mismatch,
    // over a hundred thousand lines each.
    EXPECT_TRUE(scanned == stored_cells_of(file, false));
}

TEST(XlsxReaderTest, TheScansReadEveryCorpusWorkbookAsTheParserEventsDo) {
    // Real workbooks from many writers: each sheet and the shared strings, read with the scans and
    // through the events alone, must agree cell for cell and refusal for refusal.
    namespace detail = orvella::xlsx_detail;
    const fs::path corpus = fs::path(ORVELLA_CORPUS_DIR) / "xlsx";
    // The folder of real workbooks is not needed for building; where it is missing the test counts
    // as skipped and not as passed.
    if (!fs::is_directory(corpus)) {
        GTEST_SKIP() << "the corpus is not beside the checkout: " << corpus;
    }
    std::size_t sheets_read = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        SCOPED_TRACE(entry.path().filename().string());
        // Reads one workbook in the given way and returns a list: the shared strings first, then
        // one entry for each sheet. Called twice per file, so it opens the archive anew each time.
        const auto read = [&](bool scan_known_markup) {
            std::vector<stored_cells> result;
            try {
                detail::zip_archive zip(entry.path());
                const detail::workbook_info info = detail::read_workbook_info(zip, true);
                stored_cells strings_read;
                // Declared outside the inner try, so the sheets can still be read after the shared
                // strings were refused; the table then stays empty, in both ways of reading alike.
                detail::shared_strings strings;
                try {
                    // A workbook without shared strings names no such part. The empty table is
                    // then used as it is.
                    if (!info.strings_part.empty()) {
                        strings = detail::read_shared_strings(zip, info.strings_part, scan_known_markup);
                    }
                    for (std::size_t idx = 0; idx < strings.size(); ++idx) {
                        strings_read.cells.emplace_back(strings.at(idx));
                    }
                } catch (const orvella::not_a_workbook& failure) {
                    strings_read.refusal = failure.what();
                }
                // Added even when it is empty or a refusal, so the entries of both readings stay
                // at the same positions.
                result.push_back(strings_read);
                for (const auto& sheet : info.sheets) {
                    // Each sheet has its own record and its own handler: one refused sheet does
                    // not keep the following ones from being compared.
                    stored_cells cells;
                    try {
                        recording_sink sink(cells.cells);
                        detail::read_sheet_cells(zip, sheet.part, sink, {&strings, info.strings_part},
                                                 scan_known_markup);
                    } catch (const orvella::not_a_workbook& failure) {
                        cells.refusal = failure.what();
                    }
                    result.push_back(cells);
                }
            } catch (const orvella::not_a_workbook&) {
            }
            return result;
        };
        const auto scanned = read(true);
        // If the workbook's own description is refused, the outer handler leaves the list empty,
        // and the two readings agree on nothing read. Such files are allowed here and add nothing
        // to the count below.
        EXPECT_EQ(scanned, read(false));
        sheets_read += scanned.size();
    }
    // Makes sure that the loop really compared something. The count includes the shared-strings
    // entry of each workbook as well as its sheets.
    EXPECT_GT(sheets_read, 100U);
}

// The shared strings of `items` (the markup between <sst> and </sst>) read with the scan or
// through the events alone: every text, or the refusal's message.
stored_cells shared_strings_of(const temp_folder& folder, std::string_view items, bool scan_known_markup) {
    namespace detail = orvella::xlsx_detail;
    package book = one_sheet("");
    // The uniqueCount of 3 stays the same whatever the items are, and the first case has five. The
    // number is thus wrong for some cases, and both readings have to treat it alike.
    book.strings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"" + std::string(main_ns) +
                   "\" uniqueCount=\"3\">" + std::string(items) + "</sst>";
    const auto file = book.write(folder);
    stored_cells result;
    try {
        detail::zip_archive zip(file);
        const detail::shared_strings strings =
            detail::read_shared_strings(zip, "xl/sharedStrings.xml", scan_known_markup);
        // Walks the finished table. A refusal while the part is being read leaves no texts here,
        // just the message, unlike the sheet recorder, which keeps the cells it got before.
        for (std::size_t idx = 0; idx < strings.size(); ++idx) {
            result.cells.emplace_back(strings.at(idx));
        }
    } catch (const orvella::not_a_workbook& failure) {
        result.refusal = failure.what();
    }
    return result;
}

TEST(XlsxReaderTest, TheSharedStringScanReadsAsTheParserEventsDo) {
    // The items cover empty ones in three spellings, text with entities and line breaks, and runs
    // and phonetic guides. The last three are damaged: a byte that is no UTF-8, a bare & and a
    // missing </si>. For those the two messages are compared.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"plain items",
         "<si><t>первая</t></si><si><t xml:space=\"preserve\"> вторая </t></si><si><t/></si>"
         "<si><t></t></si><si/>"},
        {"white space between items", "\n<si><t>a</t></si>\n\t<si> <t>b</t> </si>\r\n<si><t>c\r\nd</t></si>"},
        {"entities and escapes",
         "<si><t>a &amp; b</t></si><si><t>A_x000D_B_x005F_x0041_</t></si><si><t>&#1055;</t></si>"},
        {"rich text and phonetic guides",
         "<si><r><rPr><b/></rPr><t>Жир</t></r><r><t> ный</t></r></si><si><t>東京</t><rPh sb=\"0\" eb=\"2\">"
         "<t>トウキョウ</t></rPh><phoneticPr fontId=\"1\"/></si><si><t>a</t><t>b</t></si>"},
        {"prefixes and comments",
         "<x:si><x:t>p</x:t></x:si><si><!-- c --><t>q</t></si><si><t>r<!-- c -->s</t></si>"},
        {"a byte that is no UTF-8", "<si><t>\xFF</t></si>"},
        {"a bare ampersand", "<si><t>a & b</t></si>"},
        {"an item left open", "<si><t>a</t>"},
    };
    temp_folder folder;
    for (const auto& [label, items] : cases) {
        SCOPED_TRACE(label);
        EXPECT_EQ(shared_strings_of(folder, items, true), shared_strings_of(folder, items, false));
    }
}

// Replaces the whole file. Binary mode matters, because on Windows text mode would turn each \n
// byte into two and shift everything behind it.
void write_bytes(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Writes the package with its sheet deflated into the entry as given, once `change` has damaged it.
void write_deflated_sheet(const fs::path& file, const package& book,
                          const std::function<void(deflated_entry&)>& change) {
    const auto parts = book.parts();
    std::map<std::string, deflated_entry> deflated;
    for (const auto& part : parts) {
        if (part.name == "xl/worksheets/sheet1.xml") {
            // The assignment yields a reference to the entry in the map, so whatever `change` does
            // to it stays there for write_zip(). Size and checksum are correct until then, which
            // lets a test spoil exactly one of them.
            change(deflated[part.name] = deflate_raw(part.content));
        }
    }
    write_zip(file, parts, deflated);
}

// Points the directory entry of `entry` at the local entry of `target`, so that both share one
// header and one stretch of data (their names must be equally long, their contents equal).
void share_local_entry(const fs::path& file, std::string_view entry, std::string_view target) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // Reads a little-endian number, the order zip uses, going from the last byte back to the
    // first: the bytes 2C 01 give 0x01 << 8 | 0x2C = 300.
    const auto number = [&](std::size_t at, int size) {
        std::uint32_t value = 0;
        for (int idx = size - 1; idx >= 0; --idx) {
            value = value << 8U | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(idx)]);
        }
        return value;
    };
    std::map<std::string, std::size_t> offset_field;  // where each entry's offset is
    // Goes through the central directory records by their signature PK 01 02. The search covers
    // the whole file, which does for the small packages made here.
    for (std::size_t at = bytes.find("PK\x01\x02"); at != std::string::npos;
         at = bytes.find("PK\x01\x02", at + 4)) {
        // Positions within a directory record as the zip format sets them: the name's length is at
        // 28, the name itself starts at 46, and the offset of the local header is at 42.
        const std::size_t name_length = number(at + 28, 2);
        offset_field[bytes.substr(at + 46, name_length)] = at + 42;
    }
    // Copies the four offset bytes as they are, so there is no need to decode them. at() throws if
    // either name is missing, so a misspelt part name cannot pass for a successful change.
    bytes.replace(offset_field.at(std::string(entry)), 4,
                  bytes.substr(offset_field.at(std::string(target)), 4));
    write_bytes(file, bytes);
}

// A few kilobytes of cell data.
std::string small_data() {
    // 200 rows without cell references, each with a different text. The compressed stream is long
    // enough that half of it, or a size ten bytes short, is still a meaningful piece.
    std::string data;
    for (int row = 1; row <= 200; ++row) {
        data += "<row r=\"" + std::to_string(row) + "\"><c t=\"inlineStr\"><is><t>строка " +
                std::to_string(row) + "</t></is></c></row>";
    }
    return data;
}

struct refusal_case {
    const char* label;
    // Writes the damaged file at the given path. It is run right before the reading, so large
    // cases take disk space one at a time.
    std::function<void(const fs::path&)> make;
    const char* message_part;  // a piece of the message that names the problem
};

std::string ole_header() {
    // The eight-byte signature of a compound file, then zeros up to 512 bytes, the size of its
    // header. Old .xls files and password-protected workbooks both start this way, so the
    // signature alone does not tell them apart.
    return std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0');
}

// Each ASCII character becomes itself and a zero byte, which is UTF-16 in little-endian order, the
// form in which compound files store the names of their streams. Other characters would come out
// wrong.
std::string utf16(std::string_view ascii) {
    std::string out;
    for (char ch : ascii) {
        out.push_back(ch);
        out.push_back('\0');
    }
    return out;
}

std::vector<refusal_case> refusal_cases() {
    // The entity would expand to a mere thirty characters, ten times "lol". No size limit can be
    // what stops it: the refusal has to come from the DOCTYPE itself, before anything is expanded.
    const std::string bomb =
        "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 "
        "\"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">]><worksheet xmlns=\"" +
        std::string(main_ns) +
        "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&lol2;</t></is></c>" +
        "</row></sheetData></worksheet>";
    // Each case has to be refused by read_workbook_texts() and by read_first_sheet() alike, so the
    // damage must lie in something both of them read. The message part is matched as a piece of
    // the full text.
    return {
        {"zero bytes", [](const fs::path& file) { write_bytes(file, ""); }, "пуст"},
        {"CSV renamed", [](const fs::path& file) { write_bytes(file, "a;b;c\n1;2;3\n"); },
         "не является книгой"},
        {"password-protected workbook",
         [](const fs::path& file) { write_bytes(file, ole_header() + utf16("EncryptedPackage")); },
         "паролем"},
        {"old binary .xls", [](const fs::path& file) { write_bytes(file, ole_header() + utf16("Workbook")); },
         ".xls"},
        {"truncated package",
         [](const fs::path& file) {
             const auto parts = one_sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>").parts();
             write_zip(file, parts);
             std::ifstream in(file, std::ios::binary);
             const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
             in.close();
             // Half of the file is left. The zip directory stands at the end of an archive, so it
             // is lost although the local entries at the start are still there.
             write_bytes(file, std::string_view(bytes).substr(0, bytes.size() / 2));
         },
         "обрезан"},
        {"zip without a workbook",
         [](const fs::path& file) {
             write_zip(file, {{"text.txt", "hello", {}}});
         },
         "нет части с листами"},
        {"entity expansion bomb",
         [bomb](const fs::path& file) {
             package book;
             book.sheets.push_back({"Лист1", bomb});
             write_zip(file, book.parts());
         },
         "DOCTYPE"},
        {"invalid UTF-8 in a text",
         [](const fs::path& file) {
             // C3 opens a two-byte character, but 28 is an opening bracket and no continuation
             // byte, so the pair is not UTF-8.
             write_zip(file,
                       one_sheet("<row r=\"1\"><c r=\"A1\" t=\"str\"><v>\xC3\x28</v></c></row>").parts());
         },
         "UTF-8"},
        {"control character in a text",
         [](const fs::path& file) {
             // The control character comes as the reference &#1;, so the bytes of the file are
             // harmless ASCII; the refusal has to come from what the reference stands for.
             write_zip(file, one_sheet("<row r=\"1\"><c r=\"A1\" t=\"str\"><v>a&#1;b</v></c></row>").parts());
         },
         "ошибка XML"},
        {"undefined entity",
         [](const fs::path& file) {
             write_zip(file, one_sheet("<row r=\"1\"><c r=\"A1\" t=\"str\"><v>&lol;</v></c></row>").parts());
         },
         "&lol;"},
        {"unclosed root element",
         [](const fs::path& file) {
             auto parts = one_sheet("").parts();
             for (auto& part : parts) {
                 if (part.name == "xl/worksheets/sheet1.xml") {
                     // Twenty bytes are the twelve of </worksheet> and eight of the twelve of
                     // </sheetData>. The part ends in the middle of a tag, with both elements
                     // open.
                     part.content.resize(part.content.size() - 20);
                 }
             }
             write_zip(file, parts);
         },
         "ошибка XML"},
        {"malformed sheet XML",
         [](const fs::path& file) {
             write_zip(file, one_sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></row>").parts());
         },
         "ошибка XML"},
        {"part claiming to inflate beyond 2 GB",
         [](const fs::path& file) {
             auto parts = one_sheet("").parts();
             for (auto& part : parts) {
                 if (part.name == "xl/worksheets/sheet1.xml") {
                     // Claims 3,221,225,472 bytes while a few hundred are stored. The refusal has
                     // to rest on the declared size, since there is not that much data to inflate.
                     part.claimed_size = std::uint64_t{3} << 30;
                 }
             }
             write_zip(file, parts);
         },
         "2 ГБ"},
        {"sheet whose checksum does not match",
         [](const fs::path& file) {
             write_deflated_sheet(file, one_sheet(small_data()),
                                  [](deflated_entry& entry) { entry.crc ^= 1U; });
         },
         "контрольная сумма"},
        {"large sheet whose checksum does not match",
         [](const fs::path& file) {
             package book;
             book.sheets.push_back({"Лист1", big_sheet(120'000)});
             // The same fault as in the small sheet, but in one of some 16 MB, which takes the
             // path with inflating on a second thread. The checksum has to be kept there as well.
             write_deflated_sheet(file, book, [](deflated_entry& entry) { entry.crc ^= 1U; });
         },
         "контрольная сумма"},
        // The reader stops at the page margins after the cells; the checksum still covers the
        // whole part, the bytes before that point included.
        {"stored sheet with a digit changed on disk",
         [](const fs::path& file) {
             auto parts = one_sheet("<row r=\"1\"><c r=\"A1\"><v>1707</v></c></row>").parts();
             for (auto& part : parts) {
                 if (part.name == "xl/worksheets/sheet1.xml") {
                     // Adds page margins behind the cells, so the reader has what it wants before
                     // the part ends; the checksum still has to be compared.
                     part.content = worksheet("<row r=\"1\"><c r=\"A1\"><v>1707</v></c></row>",
                                              "<pageMargins left=\"0.7\"/>");
                     // Stored, not deflated, so that the digits stand in the file as plain text
                     // and can be found and changed there.
                     part.stored = true;
                 }
             }
             write_zip(file, parts);
             std::ifstream in(file, std::ios::binary);
             std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
             in.close();
             // The replacement has the same length, so no offset or size in the archive moves. The
             // XML stays well-formed and the value believable; nothing but the checksum gives the
             // change away.
             bytes.replace(bytes.find("1707"), 4, "9707");
             write_bytes(file, bytes);
         },
         "контрольная сумма части «xl/worksheets/sheet1.xml» не сходится"},
        {"large sheet whose checksum does not match, read up to its page margins",
         [](const fs::path& file) {
             package book;
             book.sheets.push_back({"Лист1", big_sheet(120'000, "<pageMargins left=\"0.7\"/>")});
             write_deflated_sheet(file, book, [](deflated_entry& entry) { entry.crc ^= 1U; });
         },
         "контрольная сумма части «xl/worksheets/sheet1.xml» не сходится"},
        {"workbook part whose checksum does not match, read up to its sheet list",
         [](const fs::path& file) {
             const auto parts = one_sheet("").parts();
             std::map<std::string, deflated_entry> deflated;
             for (const auto& part : parts) {
                 if (part.name == "xl/workbook.xml") {
                     // The comment behind the workbook's closing tag leaves bytes in the part that
                     // the sheet list does not need, so a reader that stops at the list has not
                     // yet seen the whole part.
                     deflated[part.name] = deflate_raw(part.content + "<!-- after the sheets -->");
                     deflated[part.name].crc ^= 1U;
                 }
             }
             write_zip(file, parts, deflated);
         },
         "контрольная сумма части «xl/workbook.xml» не сходится"},
        {"sheet that inflates to more than its header says",
         [](const fs::path& file) {
             // The stream gives ten bytes more than the entry declares. The refusal reads as a
             // checksum error, because the declared amount of data does not give the recorded CRC.
             write_deflated_sheet(file, one_sheet(small_data()),
                                  [](deflated_entry& entry) { entry.size -= 10; });
         },
         "контрольная сумма"},
        {"deflated sheet cut short",
         [](const fs::path& file) {
             // Half of the stream is cut away while size and checksum stay correct, so inflating
             // runs out of input before the stream's end mark.
             write_deflated_sheet(file, one_sheet(small_data()),
                                  [](deflated_entry& entry) { entry.bytes.resize(entry.bytes.size() / 2); });
         },
         "не распаковывается"},
        {"sheet that is no deflate stream",
         [](const fs::path& file) {
             // The first byte, 07, has the bits for a last block of type 3, a type that deflate
             // reserves. Inflating therefore fails at once and gives no output.
             write_deflated_sheet(file, one_sheet(small_data()),
                                  [](deflated_entry& entry) { entry.bytes = "\x07\x42 no deflate stream"; });
         },
         "не распаковывается"},
        {"cell beyond the sheet's last column",
         [](const fs::path& file) {
             // XFD is the last column, number 16,384; XFE is the next one and the smallest
             // reference that must be refused.
             write_zip(file, one_sheet("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>").parts());
         },
         "за пределами листа"},
        {"row beyond the sheet's last row",
         [](const fs::path& file) {
             // One past the sheet's last row, 1,048,576. The cell has no reference of its own, so
             // the row number alone has to lead to the refusal.
             write_zip(file, one_sheet("<row r=\"1048577\"><c><v>1</v></c></row>").parts());
         },
         "за пределами листа"},
        {"sheet part missing",
         [](const fs::path& file) {
             package book = one_sheet("");
             // The relationship to the part is still written, so the workbook names a sheet whose
             // data is not there.
             book.omit = {"xl/worksheets/sheet1.xml"};
             write_zip(file, book.parts());
         },
         "нет данных листа"},
        // Damaged references: each would put a value over another cell or lose it.
        {"cell reference to row 0",
         [](const fs::path& file) {
             write_zip(
                 file,
                 one_sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"A0\"><v>2</v></c></row>").parts());
         },
         "неверная ссылка на ячейку «A0»"},
        {"cell reference past the last column letters",
         [](const fs::path& file) {
             write_zip(file, one_sheet("<row r=\"4\"><c r=\"ZZZZZZZZZZZZZZ4\"><v>1</v></c></row>").parts());
         },
         "«ZZZZZZZZZZZZZZ4»"},
        {"cell reference past 32-bit rows",
         [](const fs::path& file) {
             // 4294967297 is 2^32 + 1. Counted in 32 bits without a check it would wrap round to
             // 1, and the value would silently land in B1.
             write_zip(file, one_sheet("<row r=\"4\"><c r=\"B4294967297\"><v>1</v></c></row>").parts());
         },
         "«B4294967297»"},
        {"row number 0",
         [](const fs::path& file) {
             write_zip(file, one_sheet("<row r=\"0\"><c><v>1</v></c></row>").parts());
         },
         "неверный номер строки «0»"},
        {"shared-string index past the table",
         [](const fs::path& file) {
             package book = one_sheet(
                 "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" "
                 "t=\"s\"><v>2</v></c></row>");
             // Two strings have the indices 0 and 1, so A1 is valid and B1, with 2, is the first
             // to miss. The message names the cell, the index and how many strings there are.
             book.strings = shared_strings({"<t>a</t>", "<t>b</t>"});
             write_zip(file, book.parts());
         },
         "ячейка B1 ссылается на общую строку «2», а в части «xl/sharedStrings.xml» их 2"},
        {"shared-string index that is no number",
         [](const fs::path& file) {
             package book = one_sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>x</v></c></row>");
             book.strings = shared_strings({"<t>a</t>"});
             write_zip(file, book.parts());
         },
         "ссылается на общую строку «x»"},
        {"shared-strings part named but missing",
         [](const fs::path& file) {
             package book = one_sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>");
             book.strings = shared_strings({"<t>a</t>"});
             // `strings` is set, so the relationship is written, and then the part itself is left
             // out. The message can therefore name the part, unlike in the next case.
             book.omit = {"xl/sharedStrings.xml"};
             write_zip(file, book.parts());
         },
         "части общих строк «xl/sharedStrings.xml» в книге нет"},
        {"shared-string cells without any shared-strings part",
         [](const fs::path& file) {
             write_zip(file, one_sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>").parts());
         },
         "части общих строк в книге нет"},
        // Crafted files that would take gigabytes or minutes.
        {"shared string longer than a cell holds",
         [](const fs::path& file) {
             package book = one_sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>");
             // 32,767 characters at seven bytes each, the longest escaped form, make 229,369
             // bytes; this text has one more. A text of exactly that size is read in a test above,
             // so the two hold the limit from both sides.
             book.strings = shared_strings({"<t>" + std::string(32'767 * 7 + 1, 'a') + "</t>"});
             write_zip(file, book.parts());
         },
         "в части «xl/sharedStrings.xml» есть текст длиннее 32767 символов"},
        {"inline string longer than a cell holds",
         [](const fs::path& file) {
             write_zip(file, one_sheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" +
                                       std::string(300'000, 'a') + "</t></is></c></row>")
                                 .parts());
         },
         "в части «xl/worksheets/sheet1.xml» есть текст длиннее 32767 символов"},
        {"sheets sharing one part",
         [](const fs::path& file) {
             package book = one_sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
             // Copies the first sheet and renames it, since two sheets of one name would be a
             // different fault.
             book.sheets.push_back(book.sheets[0]);
             book.sheets[1].name = "Лист2";
             auto parts = book.parts();
             for (auto& part : parts) {
                 if (part.name == "xl/_rels/workbook.xml.rels") {
                     const auto second = part.content.find("worksheets/sheet2.xml");
                     // 21 is the length of "worksheets/sheet2.xml", and the new target is just as
                     // long. Both sheets then lead to sheet1.xml, while the part sheet2.xml
                     // remains in the archive unused.
                     part.content.replace(second, 21, "worksheets/sheet1.xml");
                 }
             }
             write_zip(file, parts);
         },
         "листы «Лист1» и «Лист2» ссылаются на одну часть «xl/worksheets/sheet1.xml»"},
        // Zip entries that overlap or repeat a name: readers differ over which copy they take, and
        // entries sharing data let a small package stand for many large parts.
        {"part written twice",
         [](const fs::path& file) {
             package book = one_sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
             // Extras are added after the regular parts, so the archive gets two entries of one
             // name with different values. Which of them a program would show depends on the
             // program, hence the refusal.
             book.extra.push_back(
                 {"xl/worksheets/sheet1.xml", worksheet("<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>"), {}});
             write_zip(file, book.parts());
         },
         "повреждён: часть «xl/worksheets/sheet1.xml» записана в архиве дважды"},
        {"part written twice in different letter case",
         [](const fs::path& file) {
             package book = one_sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
             // Part names are matched without regard to letter case, so this counts as the same
             // part as the sheet already written. The message quotes the spelling of the second
             // entry.
             book.extra.push_back(
                 {"XL/Worksheets/Sheet1.xml", worksheet("<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>"), {}});
             write_zip(file, book.parts());
         },
         "повреждён: часть «XL/Worksheets/Sheet1.xml» записана в архиве дважды"},
        {"sheet entries sharing one local entry",
         [](const fs::path& file) {
             package book = one_sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
             book.sheets.push_back(book.sheets[0]);
             book.sheets[1].name = "Лист2";
             write_zip(file, book.parts());
             // Meets both conditions of the helper: the two names differ in one digit and are
             // equally long, and the second sheet is a copy of the first with the same content.
             share_local_entry(file, "xl/worksheets/sheet2.xml", "xl/worksheets/sheet1.xml");
         },
         "повреждён: части «xl/worksheets/sheet1.xml» и «xl/worksheets/sheet2.xml» занимают в архиве одни и "
         "те "
         "же байты"},
        {"unclosed attribute of more than 64 MB",
         [](const fs::path& file) {
             std::string sheet = worksheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
             // Cuts the sheet before its closing tags; the cell appended next then has an
             // attribute value of 65 MB with no closing quote. Its length can be known only by
             // buffering it, so the reader has to give up at some point.
             sheet.resize(sheet.find("</sheetData>"));
             sheet += "<c r=\"A2\" x=\"" + std::string(std::size_t{65} << 20, 'a');
             package book;
             book.sheets.push_back({"Лист1", sheet});
             write_zip(file, book.parts());
         },
         "длиннее 64 МБ"},
    };
}

TEST(XlsxReaderTest, DeflatedPartsReadAsTheirStreamsGive) {
    // A sound stream reads whole; one that ends before the size its header declares reads as it
    // stands, as zlib under minizip has always read it, its checksum covering what it gave.
    temp_folder folder;
    const package book = one_sheet("<row r=\"1\"><c t=\"inlineStr\"><is><t>полный</t></is></c></row>");
    const cell_list expected = {{1, 1, "полный"}};
    for (const std::uint64_t extra : {std::uint64_t{0}, std::uint64_t{100}}) {
        const auto file = folder / "book.xlsx";
        // Just the declared size is changed. The checksum stays that of the stream's real output,
        // so the entry with a hundred bytes too many still passes it.
        write_deflated_sheet(file, book, [extra](deflated_entry& entry) { entry.size += extra; });
        EXPECT_EQ(texts_of(file), expected) << extra;
    }
}

TEST(XlsxReaderTest, FilesThatAreNoReadableWorkbookAreRefusedWithAReason) {
    temp_folder folder;
    for (const auto& item : refusal_cases()) {
        SCOPED_TRACE(item.label);
        // One name for all the cases, as the message is checked for it below. The file is removed
        // at the end of each round so that no case can meet the one before.
        const fs::path file = folder / "refused.xlsx";
        item.make(file);
        try {
            (void)orvella::read_workbook_texts(file);
            // Reached when a damaged file was read without an exception; the label on the trace
            // says which one.
            ADD_FAILURE() << "read without complaint";
        } catch (const orvella::not_a_workbook& e) {
            const std::string message = e.what();
            // A user may have picked several files, so a refusal has to say which one it is about
            // as well as what is wrong with it.
            EXPECT_NE(message.find("refused.xlsx"), std::string::npos) << message;
            EXPECT_NE(message.find(item.message_part), std::string::npos) << message;
        }
        // The other entry point reads less of the workbook and must refuse the same files. Just
        // the type is checked here, not the message.
        EXPECT_THROW((void)orvella::read_first_sheet(file), orvella::not_a_workbook);
        fs::remove(file);
    }
}

TEST(XlsxReaderTest, AMissingFileIsAFilesystemErrorNotFound) {
    temp_folder folder;
    const fs::path file = folder / "нет такого.xlsx";
    // The four ways into the reader, wrapped so that one check serves them all. A new entry point
    // belongs in this list.
    for (const auto& read : std::vector<std::function<void()>>{
             [&] { (void)orvella::list_sheet_names(file); },
             [&] { (void)orvella::read_sheet(file, "Лист1"); },
             [&] { (void)orvella::read_first_sheet(file); },
             [&] { (void)orvella::read_workbook_texts(file); },
         }) {
        try {
            read();
            ADD_FAILURE() << "no failure for a missing file";
        } catch (const fs::filesystem_error& e) {
            // Compares with a portable error condition, so the system's own code for a missing
            // file matches on POSIX and on Windows. A missing file must not be reported as a
            // damaged workbook.
            EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
        }
    }
}

TEST(XlsxReaderTest, AFolderIsRefusedAsNoWorkbook) {
    temp_folder folder;
    // The folder bears the name of a workbook, so a check of the extension would let it through.
    // It is refused as no workbook and not reported as a filesystem error.
    fs::create_directory(folder / "папка.xlsx");
    EXPECT_THROW((void)orvella::list_sheet_names(folder / "папка.xlsx"), orvella::not_a_workbook);
}

#ifndef _WIN32
TEST(XlsxReaderTest, AFifoOrADeviceNamedLikeAWorkbookIsRefusedWithoutBlocking) {
    // Opening a FIFO waits for a writer and reading a device may never end; neither is a file.
    temp_folder folder;
    const fs::path fifo = folder / "канал.xlsx";
    orvella::testing::make_fifo(fifo);
    // A link to /dev/zero gives a device under a workbook's name without the rights needed to make
    // one. The check has to look at what the link leads to, not at the link.
    fs::create_symlink("/dev/zero", folder / "нули.xlsx");
    for (const std::string name : {"канал.xlsx", "нули.xlsx"}) {
        SCOPED_TRACE(name);
        // The names are UTF-8 in the source and are turned into a path by the helper, while the
        // message below is expected to quote them unchanged.
        const fs::path file = folder.path() / orvella::testing::utf8_path(name);
        orvella::testing::run_beside_fifo(fifo, [&] {
            EXPECT_THROW_MSG((void)orvella::list_sheet_names(file), orvella::not_a_workbook,
                             "Файл «" + name + "» — это канал или устройство, а не книга Excel (.xlsx)");
        });
    }
}
#else
TEST(XlsxReaderTest, AFifoOrADeviceNamedLikeAWorkbookIsRefusedWithoutBlocking) {
    GTEST_SKIP() << "FIFOs and /dev/zero are POSIX";
}
#endif

TEST(XlsxReaderTest, AnUnreadableFileIsAFilesystemErrorPermissionDenied) {
    // Where the system does not enforce permission bits the file would still open, so the test is
    // skipped there with the reason given.
    if (const auto reason = orvella::testing::permissions_unenforced()) {
        GTEST_SKIP() << *reason;
    }
    temp_folder folder;
    const auto file = one_sheet("").write(folder);
    // Taken away after writing, since the book could not be created otherwise.
    fs::permissions(file, fs::perms::none);
    try {
        (void)orvella::read_first_sheet(file);
        ADD_FAILURE() << "read an unreadable file";
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.code(), std::errc::permission_denied);
    }
    // Gives the rights back before the folder goes out of scope, so the file is left in an
    // ordinary state.
    fs::permissions(file, fs::perms::owner_all);
}

// ---------------------------------------------------------------------------------------------
// The value rules on their own.

namespace detail = orvella::xlsx_detail;

TEST(XlsxReaderValuesTest, DateFormatsAreToldApartAsOpenpyxlDoes) {
    // Letters count as date parts outside quotes, after no backslash and not in a colour or locale
    // bracket, but [h] and [ss] do count. Just the section before the first semicolon decides, so
    // "0;[Red]dd" is a number format.
    const std::vector<std::pair<std::string_view, bool>> cases = {
        {"General", false},
        {"0.00", false},
        {"@", false},
        {"dd.mm.yyyy", true},
        {"mm-dd-yy", true},
        {"h:mm AM/PM", true},
        {"[h]:mm:ss", true},
        {"[ss]", true},
        {"yyyy", true},
        {"[$-419]DD MMMM YYYY", true},
        {"0.00\" d\"", false},
        {"\"date\"0", false},
        {"[Red]0.00", false},
        {"#,##0.00\\ [$₽-419]", false},
        {"\\d0", false},
        {"0;[Red]dd", false},
        {"_-* #,##0.00_-;\\-* #,##0.00_-;_-* \"-\"??_-;_-@_-", false},
        {"d", false},  // a letter needs something before it, as in openpyxl's pattern
    };
    for (const auto& [code, expected] : cases) {
        EXPECT_EQ(detail::is_date_format(code), expected) << code;
    }
    // The built-in codes are dates at 14 to 22 and at 45 to 47. Going through 0 to 49 checks the
    // table of codes and the date rule together, including ids that have no code of their own in
    // the table.
    for (int id = 0; id <= 49; ++id) {
        const bool date = (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
        EXPECT_EQ(detail::is_date_format(detail::builtin_format_code(id)), date) << "built-in " << id;
    }
}

TEST(XlsxReaderValuesTest, ElapsedTimeFormats) {
    // An elapsed format has hours, minutes or seconds in brackets, one or two letters long, in
    // either case. A colour before it does no harm, but it must stand in the first section, so
    // "0;[h]" does not count.
    const std::vector<std::pair<std::string_view, bool>> cases = {
        {"[h]:mm:ss", true}, {"[HH]:MM", true},  {"[mm]:ss", true}, {"[s]", true},
        {"h:mm", false},     {"[Red][h]", true}, {"0;[h]", false},  {"[hhh]", false},
    };
    for (const auto& [code, expected] : cases) {
        EXPECT_EQ(detail::is_timedelta_format(code), expected) << code;
    }
}

TEST(XlsxReaderValuesTest, SerialNumbersAsTexts) {
    struct serial_case {
        double serial;
        bool date1904;
        bool duration;
        std::string_view text;
    };
    // The fraction is turned into milliseconds. 0.0000001 of a day is 0.00864 s, so 1.0000001
    // gives 0.009 s past the day, and 2958465.9999999 ends at 59.991 s. Negative durations are
    // written as whole days down and a time up: -0.25 is -1 day plus 18 hours. -700000 lies before
    // year 1 and 2e9 days are too many for a duration; both give #VALUE!.
    const std::vector<serial_case> cases = {
        {45063, false, false, "2023-05-17 00:00:00"},
        {0.99999999, false, false, "23:59:59.999000"},
        {0.5000005787, false, false, "12:00:00.050000"},
        {2958465.9999999, false, false, "9999-12-31 23:59:59.991000"},
        {-700000, false, false, "#VALUE!"},
        {45063.5, true, false, "2027-05-18 12:00:00"},
        {10.632060185185185, false, true, "10 days, 15:10:10"},
        {-0.25, false, true, "-1 day, 18:00:00"},
        {1.0000001, false, true, "1 day, 0:00:00.009000"},
        {0, false, true, "0:00:00"},
        {2e9, false, true, "#VALUE!"},
    };
    for (const auto& item : cases) {
        std::string text;
        // The function appends to its argument, so each case starts with an empty string.
        detail::append_serial_text(item.serial, item.date1904, item.duration, text);
        EXPECT_EQ(text, item.text) << item.serial;
    }
}

TEST(XlsxReaderValuesTest, NumberLiteralsAsTexts) {
    // Spaces around a number and a plus sign are dropped, while a comma or letters make the
    // literal no number, shown as an empty optional. Whole values are written with the exact
    // digits of the double: near 1.15e18 doubles lie 256 apart, so 1.15292150460685E+018 comes out
    // as 1152921504606850048. A value too large for a double reads as "inf".
    const std::vector<std::pair<std::string_view, std::optional<std::string_view>>> cases = {
        {"12", "12"},
        {" 12 ", "12"},
        {"-0", "0"},
        {"+7", "7"},
        {"1e300",
         "100000000000000005250476025520442024870446858110815915491585411551180245798890819578637137508044786"
         "4043704"
         "443832883878176942523235360430575644792184786706982848387200926575803737830233794788090059368953234"
         "9707999"
         "45081119038967640880074652742780142494579258788820056842838115669472196386865459400540160"},
        {"0.1", "0.1"},
        {"1.15292150460685E+018", "1152921504606850048"},
        {"0.333333333333333", "0.333333333333333"},
        {"1e999", "inf"},
        {"abc", std::nullopt},
        {"1,5", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [literal, expected] : cases) {
        std::string text;
        const bool ok = detail::append_number_text(literal, text);
        EXPECT_EQ(ok, expected.has_value()) << literal;
        // For a refused literal just the return value matters; the test says nothing about what
        // the text then holds.
        if (expected) {
            EXPECT_EQ(text, *expected) << literal;
        }
    }
}

TEST(XlsxReaderValuesTest, NumberTextsAgreeWithTheCellTextForms) {
    // The reader lays out digits itself (it runs for every cell); it must agree with the
    // program's own text forms of whole and fractional numbers over all magnitudes.
    std::mt19937_64 random(20240517);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (int round = 0; round < 20000; ++round) {
        // The exponent is tripled, so values range from about 2^-90 to 2^90 times the mantissa.
        // That takes in numbers with many leading zeros as well as whole ones far beyond 64 bits.
        double value = std::ldexp(mantissa(random), exponent(random) * 3);
        // Small random values are hardly ever whole, so one in seven is rounded to give the form
        // for whole numbers some work at ordinary sizes too.
        if (round % 7 == 0) {
            value = std::round(value);
        }
        char literal[64];
        // Without a precision, to_chars gives the shortest digits that read back as the same
        // double. The literal and `value` are therefore one number, and any difference below comes
        // from the layout of the digits.
        const auto end =
            std::to_chars(literal, literal + sizeof literal, value, std::chars_format::scientific).ptr;
        std::string text;
        ASSERT_TRUE(detail::append_number_text(
            std::string_view(literal, static_cast<std::size_t>(end - literal)), text));
        // Picks the program's own function by whether the value has a fraction, the same
        // distinction the reader has to make from the literal.
        const std::string expected = std::trunc(value) == value ? orvella::format_whole_double(value)
                                                                : orvella::format_fraction(value);
        ASSERT_EQ(text, expected) << std::string_view(literal, static_cast<std::size_t>(end - literal));
    }
}

TEST(XlsxReaderValuesTest, EscapesDecodeAsExcelDoes) {
    // An escape is _x, four hex digits and _, in either case; _x12_ is too short and stays.
    // _x005F_ stands for an underscore, and what it yields is not looked at again, so
    // _x005F_x000D_ gives the text _x000D_. Two surrogates make one character: D83D and DE07 give
    // U+1F607. A lone one becomes U+FFFD, the replacement character.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ABC_x000D_DEF", "ABC\rDEF"},
        {"_x005F_x000D_", "_x000D_"},
        {"_x0041__x0042_", "AB"},
        {"_xD83D__xDE07_", "😇"},
        {"_xD83D_", "\xEF\xBF\xBD"},
        {"_x00e9_", "é"},
        {"_x12_", "_x12_"},
        {"_xZZZZ_", "_xZZZZ_"},
        {"no escapes", "no escapes"},
    };
    for (auto [text, expected] : cases) {
        // Decoding works in place, so the stored form is kept for the message.
        const std::string original = text;
        detail::decode_escapes(text);
        EXPECT_EQ(text, expected) << original;
    }
}

TEST(XlsxReaderValuesTest, CellReferences) {
    struct reference_case {
        std::string_view text;
        bool ok;
        std::uint32_t row;
        std::uint32_t column;
    };
    // Letters count in base 26 with A as 1: AE is 1 × 26 + 5 = 31, and XFD is 24 × 676 + 6 × 26 +
    // 4 = 16,384. Small letters and $ signs are accepted. Row 0, digits before letters, four
    // letters and an empty text are refused.
    const std::vector<reference_case> cases = {
        {"A1", true, 1, 1},     {"b12", true, 12, 2},
        {"AE45", true, 45, 31}, {"XFD1048576", true, 1048576, 16384},
        {"$C$3", true, 3, 3},   {"A0", false, 0, 0},
        {"1A", false, 0, 0},    {"ABCD1", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto& item : cases) {
        std::uint32_t row = 0;
        std::uint32_t column = 0;
        EXPECT_EQ(detail::parse_cell_reference(item.text, row, column), item.ok) << item.text;
        // Row and column are compared for accepted references only; what a refused one leaves in
        // them is not laid down here.
        if (item.ok) {
            EXPECT_EQ(row, item.row) << item.text;
            EXPECT_EQ(column, item.column) << item.text;
        }
    }
}

}  // namespace
