/*
 * Reads a workbook and prints its sheets and cells as JSON, or a JSON object with one error
 * message. The reader's sheets go through a renderer that builds the whole document in memory, and
 * sheet names, cell texts and messages alike pass through one escaping function. Failures arrive
 * as exceptions and turn into a message and the status 1, which the command line hands on as its
 * exit status.
 */
#include "cli/inspect_command.hpp"

#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "common/failures.hpp"
#include "common/utf8_text.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella::cli {
namespace {

// Writes a JSON string: UTF-8 left as it is, quotes, backslashes and control characters escaped,
// any byte that is no valid UTF-8 replaced by U+FFFD so the document stays valid.
void write_json_string(std::string_view text, std::string& out) {
    out.push_back('"');
    while (!text.empty()) {
        const char ch = text[0];
        switch (ch) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (static_cast<unsigned char>(ch) < 0x20) {
                    out += fmt::format("\\u{:04x}", static_cast<unsigned>(static_cast<unsigned char>(ch)));
                } else {
                    const std::size_t length = decode_utf8(text, 0).length;
                    // Only one byte is dropped after a failed decode, so decoding starts again at
                    // the next byte and valid text behind a bad one survives. Both branches here
                    // have already moved past their bytes, hence the continue that skips the
                    // shared one-byte step below.
                    if (length == 0) {
                        out += "\xEF\xBF\xBD";
                        text.remove_prefix(1);
                        continue;
                    }
                    out.append(text.substr(0, length));
                    text.remove_prefix(length);
                    continue;
                }
        }
        text.remove_prefix(1);
    }
    out.push_back('"');
}

// Since C++20 u8string() returns char8_t units, which do not convert to std::string, so the UTF-8
// bytes are copied over one by one.
std::string path_text(const std::filesystem::path& file) {
    const auto text = file.u8string();
    return std::string(text.begin(), text.end());
}

// The document, one sheet name and one cell per line so that two readings diff well.
std::string render(const std::vector<sheet_texts>& sheets) {
    std::string out = "{\n\"sheets\": [";
    for (std::size_t idx = 0; idx < sheets.size(); ++idx) {
        if (idx != 0) {
            out += ", ";
        }
        write_json_string(sheets[idx].name, out);
    }
    out += "],\n\"cells\": {\n";
    for (std::size_t idx = 0; idx < sheets.size(); ++idx) {
        const auto& sheet = sheets[idx];
        write_json_string(sheet.name, out);
        if (sheet.cells.empty()) {
            out += ": []";
        } else {
            out += ": [\n";
            for (std::size_t cell_idx = 0; cell_idx < sheet.cells.size(); ++cell_idx) {
                const auto& item = sheet.cells[cell_idx];
                out += fmt::format("[{}, {}, ", item.row, item.column);
                write_json_string(item.text, out);
                // JSON allows no trailing comma, so the last cell of a sheet closes without one: a
                // cell in row 2, column 3 gives [2, 3, "x"], in the middle and [2, 3, "x"] at the
                // end.
                out += cell_idx + 1 < sheet.cells.size() ? "],\n" : "]\n";
            }
            out += "]";
        }
        out += idx + 1 < sheets.size() ? ",\n" : "\n";
    }
    out += "}\n}\n";
    return out;
}

// The error object goes to the same stream as the document, so a caller parses JSON in either case
// and tells them apart by the returned status.
int print_error(std::string_view message, std::ostream& out) {
    std::string text = "{\"error\": ";
    write_json_string(message, text);
    text += "}\n";
    out << text;
    return 1;
}

}  // namespace

int run_inspect(const std::filesystem::path& file, std::ostream& out) {
    // The handlers run from specific to general: std::exception placed first would swallow the
    // others and their clearer messages.
    try {
        const auto sheets = read_workbook_texts(file);
        // Rendering finishes before the first byte is written, so an exception on the way leaves
        // only the error object in the output.
        out << render(sheets);
        return 0;
    } catch (const not_a_workbook& e) {
        return print_error(e.what(), out);
    } catch (const std::filesystem::filesystem_error& e) {
        if (is_not_found(e.code())) {
            return print_error("Файл не найден: " + path_text(file), out);
        }
        if (is_access_denied(e.code())) {
            return print_error("Нет доступа к файлу: " + path_text(file), out);
        }
        return print_error(fmt::format("Файл не читается: {} ({})", path_text(file), e.code().message()),
                           out);
    } catch (const std::bad_alloc&) {
        return print_error("Не хватает памяти, чтобы прочитать файл: " + path_text(file), out);
    } catch (const std::exception& e) {
        return print_error(fmt::format("Файл не читается: {} ({})", path_text(file), e.what()), out);
    }
}

}  // namespace orvella::cli
