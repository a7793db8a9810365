// Fuzz target: a layered file that reads must also flatten, ending in a picture or a clear error.
#include "Errors.h"
#include "Flatten.h"
#include "LayerStack.h"
#include "LayeredFile.h"

#include <QBuffer>
#include <QGuiApplication>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Text layers need a font database: one application for the run.
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return QCoreApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
    }();
    (void)app;
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TLayerStack stack;
    try {
        if (LayersLoadFromStream(stack, buffer, false)) {
            stack.Update();
            MergeLayers(stack);
        }
    } catch (const EVantrelError&) {
    }
    return 0;
}
