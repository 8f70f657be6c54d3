#pragma once

// Inflating the parts of a package with ISA-L's igzip, two to three times faster than zlib; where
// the build has no ISA-L the zip reader inflates with zlib (through minizip) instead.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace orvella::xlsx_detail {

/// True when the build inflates with ISA-L.
bool have_isal_inflate();

/// A raw deflate stream (as zip entries hold it) inflated piece by piece with ISA-L, keeping the
/// CRC-32 of what it gave. Only where have_isal_inflate() is true.
class raw_inflater {
  public:
    raw_inflater();
    ~raw_inflater();
    raw_inflater(const raw_inflater&) = delete;
    raw_inflater& operator=(const raw_inflater&) = delete;

    enum class outcome : std::uint8_t {
        going,     //!< more input or more room is needed
        finished,  //!< the stream ended
        damaged,   //!< the data is no valid deflate stream
    };

    /// The next piece of compressed input; the inflater reads it in place until it is used up.
    void give(const char* data, std::size_t size);
    /// Input bytes given and not yet used.
    [[nodiscard]] std::size_t input_left() const;

    /// Inflates into `out` as far as the input and `room` allow; `produced` tells how many bytes.
    outcome inflate(char* out, std::size_t room, std::size_t& produced);

    /// The CRC-32 (as zip entries keep it) of everything inflated so far.
    [[nodiscard]] std::uint32_t crc() const;

  private:
    struct state;
    std::unique_ptr<state> state_;
};

}  // namespace orvella::xlsx_detail
