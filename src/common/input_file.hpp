#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace orvella {

/// Closes a std::FILE.
struct file_closer {
    void operator()(std::FILE* file) const noexcept;
};

/// An input file opened for reading, or why it was not.
struct input_file {
    std::unique_ptr<std::FILE, file_closer> stream;
    /// True when the path could not be looked up: no such file, a dangling link, a path too long.
    bool missing = false;
    /// True when the path names no regular file: a folder, a FIFO, a device or a socket.
    bool not_regular = false;
    /// The system's error when the file could not be opened (also set when not_regular).
    std::error_code error;
};

/// Opens a file for reading in binary mode only when it is a regular file. A FIFO or a device named
/// like an input would block the program in open() or read() forever, where no cancellation can
/// reach it; such a path is checked before opening, opened without blocking and checked again, so
/// that a file swapped in between cannot block either.
input_file open_input_file(const std::filesystem::path& file);

}  // namespace orvella
