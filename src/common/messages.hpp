#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/cell.hpp"

namespace orvella::messages {

/// Title of every message box the program shows.
inline constexpr std::string_view window_title = "Орвелла Подсчет данных по трудоустройству выпускников";
/// Passed for an optional workbook the user did not choose.
inline constexpr std::string_view not_chosen = "Не выбрано";

inline constexpr std::string_view choose_files =
    "Выберите файлы с данными и папку куда будет генерироваться файл";
inline constexpr std::string_view success = "Данные успешно обработаны.Ошибок не обнаружено";
inline constexpr std::string_view move_input_to_root =
    "Перенесите файлы которые вы хотите обработать в корень диска. Проблема может быть\n"
    " в слишком длинном пути к обрабатываемым файлам";
inline constexpr std::string_view choose_short_output =
    "Укажите в качестве конечной папки, папку в корне диска с коротким названием. Проблема может быть\n"
    " в слишком длинном пути к создаваемому файлу";
/// The box of a run the user stopped: it wrote nothing and left every earlier file as it was.
inline constexpr std::string_view run_cancelled =
    "Обработка отменена. Ничего не записано: файлы прежних обработок остались без изменений.";

/// The closing box of a run whose errors workbook has rows: the run wrote its workbooks, but left
/// out some files or parts of them; names the errors workbook ("Ошибки 12_00_00.xlsx").
std::string errors_in_files(std::string_view errors_workbook);

/// "Не найдено значение {details}".
std::string not_found(std::string_view details);
/// "Закройте открытые файлы Excel {details}".
std::string close_excel(std::string_view details);
/// The permission refusal of a platform failure: close_excel with the error-number tuple, then the
/// system's reason in Russian on a line of its own.
std::string close_excel_for(const std::error_code& code);
/// Any other failure to write an output: choose_short_output, then the system's reason in Russian
/// on a line of its own ("Нет места на диске"), so that the cause is not lost behind the advice.
std::string choose_short_output_for(const std::error_code& code);

}  // namespace orvella::messages

namespace orvella {

/// True when the user left an optional file unchosen ("Не выбрано" or an empty path).
[[nodiscard]] bool is_not_chosen(std::string_view path);

/// A text in the program's quoted form: 'text' in single quotes, or "text" in double quotes when
/// it holds a single quote and no double quote; backslashes and control characters escaped.
std::string quote_text(std::string_view text);
/// A value in the program's quoted form: texts quoted, numbers bare, empty as None.
std::string quote_value(const cell& value);

/// The one-element tuple form: ('Вакансия',).
std::string render_tuple(std::string_view name);
/// The tuple form of several values: (13, 'Permission denied').
std::string render_tuple(const std::vector<cell>& values);
/// The error-number tuple of a platform failure: (13, 'Permission denied').
std::string render_error_tuple(const std::error_code& code);
/// The set form: {'a', 'b'}, or set() when empty.
std::string render_set(const std::vector<cell>& values);
/// The list form: ['a', 'b'].
std::string render_list(const std::vector<cell>& values);

}  // namespace orvella
