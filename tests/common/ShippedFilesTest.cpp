#include "BuildInfo.h"
#include "ShippedFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A prefix with the program in bin/ and the data folder where an installation puts it.
struct ShippedLayout {
    QTemporaryDir root;
    QString bin = root.filePath("prefix/bin");
    QString data = QDir::cleanPath(QDir(bin).filePath(QStringLiteral(VANTREL_DATA_FROM_BIN)));
    ShippedLayout() { QDir().mkpath(bin); }
    static QString Put(const QString& folder, const QString& relative) {
        const QString path = QDir(folder).filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        return path;
    }
};

} // namespace

TEST(ShippedFiles, FoundBesideTheProgramOrInTheInstalledDataFolder) {
    ShippedLayout l;
    ASSERT_FALSE(l.data.startsWith(l.bin)) << "the data folder lies outside the program's folder";
    EXPECT_EQ(LocateShippedFile(l.bin, "sample/sample.jpg"), QString()) << "neither has it";

    const QString installed = ShippedLayout::Put(l.data, "sample/sample.jpg");
    EXPECT_EQ(LocateShippedFile(l.bin, "sample/sample.jpg"), installed);
    // A folder is found like a file.
    QDir().mkpath(QDir(l.data).filePath("ObjectShoebox"));
    EXPECT_EQ(LocateShippedFile(l.bin, "ObjectShoebox"), QDir(l.data).filePath("ObjectShoebox"));

    // A build folder's own files win over an installation's.
    const QString beside = ShippedLayout::Put(l.bin, "sample/sample.jpg");
    EXPECT_EQ(LocateShippedFile(l.bin, "sample/sample.jpg"), beside);

    EXPECT_EQ(LocateShippedFile(l.bin, "sample/other.jpg"), QString());
    EXPECT_EQ(LocateShippedFile(QString(), "sample/sample.jpg"), QString());
    EXPECT_EQ(LocateShippedFile(l.bin, QString()), QString()) << "not the program's folder itself";
}
