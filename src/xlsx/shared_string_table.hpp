#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvella::xlsx_detail {

class zip_writer;

/// True when a stored text begins or ends with a blank (C's isspace on its first or last byte, as
/// libxlsxwriter decides): its element must say xml:space="preserve" for readers to keep them.
bool starts_or_ends_with_space(std::string_view text);

/// The shared texts of a streamed workbook: each distinct text is stored once, in the
/// sharedStrings part, and cells refer to it by number (in the order the texts first appear, as
/// libxlsxwriter numbers them). A list repeats its employers, places and categories on every
/// row, so the package shrinks to about half of what texts stored in each cell take.
///
/// The texts are kept in their stored XML form, in large blocks, until the part is written.
class shared_string_table {
  public:
    shared_string_table();
    ~shared_string_table();
    shared_string_table(const shared_string_table&) = delete;
    shared_string_table& operator=(const shared_string_table&) = delete;

    /// The number of a text in its stored XML form, adding it when it is new.
    std::uint32_t index_of(std::string_view stored);

    /// Counts one more cell referring to text `number`, found without index_of.
    void refer_again() { ++references_; }

    /// How many cells refer to a shared text.
    [[nodiscard]] std::uint64_t references() const { return references_; }
    /// How many distinct texts there are.
    [[nodiscard]] std::size_t size() const { return count_; }

    /// Writes the sharedStrings part (xl/sharedStrings.xml) in blocks of about `block_size` bytes.
    void write_part(zip_writer& zip, std::size_t block_size) const;

  private:
    // Open addressing: the high half of a text's hash (never 0; 0 marks a free slot) and where the
    // text is kept, so that a search compares hashes without touching the texts.
    struct slot {
        std::uint32_t tag = 0;
        std::uint32_t where = 0;
    };
    struct text_block {
        std::unique_ptr<char[]> bytes;
        std::size_t used = 0;
    };
    struct entry {
        std::uint32_t number = 0;
        std::string_view text;
    };

    /// Keeps a text with its number and length in the blocks; returns where.
    std::uint32_t keep(std::string_view stored, std::uint32_t number);
    static entry entry_at(const char* place);
    [[nodiscard]] const char* place_of(std::uint32_t where) const;
    void grow();

    std::vector<slot> slots_;
    std::vector<text_block> blocks_;
    std::size_t block_used_ = 0;
    std::size_t block_room_ = 0;
    std::size_t count_ = 0;
    std::uint64_t references_ = 0;
};

}  // namespace orvella::xlsx_detail
