#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orvella::xlsx_detail {

/// A number cell whose stored text must be replaced by the exact shortest form of its double.
struct number_patch {
    std::uint32_t row = 0;  // 0-based
    std::uint16_t col = 0;  // 0-based
    std::string text;       // the number's shortest round-trip text
};

/// The text libxlsxwriter stores for a number: 16 significant digits, which loses the last digit
/// of doubles that need 17 (110.00000000000001 would come back as 110).
bool stored_text_loses_value(double value);
/// The shortest text that reads back as exactly this double ("110.00000000000001").
std::string exact_number_text(double value);

/// Rewrites the text of some parts of a package: each listed part's XML goes through its function.
using part_rewrites = std::map<std::string, std::function<std::string(const std::string&)>>;

/// The rewrite of the number cells listed per sheet (0-based sheet index, in the order sheets were
/// added), so that each holds its exact value.
part_rewrites number_cell_rewrites(const std::map<std::size_t, std::vector<number_patch>>& patches);

/// The colours libxlsxwriter stores opaque ("FFRRGGBB") that the workbook stores with another
/// alpha, by role: a key is the colour's 0xRRGGBB, its value the whole 0xAARRGGBB.
struct stored_colours {
    std::map<std::uint32_t, std::uint32_t> fonts;
    std::map<std::uint32_t, std::uint32_t> fills;
};

/// The rewrite of xl/styles.xml that stores each listed colour with its own alpha: font colours
/// inside <fonts>, fill foreground colours inside <fills>.
part_rewrites colour_rewrites(const stored_colours& colours);

/// Copies a written .xlsx package into `destination` (an existing file is overwritten) with the
/// listed parts rewritten; other parts are copied unchanged. Throws std::runtime_error when the
/// package cannot be rewritten.
void rewrite_parts(const std::filesystem::path& package, const std::filesystem::path& destination,
                   const part_rewrites& rewrites);

/// Copies a written .xlsx package into `destination` (an existing file is overwritten) with the
/// number cells listed per sheet (0-based sheet index, in the order sheets were added) rewritten,
/// so that each holds its exact value. Other parts are copied unchanged. Throws std::runtime_error
/// when the package cannot be rewritten.
void patch_number_cells(const std::filesystem::path& package, const std::filesystem::path& destination,
                        const std::map<std::size_t, std::vector<number_patch>>& patches);

}  // namespace orvella::xlsx_detail
