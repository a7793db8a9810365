#pragma once
// The stock-text file: one text a line (a "|" inside a text stands for a line break), lines ended
// by CR LF, read with byte-order-mark detection and written back in the encoding it was read in.
#include <QString>
#include <QStringList>

struct TTextItemsFile {
    enum TEncoding { tePlain8Bit, teUtf8NoBom, teUtf8Bom, teUtf16LE, teUtf16BE };
    TEncoding Encoding = teUtf8NoBom; // a file this program makes
    QStringList Lines;

    // Reads the file; false when it cannot be opened (Lines empty, Encoding as for a new file).
    bool Read(const QString& path);
    // Writes every line through a temporary file that replaces the old one only when complete, so
    // a failure never empties the list. A text the file's 8-bit encoding cannot hold moves the
    // file to UTF-8 with a byte-order mark instead of losing characters.
    bool Write(const QString& path);
    // The lines without those that are empty or hold only white space.
    QStringList NonBlankLines() const;
};

// Appends a text to the stock-text file at once unless it is blank or already there (letter case
// ignored); items is the in-memory list, which gets the text too. True when it was added.
bool AppendTextItem(const QString& path, QStringList& items, const QString& text);
