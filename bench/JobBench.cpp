// The jobs a user waits for, each run as its own process so that its time and peak memory are
// the whole job's: the driver bench/end_to_end.py runs them beside Pillow's equivalent.
//   job_bench fixture W H DIR   a photo DIR/photo.jpg and its layered file DIR/photo.ien (50 annotations)
//   job_bench apply DIR         the editor's Apply: with the layered file open (read with the photo's
//                               data), DIR/apply.jpg and DIR/apply.ien written together; prints the
//                               seconds of the save alone
//   job_bench reopen DIR        the editor's open of DIR/apply.jpg with its layered file
//   job_bench decode FILE       one JPEG decode, for comparison
//   job_bench document PHOTO KIND OUT.ien
//                               a layered file over an existing photo: KIND is "inside" (50 annotations
//                               within the picture), "edge" (the same and one text past the right edge,
//                               which enlarges the flattened picture), "grid" (the 50, a full-size grid
//                               and a stamp picture), "star" (one star of 2000 x 100 000 pixels and
//                               nothing else), or a number of annotations ("1000")
#include "BenchPhoto.h"
#include "ImageIO.h"
#include "LayerCodecs.h"
#include "LayerStack.h"
#include "LayeredFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <cstdio>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString command = args.value(0);
    if (command == "fixture" && args.size() == 4) {
        const int w = args[1].toInt(), h = args[2].toInt();
        const QDir dir(args[3]);
        QFile photo(dir.filePath("photo.jpg"));
        if (!photo.open(QIODevice::WriteOnly) || photo.write(EncodeJpeg(MakePhoto(w, h), 90)) <= 0)
            return 1;
        photo.close();
        TLayerStack stack;
        stack.Globals().ThumbnailSize = 0;
        TImageIO io;
        if (!io.LoadFromFile(stack, photo.fileName()))
            return 1;
        AddAnnotations(stack, w, h);
        TIENParams params;
        return SaveToFileIEN(stack, dir.filePath("photo.ien"), false, params) ? 0 : 1;
    }
    if (command == "document" && args.size() == 4) {
        TLayerStack stack;
        stack.Globals().ThumbnailSize = 0;
        TImageIO io;
        if (!io.LoadFromFile(stack, args[1]))
            return 1;
        const int w = stack.Layers(0)->IntWidth(), h = stack.Layers(0)->IntHeight();
        const QString kind = args[2];
        if (kind != "star")
            AddAnnotations(stack, w, h, kind.toInt() > 0 ? kind.toInt() : 50);
        if (kind == "edge") {
            auto* text = static_cast<TIETextLayer*>(stack.Layers(stack.LayersAdd(ielkText, w - 300, h / 2, 600, 150)));
            text->SetText(QStringLiteral("North wall"));
            text->SetFillColor(clInfoBk);
        } else if (kind == "star") {
            stack.LayersAdd(iesStar5, 0, 0, 2000, 100000); // a small file, a tall picture
        } else if (kind == "grid") {
            AddGridAndStamp(stack, w, h);
        } else if (kind != "inside" && kind != "star" && kind.toInt() <= 0) {
            return 2;
        }
        stack.Update();
        TIENParams params;
        params.IEN_Compression = 10008;
        return SaveToFileIEN(stack, args[3], false, params) ? 0 : 1;
    }
    if (command == "apply" && args.size() == 2) {
        const QDir dir(args[1]);
        TLayerStack stack;
        stack.Globals().ThumbnailSize = 0;
        TIENParams params;
        if (!LoadFromFileIEN(stack, dir.filePath("photo.ien"), false, params))
            return 1;
        TImageIO io;
        io.ReadParams(dir.filePath("photo.jpg"));
        params.IEN_Compression = 10008;
        // The document is open in the editor when the user presses Apply: only the save counts.
        QElapsedTimer timer;
        timer.start();
        if (!io.SaveDocument(stack, dir.filePath("apply.jpg"), dir.filePath("apply.ien"), params)) {
            std::fprintf(stderr, "%s\n", qPrintable(io.LastError()));
            return 1;
        }
        std::printf("seconds=%.6f\n", timer.nsecsElapsed() / 1e9);
        return 0;
    }
    if (command == "reopen" && args.size() == 2) {
        const QDir dir(args[1]);
        TLayerStack stack;
        TIENParams params;
        if (!LoadFromFileIEN(stack, dir.filePath("apply.ien"), false, params))
            return 1;
        TImageIO io;
        return io.ReadParams(dir.filePath("apply.jpg")) ? 0 : 1;
    }
    if (command == "decode" && args.size() == 2) {
        QFile file(args[1]);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        return DecodeJpeg(file.readAll()).isNull() ? 1 : 0;
    }
    std::fprintf(stderr, "usage: job_bench fixture W H DIR | apply DIR | reopen DIR | decode FILE | "
                         "document PHOTO KIND OUT.ien\n");
    return 2;
}
