#pragma once
// The controls of the property pages, one struct per page, filled by the page's builder: a
// misspelt control is a compile error, not a null pointer when that path first runs.
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QWidget;
class TColorBox;
class TNumberBox;

// Arrow, Rectangle, Ellipse and Shape: a framed shape with fill and border.
struct TFramedShapePage {
    QString Kind; // "Arrow", "Rectangle", "Ellipse" or "Shape"
    QWidget* Tab = nullptr;
    TNumberBox *Width = nullptr, *Height = nullptr;
    QCheckBox* UseFill = nullptr;
    TColorBox* FillColor = nullptr;
    QCheckBox* UseBorder = nullptr;
    TColorBox* BorderColor = nullptr;
    TNumberBox* BorderWidth = nullptr;
    QCheckBox *EnableInsideRotation = nullptr, *AltLock = nullptr;
    QPushButton* ConvertToImage = nullptr;
};

struct TLinePage {
    QWidget* Tab = nullptr;
    TColorBox* LineColor = nullptr;
    TNumberBox* LineWidth = nullptr;
    QComboBox *StartShape = nullptr, *EndShape = nullptr;
    QCheckBox* UseShapeFill = nullptr;
    TColorBox* ShapeFillColor = nullptr;
    TNumberBox* ShapeSize = nullptr;
    QComboBox* LineStyle = nullptr;
    QRadioButton *Editing = nullptr, *Resizing = nullptr;
    QCheckBox *EnableInsideRotation = nullptr, *ShiftLock = nullptr;
};

struct TPolylinePage {
    QWidget* Tab = nullptr;
    TColorBox* LineColor = nullptr;
    TNumberBox* LineWidth = nullptr;
    QComboBox* AutoClose = nullptr;
    TNumberBox* AutoCloseDistance = nullptr;
    QCheckBox* UseFill = nullptr;
    TColorBox* FillColor = nullptr;
    QComboBox* LineStyle = nullptr;
    QRadioButton *Editing = nullptr, *Resizing = nullptr;
    QCheckBox *EnableInsideRotation = nullptr, *ShiftLock = nullptr, *CtrlLock = nullptr, *AltLock = nullptr;
};

struct TTextPage {
    QWidget* Tab = nullptr;
    QComboBox* Texts = nullptr;
    QPushButton *ManageText = nullptr, *Font = nullptr, *ConvertToImage = nullptr;
    QLabel* FontName = nullptr;
    TColorBox* FontColor = nullptr;
    QCheckBox* UseStyleBorder = nullptr;
    TColorBox* StyleBorderColor = nullptr;
    TNumberBox* StyleBorderWidth = nullptr;
    QCheckBox* UseFill = nullptr;
    TColorBox* FillColor = nullptr;
    QCheckBox* UseBorder = nullptr;
    TColorBox* BorderColor = nullptr;
    TNumberBox* BorderWidth = nullptr;
    QRadioButton *WordWrap = nullptr, *Shrink = nullptr;
    QCheckBox* EnableInsideRotation = nullptr;
};
