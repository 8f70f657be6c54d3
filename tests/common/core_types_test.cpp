#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "common/cell.hpp"
#include "common/failures.hpp"
#include "common/table.hpp"
#include "common/time_stamp.hpp"
#include "support/test_support.hpp"

namespace orvella {
namespace {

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
    for (const row r : {row{1e16, "1e+16"}, row{1.5e-7, "1.5e-07"}, row{-2.5, "-2.5"}, row{100.0, "100.0"},
                        row{std::numeric_limits<double>::quiet_NaN(), "nan"},
                        row{-std::numeric_limits<double>::infinity(), "-inf"}, row{1e22, "1e+22"},
                        row{0.58 * 100, "57.99999999999999"}}) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(format_fraction(r.value), r.text);
    }
}

TEST(table, lookup_by_name_names_the_missing_column) {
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
    for (const char* bad : {"2023-02-29 10:00:00", "2024-13-01 10:00:00", "2024-01-01T10:00:00", "2024-01-01",
                            "2024-01-01 24:00:00", "2024-01-01 10:00:0x", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_date_time(bad, parsed));
    }
}

}  // namespace
}  // namespace orvella
