#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/cell.hpp"
#include "common/outcome.hpp"
#include "common/run_context.hpp"
#include "common/table.hpp"

namespace orvella::time_series {

/// What the tab of time series over vacancy lists passes to `processing_time_series_list_vac`.
struct list_series_input {
    std::string data_folder;
    std::string output_dir;
    std::string columns_file;
    std::string tracked_file;
    /// The sheet of each vacancy list the rows are collected from.
    std::string sheet;

    friend bool operator==(const list_series_input&, const list_series_input&) = default;
};

/// Joins one sheet of every vacancy list workbook in the data folder into "Общий список {sheet}
/// {time}.xlsx": the columns the columns file names, in its order, and "Данные на", the date in
/// each workbook's file name. Problems of single workbooks go to "Ошибки {time}.xlsx"; with a
/// tracked-vacancies file the vacancies matching each set go to "Отслеживаемые вакансии {sheet}
/// {time}.xlsx". Returns the run's one message box.
outcome processing_time_series_list_vac(const list_series_input& input, const run_context& context);

/// Adds the wanted columns a sheet lacks: "Муниципалитет" from "Адрес вакансии", "Краткое название
/// работодателя" from "Полное название работодателя" (which is cleaned on the way), "Категория
/// минимальной зарплаты" from "Минимальная зарплата", and every other one filled with "Нет данных".
/// Removes the three derived names from `missing`, which then holds the columns filled with "Нет
/// данных". Throws missing_key naming a column a derived one is made from when the sheet lacks it.
table create_missing_cols(std::vector<std::string>& missing, table sheet);

/// The salary category of a minimum salary: "До 25 тысяч" for more than -1 up to 24999, ..., "Свыше
/// 100 тысяч" above 99999; empty for -1 or less, an empty cell or a text that is no number.
cell list_salary_category(const cell& minimum_salary);

/// Fills and renames the values of the common list's columns it knows: "Образование",
/// "Сфера деятельности", "График работы" and "Тип занятости".
void normalise_common_list(const std::vector<std::string>& columns, std::vector<table_row>& rows);

}  // namespace orvella::time_series
