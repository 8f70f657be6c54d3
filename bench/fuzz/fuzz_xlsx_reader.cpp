// libFuzzer target for the workbook reader. Whatever the bytes, reading must end in a table or in
// one of the reader's refusals: never a crash, a hang, a leak or undefined behaviour.
//
// How the bytes start picks what they are, so that every input is a plain file and any workbook or
// worksheet is a seed as it stands: bytes that begin with '<' are the worksheet of an otherwise
// well-formed package, so the fuzzer spends its time on the XML scanner and the cell rules instead
// of on zip checksums; anything else is the whole file (zip damage, foreign formats). Workbooks
// seed the first kind, the worksheet parts inside them (bench/fuzz/worksheet_seeds.py) the second.
// The last byte picks the header row of the sheet read in value mode, and how many columns are
// kept whole when only columns holding a cell are kept past them. A worksheet is also read
// with the scan of plain cell markup and through the parser's events alone: the two must agree.

#include <minizip/zip.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>  // getpid

#include "common/failures.hpp"
#include "xlsx/xlsx_reader.hpp"
#include "xlsx/xlsx_shared_strings.hpp"
#include "xlsx/xlsx_sheet_parser.hpp"
#include "xlsx/zip_archive.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

void add_part(zipFile zip, const char* name, std::string_view content) {
    zip_fileinfo info{};
    zipOpenNewFileInZip64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1, 0);
    zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size()));
    zipCloseFileInZip(zip);
}

void write_package(const fs::path& file, std::string_view sheet) {
    zipFile zip = zipOpen64(file.string().c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr) {
        return;
    }
    add_part(zip, "_rels/.rels",
             "<Relationships><Relationship Id=\"rId1\" Type=\"" + std::string(rel_ns) +
                 "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    add_part(zip, "xl/workbook.xml",
             "<workbook xmlns:r=\"" + std::string(rel_ns) +
                 "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    add_part(zip, "xl/_rels/workbook.xml.rels",
             "<Relationships><Relationship Id=\"rId1\" Type=\"" + std::string(rel_ns) +
                 "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" +
                 std::string(rel_ns) + "/styles\" Target=\"styles.xml\"/><Relationship Id=\"rId3\" Type=\"" +
                 std::string(rel_ns) + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>");
    add_part(zip, "xl/styles.xml",
             "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"[h]:mm\"/></numFmts><cellXfs><xf/>"
             "<xf numFmtId=\"14\"/><xf numFmtId=\"164\"/></cellXfs></styleSheet>");
    add_part(zip, "xl/sharedStrings.xml", "<sst><si><t>a</t></si><si><r><t>b</t></r></si></sst>");
    add_part(zip, "xl/worksheets/sheet1.xml", sheet);
    zipClose(zip, nullptr);
}

// Every cell the sheet parser hands over, as text, then the refusal's message if any.
class recording_sink final : public orvella::xlsx_detail::cell_sink {
  public:
    explicit recording_sink(std::string& out) : out_(out) {}
    void take(const orvella::xlsx_detail::raw_cell& raw) override {
        out_ += std::to_string(raw.row) + ":" + std::to_string(raw.column) + ":" +
                std::to_string(static_cast<int>(raw.type)) + ":" + std::to_string(raw.style) + ":" +
                (raw.has_value ? "v" : "-") + std::string(raw.value) + '\n';
    }
    void take_link(const orvella::xlsx_detail::raw_cell& raw) override { take(raw); }
    [[nodiscard]] bool holds_value(std::uint32_t /*row*/, std::uint32_t /*column*/) const override {
        return false;
    }

  private:
    std::string& out_;
};

std::string sheet_reading(const fs::path& file, bool scan_known_markup) {
    namespace detail = orvella::xlsx_detail;
    std::string out;
    try {
        detail::zip_archive zip(file);
        const detail::shared_strings strings =
            detail::read_shared_strings(zip, "xl/sharedStrings.xml", scan_known_markup);
        recording_sink sink(out);
        detail::read_sheet_cells(zip, "xl/worksheets/sheet1.xml", sink, {&strings, "xl/sharedStrings.xml"},
                                 scan_known_markup);
    } catch (const orvella::not_a_workbook& failure) {
        out += failure.what();
    }
    return out;
}

// True when the worksheet of the package reads differently with the scans and without them.
bool reads_differently(const fs::path& file) {
    return sheet_reading(file, true) != sheet_reading(file, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    static const fs::path file =
        fs::temp_directory_path() / ("fuzz_xlsx_reader_" + std::to_string(::getpid()) + ".xlsx");
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.front() == '<') {
        fs::remove(file);
        write_package(file, bytes);
    } else {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    if (bytes.front() == '<' && reads_differently(file)) {
        std::abort();  // the scan of plain markup and the parser's events must read every sheet alike
    }
    try {
        (void)orvella::read_workbook_texts(file);
        const int header_row = 1 + (data[size - 1] >> 6);
        (void)orvella::read_first_sheet(file, {.header_row = header_row, .mode = orvella::read_mode::value});
        // The ways of keeping some columns: the named ones, and the first few whole with the
        // columns past them that hold a cell.
        (void)orvella::read_first_sheet(
            file, {.header_row = header_row, .mode = orvella::read_mode::text, .only_named_columns = true});
        std::vector<std::size_t> sheet_columns;
        const orvella::table compact =
            orvella::read_first_sheet(file, {.header_row = header_row,
                                             .mode = orvella::read_mode::text,
                                             .dense_columns = 1U + (data[size - 1] & 7U),
                                             .sheet_columns = &sheet_columns});
        if (sheet_columns.size() != compact.column_count() ||
            !std::is_sorted(sheet_columns.begin(), sheet_columns.end())) {
            std::abort();  // the kept columns must come in sheet order, one sheet column each
        }
    } catch (const orvella::not_a_workbook&) {
    } catch (const orvella::sheet_not_found&) {
    } catch (const fs::filesystem_error&) {
    }
    return 0;
}
