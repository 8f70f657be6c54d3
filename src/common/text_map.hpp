#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orvella {

/// Hashes a text whether it is held as a std::string or viewed, so that a map keyed by
/// std::string can be searched with a view, without building a string for each search.
struct text_hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

/// A hash map from texts to values that is searched with views.
template <typename Value>
using text_map = std::unordered_map<std::string, Value, text_hash, std::equal_to<>>;

}  // namespace orvella
