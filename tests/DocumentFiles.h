#pragma once
// Reading back what a save wrote: shared by the tests of the picture I/O and of the window.
#include "LayerStack.h"
#include "LayeredFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStorageInfo>
#include <QString>

#include <cstdlib>
#include <unistd.h>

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

// Noise: it compresses badly, so its files are about as large as its pixels.
[[maybe_unused]] QImage NoisePicture(int width, int height) {
    QImage noise(width, height, QImage::Format_RGB32);
    quint32 seed = 7;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            noise.setPixel(x, y, (seed = seed * 1664525u + 1013904223u) >> 8);
    return noise;
}

// A 3 MiB disk of its own at path (mounted only for root; Mounted() says whether it is), unmounted
// when done. Leave(bytes) fills it until that many bytes are free.
class TSmallDisk {
public:
    explicit TSmallDisk(const QString& path) : fPath(path) {
        QDir().mkpath(path);
        const QByteArray mount = QStringLiteral("mount -t tmpfs -o size=3m tmpfs '%1' 2>/dev/null").arg(path).toLocal8Bit();
        fMounted = geteuid() == 0 && std::system(mount.constData()) == 0;
    }
    ~TSmallDisk() {
        if (fMounted)
            (void)std::system(QStringLiteral("umount -l '%1'").arg(fPath).toLocal8Bit().constData());
    }
    bool Mounted() const { return fMounted; }
    bool Leave(qint64 bytes) const {
        QFile::remove(fPath + "/filler");
        QFile filler(fPath + "/filler");
        const qint64 fill = QStorageInfo(fPath).bytesAvailable() - bytes;
        return fill > 0 && filler.open(QIODevice::WriteOnly) && filler.write(QByteArray(fill, 'x')) == fill;
    }

private:
    QString fPath;
    bool fMounted = false;
};

} // namespace
