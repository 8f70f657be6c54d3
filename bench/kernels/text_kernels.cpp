// Kernels of the text helpers and the regular expressions, over generated cells shaped like the
// export's: employer names, vacancy titles, requirement texts with markup.
//
//   orvella_text_kernels --benchmark_filter=upper
//
// Each kernel reports bytes of cell text processed per second. The *_baseline kernels run the same
// work the plain way (a utf8proc call per code point; PCRE2 without machine code and with a match
// block per call), so a run shows what the fast paths buy on this machine.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <utf8proc.h>

// The width must be defined before pcre2.h is included, as the header builds its names from it.
// With 8, calls such as pcre2_match resolve to the library for 8-bit units, so lengths passed to
// them are in bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "common/regex.hpp"
#include "common/utf8_text.hpp"

namespace {

// The values travel through the benchmark argument as plain integers and index the label table in
// set_label, so they must stay dense and start at 0. A new kind also needs a branch in cells_of
// and an entry in apply_kinds.
enum class cell_kind : std::int64_t { employer = 0, title = 1, requirement = 2, ascii = 3 };

// Mixed on purpose for case mapping: Cyrillic letters take two bytes, "№" takes three and has no
// case, and "Ё" and "ё" lie outside the contiguous А-я range of Unicode.
const char* const employer_words[] = {
    "общество", "с",     "ограниченной", "ответственностью", "«Ромашка»",   "ООО",      "АО",
    "Пётр",     "ГБУЗ",  "ЁЛКА",         "областная",        "клиническая", "больница", "№",
    "2",        "имени", "Семёнова",     "торговый",         "дом"};
// Two of the fifteen entries match tracked_pattern by themselves ("врач-терапевт" and
// "Инженер-программист"). "медицинская сестра" matches only when its two words happen to be drawn
// next to each other, so searches meet both hits and misses.
const char* const title_words[] = {"врач-терапевт",
                                   "Повар",
                                   "продавец-консультант",
                                   "кассир",
                                   "Инженер-программист",
                                   "водитель",
                                   "категории",
                                   "C",
                                   "старший",
                                   "менеджер",
                                   "по",
                                   "продажам",
                                   "медицинская",
                                   "сестра",
                                   "уборщица"};
// Tags, entities and a line break stand among the words so that each of the three patterns in
// regex_replace_kernel finds something to remove.
const char* const requirement_words[] = {
    "<p>",    "</p>", "<ul>", "<li>",   "</li>",          "опыт",
    "работы", "от",   "1",    "года",   "&nbsp;",         "ответственность,",
    "знание", "1С",   "ПК",   "&quot;", "пунктуальность", "\n",
    "<br />"};
const char* const ascii_words[] = {"LLC",   "Romashka", "senior", "developer", "C++",    "driver", "2024",
                                   "sales", "manager",  "remote", "full-time", "office", "nurse"};

// A fixed set of cells, the same on every run.
template <std::size_t N>
std::vector<std::string> make_cells(const char* const (&words)[N], std::size_t count, std::size_t min_words,
                                    std::size_t max_words) {
    // A fixed seed keeps the texts equal between runs, so their timings can be compared. The
    // generator's sequence is set by the standard but the distributions' mapping is not, so
    // another standard library may give other cells.
    std::mt19937 random(20240601);
    // Both bounds are inclusive, hence N - 1 for the last word.
    std::uniform_int_distribution<std::size_t> pick(0, N - 1);
    std::uniform_int_distribution<std::size_t> length(min_words, max_words);
    std::vector<std::string> cells;
    cells.reserve(count);
    for (std::size_t cell_idx = 0; cell_idx < count; ++cell_idx) {
        std::string cell;
        const std::size_t word_count = length(random);
        for (std::size_t word_idx = 0; word_idx < word_count; ++word_idx) {
            // Blanks go only between words: a cell of three words holds two of them and none at
            // its ends.
            if (word_idx > 0) {
                cell += ' ';
            }
            cell += words[pick(random)];
        }
        cells.push_back(std::move(cell));
    }
    return cells;
}

constexpr std::size_t cell_count = 20'000;

// The first call builds all four sets, whichever kind is asked for. The kernels call it before
// their timed loop, so generation is not measured, and the references they get stay valid for the
// rest of the run.
const std::vector<std::string>& cells_of(cell_kind kind) {
    static const std::vector<std::string> employers = make_cells(employer_words, cell_count, 2, 8);
    static const std::vector<std::string> titles = make_cells(title_words, cell_count, 1, 5);
    // Far longer than the other kinds, about 70 words on average, so that the cost per byte
    // outweighs the cost per call.
    static const std::vector<std::string> requirements = make_cells(requirement_words, cell_count, 20, 120);
    static const std::vector<std::string> ascii = make_cells(ascii_words, cell_count, 2, 8);
    switch (kind) {
        case cell_kind::employer:
            return employers;
        case cell_kind::title:
            return titles;
        case cell_kind::requirement:
            return requirements;
        case cell_kind::ascii:
            break;
    }
    return ascii;
}

// Bytes, not code points: a Cyrillic letter counts as two. The kernels multiply this by the
// iterations, as one iteration passes over the whole set.
std::int64_t total_bytes(const std::vector<std::string>& cells) {
    std::int64_t bytes = 0;
    for (const auto& cell : cells) {
        bytes += static_cast<std::int64_t>(cell.size());
    }
    return bytes;
}

void set_label(benchmark::State& state, cell_kind kind) {
    static const char* const names[] = {"employer names", "vacancy titles", "requirements", "ASCII"};
    state.SetLabel(names[static_cast<std::size_t>(kind)]);
}

// Registers a kernel once for each kind. The number given here is what the kernel reads back with
// state.range(0).
void apply_kinds(benchmark::internal::Benchmark* bench) {
    for (const auto kind :
         {cell_kind::employer, cell_kind::title, cell_kind::requirement, cell_kind::ascii}) {
        bench->Arg(static_cast<std::int64_t>(kind));
    }
}

// Case mapping: the short name rule upper-cases every employer name of the region.
void to_upper_kernel(benchmark::State& state) {
    const auto kind = static_cast<cell_kind>(state.range(0));
    const auto& cells = cells_of(kind);
    for (auto _ : state) {
        for (const auto& cell : cells) {
            // Keeps the compiler from dropping a call whose result is otherwise unused.
            benchmark::DoNotOptimize(orvella::to_upper(cell));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * total_bytes(cells));
    set_label(state, kind);
}
BENCHMARK(to_upper_kernel)->Apply(apply_kinds);

// The plain way: decode, map and encode every code point through utf8proc.
void to_upper_baseline(benchmark::State& state) {
    const auto kind = static_cast<cell_kind>(state.range(0));
    const auto& cells = cells_of(kind);
    for (auto _ : state) {
        for (const auto& cell : cells) {
            // A new string for each cell, so its allocation is part of the measured cost, as it is
            // for a function that returns a string.
            std::string out;
            out.reserve(cell.size());
            const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(cell.data());
            auto left = static_cast<utf8proc_ssize_t>(cell.size());
            while (left > 0) {
                utf8proc_int32_t cp = 0;
                // Gives the number of bytes read, or a negative code for a malformed sequence. The
                // branch below copies one such byte unchanged and steps past it, so the loop ends
                // on any input.
                const utf8proc_ssize_t length = utf8proc_iterate(p, left, &cp);
                if (length <= 0) {
                    out += static_cast<char>(*p);
                    ++p;
                    --left;
                    continue;
                }
                // Four bytes are the longest UTF-8 form of a code point.
                utf8proc_uint8_t buffer[4];
                const utf8proc_ssize_t written = utf8proc_encode_char(utf8proc_toupper(cp), buffer);
                out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(written));
                // Advances by the bytes read and not by those written, as a mapped letter may have
                // another encoded length.
                p += length;
                left -= length;
            }
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * total_bytes(cells));
    set_label(state, kind);
}
BENCHMARK(to_upper_baseline)->Apply(apply_kinds);

void to_lower_kernel(benchmark::State& state) {
    const auto kind = static_cast<cell_kind>(state.range(0));
    const auto& cells = cells_of(kind);
    for (auto _ : state) {
        for (const auto& cell : cells) {
            benchmark::DoNotOptimize(orvella::to_lower(cell));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * total_bytes(cells));
    set_label(state, kind);
}
BENCHMARK(to_lower_kernel)->Apply(apply_kinds);

// Validation, counting and trimming run over every cell that is written or compared.
void scan_kernels(benchmark::State& state) {
    const auto kind = static_cast<cell_kind>(state.range(0));
    const auto& cells = cells_of(kind);
    for (auto _ : state) {
        for (const auto& cell : cells) {
            benchmark::DoNotOptimize(orvella::is_valid_utf8(cell));
            benchmark::DoNotOptimize(orvella::code_point_count(cell));
            benchmark::DoNotOptimize(orvella::trim(cell));
        }
    }
    // Each cell is passed to three functions but its bytes are counted once, so the rate is that
    // of the three together.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * total_bytes(cells));
    set_label(state, kind);
}
BENCHMARK(scan_kernels)->Apply(apply_kinds);

// The tracked-vacancy search: one set's words joined with "|" over every vacancy title.
const char* const tracked_pattern = "врач|медицинская сестра|фельдшер|провизор|санитар|программист";

void regex_search_kernel(benchmark::State& state) {
    const auto kind = static_cast<cell_kind>(state.range(0));
    const auto& cells = cells_of(kind);
    // Built before the timed loop, so compiling the pattern is not part of the result.
    const orvella::regex tracked(tracked_pattern);
    std::int64_t found = 0;
    for (auto _ : state) {
        for (const auto& cell : cells) {
            found += tracked.search(cell) ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(found);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * total_bytes(cells));
    set_label(state, kind);
}
BENCHMARK(regex_search_kernel)->Apply(apply_kinds);

// The plain way: the interpreter, with a match block made for each cell.
void regex_search_baseline(benchmark::State& state) {
    const auto kind = static_cast<cell_kind>(state.range(0));
    const auto& cells = cells_of(kind);
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    // The code is never handed to the JIT compiler, so pcre2_match interprets it. The options read
    // pattern and cells as UTF-8 and match without regard to case, using Unicode properties.
    // Compilation stays outside the timed loop here too.
    pcre2_code* code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(tracked_pattern), PCRE2_ZERO_TERMINATED,
                      PCRE2_UTF | PCRE2_UCP | PCRE2_CASELESS, &error_code, &error_offset, nullptr);
    std::int64_t found = 0;
    for (auto _ : state) {
        for (const auto& cell : cells) {
            // Making and freeing the block inside the loop is the cost this baseline is meant to
            // show; moving it out would change what is compared.
            pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
            // A match gives a number of zero or more and a miss a negative code, hence the test
            // for >= 0. The length is passed, so the cell needs no terminator.
            found += pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(cell.data()), cell.size(), 0, 0, data,
                                 nullptr) >= 0
                         ? 1
                         : 0;
            pcre2_match_data_free(data);
        }
    }
    pcre2_code_free(code);
    benchmark::DoNotOptimize(found);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * total_bytes(cells));
    set_label(state, kind);
}
BENCHMARK(regex_search_baseline)->Apply(apply_kinds);

// The markup rule and the text cleaner: replacing every match in long texts.
void regex_replace_kernel(benchmark::State& state) {
    const auto kind = static_cast<cell_kind>(state.range(0));
    const auto& cells = cells_of(kind);
    // The lazy form stops at the first ">": "<p>опыт</p>" loses its two tags and keeps "опыт",
    // where a greedy form would take the whole text.
    const orvella::regex markup("<.*?>");
    const orvella::regex entity("&[a-z]*?;", orvella::regex::options{.caseless = false});
    // A negated class: it removes what is not listed. The "-" stands last so that it means itself
    // and not a range.
    const orvella::regex unwanted("[^\\d\\w ()=*+,.:;\"'@-]");
    for (auto _ : state) {
        for (const auto& cell : cells) {
            // The innermost call runs first: tags, then entities, then single characters. With the
            // last pattern first, "&nbsp;" would lose only its "&" and leave "nbsp;" as text, and
            // "<p>" would leave "p".
            benchmark::DoNotOptimize(
                unwanted.replace_all(entity.replace_all(markup.replace_all(cell, ""), ""), ""));
        }
    }
    // Counts the bytes of the original cells, although the second and third patterns run over
    // texts already shortened.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * total_bytes(cells));
    set_label(state, kind);
}
BENCHMARK(regex_replace_kernel)->Apply(apply_kinds);

}  // namespace

BENCHMARK_MAIN();
