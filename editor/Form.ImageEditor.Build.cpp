// Building the window's controls: docks, toolbars, menus, property pages and the bottom strip.
#include "Buttons.h"
#include "ColorBox.h"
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

namespace {

const QStringList cEndShapes = {"None", "Arrow", "Circle", "Diamond", "Open Arrow", "Reverse Arrow", "Bar", "Dot"};
const QStringList cLineStyles = {"Solid", "Dash", "Dot", "Dash-Dot", "Dash-Dot-Dot", "Narrow Dash", "Wide Dash"};

// Keeps an action's enabled state that of its button (and of the panel the button is on), so its
// shortcut never starts a tool whose button is off.
class TFollowEnabled : public QObject {
public:
    TFollowEnabled(QAbstractButton* button, QAction* action) : QObject(action), fAction(action) {
        button->installEventFilter(this);
        action->setEnabled(button->isEnabled());
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange)
            fAction->setEnabled(static_cast<QWidget*>(watched)->isEnabled());
        return false;
    }

private:
    QAction* fAction;
};

} // namespace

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

QAction* TfrmImageEditor::ButtonAction(const QString& name, const QString& caption, QAbstractButton* button) {
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    fActions.insert(name, a);
    addAction(a);
    connect(button, &QAbstractButton::clicked, a, &QAction::trigger);
    new TFollowEnabled(button, a);
    return a;
}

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

template <typename T> void TfrmImageEditor::Bind(T*& member, const char* name) {
    member = qobject_cast<T*>(fControls.value(QLatin1String(name)));
    if (!member)
        qFatal("The editor window has no control %s of the type its code expects", name);
}

void TfrmImageEditor::BindControls() {
    Bind(btnApplyCrop, "btnApplyCrop");
    Bind(btnBrush, "btnBrush");
    Bind(btnCropUndo, "btnCropUndo");
    Bind(btnErase, "btnErase");
    Bind(btnFullRotate, "btnFullRotate");
    Bind(btnGrid, "btnGrid");
    Bind(btnImageAddBorder, "btnImageAddBorder");
    Bind(btnImageAddShadow, "btnImageAddShadow");
    Bind(btnImageCrop, "btnImageCrop");
    Bind(btnLayerDelete, "btnLayerDelete");
    Bind(btnLayerMoveDown, "btnLayerMoveDown");
    Bind(btnLayerMoveToBottom, "btnLayerMoveToBottom");
    Bind(btnLayerMoveToTop, "btnLayerMoveToTop");
    Bind(btnLayerMoveUp, "btnLayerMoveUp");
    Bind(btnLine, "btnLine");
    Bind(btnSelect, "btnSelect");
    Bind(btnShape, "btnShape");
    Bind(btnText, "btnText");
    Bind(cbBrushAntiAlias, "cbBrushAntiAlias");
    Bind(cbGridSoftShadow, "cbGridSoftShadow");
    Bind(cbLineEnableInsideRotation, "cbLineEnableInsideRotation");
    Bind(cbLineShapeFillColor, "cbLineShapeFillColor");
    Bind(cbPolylineEnableInsideRotation, "cbPolylineEnableInsideRotation");
    Bind(cbPolylineFillColor, "cbPolylineFillColor");
    Bind(cbTextBorder, "cbTextBorder");
    Bind(cbTextEnableInsideRotation, "cbTextEnableInsideRotation");
    Bind(cbTextFillColor, "cbTextFillColor");
    Bind(cbTextStyleBorder, "cbTextStyleBorder");
    Bind(clrBrushColor, "clrBrushColor");
    Bind(clrGridHeadingColor, "clrGridHeadingColor");
    Bind(clrGridLineColor, "clrGridLineColor");
    Bind(clrLineColor, "clrLineColor");
    Bind(clrPolylineColor, "clrPolylineColor");
    Bind(clrTextFontColor, "clrTextFontColor");
    Bind(clrTextStyleBorderColor, "clrTextStyleBorderColor");
    Bind(cmbBrushFill, "cmbBrushFill");
    Bind(cmbBrushShape, "cmbBrushShape");
    Bind(cmbEraserShape, "cmbEraserShape");
    Bind(cmbGridColumnHeadings, "cmbGridColumnHeadings");
    Bind(cmbGridRowHeadings, "cmbGridRowHeadings");
    Bind(cmbGridRowsColumns, "cmbGridRowsColumns");
    Bind(cmbLineEndShape, "cmbLineEndShape");
    Bind(cmbLineStartShape, "cmbLineStartShape");
    Bind(cmbLineStyle, "cmbLineStyle");
    Bind(cmbPolylineStyle, "cmbPolylineStyle");
    Bind(cmbShoeboxInsertStyle, "cmbShoeboxInsertStyle");
    Bind(cmbTextTexts, "cmbTextTexts");
    Bind(lblEmptyWorkspace, "lblEmptyWorkspace");
    Bind(lnkImageBorderSettings, "lnkImageBorderSettings");
    Bind(lvObjectShoebox, "lvObjectShoebox");
    Bind(nbBrushWidth, "nbBrushWidth");
    Bind(nbEraserWidth, "nbEraserWidth");
    Bind(nbGridLineWidth, "nbGridLineWidth");
    Bind(nbLineShapeSize, "nbLineShapeSize");
    Bind(nbLineWidth, "nbLineWidth");
    Bind(nbPolylineWidth, "nbPolylineWidth");
    Bind(nbTextBorderWidth, "nbTextBorderWidth");
    Bind(nbTextStyleBorderWidth, "nbTextStyleBorderWidth");
    Bind(rbLineEditing, "rbLineEditing");
    Bind(rbPolylineEditing, "rbPolylineEditing");
    Bind(trkBrightness, "trkBrightness");
    Bind(trkBrushTransparency, "trkBrushTransparency");
    Bind(trkContrast, "trkContrast");
    Bind(trkEraserOpacity, "trkEraserOpacity");
    Bind(trkSaturation, "trkSaturation");
    Bind(tsGrid, "tsGrid");
    Bind(tsImage, "tsImage");
    Bind(tsLine, "tsLine");
    Bind(tsPolyline, "tsPolyline");
    Bind(tsText, "tsText");
    Bind(txtTextFont, "txtTextFont");
}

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
    splitDockWidget(dkpLayerProperties, dkpLayerWorkspace, Qt::Horizontal);
    splitDockWidget(dkpLayerWorkspace, dkpImageLayers, Qt::Horizontal);
    splitDockWidget(dkpImageLayers, dkpImageObjects, Qt::Vertical);
    resizeDocks({dkpLayerProperties, dkpLayerWorkspace, dkpImageLayers}, {237, 535, 229}, Qt::Horizontal);
    resizeDocks({dkpImageLayers, dkpImageObjects}, {268, 273}, Qt::Vertical);
    BuildMenus();
    BuildBottomStrip();
    BindControls();
    setMinimumSize(930, 400);
    resize(1027, 620 + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
}

void TfrmImageEditor::BuildWorkspace() {
    dkpLayerWorkspace = new QDockWidget(tr("Layer Workspace"), this);
    dkpLayerWorkspace->setObjectName("dkpLayerWorkspace");
    auto* host = new QWidget;
    auto* box = new QVBoxLayout(host);
    box->setContentsMargins(2, 2, 2, 2);
    box->setSpacing(2);
    auto* bars = new QHBoxLayout;
    auto* tools = Register(new QToolBar(tr("Tools")), "tbTools");
    ToolButton(tools, "btnLine", tr("Line"), "line");
    ToolButton(tools, "btnText", tr("Text"), "text", false); // stamp tools end in Select
    ToolButton(tools, "btnEllipse", tr("Ellipse"), "ellipse");
    ToolButton(tools, "btnGrid", tr("Grid"), "grid", false);
    ToolButton(tools, "btnPolyline", tr("Polyline"), "polyline");
    auto* shape = ToolButton(tools, "btnShape", tr("Shape"), "triangle");
    pmShapes = new QMenu(shape);
    const QList<std::pair<QString, QString>> shapes = {{"Triangle", "triangle"},
                                                       {"Diamond", "diamond"},
                                                       {"Star", "star"},
                                                       {"Comment Left In", "comment-left"},
                                                       {"Comment Left Out", "comment-left"},
                                                       {"Comment Right In", "comment-right"},
                                                       {"Comment Right Out", "comment-right"}};
    for (int i = 0; i < shapes.size(); ++i) {
        QAction* a = pmShapes->addAction(ToolIcon(shapes[i].second), shapes[i].first);
        a->setData(i);
        a->setToolTip(shapes[i].first);
        a->setStatusTip(shapes[i].first);
    }
    shape->setMenu(pmShapes);
    shape->setPopupMode(QToolButton::MenuButtonPopup);
    ToolButton(tools, "btnErase", tr("Erase"), "erase");
    ToolButton(tools, "btnBrush", tr("Brush"), "brush");
    ToolButton(tools, "btnRoundRectangle", tr("Round Rectangle"), "roundrect");
    ToolButton(tools, "btnRectangle", tr("Rectangle"), "rectangle");
    auto* arrows = Register(new QToolBar(tr("Arrows")), "tbArrows");
    const QStringList arrowNames = {"Right", "Left", "Up", "Down", "DownRight", "DownLeft", "UpRight", "UpLeft"};
    const QStringList arrowIcons = {"arrow-r", "arrow-l", "arrow-u", "arrow-d", "arrow-dr", "arrow-dl", "arrow-ur", "arrow-ul"};
    for (int i = 0; i < arrowNames.size(); ++i)
        ToolButton(arrows, "btnArrow" + arrowNames[i], tr("Arrow %1").arg(arrowNames[i]), arrowIcons[i]);
    auto* selector = Register(new QToolBar(tr("Selector")), "tbSelector");
    ToolButton(selector, "btnSelect", tr("Select"), "select");
    for (QToolBar* bar : {tools, arrows, selector}) {
        bar->setIconSize(QSize(18, 18));
        bar->setMovable(false);
        bar->setStyleSheet(QStringLiteral("QToolBar { spacing: 0px; border: none; }"));
        bars->addWidget(bar);
    }
    bars->addStretch();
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
    ImageView1->SetDisableAutoFitWhenZoom(true);
    ImageView1->SetInvertWheel(true);
    // With no picture open the workspace says how to open one instead of showing an empty page.
    auto* stack = new QStackedWidget;
    stack->setObjectName("stkWorkspace");
    stack->addWidget(ImageView1);
    auto* empty = Register(new QLabel(tr("<p style='font-size:14pt'>No picture is open.</p>"
                                         "<p>Open a photo with <b>File &gt; Open...</b> (Ctrl+O).</p>")),
                           "lblEmptyWorkspace");
    empty->setAlignment(Qt::AlignCenter);
    empty->setWordWrap(true);
    stack->addWidget(empty);
    box->addWidget(stack, 1);
    dkpLayerWorkspace->setWidget(host);
    dkpLayerWorkspace->setEnabled(false);
}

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
    };
    const TButton buttons[] = {
        {z, "btnLayerDelete", "Delete", "Delete selected layer(s)", "delete"},
        {z, "btnLayerMoveUp", "Up", "Move selected layer(s) forward", "up"},
        {z, "btnLayerMoveDown", "Down", "Move selected layer(s) backward", "down"},
        {z, "btnLayerMoveToTop", "Top", "Move selected layer(s) all the way forward", "top"},
        {z, "btnLayerMoveToBottom", "Bottom", "Move selected layer(s) all the way to the back", "bottom"},
        {xy, "btnAlignLayerCenter", "Center", "Horizontally center selected layer(s)", "align-center"},
        {xy, "btnAlignLayerMiddle", "Middle", "Vertically center selected layer(s)", "align-middle"},
        {xy, "btnAlignLayerLeft", "Left", "Move selected layer(s) to the left edge", "align-left"},
        {xy, "btnAlignLayerRight", "Right", "Move selected layer(s) to the right edge", "align-right"},
        {xy, "btnAlignLayerTop", "Top", "Move selected layer(s) to the top", "align-top"},
        {xy, "btnAlignLayerBottom", "Bottom", "Move selected layer(s) to the bottom", "align-bottom"},
    };
    for (const TButton& b : buttons) {
        QToolButton* button = ToolButton(b.Bar, b.Name, tr(b.Caption), b.Icon, false);
        button->setToolTip(tr(b.Hint));
        button->setEnabled(false);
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
    auto* list = Register(new QListWidget, "lvObjectShoebox");
    list->setAccessibleName(tr("Object Shoebox"));
    list->setViewMode(QListView::IconMode);
    list->setResizeMode(QListView::Adjust);
    list->setIconSize(QSize(64, 64));
    list->setDragEnabled(true);
    box->addWidget(list, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Insert:")));
    row->addWidget(Register(new QComboBox, "cmbShoeboxInsertStyle"), 1);
    box->addLayout(row);
    dkpImageObjects->setWidget(host);
}

void TfrmImageEditor::BuildPropertyPages() {
    dkpLayerProperties = new QDockWidget(tr("Basic Layer Properties"), this);
    dkpLayerProperties->setObjectName("dkpLayerProperties");
    pgLayerProperties = new QTabWidget;
    pgLayerProperties->setObjectName("pgLayerProperties");
    pgLayerProperties->setDocumentMode(true);

    // Helpers that create a control, register it by name and put it on the current form.
    QFormLayout* form = nullptr;
    auto page = [&](const QString& name, const QString& caption) {
        auto* scroll = Register(new QScrollArea, name);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // Narrow docks put a long row's field under its label instead of cutting it off.
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* content = new QWidget;
        form = new QFormLayout(content);
        form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        form->setRowWrapPolicy(QFormLayout::WrapLongRows);
        scroll->setWidget(content);
        pgLayerProperties->addTab(scroll, caption);
    };
    auto colour = [&](const QString& check, const QString& caption, const QString& box) {
        auto* c = Register(new TColorBox, box);
        fColourBoxes.append(c);
        if (check.isEmpty()) {
            form->addRow(caption, c);
        } else {
            auto* cb = Register(new TCheckBox(caption), check);
            form->addRow(cb, c);
            connect(cb, &QCheckBox::toggled, c, &QWidget::setEnabled);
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
    auto combo = [&](const QString& name, const QString& caption, const QStringList& items) {
        auto* c = Register(new QComboBox, name);
        c->addItems(items);
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        c->setMinimumContentsLength(6);
        form->addRow(caption, c);
        return c;
    };
    auto radio = [&](const QString& name, const QString& caption) {
        auto* r = Register(new TRadioButton(caption), name);
        form->addRow(r);
        return r;
    };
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
    auto shapePage = [&](TFramedShapePage& p, const QString& kind, const QString& caption, const QString& rotation,
                         const QString& article) {
        page("ts" + kind, caption);
        p.Kind = kind;
        p.Tab = Control<QWidget>("ts" + kind);
        p.Width = number("nb" + kind + "Width", tr("Width:"), 0, cUnlimited);
        p.Height = number("nb" + kind + "Height", tr("Height:"), 0, cUnlimited);
        p.FillColor = colour("cb" + kind + "FillColor", tr("Fill Color:"), "clr" + kind + "FillColor");
        p.UseFill = Control<QCheckBox>("cb" + kind + "FillColor");
        p.BorderColor = colour("cb" + kind + "Border", tr("Border:"), "clr" + kind + "BorderColor");
        p.UseBorder = Control<QCheckBox>("cb" + kind + "Border");
        p.BorderWidth = number("nb" + kind + "BorderWidth", tr("Border Width:"), 1, 999);
        p.EnableInsideRotation = check("cb" + kind + "EnableInsideRotation", rotation);
        p.AltLock = check("cb" + kind + "AltLock", tr("Alt Lock (maintain aspect ratio)"));
        help(tr("Hold Alt key to maintain aspect ratio as you resize"));
        help(tr("You can also convert the %1 to an Image layer type in order to add a soft shadow or to do full "
                "rotation.  Note: You would no longer be able to change its %1 properties since it would no longer "
                "be %2 %1 layer type.")
                 .arg(kind, article));
        p.ConvertToImage = button("btn" + kind + "ConvertToImage", tr("Convert to an Image layer..."));
    };

    shapePage(pArrow, "Arrow", tr("Arrow"), tr("Enable Arrow rotation within frame"), "an");

    page("tsLine", tr("Line"));
    pLine.Tab = Control<QWidget>("tsLine");
    pLine.LineColor = colour({}, tr("Line Color:"), "clrLineColor");
    pLine.LineWidth = number("nbLineWidth", tr("Line Width:"), 1, 999);
    pLine.LineWidth->SetLargeStep(5);
    pLine.StartShape = combo("cmbLineStartShape", tr("Start Shape:"), cEndShapes);
    pLine.EndShape = combo("cmbLineEndShape", tr("End Shape:"), cEndShapes);
    pLine.ShapeFillColor = colour("cbLineShapeFillColor", tr("Shape Fill Color:"), "clrLineShapeFillColor");
    pLine.UseShapeFill = Control<QCheckBox>("cbLineShapeFillColor");
    pLine.ShapeSize = number("nbLineShapeSize", tr("Shape Size:"), 0, 999);
    pLine.ShapeSize->SetLargeStep(5);
    pLine.LineStyle = combo("cmbLineStyle", tr("Line Style:"), cLineStyles);
    pLine.Resizing = radio("rbLineResizing", tr("Enable Line Resizing"));
    pLine.Editing = radio("rbLineEditing", tr("Enable Line Editing"));
    pLine.EnableInsideRotation = check("cbLineEnableInsideRotation", tr("Enable line rotation within frame"));
    pLine.ShiftLock = check("cbLineShiftLock", tr("Shift Lock (force 45º angles)"));
    help(tr("Hold Shift key to force 45&deg; angle increments"));

    shapePage(pRectangle, "Rectangle", tr("Rectangle"), tr("Enable rectangle rotation within frame"), "a");

    shapePage(pEllipse, "Ellipse", tr("Ellipse"), tr("Enable ellipse rotation within frame"), "an");

    page("tsText", tr("Text"));
    pText.Tab = Control<QWidget>("tsText");
    pText.Texts = combo("cmbTextTexts", tr("Text:"), {});
    pText.Texts->setEditable(true);
    // Enter in the box ends the typing; it adds no entry to the list (the list is the stock texts).
    pText.Texts->setInsertPolicy(QComboBox::NoInsert);
    pText.ManageText = button("btnTextManageText", tr("Manage Texts..."), tr("Manage Text"));
    pText.FontName = Register(new QLabel, "txtTextFont");
    pText.FontName->setWordWrap(true); // a long font name must not widen the panel
    form->addRow(tr("Font:"), pText.FontName);
    pText.Font = button("btnTextFont", tr("Font..."), tr("Set Font Attributes"));
    pText.FontColor = colour({}, tr("Color:"), "clrTextFontColor");
    pText.StyleBorderColor = colour("cbTextStyleBorder", tr("Text Border:"), "clrTextStyleBorderColor");
    pText.UseStyleBorder = Control<QCheckBox>("cbTextStyleBorder");
    pText.StyleBorderWidth = number("nbTextStyleBorderWidth", tr("Text Border Width:"), 1, 999);
    pText.FillColor = colour("cbTextFillColor", tr("Background Fill Color:"), "clrTextFillColor");
    pText.UseFill = Control<QCheckBox>("cbTextFillColor");
    pText.BorderColor = colour("cbTextBorder", tr("Background Border:"), "clrTextBorderColor");
    pText.UseBorder = Control<QCheckBox>("cbTextBorder");
    pText.BorderWidth = number("nbTextBorderWidth", tr("Border Width:"), 1, 999);
    pText.Shrink = radio("rbTextShrink", tr("Text Shrink"));
    pText.WordWrap = radio("rbWordWrap", tr("Word Wrap"));
    pText.EnableInsideRotation = check("cbTextEnableInsideRotation", tr("Enable text rotation within frame"));
    help(tr("You can also convert the Text to an Image layer type in order to add a soft shadow or to do full "
            "rotation.  Note: You would no longer be able to change its Text properties since it would no longer "
            "be a Text layer type."));
    pText.ConvertToImage = button("btnTextConvertToImage", tr("Convert to an Image layer..."));

    page("tsGrid", tr("Grid"));
    QStringList sizes;
    for (int n = 2; n <= 9; ++n)
        sizes << QStringLiteral("%1 x %1").arg(n);
    combo("cmbGridRowsColumns", tr("Rows x Columns:"), sizes);
    colour({}, tr("Line Color:"), "clrGridLineColor");
    number("nbGridLineWidth", tr("Line Width:"), 1, 999);
    combo("cmbGridRowHeadings", tr("Row Headings:"), {tr("None"), tr("Alpha"), tr("Numeric")});
    combo("cmbGridColumnHeadings", tr("Column Headings:"), {tr("None"), tr("Alpha"), tr("Numeric")});
    colour({}, tr("Heading Color:"), "clrGridHeadingColor");
    check("cbGridSoftShadow", tr("Add Shadow"));

    page("tsImage", tr("Image"));
    button("btnRotateRight", tr("Rotate Right"), tr("Rotate Right (clockwise)"))->setIcon(ToolIcon("rotate-right"));
    button("btnRotateLeft", tr("Rotate Left"), tr("Rotate Left (counter-clockwise)"))->setIcon(ToolIcon("rotate-left"));
    button("btnFlipHorizontal", tr("Flip Horizontal"), tr("Flip Horizontally (left-right)"))->setIcon(ToolIcon("flip-h"));
    button("btnFlipVertical", tr("Flip Vertical"), tr("Flip Vertically (top-bottom)"))->setIcon(ToolIcon("flip-v"));
    auto* full = button("btnFullRotate", tr("Rotate"), tr("Rotate (variable rotation)"));
    full->setCheckable(true);
    full->setIcon(ToolIcon("rotate"));
    auto* crop = button("btnImageCrop", tr("Crop"), tr("Crop Image"));
    crop->setCheckable(true);
    crop->setIcon(ToolIcon("crop"));
    button("btnApplyCrop", tr("Apply Crop"))->setEnabled(false);
    button("btnCropUndo", tr("Undo Crop"))->setEnabled(false);
    for (const QString& what : {QStringLiteral("Brightness"), QStringLiteral("Contrast"), QStringLiteral("Saturation")}) {
        auto* t = Register(new QSlider(Qt::Horizontal), "trk" + what);
        t->setRange(-100, 100);
        t->setAccessibleName(what);
        form->addRow(Register(new QLabel(tr("%1: 0").arg(what)), "lbl" + what), t);
        t->setTickInterval(20);
        t->setTickPosition(QSlider::TicksBelow);
        t->setPageStep(1);
        auto* row = new QHBoxLayout;
        auto* down = Register(new TPushButton("-"), "btn" + what + "Down");
        auto* up = Register(new TPushButton("+"), "btn" + what + "Up");
        down->setToolTip(tr("Decrease %1").arg(what));
        up->setToolTip(tr("Increase %1").arg(what));
        row->addWidget(down);
        row->addWidget(up);
        form->addRow(row);
    }
    button("btnImageAddShadow", tr("Add Shadow"));
    button("btnImageAddBorder", tr("Add Border"));
    auto* settingsLink = Register(new QLabel(tr("<a href=\"#\">Settings...</a>")), "lnkImageBorderSettings");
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

    page("tsPolyline", tr("Polyline"));
    pPolyline.Tab = Control<QWidget>("tsPolyline");
    pPolyline.LineColor = colour({}, tr("Line Color:"), "clrPolylineColor");
    pPolyline.LineWidth = number("nbPolylineWidth", tr("Line Width:"), 1, 999);
    pPolyline.AutoClose = combo("cmbPolylineAutoClose", tr("Auto-Close Polylines as a Polygon:"),
                                {tr("Never"), tr("If end point is near start"), tr("Always")});
    pPolyline.AutoCloseDistance = number("nbPolylineAutoCloseDistance", tr("'near' is within"), 10, 999);
    pPolyline.AutoCloseDistance->setSuffix(tr(" pixels"));
    pPolyline.FillColor = colour("cbPolylineFillColor", tr("Fill Color:"), "clrPolylineFillColor");
    pPolyline.UseFill = Control<QCheckBox>("cbPolylineFillColor");
    pPolyline.LineStyle = combo("cmbPolylineStyle", tr("Line Style:"), cLineStyles);
    pPolyline.Resizing = radio("rbPolylineResizing", tr("Enable Polyline Resizing"));
    pPolyline.Editing = radio("rbPolylineEditing", tr("Enable Polyline Editing"));
    pPolyline.EnableInsideRotation = check("cbPolylineEnableInsideRotation", tr("Enable polyline rotation within frame"));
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

    page("tsErase", tr("Erase"));
    number("nbEraserWidth", tr("Eraser Width:"), 1, 999);
    combo("cmbEraserShape", tr("Eraser Shape:"), {tr("Circle"), tr("Rectangle")});
    track("trkEraserOpacity", tr("Eraser Opacity:"), 0, 100);

    page("tsBrush", tr("Brush"));
    colour({}, tr("Brush Color:"), "clrBrushColor")->SetIncludeNone(true);
    number("nbBrushWidth", tr("Brush Width:"), 1, 999);
    combo("cmbBrushShape", tr("Brush Shape:"), {tr("Circle"), tr("Rectangle")});
    combo("cmbBrushFill", tr("Brush Fill:"),
          {tr("Solid"), tr("Gradient"), tr("Spray"), tr("Textured"), tr("Centered Texture"), tr("Textured Spray")});
    check("cbBrushAntiAlias", tr("Anti-Alias"));
    track("trkBrushTransparency", tr("Transparency:"), 0, 255);

    // The dock is never narrower than its widest row (with room for the vertical scroll bar): no
    // page cuts a control at its right edge or scrolls sideways.
    for (int i = 0; i < pgLayerProperties->count(); ++i) {
        auto* scroll = qobject_cast<QScrollArea*>(pgLayerProperties->widget(i));
        if (scroll && scroll->widget())
            scroll->setMinimumWidth(scroll->widget()->minimumSizeHint().width() +
                                    scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll) +
                                    2 * scroll->frameWidth());
    }
    for (int i = 0; i < pgLayerProperties->count(); ++i)
        pgLayerProperties->setTabVisible(i, false);
    Control<QWidget>("tsImage")->setEnabled(false);
    dkpLayerProperties->setWidget(pgLayerProperties);
}

void TfrmImageEditor::BuildMenus() {
    mnuFile = menuBar()->addMenu(tr("&File"));
    AddAction(mnuFile, "mnuOpen", tr("Open..."), QKeySequence::Open);
    AddAction(mnuFile, "mnuOpenImageLayer", tr("Open Image Layer..."));
    AddAction(mnuFile, "mnuSave", tr("Save"), QKeySequence(Qt::CTRL | Qt::Key_S))->setEnabled(false);
    AddAction(mnuFile, "mnuSaveAs", tr("Save As..."))->setEnabled(false);
    mnuFile->addSeparator();
    AddAction(mnuFile, "mnuExit", tr("E&xit"), {}, tr("Exit the Image Editor"));

    mnuEdit = menuBar()->addMenu(tr("&Edit"));
    AddAction(mnuEdit, "mnuUndo", tr("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z))->setEnabled(false);
    AddAction(mnuEdit, "mnuRedo", tr("Redo"), QKeySequence(Qt::CTRL | Qt::Key_Y))->setEnabled(false);
    mnuEdit->addSeparator();
    AddAction(mnuEdit, "mnuAutoFit", tr("Auto Fit Image in Workspace"), QKeySequence(Qt::CTRL | Qt::Key_F),
              tr("Enable Auto Fit (zoom automatically turns this off)"))
        ->setCheckable(true);
    AddAction(mnuEdit, "ZoomImagetoActualSize1", tr("Zoom Image to Actual Size"),
              QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F));

    mnuSettings = menuBar()->addMenu(tr("&Settings"));
    AddAction(mnuSettings, "mnuSaveDesktopLayout", tr("Save Desktop Layout..."));
    AddAction(mnuSettings, "mnuResetLayoutToDefault", tr("Reset Desktop Layout to Default..."));
    mnuSettings->addSeparator();
    AddAction(mnuSettings, "mnuShowRulers", tr("Show Rulers"))->setCheckable(true);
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
    for (int tag = 0; tag < 3; ++tag) {
        QAction* a = AddAction(mnuColors, "mnuColors" + QString::number(tag), colourGroups[tag]);
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, tag] { mnuColorsClick(tag); });
    }
    connect(mnuColors, &QMenu::aboutToShow, this, &TfrmImageEditor::Colors1Click);
    mnuCropRatio = mnuSettings->addMenu(tr("Crop Tool Aspect Ratio"));
    auto* cropGroup = new QActionGroup(this);
    const QStringList ratios = {tr("Unlocked"), QStringLiteral("1:1"), QStringLiteral("4:3"), QStringLiteral("16:9")};
    for (int tag = 0; tag < 4; ++tag) {
        QAction* a = AddAction(mnuCropRatio, "mnuCrop" + QString::number(tag), ratios[tag]);
        a->setCheckable(true);
        cropGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, tag] { mnuCropClick(tag); });
    }
    connect(mnuCropRatio, &QMenu::aboutToShow, this, &TfrmImageEditor::mnuCropToolAspectRatioClick);
    mnuERDrawMode = mnuSettings->addMenu(tr("Ellipse/Rectangle Mode"));
    auto* modeGroup = new QActionGroup(this);
    const QStringList modes = {tr("Toggle to Select mode after completion"), tr("Stay in Draw mode after completion")};
    for (int tag = 0; tag < 2; ++tag) {
        QAction* a = AddAction(mnuERDrawMode, "mnuERDrawMode" + QString::number(tag), modes[tag]);
        a->setCheckable(true);
        modeGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, tag] { mnuERDrawMode_SelectClick(tag); });
    }
    connect(mnuERDrawMode, &QMenu::aboutToShow, this, &TfrmImageEditor::mnuERDrawModeClick);
    mnuSettings->addSeparator();
    AddAction(mnuSettings, "mnuOpenObjectShoebox", tr("Open Object Shoebox in File Explorer"));

    mnuHelp = menuBar()->addMenu(tr("&Help"));
    AddAction(mnuHelp, "mnuCheckForUpdates", tr("Check for Updates"));
    AddAction(mnuHelp, "mnuVantrelHomePage", tr("Vantrel Home Page"));
    AddAction(mnuHelp, "mnuAbout", tr("About"));
    mnuNewUpdate = menuBar()->addMenu(tr("New Update Available"));
    AddAction(mnuNewUpdate, "mnuDownload", tr("Download"));
    mnuNewUpdate->menuAction()->setVisible(false);

    connect(Action("mnuOpen"), &QAction::triggered, this, &TfrmImageEditor::mnuOpenClick);
    connect(Action("mnuOpenImageLayer"), &QAction::triggered, this, &TfrmImageEditor::mnuOpenImageLayerClick);
    connect(Action("mnuSave"), &QAction::triggered, this, &TfrmImageEditor::mnuSaveClick);
    connect(Action("mnuSaveAs"), &QAction::triggered, this, &TfrmImageEditor::mnuSaveAsClick);
    connect(Action("mnuExit"), &QAction::triggered, this, &TfrmImageEditor::mnuExitClick);
    connect(Action("mnuUndo"), &QAction::triggered, this, &TfrmImageEditor::mnuUndoClick);
    connect(Action("mnuRedo"), &QAction::triggered, this, &TfrmImageEditor::mnuRedoClick);
    connect(mnuEdit, &QMenu::aboutToShow, this, &TfrmImageEditor::mnuEditClick);
    connect(Action("mnuAutoFit"), &QAction::triggered, this, &TfrmImageEditor::mnuAutoFitClick);
    connect(Action("ZoomImagetoActualSize1"), &QAction::triggered, this,
            &TfrmImageEditor::ZoomImagetoActualSize1Click);
    connect(Action("mnuShowRulers"), &QAction::triggered, this, &TfrmImageEditor::mnuShowRulersClick);
    connect(Action("mnuSaveDesktopLayout"), &QAction::triggered, this, &TfrmImageEditor::mnuSaveDesktopLayoutClick);
    connect(Action("mnuResetLayoutToDefault"), &QAction::triggered, this,
            &TfrmImageEditor::mnuResetLayoutToDefaultClick);
    connect(Action("mnuVantrelHomePage"), &QAction::triggered, this, &TfrmImageEditor::mnuVantrelHomePageClick);
    connect(Action("mnuAbout"), &QAction::triggered, this, &TfrmImageEditor::mnuAboutClick);
    // Menu hints: the hovered item's hint in the status bar.
    for (QMenu* m : findChildren<QMenu*>())
        connect(m, &QMenu::hovered, this, [this](QAction* a) { statusBar()->showMessage(a->statusTip(), 3000); });
}

void TfrmImageEditor::BuildBottomStrip() {
    auto* strip = new QWidget;
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(6, 2, 6, 2);
    auto* note = new QLabel(tr("<b>Notes:</b> Use two fingers to pan/scroll the image and to pinch zoom, and "
                               "double-click a layer object for its advanced layer properties.  Use Shift-Click to "
                               "select additional layers."));
    note->setTextFormat(Qt::RichText);
    note->setWordWrap(true);
    row->addWidget(note, 1);
    fProgress = new QProgressBar;
    fProgress->setRange(0, 100);
    fProgress->setMaximumWidth(140);
    fProgress->hide();
    row->addWidget(fProgress);
    lblGripSize = Register(new QLabel(tr("Grip Size: %1").arg(5)), "lblGripSize");
    row->addWidget(lblGripSize);
    auto* down = Register(new TToolButton, "btnGripSizeDown");
    down->setText("-");
    trkGripSize = Register(new QSlider(Qt::Horizontal), "trkGripSize");
    trkGripSize->setRange(5, 25);
    trkGripSize->setSingleStep(1);
    trkGripSize->setPageStep(1);
    trkGripSize->setTickInterval(2);
    trkGripSize->setTickPosition(QSlider::TicksBelow);
    trkGripSize->setValue(5);
    trkGripSize->setFixedWidth(110);
    trkGripSize->setAccessibleName(tr("Grip Size"));
    auto* up = Register(new TToolButton, "btnGripSizeUp");
    up->setText("+");
    row->addWidget(down);
    row->addWidget(trkGripSize);
    row->addWidget(up);
    btnApply = Register(new TPushButton(tr("Apply")), "btnApply");
    btnApply->setToolTip(tr("Apply changes"));
    btnApply->setEnabled(false);
    btnOK = Register(new TPushButton(tr("OK")), "btnOK");
    btnOK->setToolTip(tr("Apply changes and Exit"));
    btnCancel = Register(new TPushButton(tr("Cancel")), "btnCancel");
    row->addWidget(btnApply);
    row->addWidget(btnOK);
    row->addWidget(btnCancel);
    statusBar()->addPermanentWidget(strip, 1);
    statusBar()->setSizeGripEnabled(true);
    connect(trkGripSize, &QSlider::valueChanged, this, &TfrmImageEditor::trkGripSizeChange);
    connect(down, &QToolButton::clicked, this, &TfrmImageEditor::btnGripSizeDownClick);
    connect(up, &QToolButton::clicked, this, &TfrmImageEditor::btnGripSizeUpClick);
    connect(btnApply, &QPushButton::clicked, this, &TfrmImageEditor::btnApplyClick);
    connect(btnOK, &QPushButton::clicked, this, &TfrmImageEditor::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmImageEditor::btnCancelClick);
}
