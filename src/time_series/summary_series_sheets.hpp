#pragma once

// The time series of summaries: the names of the run's own workbooks and columns, the sheets it
// reads from each summary (and the wide and long tables each goes to), and the labels and counts
// of their rows.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string_view>

#include "common/cell.hpp"
#include "common/text_map.hpp"
#include "time_series/create_time_series_svod.hpp"
#include "time_series/dated_workbooks.hpp"
#include "vacancy_contract/summary_layout.hpp"
#include "vacancy_contract/tracked_vacancies.hpp"

namespace orvella::time_series::series_detail {

// --- Names of the run's own workbooks and columns -----------------------------------------------

inline constexpr std::string_view horizontal_prefix = "Горизонтальный вид ";
inline constexpr std::string_view vertical_prefix = "Вертикальный вид ";
inline constexpr std::string_view long_tables_prefix = "Для сводов ";
inline constexpr std::string_view errors_prefix = "Ошибки_";
inline constexpr std::string_view charts_prefix = "Графики ";
inline constexpr std::string_view separate_folder_name = "Отдельные своды";

inline constexpr std::string_view date_column = "Данные_на";
inline constexpr std::string_view region_total_label = "Вакансий по региону";
/// The total row of an employer sheet once its names went through the short name rule.
inline constexpr std::string_view upper_total_label = "ИТОГО";
/// The full employer name of older summaries, read as the short one.
inline constexpr std::string_view full_employer_column = "Полное название работодателя";

/// Tables of this many rows or more are written untransposed in the vertical view as well: their
/// labels would not fit across a sheet.
inline constexpr std::size_t max_transposed_rows = 10'000;

// --- The sheets read from each summary ----------------------------------------------------------

enum class sheet_kind { ordinary, dynamics, breakdown };

/// The wide tables, in output order.
enum wide_id : std::size_t {
    wide_total,
    wide_selected,
    wide_industry,
    wide_municipality,
    wide_employer,
    wide_education,
    wide_schedule,
    wide_employment,
    wide_experience,
    wide_quota_industry,
    wide_quota_employer,
    wide_count,
};

/// The wide tables' names (the name the failure of a breakdown without data gives) and their
/// sheets in the two wide-table workbooks.
inline constexpr std::array<std::string_view, wide_count> wide_names{
    "Всего вакансий",
    "Выбранные вакансии",
    "Вакансии по отраслям",
    "Вакансии по муниципалитетам",
    "Вакансии по работодателям",
    "Образование",
    "График работы",
    "Тип занятости",
    "Требуемый опыт работы в годах",
    "Квоты по отраслям",
    "Квоты по работодателям",
};
inline constexpr std::array<std::string_view, wide_count> wide_sheets{
    "Всего вакансий",
    "Выбранные вакансии",
    "Вакансии по отраслям",
    "Вакансии по муниципалитетам",
    "Вакансии по работодателям",
    "Образование Вак",
    "График работы Вак",
    "Тип занятости Вак",
    "Опыт Вак",
    "Квоты по отраслям",
    "Квоты по работодателям",
};

/// The long tables, in output order.
enum long_id : std::size_t {
    long_total,
    long_industry,
    long_municipality,
    long_dynamics,
    long_employer,
    long_education,
    long_schedule,
    long_employment,
    long_quota_industry,
    long_quota_employer,
    long_experience,
    long_count,
};

struct long_layout {
    std::string_view sheet;  // its sheet in "Для сводов" and its file name in "Отдельные своды"
    std::string_view label;  // its first column; none for the total
};

inline constexpr std::array<long_layout, long_count> long_layouts{{
    {"Всего вакансий", {}},
    {"Вакансии по отраслям", vacancy_contract::industry_column},
    {"Вакансии по муниципалитетам", vacancy_contract::municipality_column},
    {"Динамика по вакансиям", vacancy_contract::vacancy_column},
    {"Вакансии по работодателям", vacancy_contract::short_employer_column},
    {"Образование Вак", vacancy_contract::education_column},
    {"График работы Вак", vacancy_contract::schedule_column},
    {"Тип занятости Вак", vacancy_contract::employment_type_column},
    {"Квоты по отраслям", vacancy_contract::industry_column},
    {"Квоты по работодателям", vacancy_contract::short_employer_column},
    {"Опыт Вак", vacancy_contract::experience_column},
}};

/// One sheet every summary should hold, in the order the sheets are visited.
struct required_sheet {
    const vacancy_contract::summary_sheet_layout* sheet;
    sheet_kind kind;
    /// The columns the sheet must have.
    std::array<std::string_view, 5> required;
    /// The column a breakdown sheet counts by.
    std::string_view breakdown;
    std::span<const value_rename> renames;
    wide_id wide;
    long_id long_table;

    [[nodiscard]] std::string_view name() const { return sheet->name; }
};

/// The required sheets, in the order they are visited.
const std::array<required_sheet, 10>& required_sheets();

// --- Labels and counts --------------------------------------------------------------------------

struct label_order {
    bool operator()(const cell& left, const cell& right) const { return label_less(left, right); }
};

/// Counts per label, labels in ascending order.
using label_counts = std::map<cell, cell, label_order>;

bool is_total_label(const cell& value);

/// A label as the tables hold it: a date becomes its text, so that every label is a number or a
/// text.
cell label_of(const cell& value);

/// The sum of two counts: whole while both are whole and the sum fits, else fractional.
cell add_counts(const cell& left, const cell& right);

/// True when a count cell holds a number or nothing.
bool is_count(const cell& value);

}  // namespace orvella::time_series::series_detail
