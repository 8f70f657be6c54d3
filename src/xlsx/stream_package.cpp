/*
 * Builds the small XML parts that tie an xlsx package together, each returned as a complete
 * string: the workbook, its relationships, the content types, the package relationships and the
 * document properties. The functions share no state, but their results must agree. The sheet count
 * given to the relationships and content types has to equal the number of names given to the
 * workbook and application properties, and has_texts has to be the same in both calls that take
 * it. Sheet names pass through the escaping helpers before they enter the XML.
 */
#include "xlsx/stream_package.hpp"

#include <ctime>

namespace orvella::xlsx_detail {

/// Appends a text as an XML attribute value (&, <, > and " as entities), as libxlsxwriter does.
void append_attribute(std::string_view text, std::string& out) {
    // Start of the stretch not yet copied, so plain text is appended in runs rather than byte by
    // byte. For a&b, the a is copied at position 1, the entity follows, run becomes 2, and the
    // append after the loop adds b.
    std::size_t run = 0;
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        const char* entity = nullptr;
        switch (text[pos]) {
            case '&':
                entity = "&amp;";
                break;
            case '<':
                entity = "&lt;";
                break;
            case '>':
                entity = "&gt;";
                break;
            case '"':
                entity = "&quot;";
                break;
            default:
                // Goes on with the loop, past the copying below. Bytes of multi-byte UTF-8
                // characters also land here, as none of them equals an ASCII character.
                continue;
        }
        out.append(text.substr(run, pos - run));
        out.append(entity);
        run = pos + 1;
    }
    // When the text is empty or ends in an escaped character, run equals its size, and substr
    // gives an empty view there instead of throwing.
    out.append(text.substr(run));
}

std::string attribute(std::string_view text) {
    std::string out;
    append_attribute(text, out);
    return out;
}

std::string workbook_part(const std::vector<std::string>& names) {
    const std::size_t count = names.size();
    std::string book(xml_declaration);
    book += "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"";
    book += office_relationships;
    book +=
        "\"><fileVersion appName=\"xl\" lastEdited=\"4\" lowestEdited=\"4\" rupBuild=\"4505\"/>"
        "<workbookPr defaultThemeVersion=\"124226\"/><bookViews><workbookView xWindow=\"240\" "
        "yWindow=\"15\" windowWidth=\"16095\" windowHeight=\"9660\"/></bookViews><sheets>";
    for (std::size_t idx = 0; idx < count; ++idx) {
        // One number, counted from 1, serves as sheet id and relationship id: the first name gets
        // sheetId 1 and rId1, which workbook_relationships_part points at worksheets/sheet1.xml.
        // Numbering changed in only one of the two would open the wrong sheet or none.
        const std::string number = std::to_string(idx + 1);
        book += "<sheet name=\"" + attribute(names[idx]) + "\" sheetId=\"" + number + "\" r:id=\"rId" +
                number + "\"/>";
    }
    // fullCalcOnLoad asks the reader to compute all formulas on opening, whatever results the
    // cells hold.
    book += "</sheets><calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/></workbook>";
    return book;
}

// The sheets take ids 1 to count, as workbook_part expects, and the other parts follow them: with
// three sheets the theme is rId4, the styles rId5 and the shared strings rId6. Targets are
// relative to the xl folder, where the workbook lies.
std::string workbook_relationships_part(std::size_t count, bool has_texts) {
    std::string rels(xml_declaration);
    rels += "<Relationships xmlns=\"";
    rels += relationships_namespace;
    rels += "\">";
    // The type is only the tail put after office_relationships, so it brings its own slash.
    const auto relationship = [&](std::size_t id, std::string_view type, std::string_view target) {
        rels += "<Relationship Id=\"rId" + std::to_string(id) + "\" Type=\"";
        rels += office_relationships;
        rels += type;
        rels += "\" Target=\"";
        rels += target;
        rels += "\"/>";
    };
    for (std::size_t idx = 0; idx < count; ++idx) {
        relationship(idx + 1, "/worksheet", "worksheets/sheet" + std::to_string(idx + 1) + ".xml");
    }
    relationship(count + 1, "/theme", "theme/theme1.xml");
    relationship(count + 2, "/styles", "styles.xml");
    // Being last, this entry can be left out without shifting another id. It must match the
    // package, since a relationship to an absent part makes it invalid.
    if (has_texts) {
        relationship(count + 3, "/sharedStrings", "sharedStrings.xml");
    }
    rels += "</Relationships>";
    return rels;
}

// The two defaults assign types by file extension; the parts that need something more specific
// than plain XML are then overridden by name.
std::string content_types_part(std::size_t count, bool has_texts) {
    std::string types(xml_declaration);
    types +=
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
        "Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    // Part names are absolute from the package root and begin with a slash, unlike the
    // relationship targets. The type is the tail after the prefix that these content types share.
    const auto override_part = [&](std::string_view part, std::string_view type) {
        types += "<Override PartName=\"";
        types += part;
        types += "\" ContentType=\"application/vnd.openxmlformats-";
        types += type;
        types += "\"/>";
    };
    override_part("/docProps/app.xml", "officedocument.extended-properties+xml");
    override_part("/docProps/core.xml", "package.core-properties+xml");
    override_part("/xl/styles.xml", "officedocument.spreadsheetml.styles+xml");
    override_part("/xl/theme/theme1.xml", "officedocument.theme+xml");
    override_part("/xl/workbook.xml", "officedocument.spreadsheetml.sheet.main+xml");
    for (std::size_t idx = 0; idx < count; ++idx) {
        override_part("/xl/worksheets/sheet" + std::to_string(idx + 1) + ".xml",
                      "officedocument.spreadsheetml.worksheet+xml");
    }
    if (has_texts) {
        override_part("/xl/sharedStrings.xml", "officedocument.spreadsheetml.sharedStrings+xml");
    }
    types += "</Types>";
    return types;
}

// The entry point of the package: from here a reader finds the workbook and both property parts.
// The targets are relative to the package root.
std::string package_relationships_part() {
    std::string package_rels(xml_declaration);
    package_rels += "<Relationships xmlns=\"";
    package_rels += relationships_namespace;
    package_rels += "\"><Relationship Id=\"rId1\" Type=\"";
    package_rels += office_relationships;
    package_rels +=
        "/officeDocument\" Target=\"xl/workbook.xml\"/><Relationship Id=\"rId2\" "
        "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
        "Target=\"docProps/core.xml\"/><Relationship Id=\"rId3\" Type=\"";
    package_rels += office_relationships;
    package_rels += "/extended-properties\" Target=\"docProps/app.xml\"/></Relationships>";
    return package_rels;
}

std::string core_properties_part() {
    // The time the workbook was made, in UTC, as Excel records it.
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
#ifdef _WIN32
    // The Windows function takes the result first and the time second, the reverse of gmtime_r.
    // Both fill the caller's own structure, so threads making workbooks at once share no buffer.
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    char stamp[32];
    // A four-digit year gives 20 characters, which fit the buffer with the closing zero. The Z
    // marks UTC, so the time must come from the UTC conversion above.
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::string core(xml_declaration);
    core +=
        "<cp:coreProperties "
        "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
        "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:creator></dc:creator>"
        "<cp:lastModifiedBy></cp:lastModifiedBy><dcterms:created xsi:type=\"dcterms:W3CDTF\">";
    core += stamp;
    core += "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">";
    // The same stamp again, so a new workbook shows equal creation and modification times.
    core += stamp;
    core += "</dcterms:modified></cp:coreProperties>";
    return core;
}

std::string app_properties_part(const std::vector<std::string>& names) {
    const std::size_t count = names.size();
    std::string app(xml_declaration);
    app +=
        "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
        "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
        "<Application>Microsoft "
        "Excel</Application><DocSecurity>0</DocSecurity><ScaleCrop>false</ScaleCrop>"
        "<HeadingPairs><vt:vector size=\"2\" "
        "baseType=\"variant\"><vt:variant><vt:lpstr>Worksheets</vt:lpstr>"
        "</vt:variant><vt:variant><vt:i4>";
    // The count appears twice: here as the number of worksheets in the heading pair, and below as
    // the size of the title vector, which must equal the number of names the loop adds.
    app += std::to_string(count);
    app += "</vt:i4></vt:variant></vt:vector></HeadingPairs><TitlesOfParts><vt:vector size=\"";
    app += std::to_string(count);
    app += "\" baseType=\"lpstr\">";
    for (const std::string& name : names) {
        app += "<vt:lpstr>";
        // Element text: the same escapes as an attribute, which also do here.
        app += attribute(name);
        app += "</vt:lpstr>";
    }
    app +=
        "</vt:vector></TitlesOfParts><Company></Company><LinksUpToDate>false</LinksUpToDate><SharedDoc>"
        "false</SharedDoc><HyperlinksChanged>false</HyperlinksChanged><AppVersion>12.0000</AppVersion>"
        "</Properties>";
    return app;
}

}  // namespace orvella::xlsx_detail
