/*
 * Builds the texts of the failure types and sorts system error codes into the classes that
 * messages distinguish. Constructors taking a name or pattern put it into what() and also keep it
 * apart, so that handlers can read it without parsing the message.
 */
#include "common/failures.hpp"

#include "common/messages.hpp"

namespace orvella {

// The base is initialised before name_, so the name is rendered before it is moved from. For ID,
// what() is ('ID',).
missing_key::missing_key(std::string name) : failure(render_tuple(name)), name_(std::move(name)) {}

sheet_not_found::sheet_not_found(std::string sheet)
    : failure("Worksheet named " + quote_text(sheet) + " not found"), sheet_(std::move(sheet)) {}

invalid_pattern::invalid_pattern(std::string pattern, std::string reason)
    : failure("invalid regular expression " + quote_text(pattern) + ": " + reason),
      pattern_(std::move(pattern)),
      reason_(std::move(reason)) {}

formula_without_value::formula_without_value(const std::string& file, std::string sheet, std::string cell)
    : not_a_workbook("В файле «" + file + "» на листе «" + sheet +
                     "» есть формулы без вычисленных значений (первая — в ячейке " + cell +
                     "). Откройте файл в Excel и сохраните его"),
      sheet_(std::move(sheet)),
      cell_(std::move(cell)) {}

cannot_write::cannot_write(std::string what, std::error_code code) : failure(std::move(what)), code_(code) {}

bool is_access_denied(const std::error_code& code) {
    // Comparing with std::errc goes through the error categories, so a system's own code matches
    // when its category maps it to the condition.
    return code == std::errc::permission_denied || code == std::errc::operation_not_permitted;
}

bool is_not_found(const std::error_code& code) {
    return code == std::errc::no_such_file_or_directory || code == std::errc::filename_too_long ||
           code == std::errc::not_a_directory;
}

}  // namespace orvella
