// Times one streaming pass of the export reader over a file, for one region.
//
//   orvella_scan_export FILE REGION
//
// Prints the rows read and kept, the seconds taken and the throughput.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/outcome.hpp"
#include "common/run_context.hpp"
#include "portal_export/export_reader.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: orvella_scan_export FILE REGION\n");
        return 2;
    }
    const std::filesystem::path file(reinterpret_cast<const char8_t*>(argv[1]));
    const orvella::run_context context = orvella::make_run_context();
    const auto start = std::chrono::steady_clock::now();
    const orvella::portal_export::export_scan scan =
        orvella::portal_export::scan_export(file, argv[2], context);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const double bytes = static_cast<double>(std::filesystem::file_size(file));
    std::printf("rows_read\t%llu\nrows_kept\t%zu\nrows_skipped\t%llu\nseconds\t%.3f\ngb_per_s\t%.2f\n",
                static_cast<unsigned long long>(scan.rows_read), scan.region_rows.row_count(),
                static_cast<unsigned long long>(scan.rows_skipped), took.count(), bytes / took.count() / 1e9);
    return 0;
}
