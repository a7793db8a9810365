#pragma once
// The preference store: typed reads with defaults that never write, and writes that never fail
// towards the caller. On Windows it is the registry under HKEY_CURRENT_USER; elsewhere an INI file
// in the per-user configuration folder, keyed by the same paths.
#include "Colors.h"

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <memory>

// Where values live. Keys are full paths with "/" between the parts.
class TSettingsStore {
public:
    virtual ~TSettingsStore() = default;
    virtual bool Contains(const QString& key) const = 0;
    virtual QVariant Value(const QString& key) const = 0;
    // False when the value could not be stored.
    virtual bool SetValue(const QString& key, const QVariant& value) = 0;
    virtual QStringList ChildKeys(const QString& group) const = 0;
};

// A store over QSettings, synced to disk after every write so that every change persists at once
// (QSettings locks the file while it syncs, so two editors never corrupt it).
class TQSettingsStore : public TSettingsStore {
public:
    explicit TQSettingsStore(std::unique_ptr<QSettings> settings);
    bool Contains(const QString& key) const override;
    QVariant Value(const QString& key) const override;
    bool SetValue(const QString& key, const QVariant& value) override;
    QStringList ChildKeys(const QString& group) const override;

private:
    std::unique_ptr<QSettings> fSettings;
};

// The store of this user: the registry on Windows, an INI file elsewhere.
std::shared_ptr<TSettingsStore> DefaultSettingsStore();
// An INI file at a given path (tests, portable set-ups).
std::shared_ptr<TSettingsStore> IniSettingsStore(const QString& fileName);

class TVantrelRegistry {
public:
    explicit TVantrelRegistry(std::shared_ptr<TSettingsStore> store);

    // Opens a key such as "\Software\Vantrel Computing.\VantrelImageEditor\AppSettings".
    bool OpenKey(const QString& key, bool CanCreate);
    void CloseKey() { fKey.clear(); }
    QString CurrentPath() const { return fKey; }
    bool ValueExists(const QString& pKeyword) const;

    // A value that is missing gives the default. A value stored with another type than the read
    // expects also gives the default: one bad preference must not stop the editor.
    QString ReadString(const QString& pKeyword, const QString& pDefault) const;
    std::int32_t ReadInteger(const QString& pKeyword, std::int32_t pDefault) const;
    bool ReadBool(const QString& pKeyword, bool pDefault) const;
    TColor ReadColor(const QString& pKeyword, TColor pDefault) const;

    // Errors are discarded: the caller cannot tell whether the value persisted.
    void WriteString(const QString& pKeyword, const QString& pValue);
    void WriteInteger(const QString& pKeyword, std::int32_t pValue);
    void WriteBool(const QString& pKeyword, bool pValue);
    void WriteColor(const QString& pKeyword, TColor pValue);

    std::shared_ptr<TSettingsStore> Store() const { return fStore; }

private:
    // The stored name of a value: value names are case-insensitive.
    QString PathOf(const QString& pKeyword) const;
    void Write(const QString& pKeyword, const QVariant& value);

    std::shared_ptr<TSettingsStore> fStore;
    QString fKey; // open key as a store path; empty when none is open
};
