// The window never loses, hides or misplaces the user's work: stray keys, failed saves, crops,
// arrangement, the text prompt, settings and the photo's metadata.
#include "EditorFixture.h"
#include "../DocumentFiles.h"

#include "Classes.ImageEditorSettings.h"
#include "ImageIO.h"
#include "ImageView.h"
#include "LayerStack.h"
#include "NumberBox.h"
#include "Prompt.TextLayerText.h"

#include <QDir>
#include <QFile>
#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <cstdlib>
#include <unistd.h>

namespace {

const QString cImages = QStringLiteral(VANTREL_TESTIMAGES_DIR);

} // namespace

TEST(WorkSafety, EscAsksBeforeItThrowsAwayUnsavedWork) {
    Fixture f;
    const QString photo = f.Photo("photo.jpg", {400, 300});
    auto w = f.Start({photo});
    w->acArrowRight->trigger();
    ASSERT_EQ(w->ImageView1->Stack().LayersCount(), 2);
    ASSERT_TRUE(w->btnApply->isEnabled());
    w->ImageView1->setFocus();
    // The first Esc clears the selection; the second would press Cancel: it asks, and No keeps all.
    f.prompts.Expect({"No"});
    QTest::keyClick(w->ImageView1, Qt::Key_Escape);
    QTest::keyClick(w->ImageView1, Qt::Key_Escape);
    ASSERT_EQ(f.prompts.Seen, QStringList{"Discard your changes and close?"});
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->ImageView1->Stack().LayersCount(), 2);
    // Yes closes without saving.
    f.prompts.Expect({"Yes"});
    QTest::keyClick(w.get(), Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(QFile::exists(f.dir.filePath("photo.ien")));

    // Nothing to lose: Esc closes at once, and the Cancel button never asks.
    auto clean = f.Start({photo});
    f.prompts.Seen.clear();
    QTest::keyClick(clean.get(), Qt::Key_Escape);
    EXPECT_FALSE(clean->isVisible());
    auto cancelled = f.Start({photo});
    cancelled->acArrowLeft->trigger();
    cancelled->btnCancel->click();
    EXPECT_FALSE(cancelled->isVisible());
    EXPECT_TRUE(f.prompts.Seen.isEmpty());
}

TEST(WorkSafety, AFailedSaveLeavesSaveAsOpen) {
    Fixture f;
    const QString photo = f.Photo("photo.jpg", {200, 150});
    QDir(f.dir.path()).mkdir("photo.ien"); // the layered file cannot be written
    auto w = f.Start({photo});
    EXPECT_FALSE(w->mnuSaveAs->isEnabled()); // a run started with a file
    w->ImageView1->Stack().LayersAdd(iesEllipse, 5, 5, 20, 20);
    w->ImageView1->Update();
    f.prompts.Expect({"OK"});
    w->mnuSave->trigger();
    ASSERT_EQ(f.prompts.Seen.size(), 1);
    EXPECT_TRUE(f.prompts.Seen[0].contains("Save As...")) << f.prompts.Seen[0].toStdString();
    EXPECT_TRUE(w->btnApply->isEnabled());
    ASSERT_TRUE(w->mnuSaveAs->isEnabled());
    // And it is the way out: the work lands in another file.
    const QString elsewhere = f.dir.filePath("saved/photo.png");
    QDir(f.dir.path()).mkdir("saved");
    w->FileDialogHook = [&](bool save, const QString&) { return save ? elsewhere : QString(); };
    w->mnuSaveAs->trigger();
    EXPECT_TRUE(QFile::exists(elsewhere));
    EXPECT_TRUE(QFile::exists(f.dir.filePath("saved/photo.ien")));
    EXPECT_FALSE(w->btnApply->isEnabled());
}

TEST(WorkSafety, ACropCropsTheSavedPicture) {
    Fixture f;
    const QString photo = f.Photo("photo.jpg", {400, 300});
    auto w = f.Start({photo});
    TLayerStack& s = w->ImageView1->Stack();
    const QUuid inside = s.Layers(s.LayersAdd(iesEllipse, 20, 20, 40, 40))->Guid();
    s.LayersAdd(iesArrowRight, 300, 220, 60, 40);                  // wholly outside the kept area
    const int turned = s.LayersAdd(iesRectangle, 205, 40, 10, 80); // outside, but turned into it
    s.Layers(turned)->SetRotate(90);
    const QUuid partly = s.Layers(s.LayersAdd(iesRectangle, 180, 100, 40, 20))->Guid(); // keeps today's rule
    w->ImageView1->Update();
    w->btnImageCrop->click();
    w->ImageView1->CropTool().SetFrame(QRectF(0, 0, 200, 150));
    w->btnApplyCrop->click();
    ASSERT_EQ(s.LayersCount(), 4);
    EXPECT_EQ(s.Layers(1)->Guid(), inside);
    EXPECT_EQ(s.Layers(3)->Guid(), partly);
    // The arrow comes back with the same undo step.
    w->btnCropUndo->click();
    EXPECT_EQ(s.LayersCount(), 5);
    EXPECT_EQ(s.Layers(0)->IntWidth(), 400);

    // Without the partly covered layer the saved picture is exactly the crop.
    w->btnImageCrop->click();
    w->ImageView1->CropTool().SetFrame(QRectF(0, 0, 150, 150));
    w->btnApplyCrop->click();
    ASSERT_EQ(s.LayersCount(), 2);
    w->btnApplyClick();
    ASSERT_FALSE(w->btnApply->isEnabled());
    EXPECT_EQ(QImage(photo).size(), QSize(150, 150));
}

TEST(WorkSafety, NoCommandMovesALayerBelowThePhoto) {
    Fixture f;
    auto w = f.Start({f.Photo("photo.jpg", {400, 300})});
    TLayerStack& s = w->ImageView1->Stack();
    const QUuid photo = s.Layers(0)->Guid();
    s.LayersAdd(iesEllipse, 10, 10, 50, 50);
    QImage stamp(40, 40, QImage::Format_ARGB32);
    stamp.fill(Qt::red);
    const int index = s.LayersAddBitmap(stamp, 100, 100);
    const QUuid stampId = s.Layers(index)->Guid();
    for (const char* button : {"btnLayerMoveToBottom", "btnLayerMoveDown"}) {
        SCOPED_TRACE(button);
        s.UnSelectAll();
        s.SetLayersCurrent(s.LayersCount() - 1 - (QString(button) == "btnLayerMoveDown" ? 1 : 0));
        w->RefreshLayerToolbars();
        if (auto* b = w->Control<QToolButton>(button); b->isEnabled())
            b->click();
        EXPECT_EQ(s.Layers(0)->Guid(), photo);
        EXPECT_EQ(s.Layers(1)->Guid(), stampId);
    }
}

TEST(WorkSafety, TheTextPromptOffersThePreviousTextSelected) {
    Fixture f;
    auto w = f.Start({f.Photo("photo.jpg", {400, 300})});
    for (const char* typed : {"A", "B"}) {
        OnDialog<TTextLayerText>(&f.prompts.Context, [typed](TTextLayerText& p) {
            QTest::keyClicks(p.cmbTexts->lineEdit(), typed);
            p.btnOKReuse->click();
        });
        w->acText->trigger();
    }
    TLayerStack& s = w->ImageView1->Stack();
    ASSERT_EQ(s.LayersCount(), 3);
    EXPECT_EQ(static_cast<TIETextLayer*>(s.Layers(2))->Text(), "B");
    EXPECT_FALSE(w->TextItems().contains("AB"));
    EXPECT_TRUE(w->TextItems().contains("B"));
}

TEST(WorkSafety, ShowingALayerWritesNoSetting) {
    // Each pass stores the opposite of what the layers have; selecting each layer fills the panel
    // from it, and the stored defaults must stay as they were.
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored);
        Fixture f;
        auto w = f.Start({f.Photo("photo.jpg", {400, 300})});
        TImageEditorSettings& st = w->Settings();
        st.SetEllipseUseFillColor(stored), st.SetEllipseUseBorder(stored);
        st.SetRectangleUseFillColor(stored), st.SetRectangleUseBorder(stored);
        st.SetArrowUseFillColor(stored), st.SetArrowUseBorder(stored);
        st.SetShapeUseFillColor(stored), st.SetShapeUseBorder(stored);
        st.SetTextUseFillColor(stored), st.SetTextUseBorder(stored), st.SetTextStyleUseBorder(stored);
        st.SetTextWrap(stored);
        st.SetLineShapeUseFillColor(stored);
        st.SetPolylineUseFillColor(stored);
        st.SetEllipseEnableInsideRotation(stored), st.SetTextEnableInsideRotation(stored);
        st.SetEllipseBorderWidth(3);
        TLayerStack& s = w->ImageView1->Stack();
        const TColor colour = stored ? clNone : clRed;
        for (int shape : {iesEllipse, iesRectangle, iesArrowRight, iesStar5}) {
            TIELayer* l = s.Layers(s.LayersAdd(static_cast<TIEShape>(shape), 10, 10, 50, 50));
            l->SetFillColor(colour);
            l->SetBorderColor(colour);
            l->SetBorderWidth(9);
        }
        auto* text = static_cast<TIETextLayer*>(s.Layers(s.LayersAdd(ielkText, 10, 10, 80, 40)));
        text->SetFillColor(colour);
        text->SetBorderColor(colour);
        text->SetWordWrap(!stored);
        TIECanvasTextStyling styling = text->TextStyling();
        styling.BorderWidth = stored ? 0 : 2;
        text->SetTextStyling(styling);
        static_cast<TIELineLayer*>(s.Layers(s.LayersAdd(ielkLine, 10, 10, 80, 40)))->SetFillColor(colour);
        s.Layers(s.LayersAdd(ielkPolyline, 10, 10, 80, 40))->SetFillColor(colour);
        w->ImageView1->Update();
        // The last text position is a record of the last text layer selected, not a default.
        auto storeText = [&] {
            return QString::fromUtf8(Bytes(f.dir.filePath("settings.ini")))
                .remove(QRegularExpression("[^\n]*TextLastPlacement[XY]=[^\n]*\n"))
                .toStdString();
        };
        const std::string before = storeText();
        ASSERT_FALSE(before.empty());
        for (int i = 1; i < s.LayersCount(); ++i) {
            s.UnSelectAll();
            s.SetLayersCurrent(i);
            w->RefreshControls();
            // Leaving a number box that only shows the layer's value stores nothing either.
            w->pEllipse.BorderWidth->setFocus();
            emit w->pEllipse.BorderWidth->editingFinished();
        }
        EXPECT_EQ(storeText(), before);
        EXPECT_EQ(st.GetEllipseUseFillColor(), stored);
        EXPECT_EQ(st.GetEllipseBorderWidth(), 3);
    }
}

TEST(WorkSafety, EverySaveKeepsThePhotosIptcData) {
    // A TIFF with an IPTC caption, saved as a JPEG, then saved again from its layered file.
    Fixture f;
    const QString source = f.dir.filePath("inspection.tif");
    ASSERT_TRUE(QFile::copy(cImages + "/tiff/ExifTool.tif", source));
    QFile::setPermissions(source, QFile::ReadOwner | QFile::WriteOwner);
    TImageIO original;
    ASSERT_TRUE(original.ReadParams(source));
    ASSERT_TRUE(original.Params.IptcData.contains("The picture caption"));
    const QString photo = f.dir.filePath("inspection.jpg");
    {
        auto w = f.Start({source});
        w->ImageView1->Stack().LayersAdd(iesEllipse, 5, 5, 20, 20);
        w->ImageView1->Update();
        w->FileDialogHook = [&](bool, const QString&) { return photo; };
        w->mnuSaveAs->setEnabled(true);
        w->mnuSaveAs->trigger();
        ASSERT_TRUE(QFile::exists(f.dir.filePath("inspection.ien")));
    }
    TImageIO first;
    ASSERT_TRUE(first.ReadParams(photo));
    EXPECT_TRUE(first.Params.IptcData.contains("The picture caption"));
    auto w = f.Start({photo});
    ASSERT_FALSE(w->LayerFilename().isEmpty());
    w->ImageView1->Stack().LayersAdd(iesEllipse, 40, 40, 20, 20);
    w->ImageView1->Update();
    w->btnApplyClick();
    ASSERT_FALSE(w->btnApply->isEnabled());
    TImageIO second;
    ASSERT_TRUE(second.ReadParams(photo));
    EXPECT_TRUE(second.Params.IptcData.contains("The picture caption"));
}

TEST(WorkSafety, AFullDiskIsNamedAndTheOldFilesStay) {
    Fixture f;
    const QString disk = f.dir.filePath("small");
    const TSmallDisk small(disk);
    if (!small.Mounted())
        GTEST_SKIP() << "a small disk needs root";
    // Noise compresses badly, and a filler leaves less room than a new copy of the picture needs.
    const QString photo = disk + "/photo.jpg";
    ASSERT_TRUE(NoisePicture(600, 400).save(photo, "JPG", 95));
    const QByteArray before = Bytes(photo);
    auto w = f.Start({photo});
    w->ImageView1->Stack().LayersAdd(iesEllipse, 5, 5, 20, 20);
    w->ImageView1->Update();
    // Too little room for the new picture, then room for the picture but not for the layered file.
    for (const qint64 room : {before.size() / 4, before.size() + 8192})
        for (const char* way : {"Save", "Save As"}) {
            SCOPED_TRACE(QStringLiteral("%1 with %2 bytes free").arg(way).arg(room).toStdString());
            ASSERT_TRUE(small.Leave(room));
            f.prompts.Seen.clear();
            f.prompts.Expect({"OK"});
            if (QString(way) == "Save") {
                w->mnuSave->trigger();
            } else {
                w->FileDialogHook = [&](bool save, const QString&) { return save ? disk + "/copy.jpg" : QString(); };
                w->mnuSaveAs->trigger();
            }
            ASSERT_FALSE(f.prompts.Seen.isEmpty());
            const QString said = f.prompts.Seen.join("\n");
            EXPECT_TRUE(said.contains("No space left on")) << said.toStdString();
            EXPECT_FALSE(said.contains("Unknown error"));
            EXPECT_EQ(said.contains("layered file"), room > before.size()) << said.toStdString();
            EXPECT_EQ(Bytes(photo), before);
            EXPECT_FALSE(QFile::exists(disk + "/photo.ien"));
            EXPECT_FALSE(QFile::exists(disk + "/copy.jpg"));
            EXPECT_TRUE(w->btnApply->isEnabled());
        }
}
