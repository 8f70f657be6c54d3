/*
 * Finds the parts that make up a workbook by following the relationships of the zip package.
 * read_workbook_info locates the workbook part, parses its sheet list and then, if asked, joins
 * each sheet's relationship id to a part and looks up styles and shared strings. read_link_targets
 * reads the same kind of relationships part, but keeps targets in the form a hyperlink shows. The
 * handlers are SAX callbacks that collect into public members, which the caller takes after
 * parse_part returns.
 */
#include "xlsx/xlsx_package.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "common/failures.hpp"
#include "xlsx/xml_sax.hpp"

namespace orvella::xlsx_detail {
namespace {

struct relationship {
    std::string id;
    std::string type;
    std::string target;  // resolved part name
};

// The character before kind has to be a slash, so a type ending in /worksheet does not pass as
// sheet; the strict size test keeps that index valid.
bool type_is(std::string_view type, std::string_view kind) {
    // Transitional and strict relationship types differ only in their namespace prefix.
    return type.size() > kind.size() && type.ends_with(kind) && type[type.size() - kind.size() - 1] == '/';
}

// Keeps the trailing slash, so names can be appended directly: xl/workbook.xml gives xl/, and a
// name without a folder gives an empty string.
std::string folder_of(std::string_view part) {
    const auto slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// xl/workbook.xml gives xl/_rels/workbook.xml.rels. An empty part gives _rels/.rels, the
// relationships of the package itself.
std::string rels_part_of(std::string_view part) {
    const auto slash = part.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? part : part.substr(slash + 1);
    return folder_of(part) + "_rels/" + std::string(name) + ".rels";
}

// The part a relationship target names: relative to the source's folder unless it starts with
// "/", backslashes read as "/", "." and ".." resolved.
std::string resolve_target(std::string_view folder, std::string_view target) {
    std::string path(target);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (!path.empty() && path.front() == '/') {
        path.erase(0, 1);
    } else {
        path = std::string(folder) + path;
    }
    // The segments are views into path, which must stay unchanged until result is built. With
    // folder xl/worksheets/ and target ../media/a.png they end as xl, media, a.png.
    std::vector<std::string_view> segments;
    std::string_view rest(path);
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (segment.empty() || segment == ".") {
            continue;
        }
        // A .. with nothing left to remove is dropped, so the name cannot climb above the package
        // root.
        if (segment == "..") {
            if (!segments.empty()) {
                segments.pop_back();
            }
            continue;
        }
        segments.push_back(segment);
    }
    std::string result;
    for (std::size_t idx = 0; idx < segments.size(); ++idx) {
        if (idx != 0) {
            result.push_back('/');
        }
        result.append(segments[idx]);
    }
    return result;
}

class relationships_handler final : public sax_handler {
  public:
    // `as_links` keeps external targets as written and names parts absolutely, as a hyperlink
    // shows them; otherwise external targets are left out.
    explicit relationships_handler(std::string folder, bool as_links = false)
        : folder_(std::move(folder)), as_links_(as_links) {}

    void on_start(std::string_view name, const char** attributes) override {
        if (name != "Relationship") {
            return;
        }
        const char* id = find_attribute(attributes, "Id");
        const char* type = find_attribute(attributes, "Type");
        const char* target = find_attribute(attributes, "Target");
        const char* mode = find_attribute(attributes, "TargetMode");
        const bool external = mode != nullptr && std::string_view(mode) == "External";
        if (type == nullptr || target == nullptr || (external && !as_links_)) {
            return;
        }
        if (!as_links_) {
            // A missing Id becomes an empty string, so the relationship can still be found by its
            // type.
            list.push_back({id != nullptr ? id : "", type, resolve_target(folder_, target)});
        } else if (external) {
            list.push_back({id != nullptr ? id : "", type, target});
        } else {
            // resolve_target returns names without a leading slash, so the absolute form needs it
            // put back.
            list.push_back({id != nullptr ? id : "", type, "/" + resolve_target(folder_, target)});
        }
    }
    void on_end(std::string_view /*name*/) override {}

    std::vector<relationship> list;

  private:
    std::string folder_;
    bool as_links_;
};

// The relationships of a part; none when the package has no relationships part for it.
std::vector<relationship> read_relationships(zip_archive& zip, std::string_view part) {
    const std::string rels = rels_part_of(part);
    if (!zip.has_part(rels)) {
        return {};
    }
    relationships_handler handler(folder_of(part));
    parse_part(zip, rels, handler);
    // list is a member of handler, so returning it without std::move would copy it.
    return std::move(handler.list);
}

// Content types that mark the main part of a workbook, template or macro workbook.
bool is_workbook_content_type(std::string_view type) {
    // Accepts types ending in spreadsheetml.sheet.main+xml or
    // ms-excel.sheet.macroEnabled.main+xml; a worksheet's type ends in .worksheet+xml and fails
    // the first test.
    return type.ends_with(".main+xml") && (type.find("spreadsheetml") != std::string_view::npos ||
                                           type.find("ms-excel") != std::string_view::npos);
}

class content_types_handler final : public sax_handler {
  public:
    void on_start(std::string_view name, const char** attributes) override {
        if (name != "Override" || !workbook.empty()) {
            return;
        }
        const char* part = find_attribute(attributes, "PartName");
        const char* type = find_attribute(attributes, "ContentType");
        if (part != nullptr && type != nullptr && is_workbook_content_type(type)) {
            workbook = resolve_target("", part);
        }
    }
    void on_end(std::string_view /*name*/) override {}

    std::string workbook;
};

// Finds the workbook part: the package's officeDocument relationship, else the part its content
// types name as a workbook, else the usual places.
std::string find_workbook_part(zip_archive& zip) {
    // The has_part test lets a relationship to an absent part fall through to the next way of
    // finding the workbook.
    for (const auto& rel : read_relationships(zip, "")) {
        if (type_is(rel.type, "officeDocument") && zip.has_part(rel.target)) {
            return rel.target;
        }
    }
    if (zip.has_part("[Content_Types].xml")) {
        content_types_handler handler;
        parse_part(zip, "[Content_Types].xml", handler);
        if (!handler.workbook.empty() && zip.has_part(handler.workbook)) {
            return handler.workbook;
        }
    }
    for (const char* usual : {"xl/workbook.xml", "workbook.xml"}) {
        if (zip.has_part(usual)) {
            return usual;
        }
    }
    throw not_a_workbook("Файл «" + zip.display_name() +
                         "» не является книгой Excel (.xlsx): в архиве нет части с листами книги");
}

// A missing attribute counts as false, and the comparison is case-sensitive, so True is false as
// well.
bool is_true(const char* value) {
    if (value == nullptr) {
        return false;
    }
    const std::string_view text(value);
    return text == "1" || text == "true" || text == "on";
}

class workbook_handler final : public sax_handler {
  public:
    void on_start(std::string_view name, const char** attributes) override {
        // In the schema's order workbookPr comes before sheets, so stopping at the end of the
        // sheet list does not lose the date system.
        if (name == "workbookPr") {
            date1904 = is_true(find_attribute(attributes, "date1904"));
        } else if (name == "sheet" && in_sheets_) {
            const char* sheet_name = find_attribute(attributes, "name");
            const char* id = find_attribute(attributes, "id");
            if (sheet_name == nullptr || id == nullptr || *id == '\0') {
                return;  // an invalid sheet element, left out as Excel does
            }
            sheet_entry entry;
            entry.name = sheet_name;
            entry.relationship_id = id;
            sheets.push_back(std::move(entry));
        } else if (name == "sheets") {
            // Never reset, since on_end stops the parse when the list closes. It keeps a sheet
            // element ahead of the list from being taken as a sheet.
            in_sheets_ = true;
        }
    }
    void on_end(std::string_view name) override {
        if (name == "sheets") {
            stop();  // nothing after the sheet list matters here
        }
    }

    bool date1904 = false;
    std::vector<sheet_entry> sheets;

  private:
    bool in_sheets_ = false;
};

}  // namespace

workbook_info read_workbook_info(zip_archive& zip, bool with_parts) {
    workbook_info info;
    info.part = find_workbook_part(zip);
    workbook_handler handler;
    parse_part(zip, info.part, handler);
    info.date1904 = handler.date1904;
    info.sheets = std::move(handler.sheets);
    if (!with_parts) {
        return info;
    }
    const auto rels = read_relationships(zip, info.part);
    for (auto& sheet : info.sheets) {
        for (const auto& rel : rels) {
            // The first relationship with the sheet's id wins. Without a match part stays empty,
            // and types other than chartsheet count as worksheets.
            if (rel.id == sheet.relationship_id) {
                sheet.part = rel.target;
                sheet.kind = type_is(rel.type, "chartsheet") ? sheet_kind::chartsheet : sheet_kind::worksheet;
                break;
            }
        }
    }
    // Each sheet has a part of its own; sheets naming one part mark a crafted package (reading
    // one large part once per sheet would take minutes and gigabytes).
    std::unordered_map<std::string, const sheet_entry*> owners;
    for (const auto& sheet : info.sheets) {
        // Sheets without a part are skipped, or two of them would be reported as sharing one.
        if (sheet.part.empty()) {
            continue;
        }
        // emplace leaves an existing entry alone, so found then points to the earlier sheet, which
        // the message names. The stored pointers hold because info.sheets does not change size
        // here.
        const auto [found, added] = owners.emplace(part_key(sheet.part), &sheet);
        if (!added) {
            throw not_a_workbook("Файл «" + zip.display_name() + "» повреждён: листы «" +
                                 found->second->name + "» и «" + sheet.name + "» ссылаются на одну часть «" +
                                 sheet.part + "»");
        }
    }
    for (const auto& rel : rels) {
        // The first styles or shared strings relationship whose part exists is used. For strings,
        // the first absent target is kept as well, so that a caller can tell a missing part from a
        // workbook that names none.
        if (info.styles_part.empty() && type_is(rel.type, "styles") && zip.has_part(rel.target)) {
            info.styles_part = rel.target;
        } else if (info.strings_part.empty() && type_is(rel.type, "sharedStrings")) {
            if (zip.has_part(rel.target)) {
                info.strings_part = rel.target;
            } else if (info.missing_strings_part.empty()) {
                info.missing_strings_part = rel.target;
            }
        }
    }
    // Some writers leave these relationships out; the parts then sit beside the workbook.
    const std::string folder = folder_of(info.part);
    // With xl/workbook.xml this tries xl/styles.xml, and only when no relationship gave a part.
    if (info.styles_part.empty() && zip.has_part(folder + "styles.xml")) {
        info.styles_part = folder + "styles.xml";
    }
    if (info.strings_part.empty() && zip.has_part(folder + "sharedStrings.xml")) {
        info.strings_part = folder + "sharedStrings.xml";
    }
    // A strings part found by either route overrides an absent target noted earlier, so at most
    // one of the two fields is filled on return.
    if (!info.strings_part.empty()) {
        info.missing_strings_part.clear();
    }
    return info;
}

std::unordered_map<std::string, std::string> read_link_targets(zip_archive& zip, std::string_view part) {
    std::unordered_map<std::string, std::string> targets;
    const std::string rels = rels_part_of(part);
    if (!zip.has_part(rels)) {
        return targets;
    }
    relationships_handler handler(folder_of(part), true);
    parse_part(zip, rels, handler);
    for (auto& rel : handler.list) {
        // emplace keeps the first target of a repeated id, and a relationship without an Id lands
        // under the empty key.
        targets.emplace(std::move(rel.id), std::move(rel.target));
    }
    return targets;
}

}  // namespace orvella::xlsx_detail
