/*
 * Gives tests scratch folders, UTF-8 path conversions, access to the parts of zip packages, and
 * printable forms of cells and outcomes. Reads of a part go through read_part, which opens the
 * package, copies one part out and closes it again. read_zip_part turns a missing part into an
 * exception, while has_zip_part reports it as false. edit_zip_part holds the text of every part in
 * memory before it creates the package anew at the same path.
 */
#include "support/test_support.hpp"

#include "common/paths.hpp"

#include <minizip/unzip.h>
#include <minizip/zip.h>

#ifndef _WIN32
#include <fcntl.h>     // open
#include <sys/stat.h>  // mkfifo
#include <unistd.h>    // close
#endif

#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <stdexcept>
#include <vector>

#ifndef _WIN32
#include <unistd.h>  // geteuid
#endif

namespace orvella::testing {

namespace fs = std::filesystem;

temp_folder::temp_folder() {
    // The random number keeps test processes running side by side apart, and the counter keeps
    // folders made within one process apart.
    static std::atomic<unsigned> counter{0};
    std::random_device device;
    const auto name = "orvella-test-" + std::to_string(device()) + "-" + std::to_string(counter++);
    path_ = fs::temp_directory_path() / name;
    fs::create_directories(path_);
}

temp_folder::~temp_folder() {
    // The error_code overload reports a failed removal instead of throwing, because an exception
    // leaving a destructor would end the whole test program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

fs::path temp_folder::operator/(std::string_view name) const {
    return path_ / utf8_path(name);
}

fs::path utf8_path(std::string_view text) {
    return orvella::utf8_path(text);
}

std::string path_text(const fs::path& path) {
    // With "/" between the parts also on Windows (which takes it too), so that relative paths
    // compare with the tests' "/"-joined names everywhere.
    const std::u8string text = path.generic_u8string();
    return {text.begin(), text.end()};
}

fs::path data_file(std::string_view name) {
    return fs::path(ORVELLA_TEST_DATA_DIR_VALUE) / utf8_path(name);
}

#ifndef _WIN32
void make_fifo(const fs::path& file) {
    // mkfifo also fails when something already stands at this path, so the name must be unused.
    if (::mkfifo(file.c_str(), 0600) != 0)
        throw std::runtime_error("cannot make a FIFO at " + file.string());
}

void run_beside_fifo(const fs::path& fifo, const std::function<void()>& work) {
    // launch::async forces a thread of its own; a deferred task would start only at get() and
    // wait_for could not time it.
    std::future<void> done = std::async(std::launch::async, work);
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
        ADD_FAILURE() << "blocked on the FIFO " << fifo.string();
        // A reader waits in open() for a writer, or in read() for data: a writer that comes and
        // goes at once ends both with an end of file.
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd >= 0)
            ::close(fd);
    }
    // Waits for the work to end and rethrows here whatever it threw on its thread.
    done.get();
}
#endif

namespace {

// `found` tells a missing part from an empty one, since both return an empty string.
std::string read_part(const fs::path& package, std::string_view part, bool& found) {
    found = false;
    unzFile zip = unzOpen64(package.string().c_str());
    if (zip == nullptr) {
        throw std::runtime_error("not a zip package: " + package.string());
    }
    std::string content;
    // The last argument of unzLocateFile makes the name comparison case-sensitive, so
    // "XL/styles.xml" does not find "xl/styles.xml".
    if (unzLocateFile(zip, std::string(part).c_str(), 1) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK) {
        found = true;
        std::vector<char> buffer(1 << 16);
        int got = 0;
        while ((got = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
            content.append(buffer.data(), static_cast<std::size_t>(got));
        }
        unzCloseCurrentFile(zip);
    }
    unzClose(zip);
    return content;
}

}  // namespace

std::string read_zip_part(const fs::path& package, std::string_view part) {
    bool found = false;
    std::string content = read_part(package, part, found);
    if (!found) {
        throw std::runtime_error("no part " + std::string(part) + " in " + package.string());
    }
    return content;
}

bool has_zip_part(const fs::path& package, std::string_view part) {
    bool found = false;
    read_part(package, part, found);
    return found;
}

// The listing pass gathers names alone and closes the archive; read_zip_part then reopens it for
// each part. When no entry is called `part`, `edit` is not called and the package is still
// rewritten.
void edit_zip_part(const fs::path& package, std::string_view part,
                   const std::function<void(std::string&)>& edit) {
    std::vector<std::pair<std::string, std::string>> parts;
    unzFile zip = unzOpen64(package.string().c_str());
    if (zip == nullptr) {
        throw std::runtime_error("not a zip package: " + package.string());
    }
    std::vector<char> name(1024);
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        unzGetCurrentFileInfo64(zip, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr,
                                0);
        parts.emplace_back(name.data(), std::string());
    }
    unzClose(zip);
    for (auto& [entry, content] : parts) {
        content = read_zip_part(package, entry);
        if (entry == part) {
            edit(content);
        }
    }
    // Creating the archive overwrites the old one, so the part texts must be in memory by now.
    // Parts go back in the order they were listed.
    zipFile out = zipOpen64(package.string().c_str(), APPEND_STATUS_CREATE);
    for (const auto& [entry, content] : parts) {
        zip_fileinfo info{};
        zipOpenNewFileInZip64(out, entry.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, 0);
        zipWriteInFileInZip(out, content.data(), static_cast<unsigned>(content.size()));
        zipCloseFileInZip(out);
    }
    zipClose(out, nullptr);
}

}  // namespace orvella::testing

namespace orvella::testing {

std::string describe(const cell& value) {
    switch (value.type()) {
        case cell::kind::empty:
            return "<empty>";
        case cell::kind::text:
            return "text:" + std::string(value.text());
        case cell::kind::whole:
            return "whole:" + std::to_string(value.whole());
        case cell::kind::fraction:
            return "fraction:" + value.to_text();
        case cell::kind::date:
            return "date:" + value.to_text();
    }
    return "?";
}

}  // namespace orvella::testing

namespace orvella {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of cell.
void PrintTo(const cell& value, std::ostream* out) {
    *out << testing::describe(value);
}

void PrintTo(const outcome& value, std::ostream* out) {
    // Indexed by the enumerator's number, so the names must follow the order of the enumerators.
    static constexpr const char* kinds[] = {"none", "information", "error"};
    *out << kinds[static_cast<int>(value.kind)] << " \"" << value.text << '"';
}

}  // namespace orvella

namespace orvella::testing {

std::optional<std::string> permissions_unenforced() {
#ifdef _WIN32
    return "Windows keeps no POSIX permissions; windows_locked_files shows a refused file there";
#else
    // The effective user decides file access, so a test program running as root is caught here.
    if (::geteuid() == 0) {
        return "permissions do not bind the superuser";
    }
    return std::nullopt;
#endif
}

}  // namespace orvella::testing
