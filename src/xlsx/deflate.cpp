/*
 * Compresses data to raw deflate and computes CRC-32 checksums, through zlib or, where built in,
 * ISA-L. A deflate_stream keeps the engine's state between calls: compress appends to the caller's
 * string, and the call with `last` set ends the stream. After that, reset readies the same object
 * for another stream. Long input is cut into pieces whose lengths fit the libraries' 32-bit
 * fields.
 */
#include "xlsx/deflate.hpp"

#include <zlib.h>

#include <new>  // std::bad_alloc
#include <stdexcept>
#include <vector>

#ifdef ORVELLA_HAVE_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#endif

namespace orvella::xlsx_detail {

namespace {

/// Bytes handed to a compressor at once: both take 32-bit lengths.
constexpr std::size_t max_piece = std::size_t{1} << 30;

/// Room to add to `out` for compressing `input` bytes: deflate's worst case (stored blocks) plus
/// what ending a stream writes.
std::size_t output_room(std::size_t input) {
    // 800 bytes get 800 + 100 + 1024 = 1924. Empty input still gets 1024, so a stream can be ended
    // without data, and a full piece of 1 GiB stays well below the 32-bit limit.
    return input + input / 8 + 1024;
}

}  // namespace

// Not copyable, since zlib's internal state points back to its z_stream and the ISA-L stream
// points into level_buffer.
struct deflate_stream::state {
    z_stream zlib{};
    // Set only after deflateInit2 succeeds, so the destructor ends no stream that was never
    // opened.
    bool zlib_open = false;
#ifdef ORVELLA_HAVE_ISAL
    isal_zstream isal{};
    std::vector<std::uint8_t> level_buffer;
#endif

    state() = default;
    state(const state&) = delete;
    state& operator=(const state&) = delete;
    ~state() {
        if (zlib_open) {
            deflateEnd(&zlib);
        }
    }
};

bool have_isal() {
#ifdef ORVELLA_HAVE_ISAL
    return true;
#else
    return false;
#endif
}

deflate_method fast_deflate() {
    return have_isal() ? deflate_method{deflate_engine::isal, 2} : deflate_method{deflate_engine::zlib, 1};
}

deflate_stream::deflate_stream(deflate_method method) : method_(method), state_(std::make_unique<state>()) {
    if (method.engine == deflate_engine::zlib) {
        if (method.level < 1 || method.level > 9) {
            throw std::invalid_argument("zlib compresses at levels 1 to 9");
        }
        // Negative window bits: a raw stream without the zlib wrapper.
        if (deflateInit2(&state_->zlib, method.level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
            Z_OK) {
            throw std::bad_alloc();
        }
        state_->zlib_open = true;
        return;
    }
#ifdef ORVELLA_HAVE_ISAL
    std::size_t buffer_size = 0;
    switch (method.level) {
        case 1:
            buffer_size = ISAL_DEF_LVL1_DEFAULT;
            break;
        case 2:
            buffer_size = ISAL_DEF_LVL2_DEFAULT;
            break;
        case 3:
            buffer_size = ISAL_DEF_LVL3_DEFAULT;
            break;
        default:
            throw std::invalid_argument("ISA-L compresses at levels 1 to 3");
    }
    state_->level_buffer.resize(buffer_size);
    // The buffer must have its final size first: reset stores its address and length in the
    // stream.
    reset();
#else
    throw std::invalid_argument("this build has no ISA-L");
#endif
}

// Defaulted here, where state is a complete type, as std::unique_ptr needs to delete it.
deflate_stream::~deflate_stream() = default;

void deflate_stream::reset() {
    if (method_.engine == deflate_engine::zlib) {
        deflateReset(&state_->zlib);
        return;
    }
#ifdef ORVELLA_HAVE_ISAL
    isal_zstream& stream = state_->isal;
    // Initialising clears the level and its buffer too, so they are set again on each reset;
    // deflateReset keeps zlib's settings.
    isal_deflate_init(&stream);
    stream.level = static_cast<std::uint32_t>(method_.level);
    stream.level_buf = state_->level_buffer.data();
    stream.level_buf_size = static_cast<std::uint32_t>(state_->level_buffer.size());
    stream.gzip_flag = IGZIP_DEFLATE;
    stream.flush = NO_FLUSH;
#endif
}

void deflate_stream::compress(std::string_view input, bool last, std::string& out) {
    // The body runs once even for empty input, so an empty call with `last` set still ends the
    // stream.
    do {
        const std::string_view piece = input.substr(0, max_piece);
        input.remove_prefix(piece.size());
        // Only the final piece may finish: 2.5 GiB with `last` set goes in as 1, 1 and 0.5 GiB,
        // and just the third ends the stream.
        const bool ends = last && input.empty();
        if (method_.engine == deflate_engine::zlib) {
            z_stream& stream = state_->zlib;
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
            stream.avail_in = static_cast<uInt>(piece.size());
            for (;;) {
                const std::size_t used = out.size();
                const std::size_t room = output_room(stream.avail_in);
                out.resize(used + room);
                stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
                stream.avail_out = static_cast<uInt>(room);
                const int status = deflate(&stream, ends ? Z_FINISH : Z_NO_FLUSH);
                // Trims the string to the bytes really written; the next round sizes its room from
                // the input still left.
                out.resize(used + room - stream.avail_out);
                // Z_BUF_ERROR is not fatal, it only says that no progress was possible, so the
                // loop condition decides.
                if (status == Z_STREAM_ERROR) {
                    throw std::runtime_error("zlib could not compress a part");
                }
                // Ending takes until Z_STREAM_END. Otherwise the input must be used up with output
                // room left over, as a full buffer may mean that zlib holds more to write.
                if (ends ? status == Z_STREAM_END : stream.avail_in == 0 && stream.avail_out != 0) {
                    break;
                }
            }
            continue;
        }
#ifdef ORVELLA_HAVE_ISAL
        isal_zstream& stream = state_->isal;
        stream.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(piece.data()));
        stream.avail_in = static_cast<std::uint32_t>(piece.size());
        stream.end_of_stream = ends ? 1 : 0;
        for (;;) {
            const std::size_t used = out.size();
            const std::size_t room = output_room(stream.avail_in);
            out.resize(used + room);
            stream.next_out = reinterpret_cast<std::uint8_t*>(out.data() + used);
            stream.avail_out = static_cast<std::uint32_t>(room);
            if (isal_deflate(&stream) != COMP_OK) {
                throw std::runtime_error("ISA-L could not compress a part");
            }
            out.resize(used + room - stream.avail_out);
            // Between pieces, consumed input is enough, as the stream's state carries over to the
            // next call; the last piece loops until the engine has written its end.
            const bool done = ends ? stream.internal_state.state == ZSTATE_END : stream.avail_in == 0;
            if (done) {
                break;
            }
        }
#endif
    } while (!input.empty());
}

// Takes the running CRC and returns the updated one: start with 0 and pass each result into the
// next call. Empty data returns `crc` unchanged.
std::uint32_t zip_crc32(std::uint32_t crc, std::string_view data) {
#ifdef ORVELLA_HAVE_ISAL
    // The same CRC as zlib's (the reflected IEEE polynomial), with carry-less multiplication.
    while (!data.empty()) {
        const std::string_view piece = data.substr(0, max_piece);
        crc = crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(piece.data()),
                              static_cast<std::uint64_t>(piece.size()));
        data.remove_prefix(piece.size());
    }
    return crc;
#else
    uLong value = crc;
    // Empty data must skip the call: given a null pointer, which an empty view may hold, zlib's
    // crc32 returns its initial value and would lose the running one.
    while (!data.empty()) {
        const std::string_view piece = data.substr(0, max_piece);
        value = crc32(value, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size()));
        data.remove_prefix(piece.size());
    }
    return static_cast<std::uint32_t>(value);
#endif
}

}  // namespace orvella::xlsx_detail
