/*
 * Checks the wording users see when a run fails, from Python-style renderings of values up to
 * complete messages with a system reason. The render functions and quote_text turn cells and error
 * codes into text, which the message functions then put into fixed Russian sentences. The _for
 * variants take an error code and append what system_reason says about it, so its empty answer
 * decides whether a message gains a second line. Comparisons are exact, down to blanks and line
 * breaks.
 */
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "common/failures.hpp"
#include "common/messages.hpp"
#include "common/system_reason.hpp"

namespace orvella {
namespace {

TEST(messages, tuple_set_and_list_forms) {
    // A tuple of one element keeps its trailing comma, as in Python, where the comma makes the
    // tuple.
    EXPECT_EQ(render_tuple("Вакансия"), "('Вакансия',)");
    EXPECT_EQ(render_tuple(std::vector<cell>{cell(13), cell("Permission denied")}),
              "(13, 'Permission denied')");
    EXPECT_EQ(render_error_tuple(std::make_error_code(std::errc::permission_denied)),
              "(13, 'Permission denied')");
    // The empty set has a form of its own because {} is an empty dictionary in Python.
    EXPECT_EQ(render_set({}), "set()");
    EXPECT_EQ(render_set({cell("a"), cell("b")}), "{'a', 'b'}");
    EXPECT_EQ(render_set({cell("B"), cell(2023), cell(1.5)}), "{'B', 2023, 1.5}");
    EXPECT_EQ(render_list({cell("a"), cell("b")}), "['a', 'b']");
    EXPECT_EQ(render_list({}), "[]");
    EXPECT_EQ(render_set({cell("a"), cell("a")}), "{'a'}") << "a set shows each name once";
}

TEST(messages, quoted_texts_escape_like_python) {
    struct row {
        const char* text;
        const char* quoted;
    };
    // Single quotes are the default, and double quotes are used when the text holds a single quote
    // but no double one. With both present, single quotes stay and the inner one is escaped. The
    // two bytes of a no-break space form one character and give one escape, \xa0, while invalid
    // UTF-8 is escaped byte by byte, so C0 AF gives \xc0\xaf.
    for (const row r : {row{"plain", "'plain'"}, row{"it's", "\"it's\""},
                        row{"both ' and \"", "'both \\' and \"'"}, row{"a\\b", "'a\\\\b'"},
                        row{"line\nbreak\t", "'line\\nbreak\\t'"}, row{"nbsp\xC2\xA0", "'nbsp\\xa0'"},
                        row{"\x01", "'\\x01'"}, row{"Ёж", "'Ёж'"}, row{"\xFF", "'\\xff'"},
                        row{"\xC0\xAF", "'\\xc0\\xaf'"}, row{"\xED\xA0\x80", "'\\xed\\xa0\\x80'"}}) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(quote_text(r.text), r.quoted);
    }
}

// The jobs' and the front ends' tests compare what they show with these constants, so each
// constant is written out here once, byte for byte.
TEST(messages, shared_texts_are_exact) {
    EXPECT_EQ(messages::window_title, "Орвелла Подсчет данных по трудоустройству выпускников");
    EXPECT_EQ(messages::not_chosen, "Не выбрано");
    EXPECT_EQ(messages::choose_files, "Выберите файлы с данными и папку куда будет генерироваться файл");
    EXPECT_EQ(messages::success, "Данные успешно обработаны.Ошибок не обнаружено");
    EXPECT_EQ(messages::not_found(render_tuple("Вакансия")), "Не найдено значение ('Вакансия',)");
    EXPECT_EQ(messages::close_excel("(13, 'Permission denied')"),
              "Закройте открытые файлы Excel (13, 'Permission denied')");
    // The line break followed by a blank belongs to the text, here and in the message below.
    EXPECT_EQ(messages::move_input_to_root,
              "Перенесите файлы которые вы хотите обработать в корень диска. Проблема может быть\n в слишком "
              "длинном пути к обрабатываемым файлам");
    EXPECT_EQ(messages::choose_short_output,
              "Укажите в качестве конечной папки, папку в корне диска с коротким названием. Проблема может "
              "быть\n в слишком длинном пути к создаваемому файлу");
}

TEST(messages, unchosen_optional_files) {
    // The match is exact, so the placeholder with one trailing blank counts as a chosen path,
    // while an empty text does not.
    EXPECT_TRUE(is_not_chosen("Не выбрано"));
    EXPECT_TRUE(is_not_chosen(""));
    EXPECT_FALSE(is_not_chosen("Не выбрано "));
    EXPECT_FALSE(is_not_chosen("/data/org.xlsx"));
}

TEST(failures, classify_platform_errors) {
    EXPECT_TRUE(is_access_denied(std::make_error_code(std::errc::permission_denied)));
    EXPECT_TRUE(is_not_found(std::make_error_code(std::errc::no_such_file_or_directory)));
    // A path that is too long counts as not found, so callers handle both causes in the same
    // branch.
    EXPECT_TRUE(is_not_found(std::make_error_code(std::errc::filename_too_long)));
    EXPECT_FALSE(is_not_found(std::make_error_code(std::errc::permission_denied)));
}

TEST(system_reason, words_the_causes_a_run_meets_in_russian_and_leaves_others_out) {
    struct row {
        std::error_code code;
        std::string reason;
    };
    // The last two rows, a cause without wording and a code without an error, must give an empty
    // reason.
    std::vector<row> rows{
        row{std::make_error_code(std::errc::no_space_on_device), "Нет места на диске"},
        row{std::make_error_code(std::errc::read_only_file_system), "Диск доступен только для чтения"},
        row{std::make_error_code(std::errc::is_a_directory), "Имя файла занято папкой"},
        row{std::make_error_code(std::errc::permission_denied),
            "Нет доступа: файл открыт в другой программе или нет прав на запись"},
        row{std::make_error_code(std::errc::filename_too_long), "Слишком длинный путь или имя файла"},
        row{std::make_error_code(std::errc::network_down), ""},
        row{std::error_code(), ""},
    };
#ifdef _WIN32
    // A raw system code has to lead to the same wording as the portable condition above.
    rows.push_back({std::error_code(112, std::system_category()), "Нет места на диске"});  // ERROR_DISK_FULL
#else
    // The system's own codes, as the file functions report them.
    rows.push_back({std::error_code(ENOSPC, std::system_category()), "Нет места на диске"});
    // An exhausted quota has its own code and wording, distinct from a full disk.
    rows.push_back({std::error_code(EDQUOT, std::system_category()), "Нет места на диске (исчерпана квота)"});
#endif
    for (const row& r : rows) {
        SCOPED_TRACE(r.code.message());
        EXPECT_EQ(system_reason(r.code), r.reason);
    }
}

TEST(messages, the_catch_all_texts_keep_their_wording_and_add_the_reason_on_a_line_of_its_own) {
    const std::string output_text(messages::choose_short_output);
    // A known cause adds a line break and the reason. The next check uses a cause without wording,
    // where the text must stay as it is, without a trailing line break.
    EXPECT_EQ(messages::choose_short_output_for(std::make_error_code(std::errc::no_space_on_device)),
              output_text + "\nНет места на диске");
    EXPECT_EQ(messages::choose_short_output_for(std::make_error_code(std::errc::network_down)), output_text);
    const std::error_code denied = std::make_error_code(std::errc::permission_denied);
    // The error tuple stays inside the sentence and the reason follows on the next line, so the
    // cause appears both in its raw form and in words.
    EXPECT_EQ(messages::close_excel_for(denied),
              messages::close_excel(render_error_tuple(denied)) +
                  "\nНет доступа: файл открыт в другой программе или нет прав на запись");
}

}  // namespace
}  // namespace orvella
