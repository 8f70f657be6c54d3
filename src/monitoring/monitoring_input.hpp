#pragma once

#include <string>

namespace orvella::monitoring {

/// What the monitoring tab passes to the entry operation of the chosen monitoring kind.
struct monitoring_input {
    std::string data_folder;
    std::string output_dir;

    friend bool operator==(const monitoring_input&, const monitoring_input&) = default;
};

}  // namespace orvella::monitoring
