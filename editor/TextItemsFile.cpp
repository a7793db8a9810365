#include "TextItemsFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

bool TTextItemsFile::Read(const QString& path) {
    Lines.clear();
    Encoding = teUtf8NoBom;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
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
            text = QString::fromLatin1(bytes);
        }
    }
    Lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    if (!Lines.isEmpty() && Lines.last().isEmpty())
        Lines.removeLast(); // the line end of the last line
    return true;
}

bool TTextItemsFile::Write(const QString& path) {
    QString text;
    for (const QString& line : Lines)
        text += line + QStringLiteral("\r\n");
    if (Encoding == tePlain8Bit)
        for (const QChar c : text)
            if (c.unicode() > 0xFF) {
                Encoding = teUtf8Bom;
                break;
            }
    QByteArray bytes;
    switch (Encoding) {
    case tePlain8Bit: bytes = text.toLatin1(); break;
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

bool AppendTextItem(const QString& path, QStringList& items, const QString& text) {
    if (text.trimmed().isEmpty())
        return false;
    for (const QString& item : items)
        if (item.compare(text, Qt::CaseInsensitive) == 0)
            return false;
    items << text;
    // The list as the editor holds it, in the file's own encoding.
    TTextItemsFile file;
    file.Read(path);
    file.Lines = items;
    file.Write(path);
    return true;
}
