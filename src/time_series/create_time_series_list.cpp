#include "time_series/create_time_series_list.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>  // std::isnan
#include <cstdint>
#include <cstring>  // std::memcpy
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <new>  // std::bad_alloc
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "common/failures.hpp"
#include "common/messages.hpp"
#include "common/number_text.hpp"
#include "common/paths.hpp"
#include "common/time_stamp.hpp"
#include "common/utf8_text.hpp"
#include "time_series/dated_workbooks.hpp"
#include "vacancy_contract/summary_layout.hpp"
#include "vacancy_contract/tracked_vacancies.hpp"
#include "vacancy_contract/vacancy_cells.hpp"
#include "xlsx/table_writer.hpp"
#include "xlsx/xlsx_file.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella::time_series {

namespace fs = std::filesystem;

namespace {

// --- Names of the run's own workbooks -----------------------------------------------------------

constexpr std::string_view date_column = "Данные на";
constexpr std::string_view keywords_column = "Ключевые_слова";
constexpr std::string_view only_sheet = "Sheet1";
constexpr std::string_view common_list_prefix = "Общий список ";
constexpr std::string_view errors_prefix = "Ошибки";
constexpr std::string_view tracked_list_prefix = "Отслеживаемые вакансии ";

/// What a wanted column a list lacks, and that cannot be derived, holds in every row.
constexpr std::string_view no_data = "Нет данных";

// --- Messages -----------------------------------------------------------------------------------

constexpr std::string_view out_of_memory_text =
    "Не хватает памяти для сбора списков вакансий. Закройте другие программы и запустите обработку снова";
constexpr std::string_view columns_file_role = "файл с колонками";
constexpr std::string_view tracked_file_role = "файл отслеживаемых вакансий";

std::string no_sheet_text(std::string_view sheet) {
    return "Отсутствует лист " + std::string(sheet);
}

/// The closing box of a run that gathered no row at all: the common list is empty. The reasons are
/// in the errors workbook when it has rows; otherwise every workbook's sheet was empty.
std::string nothing_gathered_text(std::string_view sheet, std::string_view errors_workbook,
                                  bool with_errors) {
    std::string text = "Ничего не собрано: ни одна книга не дала ни одной строки с листа «" +
                       std::string(sheet) + "», общий список пуст.\n";
    if (with_errors) {
        text += "Причины по каждому файлу вы можете найти в файле «" + std::string(errors_workbook) + "».";
    } else {
        text += "Лист «" + std::string(sheet) + "» во всех книгах пуст.";
    }
    return text;
}

/// The columns filled with "Нет данных", in the set form; an empty set as "{}", the form a reader
/// of the error list takes for "no column".
std::string missing_columns_text(const std::vector<std::string>& missing) {
    std::string names = "{}";
    if (!missing.empty()) {
        std::vector<cell> values(missing.begin(), missing.end());
        names = render_set(values);
    }
    return "Отсутствуют колонки " + names + ". Вместо данных будет указано значение " + std::string(no_data);
}

// --- Normalisation ------------------------------------------------------------------------------

/// How one column of the common list is normalised: what an empty cell becomes (nothing when
/// empty cells stay), then the renames of whole values.
struct column_rule {
    std::string_view column;
    std::string_view fill;
    std::span<const value_rename> renames;
};

constexpr column_rule column_rules[] = {
    {vacancy_contract::education_column, "", education_renames},
    {vacancy_contract::industry_column, "Не указана сфера деятельности", {}},
    {vacancy_contract::schedule_column, "Не указан", schedule_renames},
    {vacancy_contract::employment_type_column, "Не указан", employment_type_renames},
};

void normalise_cell(const column_rule& rule, cell& value) {
    if (!rule.fill.empty() && is_blank(value)) {
        value = cell(rule.fill);
    }
    rename_value(rule.renames, value);
}

// --- File names ---------------------------------------------------------------------------------

/// Characters a file name cannot hold on the systems the program runs on.
bool fits_file_name(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
    });
}

// --- Reading one workbook -----------------------------------------------------------------------

/// What every workbook is collected by.
struct collect_plan {
    std::vector<std::string> required;
    /// The columns read from each list: the required ones and those a missing column is derived
    /// from.
    std::vector<std::string> read;
    std::string sheet;
    const std::vector<vacancy_contract::tracked_set>* sets = nullptr;
    /// Position of "Вакансия" among the required columns, when tracked sets are matched.
    std::optional<std::size_t> vacancy;
};

/// One workbook's contribution to the run.
struct collected_workbook {
    std::string name;
    std::vector<std::string> errors;
    /// Rows of the common list: the required columns and the date.
    std::vector<table_row> rows;
    /// For each tracked set, the positions of the rows it selects.
    std::vector<std::vector<std::size_t>> tracked;
};

/// Reads the list's source sheet. A list that cannot be read gets its error text instead, and the
/// run goes on without it.
std::optional<table> read_list(const fs::path& file, const collect_plan& plan,
                               const std::function<void(std::uint64_t, std::uint64_t)>& progress,
                               std::vector<std::string>& errors) {
    try {
        // Only the required columns are kept: a stray value far to the right of a list must not
        // make the table as wide as the sheet.
        return read_sheet(
            file, plan.sheet,
            {.header_row = 1, .mode = read_mode::value, .progress = progress, .only_columns = &plan.read});
    } catch (const sheet_not_found&) {
        errors.push_back(no_sheet_text(plan.sheet));
    } catch (const sheet_too_large& e) {
        // The reader's own text names the file, the sheet and the size: the list is whole, only
        // too large to read, so "damaged" would send the user looking for the wrong fault.
        errors.emplace_back(e.what());
    } catch (const not_a_workbook&) {
        // Not a workbook at all, or damaged: listed and left out, the run goes on.
        errors.emplace_back(damaged_text);
    }
    return std::nullopt;
}

/// The rows of the common list from the list's sheet: the required columns in their order, then the
/// date. The cells move out of the sheet.
std::vector<table_row> common_list_rows(table& sheet, const std::vector<std::string>& required,
                                        const cell& date_cell) {
    std::vector<std::size_t> source;
    source.reserve(required.size());
    for (const std::string& name : required) {
        source.push_back(sheet.column_index(name));
    }
    std::vector<table_row> rows;
    rows.reserve(sheet.rows.size());
    for (table_row& row : sheet.rows) {
        table_row kept;
        kept.reserve(source.size() + 1);
        for (const std::size_t col : source) {
            kept.push_back(std::move(row[col]));
        }
        kept.push_back(date_cell);
        rows.push_back(std::move(kept));
    }
    return rows;
}

/// For each tracked set, the positions of the rows whose vacancy name it selects; nothing when no
/// set is matched.
std::vector<std::vector<std::size_t>> match_tracked_sets(const std::vector<table_row>& rows,
                                                         const collect_plan& plan) {
    std::vector<std::vector<std::size_t>> tracked;
    if (plan.sets == nullptr || plan.sets->empty() || !plan.vacancy) {
        return tracked;
    }
    tracked.resize(plan.sets->size());
    for (std::size_t row_idx = 0; row_idx < rows.size(); ++row_idx) {
        const cell& vacancy = rows[row_idx][*plan.vacancy];
        const std::string name =
            is_blank(vacancy) ? std::string(vacancy_contract::unnamed_vacancy) : vacancy.to_text();
        for (std::size_t set_idx = 0; set_idx < plan.sets->size(); ++set_idx) {
            const vacancy_contract::tracked_set& set = (*plan.sets)[set_idx];
            if (set.include.search(name) && !(set.exclude && set.exclude->search(name))) {
                tracked[set_idx].push_back(row_idx);
            }
        }
    }
    return tracked;
}

/// Reads the workbook's source sheet once and turns it into rows of the common list, normalised,
/// with the rows each tracked set selects. Problems of the workbook become error texts; a failure
/// that ends the run (a file that cannot be opened, a column missing for a derivation) is thrown.
/// `progress` goes to the reader: the bar moves and a cancellation is seen while the sheet is read.
collected_workbook collect_workbook(const fs::path& file, const collect_plan& plan,
                                    const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
    collected_workbook result;
    result.name = dated_workbook_name(path_utf8(file.filename()), list_extensions);
    const std::optional<std::string> date = file_date_text(result.name);
    if (!date) {
        result.errors.emplace_back(no_date_text);
        return result;
    }
    std::optional<table> sheet = read_list(file, plan, progress, result.errors);
    if (!sheet) {
        return result;
    }

    std::vector<std::string> missing;
    for (const std::string& name : plan.required) {
        if (!sheet->has_column(name)) {
            missing.push_back(name);
        }
    }
    if (!missing.empty()) {
        *sheet = create_missing_cols(missing, std::move(*sheet));
        result.errors.push_back(missing_columns_text(missing));
    }

    result.rows = common_list_rows(*sheet, plan.required, cell(*date));
    sheet.reset();
    normalise_common_list(plan.required, result.rows);
    result.tracked = match_tracked_sets(result.rows, plan);
    return result;
}

/// Reads the workbooks a few ahead of the one being written, each on a thread of its own, and
/// hands them over in folder-walk order. A workbook's failure is thrown when its turn comes, so
/// the run ends at the first failing workbook in walk order.
/// The collecting stage's bar and text: the bar moves with the bytes read, each workbook weighing
/// its file's size, while the text counts the workbooks done ("… 3 из 14 книг"). Reports come from
/// the reading threads and from the run's own thread; each checks for cancellation.
class collecting_progress {
  public:
    collecting_progress(const run_context& stage, const std::vector<fs::path>& files)
        : stage_(stage), sizes_(files.size()), counted_(files.size(), 0) {
        for (std::size_t idx = 0; idx < files.size(); ++idx) {
            std::error_code error;
            const std::uintmax_t size = fs::file_size(files[idx], error);
            // A file whose size cannot be read still counts, as the smallest workbook would.
            sizes_[idx] = error ? 1 : std::max<std::uint64_t>(size, 1);
            total_ += sizes_[idx];
        }
    }

    /// The reader's progress function for workbook `idx`, for the thread that reads it.
    std::function<void(std::uint64_t, std::uint64_t)> reading(std::size_t idx) {
        return [this, idx](std::uint64_t done, std::uint64_t total) {
            const double part =
                total == 0 ? 0.0 : std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
            count(idx, static_cast<std::uint64_t>(part * static_cast<double>(sizes_[idx])));
        };
    }

    /// Workbook `idx` is collected (on the run's thread, once its reading has ended).
    void finished(std::size_t idx) {
        ++books_done_;
        count(idx, sizes_[idx]);
    }

  private:
    // Only one thread at a time counts a workbook: its reader, then the run's thread after it.
    void count(std::size_t idx, std::uint64_t bytes) {
        if (bytes > counted_[idx]) {
            read_ += bytes - counted_[idx];
            counted_[idx] = bytes;
        }
        stage_.report_work(
            books_done_.load(), sizes_.size(),
            static_cast<double>(read_.load()) / static_cast<double>(std::max<std::uint64_t>(total_, 1)));
    }

    const run_context& stage_;
    std::vector<std::uint64_t> sizes_;
    std::vector<std::uint64_t> counted_;
    std::uint64_t total_ = 0;
    std::atomic<std::uint64_t> read_{0};
    std::atomic<std::size_t> books_done_{0};
};

class workbook_reader {
  public:
    workbook_reader(const std::vector<fs::path>& files, const collect_plan& plan,
                    collecting_progress& progress)
        : files_(files), plan_(plan), progress_(progress) {
        // Reading a list takes about twice the time of writing its rows into the common list, and
        // the writing thread needs a core of its own: on two cores one read at a time keeps both
        // busy (a second one only holds another list in memory); from three cores on, two reads at
        // once keep up with the writer. More would only hold more lists in memory.
        const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
        const std::size_t reads = cores > 2 ? 2 : 1;
        ahead_ = std::min(reads, files_.size());
        for (std::size_t idx = 0; idx < ahead_; ++idx) {
            start(idx);
        }
    }
    ~workbook_reader() {
        // Reads not yet begun are skipped; the futures wait for those running.
        stop_ = true;
    }
    workbook_reader(const workbook_reader&) = delete;
    workbook_reader& operator=(const workbook_reader&) = delete;

    /// The next workbook in walk order.
    collected_workbook next() {
        std::future<collected_workbook> front = std::move(pending_.front());
        pending_.pop_front();
        if (next_to_start_ < files_.size()) {
            start(next_to_start_);
        }
        return front.get();
    }

  private:
    void start(std::size_t idx) {
        next_to_start_ = idx + 1;
        pending_.push_back(std::async(std::launch::async, [this, idx] {
            if (stop_) {
                return collected_workbook{};
            }
            return collect_workbook(files_[idx], plan_, progress_.reading(idx));
        }));
    }

    const std::vector<fs::path>& files_;
    const collect_plan& plan_;
    collecting_progress& progress_;
    std::size_t ahead_ = 1;
    std::size_t next_to_start_ = 0;
    std::atomic<bool> stop_{false};
    // Last, so that the futures (which wait for their reads) go before what the reads use.
    std::deque<std::future<collected_workbook>> pending_;
};

// --- Writing ------------------------------------------------------------------------------------

/// The common list's one sheet, written row by row as the workbooks come in, laid out as the table
/// writer lays out a table: the header row in the header style, then the rows, links as links.
class list_sheet_writer {
  public:
    list_sheet_writer(xlsx_file& file, std::span<const std::string> columns)
        : file_(file), sheet_(file.add_sheet(only_sheet)) {
        for (std::size_t col_idx = 0; col_idx < columns.size(); ++col_idx) {
            file_.write(sheet_, 0, column_number(col_idx), cell(columns[col_idx]), &header_style());
        }
    }

    void append(const table_row& values) {
        ++row_;
        for (std::size_t col_idx = 0; col_idx < values.size(); ++col_idx) {
            if (!values[col_idx].is_empty()) {
                file_.write(sheet_, row_, column_number(col_idx), values[col_idx], nullptr, true);
            }
        }
    }

  private:
    xlsx_file& file_;
    std::size_t sheet_;
    std::uint32_t row_ = 0;
};

/// Rows kept until the end of the run in one buffer, each cell as its kind and its bytes: the
/// tracked list's rows, which cannot be written before every list is read (the list is ordered
/// set by set). A cell of a table takes 32 bytes and a text of more than 30 bytes a block of its
/// own besides; packed, a cell takes its bytes and one to nine more.
class packed_rows {
  public:
    /// Appends a row of cells.
    void append(std::span<const cell> values) {
        for (const cell& value : values) {
            put(value);
        }
        ++count_;
    }

    /// Calls visit(row) for every row in order, each decoded into the same row of `width` cells.
    template <class Visit>
    void for_each(std::size_t width, Visit&& visit) const {
        table_row row(width);
        std::size_t pos = 0;
        for (std::size_t row_idx = 0; row_idx < count_; ++row_idx) {
            for (cell& value : row) {
                value = take(pos);
            }
            visit(std::as_const(row));
        }
    }

  private:
    void put(const cell& value) {
        bytes_.push_back(static_cast<char>(value.type()));
        switch (value.type()) {
            case cell::kind::empty:
                break;
            case cell::kind::text: {
                std::size_t size = value.text().size();
                // The length in 7-bit groups, low first, the high bit set on all but the last.
                while (size >= 0x80) {
                    bytes_.push_back(static_cast<char>((size & 0x7F) | 0x80));
                    size >>= 7;
                }
                bytes_.push_back(static_cast<char>(size));
                bytes_ += value.text();
                break;
            }
            case cell::kind::whole:
                put_bytes(value.whole());
                break;
            case cell::kind::fraction:
                put_bytes(value.fraction());
                break;
            case cell::kind::date:
                put_bytes(value.date());
                break;
        }
    }

    template <class T>
    void put_bytes(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        const auto* first = reinterpret_cast<const char*>(&value);
        bytes_.append(first, sizeof value);
    }

    template <class T>
    T take_bytes(std::size_t& pos) const {
        static_assert(std::is_trivially_copyable_v<T>);
        T value{};
        std::memcpy(&value, bytes_.data() + pos, sizeof value);
        pos += sizeof value;
        return value;
    }

    cell take(std::size_t& pos) const {
        const auto kind = static_cast<cell::kind>(bytes_[pos++]);
        switch (kind) {
            case cell::kind::text: {
                std::size_t size = 0;
                for (unsigned shift = 0;; shift += 7) {
                    const auto byte = static_cast<unsigned char>(bytes_[pos++]);
                    size |= std::size_t{byte & 0x7FU} << shift;
                    if ((byte & 0x80U) == 0) {
                        break;
                    }
                }
                cell text(std::string_view(bytes_).substr(pos, size));
                pos += size;
                return text;
            }
            case cell::kind::whole:
                return cell(take_bytes<std::int64_t>(pos));
            case cell::kind::fraction:
                return cell(take_bytes<double>(pos));
            case cell::kind::date:
                return cell(take_bytes<date_time>(pos));
            case cell::kind::empty:
                break;
        }
        return cell();
    }

    std::string bytes_;
    std::size_t count_ = 0;
};

/// "{folder}/{name} {stamp}.xlsx".
/// "{name} {stamp}.xlsx".
std::string output_name(std::string name, std::string_view stamp) {
    name += ' ';
    name += stamp;
    name += xlsx_extension;
    return name;
}

fs::path output_path(const std::string& folder, std::string name, std::string_view stamp) {
    return utf8_path(folder) / utf8_path(output_name(std::move(name), stamp));
}

/// The output folder is not there (and is not created): the user's choice has gone.
struct missing_output_folder : failure {
    using failure::failure;
};
/// The typed sheet name cannot be part of a file name; what() says why and names the file.
struct unusable_sheet_name : failure {
    using failure::failure;
};

/// The longest file name the file systems the program meets take: 255 bytes of UTF-8 on Linux, 255
/// UTF-16 units on Windows.
constexpr std::size_t max_file_name_length = 255;

/// A file name's length as the system counts it against max_file_name_length.
std::size_t file_name_length(std::string_view name) {
#ifdef _WIN32
    std::size_t units = 0;
    for (std::size_t pos = 0; pos < name.size();) {
        const utf8_char decoded = decode_utf8(name, pos);
        units += decoded.length != 0 && decoded.code >= 0x10000 ? 2 : 1;
        pos += decoded.length == 0 ? 1 : decoded.length;
    }
    return units;
#else
    return name.size();
#endif
}

std::string unusable_sheet_name_text(std::string_view sheet, std::string_view file_name,
                                     std::string_view why) {
    return "Название листа «" + std::string(sheet) + "» не подходит для имени файла «" +
           std::string(file_name) + "»: " + std::string(why);
}

// --- The run ------------------------------------------------------------------------------------

/// The typed sheet name becomes part of the output names: one that no file name can hold ends the
/// run before any list is read, naming the file that could not be made.
void check_sheet_name(const std::string& sheet, std::string_view stamp, bool with_tracked) {
    std::vector<std::string> named_by_sheet{output_name(std::string(common_list_prefix) + sheet, stamp)};
    if (with_tracked) {
        named_by_sheet.push_back(output_name(std::string(tracked_list_prefix) + sheet, stamp));
    }
    if (!fits_file_name(sheet)) {
        throw unusable_sheet_name(unusable_sheet_name_text(
            sheet, named_by_sheet.front(), "в нём есть знаки, которых не может быть в имени файла"));
    }
    for (const std::string& name : named_by_sheet) {
        if (file_name_length(name) > max_file_name_length) {
            throw unusable_sheet_name(unusable_sheet_name_text(
                sheet, name, "имя файла получается длиннее, чем допускает файловая система"));
        }
    }
}

/// What every list is collected by: the columns the columns file names, those a missing one is
/// derived from, and where "Вакансия" stands among them for the tracked sets.
collect_plan make_plan(const table& columns_sheet, const std::string& sheet,
                       const std::vector<vacancy_contract::tracked_set>& sets) {
    collect_plan plan{.required = columns_sheet.columns,
                      .read = columns_sheet.columns,
                      .sheet = sheet,
                      .sets = &sets,
                      .vacancy = std::nullopt};
    for (const std::string_view source :
         {vacancy_contract::vacancy_address_column, vacancy_contract::full_employer_column,
          vacancy_contract::minimum_salary_column}) {
        plan.read.emplace_back(source);
    }
    const auto vacancy =
        std::find(plan.required.begin(), plan.required.end(), vacancy_contract::vacancy_column) -
        plan.required.begin();
    if (static_cast<std::size_t>(vacancy) < plan.required.size()) {
        plan.vacancy = static_cast<std::size_t>(vacancy);
    }
    return plan;
}

/// What collecting gives the writing besides the common list, which is streamed as it is collected.
struct collected_lists {
    table errors;
    /// The rows each tracked set selects, with the set's label last.
    std::vector<packed_rows> tracked_rows;
    /// How many rows the common list holds.
    std::size_t gathered = 0;
};

/// Keeps the rows of one workbook each tracked set selects, a blank vacancy name given its text.
/// `row` is a buffer the calls share.
void keep_tracked_rows(const collected_workbook& book, const collect_plan& plan,
                       std::vector<packed_rows>& tracked_rows, table_row& row) {
    for (std::size_t set_idx = 0; set_idx < book.tracked.size(); ++set_idx) {
        for (const std::size_t row_idx : book.tracked[set_idx]) {
            row = book.rows[row_idx];
            cell& name = row[*plan.vacancy];
            if (is_blank(name)) {
                name = cell(vacancy_contract::unnamed_vacancy);
            }
            row.emplace_back((*plan.sets)[set_idx].label);
            tracked_rows[set_idx].append(row);
        }
    }
}

/// Collects the lists in folder-walk order: their rows go into the common list as each comes in,
/// their problems into the error list, the rows the tracked sets select into memory.
collected_lists collect_lists(const std::vector<fs::path>& files, const collect_plan& plan,
                              const std::vector<skipped_entry>& skipped, list_sheet_writer& common_sheet,
                              const run_context& context) {
    collected_lists result{.errors = make_error_list(), .tracked_rows = {}, .gathered = 0};
    add_skipped_entries(result.errors, skipped);
    result.tracked_rows.resize(plan.sets->size());
    table_row tracked_row;
    const run_context collecting = context.stage("Сбор списков вакансий", 0.0, 0.9, work_unit::workbooks);
    stage_clock clock(context);
    collecting_progress progress(collecting, files);
    workbook_reader reader(files, plan, progress);
    for (std::size_t file_idx = 0; file_idx < files.size(); ++file_idx) {
        context.report_trace(path_utf8(files[file_idx].filename()));
        collected_workbook book = reader.next();
        for (const std::string& text : book.errors) {
            add_error(result.errors, book.name, text);
        }
        // Writing a large list's rows takes seconds of its own: checked every 1,024 rows.
        for (std::size_t row_idx = 0; row_idx < book.rows.size(); ++row_idx) {
            if (row_idx % 1024 == 1023) {
                collecting.check_cancelled();
            }
            common_sheet.append(book.rows[row_idx]);
        }
        result.gathered += book.rows.size();
        keep_tracked_rows(book, plan, result.tracked_rows, tracked_row);
        progress.finished(file_idx);
    }
    clock.lap("collecting");
    return result;
}

/// Writes the tracked list into its temporary file: the rows of each set in turn, under the common
/// list's columns and "Ключевые_слова". The kept rows go as they are written.
std::unique_ptr<xlsx_file> write_tracked_list(const fs::path& target,
                                              const std::vector<std::string>& list_columns,
                                              std::vector<packed_rows>& tracked_rows) {
    std::vector<std::string> tracked_columns = list_columns;
    tracked_columns.emplace_back(keywords_column);
    auto file = std::make_unique<xlsx_file>(target, xlsx_file_options{.constant_memory = true});
    list_sheet_writer tracked_sheet(*file, tracked_columns);
    for (const packed_rows& set_rows : tracked_rows) {
        set_rows.for_each(tracked_columns.size(), [&](const table_row& row) { tracked_sheet.append(row); });
    }
    tracked_rows.clear();
    file->write_temporary();
    return file;
}

/// The run's box: a run that left files out says so, and where to read why, rather than claiming
/// success.
outcome run_outcome(const collected_lists& lists, const std::string& sheet, const fs::path& errors_path) {
    const std::string errors_name = path_utf8(errors_path.filename());
    if (lists.gathered == 0) {
        return outcome::error(nothing_gathered_text(sheet, errors_name, lists.errors.row_count() > 0));
    }
    if (lists.errors.row_count() > 0) {
        return outcome::error(messages::errors_in_files(errors_name));
    }
    return outcome::info(messages::success);
}

outcome run(const list_series_input& input, const run_context& context) {
    if (input.data_folder.empty() || input.output_dir.empty() || input.columns_file.empty()) {
        return outcome::error(messages::choose_files);
    }
    const std::string stamp = run_time_stamp(context.now);

    const vacancy_contract::tracked_file tracked = read_input(
        tracked_file_role, [&] { return vacancy_contract::read_tracked_sets(input.tracked_file); });

    std::vector<skipped_entry> skipped;
    const std::vector<fs::path> files =
        find_dated_workbooks(utf8_path(input.data_folder), list_extensions, &skipped);
    if (files.empty()) {
        throw NotFile(no_workbooks_text(skipped));
    }

    const table columns_sheet = read_input(columns_file_role, [&] {
        return read_first_sheet(utf8_path(input.columns_file), {.header_row = 1, .mode = read_mode::text});
    });

    std::error_code folder_error;
    if (!fs::is_directory(utf8_path(input.output_dir), folder_error)) {
        throw missing_output_folder(input.output_dir);
    }
    const bool with_tracked = !tracked.sets.empty();
    check_sheet_name(input.sheet, stamp, with_tracked);

    const collect_plan plan = make_plan(columns_sheet, input.sheet, tracked.sets);
    std::vector<std::string> list_columns = plan.required;
    list_columns.emplace_back(date_column);

    // The common list can hold millions of rows: it is streamed into its package as the workbooks
    // are read, and never held whole.
    auto common = std::make_unique<xlsx_file>(
        output_path(input.output_dir, std::string(common_list_prefix) + input.sheet, stamp),
        xlsx_file_options{.constant_memory = true});
    list_sheet_writer common_sheet(*common, list_columns);
    collected_lists lists = collect_lists(files, plan, skipped, common_sheet, context);

    const run_context writing = context.stage("Запись книг", 0.9, 1.0);
    stage_clock clock(context);
    common->write_temporary();

    const fs::path errors_path = output_path(input.output_dir, std::string(errors_prefix), stamp);
    xlsx_file errors_file(errors_path);
    write_table_sheet(errors_file, only_sheet, lists.errors);
    errors_file.write_temporary();

    std::unique_ptr<xlsx_file> tracked_file;
    if (with_tracked && plan.vacancy) {
        tracked_file = write_tracked_list(
            output_path(input.output_dir, std::string(tracked_list_prefix) + input.sheet, stamp),
            list_columns, lists.tracked_rows);
    }

    // The last check: from here on the workbooks take their places.
    writing.check_cancelled();
    common->commit();
    errors_file.commit();
    if (with_tracked) {
        if (!tracked_file) {
            // The tracked sets are matched against "Вакансия", which the columns file did not ask for.
            throw missing_key(std::string(vacancy_contract::vacancy_column));
        }
        tracked_file->commit();
    }
    clock.lap("writing");
    return run_outcome(lists, input.sheet, errors_path);
}

}  // namespace

table create_missing_cols(std::vector<std::string>& missing, table sheet) {
    const auto take = [&missing](std::string_view name) {
        const auto found = std::find(missing.begin(), missing.end(), name);
        if (found == missing.end()) {
            return false;
        }
        missing.erase(found);
        return true;
    };
    if (take(vacancy_contract::municipality_column)) {
        const std::size_t address = sheet.column_index(vacancy_contract::vacancy_address_column);
        sheet.columns.emplace_back(vacancy_contract::municipality_column);
        for (table_row& row : sheet.rows) {
            row.push_back(vacancy_contract::extract_municipality(row[address]));
        }
    }
    if (take(vacancy_contract::short_employer_column)) {
        const std::size_t full = sheet.column_index(vacancy_contract::full_employer_column);
        sheet.columns.emplace_back(vacancy_contract::short_employer_column);
        for (table_row& row : sheet.rows) {
            row[full] = vacancy_contract::clean_company_name(row[full]);
            row.push_back(cell(vacancy_contract::create_short_name(row[full].to_text())));
        }
    }
    if (take(vacancy_contract::salary_category_column)) {
        const std::size_t salary = sheet.column_index(vacancy_contract::minimum_salary_column);
        sheet.columns.emplace_back(vacancy_contract::salary_category_column);
        for (table_row& row : sheet.rows) {
            row.push_back(list_salary_category(row[salary]));
        }
    }
    for (const std::string& name : missing) {
        sheet.columns.push_back(name);
        for (table_row& row : sheet.rows) {
            row.emplace_back(no_data);
        }
    }
    return sheet;
}

cell list_salary_category(const cell& minimum_salary) {
    std::optional<double> value;
    if (minimum_salary.is_number()) {
        value = minimum_salary.number();
    } else if (minimum_salary.is_text()) {
        value = read_decimal_number(trim(minimum_salary.text()));
    }
    if (!value || std::isnan(*value) || *value <= -1) {
        return cell();
    }
    // The categories are closed on the right: (-1, 24999], (24999, 49999], ... (99999, inf).
    constexpr std::string_view labels[] = {"До 25 тысяч", "25-50 тысяч", "50-75 тысяч", "75-100 тысяч",
                                           "Свыше 100 тысяч"};
    constexpr double upper[] = {24'999, 49'999, 74'999, 99'999};
    for (std::size_t idx = 0; idx < std::size(upper); ++idx) {
        if (*value <= upper[idx]) {
            return cell(labels[idx]);
        }
    }
    return cell(labels[4]);
}

void normalise_common_list(const std::vector<std::string>& columns, std::vector<table_row>& rows) {
    for (const column_rule& rule : column_rules) {
        const auto found = std::find(columns.begin(), columns.end(), rule.column);
        if (found == columns.end()) {
            continue;
        }
        const auto col = static_cast<std::size_t>(found - columns.begin());
        for (table_row& row : rows) {
            normalise_cell(rule, row[col]);
        }
    }
}

outcome processing_time_series_list_vac(const list_series_input& input, const run_context& context) {
    // NotFile, an unreadable input and a bad tracked word carry their messages.
    return report_failures(out_of_memory_text, [&] {
        try {
            return run(input, context);
        } catch (const missing_output_folder&) {
            return outcome::error(messages::move_input_to_root);
        } catch (const unusable_sheet_name& e) {
            return outcome::error(std::string(messages::choose_short_output) + "\n" + e.what());
        }
    });
}

}  // namespace orvella::time_series
