// Kernels of the workbook writer: the cost the writer adds per cell on top of libxlsxwriter
// (compare writer_text_cells/N/0 with bare_text_cells/N), and what hyperlinks cost (N/1).
// Each iteration writes a batch of text cells into a constant-memory sheet; opening and dropping
// the workbook is left out of the timing, so only the per-cell path is measured.

#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/cell.hpp"
#include "xlsx/xlsx_file.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t batch_rows = 10'000;

/// Texts of about `length` bytes: Cyrillic words, every fourth one a vacancy link.
std::vector<orvella::cell> make_texts(std::size_t length) {
    std::vector<orvella::cell> texts;
    for (std::uint32_t idx = 0; idx < 64; ++idx) {
        std::string text = idx % 4 == 0 ? "https://trudvsem.ru/vacancy/card/" : "";
        while (text.size() < length) {
            text += "вакансия ";
        }
        text += std::to_string(idx);
        texts.emplace_back(std::move(text));
    }
    return texts;
}

fs::path scratch_file(const char* name) {
    return fs::temp_directory_path() / name;
}

void writer_text_cells(benchmark::State& state) {
    const std::vector<orvella::cell> texts = make_texts(static_cast<std::size_t>(state.range(0)));
    const bool links = state.range(1) != 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            orvella::xlsx_file file(scratch_file("orvella-kernel.xlsx"), {.constant_memory = true});
            const std::size_t sheet = file.add_sheet("Sheet1");
            state.ResumeTiming();
            for (std::uint32_t row = 0; row < batch_rows; ++row) {
                const orvella::cell& value = texts[row % texts.size()];
                file.write(sheet, row, 0, value, nullptr, links);
                bytes += value.text().size();
            }
            state.PauseTiming();
        }  // dropped unsaved: the temporary file goes away
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * batch_rows);
}

void bare_text_cells(benchmark::State& state) {
    const std::vector<orvella::cell> texts = make_texts(static_cast<std::size_t>(state.range(0)));
    const std::string name = scratch_file("orvella-kernel-bare.xlsx").string();
    std::size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        lxw_workbook* book = workbook_new_opt(name.c_str(), &options);
        lxw_worksheet* sheet = workbook_add_worksheet(book, "Sheet1");
        std::string text;
        state.ResumeTiming();
        for (std::uint32_t row = 0; row < batch_rows; ++row) {
            text.assign(texts[row % texts.size()].text());  // libxlsxwriter takes C strings
            worksheet_write_string(sheet, row, 0, text.c_str(), nullptr);
            bytes += text.size();
        }
        state.PauseTiming();
        lxw_workbook_free(book);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * batch_rows);
}

void link_text_test(benchmark::State& state) {
    const std::vector<orvella::cell> texts = make_texts(static_cast<std::size_t>(state.range(0)));
    std::size_t found = 0;
    for (auto _ : state) {
        for (const orvella::cell& value : texts) {
            found += orvella::is_link_text(value.text()) ? 1 : 0;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
}

// Arguments: text length, and whether link texts become hyperlinks (1) or stay texts (0).
BENCHMARK(writer_text_cells)->ArgsProduct({{16, 128, 1024}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(bare_text_cells)->Arg(16)->Arg(128)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(link_text_test)->Arg(16);

}  // namespace

BENCHMARK_MAIN();
