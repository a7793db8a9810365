#pragma once
// Small common functions.
#include <QString>
#include <QStringList>
#include <cstdint>

class QWidget;

template <typename T> T IIF(bool pResult, const T& pIfTrue, const T& pIfFalse) { return pResult ? pIfTrue : pIfFalse; }

// Extensions of the pictures the Object Shoebox lists.
extern const QStringList cValidFileExt;

// Whether the path names an existing folder; false for an empty or blank path. Never shows a
// system dialog (an empty removable drive simply gives false).
bool SilentDirectoryExists(const QString& pPath);

// "Bold", "Italic", "Underline", "StrikeOut" for style bits 1, 2, 4, 8, joined by the delimiter.
QString FontStylesToString(std::uint8_t pFontStyles, QChar pDelimiter);

// Natural order: runs of digits by value, letters without regard to case.
int StringListCompareLogicalAsc(const QStringList& pList, int pIndex1, int pIndex2);
int StringListCompareLogicalDesc(const QStringList& pList, int pIndex1, int pIndex2);

// Whether the file name's extension is one of cValidFileExt (any case).
bool IsSupportedImageFileType(const QString& pFilename);

// The pieces between delimiter characters; empty pieces are kept.
void Split(QChar pDelimiter, const QString& pString, QStringList& pStringList);

// Descrambles a text of hexadecimal digits with the build's two keys (see the build settings).
QString SimpleDecryptString(const QString& pStr);
// The same with explicit keys.
QString SimpleDecryptString(const QString& pStr, const QByteArray& pKey1, const QByteArray& pKey2);

// Opens a file, folder or web address with the desktop's handler ("open" is the operation the
// editor uses). Returns a value above 32 on success; otherwise shows the error prompt and returns
// the failure code (2 missing file, 3 missing folder, 31 no handler). Lives in the UI library.
int Spawn(const QString& pOperation, const QString& pFilename, const QString& pParameters, int pShow);

// The message of a launch failure code.
QString SpawnErrorMessage(int pCode);
