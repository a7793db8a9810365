// Stored preferences are outside input: a store edited by hand, copied from another machine or
// left by another version must start the window with sane values, and the image commands must
// refuse a picture over the budget without touching the document.
#include "Classes.ImageEditorSettings.h"
#include "EditorFixture.h"
#include "Document.h"
#include "ImageView.h"

#include <QComboBox>
#include <QPushButton>
#include <QSlider>

#include <climits>

namespace {

const QString cKey = QStringLiteral("Software/Vantrel Computing./VantrelImageEditor/AppSettings/");

// Absurd stored values: negative, zero, huge, the int limits, not a number, the wrong type.
const QList<QVariant> cAbsurd = {QVariant(-1),          QVariant(-5),          QVariant(0),
                                 QVariant(20000),       QVariant(1000000),     QVariant(INT_MAX),
                                 QVariant(INT_MIN),     QVariant("4294967295"), QVariant("1e6"),
                                 QVariant("twenty"),    QVariant(QStringList{"1", "2"}), QVariant(2.5e9)};

} // namespace

TEST(StoredSettings, AbsurdValuesStartTheWindowWithValuesItsControlsAllow) {
    QStringList names;
#define VANTREL_NAME(Name, ...) names << QStringLiteral(#Name);
    VANTREL_INTEGER_SETTINGS(VANTREL_NAME)
    VANTREL_COLOR_SETTINGS(VANTREL_NAME)
#undef VANTREL_NAME
    names << "ImageShadowRadius" << "TextInitialPlacement" << "RulerUnits";
    for (const QVariant& value : cAbsurd) {
        SCOPED_TRACE(value.toString().toStdString() + " " + value.typeName());
        Fixture f;
        for (const QString& name : names)
            f.store->SetValue(cKey + name, value);
        f.store->SetValue(cKey + "TextFont", QStringLiteral("{\"Name\":\"Sans\",\"Size\":65535}"));
        const QString photo = f.Photo("photo.png", {120, 80});
        auto w = f.Start({photo});
        TImageEditorSettings& s = w->Settings();
        EXPECT_GE(s.GetImageBorderWidth(), 1);
        EXPECT_LE(s.GetImageBorderWidth(), 50);
        EXPECT_GE(s.GetImageShadowRadius(), 1);
        EXPECT_LE(s.GetImageShadowRadius(), 15);
        EXPECT_GE(s.GetImageShadowOffset(), 1);
        EXPECT_LE(s.GetImageShadowOffset(), 25);
        EXPECT_GE(s.GetTextFont().Size, 1);
        EXPECT_LE(s.GetTextFont().Size, 999);
        EXPECT_GE(static_cast<int>(s.GetTextInitialPlacement()), 0);
        EXPECT_LE(static_cast<int>(s.GetTextInitialPlacement()), 9);
#define VANTREL_IN_RANGE(Name, Default, Low, High, Outside)                                                                     \
    EXPECT_TRUE(s.Get##Name() >= (Low) && s.Get##Name() <= (High)) << #Name << " reads " << s.Get##Name();
        VANTREL_INTEGER_SETTINGS(VANTREL_IN_RANGE)
#undef VANTREL_IN_RANGE
#define VANTREL_KNOWN_COLOUR(Name, Default)                                                                            \
    EXPECT_TRUE(s.Get##Name() <= 0xFFFFFFu || s.Get##Name() == (Default)) << #Name;
        VANTREL_COLOR_SETTINGS(VANTREL_KNOWN_COLOUR)
#undef VANTREL_KNOWN_COLOUR
        const int grip = w->trkGripSize->value();
        EXPECT_TRUE(grip >= 5 && grip <= 25) << grip;
        // The fixed insert size is a picture the budget allows.
        const QStringList size = w->cmbShoeboxInsertStyle->itemText(0).split(" x ");
        ASSERT_EQ(size.size(), 2);
        EXPECT_TRUE(size[0].toInt() >= 1 && size[0].toInt() <= 16384) << size[0].toStdString();
        EXPECT_TRUE(size[1].toInt() >= 1 && size[1].toInt() <= 16384) << size[1].toStdString();
        // The border and shadow commands run with what was read, growing the picture a little.
        TLayerStack& stack = w->ImageView1->Stack();
        w->btnImageAddBorder->click();
        const QImage bordered = static_cast<TIEImageLayer*>(stack.Layers(0))->Bitmap();
        EXPECT_TRUE(bordered.width() > 120 && bordered.width() <= 220) << bordered.width();
        w->btnImageAddShadow->click();
        const QImage shadowed = static_cast<TIEImageLayer*>(stack.Layers(0))->Bitmap();
        EXPECT_TRUE(shadowed.width() > bordered.width() && shadowed.width() <= bordered.width() + 200)
            << shadowed.width();
    }
}

TEST(StoredSettings, BorderOrShadowOverTheBudgetIsRefusedAndChangesNothing) {
    struct TCase {
        const char* Button;
        int Width, Offset;
    };
    for (const TCase& c : {TCase{"btnImageAddBorder", 200000, 10}, TCase{"btnImageAddShadow", 5, 1000000}}) {
        SCOPED_TRACE(c.Button);
        Fixture f;
        auto w = f.Start({f.Photo("photo.png", {120, 80})});
        // Values set in code are taken as they are, so the command itself must check.
        w->Settings().SetImageBorderWidth(c.Width);
        w->Settings().SetImageShadowOffset(c.Offset);
        TIEDocument& document = w->ImageView1->Document();
        const int steps = document.UndoStack().count();
        const QImage before = static_cast<TIEImageLayer*>(w->ImageView1->Stack().Layers(0))->Bitmap();
        f.prompts.Expect({"OK"});
        w->Control<QPushButton>(c.Button)->click();
        ASSERT_EQ(f.prompts.Seen.size(), 1);
        EXPECT_TRUE(f.prompts.Seen[0].contains("too large")) << f.prompts.Seen[0].toStdString();
        EXPECT_EQ(document.UndoStack().count(), steps);
        EXPECT_EQ(static_cast<TIEImageLayer*>(w->ImageView1->Stack().Layers(0))->Bitmap(), before);
    }
}
