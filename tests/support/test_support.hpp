#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "common/cell.hpp"
#include "common/outcome.hpp"

namespace orvella::testing {

/// A fresh, empty folder under the system's temporary folder, removed when the object goes away.
class temp_folder {
  public:
    temp_folder();
    ~temp_folder();
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(std::string_view name) const;

  private:
    std::filesystem::path path_;
};

/// The text of one part of a zip package (such as "xl/styles.xml"); throws when it is absent.
std::string read_zip_part(const std::filesystem::path& package, std::string_view part);
/// True when the zip package holds a part of that name.
bool has_zip_part(const std::filesystem::path& package, std::string_view part);
/// Rewrites a zip package with the text of one part changed by `edit`, the others as they were.
void edit_zip_part(const std::filesystem::path& package, std::string_view part,
                   const std::function<void(std::string&)>& edit);

/// A path made from a UTF-8 text.
std::filesystem::path utf8_path(std::string_view text);
/// The UTF-8 text of a path with "/" between its parts, as the command line takes it.
std::string path_text(const std::filesystem::path& path);

/// A cell with its kind ("text:5", "whole:5"), so that a failed comparison tells them apart.
std::string describe(const cell& value);

/// Path of a checked-in test fixture under tests/data.
std::filesystem::path data_file(std::string_view name);

/// Why taking a POSIX permission away from a file or folder refuses nothing here (the superuser
/// may do anything; Windows keeps no POSIX modes), or nothing when it does refuse. Tests of such
/// refusals skip themselves with this reason.
std::optional<std::string> permissions_unenforced();
#ifndef _WIN32
/// Makes a FIFO (a named pipe) at `file`.
void make_fifo(const std::filesystem::path& file);

/// Runs `work`, which is given the FIFO at `fifo` among its inputs. When it has not returned within
/// a few seconds it is blocked on the FIFO: that is a test failure, and the FIFO is opened for
/// writing and closed again so that the blocked read wakes with an end of file and the test ends.
void run_beside_fifo(const std::filesystem::path& fifo, const std::function<void()>& work);
#endif

}  // namespace orvella::testing

#ifdef _WIN32
// The Windows build's standard library turns a narrow text into a path through the C library's
// "C" locale, byte by byte, so a UTF-8 name such as "Свод.xlsx" would name another file there. The
// program itself makes every path with utf8_path; these overloads, preferred to the library's
// conversion, give the tests' "folder / name" the same UTF-8 reading.
inline std::filesystem::path operator/(const std::filesystem::path& folder, std::string_view name) {
    return folder / orvella::testing::utf8_path(name);
}
inline std::filesystem::path operator/(const std::filesystem::path& folder, const char* name) {
    return folder / std::string_view(name);
}
inline std::filesystem::path operator/(const std::filesystem::path& folder, const std::string& name) {
    return folder / std::string_view(name);
}
#endif

namespace orvella {
// GoogleTest prints failed comparisons of cells and outcomes with these.
void PrintTo(const cell& value, std::ostream* out);
void PrintTo(const outcome& value, std::ostream* out);
}  // namespace orvella

/// Expects a statement to throw the given type with exactly this what() text.
#define EXPECT_THROW_MSG(statement, type, message)                  \
    do {                                                            \
        try {                                                       \
            statement;                                              \
            ADD_FAILURE() << "no " #type " thrown";                 \
        } catch (const type& e) {                                   \
            EXPECT_EQ(std::string(e.what()), std::string(message)); \
        }                                                           \
    } while (false)
