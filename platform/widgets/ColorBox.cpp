/*
 * A combo box of colour swatches built from three fixed tables of named colours, optionally led by
 * "None" and always ended by "Custom...". Rebuild refills the list whenever the offered groups
 * change, then reselects fSelected. SetSelected adds at most one extra entry for a colour that no
 * offered group holds. Chosen handles the user's pick: a listed colour updates fSelected, while
 * "Custom..." opens the colour dialog. Select is emitted only when a colour was taken.
 */
#include "ColorBox.h"

#include <QColorDialog>
#include <QPainter>
#include <QPixmap>

namespace {

// A colour and its display name; each table lists them in the order the box shows them.
struct TNamed {
    TColor Colour;
    const char* Name;
};

const TNamed cStandard[] = {{clBlack, "Black"}, {clMaroon, "Maroon"}, {clGreen, "Green"},   {clOlive, "Olive"},
                            {clNavy, "Navy"},   {clPurple, "Purple"}, {clTeal, "Teal"},     {clGray, "Gray"},
                            {clSilver, "Silver"}, {clRed, "Red"},     {clLime, "Lime"},     {clYellow, "Yellow"},
                            {clBlue, "Blue"},   {clFuchsia, "Fuchsia"}, {clAqua, "Aqua"},   {clWhite, "White"}};
const TNamed cExtended[] = {{0xC0DCC0, "Money Green"}, {0xF0CAA6, "Sky Blue"}, {0xF0FBFF, "Cream"},
                            {0xA4A0A0, "Medium Gray"}};
const TNamed cSystem[] = {{clScrollBar, "Scroll Bar"},
                          {clBackground, "Background"},
                          {clActiveCaption, "Active Caption"},
                          {clInactiveCaption, "Inactive Caption"},
                          {clMenu, "Menu"},
                          {clWindow, "Window"},
                          {clWindowFrame, "Window Frame"},
                          {clMenuText, "Menu Text"},
                          {clWindowText, "Window Text"},
                          {clCaptionText, "Caption Text"},
                          {clActiveBorder, "Active Border"},
                          {clInactiveBorder, "Inactive Border"},
                          {clAppWorkSpace, "Application Workspace"},
                          {clHighlight, "Highlight"},
                          {clHighlightText, "Highlight Text"},
                          {clBtnFace, "Button Face"},
                          {clBtnShadow, "Button Shadow"},
                          {clGrayText, "Gray Text"},
                          {clBtnText, "Button Text"},
                          {clInactiveCaptionText, "Inactive Caption Text"},
                          {clBtnHighlight, "Button Highlight"},
                          {cl3DDkShadow, "3D Dark Shadow"},
                          {cl3DLight, "3D Light"},
                          {clInfoText, "Info Text"},
                          {clInfoBk, "Info Background"},
                          {clHotLight, "Hot Light"},
                          {clGradientActiveCaption, "Gradient Active Caption"},
                          {clGradientInactiveCaption, "Gradient Inactive Caption"},
                          {clMenuHighlight, "Menu Highlight"},
                          {clMenuBar, "Menu Bar"}};

// Item data of the "Custom..." entry; every colour entry carries the colour itself.
constexpr int cCustomData = -1;
// Flag set on the entry SetSelected adds for a colour of no offered group.
constexpr int cExtraRole = Qt::UserRole + 1;

// A 32x16 icon, shown scaled to the box's 24x12 icon size. It is a filled rectangle with a dark
// grey outline, or for clNone only a dashed grey outline on a transparent ground.
QIcon Swatch(TColor colour) {
    QPixmap pixmap(32, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    if (colour == clNone) {
        p.setPen(QPen(Qt::gray, 1, Qt::DashLine));
        p.drawRect(0, 0, 31, 15);
    } else {
        p.fillRect(pixmap.rect(), TColorToQColor(colour));
        p.setPen(Qt::darkGray);
        p.drawRect(0, 0, 31, 15);
    }
    return QIcon(pixmap);
}

} // namespace

QString TColorBox::ColorName(TColor colour) {
    if (colour == clNone)
        return tr("None");
    // The tables are searched standard, extended, then system, so the first match wins. A colour
    // in none of them gets the uppercase "#RRGGBB" from QColor::name.
    for (const auto* group : {std::begin(cStandard), std::begin(cExtended), std::begin(cSystem)}) {
        const TNamed* end = group == std::begin(cStandard)   ? std::end(cStandard)
                            : group == std::begin(cExtended) ? std::end(cExtended)
                                                             : std::end(cSystem);
        for (const TNamed* n = group; n != end; ++n)
            if (n->Colour == colour)
                return QString::fromLatin1(n->Name);
    }
    return TColorToQColor(colour).name().toUpper();
}

TColorBox::TColorBox(QWidget* parent) : QComboBox(parent) {
    setIconSize(QSize(24, 12));
    Rebuild();
    connect(this, qOverload<int>(&QComboBox::activated), this, &TColorBox::Chosen);
}

void TColorBox::SetGroups(bool standard, bool extended, bool system) {
    fStandard = standard, fExtended = extended, fSystem = system;
    Rebuild();
}

void TColorBox::SetIncludeNone(bool value) {
    fNone = value;
    Rebuild();
}

void TColorBox::Rebuild() {
    // Chosen returns at once for as long as this flag is set.
    fRebuilding = true;
    clear();
    auto add = [&](TColor c, const QString& name) { addItem(Swatch(c), name, QVariant::fromValue<qulonglong>(c)); };
    if (fNone)
        add(clNone, tr("None"));
    if (fStandard)
        for (const TNamed& n : cStandard)
            add(n.Colour, QString::fromLatin1(n.Name));
    if (fExtended)
        for (const TNamed& n : cExtended)
            add(n.Colour, QString::fromLatin1(n.Name));
    if (fSystem)
        for (const TNamed& n : cSystem)
            add(n.Colour, QString::fromLatin1(n.Name));
    addItem(tr("Custom..."), QVariant::fromValue<qlonglong>(cCustomData));
    fRebuilding = false;
    // clear() dropped any extra entry, so SetSelected adds it again when the selected colour is in
    // no offered group.
    SetSelected(fSelected);
}

void TColorBox::SetSelected(TColor colour) {
    fSelected = colour;
    // Blocked signals keep the removals, insertion and index change here silent; the previous
    // blocking state is restored at the end.
    const bool blocked = blockSignals(true);
    // At most one entry for a colour of no offered group, just above "Custom...".
    for (int i = count() - 1; i >= 0; --i)
        if (itemData(i, cExtraRole).toBool() && itemData(i).value<qulonglong>() != colour)
            removeItem(i);
    int index = findData(QVariant::fromValue<qulonglong>(colour));
    if (index < 0) {
        // The extra entry goes just before "Custom...", which is last. For example, with only the
        // sixteen standard colours and no "None", an outside colour becomes entry 16 and
        // "Custom..." moves to 17.
        index = count() - 1;
        insertItem(index, Swatch(colour), ColorName(colour), QVariant::fromValue<qulonglong>(colour));
        setItemData(index, true, cExtraRole);
    }
    setCurrentIndex(index);
    blockSignals(blocked);
}

void TColorBox::Chosen(int index) {
    if (fRebuilding)
        return;
    // The box already shows "Custom..." here, so a cancelled dialog reselects the previous colour
    // and emits nothing.
    if (itemData(index).toLongLong() == cCustomData) {
        // The dialog starts from ColorToRGB of the current selection. A chosen colour goes through
        // SetSelected, which adds an extra entry if no table holds it.
        const QColor chosen = QColorDialog::getColor(TColorToQColor(ColorToRGB(fSelected)), this);
        if (!chosen.isValid()) {
            SetSelected(fSelected);
            return;
        }
        SetSelected(QColorToTColor(chosen));
    } else {
        fSelected = static_cast<TColor>(itemData(index).value<qulonglong>());
    }
    emit Select();
}
