#pragma once
// Modes, key locks, options and notifications of the image view. Their ordinals are those the
// editor stores and compares (for example the layer interaction sets 8705 and 9217).
#include <cstdint>

// Layer mouse interactions: bit n of MouseInteractLayers.
enum TIEMouseInteractLayersItem : int {
    mlMoveLayers = 0,
    mlResizeLayers,
    mlRotateLayers,
    mlCreateImageLayers,
    mlCreateShapeLayers,
    mlCreateLineLayers,
    mlCreatePolylineLayers,
    mlCreateAngleLayers,
    mlCreateTextLayers,
    mlClickCreateLineLayers,
    mlClickCreatePolylineLayers,
    mlDrawCreatePolylineLayers,
    mlClickCreateAngleLayers,
    mlEditLayerPoints,
};
using TIEMouseInteractLayers = std::uint32_t;
constexpr TIEMouseInteractLayers Ml(TIEMouseInteractLayersItem item) { return 1u << item; }

// General mouse interactions (other than layers).
enum TIEMouseInteractGeneralItem : int {
    miZoom = 0,
    miScroll,
    miSelect,
    miBrushTool,
    miCropTool,
};
using TIEMouseInteractGeneral = std::uint32_t;

// Key locks: behaviours as if the key were held (bit n).
enum TIEShiftKeyLockItem : int {
    iessCtrl_SubFromSel = 0,
    iessCtrl_KeySizing,
    iessCtrl_DelPoint,
    iessShift_AddToSel,
    iessShift_AddLyrSel,
    iessShift_FastMove,
    iessShift_RotateLock,
    iessShift_LineLock,
    iessShift_CircularCurve,
    iessShift_MoveSnapping,
    iessAlt_Curve,
    iessAlt_MaintainAR,
    iessAlt_InvertWheel,
};
using TIEShiftKeyLock = std::uint32_t;
constexpr TIEShiftKeyLock Lock(TIEShiftKeyLockItem item) { return 1u << item; }

// Layer notifications, in their order.
enum TIELayerEvent : int {
    ielSelected = 0,
    ielMoved,
    ielResized,
    ielMoving,
    ielResizing,
    ielRotating,
    ielRotated,
    ielBeginResizing,
    ielBeginRotating,
    ielBeginMoving,
    ielDeselected,
    ielEdited,
    ielBeginCreating,
    ielCreating,
    ielCreated,
    ielAction,
    ielLeftClicked,
    ielRightClicked,
    ielDblClicked,
    ielMouseOver,
    ielEditedPoints,
    ielAddedPoint,
    ielMovedPoint,
    ielArranged,
    ielBeforeRemove,
    ielRemoved,
    ielEditedProps,
    ielTextEditorClick,
    ielTextEditorChange,
    ielNewLayer,
    ielMerged,
    ielGrouped,
};

// How a polyline being drawn closes.
enum TIEAutoCloseMode : int { iecmManual = 0, iecmOnNearFinish = 1, iecmAlways = 2 };

// Layer options of the view (bit n).
enum TIELayerOption : int {
    loAllowMultiSelect = 0,
    loAutoUndoChangesByUser,
    loAutoPromptForImage,
    loAutoFixBorders,
    loKeyboardShortcuts,
    loDisableTextEditOnDblClick,
    loPropsOnDblClick,
    loResizeOnRotate,
    loDragSelection,
    loShowRotationGrip,
};
using TIELayerOptions = std::uint32_t;
constexpr TIELayerOptions Lo(TIELayerOption option) { return 1u << option; }
