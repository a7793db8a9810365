/*
 * Writes and parses the font record with nlohmann JSON. ToJson fills an ordered object so the
 * members keep their order, dumps it with non-ASCII escaped, then rewrites short escapes. FromJson
 * parses without exceptions and takes each member only when it is present with the expected type.
 */
#include "Classes.VantrelJson.h"

#include <nlohmann/json.hpp>

namespace {

// nlohmann writes the short escapes \b \f \n \r \t; the stored form uses \u00XX for all of them.
std::string LongEscapes(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char c = s[i + 1];
            const char* code = c == 'b' ? "0008" : c == 'f' ? "000c" : c == 'n' ? "000a" : c == 'r' ? "000d"
                                                                      : c == 't' ? "0009" : nullptr;
            if (code) {
                out += "\\u";
                out += code;
            } else {
                out += s[i];
                out += c;
            }
            ++i;
            continue;
        }
        out += s[i];
    }
    return out;
}

} // namespace

QString TJsonIEFont::ToJson() const {
    nlohmann::ordered_json j;
    j["Name"] = Name.toStdString();
    j["Size"] = Size;
    j["iStyle"] = iStyle;
    j["iCharset"] = iCharset;
    // Through int32, so a colour with the top bit set is written as a negative number.
    j["Color"] = static_cast<std::int64_t>(static_cast<std::int32_t>(Color));
    return QString::fromStdString(LongEscapes(j.dump(-1, ' ', true)));
}

std::optional<TJsonIEFont> TJsonIEFont::FromJson(const QString& text) {
    // With exceptions off, bad text yields a discarded value instead of throwing.
    const nlohmann::json j = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    TJsonIEFont font;
    auto integer = [&](const char* name, std::int64_t fallback) {
        const auto it = j.find(name);
        // Only integers count; a Size of 12.5 or "12" keeps the fallback.
        return (it != j.end() && it->is_number_integer()) ? it->get<std::int64_t>() : fallback;
    };
    const auto name = j.find("Name");
    if (name != j.end() && name->is_string())
        font.Name = QString::fromStdString(name->get<std::string>());
    font.Size = static_cast<std::int32_t>(integer("Size", font.Size));
    font.iStyle = static_cast<std::int32_t>(integer("iStyle", font.iStyle));
    font.iCharset = static_cast<std::int32_t>(integer("iCharset", font.iCharset));
    // Truncating to 32 bits turns a negative stored colour back into its original bits.
    font.Color = static_cast<TColor>(static_cast<std::uint32_t>(integer("Color", font.Color)));
    return font;
}
