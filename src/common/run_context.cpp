/*
 * Turns a run's reports into status messages, each with a Russian text and a share of the whole
 * progress bar, and ends the run by throwing once a stop is requested. A stage is a copy of its
 * parent context with a narrower part of the bar, so stages nest to any depth. The reporting
 * methods check for cancellation first, even when there is no status sink, then hand a text and a
 * share of their own stage to send, which converts that share to the whole bar.
 */
#include "common/run_context.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "common/failures.hpp"

namespace orvella {

void cancellation::check() const {
    if (requested()) {
        throw cancelled{};
    }
}

namespace {

/// A whole number with its thousands set apart by blanks, as Russian texts write them: 48 000.
std::string grouped(std::uint64_t number) {
    const std::string digits = std::to_string(number);
    std::string text;
    text.reserve(digits.size() + digits.size() / 3);
    for (std::size_t pos = 0; pos < digits.size(); ++pos) {
        // A blank goes in where the digits left are a multiple of three: 48000 gets one at pos 2,
        // with 3 left. The test on pos keeps 480000 from starting with a blank.
        if (pos > 0 && (digits.size() - pos) % 3 == 0) {
            text += ' ';
        }
        text += digits[pos];
    }
    return text;
}

/// The word after "из {total}": the genitive singular after 1, 21, 31, ... (but not 11), the
/// genitive plural otherwise ("из 21 строки", "из 12 строк").
std::string_view counted(std::uint64_t total, std::string_view singular, std::string_view plural) {
    // The second test takes out 11, 111, 211: 111 % 10 is 1, but 111 % 100 is 11, so it takes the
    // plural.
    return total % 10 == 1 && total % 100 != 11 ? singular : plural;
}

/// A byte count in a unit of the total's size: gigabytes with one decimal, megabytes and
/// kilobytes whole (binary units, as Windows shows file sizes).
std::string bytes_amounts(std::uint64_t done, std::uint64_t total) {
    constexpr double kilobyte = 1024.0;
    constexpr double megabyte = kilobyte * 1024.0;
    constexpr double gigabyte = megabyte * 1024.0;
    const auto value = [](std::uint64_t bytes, double unit) { return static_cast<double>(bytes) / unit; };
    // The total alone picks the unit, so both amounts share it: 512 MB of 2 GB reads "0,5 из 2,0
    // ГБ".
    if (static_cast<double>(total) >= gigabyte) {
        // One decimal, cut rather than rounded, so that 3,1 ГБ never reads as done before it is.
        const auto tenths = [&](std::uint64_t bytes) {
            const auto whole = static_cast<std::uint64_t>(std::floor(value(bytes, gigabyte) * 10.0));
            return fmt::format("{},{}", whole / 10, whole % 10);
        };
        return fmt::format("{} из {} ГБ", tenths(done), tenths(total));
    }
    // Totals below one megabyte fall to kilobytes, cut to whole ones, so a total of 500 bytes
    // reads "0 из 0 КБ".
    const double unit = static_cast<double>(total) >= megabyte ? megabyte : kilobyte;
    const auto whole = [&](std::uint64_t bytes) {
        return grouped(static_cast<std::uint64_t>(std::floor(value(bytes, unit))));
    };
    return fmt::format("{} из {} {}", whole(done), whole(total), unit == megabyte ? "МБ" : "КБ");
}

}  // namespace

std::string work_amounts(work_unit unit, std::uint64_t done, std::uint64_t total) {
    switch (unit) {
        case work_unit::none:
            return {};
        case work_unit::bytes:
            return bytes_amounts(done, total);
        case work_unit::rows:
            // The noun agrees with the total, not with the amount done: "1 из 12 строк".
            return fmt::format("{} из {} {}", grouped(done), grouped(total),
                               counted(total, "строки", "строк"));
        case work_unit::sheets:
            return fmt::format("{} из {} {}", grouped(done), grouped(total),
                               counted(total, "листа", "листов"));
        case work_unit::workbooks:
            return fmt::format("{} из {} {}", grouped(done), grouped(total), counted(total, "книги", "книг"));
        case work_unit::files:
            return fmt::format("{} из {} {}", grouped(done), grouped(total),
                               counted(total, "файла", "файлов"));
    }
    // Reached only by a value outside the enumerators, which then shows no amounts.
    return {};
}

run_context run_context::stage(std::string_view text, double from, double to, work_unit unit) const {
    check_cancelled();
    run_context part = *this;
    const double width = stage_to - stage_from;
    // Both ends are measured from this context's part, not from the copy being changed: 0.5..1 of
    // a parent at 0.2..0.6 becomes 0.4..0.6. A `to` below `from` gives a part of zero width, so
    // the bar cannot run backwards within it.
    part.stage_from = stage_from + width * std::clamp(from, 0.0, 1.0);
    part.stage_to = stage_from + width * std::clamp(std::max(from, to), 0.0, 1.0);
    part.stage_text = std::string(text);
    part.stage_unit = unit;
    part.send(part.stage_text.empty() ? std::string() : part.stage_text + "…", 0.0, true);
    return part;
}

void run_context::report_work(std::uint64_t done, std::uint64_t total) const {
    // An empty total counts as share 0, which avoids dividing zero by zero.
    report_work(done, total, total == 0 ? 0.0 : static_cast<double>(done) / static_cast<double>(total));
}

void run_context::report_work(std::uint64_t done, std::uint64_t total, double share) const {
    check_cancelled();
    if (!status) {
        return;
    }
    std::string text = stage_text;
    if (!text.empty()) {
        text += "…";
        // Capped for the text only, so it never shows more done than the total; send limits the
        // share separately.
        const std::string amounts = work_amounts(stage_unit, std::min(done, total), total);
        if (!amounts.empty()) {
            text += " " + amounts;
        }
    }
    send(std::move(text), share, false);
}

void run_context::report_progress(double share) const {
    check_cancelled();
    if (status) {
        send(stage_text.empty() ? std::string() : stage_text + "…", share, false);
    }
}

void run_context::report_step(std::string_view text, double share) const {
    check_cancelled();
    if (status) {
        send(std::string(text), share, false);
    }
}

void run_context::send(std::string text, double share, bool begins) const {
    if (!status) {
        return;
    }
    const double done = stage_from + (stage_to - stage_from) * std::clamp(share, 0.0, 1.0);
    // The second clamp holds back a stage that ends at 1: its full share is reported as 0.99.
    status(run_status{.text = std::move(text),
                      .done = std::clamp(done, 0.0, max_share_before_outcome),
                      .stage_begins = begins});
}

date_time local_now() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm parts{};
#ifdef _WIN32
    // The two platforms take these arguments in opposite order; both fill the caller's own buffer.
    localtime_s(&parts, &seconds);
#else
    localtime_r(&seconds, &parts);
#endif
    date_time result;
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 mean January 2024.
    result.year = parts.tm_year + 1900;
    result.month = parts.tm_mon + 1;
    result.day = parts.tm_mday;
    result.hour = parts.tm_hour;
    result.minute = parts.tm_min;
    result.second = parts.tm_sec;
    return result;
}

run_context make_run_context() {
    run_context context;
    context.now = local_now();
    return context;
}

}  // namespace orvella
