/*
 * Works out, for each cell format of a styles part, whether it shows a number as a date, a
 * duration or a plain number. The handler gathers the custom format codes and the format id of
 * each cell format while parse_part feeds it the XML. Ids are resolved to codes only in kinds(),
 * after the parse, so the result does not depend on which section comes first.
 */
#include "xlsx/xlsx_styles.hpp"

#include <string>
#include <unordered_map>

#include "common/number_text.hpp"
#include "xlsx/xlsx_reader_values.hpp"
#include "xlsx/xml_sax.hpp"

namespace orvella::xlsx_detail {
namespace {

class styles_handler final : public sax_handler {
  public:
    void on_start(std::string_view name, const char** attributes) override {
        if (name == "numFmt") {
            const char* id = find_attribute(attributes, "numFmtId");
            const char* code = find_attribute(attributes, "formatCode");
            int number = 0;
            if (id != nullptr && code != nullptr && parse_int(id, number)) {
                // The map keeps its own copy of the code, since the parser may reuse the
                // attribute's memory for the next tag; of two entries with one id the first stays.
                custom_.emplace(number, code);
            }
        } else if (name == "cellXfs") {
            // An xf can also stand in cellStyleXfs, which cells do not index, so only those inside
            // cellXfs are counted.
            in_cell_formats_ = true;
        } else if (name == "xf" && in_cell_formats_) {
            int number = 0;
            const char* id = find_attribute(attributes, "numFmtId");
            if (id == nullptr || !parse_int(id, number)) {
                number = 0;
            }
            // An xf without a readable id still takes a slot, as id 0: skipping it would shift the
            // index of the formats after it.
            format_ids_.push_back(number);
        }
    }
    void on_end(std::string_view name) override {
        if (name == "cellXfs") {
            in_cell_formats_ = false;
        }
    }

    // The kind of number shown by each cell format, by its index.
    [[nodiscard]] std::vector<number_kind> kinds() const {
        std::vector<number_kind> result;
        result.reserve(format_ids_.size());
        for (int id : format_ids_) {
            // A code given by the part wins over the built-in one of the same id.
            const auto custom = custom_.find(id);
            const std::string_view code =
                custom != custom_.end() ? std::string_view(custom->second) : builtin_format_code(id);
            if (is_date_format(code)) {
                result.push_back(is_timedelta_format(code) ? number_kind::duration : number_kind::date);
            } else {
                result.push_back(number_kind::plain);
            }
        }
        return result;
    }

  private:
    static bool parse_int(std::string_view text, int& value) {
        const auto number = read_whole_number<int>(text, {.signs = number_signs::minus});
        if (number) {
            value = *number;
        }
        return number.has_value();
    }

    std::unordered_map<int, std::string> custom_;
    std::vector<int> format_ids_;
    bool in_cell_formats_ = false;
};

}  // namespace

std::vector<number_kind> read_number_kinds(zip_archive& zip, std::string_view part) {
    styles_handler handler;
    parse_part(zip, part, handler);
    return handler.kinds();
}

}  // namespace orvella::xlsx_detail
