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
    std::unordered_map<std::string, unz64_file_pos> parts;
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
        const std::error_code error = impl_->file.error;
        if (impl_->file.not_regular) {
            if (error == std::errc::is_a_directory) {
                refuse(file, "— это папка, а не книга Excel (.xlsx)");
            }
            refuse(file, "— это канал или устройство, а не книга Excel (.xlsx)");
        }
        if (impl_->file.missing) {
            throw fs::filesystem_error("cannot open workbook", file,
                                       std::make_error_code(std::errc::no_such_file_or_directory));
        }
        const auto code =
            (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
                ? std::make_error_code(std::errc::permission_denied)
                : error;
        throw fs::filesystem_error("cannot open workbook", file, code);
    }
    std::FILE* handle = impl_->file.stream.get();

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

    zlib_filefunc64_def functions{};
    functions.zopen64_file = zip_open;
    functions.zread_file = zip_read;
    functions.zwrite_file = zip_write;
    functions.ztell64_file = zip_tell;
    functions.zseek64_file = zip_seek;
    functions.zclose_file = zip_close;
    functions.zerror_file = zip_error;
    functions.opaque = handle;
    impl_->zip = unzOpen2_64(handle, &functions);
    if (impl_->zip == nullptr) {
        refuse(file, "повреждён или обрезан: архив книги Excel (.xlsx) не читается");
    }

    std::vector<char> name(1024);
    std::vector<entry_span> spans;
    int result = unzGoToFirstFile(impl_->zip);
    while (result == UNZ_OK) {
        if (impl_->parts.size() >= max_entries) {
            refuse(file, "содержит слишком много частей для книги Excel");
        }
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(impl_->zip, &info, name.data(), static_cast<uLong>(name.size()), nullptr,
                                    0, nullptr, 0) != UNZ_OK) {
            refuse(file, "повреждён: оглавление архива книги не читается");
        }
        const std::string_view entry(name.data(), std::min<std::size_t>(info.size_filename, name.size() - 1));
        unz64_file_pos position{};
        unzGetFilePos64(impl_->zip, &position);
        // Readers differ over which of two equal names they take; a package that has them is
        // damaged or crafted.
        if (!impl_->parts.emplace(part_key(entry), position).second) {
            refuse(file, "повреждён: часть «" + std::string(entry) + "» записана в архиве дважды");
        }
        if (auto span = span_of(impl_->zip, info, entry)) {
            spans.push_back(std::move(*span));
        }
        result = unzGoToNextFile(impl_->zip);
    }
    if (result != UNZ_END_OF_LIST_OF_FILE) {
        refuse(file, "повреждён: оглавление архива книги не читается");
    }
    // Every entry owns its bytes. Entries that overlap or share their data let a small package
    // stand for many large parts, each within the limits; no writer makes them.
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
    const auto found = impl_->parts.find(part_key(name));
    const std::string shown = "часть «" + std::string(name) + "»";
    if (found == impl_->parts.end()) {
        refuse(impl_->path, "повреждён: в нём нет " + shown);
    }
    unzFile zip = impl_->zip;
    if (unzGoToFilePos64(zip, &found->second) != UNZ_OK) {
        refuse(impl_->path, "повреждён: " + shown + " не читается");
    }
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        refuse(impl_->path, "повреждён: " + shown + " не читается");
    }
    if ((info.flag & 1U) != 0) {
        refuse(impl_->path, "защищён паролем: " + shown + " зашифрована");
    }
    if (info.uncompressed_size > max_part_bytes) {
        refuse(impl_->path, "отклонён: " + shown + " распаковывается больше чем в 2 ГБ");
    }
    const bool with_isal = info.compression_method == Z_DEFLATED && have_isal_inflate();
    if (unzOpenCurrentFile2(zip, nullptr, nullptr, with_isal ? 1 : 0) != UNZ_OK) {
        refuse(impl_->path, "повреждён: " + shown + " не распаковывается");
    }
    struct closer {
        unzFile zip;
        bool open = true;
        ~closer() {
            if (open) {
                unzCloseCurrentFile(zip);
            }
        }
    } guard{zip};

    constexpr unsigned chunk = 1U << 18;
    std::vector<char> buffer(chunk);
    std::uint64_t total = 0;
    // Once the sink has what it needs, the rest of the part is still inflated (and counted against
    // the limits), without being handed on, so that its checksum covers every byte: damage after
    // the point where a reader stops must not pass for a whole part.
    bool sinking = true;
    const auto take = [&](std::size_t got) {
        total += got;
        impl_->inflated += got;
        if (total > max_part_bytes) {
            refuse(impl_->path, "отклонён: " + shown + " распаковывается больше чем в 2 ГБ");
        }
        if (impl_->inflated > max_package_bytes) {
            refuse(impl_->path, "отклонён: его части распаковываются в сумме больше чем в 4 ГБ");
        }
        if (impl_->watch) {
            impl_->watch(impl_->inflated);
        }
        if (sinking) {
            sinking = sink(buffer.data(), got);
        }
    };
    const auto check_crc = [&](std::uint32_t crc) {
        if (crc != static_cast<std::uint32_t>(info.crc)) {
            refuse(impl_->path, "повреждён: контрольная сумма части «" + std::string(name) + "» не сходится");
        }
    };
    if (with_isal) {
        // minizip hands over the compressed bytes and ISA-L inflates them, giving what minizip
        // with zlib gives: full chunks and no more than the size the entry declares. A stream that
        // ends sooner is read as it is; the checksum covers what it gave.
        raw_inflater inflater;
        std::vector<char> input(chunk);
        bool input_done = false;
        bool stream_done = false;
        std::uint64_t left = info.uncompressed_size;
        while (!stream_done) {
            const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, left));
            std::size_t filled = 0;
            while (filled < wanted) {
                if (inflater.input_left() == 0 && !input_done) {
                    const int got = unzReadCurrentFile(zip, input.data(), chunk);
                    if (got < 0) {
                        refuse(impl_->path, "повреждён: " + shown + " не распаковывается");
                    }
                    input_done = got == 0;
                    inflater.give(input.data(), static_cast<std::size_t>(got));
                }
                std::size_t produced = 0;
                const auto outcome = inflater.inflate(buffer.data() + filled, wanted - filled, produced);
                filled += produced;
                if (outcome == raw_inflater::outcome::damaged ||
                    (outcome == raw_inflater::outcome::going && produced == 0 && input_done &&
                     inflater.input_left() == 0)) {
                    refuse(impl_->path, "повреждён: " + shown + " не распаковывается");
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
            take(filled);
        }
        guard.open = false;
        unzCloseCurrentFile(zip);
        check_crc(inflater.crc());
        return;
    }
    // minizip checks the checksum itself only when the entry's declared size is reached; it is
    // kept here over every byte the stream gives.
    uLong crc = crc32(0, nullptr, 0);
    for (;;) {
        const int got = unzReadCurrentFile(zip, buffer.data(), chunk);
        if (got < 0) {
            refuse(impl_->path, "повреждён: " + shown + " не распаковывается");
        }
        if (got == 0) {
            break;
        }
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(got));
        take(static_cast<std::size_t>(got));
    }
    guard.open = false;
    unzCloseCurrentFile(zip);
    check_crc(static_cast<std::uint32_t>(crc));
}

const std::string& zip_archive::display_name() const {
    return impl_->name;
}

}  // namespace orvella::xlsx_detail
