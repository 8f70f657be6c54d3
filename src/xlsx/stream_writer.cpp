#include "xlsx/stream_writer.hpp"

#include <algorithm>  // std::min
#include <array>
#include <charconv>  // std::to_chars
#include <cmath>     // std::isfinite, std::fabs
#include <cstring>   // std::memcpy
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/failures.hpp"
#include "common/time_stamp.hpp"
#include "common/utf8_text.hpp"
#include "xlsx/cell_text.hpp"
#include "xlsx/shared_string_table.hpp"
#include "xlsx/stream_package.hpp"
#include "xlsx/workbook_styles.hpp"
#include "xlsx/workbook_theme.hpp"
#include "xlsx/zip_writer.hpp"

namespace orvella::xlsx_detail {

namespace {

/// Sheet XML is handed to the compressor in blocks of about this size: big enough that a block
/// costs nothing to pass, small enough that building and compressing overlap finely.
constexpr std::size_t block_size = std::size_t{512} << 10;
/// Room past block_size: a cell's XML (its texts go to the shared strings) always fits in it.
constexpr std::size_t block_slack = 4096;
/// Texts longer than this in their stored form are written into their cells (inline strings)
/// rather than into the shared strings. The shared strings are kept in memory until the workbook
/// is closed, and in a vacancy list most of their bytes are long texts that occur once per sheet
/// (requirements, benefits, addresses); the short texts that repeat on many rows (employers,
/// categories, places) stay shared, which is where sharing shrinks the package.
constexpr std::size_t max_shared_text_bytes = 128;
/// A streamed sheet's link texts are kept in blocks of this size.
constexpr std::size_t link_block_size = std::size_t{256} << 10;
/// Longest sheet name Excel takes, in characters.
constexpr std::size_t max_sheet_name_chars = 31;
/// A sheet is given the zip fields of a part of 4 GiB or more when it may hold this many cells.
constexpr std::uint64_t zip64_cells = std::uint64_t{16} << 20;

/// The letters of a column ("A", "AB", "XFD").
struct column_letters {
    std::array<char, 3> text{};
    std::uint8_t size = 0;
};

const std::vector<column_letters>& all_column_letters() {
    static const std::vector<column_letters> names = [] {
        std::vector<column_letters> list(max_sheet_columns);
        for (std::uint32_t col = 0; col < max_sheet_columns; ++col) {
            char reversed[3];
            std::uint8_t size = 0;
            for (std::uint32_t rest = col + 1; rest > 0; rest = (rest - 1) / 26) {
                reversed[size++] = static_cast<char>('A' + (rest - 1) % 26);
            }
            for (std::uint8_t idx = 0; idx < size; ++idx) {
                list[col].text[idx] = reversed[size - 1 - idx];
            }
            list[col].size = size;
        }
        return list;
    }();
    return names;
}

/// A cell reference such as "AB12".
std::string cell_reference(std::uint32_t row, std::uint16_t col) {
    const column_letters& letters = all_column_letters()[col];
    return std::string(letters.text.data(), letters.size) + std::to_string(std::uint64_t{row} + 1);
}

std::string range_reference(std::uint32_t first_row, std::uint16_t first_col, std::uint32_t last_row,
                            std::uint16_t last_col) {
    if (first_row == last_row && first_col == last_col) {
        return cell_reference(first_row, first_col);
    }
    return cell_reference(first_row, first_col) + ":" + cell_reference(last_row, last_col);
}

bool is_hex_digit(char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

/// A link address as the relationships part stores it, as libxlsxwriter escapes it: blanks,
/// quotes, angle and square brackets, braces, ^ and ` as "%xx", a '%' that starts no "%XX" as
/// "%25".
std::string escaped_url(std::string_view url) {
    std::string out;
    out.reserve(url.size());
    for (std::size_t pos = 0; pos < url.size(); ++pos) {
        const char ch = url[pos];
        bool escape = false;
        switch (ch) {
            case ' ':
            case '"':
            case '<':
            case '>':
            case '[':
            case ']':
            case '`':
            case '^':
            case '{':
            case '}':
                escape = true;
                break;
            case '%':
                escape = pos + 2 >= url.size() || !is_hex_digit(url[pos + 1]) || !is_hex_digit(url[pos + 2]);
                break;
            default:
                break;
        }
        if (escape) {
            static constexpr char digits[] = "0123456789abcdef";
            const auto byte = static_cast<unsigned char>(ch);
            out.push_back('%');
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 0xF]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

/// A column width in Excel's stored units: the character width plus the cell's padding, rounded
/// to whole pixels and 1/256 of a character as libxlsxwriter rounds it.
double stored_width(double width) {
    constexpr double max_digit_width = 7;
    constexpr double padding = 5;
    if (width <= 0) {
        return 0;
    }
    double pixels = 0;
    if (width < 1) {
        pixels = static_cast<std::uint16_t>(width * (max_digit_width + padding) + 0.5);
    } else {
        pixels = static_cast<std::uint16_t>(width * max_digit_width + 0.5) + padding;
    }
    return static_cast<std::uint16_t>(pixels / max_digit_width * 256.0) / 256.0;
}

/// Why Excel refuses a sheet name (beyond what unwritable_name_reason checks), or empty; the
/// reasons in the words libxlsxwriter uses for them.
std::string_view excel_name_reason(std::string_view name, const std::vector<std::string>& taken) {
    if (code_point_count(name) > max_sheet_name_chars) {
        return "Worksheet name exceeds Excel's limit of 31 characters.";
    }
    if (name.find_first_of("[]:*?/\\") != std::string_view::npos) {
        return "Worksheet name cannot contain invalid characters: '[ ] : * ? / \\'";
    }
    if (name.front() == '\'' || name.back() == '\'') {
        return "Worksheet name cannot start or end with an apostrophe.";
    }
    // Excel takes sheet names in any letter case as the same name.
    const std::string lower = to_lower(name);
    for (const std::string& other : taken) {
        if (to_lower(other) == lower) {
            return "Worksheet name is already in use.";
        }
    }
    return {};
}

}  // namespace

[[noreturn]] void throw_outside_grid(std::uint32_t row, std::uint32_t col) {
    throw outside_grid("Лист Excel не вмещает ячейку в строке " + std::to_string(std::uint64_t{row} + 1) +
                       ", колонке " + std::to_string(std::uint64_t{col} + 1) +
                       ": в листе не больше 1 048 576 строк и 16 384 колонок");
}

std::string number_text(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return {text, result.ptr};
}

double excel_serial(const date_time& when) {
    const double sec = when.second + when.microsecond / 1e6;
    // The same operations in the same order as libxlsxwriter, so that both give the same double.
    const double seconds = (when.hour * 60 * 60 + when.minute * 60 + sec) / (24 * 60 * 60.0);
    if (when.year == 1900 && when.month == 2 && when.day == 29) {
        return 60 + seconds;  // the day Excel believes 1900 had
    }
    const std::int64_t days =
        days_from_civil(when.year, static_cast<unsigned>(when.month), static_cast<unsigned>(when.day)) -
        days_from_civil(1899, 12, 31);
    // Excel counts 1900-02-29 as a day, so every later date is one day further on.
    const std::int64_t serial = days > 59 ? days + 1 : days;
    return static_cast<double>(serial) + seconds;
}

struct stream_workbook::impl {
    /// A hyperlink of the current sheet.
    /// A hyperlink of the current sheet. Its address and its place within the target are kept
    /// in the sheet's `link_texts`, one after another, as they are written into the parts: a
    /// sheet holds up to 65,530 links, and one string per link would cost more than the links.
    /// The texts fill blocks of link_block_size bytes (a link's texts never span two), so that
    /// they are never copied whole and hold little room beyond their bytes.
    struct link {
        std::uint32_t row = 0;
        std::uint16_t col = 0;
        std::uint32_t address_size = 0;   // the address, escaped for the relationships part
        std::uint32_t location_size = 0;  // what followed '#' in the address, as an attribute
    };

    /// The sheet being written.
    struct sheet_state {
        std::size_t number = 0;  // 1-based, as its part is named
        std::optional<std::pair<std::uint32_t, std::uint16_t>> extent;
        std::map<std::uint16_t, double> widths;
        bool started = false;   // its part has begun
        std::int64_t row = -1;  // the open row, -1 before the first
        std::int32_t col = -1;  // the last column written in the open row
        // The later rows of merged ranges, written as the sheet reaches them: (row, col) -> format.
        std::map<std::pair<std::uint32_t, std::uint16_t>, std::uint32_t> covered;
        std::vector<std::string> merges;
        std::vector<link> links;
        std::vector<std::string> link_texts;

        // Declared so that std::optional sees a default constructor inside the enclosing class,
        // which clang otherwise refuses while the class is incomplete.
        sheet_state() {}
    };

    zip_writer zip;
    shared_string_table texts;
    workbook_styles styles;
    std::vector<std::string> names;
    std::optional<sheet_state> sheet;
    bool closed = false;

    // The sheet XML block being filled: its bytes are block[0, used).
    std::string block;
    std::size_t used = 0;
    // The open row's number as text.
    std::array<char, 12> row_digits{};
    std::size_t row_digits_size = 0;
    // The last shared text written in each column, when it is short, its stored form is the text
    // itself and it is no link: a column often repeats the text of the row before (the region,
    // the status, the type of employment), which is then neither checked nor looked up again. The
    // text is copied here, where comparing it touches no memory far away.
    struct column_text {
        static constexpr std::size_t room = 46;
        std::array<char, room> bytes{};
        std::uint8_t size = 0;  // 0: no text
        bool links = false;
        std::uint32_t number = 0;

        [[nodiscard]] bool holds(std::string_view text, bool with_links) const {
            return size == text.size() && links == with_links &&
                   std::memcmp(bytes.data(), text.data(), size) == 0;
        }
    };
    std::vector<column_text> column_texts;

    std::string stored;        // a text in its stored XML form
    std::string link_scratch;  // a link's texts as the parts store them
    std::string scratch;       // cell_text's rebuilt texts

    impl(const std::filesystem::path& file, deflate_method method, bool background)
        : zip(file, method, background) {
        block.resize(block_size + block_slack);
    }

    // --- The block ---

    void flush() {
        if (used == 0) {
            return;
        }
        block.resize(used);
        zip.write(block);
        block.resize(block_size + block_slack);
        used = 0;
    }

    void put(std::string_view text) {
        while (!text.empty()) {
            if (used == block.size()) {
                flush();
            }
            const std::size_t count = std::min(text.size(), block.size() - used);
            std::memcpy(block.data() + used, text.data(), count);
            used += count;
            text.remove_prefix(count);
        }
    }

    // --- The sheet ---

    sheet_state& current() {
        if (!sheet) {
            throw std::logic_error("a cell written before the workbook's first sheet");
        }
        return *sheet;
    }

    void start_part(sheet_state& state, bool empty) {
        state.started = true;
        bool zip64 = false;
        if (state.extent) {
            const std::uint64_t cells =
                (std::uint64_t{state.extent->first} + 1) * (std::uint64_t{state.extent->second} + 1);
            zip64 = cells >= zip64_cells;
        }
        zip.begin_part("xl/worksheets/sheet" + std::to_string(state.number) + ".xml", zip64);
        std::string head(xml_declaration);
        head += "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"";
        head += office_relationships;
        head += "\">";
        if (state.extent) {
            head += "<dimension ref=\"" + range_reference(0, 0, state.extent->first, state.extent->second) +
                    "\"/>";
        }
        // The first sheet is the one Excel shows on opening.
        head += state.number == 1
                    ? "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
                    : "<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>";
        head += "<sheetFormatPr defaultRowHeight=\"15\"/>";
        if (!state.widths.empty()) {
            head += "<cols>";
            for (const auto& [col, width] : state.widths) {
                const std::string number = std::to_string(col + 1);
                head += "<col min=\"" + number + "\" max=\"" + number + "\" width=\"" +
                        number_text(stored_width(width)) + "\" customWidth=\"1\"/>";
            }
            head += "</cols>";
        }
        head += empty ? "<sheetData/>" : "<sheetData>";
        put(head);
    }

    /// Moves to a cell: checks the order, ends the open row and opens the cell's row.
    void move_to(sheet_state& state, std::uint32_t row, std::uint16_t col) {
        if (row >= max_sheet_rows || col >= max_sheet_columns) {
            throw_outside_grid(row, col);
        }
        if (state.extent && (row > state.extent->first || col > state.extent->second)) {
            throw std::logic_error("a cell outside the sheet's declared extent");
        }
        if (!state.started) {
            start_part(state, false);
        }
        if (row < state.row || (row == state.row && static_cast<std::int32_t>(col) <= state.col)) {
            throw std::logic_error("the streaming writer takes cells row by row, each row left to right");
        }
        if (row != state.row) {
            if (state.row >= 0) {
                put("</row>");
            }
            const auto result = std::to_chars(row_digits.data(), row_digits.data() + row_digits.size(),
                                              std::uint64_t{row} + 1);
            row_digits_size = static_cast<std::size_t>(result.ptr - row_digits.data());
            put("<row r=\"");
            put({row_digits.data(), row_digits_size});
            put("\">");
            state.row = row;
        }
        state.col = col;
    }

    /// Moves to a cell after writing the covered cells of merged ranges that come before it; a
    /// covered cell at the same place gives way to the cell.
    void position(sheet_state& state, std::uint32_t row, std::uint16_t col) {
        while (!state.covered.empty()) {
            const auto first = state.covered.begin();
            if (first->first > std::make_pair(row, col)) {
                break;
            }
            const auto [at, format] = *first;
            state.covered.erase(first);
            if (at != std::make_pair(row, col)) {
                move_to(state, at.first, at.second);
                put_blank(at.second, format);
            }
        }
        move_to(state, row, col);
    }

    /// Writes `<c r="B7" s="3" t="s"` (without its end) for a cell of the open row.
    void put_cell_start(std::uint16_t col, std::uint32_t format, const char* type) {
        if (used >= block_size) {
            flush();
        }
        char* out = block.data() + used;
        const column_letters& letters = all_column_letters()[col];
        std::memcpy(out, "<c r=\"", 6);
        out += 6;
        std::memcpy(out, letters.text.data(), 3);
        out += letters.size;
        std::memcpy(out, row_digits.data(), row_digits_size);
        out += row_digits_size;
        *out++ = '"';
        if (format != 0) {
            std::memcpy(out, " s=\"", 4);
            out = std::to_chars(out + 4, out + 16, format).ptr;
            *out++ = '"';
        }
        if (type != nullptr) {
            const std::size_t size = std::strlen(type);
            std::memcpy(out, type, size);
            out += size;
        }
        used = static_cast<std::size_t>(out - block.data());
    }

    /// Writes the rest of a cell whose value is the given text: `><v>…</v></c>`.
    void put_value(std::string_view value) {
        char* out = block.data() + used;
        std::memcpy(out, "><v>", 4);
        out += 4;
        std::memcpy(out, value.data(), value.size());
        out += value.size();
        std::memcpy(out, "</v></c>", 8);
        used = static_cast<std::size_t>(out + 8 - block.data());
    }

    void put_number(double value) {
        char digits[32];
        const auto result = std::to_chars(digits, digits + sizeof digits, value);
        put_value({digits, static_cast<std::size_t>(result.ptr - digits)});
    }

    void put_whole(std::int64_t value) {
        // All the digits: Excel keeps the nearest double of a number past 2^53, readers that take
        // whole numbers as such keep it exactly.
        char digits[24];
        const auto result = std::to_chars(digits, digits + sizeof digits, value);
        put_value({digits, static_cast<std::size_t>(result.ptr - digits)});
    }

    void put_blank(std::uint16_t col, std::uint32_t format) {
        put_cell_start(col, format, nullptr);
        std::memcpy(block.data() + used, "/>", 2);
        used += 2;
    }

    void write_text(sheet_state& state, std::uint32_t row, std::uint16_t col, std::string_view text,
                    const cell_style* style, bool links) {
        if (text.empty()) {
            // An empty text is a blank cell, written only for its format, as libxlsxwriter does.
            const std::uint32_t format = styles.index_of(style, false, false);
            if (format != 0) {
                put_blank(col, format);
            }
            return;
        }
        if (col >= column_texts.size()) {
            column_texts.resize(std::size_t{col} + 1);
        }
        column_text& last = column_texts[col];
        if (last.holds(text, links)) {
            texts.refer_again();
            put_shared_text(col, styles.index_of(style, false, false), last.number);
            return;
        }
        stored.clear();
        const bool unchanged = append_stored_text(text, max_cell_chars, scratch, stored);
        bool as_link = false;
        if (links && state.links.size() < max_hyperlinks_per_sheet && unchanged && is_link_text(text) &&
            escaped_url_length(text) <= max_url_chars && !has_control_character(text)) {
            as_link = true;
            add_link(state, row, col, text);
        }
        const std::uint32_t format = styles.index_of(style, false, as_link);
        if (stored.size() > max_shared_text_bytes) {
            put_inline_text(col, format);
            return;
        }
        const std::uint32_t number = texts.index_of(stored);
        put_shared_text(col, format, number);
        // Escaping only lengthens a text: the same length means the stored form is the text.
        if (!as_link && unchanged && stored.size() == text.size() && text.size() <= column_text::room) {
            std::memcpy(last.bytes.data(), text.data(), text.size());
            last.size = static_cast<std::uint8_t>(text.size());
            last.links = links;
            last.number = number;
        }
    }

    void put_shared_text(std::uint16_t col, std::uint32_t format, std::uint32_t number) {
        put_cell_start(col, format, " t=\"s\"");
        char digits[16];
        const auto result = std::to_chars(digits, digits + sizeof digits, number);
        put_value({digits, static_cast<std::size_t>(result.ptr - digits)});
    }

    /// Writes a cell whose text (in `stored`) is kept in the cell itself: `<c r="B7"
    /// t="inlineStr"><is><t>…</t></is></c>`.
    void put_inline_text(std::uint16_t col, std::uint32_t format) {
        put_cell_start(col, format, " t=\"inlineStr\"");
        put(starts_or_ends_with_space(stored) ? "><is><t xml:space=\"preserve\">" : "><is><t>");
        put(stored);
        put("</t></is></c>");
    }

    void add_link(sheet_state& state, std::uint32_t row, std::uint16_t col, std::string_view text) {
        // What follows '#' is a place within the target, kept apart from the address.
        const std::size_t hash = text.find('#');
        link_scratch.clear();
        append_attribute(escaped_url(text.substr(0, hash)), link_scratch);
        const std::size_t address_size = link_scratch.size();
        if (hash != std::string_view::npos) {
            append_attribute(text.substr(hash + 1), link_scratch);
        }
        std::vector<std::string>& blocks = state.link_texts;
        if (blocks.empty() || blocks.back().capacity() - blocks.back().size() < link_scratch.size()) {
            blocks.emplace_back().reserve(std::max(link_block_size, link_scratch.size()));
        }
        blocks.back() += link_scratch;
        state.links.push_back({row, col, static_cast<std::uint32_t>(address_size),
                               static_cast<std::uint32_t>(link_scratch.size() - address_size)});
    }

    /// Walks the texts of a sheet's links in their order, as add_link laid them into blocks.
    class link_text_reader {
      public:
        explicit link_text_reader(const std::vector<std::string>& blocks) : blocks_(blocks) {}

        /// The address and the place of the next link.
        std::pair<std::string_view, std::string_view> next(const link& one) {
            if (at_ + one.address_size + one.location_size > blocks_[block_].size()) {
                ++block_;
                at_ = 0;
            }
            const std::string_view texts(blocks_[block_]);
            const std::string_view address = texts.substr(at_, one.address_size);
            const std::string_view location = texts.substr(at_ + one.address_size, one.location_size);
            at_ += one.address_size + one.location_size;
            return {address, location};
        }

      private:
        const std::vector<std::string>& blocks_;
        std::size_t block_ = 0;
        std::size_t at_ = 0;
    };

    void write(std::uint32_t row, std::uint16_t col, const cell& value, const cell_style* style, bool links) {
        sheet_state& state = current();
        switch (value.type()) {
            case cell::kind::empty: {
                const std::uint32_t format = styles.index_of(style, false, false);
                if (format != 0) {
                    position(state, row, col);
                    put_blank(col, format);
                }
                return;
            }
            case cell::kind::whole:
                position(state, row, col);
                put_cell_start(col, styles.index_of(style, false, false), nullptr);
                put_whole(value.whole());
                break;
            case cell::kind::fraction:
                if (std::isfinite(value.fraction())) {
                    position(state, row, col);
                    put_cell_start(col, styles.index_of(style, false, false), nullptr);
                    put_number(value.fraction());
                } else if (const std::uint32_t format = styles.index_of(style, false, false); format != 0) {
                    position(state, row, col);
                    put_blank(col, format);
                }
                break;
            case cell::kind::date: {
                const date_time& when = value.date();
                position(state, row, col);
                if (when.year < 1900 || when.year > 9999) {
                    // Excel has no date outside these years: the value is kept as its text.
                    write_text(state, row, col, format_date_time(when), style, false);
                    break;
                }
                put_cell_start(col, styles.index_of(style, true, false), nullptr);
                put_number(excel_serial(when));
                break;
            }
            case cell::kind::text:
                if (value.text().empty() && styles.index_of(style, false, false) == 0) {
                    return;
                }
                position(state, row, col);
                write_text(state, row, col, value.text(), style, links);
                break;
        }
        if (used >= block_size) {
            flush();
        }
    }

    void merge(std::uint32_t first_row, std::uint16_t first_col, std::uint32_t last_row,
               std::uint16_t last_col, const cell& value, const cell_style* style) {
        sheet_state& state = current();
        if (first_row == last_row && first_col == last_col) {
            write(first_row, first_col, value, style, false);
            return;
        }
        if (first_row > last_row || first_col > last_col) {
            throw std::invalid_argument("a merged range ends before it begins");
        }
        if (last_row >= max_sheet_rows || last_col >= max_sheet_columns) {
            throw_outside_grid(last_row, last_col);
        }
        state.merges.push_back(range_reference(first_row, first_col, last_row, last_col));
        const std::uint32_t format = styles.index_of(style, false, false);
        // The first cell holds the value (an empty one is a blank carrying the style).
        write(first_row, first_col, value, style, false);
        if (format == 0) {
            return;
        }
        for (std::uint32_t col = first_col + 1U; col <= last_col; ++col) {
            position(state, first_row, static_cast<std::uint16_t>(col));
            put_blank(static_cast<std::uint16_t>(col), format);
        }
        for (std::uint32_t row = first_row + 1; row <= last_row; ++row) {
            for (std::uint32_t col = first_col; col <= last_col; ++col) {
                state.covered[{row, static_cast<std::uint16_t>(col)}] = format;
            }
        }
    }

    void end_sheet() {
        if (!sheet) {
            return;
        }
        sheet_state& state = *sheet;
        // Covered cells still to come go out in order.
        while (!state.covered.empty()) {
            const auto [at, format] = *state.covered.begin();
            state.covered.erase(state.covered.begin());
            move_to(state, at.first, at.second);
            put_blank(at.second, format);
        }
        if (!state.started) {
            start_part(state, true);
        } else {
            if (state.row >= 0) {
                put("</row>");
            }
            put("</sheetData>");
        }
        std::string tail;
        if (!state.merges.empty()) {
            tail += "<mergeCells count=\"" + std::to_string(state.merges.size()) + "\">";
            for (const std::string& range : state.merges) {
                tail += "<mergeCell ref=\"" + range + "\"/>";
            }
            tail += "</mergeCells>";
        }
        put(tail);
        if (!state.links.empty()) {
            put("<hyperlinks>");
            std::string element;
            link_text_reader reader(state.link_texts);
            for (std::size_t idx = 0; idx < state.links.size(); ++idx) {
                const link& one = state.links[idx];
                const std::string_view location = reader.next(one).second;
                element = "<hyperlink ref=\"" + cell_reference(one.row, one.col) + "\" r:id=\"rId" +
                          std::to_string(idx + 1) + "\"";
                if (!location.empty()) {
                    element += " location=\"";
                    element += location;
                    element += "\"";
                }
                element += "/>";
                put(element);
            }
            put("</hyperlinks>");
        }
        put("<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
            "footer=\"0.3\"/></worksheet>");
        flush();
        zip.end_part();
        if (!state.links.empty()) {
            write_link_relationships(state);
        }
        sheet.reset();
    }

    /// Writes the sheet's relationships part, one relationship per hyperlink, block by block.
    void write_link_relationships(const sheet_state& state) {
        zip.begin_part("xl/worksheets/_rels/sheet" + std::to_string(state.number) + ".xml.rels");
        put(xml_declaration);
        put("<Relationships xmlns=\"");
        put(relationships_namespace);
        put("\">");
        link_text_reader reader(state.link_texts);
        for (std::size_t idx = 0; idx < state.links.size(); ++idx) {
            const link& one = state.links[idx];
            const std::string_view address = reader.next(one).first;
            put("<Relationship Id=\"rId");
            put(std::to_string(idx + 1));
            put("\" Type=\"");
            put(office_relationships);
            put("/hyperlink\" Target=\"");
            put(address);
            put("\" TargetMode=\"External\"/>");
        }
        put("</Relationships>");
        flush();
        zip.end_part();
    }

    // --- The package ---

    void write_package() {
        const std::size_t count = names.size();
        const bool has_texts = texts.size() > 0;
        if (has_texts) {
            texts.write_part(zip, block_size);
        }
        zip.add_part("xl/styles.xml", styles.part());
        zip.add_part("xl/theme/theme1.xml", workbook_theme());

        zip.add_part("xl/workbook.xml", workbook_part(names));
        zip.add_part("xl/_rels/workbook.xml.rels", workbook_relationships_part(count, has_texts));
        zip.add_part("[Content_Types].xml", content_types_part(count, has_texts));
        zip.add_part("_rels/.rels", package_relationships_part());
        zip.add_part("docProps/core.xml", core_properties_part());
        zip.add_part("docProps/app.xml", app_properties_part(names));
        zip.finish();
    }
};

stream_workbook::stream_workbook(const std::filesystem::path& file, deflate_method method, bool background)
    : impl_(std::make_unique<impl>(file, method, background)) {}

stream_workbook::~stream_workbook() = default;

std::size_t stream_workbook::add_sheet(std::string_view name) {
    if (impl_->closed) {
        throw std::logic_error("a sheet added to a closed workbook");
    }
    const std::string title(name);
    check_writable_sheet_name(title);
    if (const std::string_view reason = excel_name_reason(title, impl_->names); !reason.empty()) {
        throw failure("invalid sheet name '" + title + "': " + std::string(reason));
    }
    impl_->end_sheet();
    impl_->names.push_back(title);
    impl_->sheet.emplace();
    impl_->column_texts.clear();  // a sheet has links of its own, up to its own cap
    impl_->sheet->number = impl_->names.size();
    return impl_->names.size() - 1;
}

void stream_workbook::declare_extent(std::uint32_t last_row, std::uint16_t last_col) {
    impl::sheet_state& state = impl_->current();
    if (state.started) {
        throw std::logic_error("a sheet's extent declared after its first cell");
    }
    if (last_row >= max_sheet_rows || last_col >= max_sheet_columns) {
        throw_outside_grid(last_row, last_col);
    }
    state.extent.emplace(last_row, last_col);
}

void stream_workbook::set_column_width(std::uint16_t col, double width) {
    impl::sheet_state& state = impl_->current();
    if (state.started) {
        throw std::logic_error("a column width set after the sheet's first cell");
    }
    if (col >= max_sheet_columns) {
        throw_outside_grid(0, col);
    }
    state.widths[col] = width;
}

void stream_workbook::write(std::uint32_t row, std::uint16_t col, const cell& value, const cell_style* style,
                            bool links) {
    impl_->write(row, col, value, style, links);
}

void stream_workbook::merge(std::uint32_t first_row, std::uint16_t first_col, std::uint32_t last_row,
                            std::uint16_t last_col, const cell& value, const cell_style* style) {
    impl_->merge(first_row, first_col, last_row, last_col, value, style);
}

void stream_workbook::close() {
    if (impl_->closed) {
        throw std::logic_error("the workbook was closed already");
    }
    impl_->closed = true;
    if (impl_->names.empty()) {
        // Excel needs a sheet; a workbook given none gets a blank one, as libxlsxwriter does.
        impl_->names.emplace_back("Sheet1");
        impl_->sheet.emplace();
        impl_->column_texts.clear();  // a sheet has links of its own, up to its own cap
        impl_->sheet->number = 1;
    }
    impl_->end_sheet();
    impl_->write_package();
}

}  // namespace orvella::xlsx_detail
