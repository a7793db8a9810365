#include "ShippedFiles.h"

#include "BuildInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString LocateShippedFile(const QString& programFolder, const QString& relative) {
    if (programFolder.isEmpty() || relative.isEmpty())
        return {};
    const QDir program(programFolder);
    // Beside the program first: a program run from its build folder uses the files built with it.
    for (const QString& folder : {program.path(), program.filePath(QStringLiteral(VANTREL_DATA_FROM_BIN))}) {
        const QString path = QDir::cleanPath(QDir(folder).filePath(relative));
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

QString ShippedFile(const QString& relative) {
    return LocateShippedFile(QCoreApplication::applicationDirPath(), relative);
}
