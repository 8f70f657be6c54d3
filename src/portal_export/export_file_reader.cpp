/*
 * Reads a file in blocks sized by the caller and turns failures into exceptions that name the
 * path. The constructor takes over the opened stream and the destructor closes it. read and seek
 * share the handle's one position, so a seek must not overlap a read still running on another
 * thread.
 */
#include "portal_export/export_file_reader.hpp"

#include <cerrno>
#include <system_error>

#include "common/input_file.hpp"

namespace orvella::portal_export::export_detail {

namespace fs = std::filesystem;

file_reader::file_reader(const fs::path& file) : path_(file) {
    if (file.empty()) {
        throw fs::filesystem_error("cannot open the export", file,
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    }
    input_file opened = open_input_file(file);
    if (!opened.stream) {
        // A folder is excluded here so that it is reported below with its own error code.
        if (opened.not_regular && opened.error != std::errc::is_a_directory) {
            const std::u8string name = file.filename().u8string();
            throw export_not_a_file(
                "Файл выгрузки «" + std::string(name.begin(), name.end()) +
                "» — это канал или устройство, а не файл. Выберите скачанный файл выгрузки");
        }
        throw fs::filesystem_error("cannot open the export", file, opened.error);
    }
    handle_ = opened.stream.release();
    // The reader keeps its own blocks; the stream's buffer would only add a copy.
    std::setvbuf(handle_, nullptr, _IONBF, 0);
    std::error_code code;
    size_ = fs::file_size(file, code);
    // On failure file_size returns the largest uintmax_t, which would pass for a real size.
    if (code)
        size_ = 0;
}

file_reader::~file_reader() {
    if (handle_ != nullptr)
        std::fclose(handle_);
}

std::size_t file_reader::read(char* into, std::size_t count) {
    std::size_t done = 0;
    // Callers take a short count as the end of the file, so a partial fread is continued until the
    // block is full.
    while (done < count) {
        const std::size_t got = std::fread(into + done, 1, count - done, handle_);
        if (got == 0) {
            // fread returns 0 both at the end and on an error; only ferror tells them apart.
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

// A successful seek also clears the stream's end-of-file mark, so reading can resume after a pass
// has reached the end.
void file_reader::seek(std::uint64_t offset) {
#if defined(_WIN32)
    const int failed = _fseeki64(handle_, static_cast<long long>(offset), SEEK_SET);
#else
    const int failed = fseeko(handle_, static_cast<off_t>(offset), SEEK_SET);
#endif
    if (failed != 0) {
        throw fs::filesystem_error("cannot read the export", path_,
                                   std::error_code(errno != 0 ? errno : EIO, std::generic_category()));
    }
}

}  // namespace orvella::portal_export::export_detail
