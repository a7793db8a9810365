// Text layers with stock texts and the labelled grid, in the real window offscreen and as pure parts.
#include "Classes.ImageEditorSettings.h"
#include "ColorBox.h"
#include "EditorFixture.h"
#include "Form.ImageEditorTextManager.h"
#include "Flatten.h"
#include "GridDrawing.h"
#include "ImageView.h"
#include "NumberBox.h"
#include "Prompt.TextLayerText.h"
#include "TextItemsFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QStatusBar>
#include <QAbstractItemView>
#include <QFile>
#include <QLabel>
#include <QToolButton>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <unistd.h>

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
    EXPECT_EQ(AppendTextItem(path, items, QStringLiteral("\u0141uk")), arAdded);
    TTextItemsFile file;
    file.Read(path);
    EXPECT_EQ(file.Encoding, TTextItemsFile::teUtf8Bom);
    EXPECT_EQ(file.Lines.last(), QStringLiteral("\u0141uk"));
}

TEST(TextItems, AnEightBitFileIsWindows1252) {
    QTemporaryDir dir;
    const QString path = dir.filePath("items.txt");
    // Typographic quotes, a dash, the euro sign, an ellipsis, a Latin-1 letter, and two bytes the
    // code page leaves undefined (kept as they are).
    const QByteArray data("\x93Roof\x94 \x96 \x80 5\x85 caf\xE9\r\n\x81\x8D\r\n");
    const QString first = QStringLiteral(u"\u201CRoof\u201D \u2013 \u20AC 5\u2026 caf\u00E9");
    Write(path, data);
    TTextItemsFile file;
    ASSERT_TRUE(file.Read(path));
    EXPECT_EQ(file.Encoding, TTextItemsFile::tePlain8Bit);
    ASSERT_EQ(file.Lines.size(), 2);
    EXPECT_EQ(file.Lines[0], first);
    EXPECT_EQ(file.Lines[1], QStringLiteral(u"\u0081\u008D"));
    ASSERT_TRUE(file.Write(path));
    EXPECT_EQ(Bytes(path), data);
    // A text the code page cannot hold (a letter outside it, a control character it has no byte
    // for) moves the file to UTF-8 with a mark, the old texts intact.
    for (const QString& text : {QStringLiteral(u"\u0141uk"), QStringLiteral(u"a\u0085b")}) {
        SCOPED_TRACE(text.toStdString());
        Write(path, data);
        QStringList items;
        EXPECT_EQ(AppendTextItem(path, items, text), arAdded);
        const QByteArray written = Bytes(path);
        EXPECT_TRUE(written.startsWith("\xEF\xBB\xBF"));
        EXPECT_EQ(QString::fromUtf8(written.mid(3)), first + "\r\n" + QStringLiteral(u"\u0081\u008D") + "\r\n" + text + "\r\n");
    }
}

TEST(TextItems, AppendingReadsTheFileAgainIgnoresCaseAndBlankTextsAndWritesAtOnce) {
    QTemporaryDir dir;
    const QString path = dir.filePath("items.txt");
    Write(path, "Crack\r\n");
    QStringList items = {"Crack"};
    EXPECT_EQ(AppendTextItem(path, items, "CRACK"), arNotAdded);
    EXPECT_EQ(AppendTextItem(path, items, "   "), arNotAdded);
    EXPECT_EQ(AppendTextItem(path, items, "Damp patch"), arAdded);
    EXPECT_EQ(items, QStringList({"Crack", "Damp patch"}));
    EXPECT_EQ(Bytes(path), QByteArray("Crack\r\nDamp patch\r\n"));
    // Changed by another writer meanwhile (one text deleted, one added, a blank line): what the
    // file holds is kept, and the list follows it.
    Write(path, "Roof leak\r\n\r\nDamp patch\r\n");
    EXPECT_EQ(AppendTextItem(path, items, "crack"), arAdded);
    EXPECT_EQ(items, QStringList({"Roof leak", "Damp patch", "crack"}));
    EXPECT_EQ(Bytes(path), QByteArray("Roof leak\r\nDamp patch\r\ncrack\r\n"));
    // The file gone: the texts the editor holds are written with the new one.
    QFile::remove(path);
    EXPECT_EQ(AppendTextItem(path, items, "Mould"), arAdded);
    EXPECT_EQ(Bytes(path), QByteArray("Roof leak\r\nDamp patch\r\ncrack\r\nMould\r\n"));
}

TEST(TextItems, AFileThatIsThereButCannotBeReadIsNeverReplaced) {
    QTemporaryDir dir;
    const QString path = dir.filePath("ImageEditorTextItems.txt");
    ASSERT_TRUE(QDir(dir.path()).mkdir("ImageEditorTextItems.txt")); // a folder of that name
    TTextItemsFile file;
    EXPECT_FALSE(file.Read(path));
    EXPECT_EQ(file.State, TTextItemsFile::tsUnreadable);
    QStringList items = {"Crack"};
    EXPECT_EQ(AppendTextItem(path, items, "Dent"), arUnreadable);
    EXPECT_EQ(items, QStringList({"Crack"}));

    // The window tells once and goes on working; nothing can add to the file or replace it.
    Fixture f;
    auto w = std::make_unique<TfrmImageEditor>(f.store, QStringList{f.Photo("photo.jpg", {400, 300})});
    w->SetLayoutPath(f.dir.filePath("Layout.xml"));
    w->SetTextItemsPath(path);
    w->show();
    EXPECT_TRUE(w->statusBar()->currentMessage().contains("cannot be read")) << w->statusBar()->currentMessage().toStdString();
    EXPECT_TRUE(w->TextItems().isEmpty());
    bool reuse = true;
    OnDialog<TTextLayerText>(&f.prompts.Context, [&](TTextLayerText& p) {
        reuse = p.btnOKReuse->isEnabled();
        p.cmbTexts->setEditText("Dent");
        p.btnOKOneUse->click();
    });
    w->acText->trigger();
    EXPECT_FALSE(reuse);
    EXPECT_EQ(w->ImageView1->Stack().LayersCount(), 2); // the text layer all the same
    bool editable = true, saveable = true;
    OnDialog<TfrmImageEditorTextManager>(&f.prompts.Context, [&](TfrmImageEditorTextManager& m) {
        editable = !m.mTextItems->isReadOnly();
        saveable = m.btnOK->isEnabled();
        m.btnCancel->click();
    });
    w->pText.ManageText->click();
    EXPECT_FALSE(editable);
    EXPECT_FALSE(saveable);
    EXPECT_TRUE(QFileInfo(path).isDir());

    // A file without read permission (which the superuser reads all the same) is left as it is.
    if (::geteuid() != 0) {
        const QString locked = dir.filePath("locked.txt");
        Write(locked, "Keep me\r\n");
        ASSERT_TRUE(QFile::setPermissions(locked, QFile::WriteOwner));
        Fixture g;
        auto v = std::make_unique<TfrmImageEditor>(g.store, QStringList{});
        v->SetLayoutPath(g.dir.filePath("Layout.xml"));
        v->SetTextItemsPath(locked);
        v->show();
        EXPECT_TRUE(v->statusBar()->currentMessage().contains("cannot be read"));
        ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner));
        EXPECT_EQ(Bytes(locked), QByteArray("Keep me\r\n"));
    }
    // A file that is not there is made, empty, with nothing to tell.
    const QString missing = dir.filePath("new.txt");
    Fixture g;
    auto v = std::make_unique<TfrmImageEditor>(g.store, QStringList{});
    v->SetLayoutPath(g.dir.filePath("Layout.xml"));
    v->SetTextItemsPath(missing);
    v->show();
    EXPECT_TRUE(QFileInfo(missing).isFile());
    EXPECT_TRUE(v->statusBar()->currentMessage().isEmpty());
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
    w->acText->trigger();
    EXPECT_EQ(shownPlacement, "Center (default)");
    TLayerStack& s = w->ImageView1->Stack();
    ASSERT_EQ(s.LayersCount(), 2);
    auto* text = static_cast<TIETextLayer*>(s.Layers(1));
    EXPECT_EQ(text->Text(), "Crack\r\nWall");
    EXPECT_EQ(w->pText.Texts->currentText(), "Crack|Wall");
    EXPECT_TRUE(w->TextItems().contains("Crack|Wall")); // saved for re-use
    EXPECT_EQ(w->btnSelect->isChecked(), true);
    EXPECT_EQ(w->mnuUndo->text(), "Undo Text");
    // The font colour changes the layer and the default together.
    w->pText.FontColor->SetSelected(clRed);
    emit w->pText.FontColor->Select();
    EXPECT_EQ(text->Font().Color, clRed);
    EXPECT_EQ(w->Settings().GetTextFont().Color, clRed);
    // Cancel adds nothing.
    OnDialog<TTextLayerText>(&f.prompts.Context, [](TTextLayerText& p) { p.btnCancel->click(); });
    w->acText->trigger();
    EXPECT_EQ(s.LayersCount(), 2);
    EXPECT_FALSE(w->AddingLayer());
}

TEST(TextTool, AnInPlaceEditIsOneStepWhoseBarsAreLineBreaks) {
    Fixture f;
    auto w = f.Start({f.Photo("photo.jpg", {400, 300})});
    ASSERT_TRUE(f.TypeText(*w, "Crack"));
    TLayerStack& s = w->ImageView1->Stack();
    auto text = [&] { return static_cast<TIETextLayer*>(s.Layers(1))->Text(); }; // undo puts back other objects
    const QUndoStack& undo = w->ImageView1->Document().UndoStack();
    const int steps = undo.count();
    // Typed in the view: a bar, Enter for a new line, then Ctrl+Enter ends the edit.
    ASSERT_TRUE(w->ImageView1->StartTextEdit(1));
    QPlainTextEdit* editor = w->ImageView1->TextEditor();
    QTest::keyClicks(editor, "|Wall");
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, "Roof");
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_FALSE(w->ImageView1->IsEditingText());
    QApplication::processEvents();
    const QString edited = "Crack\r\nWall\r\nRoof";
    EXPECT_EQ(text(), edited);
    EXPECT_EQ(w->pText.Texts->currentText(), "Crack|Wall|Roof");
    EXPECT_EQ(undo.count(), steps + 1);
    w->RefreshControls(); // showing the layer again changes nothing
    EXPECT_EQ(undo.count(), steps + 1);
    EXPECT_EQ(text(), edited);
    w->mnuUndoClick();
    EXPECT_EQ(text(), "Crack");
    w->mnuRedoClick();
    EXPECT_EQ(text(), edited);
    // An edit that leaves the text as it was (its line breaks included) records nothing.
    ASSERT_TRUE(w->ImageView1->StartTextEdit(1));
    QTest::keyClick(w->ImageView1->TextEditor(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(undo.count(), steps + 1);
    EXPECT_EQ(text(), edited);
}

TEST(TextTool, TextsChangedInTheManagerSurviveSavingForReUse) {
    Fixture f;
    const QString path = f.dir.filePath("ImageEditorTextItems.txt");
    Write(path, "Old\r\nCrack\r\n");
    auto w = std::make_unique<TfrmImageEditor>(f.store, QStringList{f.Photo("photo.jpg", {400, 300})});
    w->SetLayoutPath(f.dir.filePath("Layout.xml"));
    w->SetTextItemsPath(path);
    w->show();
    ASSERT_EQ(w->TextItems(), QStringList({"Old", "Crack"}));
    // A text layer to work on.
    OnDialog<TTextLayerText>(&f.prompts.Context, [](TTextLayerText& p) {
        p.cmbTexts->setEditText("Wall");
        p.btnOKOneUse->click();
    });
    w->acText->trigger();
    ASSERT_EQ(w->ImageView1->Stack().LayersCount(), 2);
    // Manage Texts on the Text tab: "Old" deleted, "Roof leak" added.
    OnDialog<TfrmImageEditorTextManager>(&f.prompts.Context, [](TfrmImageEditorTextManager& m) {
        m.mTextItems->setPlainText("Crack\nRoof leak");
        m.btnOK->click();
    });
    w->pText.ManageText->click();
    EXPECT_EQ(w->TextItems(), QStringList({"Crack", "Roof leak"}));
    // Then the Text tool, saving a new text for re-use: the manager's work stays.
    OnDialog<TTextLayerText>(&f.prompts.Context, [](TTextLayerText& p) {
        p.cmbTexts->setEditText("Dent");
        p.btnOKReuse->click();
    });
    w->acText->trigger();
    EXPECT_EQ(Bytes(path), QByteArray("Crack\r\nRoof leak\r\nDent\r\n"));
    EXPECT_EQ(w->TextItems(), QStringList({"Crack", "Roof leak", "Dent"}));
}

TEST(TextTool, ThePromptListsTheStockTextsAndSuggestsThemAsYouType) {
    QTemporaryDir dir;
    TImageEditorSettings settings(IniSettingsStore(dir.filePath("s.ini")));
    const QString path = dir.filePath("items.txt");
    Write(path, "Roof leak\r\nCrack\r\nrot in a beam\r\n");
    QStringList items = {"Roof leak", "Crack", "rot in a beam"};
    QObject context;
    struct TSeen {
        QStringList List, Suggested;
        QString Text;
        bool Popup = false;
    } seen;
    auto look = [&](TTextLayerText& p) {
        seen = {};
        for (int i = 0; i < p.cmbTexts->count(); ++i)
            seen.List << p.cmbTexts->itemText(i);
        seen.Text = p.cmbTexts->currentText();
    };
    // First use: no text entered yet, so no blank entry; typing offers the matching texts.
    OnDialog<TTextLayerText>(&context, [&](TTextLayerText& p) {
        look(p);
        p.cmbTexts->lineEdit()->clear();
        QTest::keyClicks(p.cmbTexts->lineEdit(), "RO");
        QCompleter* completer = p.cmbTexts->completer();
        seen.Popup = completer->popup() && completer->popup()->isVisible();
        for (int i = 0; i < completer->completionModel()->rowCount(); ++i)
            seen.Suggested << completer->completionModel()->index(i, 0).data().toString();
        p.cmbTexts->setEditText("Crack");
        p.btnOKOneUse->click();
    });
    QString text;
    ASSERT_TRUE(TTextLayerText::Execute(nullptr, settings, items, path, {}, text));
    EXPECT_EQ(seen.List, items);
    EXPECT_TRUE(seen.Text.isEmpty());
    EXPECT_TRUE(seen.Popup);
    EXPECT_EQ(seen.Suggested, QStringList({"Roof leak", "rot in a beam"}));
    EXPECT_EQ(text, "Crack");
    // The next time the text entered last comes first.
    OnDialog<TTextLayerText>(&context, [&](TTextLayerText& p) {
        look(p);
        p.btnCancel->click();
    });
    EXPECT_FALSE(TTextLayerText::Execute(nullptr, settings, items, path, {}, text));
    EXPECT_EQ(seen.List, QStringList({"Crack", "Roof leak", "Crack", "rot in a beam"}));
    EXPECT_EQ(seen.Text, "Crack");
}

TEST(TextTool, TheTimestampLinkOffersThePhotosDateTaken) {
    const QDate taken(2015, 2, 9);
    QTemporaryDir dir;
    TImageEditorSettings settings(IniSettingsStore(dir.filePath("s.ini")));
    QStringList items;
    // The short date and the long time of the user's locale, without a zone (the camera's clock
    // has none); no time at midnight.
    const struct {
        const char* Locale;
        QTime Time;
        QString Shown;
    } cases[] = {
        {"en_GB", QTime(22, 47, 44), "09/02/2015 22:47:44"},
        {"de_DE", QTime(22, 47, 44), "09.02.15 22:47:44"},
        {"en_GB", QTime(0, 0), "09/02/2015"},
        {"de_DE", QTime(0, 0, 1), "09.02.15 00:00:01"},
    };
    const QLocale kept;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Locale) + " " + c.Time.toString().toStdString());
        QLocale::setDefault(QLocale(c.Locale));
        TTextLayerText prompt(nullptr, settings, items, dir.filePath("items.txt"), QDateTime(taken, c.Time));
        prompt.show();
        EXPECT_TRUE(prompt.LinkAddTimeStamp->isVisible());
        prompt.LinkAddTimeStampClick();
        EXPECT_EQ(prompt.cmbTexts->currentText(), c.Shown);
    }
    QLocale::setDefault(kept);
    // Without camera data the link does nothing.
    TTextLayerText none(nullptr, settings, items, dir.filePath("items.txt"), QDateTime());
    none.show();
    EXPECT_FALSE(none.LinkAddTimeStamp->isVisible());
    none.cmbTexts->setEditText("kept");
    none.LinkAddTimeStampClick();
    EXPECT_EQ(none.cmbTexts->currentText(), "kept");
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
    EXPECT_EQ(GridKeyColor(clBtnShadow, clBlack), 0xC0C0C0u); // system colours as they are shown
    EXPECT_EQ(GridKeyColor(clGrayText, 0xC0C0C0), 0xFF00FFu);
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
    // The grid's own shadow is the general soft shadow of its plain drawing, cut back to its size,
    // also on a grid big enough to be worked on in bands.
    for (const QSize size : {QSize(300, 300), QSize(1300, 900)}) {
        options.Width = size.width();
        options.Height = size.height();
        options.SoftShadow = false;
        const QImage drawn = DrawGridPicture(options);
        options.SoftShadow = true;
        int growth = 0;
        const QImage general = AddSoftShadowTo(drawn, 2.0, 3, 3, 100, qRgb(0, 0, 0), 128, growth)
                                   .copy(growth / 2, growth / 2, size.width(), size.height())
                                   .convertToFormat(QImage::Format_ARGB32);
        const QImage own = DrawGridPicture(options);
        ASSERT_EQ(own.format(), QImage::Format_ARGB32);
        EXPECT_EQ(own, general) << size.width();
    }
}

TEST(Grid, TheShadowBoxGivesTheCurrentGridOneShadowOrNone) {
    Fixture f;
    auto w = f.Start({f.Photo("photo.jpg", {360, 240})});
    w->Settings().SetGridSoftShadow(false);
    w->acGrid->trigger();
    TLayerStack& s = w->ImageView1->Stack();
    ASSERT_EQ(s.LayersCount(), 2);
    auto bitmap = [&] { return static_cast<TIEImageLayer*>(s.Layers(1))->Bitmap(); };
    auto covered = [](const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += qAlpha(image.pixel(x, y)) > 0;
        return n;
    };
    auto* box = w->cbGridSoftShadow;
    ASSERT_FALSE(box->isChecked());
    const QImage plain = bitmap();
    box->click();
    const QImage shadowed = bitmap();
    EXPECT_GT(covered(shadowed), covered(plain) + 100); // the shadow beside every line
    box->click();
    EXPECT_EQ(bitmap(), plain); // off: the shadow goes
    box->click();
    EXPECT_EQ(bitmap(), shadowed); // on again: one shadow, not a second over the first
    // Undo takes the shadow away again and Redo brings it back. (The box is the grid tool's stored
    // setting, not a property of the layer: it keeps what was last chosen.)
    w->mnuUndo->trigger();
    EXPECT_EQ(bitmap(), plain);
    w->mnuRedo->trigger();
    EXPECT_EQ(bitmap(), shadowed);
}

TEST(Grid, TheToolAddsAGridLayerOverThePicture) {
    Fixture f;
    auto w = f.Start({f.Photo("photo.jpg", {360, 240})});
    w->acGrid->trigger();
    TLayerStack& s = w->ImageView1->Stack();
    ASSERT_EQ(s.LayersCount(), 2);
    auto* grid = static_cast<TIEImageLayer*>(s.Layers(1));
    EXPECT_EQ(grid->Tag(), 1);
    EXPECT_EQ(grid->Bitmap().size(), QSize(360, 240));
    EXPECT_EQ(grid->IntPosX(), 0);
    EXPECT_EQ(w->pgLayerProperties->currentWidget()->objectName(), "tsGrid");
    EXPECT_EQ(w->mnuUndo->text(), "Undo Grid");
    // A change on the tab redraws the current grid as one step.
    const QImage before = grid->Bitmap();
    w->cbGridSoftShadow->click();
    EXPECT_NE(static_cast<TIEImageLayer*>(s.Layers(1))->Bitmap(), before);
    EXPECT_TRUE(w->Settings().GetGridSoftShadow() == w->cbGridSoftShadow->isChecked());
    w->mnuUndoClick();
    EXPECT_EQ(static_cast<TIEImageLayer*>(s.Layers(1))->Bitmap(), before);
}

TEST(Grid, LinesAndHeadingsInSystemColoursStayVisible) {
    // Button Shadow and Gray Text are gray, the first key colour: the key must step aside for them.
    struct TCase {
        const char* Box;
        TColor Colour;
    };
    for (const TCase& c : {TCase{"clrGridLineColor", clBtnShadow}, TCase{"clrGridHeadingColor", clGrayText}}) {
        SCOPED_TRACE(c.Box);
        Fixture f;
        auto w = f.Start({f.Photo("photo.jpg", {360, 240})});
        w->Action("mnuColors2")->trigger(); // the System colour group
        w->Settings().SetGridSoftShadow(false);
        w->acGrid->trigger();
        auto* box = w->Control<TColorBox>(c.Box);
        box->SetSelected(c.Colour);
        emit box->Select();
        const QImage grid = static_cast<TIEImageLayer*>(w->ImageView1->Stack().Layers(1))->Bitmap();
        const QRgb shown = TColorToQColor(ColorToRGB(c.Colour)).rgb();
        int opaque = 0;
        for (int y = 0; y < grid.height(); ++y)
            for (int x = 0; x < grid.width(); ++x)
                opaque += grid.pixel(x, y) == (shown | 0xFF000000u);
        EXPECT_GT(opaque, 20);
    }
}

TEST(Grid, EachChangeOnTheTabIsItsOwnStepAndTypingInTheTextBoxOnePerLayer) {
    Fixture f;
    auto w = f.Start({f.Photo("photo.jpg", {360, 240})});
    const QUndoStack& undo = w->ImageView1->Document().UndoStack();
    TLayerStack& s = w->ImageView1->Stack();
    auto choose = [&](const char* name, int index) {
        auto* box = w->Control<QComboBox>(name);
        box->setCurrentIndex(index);
        emit box->activated(index);
    };
    auto colour = [&](const char* name, TColor c) {
        auto* box = w->Control<TColorBox>(name);
        box->SetSelected(c);
        emit box->Select();
    };
    auto* width = w->nbGridLineWidth;
    for (int grid = 0; grid < 2; ++grid) {
        SCOPED_TRACE(grid);
        w->acGrid->trigger();
        int steps = undo.count();
        choose("cmbGridRowsColumns", 3 + grid);
        EXPECT_EQ(undo.count(), ++steps);
        choose("cmbGridRowHeadings", grid == 0 ? 2 : 0); // the second grid starts from the first one's settings
        EXPECT_EQ(undo.count(), ++steps);
        colour("clrGridLineColor", grid == 0 ? clRed : clGreen);
        EXPECT_EQ(undo.count(), ++steps);
        colour("clrGridHeadingColor", grid == 0 ? clBlue : clYellow);
        EXPECT_EQ(undo.count(), ++steps);
        // Keystrokes in the width box: one step.
        width->setValue(width->value() + 1);
        width->setValue(width->value() + 1);
        EXPECT_EQ(undo.count(), ++steps);
        w->cbGridSoftShadow->click();
        EXPECT_EQ(undo.count(), ++steps);
        width->setValue(width->value() + 1); // after the shadow: a step of its own
        EXPECT_EQ(undo.count(), ++steps);
    }
    // Keys typed while the grid is drawn again after the one before reach the box all the same.
    width->setFocus();
    width->selectAll();
    QCoreApplication::postEvent(width, new QKeyEvent(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, "5"));
    QCoreApplication::postEvent(width, new QKeyEvent(QEvent::KeyRelease, Qt::Key_5, Qt::NoModifier, "5"));
    QTest::keyClick(width, Qt::Key_2);
    QApplication::processEvents();
    EXPECT_EQ(width->value(), 25);
    // Keys go where the keyboard is: the redraw after the first digit must leave it in the box.
    QApplication::setActiveWindow(w.get());
    width->setFocus();
    width->selectAll();
    for (const Qt::Key key : {Qt::Key_1, Qt::Key_2}) {
        ASSERT_TRUE(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), key);
        QApplication::processEvents();
    }
    EXPECT_EQ(width->value(), 12);
    EXPECT_TRUE(width->hasFocus());
    // Typing in the text box for two layers.
    for (int i = 0; i < 2; ++i)
        s.LayersAdd(ielkText, 10 + 100 * i, 10, 80, 30);
    const int steps = undo.count();
    s.SetLayersCurrent(s.LayersCount() - 2);
    w->RefreshControls();
    w->pText.Texts->setEditText("first");
    w->pText.Texts->setEditText("first layer");
    s.SetLayersCurrent(s.LayersCount() - 1);
    w->RefreshControls();
    w->pText.Texts->setEditText("second");
    EXPECT_EQ(undo.count(), steps + 2);
    w->mnuUndoClick();
    EXPECT_EQ(static_cast<TIETextLayer*>(s.Layers(s.LayersCount() - 2))->Text(), "first layer");
}

TEST(Grid, AfterAnUndoTheTabShowsTheGridAsItIsAndTheNextChangeStartsFromThere) {
    Fixture f;
    auto w = f.Start({f.Photo("photo.jpg", {360, 240})});
    TLayerStack& s = w->ImageView1->Stack();
    auto choose = [&](const char* name, int index) {
        auto* box = w->Control<QComboBox>(name);
        box->setCurrentIndex(index);
        emit box->activated(index);
    };
    auto cellsOf = [&] {
        TGridOptions o;
        EXPECT_TRUE(GridOptionsFromRecord(s.CurrentLayer()->UserData(), o));
        return o.Cells;
    };
    w->acGrid->trigger();
    choose("cmbGridRowsColumns", 4); // 6 x 6
    choose("cmbGridRowsColumns", 6); // 8 x 8
    ASSERT_EQ(cellsOf(), 8);
    w->mnuUndoClick();
    EXPECT_EQ(cellsOf(), 6);
    EXPECT_EQ(w->cmbGridRowsColumns->currentIndex(), 4);
    // A heading changed now redraws the 6 x 6 grid, not the 8 x 8 one undone.
    choose("cmbGridRowHeadings", 0);
    EXPECT_EQ(cellsOf(), 6);
    w->mnuUndoClick();
    w->mnuRedoClick();
    EXPECT_EQ(w->cmbGridRowHeadings->currentIndex(), 0);
    EXPECT_EQ(w->cmbGridRowsColumns->currentIndex(), 4);
}

TEST(Grid, ChangesOfAPictureSizedGridKeepTheWholeHistory) {
    // Each grid is as large as the picture: kept whole, three of them would fill the history and
    // push the grid's own adding out of it. Drawn again from its options, every step stays.
    Fixture f;
    auto w = f.Start({f.Photo("photo.jpg", {2000, 1500})});
    TLayerStack& s = w->ImageView1->Stack();
    TIEDocument& doc = w->ImageView1->Document();
    auto choose = [&](int index) {
        w->cmbGridRowsColumns->setCurrentIndex(index);
        emit w->cmbGridRowsColumns->activated(index);
    };
    w->acGrid->trigger();
    ASSERT_EQ(s.LayersCount(), 2);
    std::vector<QImage> drawn{static_cast<const TIEImageLayer*>(s.Layers(1))->Bitmap()};
    for (int index : {0, 3, 6, 1, 7, 2, 5}) {
        choose(index);
        drawn.push_back(static_cast<const TIEImageLayer*>(s.Layers(1))->Bitmap());
    }
    EXPECT_EQ(doc.UndoStack().count(), 8);
    EXPECT_LT(doc.HistoryPixelBytes(), 2000LL * 1500 * 4); // less than one grid beyond the document's
    // Every undo brings back the grid as it was drawn, pixel for pixel, down to no grid at all.
    for (int i = static_cast<int>(drawn.size()) - 2; i >= 0; --i) {
        w->mnuUndoClick();
        ASSERT_EQ(s.LayersCount(), 2);
        EXPECT_TRUE(static_cast<const TIEImageLayer*>(s.Layers(1))->Bitmap() == drawn[static_cast<size_t>(i)]) << i;
    }
    w->mnuUndoClick();
    EXPECT_EQ(s.LayersCount(), 1);
    w->mnuRedoClick();
    w->mnuRedoClick();
    ASSERT_EQ(s.LayersCount(), 2);
    EXPECT_TRUE(static_cast<const TIEImageLayer*>(s.Layers(1))->Bitmap() == drawn[1]);
    // A grid changed by other means (flipped) is no longer what its options draw: kept as it is.
    s.SetLayersCurrent(1);
    w->RefreshControls();
    w->Action("acFlipHorizontal")->trigger();
    const QImage flipped = static_cast<const TIEImageLayer*>(s.Layers(1))->Bitmap();
    ASSERT_FALSE(flipped == drawn[1]);
    choose(4);
    w->mnuUndoClick();
    EXPECT_TRUE(static_cast<const TIEImageLayer*>(s.Layers(1))->Bitmap() == flipped);
}
