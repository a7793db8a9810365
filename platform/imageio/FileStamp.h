#pragma once
// What a file on disk was at one moment: whether it existed, its size, its modification time and a
// hash of its content. Two stamps of one path tell whether the file was replaced in between; the
// stamp of the picture a layered file was saved with travels inside that layered file.
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

struct TFileStamp {
    QString Path;
    bool Exists = false;
    bool IsFile = false; // false for a folder or another kind of entry of that name
    qint64 Size = 0;
    QDateTime Modified; // UTC, to the millisecond
    QByteArray Hash;    // BLAKE2b-256 of the content, raw bytes; empty unless a readable file

    // Reads the file at path whole (to hash it). A missing path gives a stamp with Exists false.
    static TFileStamp Of(const QString& path);
    // The stamp a file with this content and time will have.
    static TFileStamp OfData(const QString& path, const QByteArray& data, const QDateTime& modified);

    // The same entry with the same content. The time alone does not count: a file written again
    // with the very same bytes has lost nothing.
    bool SameContent(const TFileStamp& other) const;

    // The one-line form kept in a layered file: "picture-as-saved size=N modified=ISO blake2b=HEX
    // name=FILE" (the file name percent-encoded).
    QString Record() const;
    // A stamp from that form, its Path the file name recorded (none in a record written before names
    // were); nothing for any other text (a file without a record, or another program's description).
    static std::optional<TFileStamp> FromRecord(const QString& record);
};

// The two files of a document as this editor last read or wrote them.
struct TDocumentStamps {
    TFileStamp Picture;
    TFileStamp Layers;
};
