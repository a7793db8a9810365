/*
 * Tests TImageEditorSettings, a cache of typed preferences over a settings store, using the
 * counting store of Fixture, whose Reads and Writes maps count store accesses per value name, and
 * IniSettingsStore on a temporary file. A getter reads its value from the store once, applies a
 * default or range rule, and keeps the result, so later gets leave the store alone. A setter
 * compares with the cached value and writes only on a change. The VANTREL_*_SETTINGS X-macros list
 * each boolean, integer and colour setting with its default, and integers also with Low and High,
 * so the macro-driven tests cover them all without naming each.
 */
#include "Classes.ImageEditorSettings.h"
#include "CountingStore.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// store is declared before settings, so it is constructed first and is already set when it is
// handed to the settings constructor; swapping the two members would pass an empty pointer.
struct Fixture {
    std::shared_ptr<TCountingStore> store = std::make_shared<TCountingStore>();
    TImageEditorSettings settings{store};
};
} // namespace

TEST(Settings, EmptyStoreGivesTheDefaultsAndCreatesNothing) {
    Fixture f;
    TImageEditorSettings& s = f.settings;
    // A sample of every kind, as the preference tables give them.
    EXPECT_FALSE(s.GetShowRulers());
    EXPECT_TRUE(s.GetAutoFit());
    EXPECT_EQ(s.GetGripSize(), 5);
    EXPECT_TRUE(s.GetColorsStandard());
    EXPECT_FALSE(s.GetColorsSystem());
    EXPECT_EQ(s.GetArrowNSWidth(), 50);
    EXPECT_EQ(s.GetArrowEWHeight(), 50);
    EXPECT_EQ(s.GetArrowFillColor(), 0x0000FFFFu);
    EXPECT_EQ(s.GetArrowBorderWidth(), 3);
    EXPECT_EQ(s.GetLineShapeSize(), 20);
    EXPECT_TRUE(s.GetPolylineEnableEditing());
    EXPECT_EQ(s.GetPolylineAutoClose(), 1);
    EXPECT_EQ(s.GetPolylineAutoCloseDistance(), 20);
    EXPECT_EQ(s.GetTextFillColor(), 0xFF000018u);
    EXPECT_EQ(s.GetTextAlignment(), 2);
    EXPECT_EQ(s.GetTextInitialPlacement(), tipCenter);
    EXPECT_EQ(s.GetGridRowsColumnsIndex(), 4);
    EXPECT_EQ(s.GetGridLineColor(), 0x00FFFFFFu);
    EXPECT_EQ(s.GetImageShadowRadius(), 10);
    EXPECT_EQ(s.GetImageShadowIntensity(), 50);
    EXPECT_EQ(s.GetInsertShoeboxFixedSizeW(), 50);
    EXPECT_EQ(s.GetEraserOpacity(), 100);
    EXPECT_TRUE(s.GetBrushAntiAlias());
    EXPECT_EQ(s.GetRulerUnits(), 0);
    EXPECT_EQ(s.GetTextTextItem(), "");
    const TJsonIEFont font = s.GetTextFont();
    EXPECT_EQ(font.Name, "Arial");
    EXPECT_EQ(font.Size, 14);
    EXPECT_EQ(font.Charset(), 1);
// READ_ALL turns each X-macro row into a bare getter call and ignores the remaining arguments, so
// every listed setting is read at least once.
#define READ_ALL(Name, ...) s.Get##Name();
    VANTREL_BOOLEAN_SETTINGS(READ_ALL)
    VANTREL_INTEGER_SETTINGS(READ_ALL)
    VANTREL_COLOR_SETTINGS(READ_ALL)
#undef READ_ALL
    EXPECT_EQ(f.store->TotalWrites(), 0);
    // Reading defaults, even through every getter, must neither write nor create a value.
    EXPECT_TRUE(f.store->Values.isEmpty());
}

TEST(Settings, EachValueIsReadOnceEvenWhenItLooksUnread) {
    Fixture f;
    f.store->Values[cSettingsKey + "GripSize"] = 8;
    f.store->Values[cSettingsKey + "ArrowNSWidth"] = -1;            // the cache's "unread": brought into range
    f.store->Values[cSettingsKey + "LineColor"] = 0x20000000;        // the colour cache's "unread": no colour of ours
    EXPECT_EQ(f.settings.GetGripSize(), 8);
    // afterFirst is taken from the counter rather than assumed to be 1, because a single get may
    // look the name up more than once.
    const int afterFirst = f.store->Reads["GripSize"];
    EXPECT_GT(afterFirst, 0);
    f.settings.GetGripSize();
    f.settings.GetShowRulers();
    f.settings.GetShowRulers();
    EXPECT_EQ(f.store->Reads["GripSize"], afterFirst);
    // ShowRulers is absent from the store, so a missing value must also be looked up only once,
    // with its default kept.
    const int rulers = f.store->Reads["ShowRulers"];
    f.settings.GetShowRulers();
    EXPECT_EQ(f.store->Reads["ShowRulers"], rulers);

    // The stored -1 is brought into range as 0, and the second get must not go back to the store
    // even though the stored number equals the cache's unread marker.
    EXPECT_EQ(f.settings.GetArrowNSWidth(), 0);
    const int width = f.store->Reads["ArrowNSWidth"];
    f.settings.GetArrowNSWidth();
    EXPECT_EQ(f.store->Reads["ArrowNSWidth"], width);
    // The stored colour is refused in favour of the default clYellow, and it is still read only
    // once.
    EXPECT_EQ(f.settings.GetLineColor(), clYellow);
    const int colour = f.store->Reads["LineColor"];
    f.settings.GetLineColor();
    EXPECT_EQ(f.store->Reads["LineColor"], colour);
}

TEST(Settings, WritesOnlyRealChangesButAFirstBooleanAlways) {
    Fixture f;
    f.settings.SetGripSize(5); // the cache is unread (-1): 5 differs from it
    EXPECT_EQ(f.store->Writes["GripSize"], 1);
    f.settings.SetGripSize(5);
    EXPECT_EQ(f.store->Writes["GripSize"], 1);
    f.settings.SetGripSize(6);
    EXPECT_EQ(f.store->Writes["GripSize"], 2);

    f.settings.SetShowRulers(false); // cache bNil: written even though false is the default
    EXPECT_EQ(f.store->Writes["ShowRulers"], 1);
    f.settings.SetShowRulers(false);
    EXPECT_EQ(f.store->Writes["ShowRulers"], 1);
    EXPECT_FALSE(f.settings.GetShowRulers());

    // The get fills the colour cache with its default, so the set has a cached value to compare
    // with and finds it equal.
    f.settings.GetArrowFillColor();
    f.settings.SetArrowFillColor(clYellow); // equal to the cached default
    EXPECT_EQ(f.store->Writes["ArrowFillColor"], 0);
    f.settings.SetTextTextItem("a");
    f.settings.SetTextTextItem("a");
    f.settings.SetTextTextItem("A"); // exact, case-sensitive comparison
    // Two writes: the first "a" differs from the unread cache, and "A" differs in case; the
    // repeated "a" is skipped.
    EXPECT_EQ(f.store->Writes["TextTextItem"], 2);
}

TEST(Settings, ValuesWithRulesOfTheirOwn) {
    const struct {
        const char* name;
        QVariant stored;
    } rows[] = {{"ImageShadowRadius", 0}, {"ImageShadowRadius", -4}};
    // A stored radius of zero or below gives the default 10, and the second get returns the same
    // result.
    for (const auto& r : rows) {
        Fixture f;
        f.store->Values[cSettingsKey + r.name] = r.stored;
        EXPECT_EQ(f.settings.GetImageShadowRadius(), 10);
        EXPECT_EQ(f.settings.GetImageShadowRadius(), 10);
    }
    // Besides 0, only 1, 4 and 5 are kept; every other stored number, whether small or large,
    // reads as 0.
    for (int units : {0, 1, 2, 3, 4, 5, 6, 10}) {
        Fixture f;
        f.store->Values[cSettingsKey + "RulerUnits"] = units;
        const int expected = (units == 1 || units == 4 || units == 5) ? units : 0;
        EXPECT_EQ(f.settings.GetRulerUnits(), expected) << units;
    }
    Fixture f;
    // Tabs, spaces and line breaks at both ends are trimmed, while the inner space stays.
    f.store->Values[cSettingsKey + "TextTextItem"] = "\t  Stock text \r\n";
    EXPECT_EQ(f.settings.GetTextTextItem(), "Stock text");
}

TEST(Settings, TextFontRecord) {
    const struct {
        const char* stored; // nullptr: no value
        const char* name;
        int size, style, charset;
        TColor colour;
    } rows[] = {
        {nullptr, "Arial", 14, 0, 1, clBlack},
        {R"({"Name":"Tahoma"})", "Tahoma", 11, 0, 1, clBlack},
        {R"({"Name":"Verdana","Size":9,"iStyle":5,"iCharset":0,"Color":255})", "Verdana", 9, 5, 0, clRed},
        {R"({"iStyle":48})", "Arial", 11, 0, 1, clBlack}, // only bits 1, 2, 4, 8 are styles
        {R"({"Color":-16777192})", "Arial", 11, 0, 1, clInfoBk},
        {"null", "Arial", 14, 0, 1, clBlack},     // not an object: the default font
        {"[1,2]", "Arial", 14, 0, 1, clBlack},
        {"{broken", "Arial", 14, 0, 1, clBlack},
    };
    // Each row starts from a fresh store. A missing, non-object or unparsable value gives the
    // whole default font with size 14. An object gives size 11 when Size is absent, and Arial,
    // style 0, charset 1 and clBlack for its other absent keys.
    for (const auto& r : rows) {
        Fixture f;
        if (r.stored)
            f.store->Values[cSettingsKey + "TextFont"] = QString(r.stored);
        const TJsonIEFont& font = f.settings.GetTextFont();
        EXPECT_EQ(font.Name, r.name) << (r.stored ? r.stored : "none");
        EXPECT_EQ(font.Size, r.size) << (r.stored ? r.stored : "none");
        EXPECT_EQ(font.Style(), r.style) << (r.stored ? r.stored : "none");
        EXPECT_EQ(font.Charset(), r.charset) << (r.stored ? r.stored : "none");
        EXPECT_EQ(font.Color, r.colour) << (r.stored ? r.stored : "none");
        // GetTextFont hands out a reference to its cached font, so the address stays the same
        // across calls, and parsing never writes the font back.
        EXPECT_EQ(&font, &f.settings.GetTextFont()); // the same object every time
        EXPECT_EQ(f.store->TotalWrites(), 0);
    }
}

TEST(Settings, TextFontIsWrittenAsCompactAsciiJson) {
    Fixture f;
    TJsonIEFont font = f.settings.GetTextFont();
    f.settings.SetTextFont(font); // identical in all five: nothing written
    EXPECT_EQ(f.store->Writes["TextFont"], 0);
    font.Name = QString::fromUtf8("Schrift \u00e9\u4e2d\n");
    font.Size = 12;
    font.SetStyle(1);
    font.SetCharset(0);
    font.Color = clInfoBk;
    f.settings.SetTextFont(font);
    EXPECT_EQ(f.store->Writes["TextFont"], 1);
    EXPECT_EQ(f.store->Values[cSettingsKey + "TextFont"].toString(),
              R"({"Name":"Schrift \u00e9\u4e2d\u000a","Size":12,"iStyle":1,"iCharset":0,"Color":-16777192})");
    // And back through a new settings object over the same store.
    TImageEditorSettings again(f.store);
    // A second settings object over the same store parses the escaped JSON back into a font equal
    // in all five fields.
    EXPECT_EQ(again.GetTextFont(), font);
}

TEST(Settings, EverySettingPersistsAcrossARestart) {
    QTemporaryDir dir;
    const QString file = dir.filePath("prefs.ini");
    {
        // The inner scope destroys this settings object and its store before the file is opened
        // again.
        TImageEditorSettings s(IniSettingsStore(file));
        int i = 0;
#define WRITE_BOOL(Name, Default) s.Set##Name(!(Default));
// Each integer cycles through its own range as Low + i mod (High - Low + 1): with Low 0 and High
// 4, counter values 5 and 6 give 0 and 1, so every written value is in range.
#define WRITE_INT(Name, Default, Low, High, Outside) s.Set##Name(Low + (i++) % (High - Low + 1));
// Colours share the counter i with the integers, so their blue parts continue where the integers
// stopped; the checks must expand the macros in the same order to get the same numbers.
#define WRITE_COLOR(Name, Default) s.Set##Name(RGBColor(1, 2, (i++) & 0xFF));
        VANTREL_BOOLEAN_SETTINGS(WRITE_BOOL)
        VANTREL_INTEGER_SETTINGS(WRITE_INT)
        VANTREL_COLOR_SETTINGS(WRITE_COLOR)
#undef WRITE_BOOL
#undef WRITE_INT
#undef WRITE_COLOR
        s.SetRulerUnits(5);
        s.SetImageShadowRadius(7);
        s.SetTextInitialPlacement(tipLastPosition);
        s.SetTextTextItem("Roof|Wall");
        TJsonIEFont font;
        font.Name = "Tahoma";
        font.Size = 20;
        s.SetTextFont(font);
    }
    TImageEditorSettings s(IniSettingsStore(file));
    // i restarts at 0 so that the CHECK macros reproduce exactly the sequence that was written.
    int i = 0;
#define CHECK_BOOL(Name, Default) EXPECT_EQ(s.Get##Name(), !(Default)) << #Name;
#define CHECK_INT(Name, Default, Low, High, Outside) EXPECT_EQ(s.Get##Name(), Low + (i++) % (High - Low + 1)) << #Name;
#define CHECK_COLOR(Name, Default) EXPECT_EQ(s.Get##Name(), RGBColor(1, 2, (i++) & 0xFF)) << #Name;
    VANTREL_BOOLEAN_SETTINGS(CHECK_BOOL)
    VANTREL_INTEGER_SETTINGS(CHECK_INT)
    VANTREL_COLOR_SETTINGS(CHECK_COLOR)
#undef CHECK_BOOL
#undef CHECK_INT
#undef CHECK_COLOR
    EXPECT_EQ(s.GetRulerUnits(), 5);
    EXPECT_EQ(s.GetImageShadowRadius(), 7);
    EXPECT_EQ(s.GetTextInitialPlacement(), tipLastPosition);
    EXPECT_EQ(s.GetTextTextItem(), "Roof|Wall");
    EXPECT_EQ(s.GetTextFont().Name, "Tahoma");
    EXPECT_EQ(s.GetTextFont().Size, 20);
}

TEST(Settings, WorkingFolders) {
    QTemporaryDir dir;
    // qputenv changes the environment for the whole test process, so both variables are saved here
    // and restored at the end.
    const QByteArray oldTemp = qgetenv("TEMP"), oldTmp = qgetenv("TMP");
    const QString tmp = dir.filePath("tmp");
    QDir().mkpath(tmp);
    {
        // TEMP missing, TMP existing: TMP, and the workspace below it, created on first call.
        qputenv("TEMP", dir.filePath("missing").toUtf8());
        qputenv("TMP", tmp.toUtf8());
        Fixture f;
        // SetAppDataBase points the data folder into the temporary directory, so nothing is
        // created outside it.
        f.settings.SetAppDataBase(dir.filePath("roaming"));
        EXPECT_EQ(QDir(f.settings.GetTempDir()), QDir(tmp));
        const QString workspace = f.settings.GetWorkspacePath();
        EXPECT_EQ(QDir(workspace), QDir(tmp + "/VantrelImageEditor"));
        EXPECT_TRUE(QDir(workspace).exists());
        // Worked out once: a later change of the environment does not matter.
        qputenv("TMP", dir.filePath("elsewhere").toUtf8());
        EXPECT_EQ(QDir(f.settings.GetTempDir()), QDir(tmp));
    }
    {
        // Neither: the data folder's "Temp", created.
        qputenv("TEMP", "");
        qputenv("TMP", dir.filePath("missing2").toUtf8());
        Fixture f;
        f.settings.SetAppDataBase(dir.filePath("roaming"));
        const QString data = f.settings.GetAppDataPath();
        // The data path is the base followed by two fixed folder names.
        EXPECT_EQ(QDir(data), QDir(dir.filePath("roaming/Vantrel Computing/VantrelImageEditor")));
        EXPECT_EQ(QDir(f.settings.GetTempDir()), QDir(data + "/Temp"));
        EXPECT_TRUE(QDir(data + "/Temp").exists());
    }
    {
        // A data folder that cannot be created gives an empty path, kept.
        QFile blocker(dir.filePath("file"));
        blocker.open(QIODevice::WriteOnly);
        blocker.close();
        Fixture f;
        f.settings.SetAppDataBase(dir.filePath("file"));
        EXPECT_EQ(f.settings.GetAppDataPath(), "");
        EXPECT_EQ(f.settings.GetAppDataPath(), "");
    }
    qputenv("TEMP", oldTemp);
    qputenv("TMP", oldTmp);
}
