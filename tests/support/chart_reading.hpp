#pragma once

// Reads the charts of a written workbook back from their parts (xl/charts/chartN.xml), as far as
// the tests check them: the kind, the title, the legend, the axes' order, and each series' ranges
// with the values cached beside them.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_support.hpp"

namespace orvella::testing {

struct read_range {
    std::string formula;              ///< as Excel shows it: 'Данные 1'!$B$1:$D$1
    std::vector<std::string> cached;  ///< the values stored with it, in point order
};

struct read_series {
    read_range name;
    read_range categories;
    read_range values;
    /// The points coloured on their own: position and six hex digits ("FFA500").
    std::vector<std::pair<std::size_t, std::string>> point_fills;
};

struct read_chart {
    std::string kind;       ///< "lineChart", "barChart"
    std::string direction;  ///< a bar chart's "col" or "bar"
    std::string title;
    bool legend = false;
    bool categories_reversed = false;
    bool markers = true;  ///< false when every series is drawn without markers
    std::vector<read_series> series;
};

namespace chart_reading_detail {

inline std::string unescape(std::string_view text) {
    std::string out;
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        if (text[pos] != '&') {
            out += text[pos];
            continue;
        }
        static constexpr std::pair<std::string_view, char> entities[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        bool known = false;
        for (const auto& [entity, letter] : entities) {
            if (text.substr(pos).starts_with(entity)) {
                out += letter;
                pos += entity.size() - 1;
                known = true;
                break;
            }
        }
        if (!known) {
            out += '&';
        }
    }
    return out;
}

/// The text between the first `open` at or after `from` and the next `close`; empty when absent.
inline std::string_view between(std::string_view text, std::string_view open, std::string_view close,
                                std::size_t from = 0) {
    const std::size_t start = text.find(open, from);
    if (start == std::string_view::npos) {
        return {};
    }
    const std::size_t end = text.find(close, start + open.size());
    if (end == std::string_view::npos) {
        return {};
    }
    return text.substr(start + open.size(), end - start - open.size());
}

/// Every piece between `open` and `close`, in order.
inline std::vector<std::string_view> all_between(std::string_view text, std::string_view open,
                                                 std::string_view close) {
    std::vector<std::string_view> pieces;
    for (std::size_t pos = text.find(open); pos != std::string_view::npos; pos = text.find(open, pos)) {
        const std::size_t end = text.find(close, pos + open.size());
        if (end == std::string_view::npos) {
            break;
        }
        pieces.push_back(text.substr(pos + open.size(), end - pos - open.size()));
        pos = end + close.size();
    }
    return pieces;
}

inline read_range range_of(std::string_view element) {
    read_range range;
    range.formula = unescape(between(element, "<c:f>", "</c:f>"));
    for (const std::string_view value : all_between(element, "<c:v>", "</c:v>")) {
        range.cached.push_back(unescape(value));
    }
    return range;
}

}  // namespace chart_reading_detail

/// The `number`th chart of a workbook (1 for xl/charts/chart1.xml).
inline read_chart read_chart_part(const std::filesystem::path& workbook, int number) {
    using namespace chart_reading_detail;
    const std::string xml = read_zip_part(workbook, "xl/charts/chart" + std::to_string(number) + ".xml");
    const std::string_view text = xml;
    read_chart chart;
    for (const std::string_view kind : {"lineChart", "barChart"}) {
        if (text.find("<c:" + std::string(kind) + ">") != std::string_view::npos) {
            chart.kind = kind;
        }
    }
    const std::size_t direction = text.find("<c:barDir val=\"");
    if (direction != std::string_view::npos) {
        chart.direction = between(text, "val=\"", "\"", direction);
    }
    std::string title;
    for (const std::string_view run :
         all_between(between(text, "<c:title>", "</c:title>"), "<a:t>", "</a:t>")) {
        title += unescape(run);
    }
    chart.title = title;
    chart.legend = text.find("<c:legend>") != std::string_view::npos;
    chart.categories_reversed = text.find("<c:orientation val=\"maxMin\"/>") != std::string_view::npos;
    for (const std::string_view series : all_between(text, "<c:ser>", "</c:ser>")) {
        read_series read;
        read.name = range_of(between(series, "<c:tx>", "</c:tx>"));
        read.categories = range_of(between(series, "<c:cat>", "</c:cat>"));
        read.values = range_of(between(series, "<c:val>", "</c:val>"));
        for (const std::string_view point : all_between(series, "<c:dPt>", "</c:dPt>")) {
            read.point_fills.emplace_back(std::stoul(std::string(between(point, "<c:idx val=\"", "\""))),
                                          std::string(between(point, "<a:srgbClr val=\"", "\"")));
        }
        const bool plain = series.find("<c:marker><c:symbol val=\"none\"/>") != std::string_view::npos;
        chart.markers = chart.markers && !plain;
        chart.series.push_back(std::move(read));
    }
    return chart;
}

/// The names of a workbook's sheets, worksheets and chart sheets alike, in the order of its tabs.
inline std::vector<std::string> tab_names(const std::filesystem::path& workbook) {
    using namespace chart_reading_detail;
    const std::string xml = read_zip_part(workbook, "xl/workbook.xml");
    std::vector<std::string> names;
    for (const std::string_view sheet : all_between(xml, "<sheet ", "/>")) {
        names.push_back(unescape(between(sheet, "name=\"", "\"")));
    }
    return names;
}

}  // namespace orvella::testing
