// Program entry: the application, its unhandled-error handler, and the editor window.
#include "BuildInfo.h"
#include "Classes.RecoveryCopy.h"
#include "Classes.Registry.h"
#include "Form.ImageEditor.h"
#include "ImageView.h"
#include "Layers.h"
#include "Prompt.ShowMessage.h"
#include "ShippedFiles.h"
#include "Vantrel.AppVersion.h"
#include "VersionInfo.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <exception>

namespace {

// Errors that escape an event handler are shown and the program goes on; nothing ends silently.
class TVantrelApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            ReportError(QString::fromUtf8(e.what()));
        } catch (...) {
            ReportError(QStringLiteral("Unknown error"));
        }
        return false;
    }
    static void ReportError(const QString& message) {
        TShowMessage::Execute(activeWindow(), message, mtError);
    }
};

// The built-in sample photo, used when asked for: a copy in the user's data folder, so that saving
// it never writes into the installation.
QString SamplePhoto() {
    const QString shipped = ShippedFile(QStringLiteral("sample/sample.jpg"));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (!QFileInfo::exists(shipped) || folder.isEmpty())
        return {};
    const QString copy = QDir(folder).filePath(QStringLiteral("Sample/sample.jpg"));
    if (!QFileInfo::exists(copy)) {
        QDir().mkpath(QFileInfo(copy).path());
        QFile::copy(shipped, copy);
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    }
    return QFileInfo::exists(copy) ? copy : QString();
}

// For tests of an installation: once the window shows and the Object Shoebox is read, writes
// what the program found (its version, the open picture and its size, the shoebox's pictures) and
// closes.
void ReportStartupAndClose(TfrmImageEditor& window, const QString& reportPath) {
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, reportPath, poll] {
        if (!window.isVisible() || window.ShoeboxLoading())
            return;
        poll->stop();
        QStringList lines = {QStringLiteral("version=") + FileVersion(),
                             QStringLiteral("document=") + window.ImageFilename()};
        TLayerStack& stack = window.ImageView1->Stack();
        if (const auto* picture = stack.LayersCount() > 0 ? dynamic_cast<const TIEImageLayer*>(stack.Layers(0)) : nullptr)
            lines << QStringLiteral("picture=%1x%2").arg(picture->Bitmap().width()).arg(picture->Bitmap().height());
        const QListWidget* shoebox = window.lvObjectShoebox;
        for (int i = 0; shoebox && i < shoebox->count(); ++i)
            lines << QStringLiteral("stamp=") + shoebox->item(i)->data(Qt::UserRole).toString();
        QSaveFile report(reportPath);
        if (report.open(QIODevice::WriteOnly)) {
            report.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
            report.commit();
        }
        window.close();
    });
    poll->start(50);
}

} // namespace

int main(int argc, char* argv[]) {
    TVantrelApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel Image Editor (Lite)"));
    QApplication::setOrganizationName(QStringLiteral("Vantrel Computing"));
    // The desktop matches the window to its menu entry (and icon) by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(VANTREL_APP_ID));
    std::set_terminate([] {
        // The program ends now: the unsaved work goes into its recovery copy first.
        TRecoveryWriter::WriteAllSynchronously();
        if (const std::exception_ptr error = std::current_exception()) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                TVantrelApplication::ReportError(QString::fromUtf8(e.what()));
            } catch (...) {
            }
        }
        std::abort();
    });
    QStringList args = QApplication::arguments().mid(1);
    // "--sample" opens the built-in sample photo when no file is given.
    if (args.removeAll(QStringLiteral("--sample")) > 0 && args.isEmpty()) {
        const QString photo = SamplePhoto();
        if (!photo.isEmpty())
            args << photo;
    }
    TfrmImageEditor window(DefaultSettingsStore(), args);
    // For tests only: VANTREL_TEST_RECOVERY_DELAY_MS shortens the pause after changes before a
    // recovery copy is written; VANTREL_TEST_EDITS makes a fixed set of changes once the window
    // shows (see ApplyTestEdits), and VANTREL_TEST_EDITS_DUMP names a file for the layers after them;
    // VANTREL_TEST_STARTUP_REPORT names a file for what the program found at start, then it closes.
    if (qEnvironmentVariableIsSet("VANTREL_TEST_RECOVERY_DELAY_MS"))
        window.RecoveryWriter().SetQuietDelay(qEnvironmentVariableIntValue("VANTREL_TEST_RECOVERY_DELAY_MS"));
    window.show();
    if (qEnvironmentVariableIsSet("VANTREL_TEST_EDITS"))
        QTimer::singleShot(0, &window, [&window] {
            window.ApplyTestEdits(qEnvironmentVariable("VANTREL_TEST_EDITS"), qEnvironmentVariable("VANTREL_TEST_EDITS_DUMP"));
        });
    if (qEnvironmentVariableIsSet("VANTREL_TEST_STARTUP_REPORT"))
        ReportStartupAndClose(window, qEnvironmentVariable("VANTREL_TEST_STARTUP_REPORT"));
    const int code = QApplication::exec();
    // A version request still running was told to stop when the window closed: it ends within a
    // tenth of a second.
    VersionRequestPool().waitForDone();
    return code;
}
