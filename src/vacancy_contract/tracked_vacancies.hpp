#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/failures.hpp"
#include "common/regex.hpp"
#include "common/table.hpp"

namespace orvella::vacancy_contract {

/// A filter value or tracked word that is no valid regular expression; what() is the Russian
/// message to show, naming the word.
struct bad_search_word : failure {
    using failure::failure;
};

/// Rows of a prepared vacancy table picked without copying them: the subsets of one run share the
/// cells of the run's one table.
struct vacancy_view {
    const std::vector<std::string>* columns = nullptr;
    std::vector<const table_row*> rows;

    /// Position of the named column; throws missing_key naming it when absent.
    [[nodiscard]] std::size_t column(std::string_view name) const;
};

/// A view of every row of a table, in its order.
vacancy_view view_of(const table& data);

/// Keeps the rows of the prepared vacancy table that match the filter-parameters workbook: every
/// headed column of its first sheet (at most three, each named like a column of the table) joins
/// its non-empty values with "|" into one caseless expression, and a row stays when each of these
/// finds a match anywhere in the row's cell of that column. "Не выбрано" or an empty path keeps
/// every row. Throws MoreColumn, NotColumn, or bad_search_word naming a value that is no valid
/// expression. The rows keep their values and their order.
table filtred_df(table vacancies, std::string_view params_path);

/// One set of the tracked-vacancies file: its words (trimmed, lower case) and exclusion words.
struct tracked_set {
    int number = 0;     // 1, 2, 3, ... in file order
    std::string label;  // the words joined by ","
    std::vector<std::string> words;
    std::vector<std::string> exclusions;
    regex include{""};
    std::optional<regex> exclude;  // none when the set has no exclusion words
};

/// The tracked-vacancies file as read once for a run.
struct tracked_file {
    /// True when a file was chosen and its first sheet has at least one data row; only then do
    /// the summaries get a tracked sheet (and the total row "Итого").
    bool has_data_rows = false;
    std::vector<tracked_set> sets;
};

/// Reads columns A and B of the first sheet of a tracked-vacancies workbook; "Не выбрано" or an
/// empty path gives no sets. Throws bad_search_word naming a word that is no valid expression.
tracked_file read_tracked_sets(std::string_view tracked_path);

/// The tracked summary ("Вакансия", "Количество вакансий", a row per matched set and "Итого"; no
/// columns at all when there is nothing to show) and each matched set's vacancies.
struct tracked_result {
    table summary;
    /// (set number, the set's vacancies with every column of the table) for each set that kept at
    /// least one vacancy, in set order.
    std::vector<std::pair<int, table>> per_set;
};

/// The text a vacancy without a name is shown and matched as.
inline constexpr std::string_view unnamed_vacancy = "Не заполнено";

/// Counts the workplaces of the vacancies whose name matches each tracked set. A vacancy without a
/// name is matched, counted and listed as "Не заполнено"; the rows themselves are not changed.
tracked_result create_chosen_vac_svod(const vacancy_view& vacancies, const tracked_file& tracked);
/// As above, reading the tracked-vacancies file first.
tracked_result create_chosen_vac_svod(const table& vacancies, std::string_view tracked_path);

/// True when a cell counts as empty for grouping and naming: no value, or an empty text.
[[nodiscard]] bool is_blank(const cell& value);
/// The workplaces of a cell of "Количество рабочих мест" as a whole number (convert_int).
[[nodiscard]] std::int64_t whole_value(const cell& value);

}  // namespace orvella::vacancy_contract
