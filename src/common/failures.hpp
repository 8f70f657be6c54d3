#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace orvella {

/// Base of every failure that ends a job; the entry operation catches it and shows the message.
struct failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The named failure kinds of the jobs. what() holds the detail text, if any.
// clang-format off
struct NotRegion : failure { using failure::failure; };
struct MoreColumn : failure { using failure::failure; };
struct NotColumn : failure { using failure::failure; };
struct NotColumnVac : failure { using failure::failure; };
struct NotColumnPay : failure { using failure::failure; };
struct NotFile : failure { using failure::failure; };
struct NotCorrectFile : failure { using failure::failure; };
struct ShapeDiffierence : failure { using failure::failure; };
struct ColumnsDifference : failure { using failure::failure; };
// clang-format on

/// A required column or key is missing; name() is the missing name.
class missing_key : public failure {
  public:
    explicit missing_key(std::string name);
    [[nodiscard]] const std::string& name() const { return name_; }

  private:
    std::string name_;
};

/// A workbook has no sheet of the requested name.
class sheet_not_found : public failure {
  public:
    explicit sheet_not_found(std::string sheet);
    [[nodiscard]] const std::string& sheet() const { return sheet_; }

  private:
    std::string sheet_;
};

/// A file exists but cannot be read as an .xlsx workbook (not a zip, encrypted, damaged, ...).
struct not_a_workbook : failure {
    using failure::failure;
};

/// A sheet whose table would hold more cells than the reader takes (a stray value far out on a long
/// sheet); what() names the file and the sheet and gives the table's size.
struct sheet_too_large : not_a_workbook {
    using not_a_workbook::not_a_workbook;
};

/// A sheet read with sheet_read_options::refuse_formulas_without_values holds a formula whose value
/// was never computed (some tools write formulas without computing them); what() is the reader's
/// message, sheet() and cell() ("D7") name the first such cell.
class formula_without_value : public not_a_workbook {
  public:
    formula_without_value(const std::string& file, std::string sheet, std::string cell);
    [[nodiscard]] const std::string& sheet() const { return sheet_; }
    [[nodiscard]] const std::string& cell() const { return cell_; }

  private:
    std::string sheet_;
    std::string cell_;
};

/// An input workbook the user chose (an employer, filter, tracked-vacancies or columns file) that the
/// reader refuses; what() is the message, naming the file by its role and keeping the reader's reason.
struct unreadable_input : failure {
    using failure::failure;
};

/// Runs `read` on an input workbook the user chose and turns the reader's refusal of it (damaged, a
/// folder, empty, too large, no sheet) into an unreadable_input naming the file by its role ("файл
/// работодателей").
template <class Read>
auto read_input(std::string_view role, const Read& read) -> decltype(read()) {
    try {
        return read();
    } catch (const not_a_workbook& e) {
        throw unreadable_input("Не удалось прочитать " + std::string(role) + ". " + e.what());
    } catch (const sheet_not_found&) {
        throw unreadable_input("Не удалось прочитать " + std::string(role) + ": в книге нет ни одного листа");
    }
}

/// A user's word or pattern is no valid regular expression; pattern() is the offending text.
class invalid_pattern : public failure {
  public:
    invalid_pattern(std::string pattern, std::string reason);
    [[nodiscard]] const std::string& pattern() const { return pattern_; }
    [[nodiscard]] const std::string& reason() const { return reason_; }

  private:
    std::string pattern_;
    std::string reason_;
};

/// Thrown by a run that saw its front end's request to stop (run_context::check_cancelled). It is
/// deliberately no std::exception, as boost::thread_interrupted is not: the jobs' handlers of
/// failures (catch clauses for failure and std::exception) let it pass, so that the job frame
/// (jobs::run_framed) alone turns it into the cancelled outcome, whatever job was running.
struct cancelled {};

/// Platform failures are std::filesystem::filesystem_error (or std::system_error) carrying the
/// errno-style code; these helpers classify them the way the messages need.
[[nodiscard]] bool is_access_denied(const std::error_code& code);
[[nodiscard]] bool is_not_found(const std::error_code& code);

/// A file or folder that the run must write could not be created or written.
class cannot_write : public failure {
  public:
    cannot_write(std::string what, std::error_code code);
    [[nodiscard]] const std::error_code& code() const { return code_; }

  private:
    std::error_code code_;
};

}  // namespace orvella
