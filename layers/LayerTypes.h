/*
 * Fixes the numbers that layer records store for each enumerated setting, one byte each, together
 * with the counts a reader checks incoming bytes against and the sentinel integers for special
 * positions, layer selections and reordering targets. Kinds, shapes, gradients and blend modes
 * each have a count constant one past their last member. The reader refuses a kind at or past
 * cLayerKindCount and turns a blend byte of 128 or more into ielNormal. The sentinels lie far from
 * any coordinate or index a layer can have, so they travel through the same int parameters as real
 * values.
 */
#pragma once
// Enumerations and constants of the layer document. Their ordinals are stored in files:
// never reorder or renumber them.
#include <QString>
#include <cstdint>

// Chooses the layer class a record creates; the loader peeks this value before the record and
// refuses anything outside 0 to cLayerKindCount - 1.
enum TIELayerKind : std::uint8_t {
    ielkImage = 0,
    ielkShape = 1,
    ielkLine = 2,
    ielkPolyline = 3,
    ielkText = 4,
    ielkAngle = 5,
};
// Must stay one past ielkAngle: a seventh kind added without raising it would make files holding
// that kind fail to load as corrupt.
constexpr int cLayerKindCount = 6;

// Stored as one byte in the common record fields from file version 9000; fdNone, the last, is the
// default of MapLayersWithPicture, meaning no mirror.
enum TFlipDir : std::uint8_t { fdHorizontal = 0, fdVertical = 1, fdNone = 2 };

// A shape layer's shape and the border or label shape of text and line layers are each stored as
// this single byte and cast straight back when read, so a value may only be appended, never moved.
enum TIEShape : std::uint8_t {
    iesEllipse = 0,
    iesHalfEllipse = 1,
    iesQuarterEllipse = 2,
    iesEllipseSegment = 3,
    iesRectangle = 4,
    iesRoundRect = 5,
    iesTriangle = 6,
    iesCorner = 7,
    iesDiamond = 8,
    iesPentagon = 9,
    iesHexagon = 10,
    iesHeptagon = 11,
    iesOctagon = 12,
    iesCustomShape = 13,
    iesStar5 = 14,
    iesStar6 = 15,
    iesCustomStar = 16,
    iesArrowLeft = 17,
    iesArrowRight = 18,
    iesArrowUp = 19,
    iesArrowDown = 20,
    iesArrowLeftRight = 21,
    iesArrowUpDown = 22,
    iesArrowNW = 23,
    iesArrowNE = 24,
    iesArrowSW = 25,
    iesArrowSE = 26,
    iesFatArrowLeft = 27,
    iesFatArrowRight = 28,
    iesFatArrowUp = 29,
    iesFatArrowDown = 30,
    iesShootingArrowNW = 31,
    iesShootingArrowNE = 32,
    iesShootingArrowSW = 33,
    iesShootingArrowSE = 34,
    iesLightningLeft = 35,
    iesLightningRight = 36,
    iesExplosion = 37,
    iesCustomExplosion = 38,
    iesCross = 39,
    iesHeart = 40,
    iesDoubleHeart = 41,
    iesCloud = 42,
    iesMoon = 43,
    iesSpeechBubbleLeftInShort = 44,
    iesSpeechBubbleLeftOutShort = 45,
    iesSpeechBubbleRightInShort = 46,
    iesSpeechBubbleRightOutShort = 47,
    iesSpeechBubbleLeftInLong = 48,
    iesSpeechBubbleLeftOutLong = 49,
    iesSpeechBubbleRightInLong = 50,
    iesSpeechBubbleRightOutLong = 51,
    iesThoughtBubbleLeft = 52,
    iesThoughtBubbleRight = 53,
    iesShield = 54,
    iesBadge = 55,
    iesNamePlate = 56,
    iesFrame = 57,
    iesNarrowFrame = 58,
    iesFatFrame = 59,
    iesCircularFrame = 60,
    iesPinLeft = 61,
    iesPinRight = 62,
    iesMarker = 63,
    iesRainDrop = 64,
    iesBanner = 65,
    iesFemale = 66,
    iesMale = 67,
    iesMusic = 68,
    iesPower = 69,
    iesSmile = 70,
    iesRainbow = 71,
    iesCandy = 72,
    iesSun = 73,
    iesBrooch = 74,
    iesCog = 75,
    iesCog2 = 76,
    iesCustomCog = 77,
    iesAsterisk = 78,
    iesCustomAsterisk = 79,
    iesClover = 80,
    iesFlower = 81,
    iesFlower2 = 82,
    iesCustomFlower = 83,
    iesRadiance = 84,
    iesCustomRadiance = 85,
    iesCustomRadiance2 = 86,
    iesSplat = 87,
    iesCrown = 88,
    iesEnvelope = 89,
    iesHandPointLeft = 90,
    iesHandPointRight = 91,
    iesTagLeft = 92,
    iesTagRight = 93,
    iesTagUp = 94,
    iesTagDown = 95,
    iesTag2Left = 96,
    iesTag2Right = 97,
    iesTag2Up = 98,
    iesTag2Down = 99,
    iesChevronLeft = 100,
    iesChevronRight = 101,
    iesChevronUp = 102,
    iesChevronDown = 103,
    iesSimpleArrowLeft = 104,
    iesSimpleArrowRight = 105,
    iesSimpleArrowUp = 106,
    iesSimpleArrowDown = 107,
    iesSimpleArrowNW = 108,
    iesSimpleArrowNE = 109,
    iesSimpleArrowSW = 110,
    iesSimpleArrowSE = 111,
    iesFlag = 112,
    iesDinosaur = 113,
    iesPineTree = 114,
    iesPalmTree = 115,
    iesBalloon = 116,
    iesGladiator = 117,
    iesLink = 118,
    iesEarth = 119,
};
// Equal to the number of shapes, 0 through 119; it has to grow with every shape appended after
// iesEarth.
constexpr int cShapeCount = 120;

// The start and end marks of a line layer, one byte each in the line record.
enum TIELineEndShape : std::uint8_t {
    ieesNone = 0,
    ieesArrow = 1,
    ieesCircle = 2,
    ieesDiamond = 3,
    ieesArrow2 = 4,
    ieesReverseArrow = 5,
    ieesBar = 6,
    ieesDot = 7,
};

// The pen style byte exists in line and polyline records from file version 12200; older records
// keep the layer's default.
enum TIEGPPenStyle : std::uint8_t {
    iegpSolid = 0,
    iegpDash,
    iegpDot,
    iegpDashDot,
    iegpDashDotDot,
    iegpNarrowDash,
    iegpWideDash,
};

enum TIETextOverflow : std::uint8_t { ieoTruncate = 0, ieoShrink, ieoHide };
enum TIEAlignment : std::uint8_t { iejLeft = 0, iejRight, iejCenter, iejJustify };
enum TIELayout : std::uint8_t { ielTop = 0, ielBottom, ielCenter };
enum TIELineLabelPos : std::uint8_t { ielpAtStart = 0, ielpAtEnd = 1 };
enum TIELineJoin : std::uint8_t { ieljMiter = 0, ieljBevel, ieljRound, ieljMiterClipped };
enum TIERulerMode : std::uint8_t { iermNone = 0, iermHintOnly, iermLabel };
enum TIEMagnifyStyle : std::uint8_t { iemRectangle = 0, iemEllipse };
enum TIEMagnifySource : std::uint8_t { iemBackgroundLayer = 0, iemCanvas };

// How the text of a text layer turns with the interactive rotation.
enum TIETextRotateMode : std::uint8_t { iermTextOnly = 0, iermShapeOnly, iermBoth };

// Records older than file version 10000 numbered these one lower with 8 standing for none; the
// reader shifts them, so an old 0 becomes gpgVertical.
enum TIEGDIPlusGradient : std::uint8_t {
    gpgNone = 0,
    gpgVertical = 1,
    gpgHorizontal = 2,
    gpgForwardDiagonal = 3,
    gpgBackwardDiagonal = 4,
    gpgVerticalBar = 5,
    gpgHorizontalBar = 6,
    gpgRadial = 7,
    gpgTopLeft = 8,
    gpgTop = 9,
    gpgTopRight = 10,
    gpgLeft = 11,
    gpgCenter = 12,
    gpgRight = 13,
    gpgBottomLeft = 14,
    gpgBottom = 15,
    gpgBottomRight = 16,
};
// One past gpgBottomRight.
constexpr int cGradientCount = 17;

// An image layer stores its filter as one byte; the stack flattens with rfLanczos3 unless another
// filter is set.
enum TResampleFilter : std::uint8_t {
    rfNone = 0,
    rfTriangle,
    rfHermite,
    rfBell,
    rfBSpline,
    rfLanczos3,
    rfMitchell,
    rfNearest,
    rfLinear,
    rfFastLinear,
    rfBilinear,
    rfBicubic,
    rfProjectBW,
    rfProjectWB,
    rfWICNearestNeighbor,
    rfWICLinear,
    rfWICCubic,
    rfWICFant,
    rfWICCubicHQ,
};

// Text and line records before file version 10101 carry the ruler units in their own fields; later
// records carry them in the common part.
enum TIEUnits : std::uint8_t {
    ieuPixels = 0,
    ieuInches,
    ieuKilometers,
    ieuMeters,
    ieuCentimeters,
    ieuMillimeters,
    ieuMicrometers,
    ieuNanometers,
    ieuFeet,
    ieuYards,
    ieuMiles,
};

// Blend modes of a layer when merged; only ielNormal is ever set by the editor.
enum TIERenderOperation : std::uint8_t {
    // The reader replaces any stored operation byte of 128 or more with this value; lower bytes
    // are taken as they are.
    ielNormal = 0,
    ielAdd,
    ielSub,
    ielDiv,
    ielMul,
    ielOR,
    ielAND,
    ielXOR,
    ielMAX,
    ielMIN,
    ielAverage,
    ielAdditive,
    ielSubtractive,
    ielDifference,
    ielNegation,
    ielExclusion,
    ielScreen,
    ielOverlay,
    ielSoftLight,
    ielHardLight,
    ielColorDodge,
    ielColorBurn,
    ielLinearDodge,
    ielLinearBurn,
    ielLinearLight,
    ielVividLight,
    ielPinLight,
    ielHardMix,
    ielReflect,
    ielGlow,
    ielFreeze,
    ielHeat,
    ielStamp,
    ielLighten,
    ielDarken,
    ielHue,
    ielSaturation,
    ielColor,
    ielLuminosity,
    ielDissolve,
    ielDivide,
    ielMultiply,
    ielInterpolation,
    ielMaskOp,
    ielAlphaOp,
};
// One past ielAlphaOp, which is 44.
constexpr int cRenderOperationCount = 45;

// The pixel format a raw bitmap block declares; BitsPerPixel gives 0 for ieNull or anything past
// ie32RGB, and the header checks refuse a block with 0.
enum TIEPixelFormat : std::uint8_t {
    ieNull = 0,
    ie1g = 1,
    ie8p = 2,
    ie8g = 3,
    ie16g = 4,
    ie24RGB = 5,
    ie32f = 6,
    ieCMYK = 7,
    ie48RGB = 8,
    ieCIELab = 9,
    ie32RGB = 10,
};

// ScaleLocking bits.
enum TIEScaleLock : std::uint8_t { ieslBorder = 1 << 0, ieslFont = 1 << 1, ieslSize = 1 << 2 };
using TIEScaleLocking = std::uint8_t;

// Special positions accepted by the position setters, LayersAdd and LayersRepositionAll.
constexpr int IELayer_Pos_Left = 0x7FFFFFF4;
// Top shares Left's value, VCenter shares HCenter's and Bottom shares Right's: which axis a
// sentinel means comes from the coordinate it is passed as.
constexpr int IELayer_Pos_Top = 0x7FFFFFF4;
constexpr int IELayer_Pos_HCenter = 0x7FFFFFF5;
constexpr int IELayer_Pos_VCenter = 0x7FFFFFF5;
constexpr int IELayer_Pos_Right = 0x7FFFFFF6;
constexpr int IELayer_Pos_Bottom = 0x7FFFFFF6;
// True for the three sentinels and for anything larger; a layer read from a file keeps either a
// position in the sentinel band or one within the picture's maximum side, far below it.
constexpr bool IsSpecialPos(double v) { return v > 0x7FFFFFF3; }

// Special layer indexes.
constexpr int LYR_SELECTED_LAYERS = -2;
// Both negative, so neither can be taken for a real layer index.
constexpr int LYR_ALL_LAYERS = -3;

// Special reordering targets.
constexpr int IEN_Send_To_Back = -9;
// Negative and distinct from the LYR_ values, so the int arguments of LayersArrange can carry an
// index, the selection marker or a relative move without ambiguity.
constexpr int IEN_Send_Backward = -8;
constexpr int IEN_Bring_Forward = -7;
constexpr int IEN_Bring_To_Front = -6;

// The identifier of a shape without its prefix ("ArrowRight"), or an empty string past the end.
const char* ShapeIdentifier(int shape);

// A readable name of a shape for layer names: "Arrow Right" for iesArrowRight.
QString ShapeDisplayName(int shape);
