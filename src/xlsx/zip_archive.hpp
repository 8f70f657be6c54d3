#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orvella::xlsx_detail {

/// Most bytes one part of a package may expand to; a part that inflates beyond it is refused
/// as a decompression bomb (a real sheet of a million rows stays well below it).
inline constexpr std::uint64_t max_part_bytes = std::uint64_t{2} << 30;
/// Most bytes all the parts read from one package may expand to together: a workbook whose
/// sheets hold a few large tables stays below it, while a small package that names one large
/// part again and again (or holds many) is refused before it takes minutes.
inline constexpr std::uint64_t max_package_bytes = std::uint64_t{4} << 30;
/// Most entries a package may hold; a workbook has a few dozen.
inline constexpr std::size_t max_entries = 1'000'000;

/// A zip package opened for reading parts by name. Part names are matched without regard to
/// a leading "/", to backslashes used as separators or to ASCII letter case, since some writers
/// store "xl\worksheets\sheet1.xml" or "XL/Workbook.xml".
///
/// Opening checks the first bytes and refuses, with not_a_workbook, empty files, password-
/// protected workbooks, old binary .xls files and anything else that is not a zip archive.
/// A missing file throws std::filesystem::filesystem_error (no_such_file_or_directory), a file
/// that may not be read throws it with permission_denied.
class zip_archive {
  public:
    explicit zip_archive(const std::filesystem::path& file);
    ~zip_archive();
    zip_archive(const zip_archive&) = delete;
    zip_archive& operator=(const zip_archive&) = delete;

    /// True when the package holds a part of that name.
    [[nodiscard]] bool has_part(std::string_view name) const;

    /// The size a part says it inflates to (0 when the part is missing); a hint only.
    [[nodiscard]] std::uint64_t declared_size(std::string_view name);

    /// Streams the inflated bytes of a part to `sink` in chunks. Throws not_a_workbook when the
    /// part is missing, damaged (bad data, or a CRC-32 that does not match what the part inflates
    /// to) or inflates beyond max_part_bytes, or when the parts read so far inflate beyond
    /// max_package_bytes together. The sink returns false once it needs no more: the rest of the
    /// part is then inflated without being handed on, so that the checksum covers every byte.
    void read_part(std::string_view name, const std::function<bool(const char*, std::size_t)>& sink);

    /// Calls `watch` with the bytes the package has inflated so far (all parts together) after
    /// each chunk read from now on, on the thread that reads the part; what it throws ends the
    /// reading of the part. An empty function stops the watching.
    void watch_inflated(std::function<void(std::uint64_t)> watch);

    /// The bytes of all parts read so far, inflated.
    [[nodiscard]] std::uint64_t inflated() const;

    /// The name of the package file as shown in messages ("book.xlsx").
    [[nodiscard]] const std::string& display_name() const;

  private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

/// The lookup key of a part name: no leading "/", "/" as separator, ASCII lower case.
std::string part_key(std::string_view name);

}  // namespace orvella::xlsx_detail
