#pragma once

// The names that the summary run's workbooks are read back by. The comparison of two summaries and
// the summary time series find a summary's sheets by name and its columns by header, and take its
// date from its file name; the time series of vacancy lists reads the lists workbook the same way.
// Every name here is part of that format: the writers and the jobs that read their workbooks use
// these constants instead of literals of their own.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace orvella::vacancy_contract {

// --- File and folder names ------------------------------------------------------------------

/// What stands between a workbook's base name and the run date in its file name,
/// "{base name} от {date}.xlsx"; the date is written "%d_%m_%Y" (12_05_2025).
inline constexpr std::string_view dated_name_separator = " от ";
inline constexpr std::string_view workbook_extension = ".xlsx";

/// "{base name} от {run date}.xlsx".
std::string dated_file_name(std::string_view base_name, std::string_view run_date);

/// The vacancy lists workbook, "Вакансии по региону от {date}.xlsx" in the output folder.
inline constexpr std::string_view lists_workbook_base_name = "Вакансии по региону";

/// The folder of the six region summaries: "Аналитика по вакансиям региона/{date}/".
inline constexpr std::string_view region_summary_folder_name = "Аналитика по вакансиям региона";
/// The base names of the six region summaries in the order they are written: the approved
/// vacancies, then the quoted, social-category, housing, labour-mobility and foreigners subsets.
inline constexpr std::array<std::string_view, 6> region_summary_base_names{
    "Свод по региону",         "Квотируемые",          "Соцкатегории",
    "С предоставлением жилья", "Трудовая мобильность", "Иностранцы",
};
/// The summary of all approved vacancies of the region.
inline constexpr std::string_view region_summary_base_name = region_summary_base_names[0];

/// Beside a summary with a tracked sheet: "Отслеживаемые вакансии_{name}.xlsx", {name} being the
/// summary's base name, or "Полный список" for the summary of all approved vacancies.
inline constexpr std::string_view tracked_workbook_prefix = "Отслеживаемые вакансии_";
inline constexpr std::string_view region_tracked_workbook_name = "Полный список";

/// The file name of the tracked-vacancy workbook beside the summary of the given base name.
std::string tracked_workbook_name(std::string_view base_name);

/// With an employer file: "Вакансии по организациям/{date}/" holds one workbook per employer and
/// the joint workbook; "Аналитика по вакансиям выбранных работодателей/{date}/" holds the employer
/// summary "Свод по выбранным работодателям от {date}.xlsx".
inline constexpr std::string_view employer_folder_name = "Вакансии по организациям";
inline constexpr std::string_view joint_workbook_name = "Общий файл.xlsx";
inline constexpr std::string_view employer_summary_folder_name =
    "Аналитика по вакансиям выбранных работодателей";
inline constexpr std::string_view employer_summary_base_name = "Свод по выбранным работодателям";

// --- The prepared vacancy table -------------------------------------------------------------

/// The 53 columns of the prepared vacancy table, in their order: the columns of every vacancy
/// workbook the run writes.
inline constexpr std::array<std::string_view, 53> prepared_columns{
    "Дата размещения вакансии",
    "Дата изменения вакансии",
    "Регион",
    "Вакансия",
    "Сфера деятельности",
    "Количество рабочих мест",
    "Зарплата",
    "Минимальная зарплата",
    "Категория минимальной зарплаты",
    "График работы",
    "Тип занятости",
    "Образование",
    "Требуемая специализация",
    "Требования",
    "Бонусы",
    "Жилье от организации",
    "Тип жилья",
    "Возможность переподготовки",
    "Размер стипендии",
    "Компенсация транспорт",
    "Квотируемое место",
    "Социально защищенная категория",
    "Для иностранцев",
    "Программа трудовой мобильности",
    "Требуемый опыт работы в годах",
    "Требуется медкнижка",
    "Требуемые доп. документы",
    "Требуемые водительские права",
    "Требуемые языки",
    "Требуемые хардскиллы",
    "Требуемые софтскиллы",
    "Источник вакансии",
    "Статус проверки вакансии",
    "Размер организации",
    "Полное название работодателя",
    "Краткое название работодателя",
    "Муниципалитет",
    "Адрес вакансии",
    "Доп информация по адресу вакансии",
    "ИНН работодателя",
    "КПП работодателя",
    "ОГРН работодателя",
    "Контактное лицо",
    "Контактный телефон",
    "Email контактного лица",
    "Email работодателя",
    "Профиль работодателя",
    "Сайт работодателя",
    "Широта адрес вакансии",
    "Долгота адрес вакансии",
    "ID вакансии",
    "ID работодателя",
    "Ссылка на вакансию",
};

// The prepared columns that the program looks up by name.
inline constexpr std::string_view vacancy_column = "Вакансия";
inline constexpr std::string_view industry_column = "Сфера деятельности";
inline constexpr std::string_view workplaces_column = "Количество рабочих мест";
inline constexpr std::string_view minimum_salary_column = "Минимальная зарплата";
inline constexpr std::string_view salary_category_column = "Категория минимальной зарплаты";
inline constexpr std::string_view schedule_column = "График работы";
inline constexpr std::string_view employment_type_column = "Тип занятости";
inline constexpr std::string_view education_column = "Образование";
inline constexpr std::string_view housing_column = "Жилье от организации";
inline constexpr std::string_view quota_column = "Квотируемое место";
inline constexpr std::string_view social_category_column = "Социально защищенная категория";
inline constexpr std::string_view foreigners_column = "Для иностранцев";
inline constexpr std::string_view mobility_column = "Программа трудовой мобильности";
inline constexpr std::string_view experience_column = "Требуемый опыт работы в годах";
inline constexpr std::string_view status_column = "Статус проверки вакансии";
inline constexpr std::string_view short_employer_column = "Краткое название работодателя";
inline constexpr std::string_view municipality_column = "Муниципалитет";
inline constexpr std::string_view vacancy_address_column = "Адрес вакансии";
inline constexpr std::string_view full_employer_column = "Полное название работодателя";
inline constexpr std::string_view taxpayer_number_column = "ИНН работодателя";
inline constexpr std::string_view vacancy_id_column = "ID вакансии";
inline constexpr std::string_view vacancy_link_column = "Ссылка на вакансию";

// --- The vacancy lists workbook and the joint employer workbook -----------------------------

/// The sheets of the vacancy lists workbook, in order: the approved vacancies, the quoted,
/// social-category, housing, labour-mobility and foreigners subsets, and the vacancies of every
/// check status. Each has the prepared columns.
inline constexpr std::array<std::string_view, 7> lists_sheet_names{
    "Только подтвержденные вакансии", "Квотируемые",          "Для соц категорий",
    "С предоставлением жилья",        "Трудовая мобильность", "Для иностранцев",
    "Вакансии со всеми статусами",
};

/// The column put in front of the prepared columns in the joint employer table: the employer's
/// name as used for its file.
inline constexpr std::string_view organisation_column = "Организация";

/// The sheets of "Общий файл.xlsx", in order: the joint employer table, then its five subsets.
inline constexpr std::array<std::string_view, 6> joint_sheet_names{
    "Общий список",         "Квотируемые",     "Для соц категорий", "С предоставлением жилья",
    "Трудовая мобильность", "Для иностранцев",
};

// --- The summary workbook -------------------------------------------------------------------

inline constexpr std::string_view vacancy_count_header = "Количество вакансий";
inline constexpr std::string_view mean_salary_header = "Средняя ариф. минимальная зп";
inline constexpr std::string_view median_salary_header = "Медианная минимальная зп";
inline constexpr std::string_view social_category_header = "Категория";
/// The first cell of the total row that ends the tracked sheet and the sheets counted by one key.
inline constexpr std::string_view total_label = "Итого";

/// One sheet of a summary workbook: its name and the headers of its columns.
struct summary_sheet_layout {
    std::string_view name;
    /// The headers in order; the places after the last one stay empty.
    std::array<std::string_view, 5> headers{};

    /// The headers of the sheet's columns, in order.
    [[nodiscard]] constexpr std::span<const std::string_view> columns() const {
        std::size_t count = 0;
        while (count < headers.size() && !headers[count].empty()) {
            ++count;
        }
        return std::span<const std::string_view>(headers).first(count);
    }
};

inline constexpr summary_sheet_layout tracked_vacancies_sheet{"Отслеживаемые вакансии",
                                                              {vacancy_column, vacancy_count_header}};
inline constexpr summary_sheet_layout vacancies_by_industry_sheet{"Вакансии по отраслям",
                                                                  {industry_column, vacancy_count_header}};
inline constexpr summary_sheet_layout vacancies_by_municipality_sheet{
    "Вакансии по муниципалитетам", {municipality_column, vacancy_count_header}};
inline constexpr summary_sheet_layout municipality_industries_sheet{
    "Муниципалитеты отрасли", {municipality_column, industry_column, vacancy_count_header}};
inline constexpr summary_sheet_layout industry_municipalities_sheet{
    "Отрасли муниципалитеты", {industry_column, municipality_column, vacancy_count_header}};
inline constexpr summary_sheet_layout vacancies_by_employer_sheet{
    "Вакансии по работодателям", {short_employer_column, vacancy_count_header}};
/// One row per vacancy, kept for comparisons over time.
inline constexpr summary_sheet_layout vacancies_for_dynamics_sheet{
    "Вакансии для динамики",
    {short_employer_column, vacancy_column, workplaces_column, vacancy_id_column, vacancy_link_column}};
inline constexpr summary_sheet_layout salary_by_industry_sheet{
    "Зарплата по отраслям", {industry_column, mean_salary_header, median_salary_header}};
inline constexpr summary_sheet_layout salary_categories_by_industry_sheet{
    "Категории ЗП по отраслям", {industry_column, salary_category_column, vacancy_count_header}};
inline constexpr summary_sheet_layout salary_by_employer_sheet{
    "Зарплата по работодателям",
    {short_employer_column, industry_column, mean_salary_header, median_salary_header}};
inline constexpr summary_sheet_layout salary_categories_by_employer_sheet{
    "Категории ЗП по работодателям", {short_employer_column, salary_category_column, vacancy_count_header}};
inline constexpr summary_sheet_layout education_by_industry_sheet{
    "Образование по отраслям", {industry_column, education_column, vacancy_count_header}};
inline constexpr summary_sheet_layout education_by_employer_sheet{
    "Образование по работодателям", {short_employer_column, education_column, vacancy_count_header}};
inline constexpr summary_sheet_layout schedule_by_industry_sheet{
    "График работы по отраслям", {industry_column, schedule_column, vacancy_count_header}};
inline constexpr summary_sheet_layout schedule_by_employer_sheet{
    "График работы по работодателям", {short_employer_column, schedule_column, vacancy_count_header}};
inline constexpr summary_sheet_layout employment_type_by_industry_sheet{
    "Тип занятости по отраслям", {industry_column, employment_type_column, vacancy_count_header}};
inline constexpr summary_sheet_layout employment_type_by_employer_sheet{
    "Тип занятости по работодателям", {short_employer_column, employment_type_column, vacancy_count_header}};
inline constexpr summary_sheet_layout quotas_by_industry_sheet{
    "Квоты по отраслям", {industry_column, quota_column, vacancy_count_header}};
inline constexpr summary_sheet_layout quotas_by_employer_sheet{
    "Квоты по работодателям", {short_employer_column, quota_column, vacancy_count_header}};
inline constexpr summary_sheet_layout social_categories_sheet{"Вакансии для соц.кат.",
                                                              {social_category_header, vacancy_count_header}};
inline constexpr summary_sheet_layout experience_by_industry_sheet{
    "Требуемый опыт по отраслям", {industry_column, experience_column, vacancy_count_header}};
inline constexpr summary_sheet_layout experience_by_employer_sheet{
    "Требуемый опыт по работодателям", {short_employer_column, experience_column, vacancy_count_header}};

/// The sheets of a region summary, in order. The tracked sheet is there only when a
/// tracked-vacancies file with data rows was given; a sheet whose grouping is empty is written
/// entirely blank, except "Квоты по отраслям", which then keeps the headers of its two key columns.
inline constexpr std::array<summary_sheet_layout, 22> region_summary_sheets{
    tracked_vacancies_sheet,
    vacancies_by_industry_sheet,
    vacancies_by_municipality_sheet,
    municipality_industries_sheet,
    industry_municipalities_sheet,
    vacancies_by_employer_sheet,
    vacancies_for_dynamics_sheet,
    salary_by_industry_sheet,
    salary_categories_by_industry_sheet,
    salary_by_employer_sheet,
    salary_categories_by_employer_sheet,
    education_by_industry_sheet,
    education_by_employer_sheet,
    schedule_by_industry_sheet,
    schedule_by_employer_sheet,
    employment_type_by_industry_sheet,
    employment_type_by_employer_sheet,
    quotas_by_industry_sheet,
    quotas_by_employer_sheet,
    social_categories_sheet,
    experience_by_industry_sheet,
    experience_by_employer_sheet,
};

/// The sheets of the employer summary, in order: the region summary's without the tracked sheet and
/// the two sheets of municipalities and industries; every empty grouping is blank.
inline constexpr std::array<summary_sheet_layout, 19> employer_summary_sheets{
    vacancies_by_industry_sheet,       vacancies_by_municipality_sheet,
    vacancies_by_employer_sheet,       vacancies_for_dynamics_sheet,
    salary_by_industry_sheet,          salary_categories_by_industry_sheet,
    salary_by_employer_sheet,          salary_categories_by_employer_sheet,
    education_by_industry_sheet,       education_by_employer_sheet,
    schedule_by_industry_sheet,        schedule_by_employer_sheet,
    employment_type_by_industry_sheet, employment_type_by_employer_sheet,
    quotas_by_industry_sheet,          quotas_by_employer_sheet,
    social_categories_sheet,           experience_by_industry_sheet,
    experience_by_employer_sheet,
};

}  // namespace orvella::vacancy_contract
