#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "common/outcome.hpp"
#include "table_difference/orvella_difference.hpp"

namespace orvella::shell {

// What each run button hands to its job: the window's variables of that tab, in the job's order.
// Paths are UTF-8 texts exactly as the dialogs returned them; typed texts are passed untrimmed;
// an optional workbook that was never chosen is "Не выбрано".

/// Tab "Свод Работа в России".
struct svod_portal_args {
    std::string file_csv_svod_portal;
    std::string file_org_svod_portal;
    std::string path_to_end_folder_svod_portal;
    std::string region;
    std::string name_file_params;
    std::string name_file_params_chosen_vac;

    friend bool operator==(const svod_portal_args&, const svod_portal_args&) = default;
};

/// Tab "Динамика Работа в России"; mode_region_value is "Yes" or "No".
struct diff_svod_portal_args {
    std::string file_frist_diff_svod_portal;
    std::string file_second_diff_svod_portal;
    std::string path_to_end_folder_diff_svod_portal;
    std::string mode_region_value;

    friend bool operator==(const diff_svod_portal_args&, const diff_svod_portal_args&) = default;
};

/// Tab "Создание временных рядов по сводам".
struct svod_vacance_args {
    std::string path_folder_data_svod_vacance;
    std::string path_to_end_folder_svod_vacance;
    std::string file_svod_vacance;

    friend bool operator==(const svod_vacance_args&, const svod_vacance_args&) = default;
};

/// Tab "Создание временных рядов по спискам вакансий".
struct list_vacance_args {
    std::string path_folder_data_list_vacance;
    std::string path_to_end_folder_list_vacance;
    std::string file_params_cols;
    std::string file_list_vacance;
    std::string sheet_name;

    friend bool operator==(const list_vacance_args&, const list_vacance_args&) = default;
};

/// Tab "Разница 2 таблиц": the difference job's own input.
using diffrence_args = table_difference::difference_input;

/// Tab "Обработка мониторингов трудоустройства выпускников"; the kind picks the job.
struct monitoring_args {
    std::string path_folder_data_monitoring;
    std::string path_to_end_folder_monitoring;

    friend bool operator==(const monitoring_args&, const monitoring_args&) = default;
};

/// The monitoring kinds, in the order of the radio buttons (the value of group_rb_type_monitoring).
inline constexpr std::size_t monitoring_kind_count = 5;
inline constexpr std::array<std::string_view, monitoring_kind_count> monitoring_kind_captions = {
    "Форма 1 (5 строк)",
    "Форма 2 (нозологии)",
    "Форма 3 (ожидаемый выпуск)",
    "Мониторинг занятости выпускников Май 2025",
    "Мониторинг занятости выпускников Сентябрь 2025",
};

/// One job as the window calls it: the tab's arguments and the run context, back an outcome.
template <class Args>
using job = std::function<outcome(const Args&, const run_context&)>;

/// The dispatch table of the run buttons. A job left empty is not available in this version:
/// its run button stays disabled.
struct shell_jobs {
    job<svod_portal_args> svod_portal;            // processing_data_portal
    job<diff_svod_portal_args> diff_svod_portal;  // prepare_diff_svod_portal
    job<svod_vacance_args> svod_vacance;          // processing_time_series
    job<list_vacance_args> list_vacance;          // processing_time_series_list_vac
    job<diffrence_args> diffrence;                // prepare_diffrence
    /// By monitoring kind: prepare_form_one_employment, prepare_form_two_employment,
    /// prepare_form_three_employment, prepare_may_2025, prepare_september_2025.
    std::array<job<monitoring_args>, monitoring_kind_count> monitoring;
};

/// The jobs this build of the program provides.
shell_jobs default_jobs();

}  // namespace orvella::shell
