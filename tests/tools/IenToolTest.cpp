#include "LayerStack.h"
#include "LayeredFile.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

struct TRun {
    int code = -1;
    QString out, err;
};

TRun RunTool(const QStringList& args) {
    QProcess p;
    p.start(IENTOOL_PATH, args);
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

QString Sample(const QString& name) { return QDir(VANTREL_TESTIMAGES_DIR).filePath(name); }

} // namespace

TEST(IenTool, NewInfoFlattenResave) {
    QTemporaryDir dir;
    const QString ien = dir.filePath("photo.ien");
    ASSERT_EQ(RunTool({"new", Sample("jpeg/Canon_40D.jpg"), ien}).code, 0);

    // Add annotations to it through the engine, as the editor would.
    TLayerStack stack;
    stack.Globals().ThumbnailSize = 0;
    TIENParams params;
    ASSERT_TRUE(LoadFromFileIEN(stack, ien, false, params));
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
    EXPECT_EQ(QImage(png).size(), QSize(100, 68));

    const QString again = dir.filePath("again.ien");
    ASSERT_EQ(RunTool({"resave", ien, again}).code, 0);
    TLayerStack reread;
    TIENParams p2;
    ASSERT_TRUE(LoadFromFileIEN(reread, again, false, p2));
    EXPECT_EQ(reread.LayersCount(), 3);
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
    EXPECT_NE(RunTool({}).code, 0);
    EXPECT_NE(RunTool({"flatten", "only-one"}).code, 0);
}
