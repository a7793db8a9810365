// Text layers with stock texts and the labelled grid, in the real window offscreen and as pure parts.
#include "Classes.ImageEditorSettings.h"
#include "ColorBox.h"
#include "EditorFixture.h"
#include "Form.ImageEditorTextManager.h"
#include "GridDrawing.h"
#include "ImageView.h"
#include "Prompt.TextLayerText.h"
#include "TextItemsFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QToolButton>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Write(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Runs code on the next modal dialog of type T once it is shown.
template <typename T> void OnDialog(QObject* context, std::function<void(T&)> act) {
    QTimer::singleShot(20, context, [context, act] {
        if (auto* d = qobject_cast<T*>(QApplication::activeModalWidget()))
            act(*d);
        else
            OnDialog<T>(context, act);
    });
}

} // namespace

TEST(TextItems, EveryEncodingRoundTripsUnchanged) {
    QTemporaryDir dir;
    const QString path = dir.filePath("ImageEditorTextItems.txt");
    const QString text = QStringLiteral("Damp patch\r\nRiss in der W\u00e4nde|zweite Zeile\r\n\r\nCrack\r\n");
    struct TCase {
        const char* Name;
        QByteArray Data;
        TTextItemsFile::TEncoding Encoding;
    };
    const TCase cases[] = {
        {"UTF-8 without a mark", text.toUtf8(), TTextItemsFile::teUtf8NoBom},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + text.toUtf8(), TTextItemsFile::teUtf8Bom},
        {"UTF-16 with a mark", QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(text.utf16()),
                                                                      text.size() * 2),
         TTextItemsFile::teUtf16LE},
        {"8-bit", text.toLatin1(), TTextItemsFile::tePlain8Bit},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Write(path, c.Data);
        TTextItemsFile file;
        ASSERT_TRUE(file.Read(path));
        EXPECT_EQ(file.Encoding, c.Encoding);
        ASSERT_EQ(file.Lines.size(), 4);
        EXPECT_EQ(file.Lines[1], QStringLiteral("Riss in der W\u00e4nde|zweite Zeile"));
        EXPECT_EQ(file.NonBlankLines().size(), 3); // the blank line is kept in the file, not in the list
        ASSERT_TRUE(file.Write(path));
        EXPECT_EQ(Bytes(path), c.Data);
    }
    // A text the 8-bit file cannot hold: the file moves to UTF-8 rather than lose it.
    Write(path, text.toLatin1());
    QStringList items = {"Damp patch"};
    EXPECT_TRUE(AppendTextItem(path, items, QStringLiteral("\u0141uk")));
    TTextItemsFile file;
    file.Read(path);
    EXPECT_EQ(file.Encoding, TTextItemsFile::teUtf8Bom);
    EXPECT_EQ(file.Lines.last(), QStringLiteral("\u0141uk"));
}

TEST(TextItems, AppendingIgnoresCaseAndBlankTextsAndWritesAtOnce) {
    QTemporaryDir dir;
    const QString path = dir.filePath("items.txt");
    Write(path, "Crack\r\n");
    QStringList items = {"Crack"};
    EXPECT_FALSE(AppendTextItem(path, items, "CRACK"));
    EXPECT_FALSE(AppendTextItem(path, items, "   "));
    EXPECT_TRUE(AppendTextItem(path, items, "Damp patch"));
    EXPECT_EQ(items, QStringList({"Crack", "Damp patch"}));
    EXPECT_EQ(Bytes(path), QByteArray("Crack\r\nDamp patch\r\n"));
}

TEST(TextManager, SortsInNaturalOrderAlternatingAndSavesOnOK) {
    QTemporaryDir dir;
    const QString path = dir.filePath("items.txt");
    Write(path, "Item 10\r\nItem 2\r\nitem 1\r\n");
    TImageEditorSettings settings(IniSettingsStore(dir.filePath("s.ini")));
    TfrmImageEditorTextManager manager(nullptr, settings, path);
    EXPECT_FALSE(manager.btnOK->isEnabled());
    manager.btnSort->click();
    EXPECT_EQ(manager.mTextItems->toPlainText(), "item 1\nItem 2\nItem 10");
    EXPECT_EQ(manager.btnSort->toolTip(), "Click to sort descending");
    manager.btnSort->click();
    EXPECT_EQ(manager.mTextItems->toPlainText(), "Item 10\nItem 2\nitem 1");
    EXPECT_TRUE(manager.btnOK->isEnabled());
    manager.btnOK->click();
    EXPECT_EQ(manager.result(), QDialog::Accepted);
    EXPECT_EQ(Bytes(path), QByteArray("Item 10\r\nItem 2\r\nitem 1\r\n"));
}

TEST(TextTool, APromptedTextBecomesALayerOfItsLines) {
    Fixture f;
    auto w = f.Start({f.Photo("photo.jpg", {400, 300})});
    w->Settings().SetTextInitialPlacement(tipUnspecified);
    QString shownPlacement;
    OnDialog<TTextLayerText>(&f.prompts.Context, [&](TTextLayerText& p) {
        shownPlacement = p.cmbTextPlacement->currentText();
        EXPECT_FALSE(p.LinkAddTimeStamp->isVisible()); // a photo without camera data
        p.cmbTexts->setEditText("Crack|Wall");
        p.btnOKReuse->click();
    });
    w->Action("acText")->trigger();
    EXPECT_EQ(shownPlacement, "Center (default)");
    TLayerStack& s = w->ImageView1->Stack();
    ASSERT_EQ(s.LayersCount(), 2);
    auto* text = static_cast<TIETextLayer*>(s.Layers(1));
    EXPECT_EQ(text->Text(), "Crack\r\nWall");
    EXPECT_EQ(w->pText.Texts->currentText(), "Crack|Wall");
    EXPECT_TRUE(w->TextItems().contains("Crack|Wall")); // saved for re-use
    EXPECT_EQ(w->Control<QToolButton>("btnSelect")->isChecked(), true);
    EXPECT_EQ(w->Action("mnuUndo")->text(), "Undo Text");
    // The font colour changes the layer and the default together.
    w->pText.FontColor->SetSelected(clRed);
    emit w->pText.FontColor->Select();
    EXPECT_EQ(text->Font().Color, clRed);
    EXPECT_EQ(w->Settings().GetTextFont().Color, clRed);
    // Cancel adds nothing.
    OnDialog<TTextLayerText>(&f.prompts.Context, [](TTextLayerText& p) { p.btnCancel->click(); });
    w->Action("acText")->trigger();
    EXPECT_EQ(s.LayersCount(), 2);
    EXPECT_FALSE(w->AddingLayer());
}

TEST(TextTool, TheTimestampLinkOffersThePhotosDateTaken) {
    const QDateTime taken(QDate(2015, 2, 9), QTime(22, 47, 44));
    QTemporaryDir dir;
    TImageEditorSettings settings(IniSettingsStore(dir.filePath("s.ini")));
    QStringList items;
    TTextLayerText prompt(nullptr, settings, items, dir.filePath("items.txt"), taken);
    prompt.show();
    EXPECT_TRUE(prompt.LinkAddTimeStamp->isVisible());
    prompt.LinkAddTimeStampClick();
    EXPECT_EQ(prompt.cmbTexts->currentText(), TTextLayerText::TimeStampText(taken));
    EXPECT_TRUE(prompt.cmbTexts->currentText().contains("47"));
    EXPECT_FALSE(prompt.cmbTexts->currentText().contains("UTC")); // no zone: the camera's clock has none
    EXPECT_FALSE(TTextLayerText::TimeStampText(QDateTime(QDate(2015, 2, 9), QTime(0, 0))).contains(':'));
}

TEST(Grid, LinesAndLabelsWhereTheyBelong) {
    TGridOptions options;
    options.Width = options.Height = 600;
    options.Cells = 6;
    const TGridLayout g = GridLayoutOf(options);
    EXPECT_EQ(g.HorizontalLines, std::vector<int>({100, 200, 300, 400, 500, 600}));
    EXPECT_EQ(g.VerticalLines, std::vector<int>({100, 200, 300, 400, 500, 600}));
    EXPECT_EQ(g.HeadingOffsetX, 40);
    EXPECT_EQ(g.HeadingOffsetY, 22);
    ASSERT_EQ(g.Labels.size(), 10u);
    EXPECT_EQ(g.Labels[0], std::make_pair(QString("A"), QPoint(40, 122)));
    EXPECT_EQ(g.Labels[4], std::make_pair(QString("E"), QPoint(40, 522)));
    EXPECT_EQ(g.Labels[5], std::make_pair(QString("1"), QPoint(140, 22)));
    EXPECT_EQ(g.Labels[9], std::make_pair(QString("5"), QPoint(540, 22)));
    options.Cells = 2;
    const TGridLayout two = GridLayoutOf(options);
    ASSERT_EQ(two.Labels.size(), 2u);
    EXPECT_EQ(two.Labels[0].first, "A");
    EXPECT_EQ(two.Labels[1].first, "1");
    options.RowHeadings = options.ColumnHeadings = ghNone;
    EXPECT_EQ(GridLayoutOf(options).HorizontalLines, std::vector<int>({0, 300, 600}));
    // Key colours.
    EXPECT_EQ(GridKeyColor(clWhite, clWhite), 0x808080u);
    EXPECT_EQ(GridKeyColor(0x808080, 0xC0C0C0), 0xFF00FFu);
    EXPECT_EQ(GridKeyColor(0xFF00FF, 0x808080), 0xC0C0C0u);
}

TEST(Grid, DrawnTransparentWithOpaqueLinesAndOneShadow) {
    TGridOptions options;
    options.Width = options.Height = 300;
    options.Cells = 3;
    options.LineColor = clWhite;
    options.LineWidth = 2;
    const QImage plain = DrawGridPicture(options);
    ASSERT_EQ(plain.size(), QSize(300, 300));
    EXPECT_EQ(qAlpha(plain.pixel(150, 150)), 0);         // inside a cell
    EXPECT_EQ(plain.pixel(150, 100), qRgb(255, 255, 255)); // on a line
    bool labelled = false; // the label "A" somewhere in the first column of the second row
    for (int y = 100; y < 200 && !labelled; ++y)
        for (int x = 0; x < 100 && !labelled; ++x)
            labelled = qAlpha(plain.pixel(x, y)) == 255 && y != 100;
    EXPECT_TRUE(labelled);
    options.SoftShadow = true;
    const QImage shadowed = DrawGridPicture(options);
    EXPECT_GT(qAlpha(shadowed.pixel(150, 103)), 0); // the shadow under the line
    EXPECT_EQ(qAlpha(plain.pixel(150, 103)), 0);
    // Drawn again with the shadow on, off and on: the same picture, one shadow.
    options.SoftShadow = false;
    EXPECT_EQ(DrawGridPicture(options), plain);
    options.SoftShadow = true;
    EXPECT_EQ(DrawGridPicture(options), shadowed);
}

TEST(Grid, TheToolAddsAGridLayerOverThePicture) {
    Fixture f;
    auto w = f.Start({f.Photo("photo.jpg", {360, 240})});
    w->Action("acGrid")->trigger();
    TLayerStack& s = w->ImageView1->Stack();
    ASSERT_EQ(s.LayersCount(), 2);
    auto* grid = static_cast<TIEImageLayer*>(s.Layers(1));
    EXPECT_EQ(grid->Tag(), 1);
    EXPECT_EQ(grid->Bitmap().size(), QSize(360, 240));
    EXPECT_EQ(grid->IntPosX(), 0);
    EXPECT_EQ(w->pgLayerProperties->currentWidget()->objectName(), "tsGrid");
    EXPECT_EQ(w->Action("mnuUndo")->text(), "Undo Grid");
    // A change on the tab redraws the current grid as one step.
    const QImage before = grid->Bitmap();
    w->Control<QCheckBox>("cbGridSoftShadow")->click();
    EXPECT_NE(static_cast<TIEImageLayer*>(s.Layers(1))->Bitmap(), before);
    EXPECT_TRUE(w->Settings().GetGridSoftShadow() == w->Control<QCheckBox>("cbGridSoftShadow")->isChecked());
    w->mnuUndoClick();
    EXPECT_EQ(static_cast<TIEImageLayer*>(s.Layers(1))->Bitmap(), before);
}
