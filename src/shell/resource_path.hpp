#pragma once

#include <QString>

namespace orvella::shell {

/// Full path of a resource file ("logo.png", "License.txt", ...): the copy beside the executable
/// when there is one, otherwise the name in the current working directory.
QString resource_path(const QString& name);

/// Reads a resource text file as UTF-8; an unreadable or missing file gives an empty text.
QString read_text_file(const QString& path);

}  // namespace orvella::shell
