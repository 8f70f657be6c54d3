#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orvella::xlsx_detail {

/// The compressor under a deflate stream.
enum class deflate_engine : std::uint8_t {
    isal,  //!< ISA-L's igzip (levels 1 to 3), where the build has it
    zlib,  //!< zlib (levels 1 to 9; libxlsxwriter packs at 6)
};

/// A compressor and its level.
struct deflate_method {
    deflate_engine engine = deflate_engine::zlib;
    int level = 6;

    friend bool operator==(const deflate_method&, const deflate_method&) = default;
};

/// True when the build has ISA-L (chosen when the build is configured; zlib stands in without it).
bool have_isal();

/// The method the streaming writer packs with: ISA-L at level 2, several times faster than zlib
/// at any level for a little more size (sheet XML is highly repetitive), or zlib at level 1
/// where the build has no ISA-L.
deflate_method fast_deflate();

/// A raw deflate stream (no zlib or gzip wrapper, as zip entries hold it), fed piece by piece.
class deflate_stream {
  public:
    /// Throws std::invalid_argument for a method the build lacks or a level out of its range.
    explicit deflate_stream(deflate_method method = fast_deflate());
    ~deflate_stream();
    deflate_stream(const deflate_stream&) = delete;
    deflate_stream& operator=(const deflate_stream&) = delete;

    /// Compresses the input and appends what the compressor gives to `out`; with `last` the
    /// stream ends after this input, and reset() begins a new one.
    void compress(std::string_view input, bool last, std::string& out);
    /// Starts a new stream with the same method.
    void reset();

    [[nodiscard]] const deflate_method& method() const { return method_; }

  private:
    struct state;
    deflate_method method_;
    std::unique_ptr<state> state_;
};

/// The CRC-32 of zip entries, continued from `crc` (0 for the first piece).
std::uint32_t zip_crc32(std::uint32_t crc, std::string_view data);

}  // namespace orvella::xlsx_detail
