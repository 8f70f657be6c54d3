#pragma once

#include <QString>

class QCoreApplication;

namespace orvella::shell {

/// Loads Qt's own Russian texts (qtbase_ru: the file dialogs, the message boxes' buttons, the text
/// areas' context menus) and installs them in the application. Looks in the "translations" folder
/// beside the program first (where a Windows installation puts them), then in Qt's translations
/// folder (Debian's qt6-translations-l10n). Returns the file it loaded, empty when none was found:
/// Qt's texts then stay English.
QString install_translations(QCoreApplication& application);

}  // namespace orvella::shell
