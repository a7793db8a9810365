#pragma once
// "Image Border Settings": the soft shadow and the solid border that Add Shadow and Add Border put
// around a picture, with a live preview on the built-in sample photo.
#include <QDialog>
#include <QImage>

class QLabel;
class QRadioButton;
class QSlider;
class QWidget;
class TColorBox;
class TImageEditorSettings;
class TNumberBox;

class TfrmImageBorderSettings : public QDialog {
    Q_OBJECT
public:
    TfrmImageBorderSettings(QWidget* owner, TImageEditorSettings& settings);
    static int DisplayModal(QWidget* owner, TImageEditorSettings& settings);

    QRadioButton *rbSoftShadow = nullptr, *rbSolidBorder = nullptr;
    QWidget *pnlShadow = nullptr, *pnlBorder = nullptr;
    TColorBox *clrShadowColor = nullptr, *clrBorderColor = nullptr;
    QSlider *trkShadowRadius = nullptr, *trkShadowIntensity = nullptr, *trkShadowOffset = nullptr,
            *trkBorderWidth = nullptr;
    TNumberBox *nbShadowRadius = nullptr, *nbShadowIntensity = nullptr, *nbShadowOffset = nullptr,
               *nbBorderWidth = nullptr;
    QLabel* Sample = nullptr;
    // The preview as last drawn (the sample with the shadow or the border).
    QImage Preview() const { return fPreview; }

public slots:
    void btnResetSettingsClick();
    void btnOKClick();

private:
    void DrawPreview();
    TImageEditorSettings& fSettings;
    QImage fSample, fPreview;
    bool fAdjusting = false;
};
