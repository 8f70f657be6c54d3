#include "xlsx/xlsx_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/failures.hpp"
#include "xlsx/xlsx_workbook.hpp"

namespace orvella {

void mangle_duplicates(std::vector<std::string>& names) {
    std::unordered_map<std::string, int> counts;
    for (auto& name : names) {
        std::string current = name;
        int count = counts[current];
        while (count > 0) {
            counts[current] = count + 1;
            current = fmt::format("{}.{}", current, count);
            count = counts[current];
        }
        counts[current] = count + 1;
        name = std::move(current);
    }
}

namespace {

using xlsx_detail::append_cell_text;
using xlsx_detail::cell_context;
using xlsx_detail::cell_position;
using xlsx_detail::cell_sink;
using xlsx_detail::cell_value;
using xlsx_detail::raw_cell;
using xlsx_detail::read_workbook_info;
using xlsx_detail::sheet_entry;
using xlsx_detail::sheet_kind;
using xlsx_detail::text_cell;
using xlsx_detail::workbook;
using xlsx_detail::workbook_info;
using xlsx_detail::zip_archive;

// Most cells a table read from one sheet may hold (rows times columns): a million rows of 60
// columns fit, while a stray cell far out on a long sheet cannot make the table exhaust an office
// computer's memory (a cell takes 32 bytes before its text).
constexpr std::uint64_t max_table_cells = 60'000'000;

// ---------------------------------------------------------------------------------------------
// Sheet to table.

class table_builder final : public cell_sink {
  public:
    table_builder(const sheet_read_options& options, cell_context context, std::string file,
                  std::string sheet)
        : header_row_(static_cast<std::uint32_t>(std::max(options.header_row, 1))),
          mode_(options.mode),
          only_columns_(options.only_columns),
          choosing_(options.only_columns != nullptr || options.only_named_columns),
          dense_columns_(choosing_ ? 0 : options.dense_columns),
          sheet_columns_(options.sheet_columns),
          context_(context),
          file_(std::move(file)),
          sheet_(std::move(sheet)) {}

    void take(const raw_cell& raw) override {
        if (raw.row < header_row_) {
            return;
        }
        std::size_t column = raw.column - 1;
        if (choosing_ && (raw.row > header_row_ || sealed_)) {
            // The header row is whole once the first row below it comes: from then on only the
            // columns asked for are kept, in their places in the table.
            seal();
            if (column >= slot_of_column_.size() || slot_of_column_[column] == no_slot) {
                note_row(raw);
                return;
            }
            if (raw.row == header_row_) {
                return;  // a link on an empty header cell, once the columns are chosen
            }
            column = slot_of_column_[column];
        }
        if (raw.row == header_row_) {
            text_.clear();
            if (!append_cell_text(raw, context_, text_)) {
                return;
            }
            column = place_of(column);
            if (header_names_.size() <= column) {
                header_names_.resize(column + 1);
                header_cells_.resize(column + 1);
            }
            header_names_[column] = text_;
            header_cells_[column] = cell_value(raw, context_, arena_, scratch_);
            if (!choosing_) {
                widen(column + 1);
            }
            return;
        }
        cell value = mode_ == read_mode::text ? text_cell(raw, context_, arena_, scratch_)
                                              : cell_value(raw, context_, arena_, scratch_);
        if (value.is_empty()) {
            return;
        }
        column = place_of(column);
        const std::size_t index = raw.row - header_row_ - 1;
        widen(column + 1);
        if (rows_.size() <= index) {
            check_size(index + 1, width_);
            rows_.resize(index + 1);
        }
        table_row& target = rows_[index];
        if (target.size() <= column) {
            if (target.capacity() <= column) {
                // One allocation per row in the usual case; a row is not made wide ahead of
                // need just because some far cell widened the table, and a row wider than
                // that grows by doubling, so that a wide row costs time in line with its cells.
                const std::size_t grown = std::max(max_reserved_columns, 2 * target.capacity());
                target.reserve(std::max(std::min(width_, grown), column + 1));
            }
            target.resize(column + 1);
        }
        target[column] = std::move(value);
    }

    void take_link(const raw_cell& raw) override {
        if (!holds_value(raw.row, raw.column)) {
            take(raw);
        }
    }

    [[nodiscard]] bool holds_value(std::uint32_t row, std::uint32_t column_number) const override {
        if (row < header_row_) {
            return true;  // above the table: nothing to take
        }
        std::size_t column = column_number - 1;
        if (dense_columns_ != 0 && column >= dense_columns_) {
            const auto found = far_place_.find(column);
            if (found == far_place_.end()) {
                return false;  // no cell of that column was kept yet
            }
            column = found->second;
        }
        if (sealed_ && row > header_row_) {
            if (column >= slot_of_column_.size() || slot_of_column_[column] == no_slot) {
                return true;  // a column not kept: nothing to take
            }
            column = slot_of_column_[column];
        }
        if (row == header_row_) {
            return column < header_cells_.size() && !header_cells_[column].is_empty();
        }
        const std::size_t index = row - header_row_ - 1;
        return index < rows_.size() && column < rows_[index].size() && !rows_[index][column].is_empty();
    }

    table finish() {
        table result;
        if (choosing_) {
            seal();  // names the kept columns
            if (rows_seen_ > rows_.size()) {
                check_size(rows_seen_, width_);
                rows_.resize(rows_seen_);
            }
        } else {
            header_names_.resize(width_);
            header_cells_.resize(width_);
            for (auto& data_row : rows_) {
                data_row.resize(width_);
            }
            order_far_columns();
            for (std::size_t column = 0; column < width_; ++column) {
                if (header_cells_[column].is_empty()) {
                    header_names_[column] = fmt::format("Unnamed: {}", sheet_column(column));
                }
            }
            if (sheet_columns_ != nullptr) {
                sheet_columns_->resize(width_);
                for (std::size_t column = 0; column < width_; ++column) {
                    (*sheet_columns_)[column] = sheet_column(column);
                }
            }
            mangle_duplicates(header_names_);
        }
        result.columns = std::move(header_names_);
        result.header_cells = std::move(header_cells_);
        for (auto& data_row : rows_) {
            data_row.resize(width_);
        }
        result.rows = std::move(rows_);
        return result;
    }

  private:
    static constexpr std::size_t max_reserved_columns = 1024;
    static constexpr std::size_t no_slot = static_cast<std::size_t>(-1);

    // The table column of a sheet column that holds a cell. With dense_columns set, a column past
    // them gets the next free place right of them when its first cell comes; order_far_columns()
    // puts those places in sheet order at the end.
    std::size_t place_of(std::size_t column) {
        if (dense_columns_ == 0 || column < dense_columns_) {
            return column;
        }
        const auto [found, added] = far_place_.try_emplace(column, dense_columns_ + far_columns_.size());
        if (added) {
            far_columns_.push_back(column);
        }
        return found->second;
    }

    // The sheet column (0-based) of a table column.
    [[nodiscard]] std::size_t sheet_column(std::size_t column) const {
        return dense_columns_ != 0 && column >= dense_columns_ ? far_columns_[column - dense_columns_]
                                                               : column;
    }

    // Moves the columns kept past the dense ones into sheet order; every row is as wide as the
    // table already.
    void order_far_columns() {
        if (far_columns_.empty() || width_ <= dense_columns_) {
            return;
        }
        std::vector<std::size_t> order(far_columns_.size());  // table places, in sheet order
        for (std::size_t idx = 0; idx < order.size(); ++idx) {
            order[idx] = dense_columns_ + idx;
        }
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return sheet_column(a) < sheet_column(b); });
        const auto reorder = [&](auto& cells) {
            std::vector<std::decay_t<decltype(cells[0])>> moved;
            moved.reserve(order.size());
            for (const std::size_t place : order) {
                moved.push_back(std::move(cells[place]));
            }
            std::move(moved.begin(), moved.end(),
                      cells.begin() + static_cast<std::ptrdiff_t>(dense_columns_));
        };
        reorder(header_names_);
        reorder(header_cells_);
        for (auto& data_row : rows_) {
            reorder(data_row);
        }
        std::vector<std::size_t> columns(order.size());
        for (std::size_t idx = 0; idx < order.size(); ++idx) {
            columns[idx] = sheet_column(order[idx]);
        }
        far_columns_ = std::move(columns);
    }

    // A row holding values only in columns not kept is still a row of the table, as it is when
    // every column is kept (only trailing blank rows are dropped).
    void note_row(const raw_cell& raw) {
        if (raw.row <= header_row_) {
            return;
        }
        const std::size_t index = raw.row - header_row_ - 1;
        if (index < rows_seen_ || index < rows_.size()) {
            return;
        }
        const cell value = mode_ == read_mode::text ? text_cell(raw, context_, arena_, scratch_)
                                                    : cell_value(raw, context_, arena_, scratch_);
        if (!value.is_empty()) {
            rows_seen_ = index + 1;
        }
    }

    // Names the header row's columns as finish() names a whole table's, keeps those asked for
    // (in sheet order) as the table's header, and maps each sheet column to its place in the
    // table.
    void seal() {
        if (sealed_) {
            return;
        }
        sealed_ = true;
        std::vector<std::string> names = std::move(header_names_);
        std::vector<cell> cells = std::move(header_cells_);
        for (std::size_t column = 0; column < names.size(); ++column) {
            if (cells[column].is_empty()) {
                names[column] = fmt::format("Unnamed: {}", column);
            }
        }
        mangle_duplicates(names);
        header_names_.clear();
        header_cells_.clear();
        slot_of_column_.assign(names.size(), no_slot);
        for (std::size_t column = 0; column < names.size(); ++column) {
            const bool kept = only_columns_ != nullptr
                                  ? std::find(only_columns_->begin(), only_columns_->end(), names[column]) !=
                                        only_columns_->end()
                                  : !cells[column].is_empty();
            if (kept) {
                slot_of_column_[column] = header_names_.size();
                header_names_.push_back(std::move(names[column]));
                header_cells_.push_back(std::move(cells[column]));
            }
        }
        widen(header_names_.size());
    }

    void widen(std::size_t width) {
        if (width > width_) {
            check_size(rows_.size(), width);
            width_ = width;
        }
    }

    // The finished table holds rows × width cells; a sheet whose table would pass
    // max_table_cells is refused before its memory is taken, not after.
    void check_size(std::size_t rows, std::size_t width) const {
        if (static_cast<std::uint64_t>(rows) * width > max_table_cells) {
            throw sheet_too_large(fmt::format(
                "Лист «{}» файла «{}» слишком велик для чтения: {} строк × {} столбцов (больше {} ячеек)",
                sheet_, file_, rows, width, max_table_cells));
        }
    }

    std::uint32_t header_row_;
    read_mode mode_;
    const std::vector<std::string>* only_columns_;
    bool choosing_;  // only some columns are kept: those asked for, or the named ones
    // Columns kept as they are; past them only those holding a cell (0: all are kept).
    std::size_t dense_columns_;
    std::unordered_map<std::size_t, std::size_t> far_place_;  // sheet column -> table column
    std::vector<std::size_t> far_columns_;  // sheet column of each place past the dense ones
    std::vector<std::size_t>* sheet_columns_;
    bool sealed_ = false;
    std::size_t rows_seen_ = 0;  // rows down to the last one with a value in a column not kept
    // For each column of the header row, its place in the table when only some are kept.
    std::vector<std::size_t> slot_of_column_;
    cell_context context_;
    std::string file_;
    std::string sheet_;
    std::string text_;
    std::string scratch_;
    // The texts of the table's cells that are neither inline nor shared strings; the cells keep
    // its blocks alive after the builder is gone.
    text_arena arena_;
    std::vector<std::string> header_names_;
    std::vector<cell> header_cells_;
    std::vector<table_row> rows_;
    std::size_t width_ = 0;
};

std::string file_name(const std::filesystem::path& file) {
    const auto name = file.filename().u8string();
    return std::string(name.begin(), name.end());
}

// A cell's name as Excel shows it ("D7").
std::string cell_name(const cell_position& position) {
    std::string name;
    for (std::uint32_t column = position.column; column > 0; column = (column - 1) / 26) {
        name.insert(name.begin(), static_cast<char>('A' + (column - 1) % 26));
    }
    return name + std::to_string(position.row);
}

table read_entry(workbook& book, const sheet_entry& sheet, const std::filesystem::path& file,
                 const sheet_read_options& options) {
    table_builder builder(options, book.context(), file_name(file), sheet.name);
    const std::optional<cell_position> formula = book.read_cells(sheet, builder, options.progress);
    if (formula && options.refuse_formulas_without_values) {
        throw formula_without_value(file_name(file), sheet.name, cell_name(*formula));
    }
    return builder.finish();
}

class text_collector final : public cell_sink {
  public:
    // `taken` counts the cells of the whole workbook, so that the workbook's sheets together
    // stay within the limit a table has.
    text_collector(cell_context context, std::vector<positioned_text>& out, std::uint64_t& taken,
                   std::string file)
        : context_(context), out_(out), taken_(taken), file_(std::move(file)) {}

    void take(const raw_cell& raw) override {
        text_.clear();
        if (!append_cell_text(raw, context_, text_)) {
            return;
        }
        if (++taken_ > max_table_cells) {
            throw not_a_workbook(fmt::format("Файл «{}» слишком велик для чтения: больше {} непустых ячеек",
                                             file_, max_table_cells));
        }
        if (!out_.empty() &&
            (out_.back().row > raw.row || (out_.back().row == raw.row && out_.back().column >= raw.column))) {
            in_order_ = false;
        }
        out_.push_back({raw.row, raw.column, text_});
    }

    void take_link(const raw_cell& raw) override {
        if (++taken_ > max_table_cells) {
            throw not_a_workbook(fmt::format("Файл «{}» слишком велик для чтения: больше {} непустых ячеек",
                                             file_, max_table_cells));
        }
        links_.push_back({raw.row, raw.column, std::string(raw.value)});
    }

    [[nodiscard]] bool holds_value(std::uint32_t row, std::uint32_t column) const override {
        if (!in_order_) {
            return false;
        }
        const positioned_text wanted{row, column, {}};
        const auto found = std::lower_bound(
            out_.begin(), out_.end(), wanted, [](const positioned_text& left, const positioned_text& right) {
                return left.row != right.row ? left.row < right.row : left.column < right.column;
            });
        return found != out_.end() && found->row == row && found->column == column;
    }

    // Puts the cells in row, column order; of two cells at one position the later one stays. A
    // link's target goes where no cell is; of two links at one position the first stays.
    void finish() {
        order();
        if (links_.empty()) {
            return;
        }
        const auto before = [](const positioned_text& left, const positioned_text& right) {
            return left.row != right.row ? left.row < right.row : left.column < right.column;
        };
        const std::size_t cells = out_.size();
        for (auto& link : links_) {
            const auto found = std::lower_bound(
                out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(cells), link, before);
            if (found == out_.begin() + static_cast<std::ptrdiff_t>(cells) || before(link, *found)) {
                out_.push_back(std::move(link));
            }
        }
        links_.clear();
        std::stable_sort(out_.begin(), out_.end(), before);
        out_.erase(std::unique(out_.begin(), out_.end(),
                               [](const positioned_text& left, const positioned_text& right) {
                                   return left.row == right.row && left.column == right.column;
                               }),
                   out_.end());
    }

  private:
    void order() {
        if (in_order_) {
            return;
        }
        std::stable_sort(out_.begin(), out_.end(),
                         [](const positioned_text& left, const positioned_text& right) {
                             return left.row != right.row ? left.row < right.row : left.column < right.column;
                         });
        std::vector<positioned_text> unique;
        unique.reserve(out_.size());
        for (auto& item : out_) {
            if (!unique.empty() && unique.back().row == item.row && unique.back().column == item.column) {
                unique.back() = std::move(item);
            } else {
                unique.push_back(std::move(item));
            }
        }
        out_ = std::move(unique);
    }

    cell_context context_;
    std::vector<positioned_text>& out_;
    std::uint64_t& taken_;
    std::string file_;
    std::vector<positioned_text> links_;
    std::string text_;
    bool in_order_ = true;
};

}  // namespace

std::vector<std::string> list_sheet_names(const std::filesystem::path& file) {
    zip_archive zip(file);
    const workbook_info info = read_workbook_info(zip, false);
    std::vector<std::string> names;
    names.reserve(info.sheets.size());
    for (const auto& sheet : info.sheets) {
        names.push_back(sheet.name);
    }
    return names;
}

table read_sheet(const std::filesystem::path& file, std::string_view sheet,
                 const sheet_read_options& options) {
    workbook book(file);
    for (const auto& entry : book.sheets()) {
        if (entry.name == sheet) {
            return read_entry(book, entry, file, options);
        }
    }
    throw sheet_not_found(std::string(sheet));
}

table read_first_sheet(const std::filesystem::path& file, const sheet_read_options& options) {
    workbook book(file);
    for (const auto& entry : book.sheets()) {
        if (entry.kind == sheet_kind::worksheet) {
            return read_entry(book, entry, file, options);
        }
    }
    throw sheet_not_found("");
}

open_workbook::open_workbook(const std::filesystem::path& file)
    : file_(file), book_(std::make_unique<workbook>(file)) {}

open_workbook::~open_workbook() = default;
open_workbook::open_workbook(open_workbook&&) noexcept = default;
open_workbook& open_workbook::operator=(open_workbook&&) noexcept = default;

std::vector<std::string> open_workbook::sheet_names() const {
    std::vector<std::string> names;
    names.reserve(book_->sheets().size());
    for (const auto& sheet : book_->sheets()) {
        names.push_back(sheet.name);
    }
    return names;
}

table open_workbook::read(std::string_view sheet, const sheet_read_options& options) {
    for (const auto& entry : book_->sheets()) {
        if (entry.name == sheet) {
            return read_entry(*book_, entry, file_, options);
        }
    }
    throw sheet_not_found(std::string(sheet));
}

std::vector<sheet_texts> read_workbook_texts(const std::filesystem::path& file) {
    workbook book(file);
    std::vector<sheet_texts> result;
    result.reserve(book.sheets().size());
    std::uint64_t taken = 0;
    for (const auto& entry : book.sheets()) {
        sheet_texts texts;
        texts.name = entry.name;
        text_collector collector(book.context(), texts.cells, taken, file_name(file));
        book.read_cells(entry, collector);
        collector.finish();
        result.push_back(std::move(texts));
    }
    return result;
}

}  // namespace orvella
