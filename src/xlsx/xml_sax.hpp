#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xlsx/zip_archive.hpp"

namespace orvella::xlsx_detail {

/// The names of the elements open at the current point of a document, innermost last, as written
/// (with their prefixes): the parser checks each end tag against the innermost one.
class open_elements {
  public:
    [[nodiscard]] bool empty() const { return spans_.empty(); }
    [[nodiscard]] std::string_view innermost() const {
        const auto [begin, length] = spans_.back();
        return std::string_view(names_).substr(begin, length);
    }
    void push(std::string_view name) {
        spans_.emplace_back(names_.size(), name.size());
        names_.append(name);
    }
    void pop() {
        names_.resize(spans_.back().first);
        spans_.pop_back();
    }

  private:
    std::string names_;  // the names one after another
    std::vector<std::pair<std::size_t, std::size_t>> spans_;
};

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

    /// Reads markup the handler knows well without the events, for the bulk of a large part (a
    /// sheet's cells): called by the UTF-8 parser, while scanning() is on, wherever markup or text
    /// starts. It takes complete markup from the front of `rest` and returns its length (0 when it
    /// takes none), and must do exactly what the events of that markup would do, checks included:
    /// whatever it is not sure of it leaves to the parser, which goes on from there with its
    /// events and calls it again at the next markup. It keeps `open` as the parser would.
    virtual std::size_t scan(std::string_view /*rest*/, open_elements& /*open*/) { return 0; }

    /// Ends parsing after the current event; the part is treated as read.
    void stop() { stopped_ = true; }
    [[nodiscard]] bool stopped() const { return stopped_; }

    [[nodiscard]] bool scanning() const { return scanning_; }

  protected:
    /// Turns the calls to scan() on or off (off at first).
    void set_scanning(bool on) { scanning_ = on; }

  private:
    friend void parse_part(zip_archive&, std::string_view, sax_handler&);
    bool stopped_ = false;
    bool scanning_ = false;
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
