// Form 3 of the monitoring: the header list, the two variants of indicator names and the form's own
// line rules.

#include "monitoring/form_three_expected_release.hpp"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace orvella::monitoring {
namespace {

// Checks Form 3's fixed lists and its four line rules without any workbook. zero_blocks makes a
// grid of lines whose counts are 0, a test sets a few counts in it, and run cuts out one block and
// hands it to one rule, which returns a row for each failing line. The expected values rest on two
// offsets: a count's index is its sheet column number minus 5, and a reported sheet row is the
// line's table position plus 7.
TEST(form_three_expected_release, header_list_skips_column_24) {
    const auto& names = form_three_columns;
    EXPECT_EQ(names[0], "01");
    EXPECT_EQ(names[22], "23");
    EXPECT_EQ(names[23], "25");
    EXPECT_EQ(names[26], "28");
}

// Indexes 0 to 17 stand for columns 05 to 22, so the skipped 5 and 6 are columns 10 and 11. Their
// full texts are compared after the loop, because the check tables hyphenate the long words.
TEST(form_three_expected_release, check_tables_differ_from_the_summary_in_columns_10_and_11_only) {
    const auto& summary = form_three_indicator_names;
    const auto& check = form_three_check_table_indicator_names;
    for (std::size_t col = 0; col < 18; ++col) {
        if (col == 5 || col == 6)
            continue;
        EXPECT_EQ(summary[col], check[col]) << "column " << col + 5;
    }
    // The blank at the end is part of the name; a trimmed text would not match.
    EXPECT_EQ(summary[5], "Индивидуальные предприниматели ");
    EXPECT_EQ(check[5], "Индивидуальные предприни-матели ");
    EXPECT_EQ(summary[6],
              "Самозанятые (перешедшие на специальный налоговый режим - налог на профессиональный доход)");
    EXPECT_EQ(check[6],
              "Самозанятые (перешедшие на специальный налоговый режим - налог на профессио-нальный доход)");
    EXPECT_EQ(summary[0], "Ожидаемый выпуск Всего");
    EXPECT_EQ(summary[3],
              "проходят оплачиваемую практику по специальности с заключением срочного трудового договора ");
    EXPECT_EQ(summary[16],
              "Планируют переезд за пределы Российской Федерации(кроме переезда в иные регионы - по ним "
              "регион должен располагать сведениями)");
}

// Gives the 18 names "05" to "22", with a 0 put before numbers below 10. The static list is built
// on the first call, so the returned reference stays valid for later calls.
const std::vector<std::string>& count_columns() {
    static const std::vector<std::string> columns = [] {
        std::vector<std::string> names;
        for (int number = 5; number <= 22; ++number)
            names.push_back((number < 10 ? "0" : "") + std::to_string(number));
        return names;
    }();
    return columns;
}

/// Blocks 0 to `blocks` - 1 of five lines with all counts 0, which pass every rule.
count_lines zero_blocks(std::size_t blocks) {
    count_lines grid{count_columns(), {}, {}};
    for (std::size_t line_idx = 0; line_idx < blocks * 5; ++line_idx) {
        // The width has to agree with the 18 names of count_columns().
        grid.values.emplace_back(18, 0);
        // Positions run without gaps, as if no table row had been left out; position 0 is reported
        // as sheet row 7.
        grid.positions.push_back(line_idx);
    }
    return grid;
}

using rule = error_rows (*)(const count_block&, const block_layout&, std::string_view);
const rule third = form_three_check_third_error;
const rule fourth = form_three_check_fourth_error;
const rule fifth = form_three_check_fifth_error;
// This rule compares 21 + 22 with 20, and the cases below call it rule 6.
const rule sixteenth = form_three_check_sixteen_error;

// block_idx counts from 0, so the grid needs at least block_idx + 1 blocks. The name passed here
// has to come back in each error row.
error_rows run(rule check, const count_lines& grid, std::size_t block_idx) {
    return check(block_of(grid, form_three_blocks, block_idx), form_three_blocks, "ПОО");
}

// Each case changes one line and runs just the rule it names. Other rules may fail on the same
// counts: the rule 4 cases set 06 to 5 and leave 05 at 0, which would break rule 3.
TEST(form_three_expected_release, each_rule_fails_on_its_own_lines) {
    /// A line's counts by sheet column number.
    using counts = std::vector<std::pair<int, std::int64_t>>;
    struct row {
        const char* name;
        rule check;
        std::size_t block_idx;
        std::size_t line;  // from 1
        counts values;
        bool fails;
    };
    // The first case adds the counts 1 to 10 to get 55, so leaving out any one of them would show.
    // In the second, 05 is 3 with 06 = 1 and 07 = 2: a sum that took in 07 would pass, so the
    // expected failure proves that it does not.
    const std::vector<row> cases = {
        {"rule 3 holds for the named sum",
         third,
         0,
         1,
         {{5, 55}, {6, 1}, {10, 2}, {11, 3}, {12, 4}, {15, 5}, {16, 6}, {17, 7}, {18, 8}, {19, 9}, {20, 10}},
         false},
        {"rule 3 leaves 07 out of its sum", third, 0, 2, {{5, 3}, {6, 1}, {7, 2}}, true},
        {"rule 3 leaves 13, 14, 21 and 22 out",
         third,
         1,
         3,
         {{5, 4}, {13, 1}, {14, 1}, {21, 1}, {22, 1}},
         true},
        {"rule 3 fails where 05 is more than the sum", third, 0, 5, {{5, 1}}, true},
        {"rule 4 passes 07 + 08 + 09 equal to 06", fourth, 0, 1, {{6, 5}, {7, 1}, {8, 2}, {9, 2}}, false},
        {"rule 4 fails for one more", fourth, 2, 4, {{6, 5}, {7, 1}, {8, 2}, {9, 3}}, true},
        {"rule 5 passes 13 + 14 equal to 12", fifth, 0, 2, {{12, 3}, {13, 1}, {14, 2}}, false},
        {"rule 5 fails for 14 alone above 12", fifth, 0, 2, {{12, 1}, {14, 2}}, true},
        {"rule 6 passes 21 + 22 equal to 20", sixteenth, 0, 1, {{20, 2}, {21, 1}, {22, 1}}, false},
        {"rule 6 fails", sixteenth, 1, 5, {{20, 2}, {21, 2}, {22, 1}}, true},
    };
    for (const row& r : cases) {
        SCOPED_TRACE(r.name);
        count_lines grid = zero_blocks(r.block_idx + 1);
        // The four rules must pass on the zeros first, so that a later failure can come only from
        // the values set below.
        for (const rule each : {third, fourth, fifth, sixteenth})
            ASSERT_TRUE(run(each, grid, r.block_idx).empty());
        const std::size_t line_idx = r.block_idx * 5 + r.line - 1;
        for (const auto& [column, value] : r.values)
            grid.values[line_idx][static_cast<std::size_t>(column - 5)] = value;
        std::vector<std::string> locations;
        for (const error_row& found : run(r.check, grid, r.block_idx)) {
            EXPECT_EQ(found.file_name, "ПОО");
            // Comparing the whole list of locations catches a missing row, a wrong one and a
            // surplus one at once.
            locations.push_back(found.location.to_text());
        }
        // The line's sheet row: its table position plus 7.
        EXPECT_EQ(locations, r.fails ? std::vector<std::string>{"Строка " + std::to_string(line_idx + 7)}
                                     : std::vector<std::string>{});
    }
}

TEST(form_three_expected_release, rules_report_their_descriptions_in_line_order) {
    count_lines grid = zero_blocks(1);
    // The lines are filled from the back, 3 before 1, while the expected rows run forward: 1 + 7 =
    // 8, then 3 + 7 = 10.
    for (std::size_t line_idx : {3U, 1U}) {
        grid.values[line_idx][7 - 5] = 1;   // 07 above 06: rule 4
        grid.values[line_idx][13 - 5] = 1;  // 13 above 12: rule 5
        grid.values[line_idx][22 - 5] = 1;  // 22 above 20: rule 6
    }
    const auto expected = [](std::string description) {
        return error_rows{{"ПОО", cell("Строка 8"), description}, {"ПОО", cell("Строка 10"), description}};
    };
    // 07, 13 and 22 are outside rule 3's sum, and 05 is 0 as that sum is.
    EXPECT_TRUE(run(third, grid, 0).empty());
    EXPECT_EQ(run(fourth, grid, 0), expected("Не выполняется условие: гр. 07+ гр. 08 + гр. 09 <= гр. 06"));
    EXPECT_EQ(run(fifth, grid, 0), expected("Не выполняется условие: гр. 13 + гр. 14 <= 12"));
    EXPECT_EQ(run(sixteenth, grid, 0), expected("Не выполняется условие: гр. 21 + гр. 22 <= 20"));
    // 05 becomes 1 on the same two lines while its sum stays 0, so rule 3 now fails there as well.
    grid.values[1][0] = 1;
    grid.values[3][0] = 1;
    EXPECT_EQ(run(third, grid, 0), expected("Не выполняется условие: гр.05 = гр.06 + гр. 10-12 + гр. 15-20"));
}

}  // namespace
}  // namespace orvella::monitoring
