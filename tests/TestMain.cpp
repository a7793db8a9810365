#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // A temporary folder of this test process alone: test programs run side by side, and the
    // editor keeps files under fixed names there (the downloaded setup). The editor takes its
    // folder from TEMP, then TMP, then a folder under the shared data folder, which every test
    // process would share; the system's own calls take TMPDIR.
    QTemporaryDir temp;
    if (temp.isValid()) {
        const QByteArray path = QFile::encodeName(temp.path());
        for (const char* name : {"TMPDIR", "TEMP", "TMP"})
            qputenv(name, path);
    }
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv); // widget tests need the full application object
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
