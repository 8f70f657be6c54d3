/*
 * Runs the writing of a charts workbook and folds what came of it into the outcome of a run whose
 * other workbooks are written. The callback's return value or exception picks a note, which is put
 * after the run's own text; failures also turn the box into an error box.
 */
#include "common/charts_outcome.hpp"

#include <exception>
#include <new>  // std::bad_alloc
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "common/failures.hpp"
#include "common/messages.hpp"
#include "common/paths.hpp"

namespace orvella {

namespace {

std::string error_reason(const std::error_code& code) {
    if (is_access_denied(code)) {
        return messages::close_excel(render_error_tuple(code));
    }
    return "ошибка " + render_error_tuple(code);
}

// Works on a copy, so the run's outcome stays as it was. The blank line is added only after
// existing text: an empty text gives the note alone.
outcome with_note(const outcome& run_outcome, outcome::box kind, std::string_view note) {
    std::string text = run_outcome.text;
    if (!text.empty()) {
        text += "\n\n";
    }
    text += note;
    return {kind, std::move(text)};
}

}  // namespace

outcome add_charts(const outcome& run_outcome, const std::filesystem::path& target,
                   const std::function<bool()>& write, std::string_view nothing_text) {
    const std::string name = path_utf8(target.filename());
    const auto failed = [&](std::string_view reason) {
        return with_note(run_outcome, outcome::box::error,
                         fmt::format("Книгу графиков «{}» записать не удалось: {}. Остальные книги записаны.",
                                     name, reason));
    };
    try {
        if (!write()) {
            return nothing_text.empty() ? run_outcome
                                        : with_note(run_outcome, run_outcome.kind, nothing_text);
        }
    } catch (const cancelled&) {
        // `cancelled` is no std::exception, so without its own clause it would leave this function
        // and the run's message would be lost.
        return with_note(
            run_outcome, run_outcome.kind,
            fmt::format("Запись графиков отменена: книга «{}» не записана. Остальные книги записаны.", name));
    } catch (const cannot_write& e) {
        // Must come before the std::exception clause: cannot_write derives from it, and what()
        // there would replace the reason built from the code.
        return failed(error_reason(e.code()));
    } catch (const std::system_error& e) {
        // std::filesystem::filesystem_error is one too.
        return failed(error_reason(e.code()));
    } catch (const std::bad_alloc&) {
        return failed("не хватает памяти");
    } catch (const std::exception& e) {
        return failed(e.what());
    }
    return with_note(run_outcome, run_outcome.kind, fmt::format("Графики записаны в книгу «{}».", name));
}

}  // namespace orvella
