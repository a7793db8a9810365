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

// name, default, lowest, highest, outside: the range of the control that sets it and what a stored
// value outside it reads as (cSettingClamp: the nearest end; a choice: the item the window falls back
// to), so a hand-edited or foreign store cannot make the editor allocate or loop.
// cSettingUnlimited stands for the shape boxes that take any size; cSettingPictureSide is the side of
// the largest picture the pixel budget allows.
#define VANTREL_INTEGER_SETTINGS(X)                                                                                    \
    X(GripSize, 5, 5, 25, cSettingClamp) X(CropToolAspectRatioIndex, 0, 0, 3, 0) X(EllipseRectangleDrawMode, 0, 0, 1, 0)                    \
    X(ArrowNSWidth, 50, 0, cSettingUnlimited, cSettingClamp) X(ArrowNSHeight, 100, 0, cSettingUnlimited, cSettingClamp)                              \
    X(ArrowEWWidth, 100, 0, cSettingUnlimited, cSettingClamp) X(ArrowEWHeight, 50, 0, cSettingUnlimited, cSettingClamp)                              \
    X(ArrowNSEWWidth, 100, 0, cSettingUnlimited, cSettingClamp) X(ArrowNSEWHeight, 100, 0, cSettingUnlimited, cSettingClamp)                         \
    X(ArrowBorderWidth, 3, 1, 999, cSettingClamp) X(LineWidth, 5, 1, 999, cSettingClamp) X(LineStartShapeIndex, 0, 0, 7, 0)                             \
    X(LineEndShapeIndex, 0, 0, 7, 0) X(LineShapeSize, 20, 0, 999, cSettingClamp) X(LineStyleIndex, 0, 0, 6, 0) X(PolylineWidth, 5, 1, 999, cSettingClamp)  \
    X(PolylineAutoClose, 1, 0, 2, 1) X(PolylineAutoCloseDistance, 20, 10, 999, cSettingClamp) X(PolylineStyleIndex, 0, 0, 6, 0)             \
    X(RectangleBorderWidth, 5, 1, 999, cSettingClamp) X(EllipseBorderWidth, 5, 1, 999, cSettingClamp) X(ShapeIndex, 0, 0, 7, 0)                         \
    X(ShapeWidth, 100, 0, cSettingUnlimited, cSettingClamp) X(ShapeHeight, 100, 0, cSettingUnlimited, cSettingClamp) X(ShapeBorderWidth, 3, 1, 999, cSettingClamp)  \
    X(TextStyleBorderWidth, 1, 1, 999, cSettingClamp) X(TextBorderWidth, 1, 1, 999, cSettingClamp) X(TextAlignment, 2, 0, 3, 2)                         \
    X(TextLastPlacementX, 0, 0, cSettingUnlimited, cSettingClamp) X(TextLastPlacementY, 0, 0, cSettingUnlimited, cSettingClamp)                      \
    X(GridRowsColumnsIndex, 4, 0, 7, 4) X(GridLineWidth, 2, 1, 999, cSettingClamp) X(GridRowHeadingsIndex, 1, 0, 2, 1)                      \
    X(GridColumnHeadingsIndex, 2, 0, 2, 2) X(ImageBorderWidth, 5, 1, 50, cSettingClamp) X(ImageShadowIntensity, 50, 1, 100, cSettingClamp)              \
    X(ImageShadowOffset, 10, 1, 25, cSettingClamp) X(ImageWidth, 50, 1, cSettingPictureSide, cSettingClamp) X(ImageHeight, 50, 1, cSettingPictureSide, cSettingClamp) \
    X(InsertShoeboxSizeIndex, 0, 0, 2, 1) X(InsertShoeboxFixedSizeW, 50, 1, cSettingPictureSide, cSettingClamp)                          \
    X(InsertShoeboxFixedSizeH, 50, 1, cSettingPictureSide, cSettingClamp) X(BrushWidth, 5, 1, 999, cSettingClamp) X(BrushShapeIndex, 0, 0, 1, 0)        \
    X(BrushFillIndex, 0, 0, 5, 0) X(BrushTransparency, 0, 0, 255, cSettingClamp) X(EraserWidth, 10, 1, 999, cSettingClamp) X(EraserShapeIndex, 0, 0, 1, 0) \
    X(EraserOpacity, 100, 0, 100, cSettingClamp) \
    X(RecoveryCopyInterval, 60, 0, 3600, cSettingClamp)

// name, default; a stored value that is no RGB colour, known system colour or clNone reads as the default.
#define VANTREL_COLOR_SETTINGS(X)                                                                                      \
    X(ArrowFillColor, clYellow) X(ArrowBorderColor, clBlack) X(LineColor, clYellow) X(LineShapeFillColor, clYellow)     \
    X(PolylineColor, clBlack) X(PolylineFillColor, clYellow) X(RectangleBorderColor, clYellow)                         \
    X(RectangleFillColor, clYellow) X(EllipseBorderColor, clYellow) X(EllipseFillColor, clYellow)                      \
    X(ShapeBorderColor, clBlack) X(ShapeFillColor, clYellow) X(TextStyleBorderColor, clBlack) X(TextFillColor, clInfoBk) \
    X(TextBorderColor, clBlack) X(GridLineColor, clWhite) X(GridHeadingColor, clWhite) X(ImageBorderColor, clBlack)     \
    X(ImageShadowColor, clBlack) X(BrushColor, clYellow)

// Settings whose reads have a rule of their own (see the getters).
#define VANTREL_SPECIAL_SETTINGS(X) X(RulerUnits) X(ImageShadowRadius) X(TextInitialPlacement) X(TextTextItem) X(TextFont)

constexpr std::int32_t cSettingUnlimited = 1000000;
constexpr std::int32_t cSettingClamp = INT32_MIN;
constexpr std::int32_t cSettingPictureSide = 16384; // 16384 x 16384 is the per-picture pixel budget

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
#define VANTREL_DECLARE_INTEGER(Name, Default, Low, High, Outside)                                                     \
public:                                                                                                                \
    std::int32_t Get##Name() { return GetInteger(KW_##Name, f##Name, Default, Low, High, Outside); }                                       \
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
    // A stored radius outside 1..15 (the softness control) reads as 10.
    std::int32_t GetImageShadowRadius();
    void SetImageShadowRadius(std::int32_t value);
    TTextInitialPlacement GetTextInitialPlacement();
    void SetTextInitialPlacement(TTextInitialPlacement value);
    QString GetTextTextItem();
    void SetTextTextItem(const QString& value);
    // The font of new text layers; the same object on every call, owned by the settings. A stored size
    // outside 1..cFontSizeHigh reads as the default 14.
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
    static constexpr std::int32_t cFontSizeHigh = 999;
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
