/*
 * Tests TVantrelRegistry over two stores: TCountingStore, whose Values map the tests seed and
 * inspect under cSettingsKey-prefixed names, and IniSettingsStore on a temporary file. A key is
 * opened with OpenKey before any read or write. Reads of missing or mistyped values give the
 * caller's default and create nothing, value names match without regard to case, and writes fail
 * silently.
 */
#include "Classes.Registry.h"
#include "CountingStore.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(Registry, ReadsGiveDefaultsAndNeverWrite) {
    auto store = std::make_shared<TCountingStore>();
    TVantrelRegistry reg(store);
    ASSERT_TRUE(reg.OpenKey("\\Software\\Vantrel Computing.\\VantrelImageEditor\\AppSettings", true));
    EXPECT_EQ(reg.ReadInteger("Missing", 42), 42);
    EXPECT_EQ(reg.ReadString("Missing", "x"), "x");
    EXPECT_TRUE(reg.ReadBool("Missing", true));
    EXPECT_EQ(reg.ReadColor("Missing", clInfoBk), clInfoBk);
    // None of the four typed reads may store the default it returned.
    EXPECT_TRUE(store->Values.isEmpty());
}

TEST(Registry, TypedValues) {
    auto store = std::make_shared<TCountingStore>();
    TVantrelRegistry reg(store);
    reg.OpenKey("\\Software\\Vantrel Computing.\\VantrelImageEditor\\AppSettings", true);
    // cSettingsKey is the store-side name of the key just opened, so these entries are its values.
    store->Values[cSettingsKey + "Two"] = 2;
    store->Values[cSettingsKey + "Text"] = "not a number";
    store->Values[cSettingsKey + "Negative"] = "-5";
    store->Values[cSettingsKey + "Dword"] = "4278190104"; // a DWORD above the signed range, as text
    EXPECT_TRUE(reg.ReadBool("Two", false));   // any non-zero DWORD is true
    EXPECT_EQ(reg.ReadInteger("Text", 7), 7); // another type than expected: the default
    EXPECT_FALSE(reg.ReadBool("Text", false));
    EXPECT_EQ(reg.ReadInteger("Negative", 0), -5);
    // ReadColor accepts a numeric string beyond the signed 32-bit range instead of falling back to
    // its default.
    EXPECT_EQ(reg.ReadColor("Dword", 0), clInfoBk);
    EXPECT_EQ(reg.ReadInteger("two", 0), 2); // value names are case-insensitive
    reg.WriteColor("Colour", clInfoBk);
    EXPECT_EQ(reg.ReadColor("Colour", 0), clInfoBk);
    reg.WriteBool("Flag", true);
    // WriteBool stores 1, the DWORD form that ReadBool treats as true.
    EXPECT_EQ(store->Values[cSettingsKey + "Flag"].toInt(), 1);
    reg.WriteInteger("TWO", 3); // writes the existing value, whatever its case
    EXPECT_EQ(store->Values[cSettingsKey + "Two"].toInt(), 3);
}

TEST(Registry, WritesNeverFailTowardsTheCaller) {
    auto store = std::make_shared<TCountingStore>();
    TVantrelRegistry closed(store);
    closed.WriteInteger("X", 1); // no key open
    EXPECT_TRUE(store->Values.isEmpty());
    TVantrelRegistry reg(store);
    reg.OpenKey("\\Software\\A", true);
    // With the store refusing writes, the call must not throw, and ValueExists then shows that
    // nothing was stored.
    store->FailWrites = true;
    EXPECT_NO_THROW(reg.WriteString("X", "y"));
    EXPECT_FALSE(reg.ValueExists("X"));
}

TEST(Registry, IniStorePersistsEveryWriteAtOnce) {
    QTemporaryDir dir;
    const QString file = dir.filePath("settings.ini");
    {
        TVantrelRegistry reg(IniSettingsStore(file));
        reg.OpenKey("\\Software\\Vantrel Computing.\\VantrelImageEditor\\AppSettings", true);
        reg.WriteInteger("GripSize", 9);
        reg.WriteString("TextFont", "{\"Name\":\"Tahoma\"}");
        // Another store on the same file sees the values before this one is gone.
        TVantrelRegistry other(IniSettingsStore(file));
        other.OpenKey("\\Software\\Vantrel Computing.\\VantrelImageEditor\\AppSettings", true);
        EXPECT_EQ(other.ReadInteger("GripSize", 0), 9);
    }
    // After both registries are gone, a new one reads the values back from the file, with the JSON
    // text unchanged.
    TVantrelRegistry reg(IniSettingsStore(file));
    reg.OpenKey("\\Software\\Vantrel Computing.\\VantrelImageEditor\\AppSettings", true);
    EXPECT_EQ(reg.ReadInteger("GripSize", 0), 9);
    EXPECT_EQ(reg.ReadString("TextFont", ""), "{\"Name\":\"Tahoma\"}");
}
