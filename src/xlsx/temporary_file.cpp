#include "xlsx/temporary_file.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>  // INT_MAX
#include <cstdio>   // std::fopen, the exclusive "x" mode
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#ifdef _WIN32
#include "common/windows_api.hpp"
#else
#include <fcntl.h>     // open, O_TMPFILE, linkat
#include <signal.h>    // kill
#include <sys/stat.h>  // stat
#include <unistd.h>    // close, getpid, gethostname
#endif

#include "common/failures.hpp"
#include "common/paths.hpp"
#include "common/utf8_text.hpp"

namespace orvella::xlsx_detail {

namespace fs = std::filesystem;

namespace {

/// Code points kept of the target's name inside a temporary name, so that the temporary path is
/// no longer than a target name of about 38 characters would make it.
constexpr std::size_t name_start_chars = 12;
constexpr std::string_view name_head = ".~";
constexpr std::string_view name_tail = ".tmp";
/// Hexadecimal digits of the computer tag and of the random part of a temporary name.
constexpr std::size_t tag_digits = 4;
/// A folder is swept for stale temporary files at most this often by one process.
constexpr std::chrono::seconds sweep_interval{60};

std::atomic<bool> unnamed_allowed{true};

std::string hex_digits(std::uint64_t value, std::size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(count, '0');
    for (std::size_t idx = count; idx > 0; --idx) {
        text[idx - 1] = digits[value & 0xF];
        value >>= 4;
    }
    return text;
}

bool is_lower_hex(std::string_view text) {
    for (const char ch : text) {
        if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) {
            return false;
        }
    }
    return true;
}

/// Four hexadecimal digits derived from the computer's name: a folder shared over the network
/// may hold temporary files of processes on other computers, whose ids say nothing here.
const std::string& computer_tag() {
    static const std::string tag = [] {
        std::string name;
#ifdef _WIN32
        wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 1] = {};
        DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
        if (GetComputerNameW(buffer, &size) != 0) {
            name.assign(reinterpret_cast<const char*>(buffer), size * sizeof(wchar_t));
        }
#else
        char buffer[256] = {};
        if (gethostname(buffer, sizeof buffer - 1) == 0) {
            name = buffer;
        }
#endif
        // FNV-1a, folded to 16 bits.
        std::uint32_t hash = 2166136261U;
        for (const char ch : name) {
            hash = (hash ^ static_cast<unsigned char>(ch)) * 16777619U;
        }
        return hex_digits((hash >> 16) ^ (hash & 0xFFFF), tag_digits);
    }();
    return tag;
}

std::string random_digits() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return hex_digits(engine(), tag_digits);
}

/// False when no process of this id runs on this computer; a process that may not be asked
/// about counts as running.
bool process_runs(std::uint64_t pid) {
#ifdef _WIN32
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        return GetLastError() != ERROR_INVALID_PARAMETER;  // no process has this id
    }
    DWORD exit_code = 0;
    const bool running = GetExitCodeProcess(process, &exit_code) == 0 || exit_code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
#else
    if (pid > static_cast<std::uint64_t>(INT_MAX)) {
        return true;  // no id of this system: the file is not ours to judge
    }
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
#endif
}

/// Creates a new empty file that did not exist before; false with errno set when it cannot.
bool create_new_file(const fs::path& path) {
#ifdef _WIN32
    std::FILE* file = _wfopen(path.c_str(), L"wbx");
#else
    std::FILE* file = std::fopen(path.c_str(), "wbx");
#endif
    if (file == nullptr) {
        return false;
    }
    std::fclose(file);
    return true;
}

#if defined(__linux__) && defined(O_TMPFILE)
constexpr bool unnamed_supported = true;

/// libxlsxwriter and minizip open files by name: an unnamed file is reached through /proc.
fs::path descriptor_path(int descriptor) {
    return fs::path("/proc/self/fd") / std::to_string(descriptor);
}

/// An unnamed file in the folder, or -1 when the file system (or a missing /proc) does not allow
/// one; the caller then makes a named file, which reports any real refusal of the folder.
int open_unnamed(const fs::path& folder) {
    const int descriptor = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        return -1;
    }
    struct stat status {};
    if (::stat(descriptor_path(descriptor).c_str(), &status) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

/// Gives the unnamed file a name; false with errno set when it cannot.
bool link_unnamed(int descriptor, const fs::path& name) {
    return ::linkat(AT_FDCWD, descriptor_path(descriptor).c_str(), AT_FDCWD, name.c_str(),
                    AT_SYMLINK_FOLLOW) == 0;
}

void close_descriptor(int descriptor) {
    ::close(descriptor);
}
#else
constexpr bool unnamed_supported = false;

fs::path descriptor_path(int) {
    return {};
}
int open_unnamed(const fs::path&) {
    return -1;
}
bool link_unnamed(int, const fs::path&) {
    errno = EINVAL;
    return false;
}
void close_descriptor(int) {}
#endif

fs::path folder_of(const fs::path& target) {
    fs::path folder = target.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

/// Sweeps a folder for stale temporary files unless this process did so within the last minute.
void sweep_when_due(const fs::path& folder) {
    static std::mutex guard;
    static std::map<fs::path, std::chrono::steady_clock::time_point> last_sweep;
    const auto now = std::chrono::steady_clock::now();
    std::error_code ignored;
    fs::path key = fs::absolute(folder, ignored).lexically_normal();
    {
        const std::lock_guard<std::mutex> lock(guard);
        const auto found = last_sweep.find(key);
        if (found != last_sweep.end() && now - found->second < sweep_interval) {
            return;
        }
        last_sweep[std::move(key)] = now;
    }
    remove_stale_temporaries(folder);
}

/// Makes a new hidden file (or, with `descriptor` set, a new name of the unnamed file) in the
/// target's folder; throws cannot_write when the folder refuses it.
fs::path make_named(const fs::path& target, int descriptor) {
    const fs::path folder = folder_of(target);
    for (int attempt = 0;; ++attempt) {
        fs::path candidate = folder / utf8_path(temporary_name(target, current_process_id()));
        errno = 0;
        if (descriptor >= 0 ? link_unnamed(descriptor, candidate) : create_new_file(candidate)) {
            return candidate;
        }
        const int error = errno;
        if (error != EEXIST || attempt == 8) {
            const std::error_code failed = errno_code(error);
            throw cannot_write(describe_write_failure(target, failed), failed);
        }
    }
}

}  // namespace

std::error_code errno_code(int value) {
    return value != 0 ? std::error_code(value, std::generic_category())
                      : std::make_error_code(std::errc::io_error);
}

std::string describe_write_failure(const fs::path& file, const std::error_code& code) {
    return "cannot write " + file.string() + ": " + code.message();
}

std::uint64_t current_process_id() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<std::uint64_t>(::getpid());
#endif
}

void allow_unnamed_temporaries(bool allowed) {
    unnamed_allowed = allowed;
}

std::string temporary_name(const fs::path& target, std::uint64_t pid) {
    return std::string(name_head) +
           std::string(cut_code_points(path_utf8(target.filename()), name_start_chars)) + "." +
           std::to_string(pid) + "." + computer_tag() + random_digits() + std::string(name_tail);
}

std::optional<std::uint64_t> temporary_owner(std::string_view name) {
    if (!name.starts_with(name_head) || !name.ends_with(name_tail)) {
        return std::nullopt;
    }
    std::string_view rest = name.substr(0, name.size() - name_tail.size());
    const std::size_t tag_dot = rest.rfind('.');
    if (tag_dot == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view tag = rest.substr(tag_dot + 1);
    if (tag.size() != 2 * tag_digits || !is_lower_hex(tag) || tag.substr(0, tag_digits) != computer_tag()) {
        return std::nullopt;
    }
    rest = rest.substr(0, tag_dot);
    const std::size_t pid_dot = rest.rfind('.');
    // The target's name is never empty, so at least one character stands between ".~" and the id.
    if (pid_dot == std::string_view::npos || pid_dot <= name_head.size()) {
        return std::nullopt;
    }
    const std::string_view digits = rest.substr(pid_dot + 1);
    if (digits.empty() || digits.size() > 10 || digits.front() == '0') {
        return std::nullopt;
    }
    std::uint64_t pid = 0;
    for (const char ch : digits) {
        if (ch < '0' || ch > '9') {
            return std::nullopt;
        }
        pid = pid * 10 + static_cast<std::uint64_t>(ch - '0');
    }
    return pid;
}

std::size_t remove_stale_temporaries(const fs::path& folder) {
    if (beyond_listing_limit(folder)) {
        return 0;  // the system cannot list it reliably: nothing is removed on a wrong listing
    }
    // The names are gathered first: removing entries while the folder is listed may skip some.
    std::vector<fs::path> stale;
    const std::uint64_t own = current_process_id();
    std::error_code code;
    for (fs::directory_iterator entry(folder, code), end; !code && entry != end; entry.increment(code)) {
        const std::optional<std::uint64_t> owner = temporary_owner(path_utf8(entry->path().filename()));
        if (!owner || *owner == own) {
            continue;
        }
        std::error_code status_code;
        if (fs::symlink_status(entry->path(), status_code).type() == fs::file_type::regular &&
            !process_runs(*owner)) {
            stale.push_back(entry->path());
        }
    }
    std::size_t removed = 0;
    for (const fs::path& file : stale) {
        std::error_code ignored;  // a file another process holds open stays until a later run
        removed += fs::remove(file, ignored) ? 1 : 0;
    }
    return removed;
}

temporary_file::temporary_file(fs::path target) : target_(std::move(target)) {
    const fs::path folder = folder_of(target_);
    sweep_when_due(folder);
    if constexpr (unnamed_supported) {
        if (unnamed_allowed) {
            descriptor_ = open_unnamed(folder);
            if (descriptor_ >= 0) {
                path_ = descriptor_path(descriptor_);
                return;
            }
        }
    }
    path_ = make_named(target_, -1);
}

temporary_file::temporary_file(temporary_file&& other) noexcept
    : target_(std::move(other.target_)),
      path_(std::move(other.path_)),
      descriptor_(std::exchange(other.descriptor_, -1)),
      committed_(std::exchange(other.committed_, true)) {}

temporary_file& temporary_file::operator=(temporary_file&& other) noexcept {
    if (this != &other) {
        release();
        target_ = std::move(other.target_);
        path_ = std::move(other.path_);
        descriptor_ = std::exchange(other.descriptor_, -1);
        committed_ = std::exchange(other.committed_, true);
    }
    return *this;
}

temporary_file::~temporary_file() {
    release();
}

void temporary_file::release() noexcept {
    if (descriptor_ >= 0) {
        close_descriptor(descriptor_);  // an unnamed file vanishes with its last descriptor
        descriptor_ = -1;
    } else if (!committed_ && !path_.empty()) {
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    path_.clear();
}

void temporary_file::commit() {
    if (committed_ || path_.empty()) {
        throw std::logic_error("the temporary file was committed already");
    }
    if (descriptor_ >= 0) {
        // A missing target simply gets the file's first name, in one step.
        errno = 0;
        if (!link_unnamed(descriptor_, target_)) {
            const int error = errno;
            if (error != EEXIST) {
                const std::error_code failed = errno_code(error);
                throw cannot_write(describe_write_failure(target_, failed), failed);
            }
            // An existing target is replaced by a rename, which needs a named file. A process
            // killed between the link and the rename leaves that hidden file for a later sweep.
            const fs::path named = make_named(target_, descriptor_);
            std::error_code code;
            fs::rename(named, target_, code);
            if (code) {
                std::error_code ignored;
                fs::remove(named, ignored);
                throw cannot_write(describe_write_failure(target_, code), code);
            }
        }
        close_descriptor(descriptor_);
        descriptor_ = -1;
    } else {
        std::error_code code;
        fs::rename(path_, target_, code);
        if (code) {
            throw cannot_write(describe_write_failure(target_, code), code);
        }
    }
    committed_ = true;
    path_.clear();
}

}  // namespace orvella::xlsx_detail
