/*
 * Implements the editor settings whose reads need a rule beyond the generic typed getters, and the
 * three working folders. Each getter hands the base-class helper the member that caches its value,
 * then checks the result; each setter writes through. The text font is an owned object made on the
 * first read or write and reused afterwards. The folder getters are computed once each and chain:
 * the workspace lies under the temp folder, which may itself fall back to a folder under the
 * application-data path.
 */
#include "Classes.ImageEditorSettings.h"

#include "Vantrel.Functions.h"

#include <QDir>
#include <QStandardPaths>

TImageEditorSettings::TImageEditorSettings(std::shared_ptr<TSettingsStore> store) : TBaseAppSettings(std::move(store)) {
    // OpenKey turns this into the store path "Software/Vantrel
    // Computing./VantrelImageEditor/AppSettings".
    fRoot = QStringLiteral("\\Software\\Vantrel Computing.\\VantrelImageEditor");
    fRegistry->OpenKey(fRoot + QStringLiteral("\\AppSettings"), true);
}

TImageEditorSettings::~TImageEditorSettings() = default;

std::int32_t TImageEditorSettings::GetRulerUnits() {
    const std::int32_t v = GetInteger(KW_RulerUnits, fRulerUnits, 0);
    // The fallback is returned but not put into fRulerUnits, so a stored 2 reads as 0 on every
    // call while the cache keeps 2.
    return (v == 0 || v == 1 || v == 4 || v == 5) ? v : 0;
}

void TImageEditorSettings::SetRulerUnits(std::int32_t value) { SetInteger(KW_RulerUnits, fRulerUnits, value); }

std::int32_t TImageEditorSettings::GetImageShadowRadius() {
    const std::int32_t v = GetInteger(KW_ImageShadowRadius, fImageShadowRadius, 10);
    // Only the cache is reset, and the store keeps the bad value; a valid value is returned from
    // the field, so this relies on GetInteger leaving the read value there.
    if (v < 1 || v > 15)
        fImageShadowRadius = 10;
    return fImageShadowRadius;
}

void TImageEditorSettings::SetImageShadowRadius(std::int32_t value) {
    SetInteger(KW_ImageShadowRadius, fImageShadowRadius, value);
}

TTextInitialPlacement TImageEditorSettings::GetTextInitialPlacement() {
    const std::int32_t v = GetInteger(KW_TextInitialPlacement, fTextInitialPlacement, tipCenter);
    // An out-of-range value such as -1 is replaced by tipCenter in the cache, so later reads skip
    // the check.
    if (v < tipTopLeft || v > tipLastPosition)
        fTextInitialPlacement = tipCenter;
    return static_cast<TTextInitialPlacement>(fTextInitialPlacement);
}

void TImageEditorSettings::SetTextInitialPlacement(TTextInitialPlacement value) {
    SetInteger(KW_TextInitialPlacement, fTextInitialPlacement, value);
}

QString TImageEditorSettings::GetTextTextItem() { return GetString(KW_TextTextItem, fTextTextItem, QString()); }

void TImageEditorSettings::SetTextTextItem(const QString& value) { SetString(KW_TextTextItem, fTextTextItem, value); }

const TJsonIEFont& TImageEditorSettings::GetTextFont() {
    if (fTextFont)
        return *fTextFont;
    // Starts from the struct defaults but with size 14 instead of 11.
    TJsonIEFont defaultFont;
    defaultFont.Size = 14;
    // The cache exists before the store is read, so a missing or unparsable value is cached too
    // and later calls return at once.
    fTextFont = std::make_unique<TJsonIEFont>(defaultFont);
    const QString text = fRegistry->ReadString(KW_TextFont, QString());
    if (!text.isEmpty()) {
        // A value that is not a JSON object keeps the default font.
        if (const std::optional<TJsonIEFont> stored = TJsonIEFont::FromJson(text))
            *fTextFont = *stored;
        // Runs whether or not parsing succeeded; a stored Size of 0 or 5000 reads as 14.
        if (fTextFont->Size < 1 || fTextFont->Size > cFontSizeHigh)
            fTextFont->Size = defaultFont.Size;
    }
    return *fTextFont;
}

void TImageEditorSettings::SetTextFont(const TJsonIEFont& font) {
    // This placeholder has an empty name and size 0, so the first write goes through unless the
    // given font equals it.
    if (!fTextFont)
        fTextFont = std::make_unique<TJsonIEFont>(TJsonIEFont{QString(), 0, 0, 0, clBlack});
    // The comparison looks only at the low four style bits and the low eight character-set bits,
    // so a change elsewhere in those fields is not written.
    if (*fTextFont == font)
        return;
    TJsonIEFont record = font;
    // Masks iStyle to its low four bits before both the stored record and the cache get it.
    record.SetStyle(font.Style());
    fRegistry->WriteString(KW_TextFont, record.ToJson());
    *fTextFont = record;
}

namespace {
// The folder, created with its parents when missing; empty when it cannot be.
QString Ensure(const QString& path) {
    if (path.isEmpty())
        return QString();
    // The result is cleaned, so "a//b/" comes back as "a/b" in native separators.
    if (SilentDirectoryExists(path) || QDir().mkpath(path))
        return QDir::toNativeSeparators(QDir::cleanPath(path));
    return QString();
}
} // namespace

QString TImageEditorSettings::GetAppDataPath() {
    // cStringNil marks "not worked out yet"; an empty result is cached as well, so a failed lookup
    // is not retried.
    if (fAppDataPath != cStringNil)
        return fAppDataPath;
    // A base set with SetAppDataBase replaces the platform's folder.
    QString base = fAppDataBase;
    if (base.isEmpty()) {
#ifdef Q_OS_WIN
        base = qEnvironmentVariable("APPDATA");
#else
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
    }
    fAppDataPath = base.isEmpty() ? QString() : Ensure(QDir(base).filePath(QStringLiteral("Vantrel Computing/VantrelImageEditor")));
    return fAppDataPath;
}

QString TImageEditorSettings::GetTempDir() {
    if (fTempDir != cStringNil)
        return fTempDir;
    QString chosen;
    // TEMP is tried before TMP; the first that names an existing folder wins.
    for (const char* name : {"TEMP", "TMP"}) {
        const QString value = qEnvironmentVariable(name);
        if (SilentDirectoryExists(value)) {
            chosen = value;
            break;
        }
    }
    // Falls back to a "Temp" folder under the application-data path, which Ensure creates.
    if (chosen.isEmpty()) {
        const QString data = GetAppDataPath();
        chosen = data.isEmpty() ? QString() : QDir(data).filePath(QStringLiteral("Temp"));
    }
    fTempDir = Ensure(chosen);
    return fTempDir;
}

QString TImageEditorSettings::GetWorkspacePath() {
    if (fWorkspacePath != cStringNil)
        return fWorkspacePath;
    const QString temp = GetTempDir();
    // An empty temp folder gives an empty workspace rather than a relative path.
    fWorkspacePath = temp.isEmpty() ? QString() : Ensure(QDir(temp).filePath(QStringLiteral("VantrelImageEditor")));
    return fWorkspacePath;
}
