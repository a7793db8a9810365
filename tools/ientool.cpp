// ientool: inspect, flatten, bring up to date and create layered ".ien" files.
#include "Errors.h"
#include "ImageIO.h"
#include "LayerStack.h"
#include "LayeredFile.h"
#include "TextLayout.h"

#include <QFile>
#include <QHash>
#include <QGuiApplication>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>

namespace {

using json = nlohmann::ordered_json;

// Indexed directly by TIELayer::Kind(), so the order of these names must follow the numbering of
// the layer kinds.
const char* const cKindNames[] = {"image", "shape", "line", "polyline", "text", "angle"};

// Exit code 2 marks bad arguments; Fail gives 1, so scripts can tell the two apart.
int Usage() {
    std::fprintf(stderr,
                 "usage: ientool info [--json] FILE.ien\n"
                 "       ientool flatten FILE.ien OUT.ext\n"
                 "       ientool resave IN.ien OUT.ien\n"
                 "       ientool new PICTURE OUT.ien\n"
                 "       ientool picture PICTURE   (reads it and tells its size)\n");
    return 2;
}

int Fail(const QString& message) {
    std::fprintf(stderr, "ientool: %s\n", qPrintable(message));
    return 1;
}

// What info tells of each picture layer's picture, read from its header.
struct TPictureSummary {
    // Stays an invalid QSize (-1 x -1) for a layer whose picture header was never reported.
    QSize Size;
    bool Alpha = false;
};

// Builds one layer's JSON object: the properties every layer has, then the fields of its own kind.
// Image layers take their bitmap size from the header summaries collected during loading.
json LayerJson(const TIELayer* l, const QHash<const TIELayer*, TPictureSummary>& pictures) {
    json j;
    j["kind"] = cKindNames[l->Kind()];
    j["PosX"] = l->PosX();
    j["PosY"] = l->PosY();
    j["Width"] = l->Width();
    j["Height"] = l->Height();
    j["Rotate"] = l->StoredRotate();
    j["Tag"] = l->Tag();
    j["Name"] = l->Name().toStdString();
    j["Visible"] = l->Visible();
    j["Selectable"] = l->Selectable();
    j["Locked"] = l->Locked();
    j["Opacity"] = l->Opacity();
    j["Transparency"] = l->Transparency();
    j["BorderColor"] = l->BorderColor();
    j["BorderWidth"] = l->BorderWidth();
    j["FillColor"] = l->FillColor();
    j["FillColor2"] = l->FillColor2();
    j["FillGradient"] = l->FillGradient();
    j["FillOpacity"] = l->FillOpacity();
    j["SoftShadow"] = l->SoftShadow().Enabled;
    j["Guid"] = l->Guid().toString().toStdString();
    switch (l->Kind()) {
    case ielkImage: {
        const auto* im = static_cast<const TIEImageLayer*>(l);
        j["storage"] = im->StoredEncodingCode();
        // QHash::value gives a default summary when the layer is missing, so the JSON then shows
        // width and height -1 and hasAlpha false.
        const TPictureSummary picture = pictures.value(l);
        j["bitmap"] = {{"width", picture.Size.width()}, {"height", picture.Size.height()}, {"hasAlpha", picture.Alpha}};
        break;
    }
    case ielkShape: j["Shape"] = static_cast<const TIEShapeLayer*>(l)->Shape(); break;
    case ielkLine: {
        const auto* line = static_cast<const TIELineLayer*>(l);
        j["LineColor"] = line->LineColor();
        j["LineWidth"] = line->LineWidth();
        j["StartShape"] = line->StartShape();
        j["EndShape"] = line->EndShape();
        j["ShapeSize"] = line->ShapeSize();
        j["LineStyle"] = line->LineStyle();
        j["points"] = {line->LinePoint1D().x(), line->LinePoint1D().y(), line->LinePoint2D().x(),
                       line->LinePoint2D().y()};
        break;
    }
    case ielkPolyline: {
        const auto* poly = static_cast<const TIEPolylineLayer*>(l);
        json points = json::array();
        for (const QPointF& p : poly->Points())
            points.push_back({p.x(), p.y()});
        j["points"] = points;
        j["PolylineClosed"] = poly->PolylineClosed();
        break;
    }
    case ielkText: {
        const auto* text = static_cast<const TIETextLayer*>(l);
        j["Text"] = text->Text().toStdString();
        const TIEFont f = text->Font();
        // The font height is written as converted by FontHeightFromPoints from the stored point
        // size, not as the size itself.
        j["Font"] = {{"Name", f.Name.toStdString()},
                     {"Height", FontHeightFromPoints(f.Size)},
                     {"Color", f.Color},
                     {"Style", f.Style},
                     {"Charset", f.Charset}};
        j["Alignment"] = text->Alignment();
        j["WordWrap"] = text->WordWrap();
        j["TextOverflow"] = text->TextOverflow();
        j["AutoSize"] = text->AutoSize();
        break;
    }
    case ielkAngle: j["LabelText"] = static_cast<const TIEAngleLayer*>(l)->LabelText().toStdString(); break;
    }
    return j;
}

// Prints a layered file's header values and a line per layer, or one JSON document with --json.
// Returns 1 when the file cannot be opened or parsed, and 0 otherwise.
int Info(const QString& path, bool asJson) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    TLayerStack stack;
    TIENParams params;
    // Only the pictures' headers are read: a look at a file never holds its pictures.
    QHash<const TIELayer*, TPictureSummary> pictures;
    // Called during loading for each image layer's picture header; it records the size and alpha
    // flag keyed by the layer's address.
    const auto describe = [&pictures](const TIEImageLayer& layer, QSize size, bool alpha) {
        pictures.insert(&layer, {size, alpha});
    };
    // Pointers stored by describe stay valid because stack owns the layers until Info returns.
    if (!LayersLoadFromStream(stack, file, false, {}, &params, describe))
        return Fail(QStringLiteral("%1 is not a layered file").arg(path));
    if (asJson) {
        json j;
        j["version"] = params.IEN_Version;
        j["compression"] = params.IEN_Compression;
        j["layerCount"] = params.IEN_LayerCount;
        j["width"] = params.Width;
        j["height"] = params.Height;
        j["description"] = params.IEN_Description.toStdString();
        j["containsLayer0"] = params.ContainsLayer0;
        j["thumbnail"] = params.HasThumbnail;
        json layers = json::array();
        for (int i = 0; i < stack.LayersCount(); ++i)
            layers.push_back(LayerJson(stack.Layers(i), pictures));
        j["layers"] = layers;
        std::cout << j.dump(2) << "\n";
        return 0;
    }
    // The header line ends with ", thumbnail" when one is stored, and with ", background excluded"
    // when the file does not contain layer 0.
    std::printf("%s: version %d, storage %d, %d layers, %d x %d%s%s\n", qPrintable(path), params.IEN_Version,
                params.IEN_Compression, params.IEN_LayerCount, params.Width, params.Height,
                params.HasThumbnail ? ", thumbnail" : "", params.ContainsLayer0 ? "" : ", background excluded");
    for (int i = 0; i < stack.LayersCount(); ++i) {
        const TIELayer* l = stack.Layers(i);
        // Hidden layers are tagged, and an unnamed layer is shown under its default name so every
        // row has a name.
        std::printf("%3d %-8s %6d,%-6d %6d x %-6d rot %-7g %s%s\n", i, cKindNames[l->Kind()], l->IntPosX(),
                    l->IntPosY(), l->IntWidth(), l->IntHeight(), l->Rotate(), l->Visible() ? "" : "(hidden) ",
                    qPrintable(l->Name().isEmpty() ? l->GetDefaultName() : l->Name()));
    }
    return 0;
}

// With deferred given, big pictures are left undecoded (their stored bytes go there).
bool LoadIen(TLayerStack& stack, const QString& path, TIENParams& params, QString& error,
             std::vector<TDeferredPicture>* deferred = nullptr) {
    // Both a loader that returns false and a thrown EVantrelError end in a false result with error
    // set, so callers need only one failure path.
    try {
        if (!(deferred ? LoadFromFileIENDeferring(stack, path, params, 4'000'000, *deferred)
                       : LoadFromFileIEN(stack, path, false, params))) {
            error = QStringLiteral("%1 is not a layered file").arg(path);
            return false;
        }
    } catch (const EVantrelError& e) {
        error = e.Message();
        return false;
    }
    return true;
}

} // namespace

// Runs the subcommand named by the first argument and returns its exit code. The codes are 0 for
// success, 1 for a failure or a caught exception, and 2 for bad usage.
int main(int argc, char** argv) {
    // The offscreen platform lets the tool run without a display, unless the caller has already
    // chosen a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Only our own one-line messages go to stderr.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        // Every message below fatal is dropped.
        if (type == QtFatalMsg)
            std::fprintf(stderr, "ientool: %s\n", qPrintable(message));
    });
    QGuiApplication app(argc, argv); // fonts for text layers
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return Usage();
    const QString command = args[0];
    try {
        if (command == "info") {
            // "--json" is accepted anywhere after "info" and removed before counting, so exactly
            // one file name must remain.
            const bool asJson = args.contains("--json");
            QStringList rest = args.mid(1);
            rest.removeAll("--json");
            if (rest.size() != 1)
                return Usage();
            return Info(rest[0], asJson);
        }
        // "picture" with any other argument count falls through to the three-argument check and
        // ends in Usage.
        if (command == "picture" && args.size() == 2) {
            TImageIO io;
            TLayerStack stack;
            if (!io.LoadFromFile(stack, args[1]))
                return Fail(io.LastError());
            // The loaded picture is read from layer 0 as an image layer.
            const QImage& picture = static_cast<const TIEImageLayer*>(stack.Layers(0))->Bitmap();
            std::printf("%s: %d x %d, %d layers\n", qPrintable(args[1]), picture.width(), picture.height(),
                        stack.LayersCount());
            return 0;
        }
        if (args.size() != 3)
            return Usage();
        const QString in = args[1], out = args[2];
        TLayerStack stack;
        stack.Globals().ThumbnailSize = 0;
        QString error;
        if (command == "flatten") {
            // Big pictures (the photo, a full-size grid) are decoded a band at a time as they are
            // composited, never whole, when the output is written band by band and the layer is
            // drawn as stored.
            TIENParams params;
            std::vector<TDeferredPicture> deferred;
            const TIOFileType type = TImageIO::FileTypeOfName(out);
            // Decoding is deferred only when the output is JPEG or PNG; any other output type
            // loads every picture whole.
            if (!LoadIen(stack, in, params, error, type == ioJPEG || type == ioPNG ? &deferred : nullptr))
                return Fail(error);
            TImageIO io;
            for (const TDeferredPicture& picture : deferred) {
                // A deferred picture that is drawn as stored hands its stored bytes and code to io
                // for band-wise decoding. Any other deferred picture is decoded whole here, before
                // merging.
                if (DrawnAsStored(*picture.Layer, picture.Size, picture.Layer == stack.Layers(0)))
                    io.StreamedPictures.insert(picture.Layer, {picture.Data, picture.Code});
                else
                    DecodeDeferred(picture);
            }
            if (!io.LayersSaveMergedTo(stack, out))
                return Fail(io.LastError());
            return 0;
        }
        if (command == "resave") {
            TIENParams params;
            if (!LoadIen(stack, in, params, error))
                return Fail(error);
            params.IEN_SaveAsVersion = -1;
            if (!SaveToFileIEN(stack, out, false, params))
                return Fail(QStringLiteral("cannot write %1").arg(out));
            return 0;
        }
        if (command == "new") {
            TImageIO io;
            if (!io.LoadFromFile(stack, in))
                return Fail(io.LastError());
            TIENParams params;
            params.IEN_Compression = 10008;
            if (!SaveToFileIEN(stack, out, false, params))
                return Fail(QStringLiteral("cannot write %1").arg(out));
            return 0;
        }
    } catch (const std::exception& e) {
        return Fail(QString::fromUtf8(e.what()));
    }
    // Reached by any unknown command given with exactly three arguments.
    return Usage();
}
