#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace orvella {

/// A calendar date with a time of day, as workbooks and the export carry it (no time zone).
struct date_time {
    int year = 1900;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;

    friend auto operator<=>(const date_time&, const date_time&) = default;
};

/// Formats a date-time as "YYYY-MM-DD HH:MM:SS" (with ".ffffff" only when microseconds are set).
std::string format_date_time(const date_time& value);

namespace cell_detail {

// Bytes that hold the texts of one cell or of many, in one allocation with this header: freed
// with the last cell (or text_block) that refers to them.
struct text_bytes {
    std::atomic<std::size_t> refs{1};
    std::size_t size = 0;  // bytes that follow the header

    /// A block of `size` bytes, not yet written, with one reference.
    static text_bytes* make(std::size_t size);
    /// A block holding a copy of `text`, with one reference.
    static text_bytes* copy_of(std::string_view text);
    char* data() noexcept { return reinterpret_cast<char*>(this + 1); }
};

void free_text_bytes(text_bytes* block) noexcept;

inline void hold(text_bytes* block) noexcept {
    block->refs.fetch_add(1, std::memory_order_relaxed);
}

inline void release(text_bytes* block) noexcept {
    if (block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        free_text_bytes(block);
    }
}

}  // namespace cell_detail

class text_block;

/// One cell of a table: empty, a text (UTF-8), a whole number, a fractional number or a date-time.
///
/// A text of up to `inline_text_bytes` bytes is held in the cell itself; a longer one is held in
/// shared storage that lives as long as any cell refers to it, so a copied cell shares its text
/// instead of copying it, and a cell stays valid wherever it is copied or moved (out of a row,
/// into another table, past the end of the table it was read into).
class cell {
  public:
    enum class kind : std::uint8_t { empty, text, whole, fraction, date };

    /// Longest text held inside the cell itself.
    static constexpr std::size_t inline_text_bytes = 30;

    cell() noexcept : payload_{} {}
    cell(std::string text);  // NOLINT: a text converts implicitly
    cell(std::string_view text);
    cell(const char* text) : cell(std::string_view(text)) {}
    cell(std::int64_t number) noexcept : kind_(kind::whole) { store(number); }
    cell(int number) noexcept : cell(static_cast<std::int64_t>(number)) {}
    cell(double number) noexcept : kind_(kind::fraction) { store(number); }
    cell(date_time when) noexcept : kind_(kind::date) { store(when); }

    cell(const cell& other) noexcept : inline_size_(other.inline_size_), kind_(other.kind_) {
        std::memcpy(payload_, other.payload_, payload_bytes);
        if (holds_shared()) {
            cell_detail::hold(shared_owner());
        }
    }
    cell(cell&& other) noexcept : inline_size_(other.inline_size_), kind_(other.kind_) {
        std::memcpy(payload_, other.payload_, payload_bytes);
        other.leave_moved_from();
    }
    cell& operator=(const cell& other) noexcept {
        if (this != &other) {
            if (other.holds_shared()) {
                cell_detail::hold(other.shared_owner());
            }
            drop();
            copy_from(other);
        }
        return *this;
    }
    cell& operator=(cell&& other) noexcept {
        if (this != &other) {
            drop();
            copy_from(other);
            other.leave_moved_from();
        }
        return *this;
    }
    ~cell() { drop(); }

    [[nodiscard]] kind type() const { return kind_; }
    [[nodiscard]] bool is_empty() const { return kind_ == kind::empty; }
    [[nodiscard]] bool is_text() const { return kind_ == kind::text; }
    [[nodiscard]] bool is_whole() const { return kind_ == kind::whole; }
    [[nodiscard]] bool is_fraction() const { return kind_ == kind::fraction; }
    [[nodiscard]] bool is_number() const { return is_whole() || is_fraction(); }
    [[nodiscard]] bool is_date() const { return kind_ == kind::date; }

    /// The text of a text cell (std::bad_variant_access for any other kind). The view stays valid
    /// as long as this cell is neither changed nor destroyed; copy it into a std::string to keep it
    /// longer.
    [[nodiscard]] std::string_view text() const {
        expect(kind::text);
        if (holds_shared()) {
            return {load<const char*>(offsetof(shared_text, data)),
                    load<std::size_t>(offsetof(shared_text, size))};
        }
        return {reinterpret_cast<const char*>(payload_), inline_size_};
    }
    [[nodiscard]] std::int64_t whole() const {
        expect(kind::whole);
        return load<std::int64_t>();
    }
    [[nodiscard]] double fraction() const {
        expect(kind::fraction);
        return load<double>();
    }
    [[nodiscard]] const date_time& date() const {
        expect(kind::date);
        // The payload's bytes were written with memcpy (by store() or a copy of a date cell), which
        // makes a date_time there: the byte array provides storage for it.
        return *std::launder(reinterpret_cast<const date_time*>(payload_));
    }
    /// The value of a whole or fractional number as a double.
    [[nodiscard]] double number() const { return is_whole() ? static_cast<double>(whole()) : fraction(); }

    /// The cell as the program shows a value in text: a whole number as its digits, a fraction in
    /// shortest round-trip form ("12.5", "1e-05"), a date as "YYYY-MM-DD HH:MM:SS", empty as "".
    [[nodiscard]] std::string to_text() const;

    friend bool operator==(const cell& left, const cell& right);

  private:
    friend class text_block;
    friend class text_arena;

    // A text beyond inline_text_bytes: where it lies and the storage that keeps it.
    struct shared_text {
        const char* data;
        std::size_t size;
        cell_detail::text_bytes* owner;
    };
    // The payload is raw bytes rather than a union so that the two bytes after it fill what would be
    // the union's padding: 30 + 2 bytes make 32, where a union of these members would round up to
    // 32 bytes before them and the cell to 40. Values are copied in and out with memcpy, which
    // compiles to plain loads and stores.
    static constexpr std::size_t payload_bytes = inline_text_bytes;
    static_assert(sizeof(std::int64_t) <= payload_bytes && sizeof(double) <= payload_bytes);
    static_assert(sizeof(date_time) <= payload_bytes && alignof(date_time) <= 8);
    static_assert(sizeof(shared_text) <= payload_bytes && alignof(shared_text) <= 8);
    static constexpr std::uint8_t shared_mark = 0xFF;  // inline_size_ of a text held in shared storage

    // A text cell of `text`, which lies in `owner`'s bytes; takes one reference to `owner`.
    cell(std::string_view text, cell_detail::text_bytes* owner) noexcept;
    void set_inline(std::string_view text) noexcept;

    [[nodiscard]] bool holds_shared() const noexcept {
        return kind_ == kind::text && inline_size_ == shared_mark;
    }
    void expect(kind wanted) const {
        if (kind_ != wanted) {
            throw_wrong_kind();
        }
    }
    [[noreturn]] static void throw_wrong_kind();
    void drop() noexcept {
        if (holds_shared()) {
            cell_detail::release(shared_owner());
        }
    }
    // Everything of `other` but its reference to shared storage, which the caller takes or moves.
    void copy_from(const cell& other) noexcept {
        std::memcpy(payload_, other.payload_, payload_bytes);
        inline_size_ = other.inline_size_;
        kind_ = other.kind_;
    }
    template <typename value>
    [[nodiscard]] value load(std::size_t offset = 0) const noexcept {
        value result;
        std::memcpy(&result, payload_ + offset, sizeof result);
        return result;
    }
    template <typename value>
    void store(const value& source) noexcept {
        std::memcpy(payload_, &source, sizeof source);
    }
    [[nodiscard]] cell_detail::text_bytes* shared_owner() const noexcept {
        return load<cell_detail::text_bytes*>(offsetof(shared_text, owner));
    }
    // A moved-from text cell holds the empty text (as a moved-from std::string does); other kinds
    // keep their value.
    void leave_moved_from() noexcept {
        if (kind_ == kind::text) {
            inline_size_ = 0;
        }
    }

    // Left unset by the constructors of a value (only its own bytes are written) and copied whole:
    // copying bytes never read is harmless and cheaper than clearing them first.
    alignas(8) std::byte payload_[payload_bytes];
    std::uint8_t inline_size_ = 0;
    kind kind_ = kind::empty;
};

static_assert(sizeof(cell) == 32, "a table holds millions of cells: each byte counts");

/// Bytes many cells may view, shared by reference: the texts of a workbook's shared strings, for
/// example. A cell made from it refers to the whole block, which lives as long as any such cell.
class text_block {
  public:
    text_block() = default;
    explicit text_block(std::string_view bytes);
    text_block(const text_block& other) noexcept : block_(other.block_) {
        if (block_ != nullptr) {
            cell_detail::hold(block_);
        }
    }
    text_block(text_block&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    text_block& operator=(text_block other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    ~text_block() {
        if (block_ != nullptr) {
            cell_detail::release(block_);
        }
    }

    [[nodiscard]] std::string_view bytes() const {
        return block_ != nullptr ? std::string_view(block_->data(), block_->size) : std::string_view();
    }
    /// A text cell of bytes()[begin, begin + size): held inline when short, else viewing the block.
    [[nodiscard]] cell text_cell(std::size_t begin, std::size_t size) const;

  private:
    cell_detail::text_bytes* block_ = nullptr;
};

/// Storage for the texts of many cells, in large blocks: one allocation per block instead of one
/// per text. A block lives as long as any cell viewing it, so the cells stay valid after the arena
/// is gone, wherever they are copied or moved.
class text_arena {
  public:
    text_arena() = default;
    text_arena(const text_arena&) = delete;
    text_arena& operator=(const text_arena&) = delete;
    ~text_arena();

    /// A text cell of `text`: held inline when short, else copied into the arena.
    [[nodiscard]] cell text_cell(std::string_view text);

  private:
    static constexpr std::size_t block_bytes = std::size_t{1} << 20;

    cell_detail::text_bytes* block_ = nullptr;  // the block being filled, one reference held
    std::size_t used_ = 0;                      // its bytes taken so far
};

/// Formats a double in shortest round-trip form laid out as Python's repr() does ("0.1", "1e-05",
/// "1e+16", "12.0"); cell::to_text() shows whole values through format_whole_double instead.
std::string format_fraction(double value);

/// Formats a double whose value is whole as its exact decimal digits, however large.
std::string format_whole_double(double value);

}  // namespace orvella
