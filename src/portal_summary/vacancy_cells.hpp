#pragma once

#include <span>
#include <string_view>

#include "common/cell.hpp"

namespace orvella::portal_summary {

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

}  // namespace orvella::portal_summary
