/*
 * Inflates raw deflate data piece by piece with ISA-L, or, in a build without it, supplies a
 * raw_inflater that refuses to be constructed. The caller hands over input with give() and calls
 * inflate() until it reports the end or damage. Both work on one ISA-L state, which also gathers
 * the checksum that crc() reads.
 */
#include "xlsx/inflate.hpp"

#include <stdexcept>

#ifdef ORVELLA_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace orvella::xlsx_detail {

bool have_isal_inflate() {
#ifdef ORVELLA_HAVE_ISAL
    return true;
#else
    return false;
#endif
}

#ifdef ORVELLA_HAVE_ISAL

struct raw_inflater::state {
    inflate_state stream{};
};

raw_inflater::raw_inflater() : state_(std::make_unique<state>()) {
    isal_inflate_init(&state_->stream);
    // A raw stream whose CRC-32 is kept as the output goes, no gzip header or trailer read.
    state_->stream.crc_flag = ISAL_GZIP_NO_HDR;
}

raw_inflater::~raw_inflater() = default;

void raw_inflater::give(const char* data, std::size_t size) {
    // Replaces any input still unread, so a new piece belongs here only once input_left() is 0.
    state_->stream.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(data));
    state_->stream.avail_in = static_cast<std::uint32_t>(size);
}

std::size_t raw_inflater::input_left() const {
    return state_->stream.avail_in;
}

raw_inflater::outcome raw_inflater::inflate(char* out, std::size_t room, std::size_t& produced) {
    inflate_state& stream = state_->stream;
    stream.next_out = reinterpret_cast<std::uint8_t*>(out);
    stream.avail_out = static_cast<std::uint32_t>(room);
    const int result = isal_inflate(&stream);
    // ISA-L lowers avail_out by what it writes: room for 4096 bytes with 1000 left over means 3096
    // produced.
    produced = room - stream.avail_out;
    if (result < 0) {
        return outcome::damaged;
    }
    // Running out of input or room gives no negative result, so the end of the stream is read from
    // the block state.
    return stream.block_state == ISAL_BLOCK_FINISH ? outcome::finished : outcome::going;
}

std::uint32_t raw_inflater::crc() const {
    return state_->stream.crc;
}

#else

// Empty but complete, since unique_ptr needs the whole type to destroy it.
struct raw_inflater::state {};

// As construction throws, the members below serve only to link.
raw_inflater::raw_inflater() {
    throw std::logic_error("this build inflates without ISA-L");
}

raw_inflater::~raw_inflater() = default;

void raw_inflater::give(const char* /*data*/, std::size_t /*size*/) {}

std::size_t raw_inflater::input_left() const {
    return 0;
}

raw_inflater::outcome raw_inflater::inflate(char* /*out*/, std::size_t /*room*/, std::size_t& produced) {
    produced = 0;
    return outcome::damaged;
}

std::uint32_t raw_inflater::crc() const {
    return 0;
}

#endif

}  // namespace orvella::xlsx_detail
