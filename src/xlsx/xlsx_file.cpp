#include "xlsx/xlsx_file.hpp"

#include <xlsxwriter.h>

#include <algorithm>  // std::min
#include <cerrno>
#include <cmath>   // std::isfinite
#include <cstdio>  // std::fclose
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/failures.hpp"
#include "common/utf8_text.hpp"
#include "xlsx/temporary_file.hpp"
#include "xlsx/xlsx_number_patch.hpp"

namespace orvella {

namespace fs = std::filesystem;

namespace {

/// Number format of date cells, as a reader of the workbook expects a date-time to look.
constexpr const char* date_number_format = "yyyy-mm-dd hh:mm:ss";
/// Longest hyperlink address Excel opens; a longer link text stays a plain text.
constexpr std::size_t max_url_chars = 2'079;

/// The UTF-8 replacement character, written in place of bytes that are no valid UTF-8: Excel
/// refuses a whole workbook over one invalid byte.
constexpr std::string_view replacement_char = "\xEF\xBF\xBD";

/// True when text[pos] starts an Excel escape such as "_x0041_", which Excel would decode on
/// reading; libxlsxwriter writes such texts unchanged, so their underscore is escaped here.
bool looks_like_escape(std::string_view text, std::size_t pos) {
    if (pos + 6 >= text.size() || text[pos] != '_' || text[pos + 1] != 'x' || text[pos + 6] != '_') {
        return false;
    }
    for (std::size_t idx = pos + 2; idx < pos + 6; ++idx) {
        const char digit = text[idx];
        const bool hex = (digit >= '0' && digit <= '9') || (digit >= 'a' && digit <= 'f') ||
                         (digit >= 'A' && digit <= 'F');
        if (!hex) {
            return false;
        }
    }
    return true;
}

/// The underscore as Excel's escape writes it.
constexpr std::string_view escaped_underscore = "_x005F";
/// Characters a stored escape such as "_xFFFE_" takes.
constexpr std::size_t escape_chars = 7;

/// The code point of the character at text[pos] (`length` bytes) when it must be stored in
/// Excel's escaped form "_xHHHH_" here, else -1: XML cannot hold it, and libxlsxwriter would write
/// it raw. These are NUL (which would also end the C string libxlsxwriter takes) and the
/// non-characters U+FFFE and U+FFFF, which leave the part not well-formed, so that Excel and our
/// own reader refuse the workbook. libxlsxwriter escapes the other control characters itself.
long raw_xml_misfit(std::string_view text, std::size_t pos, std::size_t length) {
    if (length == 1) {
        return text[pos] == '\0' ? 0 : -1;
    }
    if (length == 3 && text[pos] == '\xEF' && text[pos + 1] == '\xBF') {
        if (text[pos + 2] == '\xBE') {
            return 0xFFFE;
        }
        if (text[pos + 2] == '\xBF') {
            return 0xFFFF;
        }
    }
    return -1;
}

void append_escape(long code, std::string& out) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out.append("_x");
    for (int shift = 12; shift >= 0; shift -= 4) {
        out.push_back(digits[(code >> shift) & 0xF]);
    }
    out.push_back('_');
}

/// The text as a cell can hold it: at most max_chars code points, invalid bytes replaced, the
/// underscore of a literal "_xHHHH_" escaped, NUL, U+FFFE and U+FFFF escaped. Returns a C string:
/// the text's own when nothing changes (the common case, no copy), else scratch's. An escape
/// counts toward the limit as the characters it is stored as, since libxlsxwriter measures the
/// stored text.
const char* cell_text(const std::string& text, std::size_t max_chars, std::string& scratch) {
    std::size_t pos = 0;
    std::size_t chars = 0;
    const std::size_t size = text.size();
    // Fast path: walk the text while it is valid, short enough and needs no escape.
    while (pos < size && chars < max_chars) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            if ((byte == '_' && looks_like_escape(text, pos)) || byte == 0) {
                break;
            }
            ++pos;
        } else {
            const std::size_t length = utf8_sequence_length(text, pos);
            if (length == 0 || (byte == 0xEF && raw_xml_misfit(text, pos, length) >= 0)) {
                break;
            }
            pos += length;
        }
        ++chars;
    }
    if (pos == size) {
        return text.c_str();
    }
    // The text is too long, holds an invalid byte or needs an escape from pos on: rebuild it.
    scratch.assign(text, 0, pos);
    while (pos < size) {
        const std::size_t length = utf8_sequence_length(text, pos);
        const long misfit = length == 0 ? -1 : raw_xml_misfit(text, pos, length);
        const bool underscore = length != 0 && text[pos] == '_' && looks_like_escape(text, pos);
        const std::size_t stored = misfit >= 0 || underscore ? escape_chars : 1;
        if (chars + stored > max_chars) {
            break;
        }
        if (length == 0) {
            scratch.append(replacement_char);
            ++pos;
        } else if (misfit >= 0) {
            append_escape(misfit, scratch);
            pos += length;
        } else if (underscore) {
            // "_" becomes "_x005F_": the text's own "x0041_" then follows as plain characters.
            scratch.append(escaped_underscore);
            scratch.push_back('_');
            ++pos;
        } else {
            scratch.append(text, pos, length);
            pos += length;
        }
        chars += stored;
    }
    return scratch.c_str();
}

/// True when a text holds a control character other than tab, line feed and carriage return.
/// libxlsxwriter escapes these in cell texts but writes a link address raw into the sheet's
/// relationships part, where XML cannot hold them.
bool has_control_character(std::string_view text) {
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
            return true;
        }
    }
    return false;
}

/// Why a sheet name cannot be written, or empty: libxlsxwriter writes the name raw into an
/// attribute of the workbook part, where invalid UTF-8, U+FFFE and U+FFFF make the part not
/// well-formed, and control characters (also tab and line breaks, which a reader turns into
/// spaces) do not read back as written.
std::string_view unwritable_name_reason(std::string_view name) {
    if (!is_valid_utf8(name)) {
        return "a sheet name must be valid UTF-8";
    }
    for (std::size_t pos = 0; pos < name.size(); ++pos) {
        if (static_cast<unsigned char>(name[pos]) < 0x20) {
            return "a sheet name cannot hold control characters";
        }
        if (raw_xml_misfit(name, pos, std::min<std::size_t>(3, name.size() - pos)) > 0) {
            return "a sheet name cannot hold U+FFFE or U+FFFF";
        }
    }
    return {};
}

/// Length of a link address as Excel counts it once libxlsxwriter has escaped it: UTF-16 units,
/// with the characters that are written as "%XX" counted three times. Errs on the long side.
std::size_t escaped_url_length(std::string_view url) {
    std::size_t length = 0;
    for (std::size_t pos = 0; pos < url.size(); ++pos) {
        const auto byte = static_cast<unsigned char>(url[pos]);
        if (byte < 0x80) {
            switch (byte) {
                case ' ':
                case '"':
                case '%':
                case '<':
                case '>':
                case '[':
                case ']':
                case '^':
                case '`':
                case '{':
                case '}':
                    length += 3;
                    break;
                default:
                    length += byte < 0x20 ? 3 : 1;
            }
        } else if (byte >= 0xF0) {
            length += 2;  // a character past U+FFFF takes two UTF-16 units
        } else if (byte >= 0xC0) {
            length += 1;
        }
        // Continuation bytes add nothing; an invalid byte counts as its replacement did above.
    }
    return length;
}

std::error_code errno_code(int value) {
    return value != 0 ? std::error_code(value, std::generic_category())
                      : std::make_error_code(std::errc::io_error);
}

std::string describe(const fs::path& file, const std::error_code& code) {
    return "cannot write " + file.string() + ": " + code.message();
}

/// A path as libxlsxwriter takes it: UTF-8 bytes.
std::string utf8_string(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {reinterpret_cast<const char*>(text.data()), text.size()};
}

lxw_color_t lxw_color(std::uint32_t rgb) {
    // libxlsxwriter takes 0 for "no colour"; black has its own value.
    return rgb == 0 ? static_cast<lxw_color_t>(LXW_COLOR_BLACK) : static_cast<lxw_color_t>(rgb & 0xFFFFFF);
}

[[noreturn]] void throw_write_error(lxw_error error, std::uint32_t row, std::uint16_t col) {
    if (error == LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE) {
        throw failure("Лист Excel не вмещает ячейку в строке " + std::to_string(row + 1) + ", колонке " +
                      std::to_string(col + 1) + ": в листе не больше 1 048 576 строк и 16 384 колонок");
    }
    throw failure(std::string("cannot write a cell: ") + lxw_strerror(error));
}

}  // namespace

const cell_style& header_style() {
    static const cell_style style = [] {
        cell_style header;
        header.bold = true;
        header.border = true;
        header.center = true;
        header.top = true;
        return header;
    }();
    return style;
}

bool is_link_text(std::string_view text) {
    // Excel recognises the schemes in any letter case, so "HTTP://" is a link as well.
    static constexpr std::string_view schemes[] = {"http://", "https://", "ftp://", "mailto:"};
    for (const std::string_view scheme : schemes) {
        if (text.size() < scheme.size()) {
            continue;
        }
        bool same = true;
        for (std::size_t idx = 0; idx < scheme.size() && same; ++idx) {
            char letter = text[idx];
            if (letter >= 'A' && letter <= 'Z') {
                letter = static_cast<char>(letter - 'A' + 'a');
            }
            same = letter == scheme[idx];
        }
        if (same) {
            return true;
        }
    }
    return false;
}

struct xlsx_file::impl {
    struct sheet_state {
        lxw_worksheet* sheet = nullptr;
        std::size_t links = 0;
    };
    struct cached_format {
        cell_style style;
        bool date = false;
        lxw_format* format = nullptr;
    };

    lxw_workbook* book = nullptr;
    std::optional<xlsx_detail::temporary_file> temp;
    bool written = false;  // the temporary file holds the whole workbook
    bool saved = false;
    std::vector<sheet_state> sheets;
    std::vector<cached_format> formats;
    // Numbers that libxlsxwriter's 16-digit text would change, rewritten after the package is
    // written (keyed by sheet index).
    std::map<std::size_t, std::vector<xlsx_detail::number_patch>> number_patches;
    // The last format looked up: consecutive cells mostly share one style.
    const cell_style* last_style = nullptr;
    bool last_date = false;
    lxw_format* last_format = nullptr;
    std::string scratch;

    impl() = default;
    impl(const impl&) = delete;
    impl& operator=(const impl&) = delete;

    ~impl() {
        // The workbook goes first: libxlsxwriter may still hold the temporary file's path.
        if (book != nullptr) {
            // A workbook never packed (a failed or cancelled run) still holds the unlinked files
            // in which libxlsxwriter keeps the rows of constant-memory sheets, and
            // lxw_workbook_free leaves them open: closed here, or each such run would keep a file
            // and its disk space until the program ends.
            lxw_worksheet* worksheet = nullptr;
            LXW_FOREACH_WORKSHEET(worksheet, book) {
                if (worksheet->optimize_tmpfile != nullptr) {
                    std::fclose(worksheet->optimize_tmpfile);
                    worksheet->optimize_tmpfile = nullptr;
                }
            }
            lxw_workbook_free(book);
        }
    }

    sheet_state& at(std::size_t index) {
        if (index >= sheets.size()) {
            throw std::out_of_range("no sheet " + std::to_string(index) + " in the workbook");
        }
        return sheets[index];
    }

    lxw_format* format_for(const cell_style* style, bool date) {
        if (style == nullptr && !date) {
            return nullptr;
        }
        if (style == last_style && date == last_date && last_format != nullptr) {
            return last_format;
        }
        static const cell_style plain{};
        const cell_style& wanted = style != nullptr ? *style : plain;
        lxw_format* found = nullptr;
        for (const cached_format& known : formats) {
            if (known.date == date && known.style == wanted) {
                found = known.format;
                break;
            }
        }
        if (found == nullptr) {
            found = make_format(wanted, date);
            formats.push_back({wanted, date, found});
        }
        last_style = style;
        last_date = date;
        last_format = found;
        return found;
    }

    lxw_format* make_format(const cell_style& style, bool date) {
        lxw_format* format = workbook_add_format(book);
        if (format == nullptr) {
            throw std::bad_alloc();
        }
        if (style.bold) {
            format_set_bold(format);
        }
        if (style.border) {
            format_set_border(format, LXW_BORDER_THIN);
        }
        if (style.center) {
            format_set_align(format, LXW_ALIGN_CENTER);
        }
        if (style.top) {
            format_set_align(format, LXW_ALIGN_VERTICAL_TOP);
        }
        if (style.wrap) {
            format_set_text_wrap(format);
        }
        if (style.font_color) {
            format_set_font_color(format, lxw_color(*style.font_color));
        }
        if (style.fill_color) {
            format_set_pattern(format, LXW_PATTERN_SOLID);
            format_set_bg_color(format, lxw_color(*style.fill_color));
        }
        if (date) {
            format_set_num_format(format, date_number_format);
        }
        return format;
    }
};

xlsx_file::xlsx_file(fs::path target, xlsx_file_options options)
    : target_(std::move(target)), impl_(std::make_unique<impl>()) {
    fs::path folder = target_.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    std::error_code code;
    fs::create_directories(folder, code);
    if (code) {
        throw cannot_write(describe(folder, code), code);
    }
    if (!fs::is_directory(folder, code)) {
        if (!code) {
            code = std::make_error_code(std::errc::not_a_directory);
        }
        throw cannot_write(describe(folder, code), code);
    }
    // The temporary file is created here, so a folder that refuses new files fails at once,
    // before any work is spent on the workbook.
    impl_->temp.emplace(target_);
    lxw_workbook_options book_options{};
    book_options.constant_memory = options.constant_memory ? LXW_TRUE : LXW_FALSE;
    const std::string temp_name = utf8_string(impl_->temp->path());
    impl_->book = workbook_new_opt(temp_name.c_str(), &book_options);
    if (impl_->book == nullptr) {
        throw std::bad_alloc();
    }
}

xlsx_file::~xlsx_file() = default;

std::size_t xlsx_file::add_sheet(std::string_view name) {
    const std::string title(name);
    if (title.empty()) {
        // libxlsxwriter would quietly name the sheet itself.
        throw failure("invalid sheet name '': a sheet name needs at least one character");
    }
    if (const std::string_view reason = unwritable_name_reason(title); !reason.empty()) {
        std::string shown = title;
        repair_utf8(shown);
        throw failure("invalid sheet name '" + shown + "': " + std::string(reason));
    }
    const lxw_error invalid = workbook_validate_sheet_name(impl_->book, title.c_str());
    if (invalid != LXW_NO_ERROR) {
        throw failure("invalid sheet name '" + title + "': " + lxw_strerror(invalid));
    }
    lxw_worksheet* sheet = workbook_add_worksheet(impl_->book, title.c_str());
    if (sheet == nullptr) {
        throw failure("cannot add the sheet '" + title + "'");
    }
    impl_->sheets.push_back({sheet, 0});
    return impl_->sheets.size() - 1;
}

void xlsx_file::write(std::size_t sheet, std::uint32_t row, std::uint16_t col, const cell& value,
                      const cell_style* style, bool links) {
    impl::sheet_state& state = impl_->at(sheet);
    lxw_worksheet* target = state.sheet;
    lxw_error error = LXW_NO_ERROR;
    switch (value.type()) {
        case cell::kind::empty:
            if (style != nullptr) {
                error = worksheet_write_blank(target, row, col, impl_->format_for(style, false));
            }
            break;
        case cell::kind::whole:
            error = worksheet_write_number(target, row, col, static_cast<double>(value.whole()),
                                           impl_->format_for(style, false));
            break;
        case cell::kind::fraction:
            if (std::isfinite(value.fraction())) {
                error = worksheet_write_number(target, row, col, value.fraction(),
                                               impl_->format_for(style, false));
                if (xlsx_detail::stored_text_loses_value(value.fraction())) {
                    impl_->number_patches[sheet].push_back(
                        {row, col, xlsx_detail::exact_number_text(value.fraction())});
                }
            } else if (style != nullptr) {
                error = worksheet_write_blank(target, row, col, impl_->format_for(style, false));
            }
            break;
        case cell::kind::date: {
            const date_time& when = value.date();
            if (when.year < 1900 || when.year > 9999) {
                // Excel has no date outside these years: the value is kept as its text.
                const std::string text = format_date_time(when);
                error =
                    worksheet_write_string(target, row, col, text.c_str(), impl_->format_for(style, false));
                break;
            }
            lxw_datetime stamp{when.year, when.month,  when.day,
                               when.hour, when.minute, when.second + when.microsecond / 1e6};
            error = worksheet_write_datetime(target, row, col, &stamp, impl_->format_for(style, true));
            break;
        }
        case cell::kind::text: {
            const std::string& text = value.text();
            lxw_format* format = impl_->format_for(style, false);
            const char* shown = cell_text(text, max_cell_chars, impl_->scratch);
            if (links && state.links < max_hyperlinks_per_sheet && is_link_text(text) &&
                shown == text.c_str() && escaped_url_length(text) <= max_url_chars &&
                !has_control_character(text)) {
                if (worksheet_write_url_opt(target, row, col, shown, format, shown, nullptr) ==
                    LXW_NO_ERROR) {
                    ++state.links;
                    break;
                }
                // libxlsxwriter refused the address: the text is kept as a plain text instead.
            }
            error = worksheet_write_string(target, row, col, shown, format);
            break;
        }
    }
    if (error != LXW_NO_ERROR) {
        throw_write_error(error, row, col);
    }
}

void xlsx_file::merge(std::size_t sheet, std::uint32_t first_row, std::uint16_t first_col,
                      std::uint32_t last_row, std::uint16_t last_col, const cell& value,
                      const cell_style* style) {
    impl::sheet_state& state = impl_->at(sheet);
    if (first_row == last_row && first_col == last_col) {
        write(sheet, first_row, first_col, value, style);
        return;
    }
    const lxw_error error = worksheet_merge_range(state.sheet, first_row, first_col, last_row, last_col, "",
                                                  impl_->format_for(style, false));
    if (error != LXW_NO_ERROR) {
        throw_write_error(error, first_row, first_col);
    }
    // The merge wrote an empty text into its first cell; the value replaces it.
    write(sheet, first_row, first_col, value, style);
}

void xlsx_file::set_column_width(std::size_t sheet, std::uint16_t col, double width) {
    const lxw_error error = worksheet_set_column(impl_->at(sheet).sheet, col, col, width, nullptr);
    if (error != LXW_NO_ERROR) {
        throw_write_error(error, 0, col);
    }
}

void xlsx_file::save() {
    write_temporary();
    commit();
}

void xlsx_file::write_temporary() {
    if (impl_->book == nullptr) {
        throw std::logic_error("the workbook was saved already");
    }
    // libxlsxwriter writes the whole package into the temporary file and frees the workbook.
    errno = 0;
    const lxw_error error = workbook_close(impl_->book);
    const int close_errno = errno;
    impl_->book = nullptr;
    if (error != LXW_NO_ERROR) {
        const std::error_code code = errno_code(close_errno);
        throw cannot_write(describe(target_, code) + " (" + lxw_strerror(error) + ")", code);
    }
    if (!impl_->number_patches.empty()) {
        // The patched package goes into a second temporary file, which then replaces the first.
        xlsx_detail::temporary_file patched(target_);
        try {
            xlsx_detail::patch_number_cells(impl_->temp->path(), patched.path(), impl_->number_patches);
        } catch (const std::runtime_error& e) {
            const std::error_code code = std::make_error_code(std::errc::io_error);
            throw cannot_write(describe(target_, code) + " (" + e.what() + ")", code);
        }
        *impl_->temp = std::move(patched);
    }
    impl_->written = true;
}

void xlsx_file::commit() {
    if (!impl_->written || impl_->saved) {
        throw std::logic_error("the workbook has no written temporary file to commit");
    }
    impl_->temp->commit();
    impl_->saved = true;
}

}  // namespace orvella
