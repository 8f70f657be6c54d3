#include "common/input_file.hpp"

#include <cerrno>

#if !defined(_WIN32)
#include <fcntl.h>     // open, fcntl
#include <sys/stat.h>  // fstat
#include <unistd.h>    // close
#endif

namespace orvella {

namespace fs = std::filesystem;

void file_closer::operator()(std::FILE* file) const noexcept {
    if (file != nullptr)
        std::fclose(file);
}

input_file open_input_file(const fs::path& file) {
    input_file opened;
    std::error_code status_error;
    const fs::file_status status = fs::status(file, status_error);
    if (status_error || !fs::exists(status)) {
        opened.missing = true;
        opened.error =
            status_error ? status_error : std::make_error_code(std::errc::no_such_file_or_directory);
        return opened;
    }
    if (!fs::is_regular_file(status)) {
        opened.not_regular = true;
        opened.error = std::make_error_code(fs::is_directory(status) ? std::errc::is_a_directory
                                                                     : std::errc::invalid_argument);
        return opened;
    }
#if defined(_WIN32)
    opened.stream.reset(::_wfopen(file.c_str(), L"rb"));
    if (!opened.stream)
        opened.error = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
#else
    // Opening a FIFO without O_NONBLOCK waits for a writer; with it, open() returns at once and
    // fstat() tells what was opened.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        opened.error = std::error_code(errno, std::generic_category());
        return opened;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        opened.not_regular = true;
        opened.error = std::make_error_code(std::errc::invalid_argument);
        ::close(fd);
        return opened;
    }
    // Reads of a regular file never block on O_NONBLOCK anyway; the flag is cleared all the same.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    opened.stream.reset(::fdopen(fd, "rb"));
    if (!opened.stream) {
        opened.error = std::error_code(errno, std::generic_category());
        ::close(fd);
    }
#endif
    return opened;
}

}  // namespace orvella
