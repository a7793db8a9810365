/*
 * Reads and writes the stock-text file as a list of lines, keeping the encoding the file was found
 * in. Read sets State to missing, unreadable or read, and also sets Encoding and Lines. Write
 * writes Lines in that Encoding through a save file that commits all at once. AppendTextItem uses
 * both to add one text, without adding a case-insensitive duplicate.
 */
#include "TextItemsFile.h"

#include "CodePage.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

bool TTextItemsFile::Read(const QString& path) {
    Lines.clear();
    Encoding = teUtf8NoBom;
    ErrorText.clear();
    const QFileInfo info(path);
    // A broken symbolic link counts as present, so it becomes unreadable rather than missing, and
    // no new file is written over it.
    if (!info.exists() && !info.isSymLink()) {
        State = tsMissing;
        return false;
    }
    // State stays tsUnreadable through every step that can fail and becomes tsRead only once all
    // the bytes have been read.
    State = tsUnreadable;
    if (info.isDir()) {
        ErrorText = QStringLiteral("it is a folder");
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ErrorText = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        ErrorText = file.errorString();
        return false;
    }
    State = tsRead;
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        Encoding = teUtf8Bom;
        text = QString::fromUtf8(bytes.mid(3));
    } else if (bytes.startsWith("\xFF\xFE")) {
        Encoding = teUtf16LE;
        text = QStringDecoder(QStringConverter::Utf16LE).decode(bytes.mid(2));
    } else if (bytes.startsWith("\xFE\xFF")) {
        Encoding = teUtf16BE;
        text = QStringDecoder(QStringConverter::Utf16BE).decode(bytes.mid(2));
    } else {
        // Without a mark: UTF-8 when the bytes are valid UTF-8, else the 8-bit code page.
        QStringDecoder utf8(QStringConverter::Utf8, QStringDecoder::Flag::Stateless);
        text = utf8.decode(bytes);
        if (utf8.hasError()) {
            Encoding = tePlain8Bit;
            text = Decode8BitCodePage(bytes);
        }
    }
    // CRLF, LF and CR each end a line. "a\r\nb\r\n" splits into "a", "b" and "", and the trailing
    // "" is dropped. An empty file gives no lines at all.
    Lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    if (!Lines.isEmpty() && Lines.last().isEmpty())
        Lines.removeLast(); // the line end of the last line
    return true;
}

bool TTextItemsFile::Write(const QString& path) {
    QString text;
    // Every line, the last one included, ends in CRLF, whatever line ends the file had before.
    for (const QString& line : Lines)
        text += line + QStringLiteral("\r\n");
    QByteArray bytes;
    if (Encoding == tePlain8Bit) {
        // When the text does not fit the code page, the file is written as UTF-8 with a BOM so
        // that no character is lost.
        if (const std::optional<QByteArray> plain = Encode8BitCodePage(text))
            bytes = *plain;
        else
            Encoding = teUtf8Bom;
    }
    switch (Encoding) {
    case tePlain8Bit: break;
    case teUtf8NoBom: bytes = text.toUtf8(); break;
    case teUtf8Bom: bytes = "\xEF\xBB\xBF" + text.toUtf8(); break;
    case teUtf16LE: bytes = QByteArray("\xFF\xFE", 2) + QStringEncoder(QStringConverter::Utf16LE).encode(text); break;
    case teUtf16BE: bytes = QByteArray("\xFE\xFF", 2) + QStringEncoder(QStringConverter::Utf16BE).encode(text); break;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

QStringList TTextItemsFile::NonBlankLines() const {
    QStringList kept;
    for (const QString& line : Lines)
        if (!line.trimmed().isEmpty())
            kept << line;
    return kept;
}

// items is set to the file's texts even when nothing is added. A blank text or a case-insensitive
// duplicate is never added. items takes the new list only after a successful write.
TAppendResult AppendTextItem(const QString& path, QStringList& items, const QString& text) {
    TTextItemsFile file;
    file.Read(path); // also for the file's encoding
    if (file.State == TTextItemsFile::tsUnreadable)
        return arUnreadable;
    // The file as it is now, or, when it is gone, the texts the editor holds.
    QStringList texts = file.State == TTextItemsFile::tsRead ? file.NonBlankLines() : items;
    items = texts;
    if (text.trimmed().isEmpty())
        return arNotAdded;
    for (const QString& item : texts)
        if (item.compare(text, Qt::CaseInsensitive) == 0)
            return arNotAdded;
    texts << text;
    file.Lines = texts;
    if (!file.Write(path))
        return arWriteFailed;
    items = texts;
    return arAdded;
}
