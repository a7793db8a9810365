// Building the window's controls: docks, toolbars, menus, property pages and the bottom strip.
#include "Buttons.h"
#include "ColorBox.h"
#include "FlowLayout.h"
#include "Form.ImageEditor.h"
#include "Icons.h"
#include "ImageView.h"
#include "LayerListView.h"
#include "NumberBox.h"

#include <QAction>
#include <QMenu>
#include <QProgressBar>
#include <QActionGroup>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

#include <memory>

namespace {

// The Line page's start and end combos list these in this order, so an item's combo index is its
// position here.
const QStringList cEndShapes = {"None", "Arrow", "Circle", "Diamond", "Open Arrow", "Reverse Arrow", "Bar", "Dot"};
// Shared by the Line and Polyline pages' style combos, in the same order, so index 0 is Solid on
// both.
const QStringList cLineStyles = {"Solid", "Dash", "Dot", "Dash-Dot", "Dash-Dot-Dot", "Narrow Dash", "Wide Dash"};

// Keeps an action's enabled state that of its button (and of the panel the button is on), so its
// shortcut never starts a tool whose button is off.
class TFollowEnabled : public QObject {
public:
    // Parented to the action, so the filter is deleted along with it. The action takes the
    // button's enabled state once here and then again on each EnabledChange. Qt also sends that
    // event when an ancestor panel is enabled or disabled.
    TFollowEnabled(QAbstractButton* button, QAction* action) : QObject(action), fAction(action) {
        button->installEventFilter(this);
        action->setEnabled(button->isEnabled());
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange)
            fAction->setEnabled(static_cast<QWidget*>(watched)->isEnabled());
        // Returning false only observes the event; the button still handles it as usual.
        return false;
    }

private:
    QAction* fAction;
};

} // namespace

// Creates a menu item and files it in fActions under its object name. An empty shortcut or hint
// leaves the item without one. The hint becomes both the tooltip and the status tip that the hover
// handler in BuildMenus shows.
QAction* TfrmImageEditor::AddAction(QMenu* menu, const QString& name, const QString& caption,
                                    const QKeySequence& shortcut, const QString& hint) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    if (!shortcut.isEmpty())
        a->setShortcut(shortcut);
    if (!hint.isEmpty()) {
        a->setToolTip(hint);
        a->setStatusTip(hint);
    }
    fActions.insert(name, a);
    return a;
}

// Makes a window-level action that the button's click triggers. Because it is added to the window,
// its shortcut works wherever focus is in the window, and the button, a key or a menu item all run
// the same command.
QAction* TfrmImageEditor::ButtonAction(const QString& name, const QString& caption, QAbstractButton* button) {
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    fActions.insert(name, a);
    addAction(a);
    if (button->isCheckable()) {
        // The command reads the button's down state; a key or menu item that triggers the action
        // stands for a click, so the state changes first, as a click would change it.
        auto fromButton = std::make_shared<bool>(false);
        connect(button, &QAbstractButton::clicked, a, [a, fromButton] {
            *fromButton = true;
            a->trigger();
            *fromButton = false;
        });
        connect(a, &QAction::triggered, button, [button, fromButton] {
            if (!*fromButton)
                button->toggle();
        });
    } else {
        // A button with no checked state has nothing to keep in step, so its click simply triggers
        // the action.
        connect(button, &QAbstractButton::clicked, a, &QAction::trigger);
    }
    // Owned by the action, so it needs no other owner.
    new TFollowEnabled(button, a);
    return a;
}

// Creates, registers and adds one icon-only, auto-raised tool button, with the caption as its text
// and tooltip. The caller decides whether the button stays down as a mode (checkable) or acts once
// per click.
QToolButton* TfrmImageEditor::ToolButton(QToolBar* bar, const QString& name, const QString& caption,
                                         const QString& icon, bool checkable) {
    auto* b = Register(new TToolButton, name);
    b->setIcon(ToolIcon(icon));
    b->setText(caption);
    b->setToolTip(caption);
    b->setCheckable(checkable);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    bar->addWidget(b);
    return b;
}

// The order matters. The dock builders must run before addDockWidget and the splits that place
// their docks. BuildWorkspace must come before BuildLayersPanel, which hands ImageView1 to the
// layer list. BuildMenus runs after the panels, so its findChildren pass sees their menus too.
void TfrmImageEditor::BuildControls() {
    setDockNestingEnabled(true);
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks);
    // The workspace panel is the document area; the other three dock around it.
    setCentralWidget(nullptr);
    BuildWorkspace();
    BuildPropertyPages();
    BuildLayersPanel();
    BuildShoeboxPanel();
    addDockWidget(Qt::LeftDockWidgetArea, dkpLayerProperties);
    addDockWidget(Qt::RightDockWidgetArea, dkpLayerWorkspace);
    addDockWidget(Qt::RightDockWidgetArea, dkpImageLayers);
    // The splits give the final layout: properties, workspace and layers side by side from left to
    // right, with the shoebox below the layers.
    splitDockWidget(dkpLayerProperties, dkpLayerWorkspace, Qt::Horizontal);
    splitDockWidget(dkpLayerWorkspace, dkpImageLayers, Qt::Horizontal);
    splitDockWidget(dkpImageLayers, dkpImageObjects, Qt::Vertical);
    // Starting column widths are 237, 535 and 229 pixels, and the layers and shoebox start at 268
    // and 273 pixels high.
    resizeDocks({dkpLayerProperties, dkpLayerWorkspace, dkpImageLayers}, {237, 535, 229}, Qt::Horizontal);
    resizeDocks({dkpImageLayers, dkpImageObjects}, {268, 273}, Qt::Vertical);
    BuildMenus();
    BuildBottomStrip();
    setMinimumSize(930, 400);
    // Adding the menu bar's and status bar's own heights to 620 keeps the same body height
    // whatever the style makes those bars.
    resize(1027, 620 + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
}

// Builds the centre column: a wrapping row of three toolbars above a stack that shows either the
// picture view or a hint for opening a picture. The whole dock starts disabled, and with it every
// button and the view.
void TfrmImageEditor::BuildWorkspace() {
    dkpLayerWorkspace = new QDockWidget(tr("Layer Workspace"), this);
    dkpLayerWorkspace->setObjectName("dkpLayerWorkspace");
    auto* host = new QWidget;
    auto* box = new QVBoxLayout(host);
    box->setContentsMargins(2, 2, 2, 2);
    box->setSpacing(2);
    // The toolbars wrap to a second row in a narrow panel: each keeps all its buttons in sight.
    auto* bars = new TFlowLayout(nullptr, 6);
    auto* tools = Register(new QToolBar(tr("Tools")), "tbTools");
    btnLine = ToolButton(tools, "btnLine", tr("Line"), "line");
    btnText = ToolButton(tools, "btnText", tr("Text"), "text", false); // stamp tools end in Select
    btnEllipse = ToolButton(tools, "btnEllipse", tr("Ellipse"), "ellipse");
    btnGrid = ToolButton(tools, "btnGrid", tr("Grid"), "grid", false);
    btnPolyline = ToolButton(tools, "btnPolyline", tr("Polyline"), "polyline");
    btnShape = ToolButton(tools, "btnShape", tr("Shape"), "triangle");
    pmShapes = new QMenu(btnShape);
    // Each row gives the item's caption, icon, fActions key and the window member that receives
    // the action, so one loop builds all seven items.
    struct TShapeItem {
        const char* Caption;
        const char* Icon;
        const char* Name;
        QAction* TfrmImageEditor::*Member;
    };
    const TShapeItem shapes[] = {{"Triangle", "triangle", "mnuTriangle", &TfrmImageEditor::mnuTriangle},
                                 {"Diamond", "diamond", "mnuDiamond", &TfrmImageEditor::mnuDiamond},
                                 {"Star", "star", "mnuStar5", &TfrmImageEditor::mnuStar5},
                                 {"Comment Left In", "comment-left", "mnuCommentLeftIn", &TfrmImageEditor::mnuCommentLeftIn},
                                 {"Comment Left Out", "comment-left", "mnuCommentLeftOut", &TfrmImageEditor::mnuCommentLeftOut},
                                 {"Comment Right In", "comment-right", "mnuCommentRightIn", &TfrmImageEditor::mnuCommentRightIn},
                                 {"Comment Right Out", "comment-right", "mnuCommentRightOut", &TfrmImageEditor::mnuCommentRightOut}};
    for (int i = 0; i < int(std::size(shapes)); ++i) {
        QAction* a = pmShapes->addAction(ToolIcon(shapes[i].Icon), shapes[i].Caption);
        a->setObjectName(shapes[i].Name);
        // The data is the item's index in shapes, from Triangle at 0 to Comment Right Out at 6, so
        // the chosen shape can be read from the action itself.
        a->setData(i);
        a->setToolTip(shapes[i].Caption);
        a->setStatusTip(shapes[i].Caption);
        fActions.insert(shapes[i].Name, a);
        // Stores the action in the member the row names; for example, Star fills mnuStar5.
        this->*shapes[i].Member = a;
    }
    btnShape->setMenu(pmShapes);
    // MenuButtonPopup splits the button: its face acts as the Shape tool, and its arrow opens
    // pmShapes.
    btnShape->setPopupMode(QToolButton::MenuButtonPopup);
    btnErase = ToolButton(tools, "btnErase", tr("Erase"), "erase");
    btnBrush = ToolButton(tools, "btnBrush", tr("Brush"), "brush");
    btnRoundRectangle = ToolButton(tools, "btnRoundRectangle", tr("Round Rectangle"), "roundrect");
    btnRectangle = ToolButton(tools, "btnRectangle", tr("Rectangle"), "rectangle");
    auto* arrows = Register(new QToolBar(tr("Arrows")), "tbArrows");
    struct TArrowButton {
        const char* Direction;
        const char* Icon;
        QToolButton* TfrmImageEditor::*Member;
    };
    const TArrowButton arrowButtons[] = {
        {"Right", "arrow-r", &TfrmImageEditor::btnArrowRight},
        {"Left", "arrow-l", &TfrmImageEditor::btnArrowLeft},
        {"Up", "arrow-u", &TfrmImageEditor::btnArrowUp},
        {"Down", "arrow-d", &TfrmImageEditor::btnArrowDown},
        {"DownRight", "arrow-dr", &TfrmImageEditor::btnArrowDownRight},
        {"DownLeft", "arrow-dl", &TfrmImageEditor::btnArrowDownLeft},
        {"UpRight", "arrow-ur", &TfrmImageEditor::btnArrowUpRight},
        {"UpLeft", "arrow-ul", &TfrmImageEditor::btnArrowUpLeft},
    };
    // Name and caption come from the direction: "DownRight" gives btnArrowDownRight and "Arrow
    // DownRight".
    for (const TArrowButton& b : arrowButtons)
        this->*b.Member = ToolButton(arrows, QStringLiteral("btnArrow%1").arg(b.Direction),
                                     tr("Arrow %1").arg(b.Direction), b.Icon);
    auto* selector = Register(new QToolBar(tr("Selector")), "tbSelector");
    btnSelect = ToolButton(selector, "btnSelect", tr("Select"), "select");
    // All three bars get the same look: 18-pixel icons, fixed in place, with no spacing or frame,
    // so the flow layout packs them tightly.
    for (QToolBar* bar : {tools, arrows, selector}) {
        bar->setIconSize(QSize(18, 18));
        bar->setMovable(false);
        bar->setStyleSheet(QStringLiteral("QToolBar { spacing: 0px; border: none; }"));
        bars->addWidget(bar);
    }
    box->addLayout(bars);
    ImageView1 = new TImageView(host);
    ImageView1->setObjectName("ImageView1");
    ImageView1->setAccessibleName(tr("Picture"));
    // The view as the editor designs it: its layer options and what the mouse does to layers.
    TToolController& viewTools = ImageView1->Tools();
    viewTools.SetLayerOptions(Lo(loAllowMultiSelect) | Lo(loAutoUndoChangesByUser) | Lo(loAutoPromptForImage) |
                              Lo(loAutoFixBorders) | Lo(loKeyboardShortcuts) | Lo(loDisableTextEditOnDblClick) |
                              Lo(loPropsOnDblClick) | Lo(loResizeOnRotate) | Lo(loDragSelection) |
                              Lo(loShowRotationGrip));
    viewTools.SetMouseInteractLayers(Ml(mlMoveLayers) | Ml(mlResizeLayers) | Ml(mlCreateShapeLayers));
    // Zooming switches auto-fit off instead of re-fitting the picture, as the Auto Fit menu hint
    // tells the user.
    ImageView1->SetDisableAutoFitWhenZoom(true);
    ImageView1->SetInvertWheel(true);
    // With no picture open the workspace says how to open one instead of showing an empty page.
    stkWorkspace = new QStackedWidget;
    stkWorkspace->setObjectName("stkWorkspace");
    // The view is page 0 and the hint label page 1, in the order added. The first widget added is
    // the one shown until the stack is switched.
    stkWorkspace->addWidget(ImageView1);
    // The rich text escapes ">" as "&gt;" so the menu path is not read as markup.
    auto* empty = Register(new QLabel(tr("<p style='font-size:14pt'>No picture is open.</p>"
                                         "<p>Open a photo with <b>File &gt; Open...</b> (Ctrl+O).</p>")),
                           "lblEmptyWorkspace");
    empty->setAlignment(Qt::AlignCenter);
    empty->setWordWrap(true);
    lblEmptyWorkspace = empty;
    stkWorkspace->addWidget(empty);
    box->addWidget(stkWorkspace, 1);
    dkpLayerWorkspace->setWidget(host);
    // A disabled dock disables every child, so the toolbars and the view take no input at start.
    dkpLayerWorkspace->setEnabled(false);
}

// Builds the Layers dock: a toolbar for stacking order and one for alignment, above the layer list
// that is bound to ImageView1.
void TfrmImageEditor::BuildLayersPanel() {
    dkpImageLayers = new QDockWidget(tr("Layers"), this);
    dkpImageLayers->setObjectName("dkpImageLayers");
    auto* host = new QWidget;
    auto* box = new QVBoxLayout(host);
    box->setContentsMargins(2, 2, 2, 2);
    auto* z = Register(new QToolBar(tr("Layer Z-Position")), "tbLayerZPosition");
    auto* xy = Register(new QToolBar(tr("Layer X Y Position")), "tbLayerXYPosition");
    struct TButton {
        QToolBar* Bar;
        const char* Name;
        const char* Caption;
        const char* Hint;
        const char* Icon;
        QToolButton* TfrmImageEditor::*Member;
    };
    using F = TfrmImageEditor;
    // Each row gives the bar, object name, caption, hint, icon and member. The loop passes the
    // caption and hint through tr().
    const TButton buttons[] = {
        {z, "btnLayerDelete", "Delete", "Delete selected layer(s)", "delete", &F::btnLayerDelete},
        {z, "btnLayerMoveUp", "Up", "Move selected layer(s) forward", "up", &F::btnLayerMoveUp},
        {z, "btnLayerMoveDown", "Down", "Move selected layer(s) backward", "down", &F::btnLayerMoveDown},
        {z, "btnLayerMoveToTop", "Top", "Move selected layer(s) all the way forward", "top", &F::btnLayerMoveToTop},
        {z, "btnLayerMoveToBottom", "Bottom", "Move selected layer(s) all the way to the back", "bottom",
         &F::btnLayerMoveToBottom},
        {xy, "btnAlignLayerCenter", "Center", "Horizontally center selected layer(s)", "align-center",
         &F::btnAlignLayerCenter},
        {xy, "btnAlignLayerMiddle", "Middle", "Vertically center selected layer(s)", "align-middle",
         &F::btnAlignLayerMiddle},
        {xy, "btnAlignLayerLeft", "Left", "Move selected layer(s) to the left edge", "align-left",
         &F::btnAlignLayerLeft},
        {xy, "btnAlignLayerRight", "Right", "Move selected layer(s) to the right edge", "align-right",
         &F::btnAlignLayerRight},
        {xy, "btnAlignLayerTop", "Top", "Move selected layer(s) to the top", "align-top", &F::btnAlignLayerTop},
        {xy, "btnAlignLayerBottom", "Bottom", "Move selected layer(s) to the bottom", "align-bottom",
         &F::btnAlignLayerBottom},
    };
    for (const TButton& b : buttons) {
        // false: each of these acts once per click rather than staying down.
        QToolButton* button = ToolButton(b.Bar, b.Name, tr(b.Caption), b.Icon, false);
        // The hint replaces the caption that ToolButton set as the tooltip.
        button->setToolTip(tr(b.Hint));
        // Every layer button starts disabled.
        button->setEnabled(false);
        this->*b.Member = button;
    }
    for (QToolBar* bar : {z, xy}) {
        bar->setIconSize(QSize(18, 18));
        bar->setMovable(false);
    }
    box->addWidget(z);
    box->addWidget(xy);
    LayerListView1 = new TLayerListView(host);
    LayerListView1->setObjectName("LayerListView1");
    LayerListView1->setAccessibleName(tr("Layers"));
    LayerListView1->SetImageView(ImageView1);
    box->addWidget(LayerListView1, 1);
    dkpImageLayers->setWidget(host);
}

void TfrmImageEditor::BuildShoeboxPanel() {
    dkpImageObjects = new QDockWidget(tr("Object Shoebox"), this);
    dkpImageObjects->setObjectName("dkpImageObjects");
    auto* host = new QWidget;
    auto* box = new QVBoxLayout(host);
    box->setContentsMargins(2, 2, 2, 2);
    // An icon grid of 64-pixel items whose entries can be dragged out. Adjust lays the icons out
    // again whenever the dock is resized.
    auto* list = lvObjectShoebox = Register(new QListWidget, "lvObjectShoebox");
    list->setAccessibleName(tr("Object Shoebox"));
    list->setViewMode(QListView::IconMode);
    list->setResizeMode(QListView::Adjust);
    list->setIconSize(QSize(64, 64));
    list->setDragEnabled(true);
    box->addWidget(list, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Insert:")));
    cmbShoeboxInsertStyle = Register(new QComboBox, "cmbShoeboxInsertStyle");
    row->addWidget(cmbShoeboxInsertStyle, 1);
    box->addLayout(row);
    dkpImageObjects->setWidget(host);
}

// Builds the tabbed property pages: one scroll area per tab, each holding a form. The helper
// lambdas append rows to whichever form page() created last, through the shared form pointer, so
// each control lands on the page created just before it. Every tab starts hidden.
void TfrmImageEditor::BuildPropertyPages() {
    dkpLayerProperties = new QDockWidget(tr("Basic Layer Properties"), this);
    dkpLayerProperties->setObjectName("dkpLayerProperties");
    pgLayerProperties = new QTabWidget;
    pgLayerProperties->setObjectName("pgLayerProperties");
    pgLayerProperties->setDocumentMode(true);

    // Helpers that create a control, register it by name and put it on the current form.
    QFormLayout* form = nullptr;
    // Sets form to the new page's layout, so page() must be called before any other helper. It
    // returns the scroll area, which callers keep as the page's member (tsLine and the like).
    auto page = [&](const QString& name, const QString& caption) {
        auto* scroll = Register(new QScrollArea, name);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // Narrow docks put a long row's field under its label instead of cutting it off.
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* content = new QWidget;
        form = new QFormLayout(content);
        // Fields grow to the row's width, and WrapLongRows moves a field below its label when the
        // two do not fit side by side.
        form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        form->setRowWrapPolicy(QFormLayout::WrapLongRows);
        scroll->setWidget(content);
        pgLayerProperties->addTab(scroll, caption);
        return static_cast<QWidget*>(scroll);
    };
    // A colour box; with a check box's name, the box is used only when that is checked (use receives it).
    auto colour = [&](const QString& check, const QString& caption, const QString& box, QCheckBox** use = nullptr) {
        auto* c = Register(new TColorBox, box);
        // fColourBoxes keeps every colour box made here, in creation order.
        fColourBoxes.append(c);
        // Named by what it is for, where the platform names a list by its name rather than its value.
        c->setAccessibleName(QString(caption).remove('&').remove(':').trimmed());
        if (check.isEmpty()) {
            form->addRow(caption, c);
        } else {
            auto* cb = Register(new TCheckBox(caption), check);
            form->addRow(cb, c);
            // The colour box tracks only later toggles of its check box; nothing here sets its
            // state from the box's current check.
            connect(cb, &QCheckBox::toggled, c, &QWidget::setEnabled);
            if (use)
                *use = cb;
        }
        return c;
    };
    auto number = [&](const QString& name, const QString& caption, int low, int high) {
        auto* n = Register(new TNumberBox, name);
        n->setRange(low, high);
        n->SetLargeStep(2); // Page Up / Page Down; the two Line boxes take 5
        form->addRow(caption, n);
        return n;
    };
    auto check = [&](const QString& name, const QString& caption) {
        auto* c = Register(new TCheckBox(caption), name);
        form->addRow(c);
        return c;
    };
    // Sized for at least six characters rather than the longest item, so a long entry does not
    // widen the dock. The items keep their list order as their indices.
    auto combo = [&](const QString& name, const QString& caption, const QStringList& items) {
        auto* c = Register(new QComboBox, name);
        c->addItems(items);
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        c->setMinimumContentsLength(6);
        form->addRow(caption, c);
        return c;
    };
    // All radio buttons on one page share that page's content widget as parent, so Qt's
    // auto-exclusivity makes each page's pair exclusive: Resizing and Editing, or Shrink and Word
    // Wrap.
    auto radio = [&](const QString& name, const QString& caption) {
        auto* r = Register(new TRadioButton(caption), name);
        form->addRow(r);
        return r;
    };
    // An empty hint leaves the button without a tooltip.
    auto button = [&](const QString& name, const QString& caption, const QString& hint = {}) {
        auto* b = Register(new TPushButton(caption), name);
        b->setToolTip(hint);
        form->addRow(b);
        return b;
    };
    auto track = [&](const QString& name, const QString& caption, int low, int high) {
        auto* t = Register(new QSlider(Qt::Horizontal), name);
        t->setRange(low, high);
        form->addRow(caption, t);
        return t;
    };
    // Wrapped rich text in the palette's mid colour, so notes read as secondary to the controls
    // and may use markup such as &deg; and <br>.
    auto help = [&](const QString& text) {
        auto* l = new QLabel(text);
        l->setWordWrap(true);
        l->setTextFormat(Qt::RichText);
        l->setStyleSheet("color: palette(mid);");
        form->addRow(l);
    };
    // The four pages of framed shapes share their controls, named after the page.
    // No limit where the tables give none; a box's own range only keeps a typed value an integer.
    constexpr int cUnlimited = 1000000;
    // Fills one TFramedShapePage with the controls that every framed shape shares, building names
    // from kind. For example, kind "Ellipse" gives the tab tsEllipse, nbEllipseWidth, and
    // clrEllipseFillColor with its check box cbEllipseFillColor.
    auto shapePage = [&](TFramedShapePage& p, const QString& kind, const QString& caption, const QString& rotation,
                         const QString& article) {
        p.Kind = kind;
        p.Tab = page("ts" + kind, caption);
        p.Width = number("nb" + kind + "Width", tr("Width:"), 0, cUnlimited);
        p.Height = number("nb" + kind + "Height", tr("Height:"), 0, cUnlimited);
        p.FillColor = colour("cb" + kind + "FillColor", tr("Fill Color:"), "clr" + kind + "FillColor", &p.UseFill);
        p.BorderColor = colour("cb" + kind + "Border", tr("Border:"), "clr" + kind + "BorderColor", &p.UseBorder);
        p.BorderWidth = number("nb" + kind + "BorderWidth", tr("Border Width:"), 1, 999);
        p.EnableInsideRotation = check("cb" + kind + "EnableInsideRotation", rotation);
        p.AltLock = check("cb" + kind + "AltLock", tr("Alt Lock (maintain aspect ratio)"));
        help(tr("Hold Alt key to maintain aspect ratio as you resize"));
        // %1 is the kind and %2 the article, so Arrow with "an" reads "be an Arrow layer type".
        help(tr("You can also convert the %1 to an Image layer type in order to add a soft shadow or to do full "
                "rotation.  Note: You would no longer be able to change its %1 properties since it would no longer "
                "be %2 %1 layer type.")
                 .arg(kind, article));
        p.ConvertToImage = button("btn" + kind + "ConvertToImage", tr("Convert to an Image layer..."));
    };

    // Tabs are added in this order, which fixes their indices: Arrow, Line, Rectangle, Ellipse,
    // Text, Grid, Image, Shape, Polyline, Erase and Brush, eleven in all.
    shapePage(pArrow, "Arrow", tr("Arrow"), tr("Enable Arrow rotation within frame"), "an");

    // Line, Text and Polyline are built inline because their controls differ. Many of their
    // widgets are kept both in the page struct and in a window member.
    pLine.Tab = tsLine = page("tsLine", tr("Line"));
    pLine.LineColor = clrLineColor = colour({}, tr("Line Color:"), "clrLineColor");
    pLine.LineWidth = nbLineWidth = number("nbLineWidth", tr("Line Width:"), 1, 999);
    pLine.LineWidth->SetLargeStep(5);
    pLine.StartShape = cmbLineStartShape = combo("cmbLineStartShape", tr("Start Shape:"), cEndShapes);
    pLine.EndShape = cmbLineEndShape = combo("cmbLineEndShape", tr("End Shape:"), cEndShapes);
    pLine.ShapeFillColor = colour("cbLineShapeFillColor", tr("Shape Fill Color:"), "clrLineShapeFillColor",
                                  &pLine.UseShapeFill);
    // Read only after colour() has filled UseShapeFill through its out parameter.
    cbLineShapeFillColor = pLine.UseShapeFill;
    pLine.ShapeSize = nbLineShapeSize = number("nbLineShapeSize", tr("Shape Size:"), 0, 999);
    pLine.ShapeSize->SetLargeStep(5);
    pLine.LineStyle = cmbLineStyle = combo("cmbLineStyle", tr("Line Style:"), cLineStyles);
    pLine.Resizing = radio("rbLineResizing", tr("Enable Line Resizing"));
    // Only the Editing button also gets a window member; the Resizing button is reached through
    // pLine.
    pLine.Editing = rbLineEditing = radio("rbLineEditing", tr("Enable Line Editing"));
    pLine.EnableInsideRotation = cbLineEnableInsideRotation =
        check("cbLineEnableInsideRotation", tr("Enable line rotation within frame"));
    pLine.ShiftLock = check("cbLineShiftLock", tr("Shift Lock (force 45º angles)"));
    help(tr("Hold Shift key to force 45&deg; angle increments"));

    shapePage(pRectangle, "Rectangle", tr("Rectangle"), tr("Enable rectangle rotation within frame"), "a");

    shapePage(pEllipse, "Ellipse", tr("Ellipse"), tr("Enable ellipse rotation within frame"), "an");

    pText.Tab = tsText = page("tsText", tr("Text"));
    pText.Texts = cmbTextTexts = combo("cmbTextTexts", tr("Text:"), {});
    // Editable, so the user can type text that is not in the list.
    pText.Texts->setEditable(true);
    // Enter in the box ends the typing; it adds no entry to the list (the list is the stock texts).
    pText.Texts->setInsertPolicy(QComboBox::NoInsert);
    pText.ManageText = button("btnTextManageText", tr("Manage Texts..."), tr("Manage Text"));
    pText.FontName = txtTextFont = Register(new QLabel, "txtTextFont");
    // Only the Font... button beside this label changes the font; the label just shows its name.
    pText.FontName->setWordWrap(true); // a long font name must not widen the panel
    form->addRow(tr("Font:"), pText.FontName);
    pText.Font = button("btnTextFont", tr("Font..."), tr("Set Font Attributes"));
    pText.FontColor = clrTextFontColor = colour({}, tr("Color:"), "clrTextFontColor");
    pText.StyleBorderColor = clrTextStyleBorderColor =
        colour("cbTextStyleBorder", tr("Text Border:"), "clrTextStyleBorderColor", &pText.UseStyleBorder);
    cbTextStyleBorder = pText.UseStyleBorder;
    pText.StyleBorderWidth = nbTextStyleBorderWidth =
        number("nbTextStyleBorderWidth", tr("Text Border Width:"), 1, 999);
    pText.FillColor = colour("cbTextFillColor", tr("Background Fill Color:"), "clrTextFillColor", &pText.UseFill);
    cbTextFillColor = pText.UseFill;
    pText.BorderColor = colour("cbTextBorder", tr("Background Border:"), "clrTextBorderColor", &pText.UseBorder);
    cbTextBorder = pText.UseBorder;
    pText.BorderWidth = nbTextBorderWidth = number("nbTextBorderWidth", tr("Border Width:"), 1, 999);
    pText.Shrink = radio("rbTextShrink", tr("Text Shrink"));
    pText.WordWrap = radio("rbWordWrap", tr("Word Wrap"));
    pText.EnableInsideRotation = cbTextEnableInsideRotation =
        check("cbTextEnableInsideRotation", tr("Enable text rotation within frame"));
    help(tr("You can also convert the Text to an Image layer type in order to add a soft shadow or to do full "
            "rotation.  Note: You would no longer be able to change its Text properties since it would no longer "
            "be a Text layer type."));
    pText.ConvertToImage = button("btnTextConvertToImage", tr("Convert to an Image layer..."));

    tsGrid = page("tsGrid", tr("Grid"));
    QStringList sizes;
    // Gives the sizes "2 x 2" to "9 x 9", so an item's size is its index plus 2 (index 3 is "5 x
    // 5").
    for (int n = 2; n <= 9; ++n)
        sizes << QStringLiteral("%1 x %1").arg(n);
    cmbGridRowsColumns = combo("cmbGridRowsColumns", tr("Rows x Columns:"), sizes);
    clrGridLineColor = colour({}, tr("Line Color:"), "clrGridLineColor");
    nbGridLineWidth = number("nbGridLineWidth", tr("Line Width:"), 1, 999);
    // The heading choices are indexed None 0, Alpha 1, Numeric 2, the same for rows and columns.
    cmbGridRowHeadings = combo("cmbGridRowHeadings", tr("Row Headings:"), {tr("None"), tr("Alpha"), tr("Numeric")});
    cmbGridColumnHeadings =
        combo("cmbGridColumnHeadings", tr("Column Headings:"), {tr("None"), tr("Alpha"), tr("Numeric")});
    clrGridHeadingColor = colour({}, tr("Heading Color:"), "clrGridHeadingColor");
    cbGridSoftShadow = check("cbGridSoftShadow", tr("Add Shadow"));

    tsImage = page("tsImage", tr("Image"));
    btnRotateRight = button("btnRotateRight", tr("Rotate Right"), tr("Rotate Right (clockwise)"));
    btnRotateRight->setIcon(ToolIcon("rotate-right"));
    btnRotateLeft = button("btnRotateLeft", tr("Rotate Left"), tr("Rotate Left (counter-clockwise)"));
    btnRotateLeft->setIcon(ToolIcon("rotate-left"));
    btnFlipHorizontal = button("btnFlipHorizontal", tr("Flip Horizontal"), tr("Flip Horizontally (left-right)"));
    btnFlipHorizontal->setIcon(ToolIcon("flip-h"));
    btnFlipVertical = button("btnFlipVertical", tr("Flip Vertical"), tr("Flip Vertically (top-bottom)"));
    btnFlipVertical->setIcon(ToolIcon("flip-v"));
    btnFullRotate = button("btnFullRotate", tr("Rotate"), tr("Rotate (variable rotation)"));
    // Rotate and Crop are checkable, so each stays down while its mode is on. Apply Crop and Undo
    // Crop start disabled.
    btnFullRotate->setCheckable(true);
    btnFullRotate->setIcon(ToolIcon("rotate"));
    btnImageCrop = button("btnImageCrop", tr("Crop"), tr("Crop Image"));
    btnImageCrop->setCheckable(true);
    btnImageCrop->setIcon(ToolIcon("crop"));
    btnApplyCrop = button("btnApplyCrop", tr("Apply Crop"));
    btnApplyCrop->setEnabled(false);
    btnCropUndo = button("btnCropUndo", tr("Undo Crop"));
    btnCropUndo->setEnabled(false);
    // Member pointers let one loop build three identical rows. Each row is a -100 to 100 slider
    // labelled, for example, "Brightness: 0", with - and + buttons beneath it.
    struct TAdjustment {
        const char* What;
        QSlider* TfrmImageEditor::*Track;
        QLabel* TfrmImageEditor::*Label;
        QPushButton* TfrmImageEditor::*Down;
        QPushButton* TfrmImageEditor::*Up;
    };
    using F = TfrmImageEditor;
    const TAdjustment adjustments[] = {
        {"Brightness", &F::trkBrightness, &F::lblBrightness, &F::btnBrightnessDown, &F::btnBrightnessUp},
        {"Contrast", &F::trkContrast, &F::lblContrast, &F::btnContrastDown, &F::btnContrastUp},
        {"Saturation", &F::trkSaturation, &F::lblSaturation, &F::btnSaturationDown, &F::btnSaturationUp},
    };
    for (const TAdjustment& a : adjustments) {
        const QString what = QLatin1String(a.What);
        auto* t = this->*a.Track = Register(new QSlider(Qt::Horizontal), "trk" + what);
        t->setRange(-100, 100);
        t->setAccessibleName(what);
        form->addRow(this->*a.Label = Register(new QLabel(tr("%1: 0").arg(what)), "lbl" + what), t);
        // Ticks every 20 give 11 marks, from -100 to 100.
        t->setTickInterval(20);
        t->setTickPosition(QSlider::TicksBelow);
        // A page step of 1 instead of Qt's default 10, so a click on the groove moves the value
        // one unit, as a - or + button click does.
        t->setPageStep(1);
        auto* row = new QHBoxLayout;
        QPushButton* down = this->*a.Down = Register(new TPushButton("-"), "btn" + what + "Down");
        QPushButton* up = this->*a.Up = Register(new TPushButton("+"), "btn" + what + "Up");
        down->setToolTip(tr("Decrease %1").arg(what));
        up->setToolTip(tr("Increase %1").arg(what));
        down->setAccessibleName(down->toolTip()); // "-" and "+" say nothing to a screen reader
        up->setAccessibleName(up->toolTip());
        row->addWidget(down);
        row->addWidget(up);
        form->addRow(row);
    }
    {
        // The labels' column holds the widest value any of them shows, so the sliders stay put
        // while a value is dragged.
        int widest = 0;
        for (const TAdjustment& a : adjustments)
            widest = std::max(widest, (this->*a.Label)->fontMetrics().horizontalAdvance(tr("%1: %2").arg(a.What).arg(-100)));
        for (const TAdjustment& a : adjustments)
            (this->*a.Label)->setMinimumWidth(widest);
    }
    btnImageAddShadow = button("btnImageAddShadow", tr("Add Shadow"));
    btnImageAddBorder = button("btnImageAddBorder", tr("Add Border"));
    // The label shows a link; its tooltip tells the user what clicking it does.
    auto* settingsLink = lnkImageBorderSettings =
        Register(new QLabel(tr("<a href=\"#\">Settings...</a>")), "lnkImageBorderSettings");
    {
        // A link in a disabled panel looks disabled too.
        QPalette palette = settingsLink->palette();
        palette.setColor(QPalette::Disabled, QPalette::Link, palette.color(QPalette::Disabled, QPalette::WindowText));
        settingsLink->setPalette(palette);
    }
    settingsLink->setToolTip(tr("Click to set border styling"));
    form->addRow(settingsLink);
    help(tr("<b>Crop Process:</b><ul><li>Click the toolbar crop button (starts or cancels crop process)</li>"
            "<li>Click image and drag to select the area to keep</li><li>Resize and rotate the cropping grid as "
            "needed</li><li>Click the [Apply Crop] button below</li></ul>"));

    shapePage(pShape, "Shape", tr("Shape"), tr("Enable shape rotation within frame"), "a");

    pPolyline.Tab = tsPolyline = page("tsPolyline", tr("Polyline"));
    pPolyline.LineColor = clrPolylineColor = colour({}, tr("Line Color:"), "clrPolylineColor");
    pPolyline.LineWidth = nbPolylineWidth = number("nbPolylineWidth", tr("Line Width:"), 1, 999);
    pPolyline.AutoClose = combo("cmbPolylineAutoClose", tr("Auto-Close Polylines as a Polygon:"),
                                {tr("Never"), tr("If end point is near start"), tr("Always")});
    // The "near" distance runs from 10 to 999 pixels and shows a " pixels" suffix in the box.
    pPolyline.AutoCloseDistance = number("nbPolylineAutoCloseDistance", tr("'near' is within"), 10, 999);
    pPolyline.AutoCloseDistance->setSuffix(tr(" pixels"));
    pPolyline.FillColor = colour("cbPolylineFillColor", tr("Fill Color:"), "clrPolylineFillColor", &pPolyline.UseFill);
    cbPolylineFillColor = pPolyline.UseFill;
    pPolyline.LineStyle = cmbPolylineStyle = combo("cmbPolylineStyle", tr("Line Style:"), cLineStyles);
    pPolyline.Resizing = radio("rbPolylineResizing", tr("Enable Polyline Resizing"));
    pPolyline.Editing = rbPolylineEditing = radio("rbPolylineEditing", tr("Enable Polyline Editing"));
    pPolyline.EnableInsideRotation = cbPolylineEnableInsideRotation =
        check("cbPolylineEnableInsideRotation", tr("Enable polyline rotation within frame"));
    // Polyline's three key locks sit together in a group box and are made directly rather than
    // through check(), which would give each its own form row.
    auto* locks = new QGroupBox(tr("Key Locks"));
    auto* lockBox = new QVBoxLayout(locks);
    pPolyline.ShiftLock = Register(new TCheckBox(tr("Shift Lock (force 45º angles)")), "cbPolylineShiftLock");
    pPolyline.CtrlLock = Register(new TCheckBox(tr("Ctrl Lock (delete points)")), "cbPolylineCtrlLock");
    pPolyline.AltLock = Register(new TCheckBox(tr("Alt Lock (convert to curve)")), "cbPolylineAltLock");
    for (QCheckBox* c : {pPolyline.ShiftLock, pPolyline.CtrlLock, pPolyline.AltLock})
        lockBox->addWidget(c);
    form->addRow(locks);
    help(tr("Click on a line to add a new point<br>Ctrl+Click on a point to delete it<br>Hold Shift key to force "
            "45&deg; angle increments<br>Hold ALT key to convert a point to a curve between its two adjacent "
            "points as you move it"));

    tsErase = page("tsErase", tr("Erase"));
    nbEraserWidth = number("nbEraserWidth", tr("Eraser Width:"), 1, 999);
    cmbEraserShape = combo("cmbEraserShape", tr("Eraser Shape:"), {tr("Circle"), tr("Rectangle")});
    // Eraser opacity runs from 0 to 100, while brush transparency below runs from 0 to 255.
    trkEraserOpacity = track("trkEraserOpacity", tr("Eraser Opacity:"), 0, 100);

    tsBrush = page("tsBrush", tr("Brush"));
    clrBrushColor = colour({}, tr("Brush Color:"), "clrBrushColor");
    // Of the colour boxes made here, only the brush's gets SetIncludeNone.
    clrBrushColor->SetIncludeNone(true);
    nbBrushWidth = number("nbBrushWidth", tr("Brush Width:"), 1, 999);
    cmbBrushShape = combo("cmbBrushShape", tr("Brush Shape:"), {tr("Circle"), tr("Rectangle")});
    cmbBrushFill = combo("cmbBrushFill", tr("Brush Fill:"),
                         {tr("Solid"), tr("Gradient"), tr("Spray"), tr("Textured"), tr("Centered Texture"),
                          tr("Textured Spray")});
    cbBrushAntiAlias = check("cbBrushAntiAlias", tr("Anti-Alias"));
    trkBrushTransparency = track("trkBrushTransparency", tr("Transparency:"), 0, 255);

    // The dock is never narrower than its widest row (with room for the vertical scroll bar): no
    // page cuts a control at its right edge or scrolls sideways.
    for (int i = 0; i < pgLayerProperties->count(); ++i) {
        // Every tab is a scroll area made by page(). With NoFrame the frame width is 0, so a form
        // needing 220 pixels with a 16-pixel scroll bar gets a minimum of 236.
        auto* scroll = qobject_cast<QScrollArea*>(pgLayerProperties->widget(i));
        if (scroll && scroll->widget())
            scroll->setMinimumWidth(scroll->widget()->minimumSizeHint().width() +
                                    scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll) +
                                    2 * scroll->frameWidth());
    }
    // Every tab starts hidden, so the dock shows no page until one is made visible again.
    for (int i = 0; i < pgLayerProperties->count(); ++i)
        pgLayerProperties->setTabVisible(i, false);
    // The Image page also starts disabled, apart from being hidden.
    tsImage->setEnabled(false);
    dkpLayerProperties->setWidget(pgLayerProperties);
}

// Builds File, Edit, Settings and Help, plus a top-level update menu that starts hidden. Each item
// goes through AddAction, so it is in fActions by name. Save, Save As, Undo and Redo start
// disabled.
void TfrmImageEditor::BuildMenus() {
    mnuFile = menuBar()->addMenu(tr("&File"));
    mnuOpen = AddAction(mnuFile, "mnuOpen", tr("Open..."), QKeySequence::Open);
    mnuOpenImageLayer = AddAction(mnuFile, "mnuOpenImageLayer", tr("Open Image Layer..."));
    // Open uses the platform's standard key, while Save is bound to Ctrl+S directly.
    mnuSave = AddAction(mnuFile, "mnuSave", tr("Save"), QKeySequence(Qt::CTRL | Qt::Key_S));
    mnuSave->setEnabled(false);
    mnuSaveAs = AddAction(mnuFile, "mnuSaveAs", tr("Save As..."));
    mnuSaveAs->setEnabled(false);
    mnuFile->addSeparator();
    mnuExit = AddAction(mnuFile, "mnuExit", tr("E&xit"), {}, tr("Exit the Image Editor"));

    mnuEdit = menuBar()->addMenu(tr("&Edit"));
    mnuUndo = AddAction(mnuEdit, "mnuUndo", tr("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    mnuUndo->setEnabled(false);
    mnuRedo = AddAction(mnuEdit, "mnuRedo", tr("Redo"), QKeySequence(Qt::CTRL | Qt::Key_Y));
    mnuRedo->setEnabled(false);
    mnuEdit->addSeparator();
    mnuAutoFit = AddAction(mnuEdit, "mnuAutoFit", tr("Auto Fit Image in Workspace"), QKeySequence(Qt::CTRL | Qt::Key_F),
                           tr("Enable Auto Fit (zoom automatically turns this off)"));
    mnuAutoFit->setCheckable(true);
    ZoomImagetoActualSize1 = AddAction(mnuEdit, "ZoomImagetoActualSize1", tr("Zoom Image to Actual Size"),
                                       QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F));

    mnuSettings = menuBar()->addMenu(tr("&Settings"));
    mnuSaveDesktopLayout = AddAction(mnuSettings, "mnuSaveDesktopLayout", tr("Save Desktop Layout..."));
    mnuResetLayoutToDefault =
        AddAction(mnuSettings, "mnuResetLayoutToDefault", tr("Reset Desktop Layout to Default..."));
    mnuSettings->addSeparator();
    mnuShowRulers = AddAction(mnuSettings, "mnuShowRulers", tr("Show Rulers"));
    mnuShowRulers->setCheckable(true);
    // unitGroup makes the four units exclusive. Each item passes its index to mnuUnitsClick
    // (Pixels 0 through Centimeters 3), and fUnitItems keeps the items in that order.
    QMenu* units = mnuSettings->addMenu(tr("Ruler Units"));
    auto* unitGroup = new QActionGroup(this);
    const QStringList unitNames = {tr("Pixels"), tr("Inches"), tr("Millimeters"), tr("Centimeters")};
    for (int i = 0; i < unitNames.size(); ++i) {
        QAction* a = AddAction(units, "mnuUnits" + QString::number(i), unitNames[i]);
        a->setCheckable(true);
        unitGroup->addAction(a);
        fUnitItems.append(a);
        connect(a, &QAction::triggered, this, [this, i] { mnuUnitsClick(i); });
    }
    mnuColors = mnuSettings->addMenu(tr("Available Colors"));
    const QStringList colourGroups = {tr("Standard"), tr("Extended"), tr("System")};
    // The three colour-set items are checkable but belong to no action group. fColorItems holds
    // them by tag: Standard 0, Extended 1, System 2.
    for (int tag = 0; tag < 3; ++tag) {
        QAction* a = fColorItems[tag] = AddAction(mnuColors, "mnuColors" + QString::number(tag), colourGroups[tag]);
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, tag] { mnuColorsClick(tag); });
    }
    // aboutToShow runs Colors1Click each time the submenu is about to open.
    connect(mnuColors, &QMenu::aboutToShow, this, &TfrmImageEditor::Colors1Click);
    mnuCropRatio = mnuSettings->addMenu(tr("Crop Tool Aspect Ratio"));
    auto* cropGroup = new QActionGroup(this);
    const QStringList ratios = {tr("Unlocked"), QStringLiteral("1:1"), QStringLiteral("4:3"), QStringLiteral("16:9")};
    // Crop tags are Unlocked 0, 1:1 1, 4:3 2 and 16:9 3, exclusive through cropGroup.
    for (int tag = 0; tag < 4; ++tag) {
        QAction* a = fCropItems[tag] = AddAction(mnuCropRatio, "mnuCrop" + QString::number(tag), ratios[tag]);
        a->setCheckable(true);
        cropGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, tag] { mnuCropClick(tag); });
    }
    connect(mnuCropRatio, &QMenu::aboutToShow, this, &TfrmImageEditor::mnuCropToolAspectRatioClick);
    mnuERDrawMode = mnuSettings->addMenu(tr("Ellipse/Rectangle Mode"));
    auto* modeGroup = new QActionGroup(this);
    const QStringList modes = {tr("Toggle to Select mode after completion"), tr("Stay in Draw mode after completion")};
    // Tag 0 switches back to Select after an ellipse or rectangle is drawn; tag 1 stays in Draw
    // mode.
    for (int tag = 0; tag < 2; ++tag) {
        QAction* a = fERDrawModeItems[tag] =
            AddAction(mnuERDrawMode, "mnuERDrawMode" + QString::number(tag), modes[tag]);
        a->setCheckable(true);
        modeGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, tag] { mnuERDrawMode_SelectClick(tag); });
    }
    connect(mnuERDrawMode, &QMenu::aboutToShow, this, &TfrmImageEditor::mnuERDrawModeClick);
    mnuSettings->addSeparator();
    mnuOpenObjectShoebox = AddAction(mnuSettings, "mnuOpenObjectShoebox", tr("Open Object Shoebox in File Explorer"));

    mnuHelp = menuBar()->addMenu(tr("&Help"));
    mnuCheckForUpdates = AddAction(mnuHelp, "mnuCheckForUpdates", tr("Check for Updates"));
    mnuVantrelHomePage = AddAction(mnuHelp, "mnuVantrelHomePage", tr("Vantrel Home Page"));
    mnuAbout = AddAction(mnuHelp, "mnuAbout", tr("About"));
    // Hiding its menu action keeps the whole menu, title included, off the bar.
    mnuNewUpdate = menuBar()->addMenu(tr("New Update Available"));
    mnuDownload = AddAction(mnuNewUpdate, "mnuDownload", tr("Download"));
    mnuNewUpdate->menuAction()->setVisible(false);

    connect(mnuOpen, &QAction::triggered, this, &TfrmImageEditor::mnuOpenClick);
    connect(mnuOpenImageLayer, &QAction::triggered, this, &TfrmImageEditor::mnuOpenImageLayerClick);
    connect(mnuSave, &QAction::triggered, this, &TfrmImageEditor::mnuSaveClick);
    connect(mnuSaveAs, &QAction::triggered, this, &TfrmImageEditor::mnuSaveAsClick);
    connect(mnuExit, &QAction::triggered, this, &TfrmImageEditor::mnuExitClick);
    connect(mnuUndo, &QAction::triggered, this, &TfrmImageEditor::mnuUndoClick);
    connect(mnuRedo, &QAction::triggered, this, &TfrmImageEditor::mnuRedoClick);
    // Edit runs mnuEditClick each time it is about to open.
    connect(mnuEdit, &QMenu::aboutToShow, this, &TfrmImageEditor::mnuEditClick);
    connect(mnuAutoFit, &QAction::triggered, this, &TfrmImageEditor::mnuAutoFitClick);
    connect(ZoomImagetoActualSize1, &QAction::triggered, this, &TfrmImageEditor::ZoomImagetoActualSize1Click);
    connect(mnuShowRulers, &QAction::triggered, this, &TfrmImageEditor::mnuShowRulersClick);
    connect(mnuSaveDesktopLayout, &QAction::triggered, this, &TfrmImageEditor::mnuSaveDesktopLayoutClick);
    connect(mnuResetLayoutToDefault, &QAction::triggered, this, &TfrmImageEditor::mnuResetLayoutToDefaultClick);
    connect(mnuVantrelHomePage, &QAction::triggered, this, &TfrmImageEditor::mnuVantrelHomePageClick);
    connect(mnuAbout, &QAction::triggered, this, &TfrmImageEditor::mnuAboutClick);
    // Menu hints: the hovered item's hint in the status bar.
    for (QMenu* m : findChildren<QMenu*>())
        connect(m, &QMenu::hovered, this, [this](QAction* a) { statusBar()->showMessage(a->statusTip(), 3000); });
}

// Builds the strip that fills the status bar: a note that gives way to status messages, a hidden
// progress bar, the grip-size controls, and the Apply, OK and Cancel buttons.
void TfrmImageEditor::BuildBottomStrip() {
    auto* strip = new QWidget;
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(6, 2, 6, 2);
    auto* note = new QLabel(tr("<b>Notes:</b> Use two fingers to pan/scroll the image and to pinch zoom, and "
                               "double-click a layer object for its advanced layer properties.  Use Shift-Click to "
                               "select additional layers."));
    note->setTextFormat(Qt::RichText);
    note->setWordWrap(true);
    // The strip takes the whole status bar, so the bar's own messages (what is under way, menu
    // hints, a picture opened only in part) are shown here, in the note's place while they last.
    // Both on one stack: the strip keeps its height, and the picture above it its place.
    auto* message = Register(new QLabel, "lblStatusMessage");
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    auto* notes = new QStackedWidget;
    notes->addWidget(note);
    notes->addWidget(message);
    row->addWidget(notes, 1);
    connect(statusBar(), &QStatusBar::messageChanged, this, [notes, note, message](const QString& text) {
        message->setText(text);
        // An empty text, whether cleared or timed out, brings the note back. For example, a menu
        // hint shows for 3 seconds and then the note returns.
        notes->setCurrentWidget(text.isEmpty() ? note : message);
    });
    fProgress = new QProgressBar;
    // A 0 to 100 range, hidden until some task shows it.
    fProgress->setRange(0, 100);
    fProgress->setMaximumWidth(140);
    fProgress->hide();
    row->addWidget(fProgress);
    // The label starts at 5, matching the slider's starting value, which is also its minimum.
    lblGripSize = Register(new QLabel(tr("Grip Size: %1").arg(5)), "lblGripSize");
    row->addWidget(lblGripSize);
    auto* down = btnGripSizeDown = Register(new TToolButton, "btnGripSizeDown");
    down->setText("-");
    down->setAccessibleName(tr("Smaller Grips"));
    trkGripSize = Register(new QSlider(Qt::Horizontal), "trkGripSize");
    trkGripSize->setRange(5, 25);
    trkGripSize->setSingleStep(1);
    // Single and page steps of 1 move keys and groove clicks one size at a time. Ticks every 2
    // fall at 5, 7, … 25.
    trkGripSize->setPageStep(1);
    trkGripSize->setTickInterval(2);
    trkGripSize->setTickPosition(QSlider::TicksBelow);
    // 5 is already the minimum, and trkGripSizeChange is connected only at the end, so no handler
    // runs during building.
    trkGripSize->setValue(5);
    trkGripSize->setFixedWidth(110);
    trkGripSize->setAccessibleName(tr("Grip Size"));
    auto* up = btnGripSizeUp = Register(new TToolButton, "btnGripSizeUp");
    up->setText("+");
    up->setAccessibleName(tr("Larger Grips"));
    row->addWidget(down);
    row->addWidget(trkGripSize);
    row->addWidget(up);
    btnApply = Register(new TPushButton(tr("Apply")), "btnApply");
    btnApply->setToolTip(tr("Apply changes"));
    // Apply starts disabled.
    btnApply->setEnabled(false);
    btnOK = Register(new TPushButton(tr("OK")), "btnOK");
    btnOK->setToolTip(tr("Apply changes and Exit"));
    btnCancel = Register(new TPushButton(tr("Cancel")), "btnCancel");
    row->addWidget(btnApply);
    row->addWidget(btnOK);
    row->addWidget(btnCancel);
    // Stretch 1 lets the strip take the status bar's full width, and the bar keeps its resize grip
    // at the corner.
    statusBar()->addPermanentWidget(strip, 1);
    statusBar()->setSizeGripEnabled(true);
    // Connected only after every starting value is set, so none of these handlers runs during
    // construction.
    connect(trkGripSize, &QSlider::valueChanged, this, &TfrmImageEditor::trkGripSizeChange);
    connect(down, &QToolButton::clicked, this, &TfrmImageEditor::btnGripSizeDownClick);
    connect(up, &QToolButton::clicked, this, &TfrmImageEditor::btnGripSizeUpClick);
    connect(btnApply, &QPushButton::clicked, this, &TfrmImageEditor::btnApplyClick);
    connect(btnOK, &QPushButton::clicked, this, &TfrmImageEditor::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmImageEditor::btnCancelClick);
}
