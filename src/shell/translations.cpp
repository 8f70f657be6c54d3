/*
 * Tries the folders in order and stops at the first translation that loads, which also switches
 * the default locale; if none loads, the locale stays as it was.
 */
#include "shell/translations.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace orvella::shell {

QString install_translations(QCoreApplication& application) {
    using namespace Qt::Literals::StringLiterals;
    const QStringList folders{
        QDir(QCoreApplication::applicationDirPath()).filePath(u"translations"_s),
        QLibraryInfo::path(QLibraryInfo::TranslationsPath),
    };
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    for (const QString& folder : folders) {
        // Parented to the application because installTranslator keeps only a pointer, so the
        // translator must outlive this call.
        auto* translator = new QTranslator(&application);
        if (translator->load(russian, u"qtbase"_s, u"_"_s, folder)) {
            QCoreApplication::installTranslator(translator);
            // Numbers, dates and the dialogs' own formats follow the same language.
            QLocale::setDefault(russian);
            return translator->filePath();
        }
        // Not installed, so nothing refers to it when it is deleted.
        delete translator;
    }
    return {};
}

}  // namespace orvella::shell
