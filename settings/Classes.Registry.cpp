/*
 * Implements the QSettings-backed store and the key-and-value facade over it. TVantrelRegistry
 * keeps one open key as a slash-separated store path. Each read first checks ValueExists, resolves
 * the name through PathOf (an exact match, then a case-insensitive one among the key's children)
 * and converts the value, falling back to the default on any mismatch. Writes go through Write,
 * which drops them while no key is open and swallows exceptions.
 */
#include "Classes.Registry.h"

#include <QCoreApplication>

TQSettingsStore::TQSettingsStore(std::unique_ptr<QSettings> settings) : fSettings(std::move(settings)) {}

bool TQSettingsStore::Contains(const QString& key) const { return fSettings->contains(key); }

QVariant TQSettingsStore::Value(const QString& key) const { return fSettings->value(key); }

bool TQSettingsStore::SetValue(const QString& key, const QVariant& value) {
    fSettings->setValue(key, value);
    // Syncing after each set makes the returned status reflect this write; Write ignores it.
    fSettings->sync();
    return fSettings->status() == QSettings::NoError;
}

QStringList TQSettingsStore::ChildKeys(const QString& group) const {
    // beginGroup and endGroup must bracket childKeys, since the group changes the QSettings
    // object's current path.
    fSettings->beginGroup(group);
    const QStringList keys = fSettings->childKeys();
    fSettings->endGroup();
    return keys;
}

std::shared_ptr<TSettingsStore> DefaultSettingsStore() {
#ifdef Q_OS_WIN
    // Native format rooted at HKEY_CURRENT_USER, so "Software/..." paths map onto registry keys.
    return std::make_shared<TQSettingsStore>(
        std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER"), QSettings::NativeFormat));
#else
    // Elsewhere: a per-user INI file named from the organization and application names.
    return std::make_shared<TQSettingsStore>(std::make_unique<QSettings>(
        QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vantrel Computing"),
        QStringLiteral("VantrelImageEditor")));
#endif
}

std::shared_ptr<TSettingsStore> IniSettingsStore(const QString& fileName) {
    return std::make_shared<TQSettingsStore>(std::make_unique<QSettings>(fileName, QSettings::IniFormat));
}

TVantrelRegistry::TVantrelRegistry(std::shared_ptr<TSettingsStore> store) : fStore(std::move(store)) {}

bool TVantrelRegistry::OpenKey(const QString& key, bool CanCreate) {
    (void)CanCreate; // keys exist as soon as a value is written below them
    // For example "\Software\A\B\" becomes "Software/A/B"; an all-slash key leaves fKey empty and
    // returns false.
    QString path = key;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    fKey = path;
    return !fKey.isEmpty();
}

QString TVantrelRegistry::PathOf(const QString& pKeyword) const {
    const QString exact = fKey + QLatin1Char('/') + pKeyword;
    if (fStore->Contains(exact))
        return exact;
    // For example, a stored "gridsize" is found for "GridSize"; with no match the exact path is
    // returned, so a write creates the value under the caller's spelling.
    for (const QString& name : fStore->ChildKeys(fKey))
        if (name.compare(pKeyword, Qt::CaseInsensitive) == 0)
            return fKey + QLatin1Char('/') + name;
    return exact;
}

bool TVantrelRegistry::ValueExists(const QString& pKeyword) const {
    return !fKey.isEmpty() && fStore->Contains(PathOf(pKeyword));
}

QString TVantrelRegistry::ReadString(const QString& pKeyword, const QString& pDefault) const {
    if (!ValueExists(pKeyword))
        return pDefault;
    const QVariant v = fStore->Value(PathOf(pKeyword));
    return v.canConvert<QString>() ? v.toString() : pDefault;
}

std::int32_t TVantrelRegistry::ReadInteger(const QString& pKeyword, std::int32_t pDefault) const {
    if (!ValueExists(pKeyword))
        return pDefault;
    // A DWORD: stored as a number, or as its text in a file store.
    bool ok = false;
    // Going through text accepts both a stored number and its string. Values from 2147483648 to
    // 4294967295 are unsigned DWORDs taken as the same 32 bits, so 4294967295 reads as -1.
    const qlonglong v = fStore->Value(PathOf(pKeyword)).toString().trimmed().toLongLong(&ok);
    if (!ok || v < -2147483648LL || v > 4294967295LL)
        return pDefault;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v & 0xFFFFFFFF));
}

bool TVantrelRegistry::ReadBool(const QString& pKeyword, bool pDefault) const {
    if (!ValueExists(pKeyword))
        return pDefault;
    bool ok = false;
    // Any nonzero integer is true; text such as "true" is not a number and gives the default.
    const qlonglong v = fStore->Value(PathOf(pKeyword)).toString().trimmed().toLongLong(&ok);
    return ok ? v != 0 : pDefault;
}

TColor TVantrelRegistry::ReadColor(const QString& pKeyword, TColor pDefault) const {
    // Colours go through ReadInteger, so a colour stored either signed or as an unsigned DWORD
    // keeps its 32 bits.
    return static_cast<TColor>(ReadInteger(pKeyword, static_cast<std::int32_t>(pDefault)));
}

void TVantrelRegistry::Write(const QString& pKeyword, const QVariant& value) {
    if (fKey.isEmpty())
        return; // no key open: the write is dropped
    try {
        fStore->SetValue(PathOf(pKeyword), value);
    } catch (...) {
        // A preference that cannot be stored must not interrupt the user.
    }
}

void TVantrelRegistry::WriteString(const QString& pKeyword, const QString& pValue) { Write(pKeyword, pValue); }
void TVantrelRegistry::WriteInteger(const QString& pKeyword, std::int32_t pValue) { Write(pKeyword, pValue); }
// Stored as 1 or 0, the form ReadBool parses.
void TVantrelRegistry::WriteBool(const QString& pKeyword, bool pValue) { Write(pKeyword, pValue ? 1 : 0); }
void TVantrelRegistry::WriteColor(const QString& pKeyword, TColor pValue) {
    Write(pKeyword, static_cast<std::int32_t>(pValue));
}
