/*
 * Checks how regex searches, replaces, collects matches and returns groups, mostly by running
 * tables of pattern, text and expected result through it. A pattern is compiled in the
 * constructor, which throws invalid_pattern when it cannot be, and the const methods then work on
 * any number of texts. Several rows fix where the results agree with Python's re and where they
 * differ from it. join_pattern builds one pattern from a list of words, and its results are fed
 * back into regex here. The last tests cover moves, sharing between threads, very long matches and
 * patterns whose matching explodes.
 */
#include "common/regex.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/failures.hpp"

namespace orvella {
namespace {

// The patterns are compiled with default options, so the rows also fix that ignoring case is the
// default. Search is unanchored: a row that must match the whole text spells out "^" and "$"
// itself.
TEST(regex, searches_anywhere_ignoring_case) {
    struct row {
        std::string pattern;
        std::string text;
        bool found;
    };
    const std::vector<row> cases = {
        {"ВРАЧ", "врач-терапевт", true},
        {"врач", "ГЛАВНЫЙ ВРАЧ", true},
        {"ёлка", "ЁЛКА", true},
        {"Ё", "е", false},  // "ё" and "е" are different letters
        {"повар", "Шеф-Повар", true},
        {"повар", "поваренок", true},  // anywhere, also inside a word
        {"кассир", "продавец", false},
        {"Straße", "STRASSE", false},  // simple case folding only, as Python's re
        {"σ", "Σ ς", true},
        {"", "anything", true},  // the empty pattern matches every text
        {"", "", true},
        {"\\d{2}_\\d{2}_\\d{4}", "Свод 01_02_2024.xlsx", true},
        {"\\d", "٣", true},             // Unicode digits, as Python's \d for text
        {"^\\w+$", "ёжик_2", true},     // Unicode letters in \w
        {"\\bвра", "главврач", false},  // Unicode word boundaries
        {"\\bвра", "главный врач", true},
        {"а.б", "а\nб", false},      // "." does not cross a line break
        {"а.б", "а\rб", true},       // only "\n" breaks a line
        {"^врач$", "врач\n", true},  // "$" before a final line break, as in Python
        {"^врач$", "врач\nповар", false},
        {"\\s", "a\u00a0b", true},
        {"\\s", "a\u3000b", true},
        {"(?i)x", "X", true},
        {"ax{,2}b", "ax{,2}b", true},  // literal text with PCRE2 10.42, a repeat in Python
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern + " in " + c.text);
        EXPECT_EQ(regex(c.pattern).search(c.text), c.found);
    }
}

// Both patterns spell their letters in lower case, so only case folding could make them match the
// upper-case texts. With caseless off, "&[a-z]*?;" takes "&nbsp;" and passes over "&NBSP;", and
// the same switch must work for Cyrillic.
TEST(regex, case_sensitive_when_asked) {
    const regex entity("&[a-z]*?;", regex::options{.caseless = false});
    EXPECT_TRUE(entity.search("a&nbsp;b"));
    EXPECT_FALSE(entity.search("a&NBSP;b"));
    const regex word("врач", regex::options{.caseless = false});
    EXPECT_FALSE(word.search("ВРАЧ"));
    EXPECT_TRUE(word.search("главврач"));
}

// The words are put together with "|" and nothing else. An empty list gives the empty pattern,
// which finds a match in every text, and so does an empty word, since "|x" has an empty first
// alternative. A caller that wants "no words" to mean "no match" has to handle that before
// compiling.
TEST(regex, joins_words_into_alternatives) {
    struct row {
        std::vector<std::string> words;
        std::string pattern;
    };
    const std::vector<row> cases = {
        {{}, ""},
        {{"повар"}, "повар"},
        {{"повар", "врач", "кассир"}, "повар|врач|кассир"},
        {{"c++", "(сис)админ"}, "c++|(сис)админ"},  // not escaped
        {{"", "x"}, "|x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(join_pattern(c.words), c.pattern);
    }

    // One alternative found anywhere is enough: "продав" is a stem and matches
    // "продавец-консультант". "Повар" holds none of the three words.
    const regex tracked(join_pattern({"продав", "кассир", "врач"}));
    EXPECT_TRUE(tracked.search("Старший КАССИР"));
    EXPECT_TRUE(tracked.search("Врач-педиатр"));
    EXPECT_TRUE(tracked.search("продавец-консультант"));
    EXPECT_FALSE(tracked.search("Повар"));

    // Words keep their meaning as expressions.
    const regex with_syntax(join_pattern({"инженер.*прогр", "(млад|стар)ший"}));
    // ".*" spans the "-" between the two parts. The last text fails because "прогр" is missing, so
    // the expression was not cut down to its first word.
    EXPECT_TRUE(with_syntax.search("Инженер-программист"));
    EXPECT_TRUE(with_syntax.search("Старший кладовщик"));
    EXPECT_FALSE(with_syntax.search("Инженер"));
}

// Each pattern is refused at construction, not at the first search. The list holds unclosed
// brackets, a repeat with nothing to repeat, repeat bounds in the wrong order, a lone backslash,
// escapes that are not accepted and a lookbehind without a length limit.
TEST(regex, invalid_pattern_names_the_pattern) {
    for (const std::string pattern :
         {"(", "[", "*повар", "повар|(врач", "a{2,1}", "\\", "\\u0410", "\\C", "(?<=a+)b"}) {
        SCOPED_TRACE(pattern);
        try {
            const regex compiled(pattern);
            ADD_FAILURE() << "no invalid_pattern thrown";
        } catch (const invalid_pattern& e) {
            // The whole pattern is reported, not just the broken part: for "повар|(врач" both
            // words come back.
            EXPECT_EQ(e.pattern(), pattern);
            EXPECT_FALSE(e.reason().empty());
            // The message alone must be enough to find the faulty pattern, for code that catches
            // only the base class and shows what().
            EXPECT_NE(std::string(e.what()).find(pattern), std::string::npos) << e.what();
        }
    }
}

TEST(regex, invalid_pattern_is_a_failure_of_the_run) {
    // The jobs catch failures; a bad word must not escape as some other exception.
    EXPECT_THROW(regex(join_pattern({"повар", "(врач"})), failure);
}

// Bytes that are not UTF-8 match nothing, yet they stay in the text and keep their places. Valid
// text around them is still found.
TEST(regex, invalid_utf8_text_is_searched_safely) {
    const regex word("врач");
    EXPECT_TRUE(word.search("\xff\xfe врач \xd0"));
    EXPECT_TRUE(word.search("\xed\xa0\x80врач"));
    // The two stray lead bytes stand between "р" and "а" and are not skipped as if absent, so the
    // word is broken.
    EXPECT_FALSE(word.search("вр\xd0\xd0ач"));
    // Even "." does not take an invalid byte, so a text made only of such bytes has no match.
    EXPECT_FALSE(regex(".").search("\xff\x80"));
    // "." takes the two bytes of "é" as one character. The literal is split because a hex escape
    // runs on over following hex digits: joined up, "\xa9" and "b" would be read as one longer
    // escape.
    EXPECT_TRUE(
        regex("a.b").search("\xff"
                            "a\xc3\xa9"
                            "b"));
    // The invalid bytes are copied to the output unchanged, both before the first match and after
    // the last.
    EXPECT_EQ(regex("б").replace_all("\xff"
                                     "аб\xff",
                                     "в"),
              "\xff"
              "ав\xff");
    // Invalid bytes end a match as any other non-digit does, so the digits on their two sides are
    // not joined into one number.
    EXPECT_EQ(regex("\\d+").find_all("1\xff"
                                     "22\xc0\xaf"
                                     "333"),
              (std::vector<std::string>{"1", "22", "333"}));
    // Empty matches step over the bad bytes one at a time, without looping forever.
    EXPECT_LE(regex("x*").find_all("\xff\xfe\xfd").size(), 4u);
    // The empty match in front of the bad byte gives one "-", so the byte lands at index 1,
    // neither lost nor moved further.
    EXPECT_EQ(regex("x*").replace_all("\xff", "-").find('\xff'), 1u);
}

// The replacement is inserted as it stands: "\\1$0${1}" appears three times for three matches.
// Case handling is set per row, because the entity pattern needs it on: "&nbsp;" and "&;" go,
// "&AMP;" stays for its case and "&#160;" for its "#".
TEST(regex, replaces_every_match_literally) {
    struct row {
        std::string pattern;
        bool caseless;
        std::string text;
        std::string replacement;
        std::string out;
    };
    // An empty match is allowed right after a non-empty one. In "abxd" the pattern "x*" matches
    // empty before "a" and before "b", then "x", then empty before "d" and at the end, which gives
    // "-a-b--d-".
    const std::vector<row> cases = {
        {"<.*?>", true, "<b>жирный</b> текст", ".", ".жирный. текст"},
        {"<.*?>", true, "a <p\nclass> b", ".", "a <p\nclass> b"},  // "." stops at a line break
        {"<.*?>", true, "<p\nx><i>", ".", "<p\nx>."},
        {"&[a-z]*?;", false, "a&nbsp;b&#160;c&AMP;d&;", "", "ab&#160;c&AMP;d"},
        {"\\s+", true, "ООО  \u00a0«Ромашка»\n\t и\u2028К", " ", "ООО «Ромашка» и К"},
        {"[^\\d\\w ()=*+,.:;\"'@-]", true, "Привет!\tмир_1 #2 «3» (x)=y", "", "Приветмир_1 2 3 (x)=y"},
        {"от ", true, "от 30000 ОТ ", "", "30000 "},
        {"а", true, "ааа", "\\1$0${1}", "\\1$0${1}\\1$0${1}\\1$0${1}"},  // no group references
        {"x", true, "нет совпадений", "y", "нет совпадений"},
        {"x", true, "", "y", ""},
        // Empty matches, as Python's re.sub makes them.
        {"x*", true, "abxd", "-", "-a-b--d-"},
        {"", true, "ёж", "|", "|ё|ж|"},
        {"\\b", true, "ёж ой", "|", "|ёж| |ой|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern + " in " + c.text);
        const regex compiled(c.pattern, regex::options{.caseless = c.caseless});
        EXPECT_EQ(compiled.replace_all(c.text, c.replacement), c.out);
    }
}

// Always returns whole matches, left to right and without overlap; groups in the pattern do not
// change the result.
TEST(regex, finds_every_match) {
    struct row {
        std::string pattern;
        std::string text;
        std::vector<std::string> matches;
    };
    // Empty matches count as in replace_all. For "a|" on "ab" the list is "a", then an empty match
    // before "b" and one at the end.
    const std::vector<row> cases = {
        {"\\d+", "a1b22c333", {"1", "22", "333"}},
        {"врач", "Врач и ВРАЧ и врач", {"Врач", "ВРАЧ", "врач"}},
        {"(\\d)\\d", "12 34 5", {"12", "34"}},  // whole matches, also with a group
        {"\\d{2}_\\d{2}_\\d{4}", "01_02_2024 и 03_04_2025", {"01_02_2024", "03_04_2025"}},
        {"x", "", {}},
        {"x*", "abxd", {"", "", "x", "", ""}},
        {"x*", "x", {"x", ""}},
        {"", "ёж", {"", "", ""}},
        {"a|", "ab", {"a", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern + " in " + c.text);
        EXPECT_EQ(regex(c.pattern).find_all(c.text), c.matches);
    }
}

// first_match returns the text of the leftmost match and match_groups the whole match followed by
// its groups. Both return nullopt when nothing matches, which keeps "no match" apart from an empty
// match.
TEST(regex, takes_the_first_match_and_its_groups) {
    const regex date("\\d{2}_\\d{2}_\\d{4}");
    EXPECT_EQ(date.first_match("Свод 01_02_2024 и 03_04_2025.xlsx"),
              std::optional<std::string>("01_02_2024"));
    // "1_02_2024" has one digit where two are needed, and no later start in the text fits either.
    EXPECT_EQ(date.first_match("Свод 1_02_2024.xlsx"), std::nullopt);

    const regex code("(\\d{2}?[.]\\d{2}?[.]\\d{2})\\D");
    const auto groups = code.match_groups("09.02.07 Программирование");
    ASSERT_TRUE(groups.has_value());
    // The "\\D" is part of the match but outside the group, so item 0 ends with the blank and item
    // 1 is the bare code. Callers that want the code must take item 1.
    EXPECT_EQ(*groups, (std::vector<std::string>{"09.02.07 ", "09.02.07"}));
    EXPECT_EQ(code.match_groups("09.02.07"), std::nullopt);  // no non-digit after the code
    EXPECT_EQ(code.match_groups("x 09.02.071"), std::nullopt);
    // "1.02.07" fails for its single first digit, so the search moves on to the second code, where
    // "ё" serves as the non-digit.
    EXPECT_EQ(code.match_groups("1.02.07 и 44.02.01ё")->at(1), "44.02.01");

    const regex either("(а)|(б)");
    // A group that took no part gives an empty string and keeps its place, so the numbering of
    // later groups does not shift. It cannot be told from a group that matched nothing.
    EXPECT_EQ(either.match_groups("xб"), (std::vector<std::string>{"б", "", "б"}));
    EXPECT_EQ(regex("нет").match_groups("да"), std::nullopt);
}

// The pattern text and the compiled form must move together, both by construction and by
// assignment. Assigning over a regex that already holds a pattern must replace it fully, so
// "повар" is no longer found afterwards.
TEST(regex, moves_keep_the_compiled_pattern) {
    regex first("врач");
    regex second(std::move(first));
    EXPECT_EQ(second.pattern(), "врач");
    EXPECT_TRUE(second.search("ВРАЧ"));

    regex third("повар");
    third = std::move(second);
    EXPECT_EQ(third.pattern(), "врач");
    EXPECT_TRUE(third.search("главврач"));
    EXPECT_FALSE(third.search("повар"));

    std::vector<regex> many;
    for (int idx = 0; idx < 20; ++idx) {
        many.emplace_back("слово" + std::to_string(idx));  // the vector moves them as it grows
    }
    EXPECT_TRUE(many[7].search("СЛОВО7"));
    EXPECT_FALSE(many[7].search("слово8"));

    // A moved-from regex can take a new value; using it before that is refused.
    EXPECT_THROW((void)first.search("x"), std::logic_error);
    // Assignment makes the moved-from object usable again.
    first = regex("кассир");
    EXPECT_TRUE(first.search("Кассир"));
}

// Const methods of one object run at the same time in four threads, so matching must keep no
// unguarded state in the regex itself. Shared match data would show up here as wrong groups or
// counts.
TEST(regex, one_regex_serves_several_threads) {
    const regex code("(\\d{2})[.](\\d{2})[.](\\d{2})");
    const regex word("врач|повар");
    std::vector<std::thread> threads;
    // Each thread writes only to its own element, so the counters need no lock; they are read
    // after the joins.
    std::vector<int> failures(4, 0);
    for (int thread_idx = 0; thread_idx < 4; ++thread_idx) {
        // thread_idx is captured by value because the loop changes it while earlier threads run.
        // The rest is captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, thread_idx] {
            for (int round = 0; round < 2000; ++round) {
                // The number stays between 10 and 99, as "\\d{2}" needs: round 95 gives 15. Since
                // it changes each round, groups left over from another thread's text would be
                // noticed.
                const std::string text = "врач " + std::to_string(10 + round % 90) + ".02.07 повар";
                const auto groups = code.match_groups(text);
                if (!groups || (*groups)[1] != std::to_string(10 + round % 90) || (*groups)[3] != "07") {
                    ++failures[static_cast<std::size_t>(thread_idx)];
                }
                if (word.find_all(text).size() != 2) {
                    ++failures[static_cast<std::size_t>(thread_idx)];
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST(regex, deep_matches_finish) {
    // Every repeat of a group takes stack: a cell-sized text outgrows the default stack of the
    // machine code, a longer one any stack; the answer must still come, and be right.
    for (const std::size_t length : {32'767, 300'000}) {
        SCOPED_TRACE(length);
        const std::string long_text(length, 'a');
        EXPECT_TRUE(regex("^(a|b)*$").search(long_text));
        // There is no "c", so the matcher has to give up every repeat before it can say no. That
        // must come back as false, not as an exception.
        EXPECT_FALSE(regex("^(a|b)*c").search(long_text));
        EXPECT_EQ(regex("^(a|b)*").first_match(long_text)->size(), length);
    }
}

// The group can split forty letters in 2^39 ways, and the "!" makes each of them fail at "$". The
// pattern compiles without complaint, so invalid_pattern can also come from a search, and a caller
// must be ready for it there too.
TEST(regex, runaway_backtracking_is_reported_not_taken_for_no_match) {
    const regex runaway("^(\\w+\\s?)*$");
    const std::string text = std::string(40, 'a') + "!";
    EXPECT_THROW((void)runaway.search(text), invalid_pattern);
}

}  // namespace
}  // namespace orvella
