// The update check: once in the background at the first paint, and on the user's request.
#include "Form.ImageEditor.h"
#include "Prompt.Confirm.h"
#include "Prompt.ShowMessage.h"
#include "Vantrel.AppVersion.h"
#include "VersionInfo.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

void TfrmImageEditor::FormPaint() {
    if (fPainted)
        return;
    fPainted = true;
    fVersionCheckStarted = true;
    // One task on the thread pool; its answer is handed to this thread, never blocking start-up
    // or closing (a window closed meanwhile simply gets nothing).
    QPointer<TfrmImageEditor> self(this);
    const TVersionService service = fVersionService;
    (void)QtConcurrent::run([self, service] {
        const TVantrelVersion yours = VantrelVersion();
        const TVantrelVersion current = VantrelCurrentVersion(service);
        if (!UpdateAvailable(yours, current))
            return;
        QMetaObject::invokeMethod(qApp, [self, current] {
            if (self)
                self->ShowUpdateAvailable(current);
        }, Qt::QueuedConnection);
    });
}

void TfrmImageEditor::ShowUpdateAvailable(const TVantrelVersion& current) {
    mnuNewUpdate->menuAction()->setVisible(true);
    Action("mnuDownload")->setText(tr("Download %1").arg(current.AsString()));
    fDownloadUpdateFilename = current.Setup64Bit;
}

void TfrmImageEditor::mnuCheckForUpdatesClick() {
    TVantrelVersion yours, current;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        struct TRestore {
            ~TRestore() { QApplication::restoreOverrideCursor(); }
        } restore;
        yours = VantrelVersion();
        current = VantrelCurrentVersion(fVersionService);
    }
    if (current.Major == 0) {
        TShowMessage::Execute(this,
                              tr("Your Version: %1\n\nVantrel Image Editor was not able to retrieve the current "
                                 "version at this time, please try again later.")
                                  .arg(yours.AsString()),
                              mtInformation);
    } else if (UpdateAvailable(yours, current)) {
        TConfirm::Execute(this,
                          tr("There is a new version of Vantrel Image Editor available!\n\nYour Version: %1\nCurrent "
                             "Version: %2\n\nDo you want to download and install the current version now?")
                              .arg(yours.AsString(), current.AsString()),
                          mtConfirmation, MsgDlgButton(mbYes) | MsgDlgButton(mbNo));
    } else {
        TShowMessage::Execute(
            this, tr("Your Version: %1\nThis is the most current version available.").arg(yours.AsString()),
            mtInformation);
    }
}
