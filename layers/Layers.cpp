/*
 * Implements the layer kinds that a layer stack holds: a base layer with the shared properties,
 * plus image, shape, line, polyline, text and angle layers that override defaults and geometry.
 * Every setter compares, stores, then calls LayerChange. LayerChange always advances the layer's
 * change count and a process-wide revision, but only outside a BeginUpdate/EndUpdate bracket does
 * it mark the layer modified and notify the owning stack. Line layers derive their box from two
 * endpoints widened by a margin rect, and keep a requested rotation pending until Update turns the
 * points. ConvertToImageLayer rasterizes a non-image layer and swaps it into the stack in its
 * place, and CreateLayer builds a layer from a kind number.
 */
#include "Layers.h"

#include <atomic>

#include "Errors.h"
#include "LayerStack.h"
#include "Rendering.h"
#include "ShapeOutlines.h"
#include "TextLayout.h"

#include <QPolygonF>
#include <QtMath>
#include <algorithm>
#include <atomic>
#include <cmath>

// ---------------------------------------------------------------------------------------------
// TIELayer

TIELayer::TIELayer(TIELayerKind kind, TLayerStack* owner)
    : fKind(kind), fOwner(owner), fModifiedDate(QDateTime::currentDateTime()), fGuid(QUuid::createUuid()) {}

// Resets every shared property. Subclass SetDefaults call this first and then override their own
// values; with no owner, the ruler units fall back to pixels.
void TIELayer::SetDefaults() {
    fPosX = 0;
    fPosY = 0;
    fWidth = 100;
    fHeight = 100;
    fRotate = 0;
    fRotateCenterX = 0.5;
    fRotateCenterY = 0.5;
    fFlip = fdNone;
    fAntiAlias = true;
    fAspectRatioLocked = false;
    fOriginalAspectRatio = 0;
    fBorderColor = clBlack;
    fBorderWidth = 1;
    fFillColor = 0x000000FF;
    fFillColor2 = clNone;
    fFillGradient = gpgVertical;
    fFillOpacity = 1.0;
    fOpacity = 1.0;
    fTransparency = 255;
    fVisible = true;
    fVisibleBox = true;
    fSelectable = true;
    fLocked = false;
    fSelected = false;
    fCropped = false;
    fOperation = ielNormal;
    fAlphaEdgeFeathering = 0;
    fName.clear();
    fHint.clear();
    fURL.clear();
    fTag = 0;
    fGroupIndex = 0;
    fIsMask = false;
    fMaskInverted = false;
    fDrawOuter = false;
    fScaleLocking = 0;
    fRulerMode = iermNone;
    fRulerUnits = fOwner ? fOwner->Globals().DefaultMeasureUnit : ieuPixels;
    fUserData.clear();
    fSoftShadow = TIEVSoftShadow::DefaultSoftShadow();
    fInnerGlow = TIEVSoftShadow::DefaultInnerGlow();
    fTextStyling = TIECanvasTextStyling{};
    fClientAreaBox = TIERect{};
    LayerChange();
}

// Copies the shared properties inside an update bracket and ends with a single LayerChange.
// Between layers of the same kind, the raw position and size fields mean the same thing and are
// copied directly. Otherwise they go through the virtual accessors and setters, so a kind that
// derives its geometry, such as the line layer from its endpoints, receives it in its own terms.
void TIELayer::Assign(const TIELayer& source) {
    BeginUpdate();
    if (source.fKind == fKind) {
        fPosX = source.fPosX;
        fPosY = source.fPosY;
        fWidth = source.fWidth;
        fHeight = source.fHeight;
    } else {
        SetPos(source.PosX(), source.PosY());
        SetWidth(source.Width());
        SetHeight(source.Height());
    }
    fRotate = source.fRotate;
    fRotateCenterX = source.fRotateCenterX;
    fRotateCenterY = source.fRotateCenterY;
    fFlip = source.fFlip;
    fAntiAlias = source.fAntiAlias;
    fAspectRatioLocked = source.fAspectRatioLocked;
    fOriginalAspectRatio = source.fOriginalAspectRatio;
    fBorderColor = source.fBorderColor;
    fBorderWidth = source.fBorderWidth;
    fFillColor = source.fFillColor;
    fFillColor2 = source.fFillColor2;
    fFillGradient = source.fFillGradient;
    fFillOpacity = source.fFillOpacity;
    fOpacity = source.fOpacity;
    fTransparency = source.fTransparency;
    fVisible = source.fVisible;
    fVisibleBox = source.fVisibleBox;
    fSelectable = source.fSelectable;
    fLocked = source.fLocked;
    fSelected = source.fSelected;
    fCropped = source.fCropped;
    fOperation = source.fOperation;
    fAlphaEdgeFeathering = source.fAlphaEdgeFeathering;
    fName = source.fName;
    fHint = source.fHint;
    fURL = source.fURL;
    fTag = source.fTag;
    fGroupIndex = source.fGroupIndex;
    fIsMask = source.fIsMask;
    fMaskInverted = source.fMaskInverted;
    fDrawOuter = source.fDrawOuter;
    fScaleLocking = source.fScaleLocking;
    fRulerMode = source.fRulerMode;
    fRulerUnits = source.fRulerUnits;
    fUserData = source.fUserData;
    fSoftShadow = source.fSoftShadow;
    fInnerGlow = source.fInnerGlow;
    fTextStyling = source.fTextStyling;
    fClientAreaBox = source.fClientAreaBox;
    EndUpdate();
    LayerChange();
}

// -1 when the layer belongs to no stack.
int TIELayer::GetLayerIndex() const { return fOwner ? fOwner->IndexOf(this) : -1; }

// Index 0 is always "Background"; other layers get "Layer N". A shape layer appends its shape's
// display name. A text layer appends text longer than 4 characters, cut to 25 and followed by
// "..."; for example, "Hello world" on layer 3 gives "Layer 3: Hello world...".
QString TIELayer::GetDefaultName() const {
    const int index = GetLayerIndex();
    if (index == 0)
        return QStringLiteral("Background");
    QString name = QString::asprintf("Layer %d", index);
    switch (fKind) {
    case ielkShape:
        name += QStringLiteral(": ") + ShapeDisplayName(static_cast<const TIEShapeLayer*>(this)->Shape());
        break;
    case ielkText: {
        const QString text = static_cast<const TIETextLayer*>(this)->Text();
        if (text.length() > 4)
            name += QStringLiteral(": ") + text.left(25) + QStringLiteral("...");
        break;
    }
    case ielkImage:
    case ielkLine:
    case ielkPolyline:
    case ielkAngle:
        break;
    }
    return name;
}

quint64 TIELayer::NextRevision() {
    // Shared by all layers and atomic, so each revision number is unique across layers and
    // threads; the first one issued is 1.
    static std::atomic<quint64> counter{0};
    return ++counter;
}

// The change count and revision advance even inside an update bracket. Only the modified flag, its
// date and the stack notice are skipped while updating.
void TIELayer::LayerChange(bool ResetCache, bool SetModified) {
    ++fChangeCount;
    fRevision = NextRevision();
    if (fUpdating > 0)
        return;
    if (SetModified) {
        fModified = true;
        fModifiedDate = QDateTime::currentDateTime();
    }
    (void)ResetCache; // renderings are cached by the display side, keyed on the change count
    if (fOwner)
        fOwner->MarkLayerChange();
}

// Maps the special position values to an alignment against layer 0 and leaves any other value at
// the current position. With layer 0 at 0 and 800 wide, and a 200-wide layer: Left gives 0,
// HCenter gives 0 + Div(600, 2) = 300, Right gives 600. The same routine serves the vertical axis.
double ResolveSpecialPos(double value, double current, double l0Pos, int l0Size, int size) {
    // The special values are whole numbers, so the double is compared after truncating it to an
    // integer.
    const std::int64_t v = static_cast<std::int64_t>(value);
    if (v == IELayer_Pos_Left)
        return l0Pos;
    if (v == IELayer_Pos_HCenter)
        return l0Pos + static_cast<double>(Div(l0Size - size, 2));
    if (v == IELayer_Pos_Right)
        return l0Pos + l0Size - size;
    return current;
}

// An ordinary value passes through unchanged; a special value gives 0 when there is no stack or no
// layer 0.
double TIELayer::ResolveSpecialX(double value) const {
    if (!IsSpecialPos(value))
        return value;
    const TIELayer* l0 = fOwner ? fOwner->Layers(0) : nullptr;
    return l0 ? ResolveSpecialPos(value, PosX(), l0->PosX(), l0->IntWidth(), IntWidth()) : 0;
}

double TIELayer::ResolveSpecialY(double value) const {
    if (!IsSpecialPos(value))
        return value;
    const TIELayer* l0 = fOwner ? fOwner->Layers(0) : nullptr;
    return l0 ? ResolveSpecialPos(value, PosY(), l0->PosY(), l0->IntHeight(), IntHeight()) : 0;
}

// Resolves the special values, stores the position, then moves any points by the whole-pixel
// delta. Moving from 10.0 to 10.4 rounds dx to 0: the revision still changes, but neither
// MovePoints nor LayerChange runs. Moving to 10.6 gives dx 1.
void TIELayer::SetPos(double x, double y) {
    x = ResolveSpecialX(x);
    y = ResolveSpecialY(y);
    const double oldX = PosX();
    const double oldY = PosY();
    StorePos(x, y);
    const int dx = static_cast<int>(Round(x - oldX));
    const int dy = static_cast<int>(Round(y - oldY));
    if (PosX() != oldX || PosY() != oldY)
        fRevision = NextRevision(); // a fraction of a pixel is a change of the layer too
    if (dx == 0 && dy == 0)
        return;
    MovePoints(dx, dy);
    LayerChange();
    // Counted apart from content changes, so a move can be told from an edit.
    ++fMoveCount; // a move leaves the content as it was
}

// An exact equal value is ignored, so it raises no change.
void TIELayer::SetWidth(double value) {
    if (fWidth == value)
        return;
    fWidth = value;
    LayerChange();
}

void TIELayer::SetHeight(double value) {
    if (fHeight == value)
        return;
    fHeight = value;
    LayerChange();
}

// Rounded size, never below 1, so a zero or negative width still counts as 1 pixel.
int TIELayer::IntWidth() const { return static_cast<int>(std::max<std::int64_t>(1, Round(Width()))); }
int TIELayer::IntHeight() const { return static_cast<int>(std::max<std::int64_t>(1, Round(Height()))); }

// An angle brought into [0, 360) without stepping through every turn.
static double Degrees0To360(double a) {
    // NaN and infinities count as 0 degrees.
    if (!std::isfinite(a))
        return 0;
    // fmod keeps the sign: -90 becomes -90 and then 270, and 720 becomes 0. A tiny negative
    // remainder plus 360 can round to exactly 360, which the last check turns into 0.
    a = std::fmod(a, 360.0);
    if (a < 0)
        a += 360;
    return a >= 360 ? 0 : a;
}

// The stored angle may lie outside [0, 360), for example -30; callers always see it normalized
// (330).
double TIELayer::Rotate() const { return Degrees0To360(fRotate); }

// Compared against the normalized angle, so asking for 330 when -30 is stored changes nothing.
// Whole multiples of 360 become 0, values beyond one turn keep their sign (450 gives 90, -450
// gives -90), and values within ±360 are stored as given.
void TIELayer::SetRotate(double value) {
    if (!std::isfinite(value) || value == Rotate())
        return;
    if (value == std::trunc(value) && std::fmod(value, 360.0) == 0)
        value = 0;
    // Whole turns off while beyond one turn either way (a remainder of 0 stays a full turn).
    if (value > 360) {
        value = std::fmod(value, 360.0);
        if (value == 0)
            value = 360;
    } else if (value < -360) {
        value = std::fmod(value, 360.0);
        if (value == 0)
            value = -360;
    }
    if (value == fRotate)
        return;
    fRotate = value;
    LayerChange();
}

// Locking records width divided by height, or 0 when the height is 0. Unlocking shrinks the frame
// to the largest box of that ratio and centres it in the old frame. With ratio 2 and a 300 x 100
// frame, 3 > 2 gives 200 x 100 with x moved 50 right; a 100 x 100 frame gives 100 x 50 with y
// moved 25 down.
void TIELayer::SetAspectRatioLocked(bool value) {
    if (value == fAspectRatioLocked)
        return;
    fAspectRatioLocked = value;
    if (value) {
        fOriginalAspectRatio = Height() != 0 ? Width() / Height() : 0;
    } else if (fOriginalAspectRatio > 0) {
        // Make the frame match what was drawn while locked: the largest box of the recorded ratio.
        const double w = Width(), h = Height();
        double nw = w, nh = h;
        if (h > 0 && w / h > fOriginalAspectRatio)
            nw = h * fOriginalAspectRatio;
        else
            nh = w / fOriginalAspectRatio;
        // The new position is worked out from the old frame before the size changes, and the size
        // is set before the position.
        const double x = PosX() + (w - nw) / 2;
        const double y = PosY() + (h - nh) / 2;
        SetWidth(nw);
        SetHeight(nh);
        SetPos(x, y);
    }
    LayerChange();
}

// The public setters are the overridable entry points (the text layer overrides the border width
// one). The SetOwn methods only store the value and raise the change.
void TIELayer::SetBorderColor(TColor value) { SetOwnBorderColor(value); }
void TIELayer::SetBorderWidth(std::int32_t value) { SetOwnBorderWidth(value); }
void TIELayer::SetFillColor(TColor value) { SetOwnFillColor(value); }

void TIELayer::SetOwnBorderColor(TColor value) {
    if (fBorderColor == value)
        return;
    fBorderColor = value;
    LayerChange();
}

void TIELayer::SetOwnBorderWidth(std::int32_t value) {
    if (fBorderWidth == value)
        return;
    fBorderWidth = value;
    LayerChange();
}

void TIELayer::SetOwnFillColor(TColor value) {
    if (fFillColor == value)
        return;
    fFillColor = value;
    LayerChange();
}

void TIELayer::SetTextStyling(const TIECanvasTextStyling& value) {
    if (fTextStyling == value)
        return;
    fTextStyling = value;
    LayerChange();
}

// ---------------------------------------------------------------------------------------------
// TIEImageLayer

TIEImageLayer::TIEImageLayer(TLayerStack* owner) : TIELayer(ielkImage, owner) {
    // The defaults are set inside an update bracket, so the LayerChange calls they make run while
    // the layer is updating.
    BeginUpdate();
    SetDefaults();
    EndUpdate();
}

std::unique_ptr<TIELayer> TIEImageLayer::Clone() const { return Detached(std::unique_ptr<TIELayer>(new TIEImageLayer(*this))); }

void TIEImageLayer::SetDefaults() {
    BeginUpdate();
    TIELayer::SetDefaults();
    // A width or height of 0 means "follow the bitmap", as Width and Height below read it.
    fWidth = 0;
    fHeight = 0;
    fBorderColor = clNone;
    fBorderWidth = 1;
    fFillColor = clNone;
    fResampleFilter = rfFastLinear;
    fUseResampleFilter = false;
    fMagnify = TIELayerMagnification{};
    EndUpdate();
    LayerChange();
}

// A stored size of 0 reports the bitmap's size; any other value shows the bitmap scaled to that
// size.
double TIEImageLayer::Width() const { return fWidth == 0 ? fBitmap.width() : fWidth; }
double TIEImageLayer::Height() const { return fHeight == 0 ? fBitmap.height() : fHeight; }

// Records the pixel format the picture came from next to the bitmap; BitmapChanged then drops any
// kept encoding.
void TIEImageLayer::SetBitmap(const QImage& bitmap, TIEPixelFormat sourceFormat) {
    fBitmap = bitmap;
    fPixelFormat = sourceFormat;
    BitmapChanged();
}

// The kept stored encoding described the old pixels. Clearing it along with its code means a save
// no longer reuses it for the new bitmap.
void TIEImageLayer::BitmapChanged() {
    fBitmapModified = true;
    fStoredEncoding.clear();
    fStoredEncodingCode = 0;
    LayerChange();
}

// Keeps the current size, or 1 x 1 when there is no bitmap, and fills an opaque RGB32 image with
// the colour.
void TIEImageLayer::ClearBitmap(TColor color) {
    const QSize size = fBitmap.isNull() ? QSize(1, 1) : fBitmap.size();
    fBitmap = QImage(size, QImage::Format_RGB32);
    fBitmap.fill(TColorToQColor(color));
    fPixelFormat = ie24RGB;
    BitmapChanged();
}

// Clearing the modified flag also clears the bitmap flag; setting it leaves the bitmap flag as it
// was.
void TIEImageLayer::SetModified(bool value) {
    fModified = value;
    if (!value)
        fBitmapModified = false;
}

// ---------------------------------------------------------------------------------------------
// TIEShapeLayer

TIEShapeLayer::TIEShapeLayer(TLayerStack* owner) : TIELayer(ielkShape, owner) {
    BeginUpdate();
    SetDefaults();
    EndUpdate();
}

std::unique_ptr<TIELayer> TIEShapeLayer::Clone() const { return Detached(std::unique_ptr<TIELayer>(new TIEShapeLayer(*this))); }

void TIEShapeLayer::SetDefaults() {
    BeginUpdate();
    TIELayer::SetDefaults();
    fBorderColor = clBlack;
    fBorderWidth = 1;
    fFillColor = 0x000000FF;
    // The shape comes from the stack's defaults, or an ellipse for a layer outside a stack.
    fShape = fOwner ? fOwner->Globals().DefaultLayerShape : iesEllipse;
    fShapeModifier = 0;
    fAutoCurving = 0;
    EndUpdate();
    LayerChange();
}

// ---------------------------------------------------------------------------------------------
// TIELineLayer

TIELineLayer::TIELineLayer(TLayerStack* owner) : TIELayer(ielkLine, owner) {
    BeginUpdate();
    SetDefaults();
    EndUpdate();
}

std::unique_ptr<TIELayer> TIELineLayer::Clone() const { return Detached(std::unique_ptr<TIELayer>(new TIELineLayer(*this))); }

void TIELineLayer::SetDefaults() {
    BeginUpdate();
    TIELayer::SetDefaults();
    fPoint1 = QPointF(0, 0);
    fPoint2 = QPointF(100, 0);
    fOffsetRect = TIERect{};
    fPendingRotate = 0;
    fLineColor = clBlack;
    fLineWidth = 1;
    fLineStyle = iegpSolid;
    fShapeFillColor = clWhite;
    fStartShape = ieesNone;
    fEndShape = ieesNone;
    fShapeSize = 20;
    fCurve = 0;
    fLabelText.clear();
    fLabelPosition = ielpAtEnd;
    fLabelShape = iesRectangle;
    fLabelAlignment = iejCenter;
    fLabelHorzMargin = 0;
    fLabelVertMargin = 0;
    fTextOverflow = ieoTruncate;
    fReadOnly = false;
    fLabelFont = TIEFont{QStringLiteral("Arial"), 12, clBlack, 0, 1};
    EndUpdate();
    LayerChange();
}

// The box of the two endpoints, widened by the margin rect. For points (10,5) and (110,5) with
// left and right margins of 8, PosX is 2 and Width is 116.
double TIELineLayer::PosX() const { return std::min(fPoint1.x(), fPoint2.x()) - fOffsetRect.Left; }
double TIELineLayer::PosY() const { return std::min(fPoint1.y(), fPoint2.y()) - fOffsetRect.Top; }
double TIELineLayer::Width() const {
    return std::abs(fPoint2.x() - fPoint1.x()) + fOffsetRect.Left + fOffsetRect.Right;
}
double TIELineLayer::Height() const {
    return std::abs(fPoint2.y() - fPoint1.y()) + fOffsetRect.Top + fOffsetRect.Bottom;
}

// The smallest frame a line can have: its line width plus the margins.
int TIELineLayer::MinWidth() const { return fLineWidth + fOffsetRect.Left + fOffsetRect.Right; }
int TIELineLayer::MinHeight() const { return fLineWidth + fOffsetRect.Top + fOffsetRect.Bottom; }

// Clamps to the minimum, then scales both x coordinates about the left end so the inner span
// matches. Points at x 10 and 110 with no margins, resized to 200, give k = 2 and x 10 and 210. A
// span of 0 or an unchanged span does nothing.
void TIELineLayer::SetWidth(double value) {
    value = std::max(value, static_cast<double>(MinWidth()));
    const double oldInner = std::abs(fPoint2.x() - fPoint1.x());
    const double newInner = value - fOffsetRect.Left - fOffsetRect.Right;
    if (oldInner <= 0 || oldInner == newInner)
        return; // a vertical line has no width to scale
    const double left = std::min(fPoint1.x(), fPoint2.x());
    const double k = newInner / oldInner;
    fPoint1.setX(left + (fPoint1.x() - left) * k);
    fPoint2.setX(left + (fPoint2.x() - left) * k);
    LayerChange();
}

// The same as SetWidth on the y axis; a horizontal line has no height to scale.
void TIELineLayer::SetHeight(double value) {
    value = std::max(value, static_cast<double>(MinHeight()));
    const double oldInner = std::abs(fPoint2.y() - fPoint1.y());
    const double newInner = value - fOffsetRect.Top - fOffsetRect.Bottom;
    if (oldInner <= 0 || oldInner == newInner)
        return;
    const double top = std::min(fPoint1.y(), fPoint2.y());
    const double k = newInner / oldInner;
    fPoint1.setY(top + (fPoint1.y() - top) * k);
    fPoint2.setY(top + (fPoint2.y() - top) * k);
    LayerChange();
}

double TIELineLayer::Rotate() const {
    // y is negated because screen y grows downwards, so the angle is counter-clockwise as seen:
    // (0,0) to (0,-100), which points up, gives 90. Any pending turn is added before normalizing.
    double a = qRadiansToDegrees(std::atan2(-(fPoint2.y() - fPoint1.y()), fPoint2.x() - fPoint1.x()));
    return Degrees0To360(a + fPendingRotate);
}

// Does not move the points; the difference is added to the pending turn and Rotate reports it at
// once. Update applies it later, so going from 0 to 30 leaves 30 pending.
void TIELineLayer::SetRotate(double value) {
    const double current = Rotate();
    if (value == current)
        return;
    fPendingRotate += value - current;
    LayerChange();
}

// The pending turn is applied first, so the margins are computed from the turned points; a change
// of margins raises its own change.
void TIELineLayer::Update() {
    if (fPendingRotate != 0)
        ApplyPendingRotate();
    const TIERect margins = ComputeLineMargins(*this);
    if (!(margins == fOffsetRect)) {
        fOffsetRect = margins;
        LayerChange();
    }
}

void TIELineLayer::ApplyPendingRotate() {
    // The centre is taken from the rotate-centre fractions of the current box, margins included.
    const double cx = PosX() + fRotateCenterX * Width();
    const double cy = PosY() + fRotateCenterY * Height();
    const double a = qDegreesToRadians(fPendingRotate);
    const double c = std::cos(a), s = std::sin(a);
    // Counter-clockwise on screen, where y grows downwards.
    auto turn = [&](QPointF p) {
        const double x = p.x() - cx, y = p.y() - cy;
        // A 90-degree turn takes a point 10 right of the centre to 10 above it, matching the
        // counter-clockwise angle that Rotate reports.
        return QPointF(cx + x * c + y * s, cy - x * s + y * c);
    };
    fPoint1 = turn(fPoint1);
    fPoint2 = turn(fPoint2);
    fPendingRotate = 0;
    LayerChange();
}

// The endpoints rounded to the nearest whole pixel.
QPoint TIELineLayer::LinePoint1() const {
    return QPoint(static_cast<int>(Round(fPoint1.x())), static_cast<int>(Round(fPoint1.y())));
}
QPoint TIELineLayer::LinePoint2() const {
    return QPoint(static_cast<int>(Round(fPoint2.x())), static_cast<int>(Round(fPoint2.y())));
}

// Explicit endpoints replace the geometry, so any pending turn is dropped.
void TIELineLayer::SetPoints(double x1, double y1, double x2, double y2) {
    const QPointF p1(x1, y1), p2(x2, y2);
    if (p1 == fPoint1 && p2 == fPoint2)
        return;
    fPoint1 = p1;
    fPoint2 = p2;
    fPendingRotate = 0;
    LayerChange();
}

// Moves without raising a change; SetPos, the caller, raises it.
void TIELineLayer::MovePoints(int dx, int dy) {
    fPoint1 += QPointF(dx, dy);
    fPoint2 += QPointF(dx, dy);
}

// ---------------------------------------------------------------------------------------------
// TIEPolylineLayer

TIEPolylineLayer::TIEPolylineLayer(TLayerStack* owner) : TIELayer(ielkPolyline, owner) {
    BeginUpdate();
    SetDefaults();
    EndUpdate();
}

std::unique_ptr<TIELayer> TIEPolylineLayer::Clone() const { return Detached(std::unique_ptr<TIELayer>(new TIEPolylineLayer(*this))); }

void TIEPolylineLayer::SetDefaults() {
    BeginUpdate();
    TIELayer::SetDefaults();
    fBorderColor = clBlack;
    fBorderWidth = 1;
    fFillColor = clWhite;
    fLineStyle = iegpSolid;
    fPolylineClosed = false;
    fAutoSize = true;
    fAutoCurving = 0;
    fPoints.clear();
    fPointFormatting.clear();
    EndUpdate();
    LayerChange();
}

// Scales each point's x about the stored left edge. Going from 100 to 50 takes a point 40 from the
// edge to 20. With an old width of 0, the points stay put and only the width is stored.
void TIEPolylineLayer::SetWidth(double value) {
    const double old = Width();
    if (old == value)
        return;
    if (old > 0)
        for (QPointF& p : fPoints)
            p.setX(fPosX + (p.x() - fPosX) * value / old);
    TIELayer::SetWidth(value);
}

void TIEPolylineLayer::SetHeight(double value) {
    const double old = Height();
    if (old == value)
        return;
    if (old > 0)
        for (QPointF& p : fPoints)
            p.setY(fPosY + (p.y() - fPosY) * value / old);
    TIELayer::SetHeight(value);
}

// Replacing the points drops their per-point formatting. With auto size, the frame becomes their
// bounding box, each side at least 1: points (5,5) and (5,40) give a frame at (5,5) of 1 x 35.
void TIEPolylineLayer::SetPoints(const QVector<QPointF>& points) {
    fPoints = points;
    fPointFormatting.clear();
    if (fAutoSize && !fPoints.isEmpty()) {
        const QRectF box = QPolygonF(fPoints).boundingRect();
        fPosX = box.left();
        fPosY = box.top();
        fWidth = std::max(1.0, box.width());
        fHeight = std::max(1.0, box.height());
    }
    LayerChange();
}

// Goes through SetPoints, so the formatting is cleared and auto size applies here too.
void TIEPolylineLayer::AddPoint(const QPointF& point) {
    QVector<QPointF> points = fPoints;
    points.append(point);
    SetPoints(points);
}

// Samples the shape's outline, laid out on a 0..1000 range, into the current frame. The step is
// the outline size divided by 1000, rounded up, which keeps about 1000 points or fewer: 2500
// outline points give step 3 and 834 points.
void TIEPolylineLayer::SetPoints(int Shape, bool ClosePolyline) {
    const QVector<QPointF> outline = ShapeOutline(Shape, 1000, 1000);
    QVector<QPointF> points;
    const int step = std::max(1, static_cast<int>((outline.size() + 999) / 1000));
    for (int i = 0; i < outline.size(); i += step)
        points.append(QPointF(PosX() + outline[i].x() / 1000 * Width(), PosY() + outline[i].y() / 1000 * Height()));
    BeginUpdate();
    const bool autoSize = fAutoSize;
    // Auto size is turned off around the store so the frame is not refitted to the sampled points,
    // then restored.
    fAutoSize = false; // the rectangle stays where it is
    SetPoints(points);
    fAutoSize = autoSize;
    fPolylineClosed = ClosePolyline;
    fOriginalAspectRatio = ShapePreferredAspectRatio(Shape);
    EndUpdate();
    LayerChange();
}

// Moves without raising a change, as with the line layer; SetPos raises it.
void TIEPolylineLayer::MovePoints(int dx, int dy) {
    for (QPointF& p : fPoints)
        p += QPointF(dx, dy);
}

// ---------------------------------------------------------------------------------------------
// TIETextLayer

TIETextLayer::TIETextLayer(TLayerStack* owner) : TIELayer(ielkText, owner) {
    BeginUpdate();
    SetDefaults();
    EndUpdate();
}

std::unique_ptr<TIELayer> TIETextLayer::Clone() const { return Detached(std::unique_ptr<TIELayer>(new TIETextLayer(*this))); }

void TIETextLayer::SetDefaults() {
    BeginUpdate();
    TIELayer::SetDefaults();
    fBorderColor = clNone;
    fBorderWidth = 1;
    fFillColor = clNone;
    fText = fOwner ? fOwner->Globals().DefaultLayerText : QString();
    fRichText.clear();
    fEnableFormatting = fOwner ? fOwner->Globals().DefaultEnableFormatting : false;
    fFont = TIEFont{};
    fBorderShape = iesRectangle;
    fBorderRotate = 0;
    fAlignment = iejLeft;
    fLayout = ielTop;
    fAutoSize = false;
    fReadOnly = false;
    fWordWrap = true;
    fTextOverflow = ieoTruncate;
    fHorzMargin = 0;
    fVertMargin = 0;
    fTextOffsetX = 0;
    fTextOffsetY = 0;
    fMaxWidth = -1;
    EndUpdate();
    LayerChange();
}

// New plain text discards the rich text; the change is raised before the layer resizes to fit.
void TIETextLayer::SetText(const QString& value) {
    if (value == fText)
        return;
    fText = value;
    fRichText.clear();
    LayerChange();
    AutoSizeIfNeeded();
}

void TIETextLayer::SetFont(const TIEFont& value) {
    if (value == fFont)
        return;
    fFont = value;
    LayerChange();
    AutoSizeIfNeeded();
}

void TIETextLayer::SetAutoSize(bool value) {
    if (value == fAutoSize)
        return;
    fAutoSize = value;
    LayerChange();
    AutoSizeIfNeeded();
}

// Resizes only when the base setter really changed the width, since equal values are ignored.
void TIETextLayer::SetBorderWidth(std::int32_t value) {
    const std::int32_t old = fBorderWidth;
    TIELayer::SetBorderWidth(value);
    if (old != fBorderWidth)
        AutoSizeIfNeeded();
}

void TIETextLayer::SetRotate(double value) {
    const double old = fRotate;
    TIELayer::SetRotate(value);
    if (old != fRotate)
        AutoSizeIfNeeded();
}

void TIETextLayer::SetTextStyling(const TIECanvasTextStyling& value) {
    const std::int32_t oldWidth = fTextStyling.BorderWidth;
    TIELayer::SetTextStyling(value);
    if (oldWidth != fTextStyling.BorderWidth)
        AutoSizeIfNeeded();
}

// Skipped while the layer is updating, and whenever auto size is off.
void TIETextLayer::AutoSizeIfNeeded() {
    if (fAutoSize && !IsUpdating())
        SizeToText();
}

// The needed size, at least 10 each way. EnlargeOnly keeps the current side where it is larger and
// drops the floor of 10: needing 40 x 8 with a current 100 x 50 keeps 100 x 50, while without
// EnlargeOnly the result is 40 x 10. LengthenOnly changes only the height.
void TIETextLayer::SizeToText(bool EnlargeOnly, bool LengthenOnly) {
    const QSize needed = TextNeededSize(*this);
    double w = std::max(10, needed.width()), h = std::max(10, needed.height());
    if (EnlargeOnly) {
        w = std::max(static_cast<double>(needed.width()), Width());
        h = std::max(static_cast<double>(needed.height()), Height());
    }
    if (!LengthenOnly)
        SetWidth(w);
    SetHeight(h);
}

// ---------------------------------------------------------------------------------------------
// TIEAngleLayer

TIEAngleLayer::TIEAngleLayer(TLayerStack* owner) : TIELayer(ielkAngle, owner) {
    BeginUpdate();
    SetDefaults();
    EndUpdate();
}

std::unique_ptr<TIELayer> TIEAngleLayer::Clone() const { return Detached(std::unique_ptr<TIELayer>(new TIEAngleLayer(*this))); }

void TIEAngleLayer::SetDefaults() {
    BeginUpdate();
    TIELayer::SetDefaults();
    fFillGradient = gpgVertical;
    fLabelFont = TIEFont{};
    fLabelText.clear();
    fLabelDecimalPlaces = 0;
    fAngleMode = 0;
    fAnglePoint1 = fAnglePoint2 = fAnglePoint3 = QPoint();
    fLastRotation = 0;
    fSweepAngle = -999.0;
    fOffsetRect = TIERect{};
    EndUpdate();
    LayerChange();
}

// ---------------------------------------------------------------------------------------------

QRect OpaqueBounds(const QImage& image) {
    if (!image.hasAlphaChannel())
        return image.rect();
    const QImage argb = (image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_ARGB32_Premultiplied)
                            ? image
                            : image.convertToFormat(QImage::Format_ARGB32);
    int top = -1, bottom = -1, left = argb.width(), right = -1;
    for (int y = 0; y < argb.height(); ++y) {
        const quint32* row = reinterpret_cast<const quint32*>(argb.constScanLine(y));
        int first = -1, last = -1;
        for (int x = 0, xEnd = argb.width(); x < xEnd; ++x)
            if (row[x] >> 24) {
                if (first < 0)
                    first = x;
                last = x;
            }
        if (first >= 0) {
            if (top < 0)
                top = y;
            bottom = y;
            left = std::min(left, first);
            right = std::max(right, last);
        }
    }
    if (top < 0)
        return QRect();
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// An image layer returns itself; a layer outside a stack returns null. Any other layer is drawn
// into a bitmap, becomes a new image layer with the same shared properties, and takes its place in
// the stack.
TIEImageLayer* TIELayer::ConvertToImageLayer(double QualityFactor, bool CropAlpha) {
    if (fKind == ielkImage)
        return static_cast<TIEImageLayer*>(this);
    if (!fOwner || GetLayerIndex() < 0)
        return nullptr; // a layer outside a stack has no place to be replaced in
    double q = QualityFactor;
    // Extra quality applies only to layers of at least a million pixels of area. At 500 x 400 a
    // factor of 2 becomes 1; at 2000 x 1000 a factor of 1.5 gives a 3000 x 1500 bitmap.
    if (q > 1 && Width() * Height() < 1000000)
        q = 1;
    const int bw = std::max<int>(1, static_cast<int>(Trunc(Width() * q)));
    const int bh = std::max<int>(1, static_cast<int>(Trunc(Height() * q)));
    QImage bitmap;
    CopyToBitmap(bitmap, bw, bh, true, false);

    auto image = std::make_unique<TIEImageLayer>(fOwner);
    TIEImageLayer* result = image.get();
    result->BeginUpdate();
    result->Assign(*this);
    // The bitmap already holds the turned and bordered drawing, so the new layer gets no rotation
    // or border of its own.
    result->fRotate = 0;
    result->fBorderColor = clNone;
    double x = PosX(), y = PosY(), w = Width(), h = Height();
    if (CropAlpha) {
        const QRect keep = OpaqueBounds(bitmap);
        if (!keep.isEmpty() && keep != bitmap.rect()) {
            // Bitmap pixels are converted back to layer units by dividing by q: at q 2, a crop
            // starting at pixel 40 moves the layer 20 to the right.
            x += keep.left() / q;
            y += keep.top() / q;
            w = keep.width() / q;
            h = keep.height() / q;
            bitmap = bitmap.copy(keep);
        }
    }
    result->SetBitmap(bitmap, ie32RGB);
    result->fPosX = x;
    result->fPosY = y;
    // At quality 1 the stored size follows the bitmap; above it the bitmap is larger than shown.
    result->fWidth = q == 1 ? 0 : w;
    result->fHeight = q == 1 ? 0 : h;
    result->EndUpdate();
    result->LayerChange();

    // Owner and index are read before the swap, because the swap destroys this layer when 'old'
    // goes out of scope. Callers must use the returned pointer from then on.
    TLayerStack* owner = fOwner;
    const int index = GetLayerIndex();
    std::unique_ptr<TIELayer> old = owner->ReplaceLayer(index, std::move(image));
    return result; // 'old' (this) is freed on return
}

// ---------------------------------------------------------------------------------------------

QPointF ConvertPointBase(const QPointF& point, int from, int to, const QRectF& r) {
    const bool known = (from == iepbPixel || from == iepbRange) && (to == iepbPixel || to == iepbRange);
    if (!known)
        throw EVantrelError(QStringLiteral("Base Conversion Error"));
    if (from == to)
        return point;
    const double w = std::max(1.0, r.width()), h = std::max(1.0, r.height());
    if (from == iepbRange)
        return QPointF(point.x() / 1000 * w + r.x(), point.y() / 1000 * h + r.y());
    return QPointF((point.x() - r.x()) / w * 1000, (point.y() - r.y()) / h * 1000);
}

// A kind outside the known range gives null. The owner goes to the constructor, where some kinds
// take their defaults from the stack's settings.
std::unique_ptr<TIELayer> CreateLayer(int kind, TLayerStack* owner) {
    if (kind < 0 || kind >= cLayerKindCount)
        return nullptr;
    switch (static_cast<TIELayerKind>(kind)) {
    case ielkImage:
        return std::make_unique<TIEImageLayer>(owner);
    case ielkShape:
        return std::make_unique<TIEShapeLayer>(owner);
    case ielkLine:
        return std::make_unique<TIELineLayer>(owner);
    case ielkPolyline:
        return std::make_unique<TIEPolylineLayer>(owner);
    case ielkText:
        return std::make_unique<TIETextLayer>(owner);
    case ielkAngle:
        return std::make_unique<TIEAngleLayer>(owner);
    }
    return nullptr;
}
