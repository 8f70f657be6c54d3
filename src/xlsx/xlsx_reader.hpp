#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/table.hpp"

namespace orvella {

namespace xlsx_detail {
class workbook;
}

/// How cell values are turned into table cells.
enum class read_mode {
    /// Every non-empty cell becomes a text: a whole number as its digits, any other number in
    /// shortest round-trip form, booleans "True"/"False", date-times "YYYY-MM-DD HH:MM:SS".
    text,
    /// Numbers stay numbers (whole or fractional), date-formatted numbers become dates, texts
    /// stay texts; booleans become the texts "True"/"False".
    value,
};

struct sheet_read_options {
    /// 1-based sheet row that names the columns; rows below it are data.
    int header_row = 1;
    read_mode mode = read_mode::text;
    /// Called while the sheet is read: before the first chunk and after each chunk (256 KiB) of
    /// the parts it reads, with the bytes inflated so far and the bytes those parts declare they
    /// hold (`done` may pass `total` in a package that declares wrong sizes). What it throws ends
    /// the reading and reaches the caller, so a run's cancellation stops a long read at once. It
    /// may be called from a thread of the reader's own.
    std::function<void(std::uint64_t done, std::uint64_t total)> progress = nullptr;
    /// Refuse a sheet holding a formula without a computed value (formula_without_value) instead
    /// of reading such a cell as empty: where every value is checked, an empty cell would pass as
    /// a zero.
    bool refuse_formulas_without_values = false;
    /// When set, the table holds only the columns of these names (named as the table would name
    /// them: "Unnamed: N" for an empty header cell, ".1" after a repeated name), in sheet order;
    /// the cells of every other column are dropped as they are read, so that a stray value far to
    /// the right costs nothing. Columns right of the header row's last cell are never kept, and a
    /// hyperlink on an empty header cell does not name its column.
    const std::vector<std::string>* only_columns = nullptr;
    /// When set (and only_columns is not), the table holds only the columns whose header cell is
    /// not empty, in sheet order: a stray value under an empty header cell, however far to the
    /// right, costs nothing and names no column.
    bool only_named_columns = false;
    /// When not 0 (and no columns are chosen), the first this many columns of the sheet are kept
    /// as they are, and of the columns further right only those that hold a cell, in sheet order
    /// and named as a whole table would name them ("Unnamed: 16383"): a stray value far to the
    /// right adds one column to the table, not thousands.
    std::size_t dense_columns = 0;
    /// When given (and no columns are chosen), receives the sheet column (0-based) of each column
    /// of the table, which differ past dense_columns.
    std::vector<std::size_t>* sheet_columns = nullptr;
};

/// Names repeated column names as pandas does, in place: the second "A" becomes "A.1", the third
/// "A.2", skipping names already taken.
void mangle_duplicates(std::vector<std::string>& names);

/// Lists the sheet names of a workbook in workbook order without reading any cell.
/// Throws not_a_workbook when the file is no readable .xlsx, filesystem_error when it is missing.
std::vector<std::string> list_sheet_names(const std::filesystem::path& file);

/// Reads one sheet into a table, taking column names from the header row. Empty header cells are
/// named "Unnamed: N" (N the 0-based column), a repeated name gets ".1", ".2", ...; the table is as
/// wide as the furthest non-empty cell of the header row and the rows below; trailing blank rows
/// are dropped. Throws sheet_not_found when the workbook has no such sheet, and sheet_too_large
/// (naming the file and the sheet) when the table would hold more than 60 million cells.
table read_sheet(const std::filesystem::path& file, std::string_view sheet,
                 const sheet_read_options& options = {});

/// Reads the first sheet of a workbook into a table, as read_sheet does.
table read_first_sheet(const std::filesystem::path& file, const sheet_read_options& options = {});

/// A workbook opened once to read several of its sheets: the package, the workbook part, the styles
/// and the shared strings are read once, not once per sheet. Not for use from several threads at
/// once; open it once per thread instead.
class open_workbook {
  public:
    /// Opens the workbook; throws as list_sheet_names does.
    explicit open_workbook(const std::filesystem::path& file);
    ~open_workbook();
    open_workbook(open_workbook&&) noexcept;
    open_workbook& operator=(open_workbook&&) noexcept;

    /// The sheet names in workbook order.
    [[nodiscard]] std::vector<std::string> sheet_names() const;

    /// Reads one sheet into a table, as read_sheet does; throws sheet_not_found when the workbook
    /// has no such sheet.
    table read(std::string_view sheet, const sheet_read_options& options = {});

  private:
    std::filesystem::path file_;
    std::unique_ptr<xlsx_detail::workbook> book_;
};

/// One non-empty cell of a sheet in text mode, with its 1-based position.
struct positioned_text {
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    std::string text;
};

/// Every non-empty cell of one sheet in text mode, row by row, left to right.
struct sheet_texts {
    std::string name;
    std::vector<positioned_text> cells;
};

/// Reads every sheet of a workbook in text mode, as `orvella-cli inspect` shows it.
std::vector<sheet_texts> read_workbook_texts(const std::filesystem::path& file);

}  // namespace orvella
