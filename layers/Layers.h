#pragma once
// The layer classes of a document: one base class and one class per layer kind.
#include "Arith.h"
#include "Colors.h"
#include "LayerTypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUuid>
#include <QVector>

#include <cstdint>
#include <memory>

class TLayerStack;

// Drop shadow or inner glow of a layer.
struct TIEVSoftShadow {
    bool Enabled = false;
    double Radius = 3.0;
    double OffsetX = 0;
    double OffsetY = 0;
    std::int32_t Intensity = 100;
    TColor ShadowColor = clBlack; // the file keeps it as three bytes blue, green, red
    bool operator==(const TIEVSoftShadow&) const = default;

    static TIEVSoftShadow DefaultSoftShadow() { return {}; }
    static TIEVSoftShadow DefaultInnerGlow() { return {false, 3.0, 0, 0, 0, clWhite}; }
};

// Outline of text glyphs.
struct TIECanvasTextStyling {
    std::int32_t BorderWidth = 0;
    TColor BorderColor = clBlack;
    TIELineJoin BorderLineJoin = ieljMiter;
    std::int32_t FillTransparency1 = 255;
    std::int32_t FillTransparency2 = 255;
    TColor FillColor2 = 0x000000FF;
    TIEGDIPlusGradient FillGradient = gpgNone;
    bool operator==(const TIECanvasTextStyling&) const = default;
};

struct TIELayerMagnification {
    bool Enabled = false;
    double Rate = 2.0;
    TIEMagnifyStyle Style = iemRectangle;
    TIEMagnifySource Source = iemCanvas;
    bool operator==(const TIELayerMagnification&) const = default;
};

// Font style bits, as the file stores them.
enum TIEFontStyle : std::uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

struct TIEFont {
    QString Name = QStringLiteral("Arial");
    int Size = 14; // points
    TColor Color = clBlack;
    std::uint8_t Style = 0; // TIEFontStyle bits
    std::uint8_t Charset = 1; // the platform's default character set
    bool operator==(const TIEFont&) const = default;
};

// Four integers as the file keeps them: left, top, right, bottom.
struct TIERect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
    bool operator==(const TIERect&) const = default;
};

// Declares a property getter and a setter that marks the layer changed when the value differs.
#define IE_PROPERTY(Type, Name)                                                                          \
public:                                                                                                  \
    Type Name() const { return f##Name; }                                                                \
    void Set##Name(const Type& value) {                                                                  \
        if (!(f##Name == value)) {                                                                       \
            f##Name = value;                                                                             \
            LayerChange();                                                                               \
        }                                                                                                \
    }                                                                                                    \
                                                                                                         \
protected:                                                                                               \
    Type f##Name{};

class TIELayer {
public:
    virtual ~TIELayer() = default;
    TIELayer& operator=(const TIELayer&) = delete;

    TIELayerKind Kind() const { return fKind; }
    TLayerStack* Owner() const { return fOwner; }

    // A copy of the layer (same identity) that belongs to no stack.
    virtual std::unique_ptr<TIELayer> Clone() const = 0;

    // Every property back to the defaults of the layer's kind.
    virtual void SetDefaults();
    // Copies the common properties of another layer (identity and kind stay).
    void Assign(const TIELayer& source);

    int GetLayerIndex() const;
    QString GetDefaultName() const;

    // Recomputes derived geometry after a change.
    virtual void Update() {}

    // Renders the layer's content at Width x Height (<= 0: the layer's own size): with EnableAlpha
    // 32-bit with transparent background, else on white; UseDisplayAR fits it at the layer's ratio.
    void CopyToBitmap(QImage& Dest, int Width = 0, int Height = 0, bool EnableAlpha = true,
                      bool UseDisplayAR = false) const;

    // Replaces this layer, at the same index of its stack, by an image layer of its rendering.
    // Returns the new layer (this object is gone afterwards); an image layer returns itself.
    class TIEImageLayer* ConvertToImageLayer(double QualityFactor, bool CropAlpha);

    // Change notification: see the stack's ImageChange signal.
    void LayerChange(bool ResetCache = true, bool SetModified = true);
    // Counts every change, also those made while updating (display caches key on it).
    quint64 ChangeCount() const { return fChangeCount; }
    // The same without the moves: what a rendering of the layer's content depends on.
    quint64 ContentChangeCount() const { return fChangeCount - fMoveCount; }
    // Unique across all layers of the process and new at every change; a copy keeps it. Two layers
    // of the same identity and revision are equal, so an undo step can keep the layer object it
    // already has (and the renderings made of it) instead of a copy.
    quint64 Revision() const { return fRevision; }
    void BeginUpdate() { ++fUpdating; }
    void EndUpdate() { --fUpdating; }
    bool IsUpdating() const { return fUpdating > 0; }

    // Position and size, in picture pixels. Positions above 0x7FFFFFF3 are special (left, centre, right).
    virtual double PosX() const { return fPosX; }
    virtual double PosY() const { return fPosY; }
    void SetPosX(double value) { SetPos(value, PosY()); }
    void SetPosY(double value) { SetPos(PosX(), value); }
    void SetPos(double x, double y);
    int IntPosX() const { return static_cast<int>(Trunc(PosX())); }
    int IntPosY() const { return static_cast<int>(Trunc(PosY())); }

    virtual double Width() const { return fWidth; }
    virtual double Height() const { return fHeight; }
    virtual void SetWidth(double value);
    virtual void SetHeight(double value);
    int IntWidth() const;
    int IntHeight() const;
    // The smallest size an interactive resize may give the layer.
    virtual int MinWidth() const { return 2; }
    virtual int MinHeight() const { return 2; }

    // Rotation in degrees. The getter reports [0, 360); StoredRotate is the value as kept.
    virtual double Rotate() const;
    virtual void SetRotate(double value);
    double StoredRotate() const { return fRotate; }

    bool AspectRatioLocked() const { return fAspectRatioLocked; }
    void SetAspectRatioLocked(bool value);

    // The redirected colour accessors: a line layer maps them to its line and end-shape fields.
    virtual TColor BorderColor() const { return fBorderColor; }
    virtual void SetBorderColor(TColor value);
    virtual std::int32_t BorderWidth() const { return fBorderWidth; }
    virtual void SetBorderWidth(std::int32_t value);
    virtual TColor FillColor() const { return fFillColor; }
    virtual void SetFillColor(TColor value);
    // The layer's own fields, whatever the kind (the layered file keeps these).
    TColor OwnBorderColor() const { return fBorderColor; }
    std::int32_t OwnBorderWidth() const { return fBorderWidth; }
    TColor OwnFillColor() const { return fFillColor; }
    void SetOwnBorderColor(TColor value);
    void SetOwnBorderWidth(std::int32_t value);
    void SetOwnFillColor(TColor value);

    // Transparency / 255 x Opacity.
    double TotalOpacity() const { return fTransparency / 255.0 * fOpacity; }

    bool Selected() const { return fSelected; }
    void SetSelected(bool value) { fSelected = value; } // selection is not a document change

    virtual bool Modified() const { return fModified; }
    virtual void SetModified(bool value) { fModified = value; }
    QDateTime ModifiedDate() const { return fModifiedDate; }
    void SetModifiedDate(const QDateTime& value) { fModifiedDate = value; }

    QUuid Guid() const { return fGuid; }
    void SetGuid(const QUuid& value) { fGuid = value; }

    IE_PROPERTY(double, RotateCenterX)
    IE_PROPERTY(double, RotateCenterY)
    IE_PROPERTY(TFlipDir, Flip)
    IE_PROPERTY(bool, AntiAlias)
    IE_PROPERTY(double, OriginalAspectRatio)
    IE_PROPERTY(TColor, FillColor2)
    IE_PROPERTY(TIEGDIPlusGradient, FillGradient)
    IE_PROPERTY(double, FillOpacity)
    IE_PROPERTY(double, Opacity)
    IE_PROPERTY(std::int32_t, Transparency)
    IE_PROPERTY(bool, Visible)
    IE_PROPERTY(bool, VisibleBox)
    IE_PROPERTY(bool, Selectable)
    IE_PROPERTY(bool, Locked)
    IE_PROPERTY(bool, Cropped)
    IE_PROPERTY(TIERenderOperation, Operation)
    IE_PROPERTY(std::int32_t, AlphaEdgeFeathering)
    IE_PROPERTY(QString, Name)
    IE_PROPERTY(QString, Hint)
    IE_PROPERTY(QString, URL)
    IE_PROPERTY(std::int64_t, Tag)
public:
    // The Tag of a picture layer that holds a grid drawn by the grid tool.
    static constexpr std::int64_t cGridTag = 1;
    IE_PROPERTY(std::int32_t, GroupIndex)
    IE_PROPERTY(bool, IsMask)
    IE_PROPERTY(bool, MaskInverted)
    IE_PROPERTY(bool, DrawOuter)
    IE_PROPERTY(TIEScaleLocking, ScaleLocking)
    IE_PROPERTY(TIERulerMode, RulerMode)
    IE_PROPERTY(TIEUnits, RulerUnits)
    IE_PROPERTY(QByteArray, UserData)
    IE_PROPERTY(TIEVSoftShadow, SoftShadow)
    IE_PROPERTY(TIEVSoftShadow, InnerGlow)
    IE_PROPERTY(TIERect, ClientAreaBox)

public:
    TIECanvasTextStyling TextStyling() const { return fTextStyling; }
    virtual void SetTextStyling(const TIECanvasTextStyling& value);

protected:
    TIELayer(TIELayerKind kind, TLayerStack* owner);
    TIELayer(const TIELayer&) = default;

    // Moves points that the layer keeps in picture coordinates (lines, polylines).
    virtual void MovePoints(int /*dx*/, int /*dy*/) {}
    // Keeps a new position; kinds whose position is derived from points keep nothing.
    virtual void StorePos(double x, double y) {
        fPosX = x;
        fPosY = y;
    }
    double ResolveSpecialX(double value) const;
    double ResolveSpecialY(double value) const;

    friend class TLayerStack;
    friend struct TIENCodec;
    void SetOwner(TLayerStack* owner) { fOwner = owner; }
    // A fresh copy belongs to no stack and is not in an update.
    static std::unique_ptr<TIELayer> Detached(std::unique_ptr<TIELayer> copy) {
        copy->fOwner = nullptr;
        copy->fUpdating = 0;
        return copy;
    }

    TIELayerKind fKind;
    TLayerStack* fOwner = nullptr;
    int fUpdating = 0;
    quint64 fChangeCount = 0;
    quint64 fMoveCount = 0;
    quint64 fRevision = NextRevision();
    static quint64 NextRevision();

    double fPosX = 0;
    double fPosY = 0;
    double fWidth = 100;
    double fHeight = 100;
    double fRotate = 0;
    bool fAspectRatioLocked = false;
    TColor fBorderColor = clBlack;
    std::int32_t fBorderWidth = 1;
    TColor fFillColor = clNone;
    bool fSelected = false;
    bool fModified = false;
    QDateTime fModifiedDate;
    QUuid fGuid;
    TIECanvasTextStyling fTextStyling;
};

class TIEImageLayer : public TIELayer {
public:
    explicit TIEImageLayer(TLayerStack* owner = nullptr);
    std::unique_ptr<TIELayer> Clone() const override;
    void SetDefaults() override;

    // A stored size of 0 means "the bitmap's size".
    double Width() const override;
    double Height() const override;

    const QImage& Bitmap() const { return fBitmap; }
    // Replaces the pixels; the bitmap counts as modified.
    void SetBitmap(const QImage& bitmap, TIEPixelFormat sourceFormat = ie24RGB);
    // Marks the pixels as changed after they were edited in place.
    void BitmapChanged();
    QImage& MutableBitmap() { return fBitmap; }
    bool HasAlphaChannel() const { return fBitmap.hasAlphaChannel(); }
    // Fills the bitmap with one colour and drops its alpha channel; the size stays.
    void ClearBitmap(TColor color);

    TIEPixelFormat PixelFormat() const { return fPixelFormat; }
    void SetPixelFormat(TIEPixelFormat value) { fPixelFormat = value; }

    // The pixels as they were encoded in the layered file they came from, with their storage code,
    // while they are unchanged: written back as they are, so saving again never re-compresses.
    const QByteArray& StoredEncoding() const { return fStoredEncoding; }
    int StoredEncodingCode() const { return fStoredEncodingCode; }
    void SetStoredEncoding(int code, const QByteArray& data) {
        fStoredEncodingCode = code;
        fStoredEncoding = data;
    }

    bool BitmapModified() const { return fBitmapModified; }
    void SetBitmapModified(bool value) { fBitmapModified = value; }
    bool Modified() const override { return fModified || fBitmapModified; }
    void SetModified(bool value) override;

    IE_PROPERTY(TResampleFilter, ResampleFilter)
    IE_PROPERTY(bool, UseResampleFilter)
    IE_PROPERTY(TIELayerMagnification, Magnify)

protected:
    friend struct TIENCodec;
    TIEImageLayer(const TIEImageLayer&) = default;
    QImage fBitmap;
    TIEPixelFormat fPixelFormat = ie24RGB;
    bool fBitmapModified = false;
    QByteArray fStoredEncoding;
    int fStoredEncodingCode = 0;
};

class TIEShapeLayer : public TIELayer {
public:
    explicit TIEShapeLayer(TLayerStack* owner = nullptr);
    std::unique_ptr<TIELayer> Clone() const override;
    void SetDefaults() override;

    IE_PROPERTY(TIEShape, Shape)
    IE_PROPERTY(std::int32_t, ShapeModifier)
    IE_PROPERTY(std::int32_t, AutoCurving)

protected:
    friend struct TIENCodec;
    TIEShapeLayer(const TIEShapeLayer&) = default;
};

class TIELineLayer : public TIELayer {
public:
    explicit TIELineLayer(TLayerStack* owner = nullptr);
    std::unique_ptr<TIELayer> Clone() const override;
    void SetDefaults() override;
    void Update() override;

    // The rectangle is the end points' bounding box grown by the end-shape margins.
    double PosX() const override;
    double PosY() const override;
    double Width() const override;
    double Height() const override;
    void SetWidth(double value) override;
    void SetHeight(double value) override;
    int MinWidth() const override;
    int MinHeight() const override;

    // The angle from point 1 to point 2 (counter-clockwise on screen); setting it turns the
    // points about the rotation centre at the next Update.
    double Rotate() const override;
    void SetRotate(double value) override;

    TColor BorderColor() const override { return fLineColor; }
    void SetBorderColor(TColor value) override { SetLineColor(value); }
    std::int32_t BorderWidth() const override { return fLineWidth; }
    void SetBorderWidth(std::int32_t value) override { SetLineWidth(value); }
    TColor FillColor() const override { return fShapeFillColor; }
    void SetFillColor(TColor value) override { SetShapeFillColor(value); }

    QPointF LinePoint1D() const { return fPoint1; }
    QPointF LinePoint2D() const { return fPoint2; }
    QPoint LinePoint1() const;
    QPoint LinePoint2() const;
    void SetPoints(double x1, double y1, double x2, double y2);

    // Margins the end shapes and label need around the points' box (left, top, right, bottom).
    TIERect OffsetRect() const { return fOffsetRect; }
    void SetOffsetRect(const TIERect& value) { fOffsetRect = value; }

    IE_PROPERTY(TColor, LineColor)
    IE_PROPERTY(std::int32_t, LineWidth)
    IE_PROPERTY(TIEGPPenStyle, LineStyle)
    IE_PROPERTY(TColor, ShapeFillColor)
    IE_PROPERTY(TIELineEndShape, StartShape)
    IE_PROPERTY(TIELineEndShape, EndShape)
    IE_PROPERTY(std::int32_t, ShapeSize)
    IE_PROPERTY(double, Curve)
    IE_PROPERTY(QString, LabelText)
    IE_PROPERTY(TIELineLabelPos, LabelPosition)
    IE_PROPERTY(TIEShape, LabelShape)
    IE_PROPERTY(TIEAlignment, LabelAlignment)
    IE_PROPERTY(double, LabelHorzMargin)
    IE_PROPERTY(double, LabelVertMargin)
    IE_PROPERTY(TIETextOverflow, TextOverflow)
    IE_PROPERTY(bool, ReadOnly)
    IE_PROPERTY(TIEFont, LabelFont)

protected:
    friend struct TIENCodec;
    TIELineLayer(const TIELineLayer&) = default;
    void MovePoints(int dx, int dy) override;
    void StorePos(double, double) override {}

    void ApplyPendingRotate();

    QPointF fPoint1;
    QPointF fPoint2;
    TIERect fOffsetRect;
    double fPendingRotate = 0;
};

class TIEPolylineLayer : public TIELayer {
public:
    explicit TIEPolylineLayer(TLayerStack* owner = nullptr);
    std::unique_ptr<TIELayer> Clone() const override;
    void SetDefaults() override;

    // Resizing scales the points with the rectangle.
    void SetWidth(double value) override;
    void SetHeight(double value) override;
    int MinWidth() const override { return fBorderWidth + 2; }
    int MinHeight() const override { return fBorderWidth + 2; }

    TColor LineColor() const { return BorderColor(); }
    void SetLineColor(TColor value) { SetBorderColor(value); }
    std::int32_t LineWidth() const { return BorderWidth(); }
    void SetLineWidth(std::int32_t value) { SetBorderWidth(value); }

    const QVector<QPointF>& Points() const { return fPoints; }
    int PointCount() const { return static_cast<int>(fPoints.size()); }
    // Replaces the points (picture pixels); with AutoSize the rectangle becomes their bounding box.
    void SetPoints(const QVector<QPointF>& points);
    void AddPoint(const QPointF& point);
    // Replaces the points by a shape's outline (generated in a 1000 x 1000 box) scaled to the
    // layer's rectangle, and records the shape's preferred aspect ratio.
    void SetPoints(int Shape, bool ClosePolyline);
    // Per-point path formatting as the file keeps it (48 bytes a point), kept as read.
    QByteArray PointFormatting() const { return fPointFormatting; }
    void SetPointFormatting(const QByteArray& value) { fPointFormatting = value; }

    IE_PROPERTY(TIEGPPenStyle, LineStyle)
    IE_PROPERTY(bool, PolylineClosed)
    IE_PROPERTY(bool, AutoSize)
    IE_PROPERTY(std::int32_t, AutoCurving)

protected:
    friend struct TIENCodec;
    TIEPolylineLayer(const TIEPolylineLayer&) = default;
    void MovePoints(int dx, int dy) override;

    QVector<QPointF> fPoints;
    QByteArray fPointFormatting;
};

class TIETextLayer : public TIELayer {
public:
    explicit TIETextLayer(TLayerStack* owner = nullptr);
    std::unique_ptr<TIELayer> Clone() const override;
    void SetDefaults() override;

    // Lines are separated by CR LF. Setting another text clears the rich text.
    QString Text() const { return fText; }
    void SetText(const QString& value);
    TIEFont Font() const { return fFont; }
    void SetFont(const TIEFont& value);
    bool AutoSize() const { return fAutoSize; }
    void SetAutoSize(bool value);

    // Resizes the layer to its text; EnlargeOnly never shrinks, LengthenOnly changes only the height.
    void SizeToText(bool EnlargeOnly = false, bool LengthenOnly = false);

    void SetBorderWidth(std::int32_t value) override;
    void SetRotate(double value) override;
    void SetTextStyling(const TIECanvasTextStyling& value) override;

    IE_PROPERTY(QString, RichText)
    IE_PROPERTY(bool, EnableFormatting)
    IE_PROPERTY(TIEShape, BorderShape)
    IE_PROPERTY(double, BorderRotate)
    IE_PROPERTY(TIEAlignment, Alignment)
    IE_PROPERTY(TIELayout, Layout)
    IE_PROPERTY(bool, ReadOnly)
    IE_PROPERTY(bool, WordWrap)
    IE_PROPERTY(TIETextOverflow, TextOverflow)
    IE_PROPERTY(double, HorzMargin)
    IE_PROPERTY(double, VertMargin)
    IE_PROPERTY(double, TextOffsetX)
    IE_PROPERTY(double, TextOffsetY)
    IE_PROPERTY(std::int32_t, MaxWidth)

protected:
    friend struct TIENCodec;
    TIETextLayer(const TIETextLayer&) = default;
    // Re-fits the layer when AutoSize is on (after a change of text, font, borders or rotation).
    void AutoSizeIfNeeded();

    QString fText;
    TIEFont fFont;
    bool fAutoSize = false;
};

// Measures an angle between three points. The editor never creates one; files may hold it.
class TIEAngleLayer : public TIELayer {
public:
    explicit TIEAngleLayer(TLayerStack* owner = nullptr);
    std::unique_ptr<TIELayer> Clone() const override;
    void SetDefaults() override;

    IE_PROPERTY(TIEFont, LabelFont)
    IE_PROPERTY(QString, LabelText)
    IE_PROPERTY(std::int32_t, LabelDecimalPlaces)
    IE_PROPERTY(std::uint8_t, AngleMode)
    IE_PROPERTY(QPoint, AnglePoint1)
    IE_PROPERTY(QPoint, AnglePoint2)
    IE_PROPERTY(QPoint, AnglePoint3)
    IE_PROPERTY(double, LastRotation)
    IE_PROPERTY(double, SweepAngle)
    IE_PROPERTY(TIERect, OffsetRect)

protected:
    friend struct TIENCodec;
    TIEAngleLayer(const TIEAngleLayer&) = default;
};

// Resolves a special position (left/top, centre, right/bottom) of an object of the given size
// against layer 0; any other special value keeps the current position.
double ResolveSpecialPos(double value, double current, double l0Pos, int l0Size, int size);

// The smallest rectangle holding every pixel that is not fully transparent (empty when none).
QRect OpaqueBounds(const QImage& image);

// How a point list is expressed: in picture pixels, or in thousandths of the layer's rectangle
// (the form of old layered files).
enum TIEPointBase : std::uint8_t { iepbPixel = 0, iepbRange = 1 };

// Converts a point between bases for a layer rectangle; an undefined pair raises "Base Conversion Error".
QPointF ConvertPointBase(const QPointF& point, int from, int to, const QRectF& layerRect);

// A new layer of the kind, or nullptr when the number names no kind.
std::unique_ptr<TIELayer> CreateLayer(int kind, TLayerStack* owner);
