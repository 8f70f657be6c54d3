// Holds the workbook reader against the shared corpus of real-world workbooks: every file in
// <corpus>/xlsx is shown by `inspect` and compared with the independent reading in
// <corpus>/expected/<file>.json.
//
// How a file is judged:
// - the expected reading is an error: the file must be refused with a message (exit status 1),
//   unless the reference reader itself failed on a file that is sound (no_reference below);
// - strict OOXML files: a refusal or a real reading (at least one cell) are both right;
// - no_reference files: anything but a crash;
// - the _xHHHH_ files: the expected text keeps the escapes, so it is decoded before comparing;
// - every other file must agree cell for cell, but for the differences in `accepted` below.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <simdjson.h>

#include "cli/inspect_command.hpp"
#include "common/utf8_text.hpp"

namespace {

namespace fs = std::filesystem;

// Files the reference reader fails on although Excel or other readers open them: there is no
// expected reading to compare with.
const std::set<std::string, std::less<>> no_reference = {
    "cal_empty_s_attribute.xlsx",
    "cal_minimal_package_nostyles.xlsx",
    "cal_missing_sst_chinese.xlsx",
    "cal_gsheets_bad_crc.xlsx",
    "ej_missing_bits.xlsx",
    "ej_invalid_xml.xlsx",
    "poi_hancom.xlsx",
    "poi_nsprefix_typeerror.xlsx",
    "sjs_sheetjs_written_wtf_path.xlsx",
    "sjs_xlsx_stream_t_d.xlsx",
};

// Strict OOXML: the reference reader finds no sheets in them.
const std::set<std::string, std::less<>> strict_files = {
    "poi_strict_simple.xlsx",
    "poi_strict_sample.xlsx",
    "cal_strict_iso_paths.xlsx",
};

// Files whose texts keep Excel's _xHHHH_ escapes literally in the expected reading.
const std::set<std::string, std::less<>> escaped_files = {
    "cal_x000D_escapes.xlsx",
    "sjs_crlf.xlsx",
    "poi_access_export.xlsx",
    "sjs_formula_stress.xlsx",
};

// Justified differences from the reference reading.
struct accepted_difference {
    std::string_view file;
    std::string_view sheet;
    // Row and column are compared with the numbers a reading's JSON holds, so an entry must count
    // from the same origin as those documents.
    std::int64_t row;
    std::int64_t column;
    // Not part of the match; it is printed in the summary at the end of the test.
    std::string_view reason;
};

// While the list is empty, is_accepted() returns false for each cell and agree_with_accepted stays
// at 0.
const std::vector<accepted_difference> accepted = {};

// File, sheet, row and column must all match, so one entry excuses one cell and never a whole
// sheet.
bool is_accepted(std::string_view file, std::string_view sheet, std::int64_t row, std::int64_t column) {
    return std::any_of(accepted.begin(), accepted.end(), [&](const accepted_difference& item) {
        return item.file == file && item.sheet == sheet && item.row == row && item.column == column;
    });
}

// Excel's _xHHHH_ escapes decoded (a UTF-16 code unit each; surrogate pairs joined).
std::string decode_escapes(std::string_view text) {
    // Returns the code unit of a seven-character escape that starts at pos, or -1 when there is
    // none. Four hex digits give 0 to 0xFFFF, so -1 cannot be mistaken for a value. The length is
    // tested first because substr() throws for a position past the end.
    const auto unit_at = [&text](std::size_t pos) -> long {
        if (pos + 7 > text.size() || text.substr(pos, 2) != "_x" || text[pos + 6] != '_') {
            return -1;
        }
        // Each digit shifts the earlier ones by four bits: "_x000D_" runs through 0, 0, 0 and ends
        // at 13, a carriage return.
        long value = 0;
        for (std::size_t idx = pos + 2; idx < pos + 6; ++idx) {
            const char ch = text[idx];
            const int digit = (ch >= '0' && ch <= '9')   ? ch - '0'
                              : (ch >= 'A' && ch <= 'F') ? ch - 'A' + 10
                              : (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10
                                                         : -1;
            if (digit < 0) {
                return -1;
            }
            value = value * 16 + digit;
        }
        return value;
    };
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        long unit = unit_at(pos);
        // Bytes outside an escape are copied one at a time, which leaves multi-byte UTF-8
        // characters intact.
        if (unit < 0) {
            out.push_back(text[pos++]);
            continue;
        }
        // The closing underscore is consumed with the escape, so it cannot open the next one: in
        // "_x000D_x000A_" the first escape is decoded and "x000A_" stays as text. Moving on here
        // also makes the lookup below see what directly follows a high surrogate.
        pos += 7;
        auto code = static_cast<std::uint32_t>(unit);
        // A high surrogate is joined with a low one that follows at once: "_xD83D__xDE00_" gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. If no low surrogate follows, pos is not moved
        // again, and the next round handles whatever stands there.
        if (code >= 0xD800 && code <= 0xDBFF) {
            const long low = unit_at(pos);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00);
                pos += 7;
            }
        }
        orvella::append_utf8(static_cast<char32_t>(code), out);
    }
    return out;
}

// One reading, as the JSON documents hold it.
struct reading {
    // When set, message holds the reason and parse_reading() has left sheets and cells empty.
    bool error = false;
    std::string message;
    std::vector<std::string> sheets;
    // Sheet name, then (row, column), to the cell's text. A cell that is absent has no entry,
    // which differs from an entry with an empty text. The ordered keys make differences come out
    // row by row.
    std::map<std::string, std::map<std::pair<std::int64_t, std::int64_t>, std::string>> cells;
};

// Parses a reading; adds a failure and returns false when the document is no valid reading.
bool parse_reading(const simdjson::padded_string& json, reading& out, bool decode) {
    // The parser owns the parsed document, and the string views taken from it below point into its
    // memory. Whatever goes into the reading is therefore copied to std::string before this
    // function returns.
    simdjson::dom::parser parser;
    simdjson::dom::element doc;
    if (auto error = parser.parse(json).get(doc); error) {
        ADD_FAILURE() << "not valid JSON: " << simdjson::error_message(error);
        return false;
    }
    simdjson::dom::object root;
    // get() returns an error code, so a true condition here and below means the value is missing
    // or has another type.
    if (doc.get(root)) {
        ADD_FAILURE() << "the document is no JSON object";
        return false;
    }
    std::string_view message;
    // A string under "error" settles the document: it counts as a valid reading of a refusal, and
    // sheets and cells are not looked at. Without that key the lookup fails and parsing goes on.
    if (!root["error"].get(message)) {
        out.error = true;
        out.message = std::string(message);
        return true;
    }
    simdjson::dom::array sheets;
    simdjson::dom::object cells;
    if (root["sheets"].get(sheets) || root["cells"].get(cells)) {
        ADD_FAILURE() << "the document has no \"sheets\" list or \"cells\" object";
        return false;
    }
    for (auto name : sheets) {
        std::string_view text;
        if (name.get(text)) {
            ADD_FAILURE() << "a sheet name is no string";
            return false;
        }
        out.sheets.emplace_back(text);
    }
    for (auto field : cells) {
        // The entry is made before the list is read, so a sheet with no cells still appears in the
        // map.
        auto& sheet = out.cells[std::string(field.key)];
        simdjson::dom::array list;
        if (field.value.get(list)) {
            ADD_FAILURE() << "the cells of a sheet are no list";
            return false;
        }
        for (auto item : list) {
            simdjson::dom::array triple;
            std::int64_t row = 0;
            std::int64_t column = 0;
            std::string_view text;
            // The order matters: the item must be an array of three before its elements are
            // fetched. Any failing step ends the chain and rejects the whole document.
            if (item.get(triple) || triple.size() != 3 || triple.at(0).get(row) || triple.at(1).get(column) ||
                triple.at(2).get(text)) {
                ADD_FAILURE() << "a cell is no [row, column, text] triple";
                return false;
            }
            // If a position occurs twice, the later text replaces the earlier one.
            sheet[{row, column}] = decode ? decode_escapes(text) : std::string(text);
        }
    }
    return true;
}

// A file whose expected reading exists and parses adds to one of these counters. A file without an
// expected document fails the test but is not counted, so the numbers may sum to less than the
// number of files.
struct tally {
    int agree = 0;
    int agree_with_accepted = 0;
    int refused_as_expected = 0;
    int strict_read = 0;
    int strict_refused = 0;
    int no_reference_read = 0;
    int no_reference_refused = 0;
    int differ = 0;
};

// The checks run from special to general: files without a reference, strict files, expected
// refusals, then the comparison cell by cell. Each earlier case leaves the round with continue, so
// the later ones need not exclude it.
TEST(CorpusTest, EveryWorkbookReadsAsTheReferenceDoes) {
    const fs::path corpus(ORVELLA_CORPUS_DIR);
    if (!fs::is_directory(corpus / "xlsx")) {
        GTEST_SKIP() << "the corpus is not beside the checkout: " << corpus;
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(corpus / "xlsx")) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    // Directory order is unspecified; sorting keeps the failures in the same order from run to
    // run.
    std::sort(files.begin(), files.end());
    // A corpus folder that exists but holds no files must fail, or the test would pass without
    // having compared anything.
    ASSERT_FALSE(files.empty());

    tally counts;
    for (const auto& file : files) {
        const std::string name = file.filename().string();
        SCOPED_TRACE(name);
        const fs::path expected_file = corpus / "expected" / (name + ".json");
        if (!fs::exists(expected_file)) {
            ADD_FAILURE() << "no expected reading";
            continue;
        }

        std::ostringstream printed;
        const int status = orvella::cli::run_inspect(file, printed);
        reading got;
        // The printed texts are not decoded, because the reader itself has to resolve the escapes;
        // decoding them here would hide it if it did not.
        if (!parse_reading(simdjson::padded_string(printed.str()), got, false)) {
            ++counts.differ;
            continue;
        }
        EXPECT_EQ(status, got.error ? 1 : 0) << "exit status does not match the document";
        if (got.error) {
            EXPECT_FALSE(got.message.empty()) << "a refusal must say why";
        }

        simdjson::padded_string expected_json;
        // An expected document that cannot be loaded or parsed ends the whole test: the remaining
        // files are not judged and no summary is printed.
        ASSERT_FALSE(simdjson::padded_string::load(expected_file.string()).get(expected_json));
        reading expected;
        ASSERT_TRUE(parse_reading(expected_json, expected, escaped_files.contains(name)));

        // This must come before the test of expected.error, where a file that was read despite an
        // expected error counts as a failure.
        if (no_reference.contains(name)) {
            ++(got.error ? counts.no_reference_refused : counts.no_reference_read);
            continue;
        }
        if (strict_files.contains(name)) {
            if (got.error) {
                ++counts.strict_refused;
                continue;
            }
            std::size_t cell_count = 0;
            for (const auto& [sheet, cells] : got.cells) {
                cell_count += cells.size();
            }
            EXPECT_FALSE(got.sheets.empty()) << "a strict workbook read as no sheets";
            EXPECT_GT(cell_count, 0U) << "a strict workbook read as empty";
            ++counts.strict_read;
            continue;
        }
        if (expected.error) {
            if (got.error) {
                ++counts.refused_as_expected;
            } else {
                ADD_FAILURE() << "read, but the file should be refused";
                ++counts.differ;
            }
            continue;
        }
        if (got.error) {
            ADD_FAILURE() << "refused: " << got.message;
            ++counts.differ;
            continue;
        }
        bool differs = false;
        bool used_accepted = false;
        // The lists are compared as vectors, so the order of the sheets counts as well as their
        // names.
        if (got.sheets != expected.sheets) {
            ADD_FAILURE() << "sheet names differ";
            differs = true;
        }
        for (const auto& sheet : expected.sheets) {
            const auto& want = expected.cells[sheet];
            const auto& have = got.cells[sheet];
            // The union of both sides' positions, so that a cell present on one side alone is
            // found too.
            std::set<std::pair<std::int64_t, std::int64_t>> positions;
            for (const auto& [position, text] : want) {
                positions.insert(position);
            }
            for (const auto& [position, text] : have) {
                positions.insert(position);
            }
            int reported = 0;
            for (const auto& position : positions) {
                const auto expected_text = want.find(position);
                const auto got_text = have.find(position);
                const bool same = expected_text != want.end() && got_text != have.end() &&
                                  expected_text->second == got_text->second;
                if (same) {
                    continue;
                }
                // An accepted entry covers a different text as well as a cell missing on either
                // side.
                if (is_accepted(name, sheet, position.first, position.second)) {
                    used_accepted = true;
                    continue;
                }
                differs = true;
                // At most five messages per sheet keep a badly read workbook from flooding the
                // log; differs is set regardless of the limit.
                if (++reported <= 5) {
                    ADD_FAILURE() << "sheet \"" << sheet << "\" cell (" << position.first << ", "
                                  << position.second << "): expected "
                                  << (expected_text == want.end() ? "<none>"
                                                                  : "\"" + expected_text->second + "\"")
                                  << ", got "
                                  << (got_text == have.end() ? "<none>" : "\"" + got_text->second + "\"");
                }
            }
        }
        // One unexcused difference outweighs any number of accepted ones.
        if (differs) {
            ++counts.differ;
        } else {
            ++(used_accepted ? counts.agree_with_accepted : counts.agree);
        }
    }

    std::cout << "[ corpus   ] " << files.size() << " workbooks: " << counts.agree << " agree, "
              << counts.agree_with_accepted << " agree but for accepted differences, "
              << counts.refused_as_expected << " refused as expected, strict OOXML " << counts.strict_read
              << " read / " << counts.strict_refused << " refused, no reference " << counts.no_reference_read
              << " read / " << counts.no_reference_refused << " refused, " << counts.differ << " differ\n";
    for (const auto& item : accepted) {
        std::cout << "[ accepted ] " << item.file << " \"" << item.sheet << "\" (" << item.row << ", "
                  << item.column << "): " << item.reason << "\n";
    }
    EXPECT_EQ(counts.differ, 0);
}

}  // namespace
