// Fuzz target: the layered-file reader must end every input with a result or a clear error.
#include "Errors.h"
#include "LayerStack.h"
#include "LayeredFile.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TLayerStack stack;
    try {
        LayersLoadFromStream(stack, buffer, false);
    } catch (const EVantrelError&) {
    }
    // The look at a file's pictures through their headers alone, as a file's summary reads it.
    buffer.seek(0);
    TLayerStack described;
    try {
        LayersLoadFromStream(described, buffer, false, {}, nullptr, [](const TIEImageLayer&, QSize, bool) {});
    } catch (const EVantrelError&) {
    }
    return 0;
}
