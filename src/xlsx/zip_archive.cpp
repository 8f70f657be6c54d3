#include "xlsx/zip_archive.hpp"

#include <minizip/unzip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "common/failures.hpp"
#include "common/input_file.hpp"
#include "xlsx/inflate.hpp"

namespace orvella::xlsx_detail {
namespace {

namespace fs = std::filesystem;

constexpr std::array<unsigned char, 8> ole_signature = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

std::string shown_name(const fs::path& file) {
    const auto name = file.filename().u8string();
    return std::string(name.begin(), name.end());
}

int seek_file(std::FILE* file, std::uint64_t offset, int origin) {
#ifdef _WIN32
    return ::_fseeki64(file, static_cast<__int64>(offset), origin);
#else
    return ::fseeko(file, static_cast<off_t>(offset), origin);
#endif
}

std::uint64_t tell_file(std::FILE* file) {
#ifdef _WIN32
    return static_cast<std::uint64_t>(::_ftelli64(file));
#else
    return static_cast<std::uint64_t>(::ftello(file));
#endif
}

// minizip's low-level file functions over an already opened std::FILE (passed as the opaque
// pointer), so the zip reader shares the handle that the signature check used.
voidpf ZCALLBACK zip_open(voidpf opaque, const void* /*filename*/, int /*mode*/) {
    return opaque;
}

uLong ZCALLBACK zip_read(voidpf /*opaque*/, voidpf stream, void* buf, uLong size) {
    return static_cast<uLong>(std::fread(buf, 1, size, static_cast<std::FILE*>(stream)));
}

uLong ZCALLBACK zip_write(voidpf /*opaque*/, voidpf /*stream*/, const void* /*buf*/, uLong /*size*/) {
    return 0;
}

ZPOS64_T ZCALLBACK zip_tell(voidpf /*opaque*/, voidpf stream) {
    return tell_file(static_cast<std::FILE*>(stream));
}

long ZCALLBACK zip_seek(voidpf /*opaque*/, voidpf stream, ZPOS64_T offset, int origin) {
    int whence = SEEK_SET;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_CUR:
            whence = SEEK_CUR;
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            whence = SEEK_END;
            break;
        default:
            whence = SEEK_SET;
            break;
    }
    return seek_file(static_cast<std::FILE*>(stream), offset, whence) == 0 ? 0 : -1;
}

int ZCALLBACK zip_close(voidpf /*opaque*/, voidpf /*stream*/) {
    return 0;
}  // the input file closes itself

int ZCALLBACK zip_error(voidpf /*opaque*/, voidpf stream) {
    return std::ferror(static_cast<std::FILE*>(stream));
}

// True when a file holds the UTF-16 name of the stream that password-protected workbooks keep
// their encrypted package in; such an OLE file is an encrypted .xlsx, not an old .xls.
bool holds_encrypted_package(std::FILE* file) {
    static constexpr char16_t name[] = u"EncryptedPackage";
    std::string needle;
    for (char16_t ch : std::u16string_view(name)) {
        needle.push_back(static_cast<char>(ch & 0xFF));
        needle.push_back(static_cast<char>(ch >> 8));
    }
    if (seek_file(file, 0, SEEK_SET) != 0) {
        return false;
    }
    constexpr std::size_t chunk = 1 << 16;
    constexpr std::uint64_t scan_limit = std::uint64_t{64} << 20;  // the directory sits near the start
    std::string buffer;
    std::vector<char> block(chunk);
    std::uint64_t scanned = 0;
    while (scanned < scan_limit) {
        const std::size_t got = std::fread(block.data(), 1, chunk, file);
        if (got == 0) {
            break;
        }
        scanned += got;
        // Keep the tail of the previous block so that a name split across blocks is found.
        const std::size_t keep = std::min(buffer.size(), needle.size());
        buffer.erase(0, buffer.size() - keep);
        buffer.append(block.data(), got);
        if (buffer.find(needle) != std::string::npos) {
            return true;
        }
    }
    return false;
}

[[noreturn]] void refuse(const fs::path& file, std::string_view reason) {
    throw not_a_workbook("Файл «" + shown_name(file) + "» " + std::string(reason));
}

// The bytes an entry takes in the package: its local header, name, extra field and data.
struct entry_span {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::string name;
};

// The span of the current entry, found from where its data starts (minizip reads the entry's
// local header for it); none when minizip cannot open the entry at all (an unknown compression
// method, a local header that disagrees with the directory): such a part cannot be read either.
std::optional<entry_span> span_of(unzFile zip, const unz_file_info64& info, std::string_view name) {
    if (unzOpenCurrentFile2(zip, nullptr, nullptr, 1) != UNZ_OK) {
        return std::nullopt;  // refused when the part is read, if it ever is
    }
    const std::uint64_t data = unzGetCurrentFileZStreamPos64(zip);
    const int extra = unzGetLocalExtrafield(zip, nullptr, 0);
    unzCloseCurrentFile(zip);
    constexpr std::uint64_t local_header_bytes = 30;
    const std::uint64_t header =
        local_header_bytes + info.size_filename + static_cast<std::uint64_t>(std::max(extra, 0));
    entry_span span;
    span.begin = data >= header ? data - header : 0;
    span.end = data + std::min<std::uint64_t>(info.compressed_size, UINT64_MAX - data);
    span.name = name;
    return span;
}

// Where each part's entry sits in the directory, by the lookup key of its name.
using part_positions = std::unordered_map<std::string, unz64_file_pos>;

// Refuses a package file that could not be opened: a folder, a pipe or a device, a missing file,
// a file that may not be read.
[[noreturn]] void refuse_unopened(const fs::path& file, const input_file& opened) {
    const std::error_code error = opened.error;
    if (opened.not_regular) {
        if (error == std::errc::is_a_directory) {
            refuse(file, "— это папка, а не книга Excel (.xlsx)");
        }
        refuse(file, "— это канал или устройство, а не книга Excel (.xlsx)");
    }
    if (opened.missing) {
        throw fs::filesystem_error("cannot open workbook", file,
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    }
    const auto code = (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
                          ? std::make_error_code(std::errc::permission_denied)
                          : error;
    throw fs::filesystem_error("cannot open workbook", file, code);
}

// Refuses a file whose first bytes are not those of a zip archive (an empty file, an old .xls or a
// password-protected workbook, anything else), then rewinds it for minizip.
void check_signature(const fs::path& file, std::FILE* handle) {
    std::array<unsigned char, 8> head{};
    const std::size_t got = std::fread(head.data(), 1, head.size(), handle);
    if (got == 0) {
        refuse(file, "пуст (0 байт) и не является книгой Excel (.xlsx)");
    }
    if (got == head.size() && head == ole_signature) {
        if (holds_encrypted_package(handle)) {
            refuse(file, "защищён паролем (зашифрован); снимите пароль в Excel и сохраните книгу заново");
        }
        refuse(file, "сохранён в старом формате Excel (.xls); сохраните его в Excel как книгу .xlsx");
    }
    if (got < 4 || head[0] != 'P' || head[1] != 'K' ||
        !((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6) ||
          (head[2] == 7 && head[3] == 8))) {
        refuse(file, "не является книгой Excel (.xlsx)");
    }
    seek_file(handle, 0, SEEK_SET);
}

// Opens minizip over the opened file; null when it finds no readable archive directory.
unzFile open_zip(std::FILE* handle) {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = zip_open;
    functions.zread_file = zip_read;
    functions.zwrite_file = zip_write;
    functions.ztell64_file = zip_tell;
    functions.zseek64_file = zip_seek;
    functions.zclose_file = zip_close;
    functions.zerror_file = zip_error;
    functions.opaque = handle;
    return unzOpen2_64(handle, &functions);
}

// Walks the archive directory: notes where each part sits and returns the spans of the entries
// minizip can open. Refuses a directory with too many entries, a damaged one, and a part named twice.
std::vector<entry_span> read_directory(const fs::path& file, unzFile zip, part_positions& parts) {
    std::vector<char> name(1024);
    std::vector<entry_span> spans;
    int result = unzGoToFirstFile(zip);
    while (result == UNZ_OK) {
        if (parts.size() >= max_entries) {
            refuse(file, "содержит слишком много частей для книги Excel");
        }
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0,
                                    nullptr, 0) != UNZ_OK) {
            refuse(file, "повреждён: оглавление архива книги не читается");
        }
        const std::string_view entry(name.data(), std::min<std::size_t>(info.size_filename, name.size() - 1));
        unz64_file_pos position{};
        unzGetFilePos64(zip, &position);
        // Readers differ over which of two equal names they take; a package that has them is
        // damaged or crafted.
        if (!parts.emplace(part_key(entry), position).second) {
            refuse(file, "повреждён: часть «" + std::string(entry) + "» записана в архиве дважды");
        }
        if (auto span = span_of(zip, info, entry)) {
            spans.push_back(std::move(*span));
        }
        result = unzGoToNextFile(zip);
    }
    if (result != UNZ_END_OF_LIST_OF_FILE) {
        refuse(file, "повреждён: оглавление архива книги не читается");
    }
    return spans;
}

// Every entry owns its bytes. Entries that overlap or share their data let a small package
// stand for many large parts, each within the limits; no writer makes them.
void check_spans_apart(const fs::path& file, std::vector<entry_span>& spans) {
    std::stable_sort(spans.begin(), spans.end(), [](const entry_span& left, const entry_span& right) {
        return left.begin < right.begin;
    });
    for (std::size_t idx = 1; idx < spans.size(); ++idx) {
        if (spans[idx].begin < spans[idx - 1].end) {
            refuse(file, "повреждён: части «" + spans[idx - 1].name + "» и «" + spans[idx].name +
                             "» занимают в архиве одни и те же байты");
        }
    }
}

// Makes a part's entry the current one and returns what the directory says of it. Refuses a
// part that is missing, unreadable or encrypted, or that says it inflates beyond the limit.
unz_file_info64 find_part(const fs::path& file, unzFile zip, part_positions& parts, std::string_view name,
                          const std::string& shown) {
    const auto found = parts.find(part_key(name));
    if (found == parts.end()) {
        refuse(file, "повреждён: в нём нет " + shown);
    }
    if (unzGoToFilePos64(zip, &found->second) != UNZ_OK) {
        refuse(file, "повреждён: " + shown + " не читается");
    }
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        refuse(file, "повреждён: " + shown + " не читается");
    }
    if ((info.flag & 1U) != 0) {
        refuse(file, "защищён паролем: " + shown + " зашифрована");
    }
    if (info.uncompressed_size > max_part_bytes) {
        refuse(file, "отклонён: " + shown + " распаковывается больше чем в 2 ГБ");
    }
    return info;
}

// Closes the entry minizip has open, unless the reading closed it already.
struct open_entry {
    unzFile zip;
    bool open = true;
    ~open_entry() {
        if (open) {
            unzCloseCurrentFile(zip);
        }
    }
};

// The bytes of a part are inflated in chunks of this size.
constexpr unsigned part_chunk = 1U << 18;

// Where the inflated bytes of one part go, and how many have come of it and of the package.
struct part_output {
    const fs::path& file;
    const std::string& shown;  // "часть «…»"
    std::uint64_t& package_inflated;
    const std::function<void(std::uint64_t)>& watch;
    const std::function<bool(const char*, std::size_t)>& sink;
    std::vector<char> buffer = std::vector<char>(part_chunk);
    std::uint64_t total = 0;
    // Once the sink has what it needs, the rest of the part is still inflated (and counted against
    // the limits), without being handed on, so that its checksum covers every byte: damage after
    // the point where a reader stops must not pass for a whole part.
    bool sinking = true;

    // Counts the first `got` bytes of the buffer against the limits and hands them on.
    void take(std::size_t got) {
        total += got;
        package_inflated += got;
        if (total > max_part_bytes) {
            refuse(file, "отклонён: " + shown + " распаковывается больше чем в 2 ГБ");
        }
        if (package_inflated > max_package_bytes) {
            refuse(file, "отклонён: его части распаковываются в сумме больше чем в 4 ГБ");
        }
        if (watch) {
            watch(package_inflated);
        }
        if (sinking) {
            sinking = sink(buffer.data(), got);
        }
    }
};

// Inflates the current entry with ISA-L and returns the CRC-32 of what it gave. minizip hands over
// the compressed bytes and ISA-L inflates them, giving what minizip with zlib gives: full chunks
// and no more than the size the entry declares. A stream that ends sooner is read as it is; the
// checksum covers what it gave.
std::uint32_t inflate_with_isal(unzFile zip, std::uint64_t declared_size, part_output& out) {
    raw_inflater inflater;
    std::vector<char> input(part_chunk);
    bool input_done = false;
    bool stream_done = false;
    std::uint64_t left = declared_size;
    while (!stream_done) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(part_chunk, left));
        std::size_t filled = 0;
        while (filled < wanted) {
            if (inflater.input_left() == 0 && !input_done) {
                const int got = unzReadCurrentFile(zip, input.data(), part_chunk);
                if (got < 0) {
                    refuse(out.file, "повреждён: " + out.shown + " не распаковывается");
                }
                input_done = got == 0;
                inflater.give(input.data(), static_cast<std::size_t>(got));
            }
            std::size_t produced = 0;
            const auto outcome = inflater.inflate(out.buffer.data() + filled, wanted - filled, produced);
            filled += produced;
            if (outcome == raw_inflater::outcome::damaged ||
                (outcome == raw_inflater::outcome::going && produced == 0 && input_done &&
                 inflater.input_left() == 0)) {
                refuse(out.file, "повреждён: " + out.shown + " не распаковывается");
            }
            if (outcome == raw_inflater::outcome::finished) {
                stream_done = true;
                break;
            }
        }
        left -= filled;
        if (filled == 0) {
            break;
        }
        out.take(filled);
    }
    return inflater.crc();
}

// Inflates the current entry with minizip and zlib and returns the CRC-32 of what it gave. minizip
// checks the checksum itself only when the entry's declared size is reached; it is kept here over
// every byte the stream gives.
std::uint32_t inflate_with_zlib(unzFile zip, part_output& out) {
    uLong crc = crc32(0, nullptr, 0);
    for (;;) {
        const int got = unzReadCurrentFile(zip, out.buffer.data(), part_chunk);
        if (got < 0) {
            refuse(out.file, "повреждён: " + out.shown + " не распаковывается");
        }
        if (got == 0) {
            break;
        }
        crc = crc32(crc, reinterpret_cast<const Bytef*>(out.buffer.data()), static_cast<uInt>(got));
        out.take(static_cast<std::size_t>(got));
    }
    return static_cast<std::uint32_t>(crc);
}

}  // namespace

std::string part_key(std::string_view name) {
    std::string key;
    key.reserve(name.size());
    for (char ch : name) {
        if (ch == '\\') {
            ch = '/';
        } else if (ch >= 'A' && ch <= 'Z') {
            ch = static_cast<char>(ch - 'A' + 'a');
        }
        key.push_back(ch);
    }
    const auto first = key.find_first_not_of('/');
    key.erase(0, first == std::string::npos ? key.size() : first);
    return key;
}

struct zip_archive::impl {
    fs::path path;
    std::string name;
    input_file file;
    unzFile zip = nullptr;
    part_positions parts;
    std::uint64_t inflated = 0;  // bytes of all parts read so far
    std::function<void(std::uint64_t)> watch;

    ~impl() {
        if (zip != nullptr) {
            unzClose(zip);
        }
    }
};

zip_archive::zip_archive(const fs::path& file) : impl_(std::make_unique<impl>()) {
    impl_->path = file;
    impl_->name = shown_name(file);
    impl_->file = open_input_file(file);
    if (!impl_->file.stream) {
        refuse_unopened(file, impl_->file);
    }
    std::FILE* handle = impl_->file.stream.get();
    check_signature(file, handle);
    impl_->zip = open_zip(handle);
    if (impl_->zip == nullptr) {
        refuse(file, "повреждён или обрезан: архив книги Excel (.xlsx) не читается");
    }
    std::vector<entry_span> spans = read_directory(file, impl_->zip, impl_->parts);
    check_spans_apart(file, spans);
}

zip_archive::~zip_archive() = default;

bool zip_archive::has_part(std::string_view name) const {
    return impl_->parts.contains(part_key(name));
}

std::uint64_t zip_archive::declared_size(std::string_view name) {
    const auto found = impl_->parts.find(part_key(name));
    if (found == impl_->parts.end() || unzGoToFilePos64(impl_->zip, &found->second) != UNZ_OK) {
        return 0;
    }
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(impl_->zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        return 0;
    }
    return info.uncompressed_size;
}

void zip_archive::watch_inflated(std::function<void(std::uint64_t)> watch) {
    impl_->watch = std::move(watch);
}

std::uint64_t zip_archive::inflated() const {
    return impl_->inflated;
}

void zip_archive::read_part(std::string_view name,
                            const std::function<bool(const char*, std::size_t)>& sink) {
    const std::string shown = "часть «" + std::string(name) + "»";
    unzFile zip = impl_->zip;
    const unz_file_info64 info = find_part(impl_->path, zip, impl_->parts, name, shown);
    const bool with_isal = info.compression_method == Z_DEFLATED && have_isal_inflate();
    if (unzOpenCurrentFile2(zip, nullptr, nullptr, with_isal ? 1 : 0) != UNZ_OK) {
        refuse(impl_->path, "повреждён: " + shown + " не распаковывается");
    }
    open_entry guard{zip};
    part_output out{.file = impl_->path,
                    .shown = shown,
                    .package_inflated = impl_->inflated,
                    .watch = impl_->watch,
                    .sink = sink};
    const std::uint32_t crc =
        with_isal ? inflate_with_isal(zip, info.uncompressed_size, out) : inflate_with_zlib(zip, out);
    guard.open = false;
    unzCloseCurrentFile(zip);
    if (crc != static_cast<std::uint32_t>(info.crc)) {
        refuse(impl_->path, "повреждён: контрольная сумма части «" + std::string(name) + "» не сходится");
    }
}

const std::string& zip_archive::display_name() const {
    return impl_->name;
}

}  // namespace orvella::xlsx_detail
