/*
 * Test double for TSettingsStore that keeps values in a QMap keyed by full path. Each read or
 * write bumps a counter keyed by the last path section only, so tests can count touches of a
 * setting without spelling out its group. Setting FailWrites makes SetValue throw instead of
 * storing.
 */
#pragma once
// An in-memory preference store that counts how often each value is looked at and written.
#include "Classes.Registry.h"

#include <QMap>

class TCountingStore : public TSettingsStore {
public:
    bool Contains(const QString& key) const override {
        // Reads is mutable, so const lookups can still count.
        ++Reads[Leaf(key)];
        return Values.contains(key);
    }
    QVariant Value(const QString& key) const override {
        ++Reads[Leaf(key)];
        return Values.value(key);
    }
    bool SetValue(const QString& key, const QVariant& value) override {
        if (FailWrites)
            throw std::runtime_error("access denied");
        ++Writes[Leaf(key)];
        Values[key] = value;
        return true;
    }
    // Only direct children are returned: a key under group/sub/ contains a further slash and is
    // skipped.
    QStringList ChildKeys(const QString& group) const override {
        QStringList keys;
        for (auto it = Values.begin(); it != Values.end(); ++it)
            if (it.key().startsWith(group + "/") && !it.key().mid(group.length() + 1).contains('/'))
                keys << it.key().mid(group.length() + 1);
        return keys;
    }
    // section('/', -1) keeps the text after the last slash: "A/B/Top" gives "Top".
    static QString Leaf(const QString& key) { return key.section('/', -1); }
    int TotalWrites() const {
        int n = 0;
        for (int w : Writes)
            n += w;
        return n;
    }

    QMap<QString, QVariant> Values;
    mutable QMap<QString, int> Reads;
    QMap<QString, int> Writes;
    bool FailWrites = false;
};

inline const QString cSettingsKey = "Software/Vantrel Computing./VantrelImageEditor/AppSettings/";
