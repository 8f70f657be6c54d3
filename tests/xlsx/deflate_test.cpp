// The deflate streams and the zip writer under the streaming workbook writer: every stream must
// inflate back byte for byte, and every package must read back part by part with its checksums.

#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.hpp"
#include "xlsx/deflate.hpp"
#include "xlsx/zip_writer.hpp"

namespace orvella::xlsx_detail {
namespace {

namespace fs = std::filesystem;
using orvella::testing::read_zip_part;
using orvella::testing::temp_folder;

/// Inflates a raw deflate stream with zlib; fails the test when the stream is damaged or does not
/// end.
std::string inflate_raw(const std::string& packed) {
    // The zeroed struct matters: inflateInit2() reads the allocator fields and the input fields,
    // and null allocators select zlib's own.
    z_stream stream{};
    // Negative window bits tell zlib to expect raw deflate data, with no zlib header or checksum
    // around it.
    EXPECT_EQ(inflateInit2(&stream, -MAX_WBITS), Z_OK);
    // next_in may be declared without const, hence the cast; inflate() does not modify its input.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    std::string out;
    int status = Z_OK;
    // A truncated stream does not loop forever: once the input is used up and nothing more comes
    // out, inflate() returns Z_BUF_ERROR, which ends the loop and fails the check below.
    while (status == Z_OK) {
        char buffer[1 << 16];
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        // avail_out is the space left unused, so the difference is what this round produced.
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    EXPECT_EQ(status, Z_STREAM_END) << "the stream is damaged or does not end";
    EXPECT_EQ(stream.avail_in, 0U) << "bytes after the end of the stream";
    inflateEnd(&stream);
    return out;
}

/// Inputs of the kinds a package holds: nothing, a little, sheet-like XML, bytes that do not
/// compress.
std::vector<std::string> sample_inputs() {
    // The order of the returned samples matters: the zip_writer test picks the XML by its index,
    // 3.
    std::string xml;
    for (int row = 1; row <= 20'000; ++row) {
        xml += "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) + "\" t=\"s\"><v>" +
               std::to_string(row % 97) + "</v></c></row>";
    }
    std::string noise(300'000, '\0');
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 engine(7);
    for (char& byte : noise) {
        byte = static_cast<char>(engine());
    }
    return {"", "x", "Вакансия|Зарплата|Регион\n", xml, noise};
}

std::vector<deflate_method> methods() {
    std::vector<deflate_method> list{{deflate_engine::zlib, 1}, {deflate_engine::zlib, 6}};
    if (have_isal()) {
        list.push_back({deflate_engine::isal, 1});
        list.push_back({deflate_engine::isal, 2});
    }
    // This may repeat a method already listed, which costs time but keeps the default covered
    // whatever it is.
    list.push_back(fast_deflate());
    return list;
}

TEST(deflate_stream, every_stream_inflates_back_byte_for_byte_in_whole_and_in_pieces) {
    for (const deflate_method& method : methods()) {
        SCOPED_TRACE((method.engine == deflate_engine::isal ? "isal " : "zlib ") +
                     std::to_string(method.level));
        // One stream serves all the inputs, so the test also shows that reset() leaves nothing of
        // the previous input behind.
        deflate_stream stream(method);
        for (const std::string& input : sample_inputs()) {
            SCOPED_TRACE(input.size());
            std::string whole;
            stream.compress(input, true, whole);
            EXPECT_EQ(inflate_raw(whole), input);
            // The same input in uneven pieces, after a reset, gives one stream too.
            stream.reset();
            std::string pieces;
            // 300,000 bytes of noise make 38 full pieces and a last one of 4,474. The empty input
            // skips the loop, and its stream consists of the closing call alone.
            for (std::size_t pos = 0; pos < input.size(); pos += 7'777) {
                stream.compress(std::string_view(input).substr(pos, 7'777), false, pieces);
            }
            // The pieces were all passed with false, so this call without data is what ends the
            // stream.
            stream.compress({}, true, pieces);
            EXPECT_EQ(inflate_raw(pieces), input);
            stream.reset();
        }
    }
}

TEST(deflate_stream, levels_a_method_lacks_are_refused) {
    EXPECT_THROW(deflate_stream({deflate_engine::zlib, 0}), std::invalid_argument);
    EXPECT_THROW(deflate_stream({deflate_engine::zlib, 10}), std::invalid_argument);
    // Not guarded by have_isal(): the level must be refused whether or not that engine is
    // available.
    EXPECT_THROW(deflate_stream({deflate_engine::isal, 4}), std::invalid_argument);
    EXPECT_EQ(fast_deflate().engine, have_isal() ? deflate_engine::isal : deflate_engine::zlib);
}

TEST(zip_crc32, agrees_with_zlib_in_whole_and_in_pieces) {
    for (const std::string& input : sample_inputs()) {
        SCOPED_TRACE(input.size());
        const auto expected = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(input.data()), static_cast<uInt>(input.size())));
        EXPECT_EQ(zip_crc32(0, input), expected);
        const std::size_t half = input.size() / 2;
        // The checksum of the first half is the starting value for the second. For inputs of zero
        // or one byte the first half is empty and must leave the value at 0.
        EXPECT_EQ(zip_crc32(zip_crc32(0, std::string_view(input).substr(0, half)),
                            std::string_view(input).substr(half)),
                  expected);
    }
}

TEST(zip_writer, parts_read_back_with_their_checksums_with_and_without_the_thread) {
    const std::vector<std::string> inputs = sample_inputs();
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background);
        temp_folder folder;
        const fs::path file = folder / "parts.zip";
        {
            // The inner scope destroys the writer before the package is opened for reading.
            zip_writer zip(file, fast_deflate(), background);
            for (std::size_t idx = 0; idx < inputs.size(); ++idx) {
                // Index 3 is the sheet-like XML, the one part begun with true. Part 0 is empty and
                // gets no write() at all, so beginning and ending a part must be enough to store
                // it.
                zip.begin_part("part" + std::to_string(idx) + ".xml", idx == 3);
                // In blocks, as the workbook writer hands them over; the block comes back empty.
                for (std::size_t pos = 0; pos < inputs[idx].size(); pos += 50'000) {
                    // A copy, because write() empties the block it is given and inputs is still
                    // needed for the comparison.
                    std::string block = inputs[idx].substr(pos, 50'000);
                    zip.write(block);
                    EXPECT_TRUE(block.empty());
                }
                zip.end_part();
            }
            zip.add_part("[Content_Types].xml", "<Types/>");
            zip.finish();
        }
        for (std::size_t idx = 0; idx < inputs.size(); ++idx) {
            EXPECT_EQ(read_zip_part(file, "part" + std::to_string(idx) + ".xml"), inputs[idx]) << idx;
        }
        EXPECT_EQ(read_zip_part(file, "[Content_Types].xml"), "<Types/>");
    }
}

// The calls follow the writer's states: no part open, one part open, finished. The refused calls
// must also leave the writer usable, since a.xml is still ended and the package finished after
// them.
TEST(zip_writer, misuse_is_refused) {
    temp_folder folder;
    zip_writer zip(folder / "misuse.zip", fast_deflate());
    std::string block = "x";
    EXPECT_THROW(zip.write(block), std::logic_error);
    EXPECT_THROW(zip.end_part(), std::logic_error);
    zip.begin_part("a.xml");
    EXPECT_THROW(zip.begin_part("b.xml"), std::logic_error);
    EXPECT_THROW(zip.finish(), std::logic_error);
    zip.end_part();
    zip.finish();
    EXPECT_THROW(zip.begin_part("c.xml"), std::logic_error);
}

TEST(zip_writer, a_file_that_cannot_be_created_is_a_system_error) {
    temp_folder folder;
    // Caught by hand instead of with EXPECT_THROW because the error code is checked too. Comparing
    // with std::errc tests the portable condition, not the platform's own number.
    try {
        zip_writer zip(folder / "no such folder" / "a.zip", fast_deflate());
        ADD_FAILURE() << "no system_error thrown";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory) << e.what();
    }
}

}  // namespace
}  // namespace orvella::xlsx_detail
