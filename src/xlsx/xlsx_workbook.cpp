/*
 * Opens a workbook and streams its sheets' cells to a sink. Both read_cells overloads go through
 * prepare(), which loads the styles and shared strings on the first call and does nothing later,
 * so the tables are filled before cells are parsed. The overload with progress only wraps the
 * plain one in a watch on the archive's inflated bytes.
 */
#include "xlsx/xlsx_workbook.hpp"

#include "common/failures.hpp"

namespace orvella::xlsx_detail {

// info_ is read through zip_, so zip_ must stay declared before it in the class.
workbook::workbook(const std::filesystem::path& file) : zip_(file), info_(read_workbook_info(zip_, true)) {}

void workbook::prepare() {
    if (prepared_) {
        return;
    }
    prepared_ = true;
    if (!info_.styles_part.empty()) {
        kinds_ = read_number_kinds(zip_, info_.styles_part);
    }
    if (!info_.strings_part.empty()) {
        strings_ = read_shared_strings(zip_, info_.strings_part);
    }
}

std::optional<cell_position> workbook::read_cells(const sheet_entry& sheet, cell_sink& sink) {
    prepare();
    if (sheet.kind == sheet_kind::chartsheet) {
        return std::nullopt;  // a chart has no cells
    }
    if (sheet.part.empty() || !zip_.has_part(sheet.part)) {
        throw not_a_workbook("Файл «" + zip_.display_name() + "» повреждён: в нём нет данных листа «" +
                             sheet.name + "»");
    }
    // Without a strings part the pointer is null, and the name of the missing part goes along for
    // the parser's error message.
    const strings_source strings{
        info_.strings_part.empty() ? nullptr : &strings_,
        info_.strings_part.empty() ? info_.missing_strings_part : info_.strings_part};
    return read_sheet_cells(zip_, sheet.part, sink, strings);
}

std::optional<cell_position> workbook::read_cells(
    const sheet_entry& sheet, cell_sink& sink,
    const std::function<void(std::uint64_t done, std::uint64_t total)>& progress) {
    if (!progress) {
        return read_cells(sheet, sink);
    }
    std::uint64_t total = zip_.declared_size(sheet.part);
    // This must be asked before read_cells below, whose prepare() sets the flag.
    if (!prepared_) {
        total += zip_.declared_size(info_.styles_part) + zip_.declared_size(info_.strings_part);
    }
    // The archive's count runs on across reads, so progress is measured from here.
    const std::uint64_t start = zip_.inflated();
    // The watch goes when the reading ends, however it ends.
    struct unwatch {
        zip_archive& zip;
        ~unwatch() { zip.watch_inflated({}); }
    } guard{zip_};
    // The watch refers to the caller's `progress`, so it must not outlive this call; the guard
    // stands before it to cover a throw from the first report too.
    zip_.watch_inflated(
        [&progress, start, total](std::uint64_t inflated) { progress(inflated - start, total); });
    progress(0, total);
    return read_cells(sheet, sink);
}

}  // namespace orvella::xlsx_detail
