#include "xlsx/shared_string_table.hpp"

#include <algorithm>  // std::max
#include <cstring>    // std::memcpy, std::memcmp
#include <stdexcept>

#include "xlsx/zip_writer.hpp"

namespace orvella::xlsx_detail {

namespace {

/// Texts are copied into blocks of this size (a longer text gets a block of its own), so that
/// millions of short texts cost no allocation each. A text's place is its block's number and
/// its offset in the block, in 32 bits.
constexpr unsigned offset_bits = 20;
constexpr std::size_t text_block_size = std::size_t{1} << offset_bits;
constexpr std::size_t max_blocks = std::size_t{1} << (32 - offset_bits);
/// Before each kept text: its number and its length.
constexpr std::size_t entry_header = 2 * sizeof(std::uint32_t);
/// Most distinct texts a workbook can refer to (Excel numbers them in 32 bits).
constexpr std::size_t max_texts = 0x7FFF'FFFF;

/// A fast 64-bit hash of a text, eight bytes at a time.
std::uint64_t hash_of(std::string_view text) {
    constexpr std::uint64_t multiplier = 0x9E37'79B9'7F4A'7C15ULL;
    std::uint64_t hash = text.size() * multiplier;
    std::size_t pos = 0;
    for (; pos + 8 <= text.size(); pos += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + pos, 8);
        hash = (hash ^ word) * multiplier;
        hash ^= hash >> 29;
    }
    if (pos < text.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + pos, text.size() - pos);
        hash = (hash ^ word) * multiplier;
        hash ^= hash >> 29;
    }
    hash *= multiplier;
    return hash ^ (hash >> 32);
}

}  // namespace

bool starts_or_ends_with_space(std::string_view text) {
    const auto space = [](char ch) {
        return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
    };
    return !text.empty() && (space(text.front()) || space(text.back()));
}

shared_string_table::shared_string_table() : slots_(1024) {}

shared_string_table::~shared_string_table() = default;

std::uint32_t shared_string_table::keep(std::string_view stored, std::uint32_t number) {
    const std::size_t need = entry_header + stored.size();
    if (blocks_.empty() || need > block_room_ - block_used_) {
        if (blocks_.size() >= max_blocks) {
            throw std::length_error("a workbook cannot hold more distinct texts");
        }
        // A text longer than a block gets a block of its own, filled by it alone.
        const std::size_t size = std::max(text_block_size, need);
        blocks_.push_back({std::make_unique<char[]>(size), 0});
        block_used_ = 0;
        block_room_ = size;
    }
    char* const place = blocks_.back().bytes.get() + block_used_;
    const auto length = static_cast<std::uint32_t>(stored.size());
    std::memcpy(place, &number, sizeof number);
    std::memcpy(place + sizeof number, &length, sizeof length);
    if (!stored.empty()) {
        std::memcpy(place + entry_header, stored.data(), stored.size());
    }
    const auto where = static_cast<std::uint32_t>(((blocks_.size() - 1) << offset_bits) | block_used_);
    block_used_ += need;
    blocks_.back().used = block_used_;
    return where;
}

shared_string_table::entry shared_string_table::entry_at(const char* place) {
    entry found;
    std::uint32_t length = 0;
    std::memcpy(&found.number, place, sizeof found.number);
    std::memcpy(&length, place + sizeof found.number, sizeof length);
    found.text = {place + entry_header, length};
    return found;
}

const char* shared_string_table::place_of(std::uint32_t where) const {
    return blocks_[where >> offset_bits].bytes.get() + (where & ((std::uint32_t{1} << offset_bits) - 1));
}

void shared_string_table::grow() {
    std::vector<slot> bigger(slots_.size() * 2);
    const std::size_t mask = bigger.size() - 1;
    for (const slot one : slots_) {
        if (one.tag == 0) {
            continue;
        }
        // The slot keeps the hash's high half; the position came from its low bits, so the
        // text's hash is computed again.
        std::size_t at = hash_of(entry_at(place_of(one.where)).text) & mask;
        while (bigger[at].tag != 0) {
            at = (at + 1) & mask;
        }
        bigger[at] = one;
    }
    slots_ = std::move(bigger);
}

std::uint32_t shared_string_table::index_of(std::string_view stored) {
    ++references_;
    const std::uint64_t hash = hash_of(stored);
    // The hash's high half, never 0 in a slot so that 0 marks a free one.
    const auto tag = static_cast<std::uint32_t>(hash >> 32) | 1U;
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    for (; slots_[at].tag != 0; at = (at + 1) & mask) {
        const slot one = slots_[at];
        if (one.tag != tag) {
            continue;
        }
        const entry known = entry_at(place_of(one.where));
        if (known.text.size() == stored.size() &&
            (stored.empty() || std::memcmp(known.text.data(), stored.data(), stored.size()) == 0)) {
            return known.number;
        }
    }
    if (count_ >= max_texts) {
        throw std::length_error("a workbook cannot hold more distinct texts");
    }
    const auto number = static_cast<std::uint32_t>(count_);
    slots_[at] = {tag, keep(stored, number)};
    ++count_;
    // At most half full, so that a search ends after a few slots.
    if (count_ * 2 > slots_.size()) {
        grow();
    }
    return number;
}

void shared_string_table::write_part(zip_writer& zip, std::size_t block_size) const {
    zip.begin_part("xl/sharedStrings.xml");
    std::string block;
    block.reserve(block_size + 64);
    block.append(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"");
    block.append(std::to_string(references_));
    block.append("\" uniqueCount=\"");
    block.append(std::to_string(count_));
    block.append("\">");
    // The texts lie in the blocks in the order of their numbers.
    for (const text_block& kept : blocks_) {
        for (std::size_t at = 0; at < kept.used;) {
            const std::string_view text = entry_at(kept.bytes.get() + at).text;
            at += entry_header + text.size();
            // Leading or trailing blanks are kept only where the element says so.
            block.append(starts_or_ends_with_space(text) ? "<si><t xml:space=\"preserve\">" : "<si><t>");
            block.append(text);
            block.append("</t></si>");
            if (block.size() >= block_size) {
                zip.write(block);
                block.reserve(block_size + 64);
            }
        }
    }
    block.append("</sst>");
    zip.write(block);
    zip.end_part();
}

}  // namespace orvella::xlsx_detail
