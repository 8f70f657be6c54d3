/*
 * Turns a shared strings part into one block of text and a list of end offsets, so a string is
 * found by its index. Parser events and the handler's own scan both pass through on_start, on_text
 * and on_end, which gather one item in text_, then decode it and append it when the item closes.
 * The offsets go straight into the result while the bytes stay in the handler, so the two fit
 * together only once the parse has ended and the block is built.
 */
#include "xlsx/xlsx_shared_strings.hpp"

#include <algorithm>
#include <string>

#include "common/failures.hpp"

#include "common/number_text.hpp"
#include "xlsx/xlsx_reader_values.hpp"
#include "xlsx/xml_plain_markup.hpp"
#include "xlsx/xml_sax.hpp"

namespace orvella::xlsx_detail {
namespace {

class strings_handler final : public sax_handler {
  public:
    strings_handler(std::vector<std::size_t>& ends, const zip_archive& zip, std::string_view part,
                    bool scan_known_markup)
        : ends_(ends), zip_(zip), part_(part), scan_known_markup_(scan_known_markup) {}

    // Every text, one after another, escapes decoded.
    std::string texts;

    void on_start(std::string_view name, const char** attributes) override {
        if (name == "sst") {
            set_scanning(scan_known_markup_);
            const char* unique = find_attribute(attributes, "uniqueCount");
            if (unique != nullptr) {
                const std::size_t count =
                    read_whole_number<std::size_t>(unique, {.signs = number_signs::none, .prefix = true})
                        .value_or(0);
                // The declared count is only a hint: the cap keeps a huge number in the file from
                // forcing a huge allocation, and push_back still grows the list past it.
                ends_.reserve(std::min<std::size_t>(count, 10'000'000));
            }
        } else if (name == "si") {
            in_item_ = true;
            // Cleared per item, not per <t>, so the runs of a formatted string join: runs "ab" and
            // "c" give "abc".
            text_.clear();
        } else if (name == "rPh") {
            ++phonetic_depth_;  // phonetic guides are not part of the text
        } else if (name == "t" && in_item_ && phonetic_depth_ == 0) {
            capturing_ = true;
        }
    }
    void on_end(std::string_view name) override {
        if (name == "sst") {
            set_scanning(false);
        } else if (name == "t") {
            capturing_ = false;
        } else if (name == "rPh") {
            --phonetic_depth_;
        } else if (name == "si") {
            in_item_ = false;
            // Decoding waits for the whole item, since an escape may arrive split over several
            // on_text calls.
            decode_escapes(text_);
            texts += text_;
            // An empty item is recorded too, or later indexes would shift: "ab", "" and "cde" give
            // ends 2, 2, 5.
            ends_.push_back(texts.size());
        }
    }
    void on_text(std::string_view text) override {
        if (capturing_) {
            // Checked before appending and on the undecoded bytes, summed over all runs of the
            // item.
            if (text_.size() + text.size() > max_text_bytes) {
                refuse_long_text(zip_, part_);
            }
            text_.append(text);
        }
    }

    // Reads items of one plain text (<si><t>text</t></si>, the <t> perhaps with attributes, such
    // as xml:space) up to the first markup of another kind, playing the same steps the parser's
    // events take. Anything else is left to the parser.
    std::size_t scan(std::string_view rest, open_elements& /*open*/) override {
        static const char* no_attributes[] = {nullptr};
        std::size_t pos = 0;
        while (pos < rest.size()) {
            const std::size_t at = next_markup(rest, pos, capturing_);
            if (at == std::string_view::npos) {
                break;
            }
            pos = at;
            const std::string_view item = rest.substr(pos);
            if (!holds_at(item, 0, "<si><t")) {
                break;
            }
            scanned_start_tag tag;
            if (!scan_plain_start_tag(item.substr(4), "t", tag) || tag.empty) {
                break;
            }
            const std::size_t text_begin = 4 + tag.length;
            const std::size_t text_end = scan_plain_text(item, text_begin);
            if (text_end == 0 || !holds_at(item, text_end, "</t></si>")) {
                break;
            }
            // Nothing is played until the whole item has matched, so a break above leaves the
            // state untouched and the parser can read that item from its start.
            on_start("si", no_attributes);
            on_start("t", no_attributes);
            if (text_end > text_begin) {
                on_text(item.substr(text_begin, text_end - text_begin));
            }
            on_end("t");
            on_end("si");
            // The closing "</t></si>" takes 9 bytes: for "<si><t>ab</t></si>" the text spans 7 to
            // 9 and pos advances by 18.
            pos += text_end + 9;
        }
        return pos;
    }

  private:
    std::vector<std::size_t>& ends_;
    const zip_archive& zip_;
    std::string_view part_;
    bool scan_known_markup_;
    std::string text_;
    bool in_item_ = false;
    bool capturing_ = false;
    int phonetic_depth_ = 0;
};

}  // namespace

void refuse_long_text(const zip_archive& zip, std::string_view part) {
    throw not_a_workbook("Файл «" + zip.display_name() + "» повреждён: в части «" + std::string(part) +
                         "» есть текст длиннее 32767 символов, больше, чем вмещает ячейка Excel");
}

shared_strings read_shared_strings(zip_archive& zip, std::string_view part, bool scan_known_markup) {
    shared_strings strings;
    strings_handler handler(strings.ends, zip, part, scan_known_markup);
    parse_part(zip, part, handler);
    strings.texts = text_block(handler.texts);
    return strings;
}

}  // namespace orvella::xlsx_detail
