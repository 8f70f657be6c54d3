/*
 * Checks the text a cell turns into, how cells and tables keep their texts once the storage that
 * built them is gone, and how times are written and parsed. Cells are made from strings, a
 * text_arena or a text_block, then copied, moved or assigned, and read back. The table cases build
 * their rows through one helper whose arena ends with the call, and a second helper checks what
 * remains after the source is dropped. The tests share no mutable state, so they can run in any
 * order.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "common/cell.hpp"
#include "common/failures.hpp"
#include "common/table.hpp"
#include "common/time_stamp.hpp"
#include "support/test_support.hpp"

namespace orvella {
namespace {

// A whole fraction loses its decimal part and minus zero its sign, so 12.0 gives 12 and -0.0 gives
// 0. Large whole fractions are written out to the last digit of the value the double holds, while
// 1e-05 keeps its exponent and 0.0001 does not. Microseconds are left out when zero and otherwise
// padded to six digits, so 120 becomes .000120.
TEST(cell, text_forms_follow_the_reading_rules) {
    struct row {
        cell value;
        std::string text;
    };
    const row rows[] = {
        {cell(), ""},
        {cell("н/д"), "н/д"},
        {cell(std::int64_t{-42}), "-42"},
        {cell(12.0), "12"},
        {cell(-0.0), "0"},
        {cell(12.5), "12.5"},
        {cell(0.1), "0.1"},
        {cell(1e-05), "1e-05"},
        {cell(0.0001), "0.0001"},
        {cell(1.0 / 3.0), "0.3333333333333333"},
        {cell(123456.789), "123456.789"},
        {cell(6.02214076e23), "602214075999999987023872"},
        {cell(std::ldexp(1.0, 70)), "1180591620717411303424"},
        {cell(date_time{2023, 5, 17, 0, 0, 0, 0}), "2023-05-17 00:00:00"},
        {cell(date_time{2023, 5, 17, 9, 5, 7, 120}), "2023-05-17 09:05:07.000120"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(r.value.to_text(), r.text);
    }
}

TEST(cell, fractions_are_laid_out_like_python_repr) {
    struct row {
        double value;
        const char* text;
    };
    // The text is the shortest that reads back as the same double, so 0.58 * 100 shows the
    // rounding error of the product instead of 58.0. Unlike a cell's to_text(), format_fraction
    // keeps the .0 of a whole value, and from 1e16 it uses an exponent of at least two digits.
    for (const row r : {row{1e16, "1e+16"}, row{1.5e-7, "1.5e-07"}, row{-2.5, "-2.5"}, row{100.0, "100.0"},
                        row{std::numeric_limits<double>::quiet_NaN(), "nan"},
                        row{-std::numeric_limits<double>::infinity(), "-inf"}, row{1e22, "1e+22"},
                        row{0.58 * 100, "57.99999999999999"}}) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(format_fraction(r.value), r.text);
    }
}

// Texts on both sides of the longest a cell holds inline, and one in a block the cell shares.
std::vector<std::string> texts_around_the_inline_limit() {
    // The limit counts bytes, not letters, and Cyrillic letters take two bytes each in UTF-8.
    // Deriving the lengths from the constant keeps one text on each side if the limit changes.
    const std::size_t limit = cell::inline_text_bytes;
    return {"",
            "н/д",
            std::string(limit, 'a'),
            std::string(limit + 1, 'b'),
            "Ведущий специалист по охране труда, 0,5 ставки",
            std::string(100'000, 'c')};
}

TEST(cell, texts_inline_and_shared_read_compare_and_copy_alike) {
    for (const std::string& text : texts_around_the_inline_limit()) {
        SCOPED_TRACE(text.size());
        const cell from_string{std::string(text)};
        const cell from_view{std::string_view(text)};
        text_arena arena;
        const cell from_arena = arena.text_cell(text);
        // The brackets put the text in the middle of the block, so offset 1 and the text's own
        // length must pick it out without its neighbours. For the empty text the cell covers zero
        // bytes at offset 1.
        const text_block block("<" + text + ">");
        const cell from_block = block.text_cell(1, text.size());
        for (const cell* value : {&from_string, &from_view, &from_arena, &from_block}) {
            EXPECT_TRUE(value->is_text());
            EXPECT_EQ(value->text(), text);
            EXPECT_EQ(value->to_text(), text);
            EXPECT_EQ(*value, from_string);
            // The move below starts from this copy, so the four cells under test stay intact for
            // the comparisons.
            cell copy = *value;
            EXPECT_EQ(copy.text(), text);
            const cell moved = std::move(copy);
            EXPECT_EQ(moved.text(), text);
            EXPECT_TRUE(copy.is_text()) << "a moved-from text cell holds the empty text";  // NOLINT
            EXPECT_EQ(copy.text(), "");                                                    // NOLINT
        }
    }
    EXPECT_NE(cell("a"), cell("b"));
    EXPECT_NE(cell(std::string(40, 'a')), cell(std::string(41, 'a')));
    EXPECT_NE(cell("1"), cell(1)) << "a text is no number";
    EXPECT_NE(cell(1), cell(1.0)) << "a whole number is no fraction";
    EXPECT_NE(cell(), cell(""));
    // Reading a cell as the wrong kind throws instead of converting, so a caller must know the
    // kind first, for instance from is_text().
    EXPECT_THROW((void)cell(1).text(), std::bad_variant_access);
    EXPECT_THROW((void)cell("1").whole(), std::bad_variant_access);
}

TEST(cell, assignment_between_kinds_keeps_each_text_alive) {
    const std::string long_text(64, 'x');
    text_arena arena;
    cell target = arena.text_cell(long_text);
    cell other = cell(std::string(50, 'y'));
    target = other;  // drops the arena text, shares other's
    EXPECT_EQ(target.text(), std::string(50, 'y'));
    const cell& same = target;
    // The reference makes this a true self-assignment. Releasing the old text before taking the
    // new one would lose it here.
    target = same;  // assigning a cell to itself keeps its text
    EXPECT_EQ(target.text(), std::string(50, 'y'));
    other = cell(std::int64_t{7});
    EXPECT_EQ(target.text(), std::string(50, 'y')) << "the shared text outlives the cell it came from";
    target = date_time{2026, 12, 15};
    EXPECT_EQ(target.to_text(), "2026-12-15 00:00:00");
    // The target holds a date and the other cell a number here, so both this assignment and the
    // move after it replace one kind with another.
    target = arena.text_cell(long_text);
    other = std::move(target);
    EXPECT_EQ(other.text(), long_text);
}

// Each kind keeps its value, to the last bytes the cell holds (a date's microseconds, a text of
// the inline limit), when copied or moved over a cell of any kind and when a vector grows.
TEST(cell, every_kind_keeps_its_value_through_copies_moves_and_growth) {
    const std::vector<cell> values = {cell(),
                                      cell(std::numeric_limits<std::int64_t>::min()),
                                      cell(-2.5e-300),
                                      cell(date_time{9999, 12, 31, 23, 59, 59, 999'999}),
                                      cell(std::string(cell::inline_text_bytes, 'z')),
                                      cell(std::string(cell::inline_text_bytes + 1, 'y'))};
    for (const cell& source : values) {
        SCOPED_TRACE(source.to_text());
        // Six values over six previous ones give 36 pairs, among them a kind over itself and an
        // empty cell over a text that fills the inline space.
        for (const cell& previous : values) {
            cell copied = previous;
            copied = source;
            EXPECT_EQ(copied, source);
            EXPECT_EQ(copied.to_text(), source.to_text());
            cell moved = previous;
            cell temporary = source;
            moved = std::move(temporary);
            EXPECT_EQ(moved, source);
        }
    }
    // Nothing is reserved, so the vector must reallocate on its way to 600 cells and carry the
    // earlier ones over. Position 599 must then equal values[5], the text one byte past the inline
    // limit.
    std::vector<cell> grown;
    for (int round = 0; round < 100; ++round) {
        grown.insert(grown.end(), values.begin(), values.end());
    }
    for (std::size_t idx = 0; idx < grown.size(); ++idx) {
        ASSERT_EQ(grown[idx], values[idx % values.size()]) << idx;
    }
    EXPECT_EQ(values[3].date().microsecond, 999'999);
    EXPECT_EQ(values[3].date().year, 9999);
}

// A table whose texts live in an arena that is gone by the time the table is used, as the
// workbook reader builds them.
table arena_table() {
    // The arena is destroyed on return, so the cells must keep their texts alive themselves. The
    // row number ends each text, so a mix-up between rows shows: row 7 holds 200 letters followed
    // by 7.
    text_arena arena;
    table result = make_table({"Вакансия", "Описание"});
    for (int idx = 0; idx < 50; ++idx) {
        result.rows.push_back({arena.text_cell("вакансия " + std::to_string(idx)),
                               arena.text_cell(std::string(200, 'a') + std::to_string(idx))});
    }
    return result;
}

void expect_arena_table(const table& data) {
    // A fatal assertion leaves only this helper, so the calling test still goes on to its next
    // check after a wrong row count.
    ASSERT_EQ(data.row_count(), 50U);
    for (std::size_t idx = 0; idx < data.row_count(); ++idx) {
        EXPECT_EQ(data.rows[idx][0].text(), "вакансия " + std::to_string(idx));
        EXPECT_EQ(data.rows[idx][1].text(), std::string(200, 'a') + std::to_string(idx));
    }
}

TEST(table, copies_moves_and_cells_taken_out_keep_their_texts) {
    // Each case drops the table the texts were read into, then reads what is left.
    expect_arena_table(arena_table());
    {
        table copy;
        {
            const table original = arena_table();
            copy = original;
        }
        expect_arena_table(copy);
    }
    {
        const auto original = std::make_unique<table>(arena_table());
        // The copy comes before the move, which takes the original's content. Both results are
        // read afterwards, so the move must not disturb the texts the copy holds.
        const table copy(*original);
        table moved(std::move(*original));
        expect_arena_table(copy);
        expect_arena_table(moved);
    }
    {
        // The target starts with one column and one long text, so the assignment has to replace
        // existing content.
        table assigned = make_table({"x"}, {{cell(std::string(100, 'z'))}});
        assigned = arena_table();
        expect_arena_table(assigned);
    }
    {
        // Declared outside the inner block so that they outlive the table their cells come from.
        cell taken;
        table_row row;
        std::vector<cell> moved_cells;
        {
            table original = arena_table();
            // This copy and the row's must come before the loop, which moves the second cell out
            // of each record and would leave them an empty text.
            taken = original.rows[7][1];
            row = original.rows[3];
            for (auto& record : original.rows) {
                moved_cells.push_back(std::move(record[1]));
            }
        }
        EXPECT_EQ(taken.text(), std::string(200, 'a') + "7");
        EXPECT_EQ(row[1].text(), std::string(200, 'a') + "3");
        ASSERT_EQ(moved_cells.size(), 50U);
        EXPECT_EQ(moved_cells[49].text(), std::string(200, 'a') + "49");
    }
    {
        // Rows moved from one table into another, as a job's preparation does with its input.
        table target = make_table({"Вакансия", "Описание"});
        {
            table source = arena_table();
            for (auto& record : source.rows) {
                target.rows.push_back(std::move(record));
            }
        }
        expect_arena_table(target);
    }
}

TEST(table, lookup_by_name_names_the_missing_column) {
    // The row gives one cell for two columns, which makes the padding visible.
    const table data = make_table({"Вакансия", "Зарплата"}, {{cell("Врач")}});
    EXPECT_EQ(data.column_index("Зарплата"), 1U);
    EXPECT_EQ(data.rows[0].size(), 2U) << "short rows are padded to the table's width";
    EXPECT_THROW_MSG((void)data.column_index("Регион"), missing_key, "('Регион',)");
    EXPECT_FALSE(data.has_column("вакансия")) << "column names compare exactly";
}

TEST(time_stamp, forms_and_the_day_before) {
    const date_time now{2026, 3, 1, 7, 4, 9, 0};
    EXPECT_EQ(run_time_stamp(now), "07_04_09");
    EXPECT_EQ(file_date(now), "01_03_2026");
    struct row {
        date_time day;
        const char* before;
    };
    // The days cover a month's start, a year's start and the leap rule: 2024 and 2000 have a 29
    // February, while 1900, divisible by 100 but not by 400, has none.
    for (const row r : {row{{2026, 3, 1}, "28_02_2026"}, row{{2024, 3, 1}, "29_02_2024"},
                        row{{2026, 1, 1}, "31_12_2025"}, row{{2026, 5, 15}, "14_05_2026"},
                        row{{2000, 3, 1}, "29_02_2000"}, row{{1900, 3, 1}, "28_02_1900"}}) {
        SCOPED_TRACE(r.before);
        EXPECT_EQ(file_date(previous_day(r.day)), r.before);
    }
}

TEST(time_stamp, parses_only_real_times_in_the_fixed_form) {
    date_time parsed;
    ASSERT_TRUE(parse_date_time("2024-02-29 23:59:59", parsed));
    EXPECT_EQ(parsed, (date_time{2024, 2, 29, 23, 59, 59, 0}));
    // The refused texts are a day missing from that year, month 13, a T as separator, a date
    // without a time, hour 24, a letter in the seconds and an empty text.
    for (const char* bad : {"2023-02-29 10:00:00", "2024-13-01 10:00:00", "2024-01-01T10:00:00", "2024-01-01",
                            "2024-01-01 24:00:00", "2024-01-01 10:00:0x", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_date_time(bad, parsed));
    }
}

}  // namespace
}  // namespace orvella
