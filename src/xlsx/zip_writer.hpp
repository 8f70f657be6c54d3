#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "xlsx/deflate.hpp"

namespace orvella::xlsx_detail {

/// A zip package written part after part, each part deflated as its bytes arrive and stored
/// through minizip's raw mode with its CRC and sizes. Where there is a core to spare, a thread of
/// its own compresses and writes while the caller produces the next bytes.
///
/// Failures (a full disk, a file that cannot be opened) throw std::system_error with the
/// system's error, at the call that meets them or, for work done on the thread, at the next call.
class zip_writer {
  public:
    /// Creates (or empties) the file. `background` asks for the compressing thread; it is used
    /// only where the machine has more than one core.
    zip_writer(const std::filesystem::path& file, deflate_method method, bool background = true);
    /// Stops the thread; a package not finished is left incomplete (its file is discarded).
    ~zip_writer();
    zip_writer(const zip_writer&) = delete;
    zip_writer& operator=(const zip_writer&) = delete;

    /// Starts a part. `zip64` gives it the fields a part of 4 GiB or more needs; without them
    /// such a part fails when it ends.
    void begin_part(std::string_view name, bool zip64 = false);
    /// Hands over the next bytes of the part: `block` is taken and comes back empty (with a
    /// recycled buffer's room), ready to be filled again.
    void write(std::string& block);
    /// Ends the part.
    void end_part();
    /// Writes a whole part at once.
    void add_part(std::string_view name, std::string_view content);
    /// Writes the package's directory and closes the file.
    void finish();

  private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

}  // namespace orvella::xlsx_detail
