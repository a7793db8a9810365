#pragma once
// The system's 8-bit code page for text files without a byte-order mark: the Windows code page of
// the system on Windows, Windows-1252 (Western) everywhere else.
#include <QByteArray>
#include <QString>

#include <optional>

QString Decode8BitCodePage(const QByteArray& bytes);
// The text in the 8-bit code page; nothing when a character of it has no byte there.
std::optional<QByteArray> Encode8BitCodePage(const QString& text);
