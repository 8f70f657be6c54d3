/*
 * Joins the layout constants with the caller's text, used as given, into workbook file names.
 */
#include "vacancy_contract/summary_layout.hpp"

namespace orvella::vacancy_contract {

std::string dated_file_name(std::string_view base_name, std::string_view run_date) {
    std::string name(base_name);
    name += dated_name_separator;
    name += run_date;
    name += workbook_extension;
    return name;
}

std::string tracked_workbook_name(std::string_view base_name) {
    std::string name(tracked_workbook_prefix);
    // "Свод по региону" gives "Отслеживаемые вакансии_Полный список.xlsx"; other base names go in
    // unchanged.
    name += base_name == region_summary_base_name ? region_tracked_workbook_name : base_name;
    name += workbook_extension;
    return name;
}

}  // namespace orvella::vacancy_contract
