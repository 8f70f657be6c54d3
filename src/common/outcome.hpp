#pragma once

#include <string>
#include <string_view>

namespace orvella {

/// What a run ends with: the one message box to show, or none.
struct outcome {
    /// `cancelled` is an information box too: the run stopped because the user asked it to, and
    /// wrote nothing.
    enum class box { none, information, error, cancelled };

    box kind = box::none;
    std::string text;

    static outcome info(std::string_view message) { return {box::information, std::string(message)}; }
    static outcome error(std::string_view message) { return {box::error, std::string(message)}; }
    static outcome silent() { return {box::none, {}}; }
    static outcome stopped(std::string_view message) { return {box::cancelled, std::string(message)}; }

    friend bool operator==(const outcome&, const outcome&) = default;
};

}  // namespace orvella
