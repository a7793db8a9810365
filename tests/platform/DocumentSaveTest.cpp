// Saving a document as its two files: which file is replaced first, and the record of the picture
// that the layered file carries.
#include "FileStamp.h"
#include "ImageIO.h"
#include "LayerStack.h"
#include "LayeredFile.h"
#include "../DocumentFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

std::optional<TFileStamp> RecordIn(const QString& ien) {
    TIENParams params;
    if (!ReadHeaderIEN(ien, params)) return std::nullopt;
    return TFileStamp::FromRecord(params.IEN_Description);
}

// Clears the hook also when a test fails half-way.
struct THook {
    explicit THook(std::function<void()> f) { TImageIO::BetweenReplacementsHook = std::move(f); }
    ~THook() { TImageIO::BetweenReplacementsHook = nullptr; }
};

} // namespace

TEST(DocumentSave, TheLayeredFileIsReplacedFirstAndRecordsThePictureWrittenAfterIt) {
    QTemporaryDir dir;
    const QString source = dir.filePath("source.png"), picture = dir.filePath("photo.jpg"),
                  layers = dir.filePath("photo.ien");
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(20, 140, 90));
    ASSERT_TRUE(image.save(source));
    TLayerStack stack;
    TImageIO io;
    ASSERT_TRUE(io.LoadFromFile(stack, source));
    stack.LayersAdd(iesEllipse, 2, 2, 10, 10);
    TIENParams params;
    ASSERT_TRUE(io.SaveDocument(stack, picture, layers, params)) << io.LastError().toStdString();
    const QByteArray oldPicture = Bytes(picture);

    // The second save, looked at between its two replacements: the layered file is the new one
    // (the editable document, picture included), the picture still the old one.
    stack.LayersAdd(iesRectangle, 20, 5, 10, 10);
    bool looked = false;
    {
        THook hook([&] {
            looked = true;
            EXPECT_EQ(LayersIn(layers), 3);
            EXPECT_EQ(Bytes(picture), oldPicture);
        });
        ASSERT_TRUE(io.SaveDocument(stack, picture, layers, params)) << io.LastError().toStdString();
    }
    EXPECT_TRUE(looked);
    EXPECT_NE(Bytes(picture), oldPicture);

    // The record names the picture as it now is: size, content and its very modification time.
    const std::optional<TFileStamp> record = RecordIn(layers);
    ASSERT_TRUE(record.has_value());
    const TFileStamp now = TFileStamp::Of(picture);
    EXPECT_TRUE(record->SameContent(now));
    EXPECT_EQ(record->Modified, now.Modified);
    EXPECT_EQ(params.IEN_Description, record->Record());
    EXPECT_EQ(record->Path, "photo.jpg");
    // Readers that know nothing of it see an ordinary description in an ordinary header.
    TIENParams read;
    TLayerStack again;
    ASSERT_TRUE(LoadFromFileIEN(again, layers, false, read));
    EXPECT_EQ(read.IEN_Version, IELayers_File_Version);
    EXPECT_EQ(read.IEN_Description, record->Record());

    // A layered file saved alone has no picture to record.
    const QString alone = dir.filePath("alone.ien");
    TIENParams aloneParams;
    ASSERT_TRUE(io.SaveDocument(stack, QString(), alone, aloneParams));
    ASSERT_TRUE(ReadHeaderIEN(alone, read));
    EXPECT_TRUE(read.IEN_Description.isEmpty());
    EXPECT_FALSE(RecordIn(alone).has_value());
}

TEST(DocumentSave, StampsTellAReplacedFileFromTheSameBytesWrittenAgain) {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.bin");
    auto write = [&](const QByteArray& data) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(data);
    };
    write("0123456789");
    const TFileStamp first = TFileStamp::Of(path);
    EXPECT_TRUE(first.Exists && first.IsFile);
    EXPECT_EQ(first.Size, 10);
    EXPECT_TRUE(first.SameContent(TFileStamp::OfData(path, "0123456789", QDateTime::currentDateTimeUtc())));
    struct TCase {
        const char* Name;
        QByteArray Data; // empty: the file is removed
        bool Same;
    };
    for (const TCase& c : {TCase{"same bytes, later", "0123456789", true},
                           TCase{"one byte of the same size", "0123456780", false},
                           TCase{"longer", "01234567890", false}, TCase{"removed", {}, false}}) {
        SCOPED_TRACE(c.Name);
        if (c.Data.isEmpty())
            QFile::remove(path);
        else
            write(c.Data);
        EXPECT_EQ(TFileStamp::Of(path).SameContent(first), c.Same);
    }
    // A folder where a file is expected stays what it was, and is no file.
    QDir(dir.path()).mkdir("folder.ien");
    const TFileStamp folder = TFileStamp::Of(dir.filePath("folder.ien"));
    EXPECT_TRUE(folder.Exists);
    EXPECT_FALSE(folder.IsFile);
    EXPECT_TRUE(folder.SameContent(TFileStamp::Of(dir.filePath("folder.ien"))));
    EXPECT_FALSE(folder.SameContent(TFileStamp::Of(dir.filePath("missing.ien"))));
}

TEST(DocumentSave, OnlyAWellFormedRecordIsTakenForOne) {
    const TFileStamp stamp =
        TFileStamp::OfData("p.jpg", "picture bytes", QDateTime::fromMSecsSinceEpoch(1700000000123));
    const std::optional<TFileStamp> back = TFileStamp::FromRecord(stamp.Record());
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(back->SameContent(stamp));
    EXPECT_EQ(back->Modified.toMSecsSinceEpoch(), 1700000000123);
    EXPECT_EQ(back->Path, "p.jpg");
    // A name with a space keeps the record one line of fields; a record written before names were
    // still reads (without one).
    const TFileStamp spaced = TFileStamp::OfData("/some dir/a photo.jpg", "x", QDateTime::currentDateTimeUtc());
    EXPECT_EQ(TFileStamp::FromRecord(spaced.Record())->Path, "a photo.jpg");
    const QString hash = QString::fromLatin1(stamp.Hash.toHex());
    const QString before =
        QStringLiteral("picture-as-saved size=13 modified=2023-11-14T22:13:20.123Z blake2b=%1").arg(hash);
    ASSERT_TRUE(TFileStamp::FromRecord(before).has_value());
    EXPECT_TRUE(TFileStamp::FromRecord(before)->Path.isEmpty());
    EXPECT_FALSE(TFileStamp::FromRecord(before + " name=").has_value());
    for (const QString& text :
         {QString(), QStringLiteral("old file"), stamp.Record() + " ", QStringLiteral("x") + stamp.Record(),
          QStringLiteral("picture-as-saved size=13 modified=2023-11-14T22:13:20.123Z blake2b=%1")
              .arg(hash.left(63)),
          QStringLiteral("picture-as-saved size=-1 modified=2023-11-14T22:13:20.123Z blake2b=%1").arg(hash),
          QStringLiteral("picture-as-saved size=13 modified=yesterday blake2b=%1").arg(hash)})
        EXPECT_FALSE(TFileStamp::FromRecord(text).has_value()) << text.toStdString();
}
