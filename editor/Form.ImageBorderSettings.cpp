/*
 * Builds and runs the modal dialog that edits the soft-shadow and solid-border settings held in a
 * TImageEditorSettings. The constructor lays out one radio button and one panel per effect, with
 * each numeric setting as a slider paired with a number box. It loads the current settings into
 * those controls under the fAdjusting guard, then checks Soft Shadow, which draws the first
 * preview. Every later change redraws the preview from the fixed sample image, using
 * AddSoftShadowBitmap or ResizeCanvas. The settings are written back only in btnOKClick; Cancel
 * leaves them as they were, and Reset changes only the controls.
 */
#include "Form.ImageBorderSettings.h"

#include "Buttons.h"
#include "Classes.ImageEditorSettings.h"
#include "ColorBox.h"
#include "ImageProc.h"
#include "NumberBox.h"
#include "ShippedFiles.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

namespace {

// The built-in sample photo at preview size; a drawn stand-in when it is not installed.
QImage SamplePhoto() {
    QImage photo(ShippedFile(QStringLiteral("sample/sample.jpg")));
    // A file that is not installed or cannot be decoded leaves photo null, so an image of the same
    // 300x400 portrait shape is painted in memory instead.
    if (photo.isNull()) {
        photo = QImage(300, 400, QImage::Format_RGB32);
        QPainter p(&photo);
        // A vertical gradient from the top edge (y 0) to the bottom (y 400) gives the effects a
        // picture with visible edges to shade or frame.
        QLinearGradient sky(0, 0, 0, 400);
        sky.setColorAt(0, QColor(120, 160, 210));
        sky.setColorAt(1, QColor(230, 200, 150));
        p.fillRect(photo.rect(), sky);
    }
    // Fits within 160x160 and keeps the proportions, so a 300x400 picture becomes 120x160.
    // Converting to RGB32 hands the effects one known pixel format, whatever format the JPEG
    // decoded to.
    return photo.scaled(160, 160, Qt::KeepAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
}

} // namespace

TfrmImageBorderSettings::TfrmImageBorderSettings(QWidget* owner, TImageEditorSettings& settings)
    : QDialog(owner), fSettings(settings), fSample(SamplePhoto()) {
    setObjectName("frmImageBorderSettings");
    setWindowTitle(tr("Image Border Settings"));
    auto* box = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    // Builds one labelled row of a slider and a number box that share the same low end. The
    // slider's "Tag" property keeps the row's default for Reset to restore. Only the slider's
    // change redraws the preview, so a typed number redraws by way of the slider it moves.
    auto slider = [&](QFormLayout* form, const QString& caption, int low, int high, int reset, QSlider*& track,
                      TNumberBox*& number, int numberHigh) {
        track = new QSlider(Qt::Horizontal);
        track->setRange(low, high);
        track->setProperty("Tag", reset);
        track->setAccessibleName(caption);
        number = new TNumberBox;
        number->setRange(low, numberHigh);
        number->setAccessibleName(caption);
        auto* row = new QHBoxLayout;
        row->addWidget(track, 1);
        row->addWidget(number);
        form->addRow(caption, row);
        connect(track, &QSlider::valueChanged, this, [this, number](int value) {
            // While fAdjusting is set (during loading or Reset), a slider change neither mirrors
            // into its box nor redraws, so setting several values at once draws nothing halfway.
            if (fAdjusting)
                return;
            // Raised around the mirror so that the box's own valueChanged does not write back into
            // the slider.
            fAdjusting = true;
            number->setValue(value);
            fAdjusting = false;
            DrawPreview();
        });
        connect(number, &QSpinBox::valueChanged, this, [this, track](int value) {
            // A typed value moves the slider, and the slider's handler then redraws. Setting the
            // box to the same value again emits nothing, so the loop stops there.
            if (!fAdjusting)
                track->setValue(value);
        });
    };
    rbSoftShadow = new TRadioButton(tr("Soft Shadow"));
    left->addWidget(rbSoftShadow);
    pnlShadow = new QWidget;
    auto* shadow = new QFormLayout(pnlShadow);
    clrShadowColor = new TColorBox;
    clrShadowColor->setAccessibleName(tr("Shadow Color"));
    shadow->addRow(tr("Color:"), clrShadowColor);
    // Shadow rows: softness 1–15 (default 10), intensity 1–100 (default 50) and offset 1–25
    // (default 10). The defaults are the Tag values that Reset restores.
    slider(shadow, tr("Softness:"), 1, 15, 10, trkShadowRadius, nbShadowRadius, 15);
    slider(shadow, tr("Intensity:"), 1, 100, 50, trkShadowIntensity, nbShadowIntensity, 100);
    slider(shadow, tr("Offset:"), 1, 25, 10, trkShadowOffset, nbShadowOffset, 25);
    left->addWidget(pnlShadow);
    rbSolidBorder = new TRadioButton(tr("Solid Border"));
    left->addWidget(rbSolidBorder);
    pnlBorder = new QWidget;
    auto* border = new QFormLayout(pnlBorder);
    clrBorderColor = new TColorBox;
    clrBorderColor->setAccessibleName(tr("Border Color"));
    border->addRow(tr("Color:"), clrBorderColor);
    // One range for both controls of the width: the number box's 25 would cut the track bar's 50.
    slider(border, tr("Width:"), 1, 50, 5, trkBorderWidth, nbBorderWidth, 50);
    left->addWidget(pnlBorder);
    auto* reset = new TPushButton(tr("Reset to default settings"));
    left->addWidget(reset);
    left->addStretch();
    box->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    auto* group = new QGroupBox(tr("Sample"));
    auto* groupBox = new QVBoxLayout(group);
    Sample = new QLabel;
    Sample->setAlignment(Qt::AlignCenter);
    Sample->setMinimumSize(200, 200);
    groupBox->addWidget(Sample);
    right->addWidget(group, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    right->addWidget(buttons);
    box->addLayout(right);

    connect(reset, &QPushButton::clicked, this, &TfrmImageBorderSettings::btnResetSettingsClick);
    connect(buttons, &QDialogButtonBox::accepted, this, &TfrmImageBorderSettings::btnOKClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A colour pick redraws at once, since colours have no number box to mirror.
    for (TColorBox* c : {clrShadowColor, clrBorderColor})
        connect(c, &TColorBox::Select, this, &TfrmImageBorderSettings::DrawPreview);
    for (QRadioButton* r : {rbSoftShadow, rbSolidBorder})
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            // Switching mode toggles both buttons, one off and one on. Acting only on the one
            // turned on enables the matching panel and redraws once per switch rather than twice.
            if (!on)
                return;
            pnlShadow->setEnabled(rbSoftShadow->isChecked());
            pnlBorder->setEnabled(rbSolidBorder->isChecked());
            DrawPreview();
        });

    // Loading under the guard means the sliders clamp any out-of-range stored value to their own
    // range but do not mirror it. The boxes are then filled from the clamped slider values, so
    // each pair agrees, and no preview is drawn before a mode is checked.
    fAdjusting = true;
    clrShadowColor->SetSelected(fSettings.GetImageShadowColor());
    trkShadowRadius->setValue(fSettings.GetImageShadowRadius());
    trkShadowIntensity->setValue(fSettings.GetImageShadowIntensity());
    trkShadowOffset->setValue(fSettings.GetImageShadowOffset());
    clrBorderColor->SetSelected(fSettings.GetImageBorderColor());
    trkBorderWidth->setValue(fSettings.GetImageBorderWidth());
    for (auto [track, number] : {std::pair{trkShadowRadius, nbShadowRadius}, std::pair{trkShadowIntensity, nbShadowIntensity},
                                 std::pair{trkShadowOffset, nbShadowOffset}, std::pair{trkBorderWidth, nbBorderWidth}})
        number->setValue(track->value());
    fAdjusting = false;
    rbSoftShadow->setChecked(true); // draws the shadow preview
}

// Runs the dialog modally and returns exec()'s result: Accepted after OK has stored the settings,
// Rejected after Cancel or the close box.
int TfrmImageBorderSettings::DisplayModal(QWidget* owner, TImageEditorSettings& settings) {
    TfrmImageBorderSettings dialog(owner, settings);
    return dialog.exec();
}

// The shadow's offset is used for both x and y, so an offset of 10 moves the shadow 10 pixels
// right and 10 pixels down. The border grows the canvas by its width on every side: a 120x160
// sample with width 5 becomes 130x170.
void TfrmImageBorderSettings::DrawPreview() {
    // Drawn anew from the sample each time: a preview replaces the one before.
    if (rbSoftShadow->isChecked())
        fPreview = AddSoftShadowBitmap(fSample, trkShadowRadius->value(), trkShadowOffset->value(),
                                       trkShadowOffset->value(), true, TColorToQColor(clrShadowColor->Selected()),
                                       trkShadowIntensity->value(), 128);
    else
        fPreview = ResizeCanvas(fSample, fSample.width() + 2 * nbBorderWidth->value(),
                                fSample.height() + 2 * nbBorderWidth->value(), 1, 1, 255,
                                TColorToQColor(clrBorderColor->Selected()));
    Sample->setPixmap(QPixmap::fromImage(fPreview));
}

// Restores defaults in the controls only: black for both colours and each slider's Tag for the
// numbers. The stored settings change only if OK follows. The guard holds off the redraws until
// the single one at the end.
void TfrmImageBorderSettings::btnResetSettingsClick() {
    fAdjusting = true;
    clrShadowColor->SetSelected(clBlack);
    clrBorderColor->SetSelected(clBlack);
    for (auto [track, number] : {std::pair{trkShadowRadius, nbShadowRadius}, std::pair{trkShadowIntensity, nbShadowIntensity},
                                 std::pair{trkShadowOffset, nbShadowOffset}, std::pair{trkBorderWidth, nbBorderWidth}}) {
        track->setValue(track->property("Tag").toInt());
        number->setValue(track->value());
    }
    fAdjusting = false;
    DrawPreview();
}

// Stores both effects' values, whichever effect is checked. The numbers are read from the sliders,
// which the boxes mirror.
void TfrmImageBorderSettings::btnOKClick() {
    fSettings.SetImageShadowColor(clrShadowColor->Selected());
    fSettings.SetImageShadowRadius(trkShadowRadius->value());
    fSettings.SetImageShadowIntensity(trkShadowIntensity->value());
    fSettings.SetImageShadowOffset(trkShadowOffset->value());
    fSettings.SetImageBorderColor(clrBorderColor->Selected());
    fSettings.SetImageBorderWidth(trkBorderWidth->value());
    accept();
}
