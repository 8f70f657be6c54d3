/*
 * Locates resource files on disk and loads their text whole into memory.
 */
#include "shell/resource_path.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orvella::shell {

QString resource_path(const QString& name) {
    const QString beside_program = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    if (QFileInfo::exists(beside_program))
        return beside_program;
    // Existence is not checked here, so a file missing from both folders still yields a path.
    return QDir::current().filePath(name);
}

QString read_text_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

}  // namespace orvella::shell
