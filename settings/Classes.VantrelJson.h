#pragma once
// JSON records stored as preference text.
#include "Colors.h"

#include <QString>
#include <cstdint>
#include <optional>

// The font of new text layers, as stored in the TextFont preference.
struct TJsonIEFont {
    QString Name = QStringLiteral("Arial");
    std::int32_t Size = 11;    // points
    std::int32_t iStyle = 0;   // 1 bold, 2 italic, 4 underline, 8 strike-out
    std::int32_t iCharset = 1; // the default character set
    TColor Color = clBlack;

    // The style bits the editor carries (1, 2, 4 and 8 only).
    std::uint8_t Style() const { return static_cast<std::uint8_t>(iStyle & 0x0F); }
    void SetStyle(std::uint8_t value) { iStyle = value & 0x0F; }
    std::uint8_t Charset() const { return static_cast<std::uint8_t>(iCharset & 0xFF); }
    void SetCharset(std::uint8_t value) { iCharset = value; }

    // Compact JSON, members in the order Name, Size, iStyle, iCharset, Color; every character
    // below 32 or above 127 as a \u escape, so the text is plain ASCII.
    QString ToJson() const;
    // Members that are missing keep the values above; nothing when the text is not a JSON object.
    static std::optional<TJsonIEFont> FromJson(const QString& text);

    bool operator==(const TJsonIEFont& other) const {
        return Name == other.Name && Size == other.Size && Style() == other.Style() && Color == other.Color &&
               Charset() == other.Charset();
    }
};
