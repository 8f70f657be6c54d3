// Times the workbook writers and the reader on a vacancy list of realistic size.
//
// Generates a deterministic table shaped like the region's vacancy list (53 columns of Russian
// texts, numbers, dates as text and links), then, each in a process of its own so that the peak
// memory of one step does not hide another's:
//   write_table   the program's table writer (for a table this big, the streaming writer);
//   bare_loop     a plain libxlsxwriter loop over the same cells (worksheet_write_string /
//                 worksheet_write_number, header bold), in constant-memory mode, the mode the
//                 table writer used before it streamed big tables itself;
//   bare_loop_in_memory  the same loop with every cell held in memory (libxlsxwriter's default);
//   bare_loop_links      the bare loop writing the link texts as hyperlinks, as the table writer does;
//   read_sheet    the program's reader, reading back the table writer's file in text mode;
//   deflate_isal2, deflate_isal1, deflate_zlib6, deflate_zlib1
//                 one sheet part (the table writer's sheet XML, inflated first, not timed)
//                 compressed in 1 MiB pieces by each method, on one thread.
// Prints one TSV line per step: name, wall-clock seconds, peak resident memory in MB (of the
// step's process, its generated input included), and processor seconds, which a busy machine
// disturbs less than the wall clock.
//
// Usage: orvella_xlsx_bench [--rows N] [--out DIR] [--only STEP[,STEP...]]

#include <sys/resource.h>  // getrusage, wait4
#include <sys/wait.h>
#include <unistd.h>  // fork

#include <xlsxwriter.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "common/table.hpp"
#include "vacancy_contract/vacancy_columns.hpp"
#include "xlsx/deflate.hpp"
#include "xlsx/table_writer.hpp"
#include "xlsx/xlsx_reader.hpp"
#include "xlsx/zip_archive.hpp"

namespace {

namespace fs = std::filesystem;
using orvella::cell;
using orvella::table;

/// A deterministic source of choices: the engine's output is fixed by the standard, and the
/// choices are taken from it by plain arithmetic, so every platform builds the same table.
class chooser {
  public:
    explicit chooser(std::uint64_t seed) : engine_(seed) {}
    // The remainder maps a raw 64-bit draw onto 0 to count - 1, so count must not be zero: a
    // remainder by zero is undefined. Each call uses up one engine value, which means that an
    // added, removed or moved call changes every later choice in the table.
    std::size_t below(std::size_t count) { return static_cast<std::size_t>(engine_() % count); }
    // The returned view points into the caller's array, not into the chooser. The arrays here are
    // constants over string literals, so a view stays valid for the whole run.
    template <std::size_t N>
    std::string_view pick(const std::array<std::string_view, N>& items) {
        return items[below(N)];
    }
    // The draw lies in 0 to 99, so chance(30) holds for the thirty draws 0 to 29; 0 never holds
    // and 100 always does. A value is drawn in every case, even when the answer is certain.
    bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }

  private:
    std::mt19937_64 engine_;
};

constexpr std::array<std::string_view, 24> titles{"Повар",
                                                  "Продавец-кассир",
                                                  "Водитель автомобиля",
                                                  "Врач-терапевт участковый",
                                                  "Учитель математики",
                                                  "Менеджер по продажам",
                                                  "Слесарь-ремонтник",
                                                  "Электромонтер по ремонту",
                                                  "Бухгалтер",
                                                  "Инженер-конструктор",
                                                  "Медицинская сестра",
                                                  "Оператор станков с ЧПУ",
                                                  "Кладовщик",
                                                  "Сварщик ручной дуговой сварки",
                                                  "Уборщик производственных помещений",
                                                  "Программист",
                                                  "Воспитатель",
                                                  "Фармацевт",
                                                  "Монтажник",
                                                  "Охранник",
                                                  "Тракторист",
                                                  "Официант",
                                                  "Парикмахер",
                                                  "Инспектор отдела кадров"};
constexpr std::array<std::string_view, 12> spheres{"Здравоохранение и социальное обеспечение",
                                                   "Образование, наука",
                                                   "Продажи, закупки, снабжение, торговля",
                                                   "Транспорт, автобизнес, логистика, склад, ВЭД",
                                                   "Строительство, ремонт, стройматериалы, недвижимость",
                                                   "Производство",
                                                   "Сельское хозяйство, экология, ветеринария",
                                                   "Работы, не требующие квалификации",
                                                   "Информационные технологии, телекоммуникации, связь",
                                                   "Государственная служба, некоммерческие организации",
                                                   "Гостиницы, рестораны, общепит, кейтеринг",
                                                   "Безопасность, службы охраны"};
constexpr std::array<std::string_view, 10> towns{
    "г. Ярославль", "г. Рыбинск",          "г. Переславль-Залесский", "г. Ростов",  "г. Тутаев",
    "г. Углич",     "пос. Борисоглебский", "г. Гаврилов-Ям",          "г. Данилов", "г. Пошехонье"};
constexpr std::array<std::string_view, 12> streets{
    "ул. Ленина",       "пр-кт Октября",         "ул. Советская", "ул. Свободы",
    "Московский пр-кт", "ул. Чкалова",           "ул. Победы",    "ул. Кирова",
    "ул. Некрасова",    "Красноперекопская ул.", "ул. Труда",     "ш. Тутаевское"};
constexpr std::array<std::string_view, 40> words{"опыт",
                                                 "работы",
                                                 "в",
                                                 "сфере",
                                                 "приветствуется",
                                                 "ответственность",
                                                 "коммуникабельность",
                                                 "знание",
                                                 "ПК",
                                                 "на",
                                                 "уровне",
                                                 "уверенного",
                                                 "пользователя",
                                                 "соблюдение",
                                                 "трудовой",
                                                 "дисциплины",
                                                 "выполнение",
                                                 "должностных",
                                                 "обязанностей",
                                                 "наличие",
                                                 "медицинской",
                                                 "книжки",
                                                 "готовность",
                                                 "к",
                                                 "обучению",
                                                 "внимательность",
                                                 "аккуратность",
                                                 "официальное",
                                                 "трудоустройство",
                                                 "по",
                                                 "ТК",
                                                 "РФ",
                                                 "социальный",
                                                 "пакет",
                                                 "бесплатное",
                                                 "питание",
                                                 "корпоративный",
                                                 "транспорт",
                                                 "премии",
                                                 "стабильная"};
constexpr std::array<std::string_view, 4> schedules{"Полный рабочий день", "Сменный график", "Гибкий график",
                                                    "Неполный рабочий день"};
constexpr std::array<std::string_view, 3> busy{"Полная занятость", "Частичная занятость", "Временная"};
constexpr std::array<std::string_view, 5> education{"Высшее", "Среднее профессиональное", "Среднее",
                                                    "Незаконченное высшее", "Не указано"};
constexpr std::array<std::string_view, 4> company_kinds{"ООО", "АО", "ГУЗ ЯО", "ИП"};
constexpr std::array<std::string_view, 16> company_words{
    "Северный", "Волга",      "Ярославский", "Промтех",      "Стройинвест", "Агрокомплекс",
    "Медцентр", "Логистик",   "Русь",        "Энергосервис", "Технопарк",   "Хлебозавод",
    "Моторный", "Лакокраска", "Шинный",      "Полимер"};
constexpr std::array<std::string_view, 3> yes_no{"Да", "Нет", ""};

// Words are drawn with repetition and joined by single blanks, so three words give two blanks and
// a closing full stop. A count of zero still yields the full stop alone.
std::string sentence(chooser& choose, std::size_t word_count) {
    std::string text;
    for (std::size_t idx = 0; idx < word_count; ++idx) {
        if (idx != 0) {
            text += ' ';
        }
        text += choose.pick(words);
    }
    text += '.';
    return text;
}

// Digits are drawn one by one, so the result may begin with zeros. It is kept as text for that
// reason: a number would lose them and with them the fixed length.
std::string digits(chooser& choose, std::size_t count) {
    std::string text(count, '0');
    for (char& digit : text) {
        digit = static_cast<char>('0' + choose.below(10));
    }
    return text;
}

std::string date_text(chooser& choose) {
    char buffer[32];
    // Days stop at 28 so that every month has the chosen day, and %02zu pads both parts, as in
    // 2025-03-07.
    std::snprintf(buffer, sizeof buffer, "2025-%02zu-%02zu", 1 + choose.below(12), 1 + choose.below(28));
    return buffer;
}

/// Builds the vacancy list: `rows` rows of the prepared vacancy table's 53 columns.
table make_vacancies(std::size_t rows) {
    // The seed is fixed because every step builds the table again in its own process: only equal
    // draws make the writers work on equal cells and their figures comparable. Another seed or
    // another order of draws makes results incomparable with earlier runs.
    chooser choose(20250915);
    table data;
    // The headers come from the shared column list, while the values below are appended by
    // position. A change in that list therefore needs the matching change in the row code.
    for (const std::string_view name : orvella::vacancy_contract::prepared_columns) {
        data.columns.emplace_back(name);
    }
    // A pool of employers, as a region has a few thousand of them.
    struct employer {
        // These texts belong together: each row copies them from one employer, so name, numbers,
        // site and contacts agree within a row and recur in other rows of the same employer.
        std::string name, short_name, inn, kpp, ogrn, site, email, phone;
    };
    std::vector<employer> employers;
    // The pool is filled completely before any row is made and is not changed afterwards, which
    // keeps the references that the rows take into it valid.
    for (int idx = 0; idx < 2'500; ++idx) {
        employer one;
        one.short_name =
            std::string(choose.pick(company_words)) + " " + std::string(choose.pick(company_words));
        one.name = std::string(choose.pick(company_kinds)) + " «" + one.short_name + "»";
        one.inn = digits(choose, 10);
        one.kpp = digits(choose, 9);
        // The leading 1 and twelve digits make 13 characters. The same text is used again in each
        // row, as a column and inside the company and vacancy links.
        one.ogrn = "1" + digits(choose, 12);
        // The first letter runs through the alphabet with the index: 0 gives a, 25 gives z and 26
        // gives a again. The four digits are drawn only when the employer gets a site, so the
        // number of draws differs between employers.
        one.site = choose.chance(60) ? "https://" + std::string(1, static_cast<char>('a' + idx % 26)) +
                                           digits(choose, 4) + ".ru"
                                     : "";
        one.email = "hr" + digits(choose, 3) + "@example.ru";
        one.phone = "+7(4852)" + digits(choose, 7);
        employers.push_back(std::move(one));
    }
    data.rows.reserve(rows);
    for (std::size_t row_idx = 0; row_idx < rows; ++row_idx) {
        // Employers are drawn with repetition: at the default 50'000 rows, each of the 2'500
        // appears about 20 times, so texts repeat across rows as well as differ.
        const employer& who = employers[choose.below(employers.size())];
        // The result runs from 16'242 to 135'242 in steps of 1'000. It is held as a signed 64-bit
        // number, and the salary text, the number cell and the salary band are all derived from
        // it.
        const auto min_salary = static_cast<std::int64_t>(16'242 + choose.below(120) * 1'000);
        // The number has the shape 8-4-4 digits. It is built once because both the id column and
        // the vacancy link at the end of the row need the same one.
        const std::string id = digits(choose, 8) + "-" + digits(choose, 4) + "-" + digits(choose, 4);
        orvella::table_row values;
        values.reserve(data.columns.size());
        values.emplace_back(date_text(choose));      // Дата размещения вакансии
        values.emplace_back(date_text(choose));      // Дата изменения вакансии
        values.emplace_back("Ярославская область");  // Регион
        values.emplace_back(choose.pick(titles));    // Вакансия
        values.emplace_back(choose.pick(spheres));   // Сфера деятельности
        values.emplace_back(static_cast<std::int64_t>(1 + choose.below(5)));  // Количество рабочих мест
        values.emplace_back("от " + std::to_string(min_salary) + " до " +
                            std::to_string(min_salary + 10'000));  // Зарплата
        values.emplace_back(min_salary);                           // Минимальная зарплата
        // The band follows from the minimum salary with strict upper bounds: 24'242 falls into the
        // first, 25'242 and 49'242 into the second, and 50'242 into the last.
        values.emplace_back(min_salary < 25'000   ? "До 25 тысяч"
                            : min_salary < 50'000 ? "25-50 тысяч"
                                                  : "50-75 тысяч");
        values.emplace_back(choose.pick(schedules));
        values.emplace_back(choose.pick(busy));
        values.emplace_back(choose.pick(education));
        values.emplace_back(choose.chance(30) ? sentence(choose, 3) : "");  // Требуемая специализация
        // The length varies from 20 to 79 words, which makes this the longest text of the row and
        // gives the writers cells of very different sizes.
        values.emplace_back(sentence(choose, 20 + choose.below(60)));  // Требования
        values.emplace_back(choose.chance(70) ? sentence(choose, 10 + choose.below(30)) : "");  // Бонусы
        // One pass fills one of six neighbouring columns. The bound has to match the column list,
        // or every value after it moves to a wrong column.
        for (int flag = 0; flag < 6; ++flag) {  // Жилье от организации … Квотируемое место
            values.emplace_back(choose.pick(yes_no));
        }
        values.emplace_back(choose.chance(10) ? "['Инвалиды', 'Выпускники']" : "");  // Социально защищенная
        values.emplace_back(choose.pick(yes_no));
        values.emplace_back(choose.pick(yes_no));
        values.emplace_back(static_cast<std::int64_t>(choose.below(6)));  // опыт в годах
        values.emplace_back(choose.pick(yes_no));
        values.emplace_back(choose.chance(20) ? "Справка об отсутствии судимости" : "");
        values.emplace_back(choose.chance(15) ? "B, C" : "");
        values.emplace_back(choose.chance(10) ? "Английский язык" : "");
        values.emplace_back(choose.chance(50) ? sentence(choose, 6) : "");  // хардскиллы
        values.emplace_back(choose.chance(50) ? sentence(choose, 5) : "");  // софтскиллы
        values.emplace_back(choose.chance(80) ? "Работодатель" : "Центр занятости населения");
        values.emplace_back("Проверена");
        values.emplace_back(choose.chance(50) ? "Малое предприятие" : "Крупное предприятие");
        values.emplace_back(who.name);
        values.emplace_back(who.short_name);
        // The town is drawn once and used twice, so the municipality column and the address name
        // the same place.
        const std::string_view town = choose.pick(towns);
        values.emplace_back(town);  // Муниципалитет
        values.emplace_back("Россия, Ярославская область, " + std::string(town) + ", " +
                            std::string(choose.pick(streets)) + ", д. " +
                            std::to_string(1 + choose.below(120)));
        values.emplace_back(choose.chance(30) ? "Остановка общественного транспорта рядом" : "");
        values.emplace_back(who.inn);
        values.emplace_back(who.kpp);
        values.emplace_back(who.ogrn);
        values.emplace_back(choose.chance(50) ? "Иванова Мария Петровна" : "");
        values.emplace_back(who.phone);
        values.emplace_back(who.email);
        values.emplace_back(who.email);
        values.emplace_back("https://trudvsem.ru/company/" + who.ogrn);  // Профиль работодателя
        values.emplace_back(who.site);                                   // Сайт работодателя
        // Coordinates arrive as decimal texts in the export's JSON, so they are read from text here
        // too (a sum such as 57.0 + 0.123456 would give doubles that no export holds).
        values.emplace_back(std::strtod(fmt::format("57.{:06}", choose.below(1'000'000)).c_str(), nullptr));
        values.emplace_back(std::strtod(fmt::format("39.{:06}", choose.below(1'000'000)).c_str(), nullptr));
        values.emplace_back(id);
        values.emplace_back(who.ogrn);
        // The link is put together from the two values just stored, so it always matches the id
        // and employer columns of its own row.
        values.emplace_back("https://trudvsem.ru/vacancy/card/" + who.ogrn + "/" + id);
        // Empty texts are empty cells, as the prepared table holds them.
        for (cell& value : values) {
            if (value.is_text() && value.text().empty()) {
                // The cell is replaced in place, not removed, so the later cells keep their
                // columns and the size check below still sees a full row.
                value = cell();
            }
        }
        // This catches a value added or dropped above without its column, or the reverse. It
        // compares counts only: two values in swapped places pass. The exception ends the step's
        // process with a failure instead of timing a crooked table.
        if (values.size() != data.columns.size()) {
            throw std::logic_error("a generated row has " + std::to_string(values.size()) + " cells");
        }
        data.rows.push_back(std::move(values));
    }
    return data;
}

/// The same cells written by a plain libxlsxwriter loop: no cutting, no checks; with `links`, the
/// link texts (while the sheet takes more) are written as hyperlinks as the table writer does.
void bare_loop(const fs::path& file, const table& data, bool constant_memory, bool links) {
    // The braces set every option to zero, libxlsxwriter's default, so the memory mode is the only
    // setting in which two runs of this loop differ.
    lxw_workbook_options options{};
    options.constant_memory = constant_memory ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* book = workbook_new_opt(file.c_str(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Sheet1");
    lxw_format* header = workbook_add_format(book);
    format_set_bold(header);
    format_set_border(header, LXW_BORDER_THIN);
    format_set_align(header, LXW_ALIGN_CENTER);
    format_set_align(header, LXW_ALIGN_VERTICAL_TOP);
    // The header goes first and the rows follow from top to bottom because constant-memory mode
    // demands it: the library writes a row out once a later one is begun, and cells sent to an
    // earlier row are then lost.
    for (std::size_t col_idx = 0; col_idx < data.columns.size(); ++col_idx) {
        worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(col_idx), data.columns[col_idx].c_str(),
                               header);
    }
    // Links are counted over the whole sheet. Once the limit is reached, further link texts fall
    // through to the plain string branch, so no cell is dropped.
    std::size_t link_count = 0;
    // One string serves all the cells, so its buffer is reused and the loop does not allocate for
    // each text.
    std::string text;
    for (std::size_t row_idx = 0; row_idx < data.rows.size(); ++row_idx) {
        // Sheet row 0 holds the header, so data row 0 goes to sheet row 1.
        const auto sheet_row = static_cast<lxw_row_t>(row_idx + 1);
        const orvella::table_row& values = data.rows[row_idx];
        for (std::size_t col_idx = 0; col_idx < values.size(); ++col_idx) {
            const cell& value = values[col_idx];
            const auto col = static_cast<lxw_col_t>(col_idx);
            if (value.is_text()) {
                text.assign(value.text());  // libxlsxwriter takes C strings
            }
            // is_text() has to be tested first: for other cells the string still holds the text of
            // an earlier cell. The cheap tests also come before is_link_text(), which looks at the
            // text itself. A cell that is neither text nor number matches no branch and is not
            // written.
            if (value.is_text() && links && link_count < orvella::max_hyperlinks_per_sheet &&
                orvella::is_link_text(text)) {
                // The text is passed twice, as the target and as the string shown in the cell; the
                // null pointers stand for the format and the tooltip.
                worksheet_write_url_opt(sheet, sheet_row, col, text.c_str(), nullptr, text.c_str(), nullptr);
                ++link_count;
            } else if (value.is_text()) {
                worksheet_write_string(sheet, sheet_row, col, text.c_str(), nullptr);
            } else if (value.is_number()) {
                worksheet_write_number(sheet, sheet_row, col, value.number(), nullptr);
            }
        }
    }
    // Closing is where the library assembles the package, so it is part of the work being timed.
    // It also frees the workbook with its sheets and formats, on failure too, so nothing is left
    // to release before the throw.
    if (workbook_close(book) != LXW_NO_ERROR) {
        throw std::runtime_error("libxlsxwriter could not write " + file.string());
    }
}

/// The inflated bytes of a package's first sheet part.
std::string sheet_part(const fs::path& package) {
    orvella::xlsx_detail::zip_archive zip(package);
    std::string xml;
    zip.read_part("xl/worksheets/sheet1.xml", [&](const char* data, std::size_t size) {
        // The part arrives in pieces and is joined here, so the whole inflated sheet is held in
        // memory. That counts towards the peak of the deflate steps.
        xml.append(data, size);
        return true;
    });
    return xml;
}

/// Compresses the part in 1 MiB pieces, as the streaming writer hands its blocks over; returns
/// the compressed size.
std::size_t deflate_part(const std::string& xml, orvella::xlsx_detail::deflate_method method) {
    // One stream serves all the pieces, so they form a single compressed result and must be handed
    // over in order.
    orvella::xlsx_detail::deflate_stream stream(method);
    std::string packed;
    std::size_t total = 0;
    constexpr std::size_t piece = std::size_t{1} << 20;
    for (std::size_t pos = 0; pos < xml.size(); pos += piece) {
        // Clearing makes the size added below that of the current piece alone, and lets the buffer
        // be reused.
        packed.clear();
        // The second argument marks the last piece. With 2.5 MiB the positions are 0, 1 and 2 MiB;
        // substr cuts the third piece to 0.5 MiB, and 3 >= 2.5 marks it as last. With exactly 2
        // MiB the second piece is the last, so no empty piece follows. An empty part never enters
        // the loop and gives 0.
        stream.compress(std::string_view(xml).substr(pos, piece), pos + piece >= xml.size(), packed);
        total += packed.size();
    }
    return total;
}

/// Wall-clock and processor seconds of one piece of work.
struct timing {
    double wall = 0;
    double cpu = 0;
};

// The sum covers user and system time of the whole process since its start, with all its threads,
// so only the difference of two readings says something about a piece of work.
double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& value) {
        return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The processor clock is read first and last, around the wall clock: the values in the braces are
// evaluated from left to right. The work runs once, and an exception from it passes through
// without a result.
timing timed(const std::function<void()>& work) {
    const double cpu_start = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    work();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            cpu_seconds() - cpu_start};
}

/// Runs one step in a child process and prints its line: the child times the step itself (after
/// building its input) and the parent takes the child's peak memory from the kernel.
bool run_step(const std::string& name, const std::function<timing()>& step) {
    // The child receives a copy of whatever is still buffered, so the buffer is emptied first;
    // otherwise a line could come out twice.
    std::fflush(stdout);
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        return false;
    }
    const pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        close(pipe_ends[0]);
        int status = 0;
        // No exception may leave this branch: the child would unwind into main as a second copy of
        // the program. A failure becomes a message and exit status 1, which the parent turns into
        // a failed step.
        try {
            const timing took = step();
            // The two times travel as one short text with a blank between them, such as "0.512000
            // 0.498000". That is far below the size a pipe takes in one piece, so a single write
            // is enough.
            const std::string text = std::to_string(took.wall) + " " + std::to_string(took.cpu);
            if (write(pipe_ends[1], text.data(), text.size()) < 0) {
                status = 1;
            }
        } catch (const std::exception& e) {
            std::cerr << name << ": " << e.what() << '\n';
            status = 1;
        }
        close(pipe_ends[1]);
        // The child ends here without running exit handlers or static destructors it inherited
        // from the parent, and never returns into main's list of steps.
        std::_Exit(status);
    }
    // The parent must give up its own writing end before it reads. While any writing end is open,
    // read() waits for more data, and the loop below would never see the end.
    close(pipe_ends[1]);
    std::string text;
    char buffer[64];
    // Reading goes on until the child has closed its end, which gives 0, or until an error gives a
    // negative count. A child that failed may have sent nothing.
    for (ssize_t got = 0; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipe_ends[0]);
    int status = 0;
    rusage usage{};
    // wait4 both collects the child and returns the resource usage of that child alone, so the
    // peak of an earlier step cannot leak in. A child ended by a signal, for instance for lack of
    // memory, has not exited normally and counts as failed too.
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << name << " failed\n";
        return false;
    }
    const double peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
    // For "0.512000 0.498000" the blank is at position 8: the part before it is the wall time, the
    // part after it the processor time. This must match the order in which the child writes them.
    const std::size_t blank = text.find(' ');
    std::printf("%s\t%.3f\t%.1f\t%.3f\n", name.c_str(), std::stod(text.substr(0, blank)), peak_mb,
                std::stod(text.substr(blank + 1)));
    std::fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t rows = 50'000;
    fs::path out = fs::temp_directory_path() / "orvella-xlsx-bench";
    std::string only;
    for (int idx = 1; idx < argc; ++idx) {
        const std::string_view arg = argv[idx];
        // An option is accepted only if a value follows it, so a trailing --rows ends in the usage
        // message and exit status 2, like an unknown argument.
        if (arg == "--rows" && idx + 1 < argc) {
            rows = std::stoul(argv[++idx]);
        } else if (arg == "--out" && idx + 1 < argc) {
            out = argv[++idx];
        } else if (arg == "--only" && idx + 1 < argc) {
            only = argv[++idx];
        } else {
            std::cerr << "usage: orvella_xlsx_bench [--rows N] [--out DIR] [--only STEP]\n";
            return 2;
        }
    }
    fs::create_directories(out);
    const fs::path ours = out / "table_writer.xlsx";
    const fs::path bare = out / "bare_loop.xlsx";
    const fs::path bare_in_memory = out / "bare_loop_in_memory.xlsx";
    const fs::path bare_links = out / "bare_loop_links.xlsx";
    // The header row counts as well: 50'000 rows of 53 columns make 50'001 * 53 = 2'650'053 cells
    // to compare with the threshold. The bare loop with and without links follows this choice,
    // while the in-memory step always passes false.
    const bool constant_memory =
        (rows + 1) * orvella::vacancy_contract::prepared_columns.size() > orvella::constant_memory_cells;

    const auto wanted = [&](std::string_view name) {
        if (only.empty()) {
            return true;
        }
        // The commas around both the list and the name make only whole names match: ",bare_loop,"
        // is not found in ",bare_loop_links,", though the bare name would be. Blanks after commas
        // are not skipped.
        const std::string list = "," + only + ",";
        return list.find("," + std::string(name) + ",") != std::string::npos;
    };

    // The steps are joined with &=, which always calls run_step, so a failed step does not stop
    // the later ones but still sets the exit status.
    bool ok = true;
    std::printf("name\tseconds\tpeak_rss_mb\tcpu_seconds\n");
    // Here building the table is itself the timed work. Its peak shows how much of the writers'
    // memory is already taken by their input.
    if (wanted("generate")) {
        ok &= run_step("generate", [&] { return timed([&] { (void)make_vacancies(rows); }); });
    }
    if (wanted("write_table")) {
        ok &= run_step("write_table", [&] {
            // The input is built before timed() starts, so it adds to the peak memory of the step
            // but not to its seconds. The other writer steps keep the same order.
            const table data = make_vacancies(rows);
            return timed([&] { orvella::write_table(ours, data); });
        });
    }
    if (wanted("bare_loop")) {
        ok &= run_step("bare_loop", [&] {
            const table data = make_vacancies(rows);
            return timed([&] { bare_loop(bare, data, constant_memory, false); });
        });
    }
    if (wanted("bare_loop_in_memory")) {
        ok &= run_step("bare_loop_in_memory", [&] {
            const table data = make_vacancies(rows);
            return timed([&] { bare_loop(bare_in_memory, data, false, false); });
        });
    }
    if (wanted("bare_loop_links")) {
        ok &= run_step("bare_loop_links", [&] {
            const table data = make_vacancies(rows);
            return timed([&] { bare_loop(bare_links, data, constant_memory, true); });
        });
    }
    if (wanted("read_sheet")) {
        // The file has to be there already, from write_table in this run or an earlier one with
        // the same --out directory. Files outlive the child processes, while tables built in them
        // do not.
        ok &= run_step("read_sheet", [&] {
            std::size_t cells = 0;
            const timing took = timed([&] {
                const table back = orvella::read_sheet(ours, "Sheet1");
                cells = back.row_count() * back.column_count();
            });
            // The reader's rows leave out the header, so 1'000 rows must give 1'000 * 53 = 53'000
            // cells. A file left by a run with another --rows fails here rather than giving a time
            // for the wrong size.
            if (cells != rows * orvella::vacancy_contract::prepared_columns.size()) {
                throw std::runtime_error("read back " + std::to_string(cells) + " cells");
            }
            return took;
        });
    }
    using orvella::xlsx_detail::deflate_engine;
    const std::pair<const char*, orvella::xlsx_detail::deflate_method> deflates[] = {
        {"deflate_isal2", {deflate_engine::isal, 2}},
        {"deflate_isal1", {deflate_engine::isal, 1}},
        {"deflate_zlib6", {deflate_engine::zlib, 6}},
        {"deflate_zlib1", {deflate_engine::zlib, 1}},
    };
    for (const auto& [name, method] : deflates) {
        // Without ISA-L in the build its two steps are passed over silently, which does not count
        // as a failure.
        if (!wanted(name) || (method.engine == deflate_engine::isal && !orvella::xlsx_detail::have_isal())) {
            continue;
        }
        // The name and method are copied under new names because they are structured bindings,
        // which a lambda cannot capture before C++20.
        ok &= run_step(name, [&, step = std::string(name), how = method] {
            // This lets a deflate step run alone through --only. Writing the workbook and
            // inflating its sheet stay outside the timing but count in the peak memory. An
            // existing file is taken as it is, whatever number of rows it was written with.
            if (!fs::exists(ours)) {
                orvella::write_table(ours, make_vacancies(rows));
            }
            const std::string xml = sheet_part(ours);
            std::size_t packed = 0;
            const timing took = timed([&] { packed = deflate_part(xml, how); });
            // The sizes go to the error stream so that standard output holds only the table of
            // results. MB means a million bytes here: 250'000'000 bytes in 2 seconds print as 125
            // MB/s.
            std::cerr << step << ": " << xml.size() / 1'000'000 << " MB of sheet XML -> "
                      << packed / 1'000'000 << " MB, " << static_cast<double>(xml.size()) / 1e6 / took.wall
                      << " MB/s\n";
            return took;
        });
    }
    std::error_code ignored;
    std::cerr << "files in " << out.string() << ": table_writer.xlsx " << fs::file_size(ours, ignored) / 1024
              << " KiB, bare_loop.xlsx " << fs::file_size(bare, ignored) / 1024 << " KiB\n";
    return ok ? 0 : 1;
}
