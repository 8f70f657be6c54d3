#include "xlsx/xlsx_file.hpp"

#include <xlsxwriter.h>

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
#include "xlsx/cell_text.hpp"
#include "xlsx/chart_writer.hpp"
#include "xlsx/stream_writer.hpp"
#include "xlsx/temporary_file.hpp"
#include "xlsx/xlsx_number_patch.hpp"

namespace orvella {

namespace fs = std::filesystem;
using xlsx_detail::cell_text;
using xlsx_detail::check_writable_sheet_name;
using xlsx_detail::escaped_url_length;
using xlsx_detail::has_control_character;
using xlsx_detail::max_url_chars;

namespace {

/// Number format of date cells, as a reader of the workbook expects a date-time to look.
constexpr const char* date_number_format = "yyyy-mm-dd hh:mm:ss";

/// A path as libxlsxwriter takes it: UTF-8 bytes.
std::string utf8_string(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {reinterpret_cast<const char*>(text.data()), text.size()};
}

lxw_color_t lxw_color(std::uint32_t colour) {
    // libxlsxwriter takes the six digits only, and 0 for "no colour"; black has its own value.
    const std::uint32_t rgb = colour & 0xFFFFFF;
    return rgb == 0 ? static_cast<lxw_color_t>(LXW_COLOR_BLACK) : static_cast<lxw_color_t>(rgb);
}

[[noreturn]] void throw_write_error(lxw_error error, std::uint32_t row, std::uint16_t col) {
    if (error == LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE) {
        xlsx_detail::throw_outside_grid(row, col);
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
    // The streamed workbook, in place of libxlsxwriter's (constant-memory mode).
    std::unique_ptr<xlsx_detail::stream_workbook> stream;
    std::size_t stream_sheets = 0;
    std::optional<xlsx_detail::temporary_file> temp;
    bool written = false;  // the temporary file holds the whole workbook
    bool saved = false;
    std::vector<sheet_state> sheets;
    // The names of the sheets added so far, in both modes, for the messages of failures.
    std::vector<std::string> sheet_names;
    std::vector<cached_format> formats;
    // Numbers that libxlsxwriter's 16-digit text would change, rewritten after the package is
    // written (keyed by sheet index).
    std::map<std::size_t, std::vector<xlsx_detail::number_patch>> number_patches;
    // Every colour the formats use, by role (0xRRGGBB to 0xAARRGGBB): libxlsxwriter stores them
    // all opaque, and those with another alpha are rewritten after the package is written.
    xlsx_detail::stored_colours colours;
    // The last format looked up: consecutive cells mostly share one style.
    const cell_style* last_style = nullptr;
    bool last_date = false;
    lxw_format* last_format = nullptr;
    std::string scratch;

    impl() = default;
    impl(const impl&) = delete;
    impl& operator=(const impl&) = delete;

    ~impl() {
        // The workbook goes first: its writer may still hold the temporary file open.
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
        stream.reset();
    }

    /// The streamed workbook, checking that the cell goes to its last sheet.
    xlsx_detail::stream_workbook& streamed(std::size_t index) {
        if (index + 1 != stream_sheets) {
            throw std::out_of_range("a streamed workbook is written to its last sheet only, not sheet " +
                                    std::to_string(index));
        }
        return *stream;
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

    // Keeps a colour's alpha for the rewrite; libxlsxwriter merges two colours that differ only in
    // it, so one workbook cannot hold both.
    static std::uint32_t remember(std::map<std::uint32_t, std::uint32_t>& role, std::uint32_t colour) {
        const auto [found, added] = role.emplace(colour & 0xFFFFFF, colour);
        if (!added && found->second != colour) {
            throw std::logic_error("one colour with two alphas in one workbook");
        }
        return colour;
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
            format_set_font_color(format, lxw_color(remember(colours.fonts, *style.font_color)));
        }
        if (style.fill_color) {
            format_set_pattern(format, LXW_PATTERN_SOLID);
            format_set_bg_color(format, lxw_color(remember(colours.fills, *style.fill_color)));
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
        throw cannot_write(xlsx_detail::describe_write_failure(folder, code), code);
    }
    if (!fs::is_directory(folder, code)) {
        if (!code) {
            code = std::make_error_code(std::errc::not_a_directory);
        }
        throw cannot_write(xlsx_detail::describe_write_failure(folder, code), code);
    }
    // The temporary file is created here, so a folder that refuses new files fails at once,
    // before any work is spent on the workbook.
    impl_->temp.emplace(target_);
    if (options.constant_memory) {
        try {
            impl_->stream = std::make_unique<xlsx_detail::stream_workbook>(impl_->temp->path());
        } catch (const std::system_error& e) {
            throw cannot_write(xlsx_detail::describe_write_failure(target_, e.code()) + " (" + e.what() + ")",
                               e.code());
        }
        return;
    }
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
    if (impl_->stream) {
        const std::size_t index = impl_->stream->add_sheet(name);
        impl_->stream_sheets = index + 1;
        impl_->sheet_names.emplace_back(name);
        return index;
    }
    const std::string title(name);
    check_writable_sheet_name(title);
    const lxw_error invalid = workbook_validate_sheet_name(impl_->book, title.c_str());
    if (invalid != LXW_NO_ERROR) {
        throw failure("invalid sheet name '" + title + "': " + lxw_strerror(invalid));
    }
    lxw_worksheet* sheet = workbook_add_worksheet(impl_->book, title.c_str());
    if (sheet == nullptr) {
        throw failure("cannot add the sheet '" + title + "'");
    }
    impl_->sheets.push_back({sheet, 0});
    impl_->sheet_names.push_back(title);
    return impl_->sheets.size() - 1;
}

void xlsx_file::outside_grid_in(std::size_t sheet, const xlsx_detail::outside_grid& failed) const {
    // The cell's place alone does not say which of a run's workbooks was too large.
    const auto name = target_.filename().u8string();
    const std::string sheet_name = sheet < impl_->sheet_names.size() ? impl_->sheet_names[sheet] : "";
    throw failure(std::string(failed.what()) + " (лист «" + sheet_name + "» книги «" +
                  std::string(name.begin(), name.end()) + "»)");
}

void xlsx_file::write(std::size_t sheet, std::uint32_t row, std::uint16_t col, const cell& value,
                      const cell_style* style, bool links) {
    try {
        if (impl_->stream) {
            impl_->streamed(sheet).write(row, col, value, style, links);
            return;
        }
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
                    error = worksheet_write_string(target, row, col, text.c_str(),
                                                   impl_->format_for(style, false));
                    break;
                }
                lxw_datetime stamp{when.year, when.month,  when.day,
                                   when.hour, when.minute, when.second + when.microsecond / 1e6};
                error = worksheet_write_datetime(target, row, col, &stamp, impl_->format_for(style, true));
                break;
            }
            case cell::kind::text: {
                // libxlsxwriter takes C strings: a copy of the text ends in a NUL, and so does the
                // scratch text cell_text may give instead.
                const std::string text(value.text());
                lxw_format* format = impl_->format_for(style, false);
                const char* shown = cell_text(text, max_cell_chars, impl_->scratch).data();
                if (links && state.links < max_hyperlinks_per_sheet && is_link_text(text) &&
                    shown == text.data() && escaped_url_length(text) <= max_url_chars &&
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
    } catch (const xlsx_detail::outside_grid& failed) {
        outside_grid_in(sheet, failed);
    }
}

void xlsx_file::merge(std::size_t sheet, std::uint32_t first_row, std::uint16_t first_col,
                      std::uint32_t last_row, std::uint16_t last_col, const cell& value,
                      const cell_style* style) {
    try {
        if (impl_->stream) {
            impl_->streamed(sheet).merge(first_row, first_col, last_row, last_col, value, style);
            return;
        }
        impl::sheet_state& state = impl_->at(sheet);
        if (first_row == last_row && first_col == last_col) {
            write(sheet, first_row, first_col, value, style);
            return;
        }
        const lxw_error error = worksheet_merge_range(state.sheet, first_row, first_col, last_row, last_col,
                                                      "", impl_->format_for(style, false));
        if (error != LXW_NO_ERROR) {
            throw_write_error(error, first_row, first_col);
        }
        // The merge wrote an empty text into its first cell; the value replaces it.
        write(sheet, first_row, first_col, value, style);
    } catch (const xlsx_detail::outside_grid& failed) {
        outside_grid_in(sheet, failed);
    }
}

void xlsx_file::set_column_width(std::size_t sheet, std::uint16_t col, double width) {
    try {
        if (impl_->stream) {
            impl_->streamed(sheet).set_column_width(col, width);
            return;
        }
        const lxw_error error = worksheet_set_column(impl_->at(sheet).sheet, col, col, width, nullptr);
        if (error != LXW_NO_ERROR) {
            throw_write_error(error, 0, col);
        }
    } catch (const xlsx_detail::outside_grid& failed) {
        outside_grid_in(sheet, failed);
    }
}

void xlsx_file::declare_extent(std::size_t sheet, std::uint32_t last_row, std::uint16_t last_col) {
    try {
        if (impl_->stream) {
            impl_->streamed(sheet).declare_extent(last_row, last_col);
            return;
        }
        (void)impl_->at(sheet);
    } catch (const xlsx_detail::outside_grid& failed) {
        outside_grid_in(sheet, failed);
    }
}

void xlsx_file::add_chart_sheet(std::string_view name, const chart_description& chart) {
    if (impl_->stream) {
        throw std::logic_error("a streamed workbook holds no charts");
    }
    xlsx_detail::add_chart_sheet(impl_->book, name, chart);
}

void xlsx_file::save() {
    write_temporary();
    commit();
}

void xlsx_file::write_temporary() {
    if (impl_->stream) {
        if (impl_->written) {
            throw std::logic_error("the workbook was saved already");
        }
        try {
            impl_->stream->close();
        } catch (const std::system_error& e) {
            throw cannot_write(xlsx_detail::describe_write_failure(target_, e.code()) + " (" + e.what() + ")",
                               e.code());
        } catch (const failure&) {
            throw;
        } catch (const std::runtime_error& e) {
            const std::error_code code = std::make_error_code(std::errc::io_error);
            throw cannot_write(xlsx_detail::describe_write_failure(target_, code) + " (" + e.what() + ")",
                               code);
        }
        impl_->stream.reset();
        impl_->written = true;
        return;
    }
    if (impl_->book == nullptr) {
        throw std::logic_error("the workbook was saved already");
    }
    // libxlsxwriter writes the whole package into the temporary file and frees the workbook.
    errno = 0;
    const lxw_error error = workbook_close(impl_->book);
    const int close_errno = errno;
    impl_->book = nullptr;
    if (error != LXW_NO_ERROR) {
        const std::error_code code = xlsx_detail::errno_code(close_errno);
        throw cannot_write(
            xlsx_detail::describe_write_failure(target_, code) + " (" + lxw_strerror(error) + ")", code);
    }
    xlsx_detail::part_rewrites rewrites = xlsx_detail::number_cell_rewrites(impl_->number_patches);
    std::erase_if(impl_->colours.fonts, [](const auto& colour) { return colour.second >> 24 == 0xFF; });
    std::erase_if(impl_->colours.fills, [](const auto& colour) { return colour.second >> 24 == 0xFF; });
    rewrites.merge(xlsx_detail::colour_rewrites(impl_->colours));
    if (!rewrites.empty()) {
        // The patched package goes into a second temporary file, which then replaces the first.
        xlsx_detail::temporary_file patched(target_);
        try {
            xlsx_detail::rewrite_parts(impl_->temp->path(), patched.path(), rewrites);
        } catch (const std::runtime_error& e) {
            const std::error_code code = std::make_error_code(std::errc::io_error);
            throw cannot_write(xlsx_detail::describe_write_failure(target_, code) + " (" + e.what() + ")",
                               code);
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
