/*
 * Small shared helpers for folder checks, font style names, natural string order, picture
 * extension checks, splitting, descrambling hexadecimal text with two keys, and launch error
 * messages. The compare helpers share one lazily built collator. SimpleDecryptString reads four
 * hex digits per output character, XORs each byte pair with the keys, and joins two nibbles into
 * one character.
 */
#include "Vantrel.Functions.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>

#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

// Each entry includes the dot, which IsSupportedImageFileType adds to the suffix before looking it
// up.
const QStringList cValidFileExt = {".jpg", ".jpeg", ".png", ".bmp", ".gif", ".emf", ".wmf"};

namespace {
const char cHex[] = "0123456789ABCDEF";
} // namespace

bool SilentDirectoryExists(const QString& pPath) {
    const QString path = pPath.trimmed();
    if (path.isEmpty())
        return false;
#ifdef Q_OS_WIN
    // Windows shows no critical-error box, for example for a drive with no medium. The previous
    // mode is restored before returning, whatever the result.
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS);
    const bool exists = QFileInfo(path).isDir();
    SetErrorMode(previous);
    return exists;
#else
    return QFileInfo(path).isDir();
#endif
}

QString FontStylesToString(std::uint8_t pFontStyles, QChar pDelimiter) {
    static const char* const names[] = {"Bold", "Italic", "Underline", "StrikeOut"};
    QStringList parts;
    // Only the four low bits count, and a value with none set gives an empty string.
    for (int bit = 0; bit < 4; ++bit)
        if (pFontStyles & (1 << bit))
            parts << QString::fromLatin1(names[bit]);
    return parts.join(pDelimiter);
}

namespace {
int CompareLogical(const QString& a, const QString& b) {
    // Built once, on first use, from the system locale read at that moment, and reused by every
    // later comparison in both sort orders.
    static const QCollator collator = [] {
        // The C locale has no numeric collation: fall back to English rules there.
        const QLocale system = QLocale::system();
        QCollator c(system.language() == QLocale::C ? QLocale(QLocale::English) : system);
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    // Returns a negative, zero or positive value, so with numeric mode "img2" sorts before
    // "img10".
    return collator.compare(a, b);
}
} // namespace

int StringListCompareLogicalAsc(const QStringList& pList, int pIndex1, int pIndex2) {
    return CompareLogical(pList.at(pIndex1), pList.at(pIndex2));
}

int StringListCompareLogicalDesc(const QStringList& pList, int pIndex1, int pIndex2) {
    // The indices are swapped to reverse the order, without negating the result.
    return CompareLogical(pList.at(pIndex2), pList.at(pIndex1));
}

bool IsSupportedImageFileType(const QString& pFilename) {
    const QString suffix = QFileInfo(pFilename).suffix();
    // QFileInfo takes the text after the last dot, so "a.tar.gz" checks "gz", and "photo" or
    // "photo." is rejected.
    if (suffix.isEmpty())
        return false;
    return cValidFileExt.contains(QLatin1Char('.') + suffix, Qt::CaseInsensitive);
}

void Split(QChar pDelimiter, const QString& pString, QStringList& pStringList) {
    // For example ",a,,b" with ',' gives "", "a", "", "b".
    pStringList = pString.split(pDelimiter, Qt::KeepEmptyParts);
}

QString SimpleDecryptString(const QString& pStr, const QByteArray& pKey1, const QByteArray& pKey2) {
    auto digit = [](QChar c) {
        const char* at = std::strchr(cHex, c.toLatin1());
        // toLatin1 turns a character outside Latin-1 into 0, and strchr would match the
        // terminating NUL, so that case is tested separately. Any character not in the table
        // counts as digit 0.
        return (at && c.toLatin1() != 0) ? static_cast<int>(at - cHex) : 0;
    };
    // Two digits from position p; a group cut short by the end of the text is the byte 0.
    auto byteAt = [&](int p) {
        if (p + 1 >= pStr.length())
            return 0;
        return digit(pStr[p]) * 16 + digit(pStr[p + 1]);
    };
    auto keyByte = [](const QByteArray& key, int k) {
        // The key is indexed by k modulo 50, then modulo its size, so at most its first 50 bytes
        // take part.
        return key.isEmpty() ? 0 : static_cast<unsigned char>(key.at(k % 50 % key.size()));
    };
    QString result;
    int k = 0;
    // Each character consumes four digits. A six-digit text gives two characters, the second with
    // its low byte read as 0, and a last unpaired digit is ignored.
    for (int p = 0; p < pStr.length() - 1;) {
        const int b1 = byteAt(p);
        p += 2;
        // Only the low nibble of b1 XOR key survives as the high nibble. For example b1 0x0A with
        // key byte 0x03 gives 0x90, and b2 0x2C with 0x2A gives 0x06, so the character is 0x96.
        const int high = ((b1 ^ keyByte(pKey1, k)) << 4) & 0xFF;
        const int b2 = byteAt(p);
        p += 2;
        const int low = (b2 ^ keyByte(pKey2, k)) & 0xFF;
        result += QChar(high | low);
        ++k;
    }
    return result;
}

QString SimpleDecryptString(const QString& pStr) {
    return SimpleDecryptString(pStr, QByteArray(VANTREL_DESCRAMBLE_KEY1), QByteArray(VANTREL_DESCRAMBLE_KEY2));
}

// Any code not listed, including Spawn's success values above 32, gives "Unknown error: " followed
// by the number.
QString SpawnErrorMessage(int pCode) {
    switch (pCode) {
    case 0: return QStringLiteral("The operating system is out of memory or resources.");
    case 2: return QStringLiteral("The specified file was not found.");
    case 3: return QStringLiteral("The specified path was not found.");
    case 5: return QStringLiteral("The operating system denied access to the specified file.");
    case 8: return QStringLiteral("There was not enough memory to complete the operation.");
    case 11: return QStringLiteral("The .EXE file is invalid (non-Win32 .EXE or error in .EXE image).");
    case 26: return QStringLiteral("A sharing violation occurred.");
    case 27: return QStringLiteral("The filename association is incomplete or invalid.");
    case 28: return QStringLiteral("The DDE transaction could not be completed because the request timed out.");
    case 29: return QStringLiteral("The DDE transaction failed.");
    case 30:
        return QStringLiteral(
            "The DDE transaction could not be completed because other DDE transactions were being processed.");
    case 31: return QStringLiteral("There is no application associated with the given filename extension.");
    case 32: return QStringLiteral("The specified dynamic-link library was not found.");
    default: return QStringLiteral("Unknown error: ") + QString::number(pCode);
    }
}
