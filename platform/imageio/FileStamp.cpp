/*
 * Builds file stamps from a file on disk or from data about to be written, compares two stamps by
 * content, and turns a stamp into the one-line record kept in a layered file and back again. Of
 * and OfData both hash with BLAKE2b-256, so a stamp that FromRecord reads back can be matched by
 * SameContent against one taken from the disk now.
 */
#include "FileStamp.h"

#include <QUrl>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

TFileStamp TFileStamp::Of(const QString& path) {
    TFileStamp s;
    s.Path = path;
    const QFileInfo info(path);
    s.Exists = info.exists();
    // A missing path, like a non-file below, keeps Size 0 and an empty Hash.
    if (!s.Exists) return s;
    s.IsFile = info.isFile();
    s.Modified = info.lastModified().toUTC();
    if (!s.IsFile) return s;
    s.Size = info.size();
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    // A file that cannot be read keeps no hash: with no content to compare it never passes for
    // the file it was.
    if (file.open(QIODevice::ReadOnly) && hash.addData(&file)) {
        // The size is taken again from the opened file, so Size and Hash describe the same read.
        s.Size = file.size();
        s.Hash = hash.result();
    }
    return s;
}

TFileStamp TFileStamp::OfData(const QString& path, const QByteArray& data, const QDateTime& modified) {
    TFileStamp s;
    s.Path = path;
    s.Exists = s.IsFile = true;
    s.Size = data.size();
    s.Modified = modified.toUTC();
    s.Hash = QCryptographicHash::hash(data, QCryptographicHash::Blake2b_256);
    return s;
}

bool TFileStamp::SameContent(const TFileStamp& other) const {
    if (Exists != other.Exists || IsFile != other.IsFile) return false;
    // Two folders, or two missing paths, count as the same; two files match only with equal sizes
    // and equal, non-empty hashes, so a stamp without a hash never matches.
    return !IsFile || (Size == other.Size && !Hash.isEmpty() && Hash == other.Hash);
}

QString TFileStamp::Record() const {
    QString record = QStringLiteral("picture-as-saved size=%1 modified=%2 blake2b=%3")
                         .arg(Size)
                         .arg(Modified.toUTC().toString(Qt::ISODateWithMs), QString::fromLatin1(Hash.toHex()));
    // The picture's file name too: pictures of one name in several formats share a layered file.
    if (const QString name = QFileInfo(Path).fileName(); !name.isEmpty())
        record += QStringLiteral(" name=") + QString::fromLatin1(QUrl::toPercentEncoding(name));
    return record;
}

std::optional<TFileStamp> TFileStamp::FromRecord(const QString& record) {
    // At most 18 digits keeps the size within what toLongLong can hold, and the hash must be
    // exactly 64 lowercase hex digits, as Record writes them.
    static const QRegularExpression cForm(
        QStringLiteral("^picture-as-saved size=(\\d{1,18}) modified=(\\S+) blake2b=([0-9a-f]{64})(?: name=(\\S+))?$"));
    const QRegularExpressionMatch m = cForm.match(record);
    if (!m.hasMatch()) return std::nullopt;
    TFileStamp s;
    s.Modified = QDateTime::fromString(m.captured(2), Qt::ISODateWithMs);
    if (!s.Modified.isValid()) return std::nullopt;
    s.Modified = s.Modified.toUTC();
    s.Exists = s.IsFile = true;
    s.Size = m.captured(1).toLongLong();
    s.Hash = QByteArray::fromHex(m.captured(3).toLatin1());
    // With no name group in the record, captured(4) is empty and so is Path.
    s.Path = QUrl::fromPercentEncoding(m.captured(4).toLatin1()); // a file name alone; none in older records
    return s;
}
