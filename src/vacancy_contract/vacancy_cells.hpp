#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/cell.hpp"

namespace orvella::vacancy_contract {

/// Removes every "<...>" tag (not across line breaks) and every "&name;" entity of lower-case
/// Latin letters; an empty cell stays empty.
cell clear_tag(const cell& value);
/// Turns every "<...>" tag (not across line breaks) into "."; an empty cell stays empty.
cell clear_bonus_tag_br(const cell& value);
/// The municipality named by the second comma-separated part of an address ("город"/"район"),
/// digits removed; "Не определен" when there is none; empty for an empty address.
cell extract_municipality(const cell& address);
/// The minimum salary of a salary text as a whole number (0 when it names none).
cell extract_salary(const cell& salary);
/// A date text in any usual form as "%d.%m.%Y"; missing parts come from `now`; an unreadable
/// text gives "Не удалось обработать содержимое ячейки"; an empty cell stays empty.
cell convert_date(const cell& value, const date_time& now);
/// The first contact value without "@" of a JSON contact list, or empty.
cell extract_phone_number(const cell& contacts);
/// The first contact value with "@" of a JSON contact list, or empty.
cell extract_contact_email(const cell& contacts);
/// The values of the keys of each object of a list literal, joined with "," per object and ";"
/// between objects; "Не указано" for an empty list.
cell extract_data_from_list_cell(const cell& value, std::span<const std::string_view> keys);
/// Puts one blank in front of a text that begins with "="; other values unchanged.
cell clean_equal(const cell& value);
/// Keeps only letters, digits, "_", the blank and ( ) = * + , . : ; @ - " ' of a text.
cell clean_text(const cell& value);
/// A number cut toward zero, a text that spells a whole number as that number, anything else 0.
cell convert_int(const cell& value);

/// The salary category label of a minimum salary ("До 25 тысяч" ... "Свыше 100 тысяч"); empty for a
/// negative value.
cell minimum_salary_category(std::int64_t minimum_salary);
/// The employer's name with every run of white space made one blank; "Не заполнено название
/// организации" for an empty cell.
cell clean_company_name(const cell& name);
/// The employer's name in upper case with the legal forms of the abbreviation table shortened.
std::string create_short_name(std::string_view name);
/// A web address without its "http://", "https://" and "www." prefixes; other values unchanged.
cell clean_site(const cell& site);
/// The values of the keys of a JSON object cell, keeping their JSON types (a null is an empty
/// cell); "Не указано" for an absent key, and for every key when the cell is empty, not JSON or not
/// an object.
std::vector<cell> extract_json_values(const cell& value, std::span<const std::string_view> keys);
/// The texts of a list literal joined with ","; an empty text for an empty list, an empty cell,
/// a malformed cell or a list holding anything but texts.
cell extract_skills(const cell& value);

/// One row of the table of legal forms that the short employer name abbreviates.
struct abbreviation {
    std::string_view full_form;
    std::string_view short_form;
};
/// The 102 rows of the abbreviation table, in the order they are applied.
std::span<const abbreviation> abbreviation_table();

}  // namespace orvella::vacancy_contract
