#pragma once
// The view's layer-properties dialog (a double-click on a layer): position, size, rotation,
// opacity, name, visibility, lock, border, fill, gradient, soft shadow and the kind's own
// properties. It edits nothing until ApplyTo.
#include "Layers.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TColorBox;
class TNumberBox;

class TLayerPropertiesDialog : public QDialog {
    Q_OBJECT
public:
    TLayerPropertiesDialog(const TIELayer& layer, QWidget* parent = nullptr);
    // Writes every value of the dialog into the layer.
    void ApplyTo(TIELayer& layer) const;

private:
    QWidget* GeneralPage(const TIELayer& layer);
    QWidget* FillPage(const TIELayer& layer);
    QWidget* ShadowPage(const TIELayer& layer);
    QWidget* KindPage(const TIELayer& layer);
    QCheckBox* ColourOnOff(const QString& caption, TColor colour, TColorBox*& box);

    TIELayerKind fKind;
    QDoubleSpinBox *fPosX = nullptr, *fPosY = nullptr, *fWidth = nullptr, *fHeight = nullptr, *fRotate = nullptr;
    TNumberBox* fOpacity = nullptr;
    QLineEdit* fName = nullptr;
    QCheckBox *fVisible = nullptr, *fLocked = nullptr, *fAspectLocked = nullptr;
    QCheckBox *fBorderOn = nullptr, *fFillOn = nullptr;
    TColorBox *fBorderColour = nullptr, *fFillColour = nullptr, *fFillColour2 = nullptr;
    TNumberBox* fBorderWidth = nullptr;
    QComboBox* fGradient = nullptr;
    QCheckBox* fShadowOn = nullptr;
    QDoubleSpinBox *fShadowRadius = nullptr, *fShadowX = nullptr, *fShadowY = nullptr;
    TNumberBox* fShadowIntensity = nullptr;
    TColorBox* fShadowColour = nullptr;
    // Shape
    QComboBox* fShape = nullptr;
    // Line and polyline
    QComboBox *fLineStyle = nullptr, *fStartShape = nullptr, *fEndShape = nullptr;
    TNumberBox* fShapeSize = nullptr;
    QCheckBox* fClosed = nullptr;
    // Text
    QPlainTextEdit* fText = nullptr;
    QPushButton* fFontButton = nullptr;
    TIEFont fFont;
    TColorBox* fFontColour = nullptr;
    QComboBox *fAlignment = nullptr, *fLayout = nullptr, *fOverflow = nullptr;
    QCheckBox* fWordWrap = nullptr;
    QDoubleSpinBox *fHorzMargin = nullptr, *fVertMargin = nullptr;
    QCheckBox* fOutlineOn = nullptr;
    TColorBox* fOutlineColour = nullptr;
    TNumberBox* fOutlineWidth = nullptr;
};
