/*
 * Tests a command-line tool by running it as a separate process. Each test builds or damages a
 * layered file with the engine, runs one tool command (new, info, flatten, resave), and checks the
 * exit code, the output and the written files against what the engine itself reads or renders.
 * RunTool is the only way the tool is started, and Sample locates the shared test pictures. A
 * failure is expected to give a nonzero code and a single stderr line starting "ientool: ".
 */
#include "LayerStack.h"
#include "ImageIO.h"
#include "LayeredFile.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace {

struct TRun {
    int code = -1;
    QString out, err;
};

// Blocks until the tool exits or 60 seconds pass, then returns its exit code with stdout and
// stderr decoded as UTF-8; callers treat code 0 as success.
TRun RunTool(const QStringList& args) {
    QProcess p;
    p.start(IENTOOL_PATH, args);
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

QString Sample(const QString& name) { return QDir(VANTREL_TESTIMAGES_DIR).filePath(name); }

} // namespace

// Round trip: the tool makes a file from a JPEG, the engine adds two layers, then info, flatten
// and resave must all agree with that three-layer stack.
TEST(IenTool, NewInfoFlattenResave) {
    QTemporaryDir dir;
    const QString ien = dir.filePath("photo.ien");
    ASSERT_EQ(RunTool({"new", Sample("jpeg/Canon_40D.jpg"), ien}).code, 0);

    // Add annotations to it through the engine, as the editor would.
    TLayerStack stack;
    // With a zero thumbnail size, the saved file is expected to report "thumbnail": false below.
    stack.Globals().ThumbnailSize = 0;
    TIENParams params;
    ASSERT_TRUE(LoadFromFileIEN(stack, ien, false, params));
    // LayersAdd returns the new layer's index and Layers(index) returns the layer; the cast relies
    // on the kind just requested.
    auto* line = static_cast<TIELineLayer*>(stack.Layers(stack.LayersAdd(ielkLine)));
    line->SetPoints(5, 5, 60, 40);
    line->SetStartShape(ieesArrow);
    static_cast<TIETextLayer*>(stack.Layers(stack.LayersAdd(ielkText, 2, 2, 50, 20)))->SetText("Crack");
    ASSERT_TRUE(SaveToFileIEN(stack, ien, false, params));

    const TRun info = RunTool({"info", "--json", ien});
    ASSERT_EQ(info.code, 0) << info.err.toStdString();
    const auto j = nlohmann::json::parse(info.out.toStdString());
    EXPECT_EQ(j["version"], 13600);
    EXPECT_EQ(j["compression"], 10008);
    EXPECT_EQ(j["layerCount"], 3);
    EXPECT_EQ(j["containsLayer0"], true);
    EXPECT_EQ(j["thumbnail"], false);
    // The image layer from "new" plus the line and text layers added above make three.
    ASSERT_EQ(j["layers"].size(), 3u);
    EXPECT_EQ(j["layers"][0]["kind"], "image");
    EXPECT_EQ(j["layers"][0]["storage"], 3);
    EXPECT_EQ(j["layers"][0]["bitmap"]["width"], 100);
    EXPECT_EQ(j["layers"][1]["kind"], "line");
    EXPECT_EQ(j["layers"][1]["points"][2], 60.0);
    EXPECT_EQ(j["layers"][1]["StartShape"], ieesArrow);
    EXPECT_EQ(j["layers"][2]["Text"], "Crack");
    EXPECT_EQ(j["layers"][2]["Font"]["Height"], -19);

    const TRun text = RunTool({"info", ien});
    EXPECT_EQ(text.code, 0);
    EXPECT_EQ(text.out.count('\n'), 4); // the header and one line a layer

    const QString png = dir.filePath("flat.png");
    ASSERT_EQ(RunTool({"flatten", ien, png}).code, 0);
    // The flattened size matches the image layer's width of 100 checked in the JSON.
    EXPECT_EQ(QImage(png).size(), QSize(100, 68));

    const QString again = dir.filePath("again.ien");
    ASSERT_EQ(RunTool({"resave", ien, again}).code, 0);
    TLayerStack reread;
    TIENParams p2;
    ASSERT_TRUE(LoadFromFileIEN(reread, again, false, p2));
    EXPECT_EQ(reread.LayersCount(), 3);
    // Index 2 is the text layer because layers keep the order in which they were added.
    EXPECT_EQ(static_cast<TIETextLayer*>(reread.Layers(2))->Text(), "Crack");
}

TEST(IenTool, ErrorsAreOneLineAndNonZero) {
    QTemporaryDir dir;
    const TRun notIen = RunTool({"info", Sample("jpeg/Canon_40D.jpg")});
    EXPECT_NE(notIen.code, 0);
    EXPECT_EQ(notIen.err.trimmed().count('\n'), 0);
    EXPECT_TRUE(notIen.err.startsWith("ientool: "));
    const TRun missing = RunTool({"flatten", dir.filePath("none.ien"), dir.filePath("x.png")});
    EXPECT_NE(missing.code, 0);
    EXPECT_FALSE(missing.err.isEmpty());
    EXPECT_NE(RunTool({"new", Sample("broken/corrupted.heic"), dir.filePath("x.ien")}).code, 0);
    // A call with no arguments must fail, and so must flatten with one path instead of two.
    EXPECT_NE(RunTool({}).code, 0);
    EXPECT_NE(RunTool({"flatten", "only-one"}).code, 0);
}

TEST(IenTool, BigPictureLayersAreFlattenedFromTheirRowsAsFromTheWholePicture) {
    // A photo with three big PNG layers: a grid out of step with the bands (drawn from its rows as
    // they are decoded), the same at half opacity, and one shown smaller than stored (decoded whole).
    QTemporaryDir dir;
    TLayerStack stack;
    stack.Globals().ThumbnailSize = 0;
    QImage photo(2600, 1800, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    stack.LayersAddBitmap(photo, 0, 0);
    QImage grid(2400, 1700, QImage::Format_ARGB32);
    grid.fill(Qt::transparent);
    {
        QPainter p(&grid);
        p.setPen(QPen(QColor(255, 255, 0), 3));
        for (int i = 1; i < 8; ++i) {
            p.drawLine(i * 300, 0, i * 300, 1700);
            p.drawLine(0, i * 210, 2400, i * 210);
        }
        p.fillRect(100, 100, 500, 400, QColor(0, 0, 255, 90));
    }
    stack.LayersAddBitmap(grid, 37, 53);
    // Layers(LayersAddBitmap(...)) reaches the layer just added so its opacity can be halved.
    stack.Layers(stack.LayersAddBitmap(grid, 11, 7))->SetOpacity(0.5);
    TIELayer* small = stack.Layers(stack.LayersAddBitmap(grid, 200, 300));
    // Shown at 1200×850 while stored at 2400×1700, so this layer is scaled to half size when
    // drawn.
    small->SetWidth(1200);
    small->SetHeight(850);
    stack.Update();
    const QString ien = dir.filePath("grid.ien");
    TIENParams params;
    params.IEN_Compression = 10008;
    ASSERT_TRUE(SaveToFileIEN(stack, ien, false, params));

    // The whole pictures, read as the editor reads them.
    TLayerStack whole;
    whole.Globals().ThumbnailSize = 0;
    TIENParams read;
    ASSERT_TRUE(LoadFromFileIEN(whole, ien, false, read));
    // For each format, the editor's merged save is the expected picture and the tool's flatten
    // output is compared against it.
    for (const QString ext : {"jpg", "png"}) {
        TImageIO io;
        const QString expected = dir.filePath("whole." + ext), streamed = dir.filePath("rows." + ext);
        ASSERT_TRUE(io.LayersSaveMergedTo(whole, expected)) << io.LastError().toStdString();
        const TRun run = RunTool({"flatten", ien, streamed});
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        // The same picture: Qt's blending of a half-transparent pixel can round one level apart
        // with where a row starts in memory, so a few pixels may differ by that.
        const QImage a = QImage(expected).convertToFormat(QImage::Format_RGB32);
        const QImage b = QImage(streamed).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(a.size(), QSize(2600, 1800));
        ASSERT_EQ(b.size(), a.size());
        int worst = 0;
        qint64 differing = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                // Reading a row as QRgb values works because both pictures were converted to
                // RGB32, with 32 bits per pixel.
                const QRgb p = reinterpret_cast<const QRgb*>(a.constScanLine(y))[x];
                const QRgb q = reinterpret_cast<const QRgb*>(b.constScanLine(y))[x];
                // d is the largest difference over the three colour channels; alpha is not
                // compared.
                const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                        std::abs(qBlue(p) - qBlue(q))});
                worst = std::max(worst, d);
                differing += d > 0;
            }
        // PNG is lossless, so only the one-level blending difference is allowed; JPEG re-encoding
        // can spread a small input difference over a few levels.
        EXPECT_LE(worst, ext == "png" ? 1 : 3) << ext.toStdString();
        // 2600 × 18 = 46,800 pixels, about 1% of the 4,680,000 in the picture.
        EXPECT_LT(differing, 2600 * 18) << ext.toStdString(); // a handful, not the picture
    }

    // A grid whose rows are damaged fails as a whole load does: an error, and no picture written.
    QFile file(ien);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    // The first "IDAT" marker locates compressed PNG data inside the file; indexOf gives -1 if it
    // is missing, which the next check rejects.
    const qsizetype idat = bytes.indexOf("IDAT");
    ASSERT_GT(idat, 0);
    // 60 bytes starting 200 past the marker are XORed, which corrupts the compressed rows but
    // leaves everything before them unchanged.
    for (qsizetype i = idat + 200; i < idat + 260; ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    const QString damaged = dir.filePath("damaged.ien"), out = dir.filePath("damaged.jpg");
    QFile broken(damaged);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(bytes);
    broken.close();
    const TRun failed = RunTool({"flatten", damaged, out});
    EXPECT_NE(failed.code, 0);
    EXPECT_TRUE(failed.err.startsWith("ientool: ")) << failed.err.toStdString();
    EXPECT_TRUE(failed.err.contains("picture could not be read")) << failed.err.toStdString(); // found in its rows
    // A failed flatten must leave no partial output file behind.
    EXPECT_FALSE(QFile::exists(out));
}
