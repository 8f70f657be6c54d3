/*
 * Checks the rows of the target-training sheet and returns one error row for each rule a row
 * breaks. The combined check at the end runs the shared sub-sheet check first, then the ИНН check
 * and three rules on columns 6 to 10. Those three rules are predicates handed to `wrong_rows`,
 * which finds the columns, walks the rows and turns each false into an error. The predicates
 * compare cell text exactly with the fixed lists below, so a change in a template's wording has to
 * be made here too. Nothing is kept between calls.
 */
#include "monitoring/target_training_checks.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "common/utf8_text.hpp"
#include "monitoring/monitoring_september_2025.hpp"
#include "monitoring/orvella_check_functions.hpp"

namespace orvella::monitoring {

namespace {

// Column 6 is compared with these two words exactly. A row with any other value there fails both
// the column 7 rule and the column 8 to 10 rule.
constexpr std::string_view in_force = "действует";
constexpr std::string_view terminated = "расторгнут";

// Neighbouring literals join into one entry, so the space that ends a piece belongs to the text
// and must stay when a line is wrapped differently.
constexpr std::array<std::string_view, 6> list_a = {
    "трудоустроен у работодателя, с которым заключен целевой договор",
    "будет трудоустроен у работодателя, с которым заключен целевой договор",
    "договор приостановлен (пролонгирован): продолжает обучение по согласованию с работодателем, заключившим "
    "договор о целевом обучении",
    "договор приостановлен (пролонгирован): призван (будет призван) в Вооруженные Силы РФ",
    "договор приостановлен (пролонгирован): находится (будет находиться) в отпуске по уходу за ребенком",
    "договор приостановлен (пролонгирован): здоровье, требующее лечения, не позволяющее осуществлять "
    "трудовую деятельность",
};

using enum termination_side;

// Each entry carries the side that `check_employers_target` compares with the side of the column 9
// reason, so a wrong side here would reject well-matched rows.
constexpr std::array<std::pair<std::string_view, termination_side>, 5> list_b = {{
    {"расторгнут по инициативе выпускника с возмещением заказчику расходов на меры поддержки", graduate},
    {"расторгнут по инициативе выпускника (освобождение от ответственности за неисполнение обязательств по "
     "договору)",
     graduate},
    {"расторгнут по инициативе работодателя с выплатой компенсации", employer},
    {"расторгнут по инициативе работодателя (освобождение от ответственности за неисполнение обязательств по "
     "договору)",
     employer},
    {"расторгнут по соглашению сторон или по независящим от сторон обстоятельствам", independent},
}};

// The match covers punctuation as well: the entry on legal requirements ends in a full stop, and
// the same text without it is not found.
constexpr std::array<std::pair<std::string_view, termination_side>, 11> list_c = {{
    {"отказ выпускника от трудоустройства в связи с низким уровнем заработной платы", graduate},
    {"отказ выпускника от трудоустройства в связи с переездом, удаленностью места работы", graduate},
    {"отказ работодателя от трудоустройства в связи с неудовлетворенностью знаниями, умениями, навыками и "
     "компетенциями выпускника",
     employer},
    {"отказ работодателя от трудоустройства в связи с отсутствием вакансий/сокращением штата предприятия",
     employer},
    {"отказ работодателя от трудоустройства и выполнения условий договора (по иным причинам)", employer},
    {"по независящим причинам: выпускник находится под следствием, отбывает наказание", independent},
    {"по независящим причинам: выпускник осуществляет постоянный уход за ближайшим родственником",
     independent},
    {"по независящим причинам: супруг/супруга выпускника - военнослужащий, проходит службу на другой "
     "территории",
     independent},
    {"по независящим причинам: выпускнику присвоена инвалидность 1 или 2 группы", independent},
    {"по независящим причинам: несоблюдение требований законодательства к работникам (медицинские "
     "противопоказания, судимость, отказ в допуске к государственной тайне, не прошел аккредитацию "
     "специалиста и др.).",
     independent},
    {"по независящим причинам: смерть выпускника, тяжелое состояние здоровья", independent},
}};

// Keep the declared size equal to the number of entries. A size too large leaves empty strings at
// the end, and an empty text would then count as a listed value.
constexpr std::array<std::string_view, 16> list_d = {
    "трудоустроен у иного работодателя",
    "продолжает обучение",
    "будет трудоустроен у иного работодателя",
    "призван (будет призван) в Вооруженные Силы РФ",
    "находятся (будут находиться) в отпуске по уходу за ребенком",
    "индивидуальный предприниматель",
    "самозанятый",
    "не может трудоустроиться: находится под следствием, отбывает наказание",
    "не может трудоустроиться: ухаживает за больными родственниками, иные семейные обстоятельства",
    "не может трудоустроиться: смерть выпускника, тяжелое состояние здоровья",
    "не имеет мотивации к ведению трудовой деятельности и не планирует трудоустраиваться",
    "переехал (планирует переезд) за пределы РФ",
    "неофициально трудоустроен",
    "отсутствует спрос на специалистов в регионе, находится в поиске работы",
    "зарегистрирован в центрах занятости в качестве безработного (получает пособие по безработице)",
    "не планирует трудоустраиваться, в том числе по причинам получения иных социальных льгот",
};

// The size is a template parameter so that the 5 entries of list B and the 11 of list C share one
// search.
template <std::size_t size>
std::optional<termination_side> side_in(
    const std::array<std::pair<std::string_view, termination_side>, size>& list, std::string_view value) {
    for (const auto& [text, side] : list) {
        if (text == value) {
            return side;
        }
    }
    return std::nullopt;
}

/// The cells of columns 6 to 10 of one row, by their numbers.
struct state_cells {
    // Eleven slots let the column number serve as the index. Slots 0 to 5 stay null, so the
    // methods below may be asked only for columns 6 to 10. The pointers borrow from the form's
    // rows and own nothing.
    const cell* columns[11] = {};

    [[nodiscard]] bool is(int column, std::string_view text) const {
        return columns[column]->is_text() && columns[column]->text() == text;
    }
    [[nodiscard]] bool empty(int column) const { return columns[column]->is_empty(); }
    /// The text of a cell that holds one; a cell without a value matches no list.
    [[nodiscard]] std::optional<std::string_view> text(int column) const {
        if (columns[column]->is_empty()) {
            return std::nullopt;
        }
        // A cell with a value that is not text, such as a number, gives no text either, so it
        // fails every list test, yet `empty` is still false for it.
        return columns[column]->is_text() ? std::optional<std::string_view>(columns[column]->text())
                                          : std::nullopt;
    }
};

/// The rows for which `right` is false, each with the row reference and the message.
template <class Rule>
error_rows wrong_rows(const form_rows& rows, std::string_view file, const std::string& message, Rule right) {
    // The headers "6" to "10" are looked up once, before the row loop, so the columns may stand in
    // any order in the data.
    std::array<std::size_t, 11> positions{};
    for (int column = 6; column <= 10; ++column) {
        positions[static_cast<std::size_t>(column)] = rows.data.column_index(std::to_string(column));
    }
    error_rows errors;
    for (std::size_t row_idx = 0; row_idx < rows.data.row_count(); ++row_idx) {
        state_cells cells;
        for (int column = 6; column <= 10; ++column) {
            cells.columns[column] = &rows.data.rows[row_idx][positions[static_cast<std::size_t>(column)]];
        }
        if (!right(cells)) {
            // `sheet_rows` runs parallel to the data rows and gives the row number in the
            // workbook: if its entry for index 0 is 7, the error says "Строка 7". Dropping a row
            // from one of the two without the other would shift the references.
            errors.push_back({std::string(file), cell(line_location(rows.sheet_rows[row_idx])), message});
        }
    }
    return errors;
}

bool in_list_a(const state_cells& cells, int column) {
    const auto value = cells.text(column);
    return value && is_placement_in_force(*value);
}

}  // namespace

std::optional<termination_side> termination_kind(std::string_view value) {
    return side_in(list_b, value);
}

std::optional<termination_side> termination_reason(std::string_view value) {
    return side_in(list_c, value);
}

bool is_placement_in_force(std::string_view value) {
    return std::find(list_a.begin(), list_a.end(), value) != list_a.end();
}

bool is_situation_after_termination(std::string_view value) {
    return std::find(list_d.begin(), list_d.end(), value) != list_d.end();
}

// `column` is the header text, not a position; the combined check passes "5".
error_rows check_inn_target(const form_rows& rows, std::string_view column, std::string_view file,
                            std::string_view sheet) {
    const std::size_t inn_col = rows.data.column_index(column);
    const std::string message = fmt::format("ИНН на листе {} должен состоять из 10 или 12 цифр", sheet);
    error_rows errors;
    for (std::size_t row_idx = 0; row_idx < rows.data.row_count(); ++row_idx) {
        // Counts code points, not bytes, so a Cyrillic letter, two bytes in UTF-8, counts as one
        // character. A text of 11 characters is reported, one of 10 or 12 is not.
        const std::size_t length = code_point_count(rows.data.rows[row_idx][inn_col].to_text());
        if (length != 10 && length != 12) {
            errors.push_back({std::string(file), cell(line_location(rows.sheet_rows[row_idx])), message});
        }
    }
    return errors;
}

error_rows check_six_seven_target(const form_rows& rows, std::string_view file, std::string_view sheet) {
    const std::string message = fmt::format(
        "Если на листе {} в колонке 6 указано действует то в колонке 7 должно быть значение из списка "
        "указанных "
        "в шаблоне. Если в колонке 6 указано расторгнут то колонка 7 должна быть пустой.",
        sheet);
    return wrong_rows(rows, file, message, [](const state_cells& cells) {
        // Column 7 has to be truly empty for a terminated contract: a number there is an error
        // too, although it has no text.
        return (cells.is(6, in_force) && in_list_a(cells, 7)) || (cells.is(6, terminated) && cells.empty(7));
    });
}

error_rows check_six_ten_target(const form_rows& rows, std::string_view file, std::string_view sheet) {
    const std::string message = fmt::format(
        "Если на листе {}  в колонке 6 указано расторгнут то в колонках 8,9,10 должно быть значения из "
        "списка "
        "указанных в шаблоне. Если в колонке 6 указано действует то колонки 8,9,10 должны быть пустыми.",
        sheet);
    return wrong_rows(rows, file, message, [](const state_cells& cells) {
        if (cells.is(6, terminated)) {
            const auto kind = cells.text(8);
            const auto reason = cells.text(9);
            const auto after = cells.text(10);
            // Each optional is tested before it is dereferenced, and the `&&` chain stops at the
            // first failure. One missing or unlisted value among the three columns is enough to
            // report the row.
            return kind && termination_kind(*kind) && reason && termination_reason(*reason) && after &&
                   is_situation_after_termination(*after);
        }
        // Reached for every value of column 6 but "расторгнут", so this also reports rows where it
        // is neither of the two words.
        return cells.is(6, in_force) && cells.empty(8) && cells.empty(9) && cells.empty(10);
    });
}

error_rows check_employers_target(const form_rows& rows, std::string_view file, std::string_view sheet) {
    const std::string message = fmt::format(
        "Если на листе {}  в колонке 8 выбраны варианты «Расторгнут по инициативе работодателя…» то в "
        "колонке 9 "
        "должны быть только варианты «Отказ работодателя…»;если в колонке 8 выбраны варианты «Расторгнут по "
        "инициативе выпускника…» то в колонке 9 должны быть только варианты «Отказ выпускника…»;если в "
        "колонке 8 "
        "выбраны варианты «Расторгнут соглашению сторон…» то в колонке 9 должны быть только варианты «По "
        "независящим причинам…».",
        sheet);
    return wrong_rows(rows, file, message, [](const state_cells& cells) {
        // A contract in force has no termination to compare; `check_six_ten_target` already
        // requires its columns 8 and 9 to be empty.
        if (cells.is(6, in_force)) {
            return true;
        }
        const auto kind = cells.text(8);
        const auto reason = cells.text(9);
        // A terminated row with column 8 or 9 blank is therefore reported here as well as by
        // `check_six_ten_target`.
        if (!kind || !reason) {
            return false;
        }
        const auto kind_side = termination_kind(*kind);
        const auto reason_side = termination_reason(*reason);
        // Both sides must exist before they are compared, since two unlisted values would
        // otherwise have nothing to compare. A kind of `employer` with a reason of `graduate`
        // gives false, and so an error.
        return kind_side && reason_side && *kind_side == *reason_side;
    });
}

error_rows check_error_target_september_2025(const form_rows& main, const form_rows& target,
                                             std::string_view file) {
    // Returns before any column lookup or shared check, so a sheet without rows yields no errors
    // whatever `main` holds.
    if (target.data.rows.empty()) {
        return {};
    }
    error_rows errors = check_sub_sheet_september_2025(main, target, file, target_sheet_name);
    // A braced list is evaluated from left to right, which fixes the order of the errors: by check
    // first, then by row. A row can appear several times: with "действует" in column 6, column 7
    // empty and column 8 filled, it fails the second and third checks here but passes the fourth.
    for (auto&& more : {check_inn_target(target, "5", file, target_sheet_name),
                        check_six_seven_target(target, file, target_sheet_name),
                        check_six_ten_target(target, file, target_sheet_name),
                        check_employers_target(target, file, target_sheet_name)}) {
        errors.insert(errors.end(), more.begin(), more.end());
    }
    return errors;
}

}  // namespace orvella::monitoring
