// orvella_make_monitoring_2025 KIND COUNT FOLDER [SEED]: writes COUNT deterministic college workbooks of
// the May 2025 (KIND may2025) or September 2025 (KIND september2025) monitoring into FOLDER, as the
// colleges return them: 10 to 30 specialties of a list of 80 on the main sheet, their target-training
// rows and (September) nosology rows one graduate each. One workbook in ten carries a fault (a total
// that does not add up, an ИНН too short, a repeated unique number), so that the run takes both of its
// paths.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/cell.hpp"
#include "common/paths.hpp"
#include "xlsx/cell_writer.hpp"

namespace {

using orvella::cell;
using orvella::cell_sheet;
using orvella::cell_workbook;

// The indexes 0 to 79 used here give 80 different codes. The first part repeats after 40, but by
// then the last part has moved on: index 7 gives 15.02.03 and index 47 gives 15.02.16, both with
// the eighth name.
std::string specialty(int index) {
    static const char* const words[] = {
        "Информационные системы", "Поварское дело",   "Сварочное производство",    "Электромонтаж",
        "Сестринское дело",       "Программирование", "Технология машиностроения", "Экономика и бухучет"};
    char code[16];
    std::snprintf(code, sizeof code, "%02d.02.%02d", 8 + index % 40, 1 + index / 3);
    return std::string(code) + " " + words[index % 8];
}

void title_rows(cell_sheet& sheet, int count) {
    for (int row = 0; row < count; ++row) {
        sheet.append({cell("Мониторинг трудоустройства выпускников 2025 года")});
    }
}

// Column numbers become numeric cells, not text: "1.1" is stored as a double and "2" as a 64-bit
// integer. Each name must parse as a number, because std::stod and std::stoll throw otherwise.
std::vector<cell> numbered_header(const std::vector<std::string>& names) {
    std::vector<cell> header;
    for (const std::string& name : names) {
        if (name.find('.') != std::string::npos) {
            header.emplace_back(std::stod(name));
        } else {
            header.emplace_back(std::int64_t{std::stoll(name)});
        }
    }
    return header;
}

std::vector<std::string> numbers(int last) {
    std::vector<std::string> names;
    for (int number = 1; number <= last; ++number) {
        names.push_back(std::to_string(number));
    }
    return names;
}

// Draws from the generator that main carries from book to book, so a workbook's figures depend on
// all the books before it. The September branches draw nothing, so one seed gives both kinds the
// same specialties and counts. Each sheet is filled before the next is created, and no earlier
// sheet reference is used after that.
void write_workbook(const std::filesystem::path& file, bool september, int book, std::mt19937& random) {
    cell_workbook workbook;
    workbook.sheets().clear();
    // Books 7, 17, 27 and so on are faulty, so a run needs a COUNT of at least 8 to contain one.
    const bool faulty = book % 10 == 7;
    cell_sheet& main = workbook.create_sheet("1. Форма сбора");
    title_rows(main, september ? 3 : 2);
    // The header has 26 columns for May and 27 for September, where 1.3 is added. The rows built
    // below must keep the same width and order.
    std::vector<std::string> main_headers = {"1", "1.1", "1.2"};
    if (september) {
        main_headers.push_back("1.3");
    }
    for (const char* name : {"2", "3", "3.1", "3.2", "3.3", "4", "4.1", "4.2", "4.3"}) {
        main_headers.emplace_back(name);
    }
    for (int number = 5; number <= 18; ++number) {
        main_headers.push_back(std::to_string(number));
    }
    main.append(numbered_header(main_headers));

    // Gives 10 to 30. The lower bound matters later: the faulty row 3 always exists, and the
    // modulo by specialties.size() never divides by zero.
    const int specialty_count = 10 + static_cast<int>(random() % 21);
    std::vector<std::pair<std::string, std::int64_t>> specialties;
    for (int idx = 0; idx < specialty_count; ++idx) {
        // Names are drawn independently, so a specialty can occur twice in one workbook.
        const std::string name = specialty(static_cast<int>(random() % 80));
        const std::int64_t employed = 1 + random() % 40;
        const std::int64_t army = random() % 10;
        const std::int64_t others = random() % 15;
        // Column 2 is the sum of columns 3, 4 and 5: 20 employed, 4 in the army and 6 others give
        // 30, and the faulty row states 31.
        std::int64_t total = employed + army + others;
        if (faulty && idx == 3) {
            ++total;
        }
        std::vector<cell> row{cell(name), cell("очная"), cell()};
        if (september) {
            row.emplace_back();
        }
        // Fills columns 2 to 5 with their subcolumns. The subcolumns are integer shares of their
        // parent, so 7 employed give 3 and 2. The zeros are spelled as std::int64_t because a
        // braced list needs a single element type.
        for (const std::int64_t value : {total, employed, employed / 2, employed / 3, std::int64_t{0}, army,
                                         army / 2, std::int64_t{0}, std::int64_t{0}, others}) {
            row.emplace_back(value);
        }
        for (int number = 6; number <= 17; ++number) {
            row.emplace_back(std::int64_t{0});
        }
        // Column 18 is drawn separately and is not part of the total.
        row.emplace_back(std::int64_t(random() % 5));
        main.append(std::move(row));
        specialties.emplace_back(name, total);
    }

    if (september) {
        cell_sheet& nosology = workbook.create_sheet("2. Нозологии");
        title_rows(nosology, 1);
        nosology.append(numbered_header(numbers(7)));
        for (int idx = 0; idx < 8; ++idx) {
            const auto& [name, total] = specialties[static_cast<std::size_t>(idx) % specialties.size()];
            (void)total;
            // The number is unique by book and row, except that row 5 of a faulty book takes the
            // number of row 1: book 7 has Н-7-1 twice.
            const std::string number = faulty && idx == 5
                                           ? "Н-" + std::to_string(book) + "-1"
                                           : "Н-" + std::to_string(book) + "-" + std::to_string(idx);
            nosology.append({cell(name), cell(number), cell("нарушения слуха"), cell("да"), cell("нет"),
                             cell("трудоустроен"), cell()});
        }
    }

    cell_sheet& target = workbook.create_sheet("3. Целевики");
    title_rows(target, september ? 1 : 2);
    target.append(numbered_header(numbers(september ? 10 : 27)));
    for (int idx = 0; idx < 6; ++idx) {
        const std::string& name = specialties[static_cast<std::size_t>(idx) % specialties.size()].first;
        // The suffix runs from 10 to 15, which keeps the ИНН at ten digits, such as 7801234512 for
        // row 2. The faulty one has five.
        const std::string inn = faulty && idx == 2 ? "78012" : "78012345" + std::to_string(10 + idx);
        if (september) {
            target.append({cell(name), cell("Ц-" + std::to_string(book) + "-" + std::to_string(idx)),
                           cell("ООО Ромашка"), cell("Ленинградская область"), cell(inn), cell("действует"),
                           cell("трудоустроен у работодателя, с которым заключен целевой договор"), cell(),
                           cell(), cell()});
        } else {
            std::vector<cell> row{cell(name),        cell("ООО Ромашка"),   cell(inn),
                                  cell("780101001"), cell(std::int64_t{0}), cell(std::int64_t{0})};
            // Pads the six cells with zeros up to the 27 columns of the May header.
            row.resize(27, cell(std::int64_t{0}));
            target.append(std::move(row));
        }
    }
    workbook.save(file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s may2025|september2025 COUNT FOLDER [SEED]\n", argv[0]);
        return 2;
    }
    const std::string_view kind = argv[1];
    if (kind != "may2025" && kind != "september2025") {
        std::fprintf(stderr, "unknown kind %s\n", argv[1]);
        return 2;
    }
    const int count = std::stoi(argv[2]);
    const std::filesystem::path folder = orvella::utf8_path(argv[3]);
    // The mt19937 sequence is fixed by the C++ standard and the code reduces it with a plain
    // modulo, so a seed gives the same figures with any standard library. Without SEED it is 1.
    std::mt19937 random(argc > 4 ? static_cast<std::uint32_t>(std::stoul(argv[4])) : 1U);
    std::filesystem::create_directories(folder);
    // A COUNT of zero or less writes no workbooks but still creates the folder. With the same
    // seed, a larger COUNT only adds books after the same first ones.
    for (int book = 0; book < count; ++book) {
        char name[64];
        std::snprintf(name, sizeof name, "Колледж %04d.xlsx", book);
        write_workbook(folder / orvella::utf8_path(name), kind == "september2025", book, random);
    }
    return 0;
}
