#pragma once

// The export file as the scanner reads it: plain blocks of bytes, without the stream's own buffer.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "common/failures.hpp"

namespace orvella::portal_export::export_detail {

/// The export's path names a FIFO, a device or a socket, which would block the reading or never
/// end; what() is the message.
struct export_not_a_file : failure {
    using failure::failure;
};

class file_reader {
  public:
    /// Opens the export. Throws filesystem_error for an empty path or a missing file
    /// (no_such_file_or_directory), a folder (is_a_directory) or a file that cannot be opened (the
    /// system's error number), and export_not_a_file for anything else that is no regular file.
    explicit file_reader(const std::filesystem::path& file);
    ~file_reader();
    file_reader(const file_reader&) = delete;
    file_reader& operator=(const file_reader&) = delete;

    /// Fills up to `count` bytes; fewer only at the end of the file. Throws filesystem_error when
    /// the file cannot be read.
    std::size_t read(char* into, std::size_t count);

    /// Moves to byte `offset` of the file, so that the next read starts there. Throws
    /// filesystem_error when the file cannot be positioned.
    void seek(std::uint64_t offset);

    /// The file's size in bytes, or 0 when it is not known.
    [[nodiscard]] std::uintmax_t size() const { return size_; }

  private:
    std::filesystem::path path_;
    std::FILE* handle_ = nullptr;
    std::uintmax_t size_ = 0;
};

}  // namespace orvella::portal_export::export_detail
