#include "xlsx/shared_string_table.hpp"

#include <algorithm>  // std::max
#include <cstring>    // std::memcpy, std::memcmp
#include <stdexcept>

#include "xlsx/zip_writer.hpp"

namespace orvella::xlsx_detail {

namespace {

/// Texts are copied into blocks of this size (a longer text gets a block of its own), so that
/// millions of short texts cost no allocation each.
constexpr std::size_t text_block_size = std::size_t{1} << 20;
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

shared_string_table::shared_string_table() : slots_(1024, 0) {}

shared_string_table::~shared_string_table() = default;

std::string_view shared_string_table::keep(std::string_view stored) {
    if (stored.size() > block_room_ - block_used_ || blocks_.empty()) {
        const std::size_t size = std::max(text_block_size, stored.size());
        blocks_.push_back(std::make_unique<char[]>(size));
        block_used_ = 0;
        block_room_ = size;
    }
    char* const place = blocks_.back().get() + block_used_;
    if (!stored.empty()) {
        std::memcpy(place, stored.data(), stored.size());
    }
    block_used_ += stored.size();
    return {place, stored.size()};
}

void shared_string_table::grow() {
    std::vector<std::uint64_t> bigger(slots_.size() * 2, 0);
    const std::size_t mask = bigger.size() - 1;
    for (const std::uint64_t slot : slots_) {
        if (slot == 0) {
            continue;
        }
        // The slot keeps the hash's high half; the position came from its low bits, so the
        // text's hash is computed again.
        const std::uint32_t number = static_cast<std::uint32_t>(slot) - 1;
        std::size_t at = hash_of(texts_[number]) & mask;
        while (bigger[at] != 0) {
            at = (at + 1) & mask;
        }
        bigger[at] = slot;
    }
    slots_ = std::move(bigger);
}

std::uint32_t shared_string_table::index_of(std::string_view stored) {
    ++references_;
    const std::uint64_t hash = hash_of(stored);
    const std::uint64_t tag = hash & 0xFFFF'FFFF'0000'0000ULL;
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    for (; slots_[at] != 0; at = (at + 1) & mask) {
        const std::uint64_t slot = slots_[at];
        if ((slot & 0xFFFF'FFFF'0000'0000ULL) != tag) {
            continue;
        }
        const std::uint32_t number = static_cast<std::uint32_t>(slot) - 1;
        const std::string_view known = texts_[number];
        if (known.size() == stored.size() &&
            (stored.empty() || std::memcmp(known.data(), stored.data(), stored.size()) == 0)) {
            return number;
        }
    }
    if (texts_.size() >= max_texts) {
        throw std::length_error("a workbook cannot hold more distinct texts");
    }
    const auto number = static_cast<std::uint32_t>(texts_.size());
    texts_.push_back(keep(stored));
    slots_[at] = tag | (std::uint64_t{number} + 1);
    // At most half full, so that a search ends after a few slots.
    if (texts_.size() * 2 > slots_.size()) {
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
    block.append(std::to_string(texts_.size()));
    block.append("\">");
    for (const std::string_view text : texts_) {
        // Leading or trailing blanks are kept only where the element says so.
        block.append(starts_or_ends_with_space(text) ? "<si><t xml:space=\"preserve\">" : "<si><t>");
        block.append(text);
        block.append("</t></si>");
        if (block.size() >= block_size) {
            zip.write(block);
            block.reserve(block_size + 64);
        }
    }
    block.append("</sst>");
    zip.write(block);
    zip.end_part();
}

}  // namespace orvella::xlsx_detail
