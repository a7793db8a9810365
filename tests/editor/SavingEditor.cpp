// A real editor window (offscreen) that opens a picture, adds one rectangle and presses Apply,
// stopping for good between the two file replacements of that save: its test kills it there.
// Usage: saving_editor SETTINGS_FOLDER PICTURE
#include "Classes.Registry.h"
#include "Form.ImageEditor.h"
#include "ImageIO.h"
#include "ImageView.h"
#include "LayerStack.h"

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QPushButton>
#include <QStandardPaths>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: saving_editor SETTINGS_FOLDER PICTURE\n");
        return 2;
    }
    const QDir settings(args[1]);
    TfrmImageEditor w(IniSettingsStore(settings.filePath("settings.ini")), {args[2]});
    w.SetLayoutPath(settings.filePath("Layout.xml"));
    w.show();
    if (!w.dkpLayerWorkspace->isEnabled()) {
        std::fprintf(stderr, "the picture did not open\n");
        return 1;
    }
    w.ImageView1->Stack().LayersAdd(iesRectangle, 30, 10, 12, 12);
    w.ImageView1->Update();
    TImageIO::BetweenReplacementsHook = [] {
        std::printf("between replacements\n");
        std::fflush(stdout);
        for (;;)
            pause(); // until killed
    };
    w.btnApplyClick();
    std::printf(w.btnApply->isEnabled() ? "not saved\n" : "saved\n");
    return 0;
}
