/*
 * Rewrites chosen parts of a finished .xlsx package while copying it to a new file.
 * number_cell_rewrites and colour_rewrites build maps from a part name to a function over that
 * part's whole XML; rewrite_parts walks the source entries in order, sends a listed part through
 * its function and copies the others without recompressing them. The XML edits are plain text
 * searches that rely on the exact spelling of the written cells and colours. Errors raised by fail
 * unwind through the closer structs, which release the archive handles.
 */
#include "xlsx/xlsx_number_patch.hpp"

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <algorithm>
#include <charconv>  // std::to_chars
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace orvella::xlsx_detail {

namespace fs = std::filesystem;

// Prints the double as it will be stored, reads it back and compares: 0.1 + 0.2 prints as 0.3 and
// so counts as lost, while 0.5 survives.
bool stored_text_loses_value(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.16G", value);
    return std::strtod(buffer, nullptr) != value;
}

std::string exact_number_text(double value) {
    char buffer[64];
    // Without a format or precision, to_chars picks the shortest digits that round-trip. It writes
    // no terminating null, so the string is built up to result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

namespace {

// Builds the A1 name from 0-based indices. Column letters form a base-26 number without a zero
// digit, hence the - 1 before each division: column 27 gives 28, then B, then 1, then A, so row 0
// reads AB1.
std::string cell_reference(std::uint32_t row, std::uint16_t col) {
    std::string letters;
    unsigned number = col + 1U;
    while (number > 0) {
        letters.insert(letters.begin(), static_cast<char>('A' + (number - 1) % 26));
        number = (number - 1) / 26;
    }
    return letters + std::to_string(row + 1);
}

/// Replaces the <v> text of each listed cell; cells appear in the sheet part in row order and,
/// within a row, in column order, so one forward scan serves every patch.
std::string patch_sheet(const std::string& xml, std::vector<number_patch> patches) {
    // The scan below never goes back, so patches must follow document order; the list is this
    // function's own copy, and the caller's stays unsorted.
    std::sort(patches.begin(), patches.end(), [](const number_patch& a, const number_patch& b) {
        return std::tie(a.row, a.col) < std::tie(b.row, b.col);
    });
    std::string out;
    out.reserve(xml.size() + patches.size() * 4);
    std::size_t pos = 0;
    for (const auto& patch : patches) {
        // The closing quote keeps A1 from matching A10, and r has to be the cell's first attribute
        // for a match.
        const std::string opening = "<c r=\"" + cell_reference(patch.row, patch.col) + "\"";
        const std::size_t cell_at = xml.find(opening, pos);
        if (cell_at == std::string::npos) {
            continue;
        }
        const std::size_t value_at = xml.find("<v>", cell_at);
        const std::size_t cell_end = xml.find("</c>", cell_at);
        // A v element beyond the cell's own end tag belongs to a later cell, so this one has no
        // value to replace.
        if (value_at == std::string::npos || cell_end == std::string::npos || value_at > cell_end) {
            continue;
        }
        const std::size_t value_end = xml.find("</v>", value_at);
        // Copies through the opening v tag, which is 3 characters long; the old number is left out
        // because pos then moves to its closing tag.
        out.append(xml, pos, value_at + 3 - pos);
        out += patch.text;
        pos = value_end;
    }
    out.append(xml, pos, std::string::npos);
    return out;
}

struct unzip_closer {
    unzFile file;
    ~unzip_closer() {
        if (file != nullptr) {
            unzClose(file);
        }
    }
};

// rewrite_parts closes the archive itself to check the result and then nulls file, so this
// destructor closes it only when an exception leaves early.
struct zip_closer {
    zipFile file;
    ~zip_closer() {
        if (file != nullptr) {
            zipClose(file, nullptr);
        }
    }
};

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("cannot rewrite the package: " + what);
}

}  // namespace

part_rewrites number_cell_rewrites(const std::map<std::size_t, std::vector<number_patch>>& patches) {
    part_rewrites rewrites;
    for (const auto& [sheet, list] : patches) {
        // Sheet index 0 maps to sheet1.xml. The function holds a reference to the list, so the
        // caller's patches must outlive the returned rewrites.
        rewrites["xl/worksheets/sheet" + std::to_string(sheet + 1) + ".xml"] =
            // An init-capture: clang before 16 cannot capture a structured binding by name.
            [&cells = list](const std::string& xml) { return patch_sheet(xml, cells); };
    }
    return rewrites;
}

namespace {

/// Replaces, between `open` and `close`, each `<element rgb="FFRRGGBB"` of a listed colour by the
/// colour's stored form.
void store_colours(std::string& xml, std::string_view open, std::string_view close, std::string_view element,
                   const std::map<std::uint32_t, std::uint32_t>& colours) {
    if (colours.empty()) {
        return;
    }
    const std::size_t begin = xml.find(open);
    const std::size_t end = begin == std::string::npos ? std::string::npos : xml.find(close, begin);
    if (end == std::string::npos) {
        return;
    }
    // Editing only this section leaves the same colour elsewhere in the part untouched.
    std::string section = xml.substr(begin, end - begin);
    for (const auto& [rgb, stored] : colours) {
        char opaque[64];
        char wanted[64];
        // For element color, key 0x112233 and stored value 0x80112233, FF112233 becomes 80112233.
        // The precision in %.*s is needed because a string_view need not end in a null.
        std::snprintf(opaque, sizeof opaque, "<%.*s rgb=\"FF%06X\"", static_cast<int>(element.size()),
                      element.data(), static_cast<unsigned>(rgb));
        std::snprintf(wanted, sizeof wanted, "<%.*s rgb=\"%08X\"", static_cast<int>(element.size()),
                      element.data(), static_cast<unsigned>(stored));
        const std::string_view from(opaque);
        // Searching on from at + 1 moves past the replaced element, so the loop ends even when the
        // stored alpha is FF too.
        for (std::size_t at = section.find(from); at != std::string::npos; at = section.find(from, at + 1)) {
            section.replace(at, from.size(), wanted);
        }
    }
    xml.replace(begin, end - begin, section);
}

}  // namespace

part_rewrites colour_rewrites(const stored_colours& colours) {
    part_rewrites rewrites;
    if (colours.fonts.empty() && colours.fills.empty()) {
        return rewrites;
    }
    // colours is captured by value, so these rewrites do not depend on the caller's object.
    rewrites["xl/styles.xml"] = [colours](const std::string& xml) {
        std::string out = xml;
        store_colours(out, "<fonts", "</fonts>", "color", colours.fonts);
        store_colours(out, "<fills", "</fills>", "fgColor", colours.fills);
        return out;
    };
    return rewrites;
}

void patch_number_cells(const fs::path& package, const fs::path& destination,
                        const std::map<std::size_t, std::vector<number_patch>>& patches) {
    rewrite_parts(package, destination, number_cell_rewrites(patches));
}

void rewrite_parts(const fs::path& package, const fs::path& destination, const part_rewrites& by_part) {
    {
        unzip_closer source{unzOpen64(package.string().c_str())};
        if (source.file == nullptr) {
            fail("the written package cannot be opened");
        }
        zip_closer target{zipOpen64(destination.string().c_str(), APPEND_STATUS_CREATE)};
        if (target.file == nullptr) {
            fail("the rewritten package cannot be created");
        }
        std::vector<char> buffer(1 << 16);
        for (int status = unzGoToFirstFile(source.file); status == UNZ_OK;
             status = unzGoToNextFile(source.file)) {
            unz_file_info64 info{};
            char name[512];
            if (unzGetCurrentFileInfo64(source.file, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
                UNZ_OK) {
                fail("a part cannot be listed");
            }
            zip_fileinfo zip_info{};
            zip_info.dosDate = info.dosDate;
            const auto part = by_part.find(name);
            if (part == by_part.end()) {
                // Copy the compressed bytes as they are.
                int method = 0;
                int level = 0;
                // The final 1 opens the entry raw: reads return compressed bytes, and the method
                // and level found here are handed to the new entry, whose own raw flag stops a
                // second compression.
                if (unzOpenCurrentFile2(source.file, &method, &level, 1) != UNZ_OK ||
                    zipOpenNewFileInZip2_64(target.file, name, &zip_info, nullptr, 0, nullptr, 0, nullptr,
                                            method, level, 1,
                                            info.uncompressed_size >= 0xFFFFFFFFU) != ZIP_OK) {
                    fail(std::string("the part ") + name + " cannot be copied");
                }
                int got = 0;
                while ((got = unzReadCurrentFile(source.file, buffer.data(),
                                                 static_cast<unsigned>(buffer.size()))) > 0) {
                    zipWriteInFileInZip(target.file, buffer.data(), static_cast<unsigned>(got));
                }
                unzCloseCurrentFile(source.file);
                // minizip never sees the uncompressed data of a raw entry, so its size and CRC
                // have to come from the source's entry.
                if (got < 0 ||
                    zipCloseFileInZipRaw64(target.file, info.uncompressed_size, info.crc) != ZIP_OK) {
                    fail(std::string("the part ") + name + " cannot be copied");
                }
                continue;
            }
            std::string xml;
            if (unzOpenCurrentFile(source.file) != UNZ_OK) {
                fail(std::string("the part ") + name + " cannot be read");
            }
            int got = 0;
            while ((got = unzReadCurrentFile(source.file, buffer.data(),
                                             static_cast<unsigned>(buffer.size()))) > 0) {
                xml.append(buffer.data(), static_cast<std::size_t>(got));
            }
            unzCloseCurrentFile(source.file);
            if (got < 0) {
                fail(std::string("the part ") + name + " cannot be read");
            }
            const std::string patched = part->second(xml);
            if (zipOpenNewFileInZip64(target.file, name, &zip_info, nullptr, 0, nullptr, 0, nullptr,
                                      Z_DEFLATED, Z_DEFAULT_COMPRESSION,
                                      patched.size() >= 0xFFFFFFFFU) != ZIP_OK) {
                fail(std::string("the part ") + name + " cannot be written");
            }
            // Writes in pieces of the buffer's size, which fit the unsigned length parameter:
            // 150000 bytes go out as 65536, 65536 and 18928.
            for (std::size_t offset = 0; offset < patched.size(); offset += buffer.size()) {
                const auto chunk = std::min(buffer.size(), patched.size() - offset);
                if (zipWriteInFileInZip(target.file, patched.data() + offset, static_cast<unsigned>(chunk)) !=
                    ZIP_OK) {
                    fail(std::string("the part ") + name + " cannot be written");
                }
            }
            zipCloseFileInZip(target.file);
        }
        // zipClose writes the archive's central directory, so its result decides whether the
        // package is complete. The handle is nulled on both outcomes, or the destructor would
        // close it a second time.
        if (zipClose(target.file, nullptr) != ZIP_OK) {
            target.file = nullptr;
            fail("the rewritten package cannot be closed");
        }
        target.file = nullptr;
    }
}

}  // namespace orvella::xlsx_detail
