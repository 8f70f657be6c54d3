#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace orvella::xlsx_detail {

/// A file written for a target path that takes the target's place only when committed, so that
/// neither a failure nor a killed process leaves a half-written target.
///
/// Where the system allows it (Linux, on file systems with O_TMPFILE) the file has no name in the
/// folder until it is committed, so a process killed while writing leaves nothing behind. Elsewhere
/// it is a hidden file beside the target whose name carries the computer and the id of the writing
/// process; the first temporary file a process makes in a folder (and again at most once a minute)
/// removes the hidden files there whose process no longer runs.
class temporary_file {
  public:
    /// Creates an empty file in the target's folder, which must exist. Throws cannot_write when
    /// the folder refuses new files.
    explicit temporary_file(std::filesystem::path target);
    temporary_file(temporary_file&& other) noexcept;
    /// Drops the file held so far (unless committed) and takes over the other one.
    temporary_file& operator=(temporary_file&& other) noexcept;
    temporary_file(const temporary_file&) = delete;
    temporary_file& operator=(const temporary_file&) = delete;
    /// Removes the file unless it was committed.
    ~temporary_file();

    /// A path under which the file can be opened for writing and reading while this object lives
    /// and the file is not committed (for an unnamed file, its entry under /proc/self/fd).
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    /// True when the file has no name in the folder.
    [[nodiscard]] bool unnamed() const { return descriptor_ >= 0; }

    /// Puts the file in the target's place; an existing target is replaced in one step, so it is
    /// never missing or half-written. Throws cannot_write on failure (the file is kept).
    void commit();

  private:
    void release() noexcept;

    std::filesystem::path target_;
    std::filesystem::path path_;
    int descriptor_ = -1;  // the unnamed file's descriptor; -1 for a named file
    bool committed_ = false;
};

/// The error code of a failed system call's errno value (an input/output error when it is 0).
std::error_code errno_code(int value);
/// The text of a cannot_write failure: "cannot write {file}: {reason}".
std::string describe_write_failure(const std::filesystem::path& file, const std::error_code& code);

/// The hidden name of a temporary file for the target, written by process `pid` on this computer:
/// ".~{first 12 characters of the target's name}.{pid}.{computer tag}{random}.tmp", where the tag
/// and the random part are four hexadecimal digits each.
std::string temporary_name(const std::filesystem::path& target, std::uint64_t pid);

/// The id of the process that made a hidden temporary file of this name on this computer, or
/// nothing when the name is not of that exact form or was made on another computer.
std::optional<std::uint64_t> temporary_owner(std::string_view name);

/// Removes from a folder the hidden temporary files (regular files only) whose process, on this
/// computer, no longer runs; every other file stays. Returns how many it removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& folder);

/// The id of this process.
std::uint64_t current_process_id();

/// Whether new temporary files may be unnamed where the system allows it (the default). Tests turn
/// it off to exercise the hidden-name path that other systems take.
void allow_unnamed_temporaries(bool allowed);

}  // namespace orvella::xlsx_detail
