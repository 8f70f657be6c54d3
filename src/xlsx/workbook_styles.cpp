#include "xlsx/workbook_styles.hpp"

#include <cstdio>  // std::snprintf

namespace orvella::xlsx_detail {

namespace {

/// The number format of date cells, as a reader of the workbook expects a date-time to look.
constexpr const char* date_format_code = "yyyy-mm-dd hh:mm:ss";
/// The number Excel gives the first custom number format.
constexpr int date_format_id = 164;

struct font_key {
    bool bold = false;
    bool link = false;
    std::optional<std::uint32_t> color;
    friend bool operator==(const font_key&, const font_key&) = default;
};

/// A colour as the package stores it: "AARRGGBB".
std::string argb(std::uint32_t colour) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(colour));
    return text;
}

void append_font(const font_key& font, std::string& out) {
    out += "<font>";
    if (font.bold) {
        out += "<b/>";
    }
    if (font.link) {
        out += "<u/><sz val=\"11\"/><color theme=\"10\"/><name val=\"Calibri\"/><family val=\"2\"/></font>";
        return;
    }
    out += "<sz val=\"11\"/>";
    out += font.color ? "<color rgb=\"" + argb(*font.color) + "\"/>" : std::string("<color theme=\"1\"/>");
    out += "<name val=\"Calibri\"/><family val=\"2\"/><scheme val=\"minor\"/></font>";
}

/// Adds a key to a list unless it is there; returns its position.
template <class Key>
std::size_t number_of(std::vector<Key>& list, const Key& key) {
    for (std::size_t idx = 0; idx < list.size(); ++idx) {
        if (list[idx] == key) {
            return idx;
        }
    }
    list.push_back(key);
    return list.size() - 1;
}

/// The font, fill and border a cell format names.
struct style_numbers {
    std::size_t font = 0;
    std::size_t fill = 0;
    std::size_t border = 0;
};

/// Fonts, fills and borders in the order the formats use them; the first of each is the
/// default (fills also hold Excel's fixed gray125 second).
struct style_lists {
    std::vector<font_key> fonts{font_key{}};
    std::vector<std::optional<std::uint32_t>> fills{std::nullopt};  // the solid colours
    bool thin_border = false;
    bool dates = false;
    std::size_t link_font = 0;

    /// Numbers the font, fill and border of one format, adding those not seen yet.
    style_numbers add(const cell_style& style, bool date, bool link) {
        style_numbers ids;
        const font_key font{style.bold, link, style.font_color};
        ids.font = number_of(fonts, font);
        if (link) {
            link_font = ids.font;
        }
        if (style.fill_color) {
            // Fill 1 is the fixed gray125 pattern, so the colours start at 2.
            ids.fill = number_of(fills, style.fill_color) + 1;
        }
        if (style.border) {
            thin_border = true;
            ids.border = 1;
        }
        dates = dates || date;
        return ids;
    }
};

/// The number formats: the date-time one, which only date cells name.
void append_number_formats(std::string& out) {
    out += "<numFmts count=\"1\"><numFmt numFmtId=\"" + std::to_string(date_format_id) + "\" formatCode=\"" +
           date_format_code + "\"/></numFmts>";
}

/// The fonts, the default first.
void append_fonts(const std::vector<font_key>& fonts, std::string& out) {
    out += "<fonts count=\"" + std::to_string(fonts.size()) + "\">";
    for (const font_key& font : fonts) {
        append_font(font, out);
    }
    out += "</fonts>";
}

/// The fills: none, Excel's fixed gray125, then the solid colours.
void append_fills(const std::vector<std::optional<std::uint32_t>>& fills, std::string& out) {
    out += "<fills count=\"" + std::to_string(fills.size() + 1) + "\">";
    out +=
        "<fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>";
    for (std::size_t idx = 1; idx < fills.size(); ++idx) {
        out += "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"" + argb(*fills[idx]) +
               "\"/><bgColor indexed=\"64\"/></patternFill></fill>";
    }
    out += "</fills>";
}

/// The borders: none, and thin on all four sides when a format asks for it.
void append_borders(bool thin_border, std::string& out) {
    out += "<borders count=\"" + std::to_string(thin_border ? 2 : 1) + "\">";
    out += "<border><left/><right/><top/><bottom/><diagonal/></border>";
    if (thin_border) {
        out +=
            "<border><left style=\"thin\"><color auto=\"1\"/></left><right style=\"thin\"><color auto=\"1\"/>"
            "</right><top style=\"thin\"><color auto=\"1\"/></top><bottom style=\"thin\"><color auto=\"1\"/>"
            "</bottom><diagonal/></border>";
    }
    out += "</borders>";
}

/// The cell style formats: the normal one, and the hyperlink one when cells hold links.
void append_cell_style_formats(bool links, std::size_t link_font, std::string& out) {
    if (links) {
        out += "<cellStyleXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>";
        out += "<xf numFmtId=\"0\" fontId=\"" + std::to_string(link_font) +
               "\" fillId=\"0\" borderId=\"0\" applyNumberFormat=\"0\" applyFill=\"0\" applyBorder=\"0\" "
               "applyAlignment=\"0\" applyProtection=\"0\"><alignment vertical=\"top\"/><protection "
               "locked=\"0\"/></xf></cellStyleXfs>";
    } else {
        out +=
            "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
            "borderId=\"0\"/></cellStyleXfs>";
    }
}

/// One cell format (an xf of cellXfs) with the font, fill and border it names.
void append_cell_format(const cell_style& style, bool date, bool link, const style_numbers& ids,
                        std::string& out) {
    out += "<xf numFmtId=\"" + std::to_string(date ? date_format_id : 0) + "\" fontId=\"" +
           std::to_string(ids.font) + "\" fillId=\"" + std::to_string(ids.fill) + "\" borderId=\"" +
           std::to_string(ids.border) + "\" xfId=\"" + (link ? "1" : "0") + "\"";
    if (date) {
        out += " applyNumberFormat=\"1\"";
    }
    if (ids.font != 0 && !link) {
        out += " applyFont=\"1\"";
    }
    if (ids.fill != 0) {
        out += " applyFill=\"1\"";
    }
    if (ids.border != 0) {
        out += " applyBorder=\"1\"";
    }
    const bool aligned = style.center || style.top || style.wrap;
    if (aligned || link) {
        out += " applyAlignment=\"1\"";
    }
    if (link) {
        out += " applyProtection=\"1\"";
    }
    if (!aligned) {
        out += "/>";
        return;
    }
    out += "><alignment";
    if (style.center) {
        out += " horizontal=\"center\"";
    }
    if (style.top) {
        out += " vertical=\"top\"";
    }
    if (style.wrap) {
        out += " wrapText=\"1\"";
    }
    out += "/></xf>";
}

/// The cell styles: Normal, and Hyperlink when cells hold links.
void append_cell_styles(bool links, std::string& out) {
    if (links) {
        out +=
            "<cellStyles count=\"2\"><cellStyle name=\"Hyperlink\" xfId=\"1\" builtinId=\"8\"/><cellStyle "
            "name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>";
    } else {
        out += "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>";
    }
}

}  // namespace

std::uint32_t workbook_styles::index_of(const cell_style* style, bool date, bool link) {
    // A link with a style of its own takes that style, as libxlsxwriter does.
    link = link && style == nullptr;
    if (style == nullptr && !date && !link) {
        return 0;
    }
    if (has_last_ && (style != nullptr) == last_styled_ && (style == nullptr || *style == last_style_) &&
        date == last_date_ && link == last_link_) {
        return last_index_;
    }
    static const cell_style plain{};
    const format wanted{style != nullptr ? *style : plain, date, link};
    std::uint32_t index = 0;
    if (wanted.style == plain && !date && !link) {
        index = 0;  // a style that changes nothing is the default format
    } else {
        std::size_t idx = 0;
        while (idx < formats_.size() && !(formats_[idx].style == wanted.style && formats_[idx].date == date &&
                                          formats_[idx].link == link)) {
            ++idx;
        }
        if (idx == formats_.size()) {
            formats_.push_back(wanted);
        }
        index = static_cast<std::uint32_t>(idx + 1);
    }
    last_styled_ = style != nullptr;
    last_style_ = wanted.style;
    last_date_ = date;
    last_link_ = link;
    last_index_ = index;
    has_last_ = true;
    return index;
}

std::string workbook_styles::part() const {
    style_lists lists;
    std::vector<style_numbers> used;
    for (const format& one : formats_) {
        used.push_back(lists.add(one.style, one.date, one.link));
    }
    const bool links = lists.link_font != 0;

    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    if (lists.dates) {
        append_number_formats(out);
    }
    append_fonts(lists.fonts, out);
    append_fills(lists.fills, out);
    append_borders(lists.thin_border, out);
    append_cell_style_formats(links, lists.link_font, out);
    out += "<cellXfs count=\"" + std::to_string(formats_.size() + 1) + "\">";
    out += "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>";
    for (std::size_t idx = 0; idx < formats_.size(); ++idx) {
        const format& one = formats_[idx];
        append_cell_format(one.style, one.date, one.link, used[idx], out);
    }
    out += "</cellXfs>";
    append_cell_styles(links, out);
    out +=
        "<dxfs count=\"0\"/><tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium9\" "
        "defaultPivotStyle=\"PivotStyleLight16\"/></styleSheet>";
    return out;
}

}  // namespace orvella::xlsx_detail
