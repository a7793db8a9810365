#pragma once
// Every preference of the editor: lazily read, cached, and written through on change. Each
// setting's value name is its property name (the KW_ constants).
#include "Classes.BaseAppSettings.h"
#include "Classes.VantrelJson.h"
#include "Types.Enums.h"

#include <memory>

// name, default
#define VANTREL_BOOLEAN_SETTINGS(X)                                                                                    \
    X(ShowRulers, false) X(AutoFit, true) X(ColorsStandard, true) X(ColorsExtended, true) X(ColorsSystem, false)       \
    X(ArrowUseFillColor, true) X(ArrowUseBorder, true) X(ArrowEnableInsideRotation, false)                             \
    X(LineEnableEditing, false) X(LineEnableInsideRotation, false) X(LineShapeUseFillColor, true)                      \
    X(PolylineEnableEditing, true) X(PolylineEnableInsideRotation, false) X(PolylineUseFillColor, false)               \
    X(RectangleUseBorder, true) X(RectangleUseFillColor, false) X(RectangleEnableInsideRotation, false)                \
    X(EllipseUseBorder, true) X(EllipseUseFillColor, false) X(EllipseEnableInsideRotation, false)                      \
    X(ShapeUseBorder, true) X(ShapeUseFillColor, true) X(ShapeEnableInsideRotation, false)                             \
    X(TextStyleUseBorder, false) X(TextUseFillColor, true) X(TextUseBorder, true) X(TextWrap, false)                   \
    X(TextEnableInsideRotation, false) X(GridSoftShadow, false) X(BrushAntiAlias, true)

#define VANTREL_INTEGER_SETTINGS(X)                                                                                    \
    X(GripSize, 5) X(CropToolAspectRatioIndex, 0) X(EllipseRectangleDrawMode, 0) X(ArrowNSWidth, 50)                    \
    X(ArrowNSHeight, 100) X(ArrowEWWidth, 100) X(ArrowEWHeight, 50) X(ArrowNSEWWidth, 100) X(ArrowNSEWHeight, 100)      \
    X(ArrowBorderWidth, 3) X(LineWidth, 5) X(LineStartShapeIndex, 0) X(LineEndShapeIndex, 0) X(LineShapeSize, 20)       \
    X(LineStyleIndex, 0) X(PolylineWidth, 5) X(PolylineAutoClose, 1) X(PolylineAutoCloseDistance, 20)                   \
    X(PolylineStyleIndex, 0) X(RectangleBorderWidth, 5) X(EllipseBorderWidth, 5) X(ShapeIndex, 0) X(ShapeWidth, 100)    \
    X(ShapeHeight, 100) X(ShapeBorderWidth, 3) X(TextStyleBorderWidth, 1) X(TextBorderWidth, 1) X(TextAlignment, 2)     \
    X(TextLastPlacementX, 0) X(TextLastPlacementY, 0) X(GridRowsColumnsIndex, 4) X(GridLineWidth, 2)                    \
    X(GridRowHeadingsIndex, 1) X(GridColumnHeadingsIndex, 2) X(ImageBorderWidth, 5) X(ImageShadowIntensity, 50)         \
    X(ImageShadowOffset, 10) X(ImageWidth, 50) X(ImageHeight, 50) X(InsertShoeboxSizeIndex, 0)                          \
    X(InsertShoeboxFixedSizeW, 50) X(InsertShoeboxFixedSizeH, 50) X(BrushWidth, 5) X(BrushShapeIndex, 0)                \
    X(BrushFillIndex, 0) X(BrushTransparency, 0) X(EraserWidth, 10) X(EraserShapeIndex, 0) X(EraserOpacity, 100)       \
    X(RecoveryCopyInterval, 60)

#define VANTREL_COLOR_SETTINGS(X)                                                                                      \
    X(ArrowFillColor, clYellow) X(ArrowBorderColor, clBlack) X(LineColor, clYellow) X(LineShapeFillColor, clYellow)     \
    X(PolylineColor, clBlack) X(PolylineFillColor, clYellow) X(RectangleBorderColor, clYellow)                         \
    X(RectangleFillColor, clYellow) X(EllipseBorderColor, clYellow) X(EllipseFillColor, clYellow)                      \
    X(ShapeBorderColor, clBlack) X(ShapeFillColor, clYellow) X(TextStyleBorderColor, clBlack) X(TextFillColor, clInfoBk) \
    X(TextBorderColor, clBlack) X(GridLineColor, clWhite) X(GridHeadingColor, clWhite) X(ImageBorderColor, clBlack)     \
    X(ImageShadowColor, clBlack) X(BrushColor, clYellow)

// Settings whose reads have a rule of their own (see the getters).
#define VANTREL_SPECIAL_SETTINGS(X) X(RulerUnits) X(ImageShadowRadius) X(TextInitialPlacement) X(TextTextItem) X(TextFont)

#define VANTREL_DECLARE_KW(Name, ...) inline const QString KW_##Name = QStringLiteral(#Name);
VANTREL_BOOLEAN_SETTINGS(VANTREL_DECLARE_KW)
VANTREL_INTEGER_SETTINGS(VANTREL_DECLARE_KW)
VANTREL_COLOR_SETTINGS(VANTREL_DECLARE_KW)
VANTREL_SPECIAL_SETTINGS(VANTREL_DECLARE_KW)
#undef VANTREL_DECLARE_KW

class TImageEditorSettings : public TBaseAppSettings {
public:
    // Opens the settings key of the store; nothing is read yet.
    explicit TImageEditorSettings(std::shared_ptr<TSettingsStore> store);
    ~TImageEditorSettings() override;

#define VANTREL_DECLARE_BOOLEAN(Name, Default)                                                                         \
public:                                                                                                                \
    bool Get##Name() { return GetBoolean(KW_##Name, f##Name, Default); }                                               \
    void Set##Name(bool value) { SetBoolean(KW_##Name, f##Name, value); }                                              \
                                                                                                                       \
private:                                                                                                               \
    TBoolean f##Name = bNil;
#define VANTREL_DECLARE_INTEGER(Name, Default)                                                                         \
public:                                                                                                                \
    std::int32_t Get##Name() { return GetInteger(KW_##Name, f##Name, Default); }                                       \
    void Set##Name(std::int32_t value) { SetInteger(KW_##Name, f##Name, value); }                                      \
                                                                                                                       \
private:                                                                                                               \
    std::int32_t f##Name = cIntegerNil;
#define VANTREL_DECLARE_COLOR(Name, Default)                                                                           \
public:                                                                                                                \
    TColor Get##Name() { return GetColor(KW_##Name, f##Name, Default); }                                               \
    void Set##Name(TColor value) { SetColor(KW_##Name, f##Name, value); }                                              \
                                                                                                                       \
private:                                                                                                               \
    TColor f##Name = cColorNil;

    VANTREL_BOOLEAN_SETTINGS(VANTREL_DECLARE_BOOLEAN)
    VANTREL_INTEGER_SETTINGS(VANTREL_DECLARE_INTEGER)
    VANTREL_COLOR_SETTINGS(VANTREL_DECLARE_COLOR)
#undef VANTREL_DECLARE_BOOLEAN
#undef VANTREL_DECLARE_INTEGER
#undef VANTREL_DECLARE_COLOR

public:
    // Ruler units: 0 pixels, 1 inches, 4 centimetres, 5 millimetres; anything else reads as pixels.
    std::int32_t GetRulerUnits();
    void SetRulerUnits(std::int32_t value);
    // A stored radius below 1 reads as 10.
    std::int32_t GetImageShadowRadius();
    void SetImageShadowRadius(std::int32_t value);
    TTextInitialPlacement GetTextInitialPlacement();
    void SetTextInitialPlacement(TTextInitialPlacement value);
    QString GetTextTextItem();
    void SetTextTextItem(const QString& value);
    // The font of new text layers; the same object on every call, owned by the settings.
    const TJsonIEFont& GetTextFont();
    // Writes the JSON record unless name, size, style, colour and character set are all unchanged.
    void SetTextFont(const TJsonIEFont& font);

    // Working folders, each worked out once (an empty result too).
    QString GetAppDataPath();
    QString GetTempDir();
    QString GetWorkspacePath();
    // The roaming application-data base folder ("" = the platform's); for tests and portable set-ups.
    void SetAppDataBase(const QString& base) { fAppDataBase = base; }

private:
    std::int32_t fRulerUnits = cIntegerNil;
    std::int32_t fImageShadowRadius = cIntegerNil;
    std::int32_t fTextInitialPlacement = cIntegerNil;
    QString fTextTextItem = cStringNil;
    std::unique_ptr<TJsonIEFont> fTextFont;
    QString fAppDataPath = cStringNil;
    QString fTempDir = cStringNil;
    QString fWorkspacePath = cStringNil;
    QString fAppDataBase;
};
