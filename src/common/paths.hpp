#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvella {

/// A path from a UTF-8 text, as the front ends pass paths (on Windows a narrow string would be
/// taken in the system's code page instead).
inline std::filesystem::path utf8_path(std::string_view text) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

/// The UTF-8 text of a path, for messages and for passing paths on as texts.
inline std::string path_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

/// True where the system cannot list a folder this long: on Windows the C library's folder
/// listing (which the standard library uses) takes paths of up to 260 characters, the final
/// "\\*" included; a longer one is reported as missing, or another folder is listed instead
/// (seen under Wine). Elsewhere always false.
inline bool beyond_listing_limit(const std::filesystem::path& folder) {
#ifdef _WIN32
    std::error_code ignored;
    return std::filesystem::absolute(folder, ignored).native().size() + 2 >= 260;
#else
    (void)folder;
    return false;
#endif
}

}  // namespace orvella
