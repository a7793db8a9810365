#pragma once
// Reading back what a save wrote: shared by the tests of the picture I/O and of the window.
#include "LayerStack.h"
#include "LayeredFile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace {

[[maybe_unused]] QByteArray Bytes(const QString& path) {
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

// The number of layers in a layered file, or -1 when it is missing or cannot be read.
[[maybe_unused]] int LayersIn(const QString& ien) {
    TLayerStack stack;
    TIENParams params;
    return QFile::exists(ien) && LoadFromFileIEN(stack, ien, false, params) ? stack.LayersCount() : -1;
}

} // namespace
