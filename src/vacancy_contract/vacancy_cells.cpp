/*
 * Turns single cells of vacancy data into cleaned values: it strips markup, picks parts out of
 * addresses, salaries and dates, unpacks JSON and list literals, and tidies company names and
 * sites. The functions take one value at a time and leave their input unchanged. Input that cannot
 * be read comes back as a fallback, such as an empty cell, a zero or a Russian placeholder,
 * depending on the function. Regex patterns are built on first use and then shared. JSON goes
 * through one parser per thread, so the elements of one parse must be turned into cells before the
 * next parse begins.
 */
#include "vacancy_contract/vacancy_cells.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include <simdjson.h>

#include "common/number_text.hpp"
#include "common/regex.hpp"
#include "common/thread_instance.hpp"
#include "common/utf8_text.hpp"
#include "common/whole_number.hpp"
#include "vacancy_contract/date_reader.hpp"
#include "vacancy_contract/list_literal.hpp"
#include "vacancy_contract/vacancy_columns.hpp"

namespace orvella::vacancy_contract {

namespace {

constexpr std::string_view unreadable_cell = "Не удалось обработать содержимое ячейки";
constexpr std::string_view not_given = "Не указано";
// Stands in for a contact object that has no "contactValue" key. It holds no "@", so a phone
// lookup can return it while an email lookup passes over it.
constexpr std::string_view no_contact_value = "Не указан";
constexpr std::string_view no_municipality = "Не определен";
constexpr std::string_view no_company_name = "Не заполнено название организации";

// The function-local static is built once, on the first call, and C++ makes that initialisation
// thread-safe. The other pattern helpers work the same way.
const regex& tag_pattern() {
    // The shortest stretch from "<" to ">"; "." does not cross a line break.
    static const regex pattern("<.*?>", regex::options{.caseless = false});
    return pattern;
}

const regex& entity_pattern() {
    // Named entities of lower-case Latin letters only ("&nbsp;"); numeric ones ("&#160;") stay.
    static const regex pattern("&[a-z]*?;", regex::options{.caseless = false});
    return pattern;
}

const regex& digit_pattern() {
    static const regex pattern("\\d", regex::options{.caseless = false});
    return pattern;
}

const regex& blank_run_pattern() {
    // White space as Unicode counts it, line breaks and non-breaking blanks included, and the
    // information separators U+001C..U+001F that the engine's \s leaves out.
    static const regex pattern("[\\s\\x{1c}-\\x{1f}]+", regex::options{.caseless = false});
    return pattern;
}

// Matches one character outside the allowed set. The set holds the plain blank rather than \s, so
// tabs and line breaks count as unwanted, and removing them joins the words on either side. The
// "-" stands last so that it is a literal and not a range.
const regex& unwanted_char_pattern() {
    static const regex pattern("[^\\d\\w ()=*+,.:;\"'@-]", regex::options{.caseless = false});
    return pattern;
}

// Replaces in place, left to right; `what` must not be empty, or the loop would never end.
void replace_all(std::string& text, std::string_view what, std::string_view with) {
    std::size_t pos = text.find(what);
    while (pos != std::string::npos) {
        text.replace(pos, what.size(), with);
        // Resuming behind the inserted text keeps a replacement that contains `what` from being
        // replaced again. Text that only comes together through a removal is not matched either:
        // taking "ab" out of "aabb" leaves "ab".
        pos = text.find(what, pos + with.size());
    }
}

// The one JSON parser of this thread, reused for every cell.
simdjson::dom::parser& json_parser() {
    // A new parse reuses the parser's buffers, so elements and string views from the previous
    // parse on this thread are no longer valid after it.
    return thread_instance<simdjson::dom::parser>();
}

// A JSON value as a cell: texts and numbers keep their types, null is an empty cell, true and
// false are the texts "True" and "False", nested arrays and objects their compact JSON text.
cell json_cell(simdjson::dom::element value) {
    // The value_unsafe() calls below skip the error check, which is sound only because each case
    // has already established the type.
    switch (value.type()) {
        case simdjson::dom::element_type::STRING:
            return cell(std::string(value.get_string().value_unsafe()));
        case simdjson::dom::element_type::INT64:
            return cell(value.get_int64().value_unsafe());
        case simdjson::dom::element_type::UINT64: {
            const std::uint64_t number = value.get_uint64().value_unsafe();
            // A cell holds whole numbers as signed 64-bit values. 9223372036854775807 still fits;
            // 9223372036854775808 does not and becomes a double, which may lose its low digits.
            if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return cell(static_cast<std::int64_t>(number));
            }
            return cell(static_cast<double>(number));
        }
        case simdjson::dom::element_type::DOUBLE:
            return cell(value.get_double().value_unsafe());
        case simdjson::dom::element_type::BOOL:
            return cell(value.get_bool().value_unsafe() ? "True" : "False");
        case simdjson::dom::element_type::NULL_VALUE:
            return cell();
        default:
            return cell(simdjson::minify(value));
    }
}

// The JSON text with every whole number that no 64-bit type holds written as a fraction ("…" +
// ".0"), so that the parser reads it as the nearest double instead of refusing the whole text;
// none when there is no such number. Texts in quotes are left as they are.
std::optional<std::string> widen_big_integers(std::string_view json) {
    std::string widened;
    bool changed = false;
    // Start of the input not yet written to `widened`; everything before it has been copied.
    std::size_t copied = 0;
    for (std::size_t pos = 0; pos < json.size();) {
        const char c = json[pos];
        if (c == '"') {
            // Skip the text, escapes included.
            for (++pos; pos < json.size() && json[pos] != '"'; ++pos) {
                // Steps over the character after a backslash, so an escaped quote does not end the
                // text. If the closing quote is missing, `pos` runs past the end and the outer
                // loop stops.
                pos += json[pos] == '\\' ? 1 : 0;
            }
            ++pos;
            continue;
        }
        if (c != '-' && !is_ascii_digit(c)) {
            ++pos;
            continue;
        }
        std::size_t end = pos + 1;
        bool whole = true;
        // Takes the whole number token, fraction and exponent included. If it stopped at the ".",
        // a long run of fraction digits would be seen as a whole number of its own and get a
        // second ".0".
        while (end < json.size() && (is_ascii_digit(json[end]) || json[end] == '.' || json[end] == 'e' ||
                                     json[end] == 'E' || json[end] == '+' || json[end] == '-')) {
            whole = whole && is_ascii_digit(json[end]);
            ++end;
        }
        const std::string_view number = json.substr(pos, end - pos);
        // Only a token that fits neither signed nor unsigned 64 bits is changed:
        // 18446744073709551615 stays as it is, while 18446744073709551616 becomes
        // 18446744073709551616.0. The last test makes sure the token is a number at all, not a
        // lone "-".
        if (whole && !read_whole_number<std::int64_t>(number, {.signs = number_signs::minus}) &&
            !read_whole_number<std::uint64_t>(number, {.signs = number_signs::none}) &&
            read_whole_digits(number, {.signs = number_signs::minus})) {
            widened.append(json.substr(copied, end - copied));
            widened += ".0";
            copied = end;
            changed = true;
        }
        pos = end;
    }
    if (!changed) {
        return std::nullopt;
    }
    widened.append(json.substr(copied));
    return widened;
}

enum class contact_kind { phone, email };

// The first contact value of the wanted kind of a JSON contact list; see extract_phone_number.
cell extract_contact(const cell& contacts, contact_kind wanted) {
    if (!contacts.is_text() || contacts.text().empty())
        return cell();
    simdjson::dom::element document;
    // Called with pointer and length, simdjson makes its own padded copy where needed, so the
    // cell's text needs no padding.
    if (json_parser().parse(contacts.text().data(), contacts.text().size()).get(document) !=
        simdjson::SUCCESS)
        return cell();
    simdjson::dom::array items;
    if (document.get_array().get(items) != simdjson::SUCCESS)
        return cell();
    for (const simdjson::dom::element item : items) {
        simdjson::dom::object object;
        if (item.get_object().get(object) != simdjson::SUCCESS)
            return cell();
        std::string_view value = no_contact_value;
        simdjson::dom::element found;
        const simdjson::error_code lookup = object.at_key("contactValue").get(found);
        if (lookup == simdjson::SUCCESS) {
            if (found.get_string().get(value) != simdjson::SUCCESS)
                return cell();
        } else if (lookup != simdjson::NO_SUCH_FIELD) {
            return cell();
        }
        const bool has_at = value.find('@') != std::string_view::npos;
        if (wanted == contact_kind::phone && !has_at)
            return cell(value);
        if (wanted == contact_kind::email && has_at)
            return cell(value);
    }
    return cell();
}

}  // namespace

cell clear_tag(const cell& value) {
    if (!value.is_text())
        return value;
    // Tags go first, then entities. Both are replaced by nothing, so "<p>Опыт&nbsp;работы</p>"
    // becomes "Опытработы", without a blank.
    return cell(entity_pattern().replace_all(tag_pattern().replace_all(value.text(), ""), ""));
}

cell clear_bonus_tag_br(const cell& value) {
    if (!value.is_text())
        return value;
    // Each tag leaves its own dot: "<p>A</p>" becomes ".A.".
    return cell(tag_pattern().replace_all(value.text(), "."));
}

cell extract_municipality(const cell& address) {
    if (address.is_empty())
        return cell();
    const std::string text = address.to_text();
    const std::size_t first_comma = text.find(',');
    if (first_comma == std::string::npos)
        return cell(no_municipality);
    const std::size_t second_comma = text.find(',', first_comma + 1);
    // With a single comma the second part runs to the end of the address.
    const std::string_view second_part = trim(std::string_view(text).substr(
        first_comma + 1,
        second_comma == std::string::npos ? std::string::npos : second_comma - first_comma - 1));
    // The lower-case copy serves only the test; the result keeps the spelling of the address. The
    // search is for a substring, so "Городской округ" passes too.
    const std::string lower = to_lower(second_part);
    if (lower.find("город") == std::string::npos && lower.find("район") == std::string::npos) {
        return cell(no_municipality);
    }
    const std::string without_digits = digit_pattern().replace_all(second_part, "");
    // Trimmed again because removing digits can leave a blank at the edge: "город Клин 5" turns
    // into "город Клин " and then "город Клин".
    return cell(std::string(trim(without_digits)));
}

cell extract_salary(const cell& salary) {
    if (salary.is_whole())
        return salary;
    if (salary.is_fraction())
        return convert_int(salary);
    if (!salary.is_text() || salary.text().empty())
        return cell(std::int64_t{0});
    std::string text(salary.text());
    // Lets "от 50000" be read as a plain whole number. "от 50000 до 70000" becomes "50000 до
    // 70000", which is not one, and the digit search below takes 50000 from it.
    replace_all(text, "от ", "");
    if (const auto whole = read_whole_number<std::int64_t>(text, typed_whole_number))
        return cell(*whole);
    // The first run of decimal digits (of any script, as everywhere); the text after it is left unread.
    const std::size_t start = find_decimal_digit(text);
    if (start == std::string_view::npos)
        return cell(std::int64_t{0});
    // Reading begins at a digit, so no sign is accepted, and a minus in front of the run is not
    // taken into account.
    constexpr number_rules leading_digits{
        .unicode_digits = true, .signs = number_signs::none, .saturate = true, .prefix = true};
    return cell(
        read_whole_number<std::int64_t>(std::string_view(text).substr(start), leading_digits).value_or(0));
}

// The upper bounds are inclusive: 24999 falls in the first category and 25000 in the second, 99999
// in the fourth and 100000 in the fifth. The indexes depend on the order of salary_categories.
cell minimum_salary_category(std::int64_t minimum_salary) {
    if (minimum_salary < 0)
        return cell();
    if (minimum_salary <= 24'999)
        return cell(salary_categories[0]);
    if (minimum_salary <= 49'999)
        return cell(salary_categories[1]);
    if (minimum_salary <= 74'999)
        return cell(salary_categories[2]);
    if (minimum_salary <= 99'999)
        return cell(salary_categories[3]);
    return cell(salary_categories[4]);
}

cell convert_date(const cell& value, const date_time& now) {
    if (value.is_empty())
        return cell();
    std::optional<date_time> when;
    if (value.is_date()) {
        when = value.date();
    } else {
        when = read_date_time(value.to_text(), now);
    }
    if (!when)
        return cell(unreadable_cell);
    char text[16];
    // Pads day and month to two digits and the year to four, as in "05.03.2024". That takes 10
    // characters and the terminator; snprintf would cut anything longer than the buffer.
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", when->day, when->month, when->year);
    return cell(std::string(text));
}

cell extract_phone_number(const cell& contacts) {
    return extract_contact(contacts, contact_kind::phone);
}

cell extract_contact_email(const cell& contacts) {
    return extract_contact(contacts, contact_kind::email);
}

// For the keys a and b, [{'a': 'x', 'b': 'y'}, {'a': 'z'}] gives "x,y;z". One item that is no
// object, or one value that is neither text nor None, discards what was joined so far and makes
// the whole cell unreadable. An empty cell counts as unreadable here too.
cell extract_data_from_list_cell(const cell& value, std::span<const std::string_view> keys) {
    if (!value.is_text())
        return cell(unreadable_cell);
    const std::optional<literal_value> list = read_list_literal(value.text());
    if (!list)
        return cell(unreadable_cell);
    if (list->items.empty())
        return cell(not_given);
    std::string joined;
    for (std::size_t item_idx = 0; item_idx < list->items.size(); ++item_idx) {
        const literal_value& item = list->items[item_idx];
        if (item.type != literal_value::kind::object)
            return cell(unreadable_cell);
        // The separator depends on the position and not on the content, so an object that yields
        // no values still keeps its place: "x;;z".
        if (item_idx > 0)
            joined += ';';
        // Reset for each object, since skipped keys mean the key's index cannot tell whether a
        // comma is due.
        bool first = true;
        for (const std::string_view key : keys) {
            const literal_value* found = item.find(key);
            // An absent key and a None value are left out alike.
            if (found == nullptr || found->type == literal_value::kind::none)
                continue;
            if (found->type != literal_value::kind::text)
                return cell(unreadable_cell);
            if (found->text.empty())
                continue;
            if (!first)
                joined += ',';
            joined += found->text;
            first = false;
        }
    }
    return cell(std::move(joined));
}

cell extract_skills(const cell& value) {
    if (!value.is_text())
        return cell(std::string());
    const std::optional<literal_value> list = read_list_literal(value.text());
    if (!list)
        return cell(std::string());
    std::string joined;
    for (std::size_t item_idx = 0; item_idx < list->items.size(); ++item_idx) {
        const literal_value& item = list->items[item_idx];
        if (item.type != literal_value::kind::text)
            return cell(std::string());
        // Unlike extract_data_from_list_cell, empty texts keep their place: ['a', '', 'b'] gives
        // "a,,b".
        if (item_idx > 0)
            joined += ',';
        joined += item.text;
    }
    return cell(std::move(joined));
}

std::vector<cell> extract_json_values(const cell& value, std::span<const std::string_view> keys) {
    // One entry per key, in the order of `keys`, on every return path. Entries start as "Не
    // указано" and are overwritten only when the key is found.
    std::vector<cell> values(keys.size(), cell(not_given));
    if (!value.is_text() || value.text().empty())
        return values;
    simdjson::dom::element document;
    if (json_parser().parse(value.text().data(), value.text().size()).get(document) != simdjson::SUCCESS) {
        // A whole number past 64 bits is valid JSON that the parser refuses; it becomes a fraction
        // rather than costing the cell its other keys.
        const std::optional<std::string> widened = widen_big_integers(value.text());
        // `widened` may go out of scope after this block: the parsed document lives in the
        // parser's own buffers and does not refer to the input.
        if (!widened || json_parser().parse(*widened).get(document) != simdjson::SUCCESS)
            return values;
    }
    simdjson::dom::object object;
    if (document.get_object().get(object) != simdjson::SUCCESS)
        return values;
    for (std::size_t key_idx = 0; key_idx < keys.size(); ++key_idx) {
        simdjson::dom::element found;
        if (object.at_key(keys[key_idx]).get(found) == simdjson::SUCCESS)
            values[key_idx] = json_cell(found);
    }
    return values;
}

cell clean_company_name(const cell& name) {
    if (name.is_empty() || (name.is_text() && name.text().empty()))
        return cell(no_company_name);
    // Runs at the edges are shortened to one blank as well, not trimmed away.
    return cell(blank_run_pattern().replace_all(name.to_text(), " "));
}

std::string create_short_name(std::string_view name) {
    const std::string upper = to_upper(name);
    std::string short_name = upper;
    // The test looks at the untouched upper-case name while the replacement works on the result so
    // far, so a full form that only arises from an earlier shortening is left alone. Row order
    // matters: a longer form that contains a shorter one has to come first, or the shorter row
    // would break it up.
    for (const abbreviation& row : abbreviation_table()) {
        // A row takes effect only when the name as written held its full form.
        if (upper.find(row.full_form) == std::string::npos)
            continue;
        replace_all(short_name, row.full_form, row.short_form);
    }
    return short_name;
}

cell clean_site(const cell& site) {
    if (!site.is_text())
        return site;
    const std::string_view text = site.text();
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::string_view rest = text.substr(pos);
        if (rest.starts_with("http://")) {
            pos += 7;
        } else if (rest.starts_with("https://")) {
            pos += 8;
        } else if (rest.starts_with("www.")) {
            pos += 4;
        } else {
            out += text[pos++];
        }
    }
    return cell(std::move(out));
}

cell clean_equal(const cell& value) {
    // Spreadsheet programs can take a text that starts with "=" for a formula; with the blank,
    // "=1+2" becomes " =1+2" and no longer starts that way.
    if (value.is_text() && value.text().starts_with('='))
        return cell(" " + std::string(value.text()));
    return value;
}

cell clean_text(const cell& value) {
    if (!value.is_text())
        return value;
    return cell(unwanted_char_pattern().replace_all(value.text(), ""));
}

// The result is a whole-number cell for any input, with 0 when no whole number can be read.
// extract_salary relies on this for fractions.
cell convert_int(const cell& value) {
    // Not-a-number and the infinities name no whole number.
    if (value.is_fraction() && !std::isfinite(value.fraction()))
        return cell(std::int64_t{0});
    return cell(whole_number_reading(value).value_or(0));
}

}  // namespace orvella::vacancy_contract
