// The part of the common functions that shows a prompt.
#include "Prompt.ShowMessage.h"
#include "Vantrel.Functions.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

int Spawn(const QString& pOperation, const QString& pFilename, const QString& pParameters, int pShow) {
    (void)pShow; // the desktop decides how the handler's window opens
    // Any value above 32 means success, and 33 stays unless a step below fails.
    int code = 33;
    const QUrl url = QUrl(pFilename);
    // A one-letter scheme, such as the drive in "C:/photo.jpg", is not taken as a web address, and
    // absolute paths are opened as files.
    const bool isWebAddress = url.isValid() && url.scheme().length() > 1 && !QFileInfo(pFilename).isAbsolute();
    if (isWebAddress) {
        if (!QDesktopServices::openUrl(url))
            code = 31;
    } else {
        const QFileInfo info(pFilename);
        // A missing file whose folder exists gives 2, and a missing folder gives 3.
        if (!info.exists())
            code = info.absoluteDir().exists() ? 2 : 3;
        else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath())))
            code = 31;
    }
    if (code > 32)
        return code;
    // The prompt has no owner, so RunDialog places it on the main window and shows the command
    // with the message for its code.
    TShowMessage::Execute(nullptr,
                          QString::asprintf("Command issued:\n%s %s %s\n\n%s", qPrintable(pOperation),
                                            qPrintable(pFilename), qPrintable(pParameters),
                                            qPrintable(SpawnErrorMessage(code))),
                          mtError);
    return code;
}
