/*
 * Opens an export in binary mode and serves its bytes in order or from a chosen offset. Once
 * construction succeeds, read and seek share one handle, so each read continues where the last
 * call left the position. Failures to open, read or seek surface as filesystem_error with the
 * path.
 */
#include "portal_summary/export_file_reader.hpp"

#include <cerrno>
#include <system_error>

namespace orvella::portal_summary::export_detail {

namespace fs = std::filesystem;

file_reader::file_reader(const fs::path& file) : path_(file) {
    if (file.empty()) {
        throw fs::filesystem_error("cannot open the export", file,
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    }
    std::error_code code;
    // On POSIX systems fopen can open a directory and fail only at the first read. An error from
    // this check is dropped, leaving the open below to report it.
    if (fs::is_directory(file, code)) {
        throw fs::filesystem_error("cannot open the export", file,
                                   std::make_error_code(std::errc::is_a_directory));
    }
#if defined(_WIN32)
    handle_ = _wfopen(file.c_str(), L"rb");
#else
    handle_ = std::fopen(file.c_str(), "rb");
#endif
    if (handle_ == nullptr) {
        throw fs::filesystem_error("cannot open the export", file,
                                   std::error_code(errno, std::generic_category()));
    }
    // The reader keeps its own blocks; the stream's buffer would only add a copy.
    std::setvbuf(handle_, nullptr, _IONBF, 0);
    size_ = fs::file_size(file, code);
    // An unknown size becomes 0, so 0 does not prove the file empty.
    if (code)
        size_ = 0;
}

file_reader::~file_reader() {
    if (handle_ != nullptr)
        std::fclose(handle_);
}

std::size_t file_reader::read(char* into, std::size_t count) {
    std::size_t done = 0;
    // If 10 bytes are wanted and 6 arrive, the next pass asks for 4 at into + 6.
    while (done < count) {
        const std::size_t got = std::fread(into + done, 1, count - done, handle_);
        if (got == 0) {
            if (std::ferror(handle_) != 0) {
                throw fs::filesystem_error(
                    "cannot read the export", path_,
                    std::error_code(errno != 0 ? errno : EIO, std::generic_category()));
            }
            break;
        }
        done += got;
    }
    return done;
}

void file_reader::seek(std::uint64_t offset) {
#if defined(_WIN32)
    // A Windows long has 32 bits, too few for offsets past 2 GB with plain fseek.
    const int failed = _fseeki64(handle_, static_cast<long long>(offset), SEEK_SET);
#else
    const int failed = fseeko(handle_, static_cast<off_t>(offset), SEEK_SET);
#endif
    if (failed != 0) {
        throw fs::filesystem_error("cannot read the export", path_,
                                   std::error_code(errno != 0 ? errno : EIO, std::generic_category()));
    }
}

}  // namespace orvella::portal_summary::export_detail
