// Assistive technology, the keyboard, panels that fit and sharp thumbnails, in the real window offscreen.
#include "EditorFixture.h"
#include "ImageView.h"
#include "LayerListView.h"
#include "Prompt.TextLayerText.h"
#include "Thumbnail.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QMenuBar>
#include <QProcess>
#include <QScrollArea>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

namespace {

// Each test gets its own editor on a 400×300 photo in a fixture folder; it is made the active
// window so that focus and key clicks reach its widgets.
struct Window {
    Fixture f;
    std::unique_ptr<TfrmImageEditor> w;
    Window() {
        w = f.Start({f.Photo("photo.jpg", {400, 300})});
        QApplication::setActiveWindow(w.get());
    }
    TLayerStack& Stack() { return w->ImageView1->Stack(); }
    // Looks a control up by object name, as a button unless another type is given.
    template <typename T = QAbstractButton> T* C(const char* name) { return w->Control<T>(name); }
    // Each trigger of acArrowRight adds one arrow layer above the background, so Stamp(2) leaves
    // three layers, numbered 0 to 2.
    void Stamp(int count) {
        for (int i = 0; i < count; ++i)
            w->Action("acArrowRight")->trigger();
    }
};

// Returns null when the object has no accessible interface or no action interface; callers assert
// on it.
QAccessibleActionInterface* Actions(QObject* o) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(o);
    return iface ? iface->actionInterface() : nullptr;
}

} // namespace

// Each case runs its button through the accessibility action a screen reader would use, then
// checks the effect a mouse click would have. The cases run in order on one window, so by
// btnArrowUp the stack holds the background plus one new arrow, which gives 2.
TEST(Access, EveryButtonDoesThroughItsActionWhatAClickDoes) {
    Window t;
    struct TCase {
        const char* Button;
        bool Toggle; // the action a screen reader offers a checkable button
        std::function<bool(Window&)> Done;
    };
    const TCase cases[] = {
        {"btnEllipse", true,
         [](Window& t) {
             return t.w->ImageView1->Tools().MouseInteractLayers() == Ml(mlCreateShapeLayers) &&
                    t.Stack().Globals().DefaultLayerShape == iesEllipse && t.C("btnEllipse")->isChecked();
         }},
        {"btnPolyline", true,
         [](Window& t) { return t.w->ImageView1->Tools().MouseInteractLayers() == Ml(mlClickCreatePolylineLayers); }},
        {"btnLine", false,
         [](Window& t) { return t.w->ImageView1->Tools().MouseInteractLayers() == Ml(mlClickCreateLineLayers); }},
        {"btnSelect", true, [](Window& t) { return t.C("btnSelect")->isChecked() && !t.w->AddingLayer(); }},
        {"btnArrowUp", false, [](Window& t) { return t.Stack().LayersCount() == 2; }},
        {"cbLineShiftLock", true,
         [](Window& t) { return t.w->ImageView1->Tools().ShiftKeyLock() & Lock(iessShift_LineLock); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Button);
        QAccessibleActionInterface* a = Actions(t.C(c.Button));
        ASSERT_TRUE(a);
        // A checkable button is driven by toggle and a plain one by press; the assertion lists the
        // offered names when the expected one is missing.
        const QString action = c.Toggle ? QAccessibleActionInterface::toggleAction()
                                        : QAccessibleActionInterface::pressAction();
        ASSERT_TRUE(a->actionNames().contains(action)) << a->actionNames().join(',').toStdString();
        a->doAction(action);
        // Lets queued work triggered by the action run before the effect is checked.
        QCoreApplication::processEvents();
        EXPECT_TRUE(c.Done(t));
    }
    // Named as they are shown, and disabled buttons offer nothing to press.
    QAccessibleInterface* ellipse = QAccessible::queryAccessibleInterface(t.C("btnEllipse"));
    // The accessible name is the shown caption, without shortcut text.
    EXPECT_EQ(ellipse->text(QAccessible::Name), "Ellipse");
    EXPECT_TRUE(ellipse->state().checkable);
    t.C("btnLayerMoveUp")->setEnabled(false);
    // Once disabled, the button no longer lists a press action.
    EXPECT_FALSE(Actions(t.C("btnLayerMoveUp"))->actionNames().contains(QAccessibleActionInterface::pressAction()));
}

TEST(Access, AButtonThatOpensAModalWindowReturnsFirst) {
    Window t;
    QAccessibleActionInterface* a = Actions(t.C("btnText"));
    ASSERT_TRUE(a);
    bool shown = false;
    // When the text dialog appears, it is noted and rejected so that the modal loop ends.
    OnDialog<TTextLayerText>(t.w.get(), [&](TTextLayerText& d) {
        shown = true;
        d.reject();
    });
    a->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr); // the call came back before the prompt opened
    // QTRY_VERIFY spins the event loop until the dialog has opened and been rejected.
    QTRY_VERIFY(shown);
}

TEST(Keyboard, TabReachesTheWorkspaceAndTheLayersToolbar) {
    Window t;
    // With the middle layer of three current and none selected, the move-down and align buttons
    // are enabled, so Tab can reach them.
    t.Stamp(2);
    t.Stack().UnSelectAll();
    t.Stack().SetLayersCurrent(1);
    t.w->RefreshControls();
    t.C<QWidget>("btnApply")->setFocus();
    QSet<QWidget*> reached;
    // Collects every widget focus visits, starting from btnApply; the cap of 300 presses ends the
    // loop even if the cycle never comes back, and losing focus ends it early.
    for (int i = 0; i < 300 && QApplication::focusWidget(); ++i) {
        reached.insert(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_TRUE(reached.contains(t.w->ImageView1));
    EXPECT_TRUE(reached.contains(t.C<QWidget>("btnLayerMoveDown"))); // the view left the top layer current
    EXPECT_TRUE(reached.contains(t.C<QWidget>("btnAlignLayerLeft")));
    // Either counts, because the list view may hand its focus to a proxy widget.
    EXPECT_TRUE(reached.contains(t.w->LayerListView1) || reached.contains(t.w->LayerListView1->focusProxy()));
}

TEST(Keyboard, TheWorkspaceMovesDeletesAndStepsThroughLayers) {
    Window t;
    t.Stamp(3);
    TImageView* v = t.w->ImageView1;
    v->setFocus();
    // Tab and Shift+Tab step through the layers; past the last one the focus moves on.
    t.Stack().SetLayersCurrent(1);
    // Inside the workspace, Tab moves the current layer from 1 to 2 and deselects layer 1.
    QTest::keyClick(v, Qt::Key_Tab);
    EXPECT_EQ(t.Stack().LayersCurrent(), 2);
    EXPECT_FALSE(t.Stack().Layers(1)->Selected());
    QTest::keyClick(v, Qt::Key_Tab);
    EXPECT_EQ(t.Stack().LayersCurrent(), 3);
    // Shift+Tab steps back from 3 to 2 and keeps focus in the view; the properties panel's title
    // follows the current layer.
    QTest::keyClick(v, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(t.Stack().LayersCurrent(), 2);
    EXPECT_TRUE(v->hasFocus());
    EXPECT_EQ(t.w->dkpLayerProperties->windowTitle(), "Layer 2 Basic Properties");

    // Arrows move the selected layer by one pixel, with Shift by ten, as one step each.
    TIELayer* layer = t.Stack().Layers(2);
    const QPointF at(layer->PosX(), layer->PosY());
    // Right adds 1 to X and Shift+Down adds 10 to Y, which gives the offset (1, 10); the move
    // enables Apply.
    QTest::keyClick(v, Qt::Key_Right);
    QTest::keyClick(v, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(QPointF(layer->PosX(), layer->PosY()), at + QPointF(1, 10));
    EXPECT_TRUE(t.w->btnApply->isEnabled());

    // Enter opens the current layer's properties.
    bool props = false;
    // Any dialog counts here; it is rejected at once.
    OnDialog<QDialog>(t.w.get(), [&](QDialog& d) {
        props = true;
        d.reject();
    });
    QTest::keyClick(v, Qt::Key_Return);
    EXPECT_TRUE(props);

    // Delete removes it.
    QTest::keyClick(v, Qt::Key_Delete);
    // Three stamped arrows plus the background made 4 layers; Delete leaves 3.
    EXPECT_EQ(t.Stack().LayersCount(), 3);

    // Past the last layer Tab leaves the workspace.
    t.Stack().SetLayersCurrent(t.Stack().LayersCount() - 1);
    // With the top layer current, Tab has no layer left to step to and leaves the view.
    QTest::keyClick(v, Qt::Key_Tab);
    EXPECT_FALSE(v->hasFocus());
}

TEST(Keyboard, EveryToolHasAKeyInItsHintAndTheToolsMenu) {
    Window t;
    QMenu* tools = nullptr;
    QStringList titles;
    // Collects every menu title and picks out the Tools menu by its caption.
    for (QAction* a : t.w->menuBar()->actions()) {
        titles << a->text();
        if (a->text() == "&Tools")
            tools = a->menu();
    }
    ASSERT_TRUE(tools);
    for (const QString& title : titles) {
        // Titles starting with "New Update" are exempt from the mnemonic rule.
        if (!title.startsWith("New Update")) {
            EXPECT_TRUE(title.contains('&')) << title.toStdString(); // each menu opens with Alt and its letter
        }
    }
    QList<QAction*> entries;
    // Submenus are flattened, so a tool is found whether it sits in the menu or one level down.
    for (QAction* a : tools->actions())
        entries << (a->menu() ? a->menu()->actions() : QList<QAction*>{a});
    QSet<QString> keys;
    for (const char* name : {"acSelect", "acEllipse", "acRectangle", "acRoundRectangle", "acLine", "acPolyline", "acText",
                             "acGrid", "acShape", "acBrush", "acErase", "acCrop", "acArrowRight", "acArrowUpLeft"}) {
        SCOPED_TRACE(name);
        QAction* a = t.w->Action(name);
        ASSERT_TRUE(a);
        EXPECT_TRUE(entries.contains(a));
        // Each tool's shortcut must be non-empty and unique, and its tooltip must end with the key
        // in parentheses, in the platform's native text.
        const QString key = a->shortcut().toString(QKeySequence::NativeText);
        ASSERT_FALSE(key.isEmpty());
        EXPECT_FALSE(keys.contains(key)) << key.toStdString();
        keys.insert(key);
        EXPECT_TRUE(a->toolTip().endsWith("(" + key + ")")) << a->toolTip().toStdString();
    }
    // The button's tooltip carries the same key as the action.
    EXPECT_TRUE(t.C("btnEllipse")->toolTip().endsWith("(E)"));

    // The key starts the tool from the workspace; a key whose button is off does nothing.
    t.w->ImageView1->setFocus();
    // E from the workspace checks the Ellipse button and switches the view to creating shape
    // layers.
    QTest::keyClick(t.w->ImageView1, Qt::Key_E);
    EXPECT_TRUE(t.C("btnEllipse")->isChecked());
    EXPECT_EQ(t.w->ImageView1->Tools().MouseInteractLayers(), Ml(mlCreateShapeLayers));
    // A disabled action ignores its key, so the background stays alone below.
    ASSERT_FALSE(t.C("btnBrush")->isEnabled()); // the background picture is not current
    EXPECT_FALSE(t.w->Action("acBrush")->isEnabled());
    // Ctrl+1 adds one arrow, giving 2 layers.
    QTest::keyClick(t.w->ImageView1, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(t.Stack().LayersCount(), 2);
    EXPECT_EQ(t.Stack().CurrentLayer()->Tag(), 0); // the arrow to the right

    // Typing on a selected text layer is text, not a tool key.
    const int text = t.Stack().LayersAdd(ielkText, 10, 10, 100, 40);
    // LayersAdd returns the new layer's index, which is made current.
    t.Stack().SetLayersCurrent(text);
    t.w->ImageView1->setFocus();
    // On a current text layer, E goes into the text editor instead of picking a tool.
    QTest::keyClick(t.w->ImageView1, Qt::Key_E);
    EXPECT_TRUE(t.w->ImageView1->IsEditingText());
}

TEST(Panels, ArrangementKeepsTheCaptionAndTheButtonsHonest) {
    Window t;
    // Layer 1 of 0 to 2 is current, so it can move up once.
    t.Stamp(2);
    t.Stack().UnSelectAll();
    t.Stack().SetLayersCurrent(1);
    t.w->RefreshControls();
    EXPECT_EQ(t.w->dkpLayerProperties->windowTitle(), "Layer 1 Basic Properties");
    // Moving up keeps the moved layer current, now at index 2, and the panel title follows.
    t.C("btnLayerMoveUp")->click();
    EXPECT_EQ(t.Stack().LayersCurrent(), 2);
    EXPECT_EQ(t.w->dkpLayerProperties->windowTitle(), "Layer 2 Basic Properties");
    // Only the background current: nothing to arrange.
    t.Stack().UnSelectAll();
    // The background is made current and unselected, which leaves nothing to arrange.
    t.Stack().SetLayersCurrent(0);
    t.Stack().Layers(0)->SetSelected(false);
    // Only the layer toolbars are refreshed before the buttons are checked.
    t.w->RefreshLayerToolbars();
    for (const char* b : {"btnLayerDelete", "btnLayerMoveUp", "btnLayerMoveDown", "btnLayerMoveToTop",
                          "btnLayerMoveToBottom", "btnAlignLayerLeft", "btnAlignLayerBottom"})
        EXPECT_FALSE(t.C(b)->isEnabled()) << b;
}

TEST(Panels, TheTextListOffersEachTextOnce) {
    Fixture f;
    QFile file(f.dir.filePath("texts.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The list holds "Crack" and "Damp" twice each, with CRLF line ends.
    file.write("Crack\r\nDamp\r\nCrack\r\nMould\r\nDamp\r\n");
    file.close();
    // The window is built directly, so that SetTextItemsPath can point at the file written above
    // before show; layout and recovery go into the fixture's folder.
    auto w = std::make_unique<TfrmImageEditor>(f.store, QStringList{f.Photo()});
    w->SetTextItemsPath(file.fileName());
    w->SetLayoutPath(f.dir.filePath("Layout.xml"));
    w->SetRecoveryFolder(f.dir.filePath("Recovery"));
    w->show();
    auto* list = w->Control<QComboBox>("cmbTextTexts");
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    // Duplicates are dropped and first appearances keep their order.
    EXPECT_EQ(items, QStringList({"Crack", "Damp", "Mould"}));
    // Enter in the box adds nothing to the list.
    list->setEditText("Crack");
    // Enter in the editable box must not append an item: the count stays at 3.
    QTest::keyClick(list->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(list->count(), 3);
}

TEST(Panels, EveryControlHasAnAccessibleName) {
    Window t;
    QStringList unnamed;
    for (QWidget* w : t.w->findChildren<QWidget*>()) {
        // Only interactive widgets and the image view are checked.
        if (!(qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSlider*>(w) ||
              qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QAbstractItemView*>(w) || w == t.w->ImageView1))
            continue;
        // Scroll bars, Qt's own "qt_" parts and widgets in other windows, such as drop-down
        // popups, are skipped.
        if (qobject_cast<QScrollBar*>(w) || w->objectName().startsWith("qt_") ||
            w->parent()->objectName().startsWith("qt_") || w->window() != t.w.get())
            continue; // Qt's own parts of a scroll area, tab bar or dock title, and drop-down lists
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        // The name must contain at least one ASCII letter; an unnamed control is listed by object
        // name, or by class name when it has none.
        const QString name = iface ? iface->text(QAccessible::Name).trimmed() : QString();
        // A name says what the control is for, not a bare sign. (On Linux a drop-down list's name is
        // the value it shows; its label is told through the label's relation.)
        if (!name.contains(QRegularExpression("[A-Za-z]")))
            unnamed << (w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName());
    }
    // The failure message lists every offending control at once.
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(", ").toStdString();
}

// At the designed window size no panel needs to scroll sideways: every row fits the dock.
TEST(Panels, EveryPanelFitsAtTheDesignedSize) {
    Window t;
    // Lets the docks finish their layout before anything is measured.
    QCoreApplication::processEvents();
    QStringList cut;
    QTabWidget* pages = t.w->pgLayerProperties;
    for (int i = 0; i < pages->count(); ++i) {
        // Each page is shown with the other tabs hidden before its width is measured.
        for (int j = 0; j < pages->count(); ++j)
            pages->setTabVisible(j, j == i);
        pages->setCurrentIndex(i);
        QCoreApplication::processEvents();
        auto* scroll = qobject_cast<QScrollArea*>(pages->widget(i));
        ASSERT_TRUE(scroll);
        // The page needs its content's minimum width; it has the viewport's width. When the need
        // is greater, the widest direct child is named to point at the culprit.
        const int need = scroll->widget()->minimumSizeHint().width();
        const int room = scroll->viewport()->width();
        if (need > room) {
            QWidget* widest = nullptr;
            for (QWidget* c : scroll->widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (!widest || c->minimumSizeHint().width() > widest->minimumSizeHint().width())
                    widest = c;
            cut << QStringLiteral("%1 needs %2, has %3 (%4)")
                       .arg(scroll->objectName())
                       .arg(need)
                       .arg(room)
                       .arg(widest ? widest->objectName() : QString());
        }
    }
    for (const char* name : {"tbLayerZPosition", "tbLayerXYPosition"}) {
        auto* bar = t.C<QToolBar>(name);
        // The two layer toolbars fail if their preferred width exceeds the width they were given.
        if (bar->sizeHint().width() > bar->width())
            cut << QStringLiteral("%1 needs %2, has %3").arg(name).arg(bar->sizeHint().width()).arg(bar->width());
    }
    // The pixel ratio is printed so that a failure in the 1.5× run can be told apart.
    const double ratio = t.w->devicePixelRatioF();
    EXPECT_TRUE(cut.isEmpty()) << "at pixel ratio " << ratio << ": " << cut.join("; ").toStdString();
}

TEST(Panels, EveryPanelFitsAtOneAndAHalfTimesScale) {
    // The scaled child process runs this file again, and this guard stops it from starting another
    // child.
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        GTEST_SKIP() << "this is the scaled run itself";
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_SCALE_FACTOR", "1.5");
    p.setProcessEnvironment(env);
    // Reruns this test binary, with only the designed-size test selected, under a 1.5 scale
    // factor.
    p.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=Panels.EveryPanelFitsAtTheDesignedSize"});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    // Checking for "1 test" guards against a filter that matched nothing, which would also exit
    // with 0.
    EXPECT_TRUE(out.contains("1 test")) << out.toStdString();
}

TEST(Shoebox, ThumbnailsAreSharpAndKeepTheirProportions) {
    // A scale bar: four times as wide as high, red on a white list.
    QImage bar(200, 50, QImage::Format_RGB32);
    bar.fill(Qt::red);
    // A 200×50 bar is four times as wide as high. In a 64×64 square at ratio 1, it fills all 64
    // columns but only 16 rows in the middle, so row 32 is red while rows 8 and 55 stay white.
    for (const qreal ratio : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage img = ShoeboxThumbnail(bar, {64, 64}, ratio, Qt::white);
        EXPECT_EQ(img.devicePixelRatio(), ratio);
        // The image has ratio × 64 device pixels a side, for example 96 at 1.5, and carries that
        // ratio.
        EXPECT_EQ(img.size(), (QSizeF(64, 64) * ratio).toSize()); // device pixels, one per screen pixel
        const int side = img.width();
        EXPECT_EQ(img.pixelColor(side / 2, side / 2), QColor(Qt::red));
        EXPECT_EQ(img.pixelColor(side / 2, side / 8), QColor(Qt::white)); // above the bar: not stretched
        EXPECT_EQ(img.pixelColor(side / 2, side - 1 - side / 8), QColor(Qt::white));
        EXPECT_EQ(img.pixelColor(1, side / 2), QColor(Qt::red)); // the full width used
    }
}
