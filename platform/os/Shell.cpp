/*
 * Sends Windows shell change notices and opens paths or addresses with the desktop's default
 * handler.
 */
#include "Shell.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#ifdef Q_OS_WIN
#include <shlobj.h>
#endif

void ShellNotifyUpdated(const QString& path) {
#ifdef Q_OS_WIN
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    SHChangeNotify(SHCNE_UPDATEITEM, SHCNF_PATHW | SHCNF_FLUSH, native.c_str(), nullptr);
#else
    (void)path;
#endif
}

bool ShellOpen(const QString& target) {
    // Existing paths become file URLs; any other text is parsed as an address.
    const QUrl url = QFileInfo::exists(target) ? QUrl::fromLocalFile(target) : QUrl(target);
    return QDesktopServices::openUrl(url);
}
