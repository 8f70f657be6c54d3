#pragma once

#include <string_view>

#include "xlsx/zip_archive.hpp"

namespace orvella::xlsx_detail {

/// Receives the events of one XML part. Element and attribute names arrive without their
/// namespace prefix ("x:c" arrives as "c"), since writers use any prefix they like for the
/// spreadsheet namespace.
class sax_handler {
  public:
    virtual ~sax_handler() = default;

    /// An element starts; `attributes` is expat's null-terminated name/value array.
    virtual void on_start(std::string_view name, const char** attributes) = 0;
    virtual void on_end(std::string_view name) = 0;
    /// A piece of character data (one text may arrive in several pieces).
    virtual void on_text(std::string_view /*text*/) {}

    /// Ends parsing after the current event; the part is treated as read.
    void stop() { stopped_ = true; }
    [[nodiscard]] bool stopped() const { return stopped_; }

  private:
    friend void parse_part(zip_archive&, std::string_view, sax_handler&);
    bool stopped_ = false;
};

/// The value of the attribute with this local name, or nullptr when absent. Namespace
/// declarations ("xmlns", "xmlns:r") are never matched.
const char* find_attribute(const char** attributes, std::string_view name);

/// The local part of a qualified name ("x:row" gives "row").
std::string_view local_name(std::string_view name);

/// Parses one part of the package, feeding the handler. Parts in UTF-8 (all that Excel and the
/// other writers produce) go through a fast scanner made for this job; parts in any other
/// encoding go through expat. Both refuse the same things: throws not_a_workbook when the part is
/// missing or damaged, is no well-formed XML, or declares a DOCTYPE (refused outright, which shuts
/// out entity expansion bombs and external entities).
void parse_part(zip_archive& zip, std::string_view part, sax_handler& handler);

}  // namespace orvella::xlsx_detail
