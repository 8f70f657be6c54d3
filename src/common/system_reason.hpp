#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace orvella {

/// The system's reason for a failed file operation in Russian, as a user reads it under a message
/// that must keep its own wording ("Нет места на диске"); empty when the code is none of the
/// reasons a run meets while reading and writing files.
std::string system_reason(const std::error_code& code);

/// The message, then the system's reason on a line of its own when there is one.
std::string with_system_reason(std::string_view message, const std::error_code& code);

}  // namespace orvella
