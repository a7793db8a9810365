#pragma once
// The stock-text file: one text a line (a "|" inside a text stands for a line break), lines ended
// by CR LF, read with byte-order-mark detection and written back in the encoding it was read in.
#include <QString>
#include <QStringList>

struct TTextItemsFile {
    enum TEncoding { tePlain8Bit, teUtf8NoBom, teUtf8Bom, teUtf16LE, teUtf16BE };
    // What the last Read found: the file read, no file at all, or a file that exists but cannot
    // be read (no permission, a folder of that name, a read error), which is never to be replaced.
    enum TState { tsRead, tsMissing, tsUnreadable };
    TEncoding Encoding = teUtf8NoBom; // a file this program makes
    TState State = tsMissing;
    QString ErrorText; // why an existing file could not be read
    QStringList Lines;

    // Reads the file; false when there is none or it cannot be read (Lines empty, Encoding as for
    // a new file; State tells which).
    bool Read(const QString& path);
    // Writes every line through a temporary file that replaces the old one only when complete, so
    // a failure never empties the list. A text the file's 8-bit encoding cannot hold moves the
    // file to UTF-8 with a byte-order mark instead of losing characters.
    bool Write(const QString& path);
    // The lines without those that are empty or hold only white space.
    QStringList NonBlankLines() const;
};

enum TAppendResult { arAdded, arNotAdded, arUnreadable, arWriteFailed };

// Appends a text to the stock-text file at once unless it is blank or already there (letter case
// ignored). The file is read again first, so what another writer put there stays; items, the
// in-memory list, then holds the file's texts (blank lines left out). A file that exists but
// cannot be read is left alone (arUnreadable, items unchanged); when there is no file the texts
// in items are written with the new one.
TAppendResult AppendTextItem(const QString& path, QStringList& items, const QString& text);
