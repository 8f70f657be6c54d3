#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvella::vacancy_contract {

/// One value of the export's list literals (Python-style notation): None, a boolean, a number, a
/// text, a list or an object whose keys are texts.
struct literal_value {
    enum class kind : std::uint8_t { none, boolean, number, text, list, object };

    kind type = kind::none;
    /// The text of a text, the written form of a number, "True" or "False" for a boolean.
    std::string text;
    /// The items of a list, or the values of an object in written order.
    std::vector<literal_value> items;
    /// The keys of an object, one per item.
    std::vector<std::string> keys;

    /// The value of an object's key (the last one when a key repeats), or null when absent.
    [[nodiscard]] const literal_value* find(std::string_view key) const;
};

/// Reads a list literal such as "['a', \"b\"]" or "[{'code_language': 'en', 'level': None}]": square
/// brackets (or parentheses) around comma-separated items; texts in single or double quotes with
/// backslash escapes; objects in braces; numbers, None, True and False. Gives nullopt when the text
/// is anything else, nested deeper than 64 levels included.
std::optional<literal_value> read_list_literal(std::string_view text);

}  // namespace orvella::vacancy_contract
