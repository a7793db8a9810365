#include "Errors.h"
#include "LayerStack.h"
#include "Rendering.h"
#include "ShapeOutlines.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Pixels whose colour is close to the given one and mostly opaque.
int CountColour(const QImage& image, QColor colour, int tolerance = 40) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const QColor c = argb.pixelColor(x, y);
            if (c.alpha() > 200 && std::abs(c.red() - colour.red()) <= tolerance &&
                std::abs(c.green() - colour.green()) <= tolerance && std::abs(c.blue() - colour.blue()) <= tolerance)
                ++n;
        }
    return n;
}

QRectF Bounds(const QPolygonF& p) { return p.boundingRect(); }

} // namespace

TEST(ShapeOutlines, EllipseHas91PointsClockwiseFromTheTop) {
    const QVector<QPointF> p = UnitShapeOutline(iesEllipse, 100, 100);
    ASSERT_EQ(p.size(), 91);
    EXPECT_NEAR(p[0].x(), 0.5, 1e-12);
    EXPECT_NEAR(p[0].y(), 0, 1e-12);
    EXPECT_GT(p[1].x(), 0.5); // clockwise on screen: to the right first
    EXPECT_NEAR(p[23].x(), 1.0, 1e-3); // 92 degrees: about the right end
}

TEST(ShapeOutlines, ShapeNumbersPastTheEnumerationAreRefused) {
    try {
        UnitShapeOutline(120, 10, 10);
        FAIL();
    } catch (const EVantrelError& e) {
        EXPECT_EQ(e.Message(), "Unexpected Shape:120");
    }
    // Every member has an outline that fills its box.
    for (int s = 0; s < cShapeCount; ++s) {
        const QRectF r = QPolygonF(ShapeOutline(s, 200, 100)).boundingRect();
        EXPECT_NEAR(r.width(), 200, 1e-6) << s;
        EXPECT_NEAR(r.height(), 100, 1e-6) << s;
    }
    EXPECT_FALSE(ShapeFallsBackToRectangle(iesHeart));
    EXPECT_TRUE(ShapeFallsBackToRectangle(iesDinosaur));
    EXPECT_EQ(ShapePreferredAspectRatio(iesStar5), 1.0);
    EXPECT_EQ(ShapePreferredAspectRatio(iesArrowSE), 1.0);
    EXPECT_EQ(ShapePreferredAspectRatio(iesArrowRight), 0);
}

TEST(PolygonProcedure, ArrowRightTipHeadAndShaft) {
    const QRectF box(0, 0, 100, 50);
    const QPolygonF p = MapPolygonPoints(ShapeOutline(iesArrowRight, 100, 50), box, 0, 0, 0);
    // Inner box 99 x 49 without a border.
    QPointF tip = p[0];
    for (const QPointF& q : p)
        if (q.x() > tip.x())
            tip = q;
    EXPECT_NEAR(tip.x(), 99, 1e-9);
    EXPECT_NEAR(tip.y(), 24.5, 1e-9);
    std::vector<double> xs, ys;
    for (const QPointF& q : p)
        xs.push_back(q.x()), ys.push_back(q.y());
    EXPECT_NE(std::find_if(xs.begin(), xs.end(), [](double x) { return std::abs(x - 0.6 * 99) < 1e-9; }), xs.end());
    EXPECT_NE(std::find_if(ys.begin(), ys.end(), [](double y) { return std::abs(y - 0.33 * 49) < 1e-9; }), ys.end());
    EXPECT_NE(std::find_if(ys.begin(), ys.end(), [](double y) { return std::abs(y - 0.67 * 49) < 1e-9; }), ys.end());
}

TEST(PolygonProcedure, RotationStretchesToTheFrame) {
    const QRectF box(0, 0, 100, 50);
    const QVector<QPointF> rect = ShapeOutline(iesRectangle, 100, 50);
    // 30 degrees: every corner touches one side of the inner box.
    const QPolygonF r30 = MapPolygonPoints(rect, box, 0, 30, 0);
    EXPECT_NEAR(Bounds(r30).width(), 99, 1e-9);
    EXPECT_NEAR(Bounds(r30).height(), 49, 1e-9);
    int touching = 0;
    for (const QPointF& q : r30)
        touching += (std::abs(q.x()) < 1e-9 || std::abs(q.x() - 99) < 1e-9 || std::abs(q.y()) < 1e-9 ||
                     std::abs(q.y() - 49) < 1e-9);
    EXPECT_EQ(touching, 4);
    // 90 degrees goes through flips and an exchange of axes: the frame is still 100 x 50.
    const QPolygonF r90 = MapPolygonPoints(rect, box, 0, 90, 0);
    EXPECT_EQ(Bounds(r90), QRectF(0, 0, 99, 49));
    // A line width insets the points by half of it on each side.
    const QPolygonF bordered = MapPolygonPoints(rect, box, 10, 0, 0);
    EXPECT_EQ(Bounds(bordered), QRectF(5, 5, 89, 39));
    // An aspect ratio keeps the shape square, centred.
    const QPolygonF square = MapPolygonPoints(rect, box, 0, 0, 1.0);
    EXPECT_NEAR(Bounds(square).width(), Bounds(square).height(), 1e-9);
    EXPECT_NEAR(Bounds(square).center().x(), 50, 1);
}

TEST(PolygonProcedure, SpeechBubbleTail) {
    const QPolygonF p = MapPolygonPoints(ShapeOutline(iesSpeechBubbleLeftInLong, 300, 200), QRectF(0, 0, 300, 200), 0, 0, 0);
    QPointF tip = p[0];
    for (const QPointF& q : p)
        if (q.y() > tip.y())
            tip = q;
    EXPECT_NEAR(tip.x(), 0.45 * 299, 1e-6);
    EXPECT_NEAR(tip.y(), 199, 1e-6);
    // The tail leaves the body at y = 99.5.
    EXPECT_TRUE(std::any_of(p.begin(), p.end(), [](QPointF q) {
        return std::abs(q.x() - 0.30 * 299) < 1e-6 && std::abs(q.y() - 99.5) < 1e-6;
    }));
    // The right-hand variant has its tail at the right.
    const QPolygonF right =
        MapPolygonPoints(ShapeOutline(iesSpeechBubbleRightInLong, 300, 200), QRectF(0, 0, 300, 200), 0, 0, 0);
    QPointF rtip = right[0];
    for (const QPointF& q : right)
        if (q.y() > rtip.y())
            rtip = q;
    EXPECT_NEAR(rtip.x(), 0.55 * 299, 1e-6);
}

TEST(LineEnds, GeometryOfTheTable) {
    const QPointF P(100, 0), Q(0, 0);
    const TEndShapeGeometry arrow = EndShapeGeometry(ieesArrow, P, Q, 20);
    ASSERT_EQ(arrow.Polygon.size(), 3);
    EXPECT_EQ(arrow.Polygon[0], QPointF(100, 0));
    EXPECT_EQ(arrow.Polygon[1], QPointF(80, 6));
    EXPECT_EQ(arrow.Polygon[2], QPointF(80, -6));
    const TEndShapeGeometry dot = EndShapeGeometry(ieesDot, P, Q, 20);
    EXPECT_EQ(dot.Ellipse, QRectF(97, -3, 6, 6)); // radius 20 div 6 = 3
    const TEndShapeGeometry reverse = EndShapeGeometry(ieesReverseArrow, P, Q, 20);
    EXPECT_EQ(reverse.Polygon[2], QPointF(80, 0)); // points back along the line
    const TEndShapeGeometry open = EndShapeGeometry(ieesArrow2, P, Q, 20);
    EXPECT_TRUE(open.Open);
    EXPECT_EQ(open.Polygon[0], QPointF(80, 8));
    const TEndShapeGeometry bar = EndShapeGeometry(ieesBar, P, Q, 20);
    EXPECT_EQ(bar.Polygon[0], QPointF(100, -10));
    EXPECT_EQ(bar.Polygon[1], QPointF(100, 10));
    const TEndShapeGeometry circle = EndShapeGeometry(ieesCircle, QPointF(50.5, 50.5), Q, 9);
    EXPECT_EQ(circle.Ellipse, QRectF(QPointF(46, 46), QPointF(55, 55)));
    // An upward line: the arrow points up.
    const TEndShapeGeometry up = EndShapeGeometry(ieesArrow, QPointF(0, 0), QPointF(0, 100), 20);
    EXPECT_EQ(up.Polygon[1].y(), 20);
}

TEST(LineEnds, DashPatternsInLineWidths) {
    EXPECT_TRUE(DashPattern(iegpSolid).isEmpty());
    EXPECT_EQ(DashPattern(iegpDash), (QVector<qreal>{5, 5}));
    EXPECT_EQ(DashPattern(iegpDot), (QVector<qreal>{1, 1}));
    EXPECT_EQ(DashPattern(iegpDashDot), (QVector<qreal>{3, 1, 1, 1}));
    EXPECT_EQ(DashPattern(iegpDashDotDot), (QVector<qreal>{3, 1, 1, 1, 1, 1}));
    EXPECT_EQ(DashPattern(iegpNarrowDash), (QVector<qreal>{3, 1}));
    EXPECT_EQ(DashPattern(iegpWideDash), (QVector<qreal>{10, 5}));
}

TEST(LineLayer, EndShapesNeedTwoPixelsAndGrowTheRectangle) {
    TLayerStack stack;
    auto* line = static_cast<TIELineLayer*>(stack.Layers(stack.LayersAdd(ielkLine, 0, 0)));
    line->SetPoints(10, 50, 110, 50);
    line->SetStartShape(ieesArrow);
    line->SetShapeFillColor(clRed);
    line->SetLineWidth(3);
    line->SetShapeSize(20);
    stack.Update();
    // The arrow on point 2 reaches 6 pixels above and below the line.
    EXPECT_GE(line->OffsetRect().Top, 6);
    EXPECT_GE(line->OffsetRect().Bottom, 6);
    EXPECT_EQ(line->PosX(), 10 - line->OffsetRect().Left);
    QImage big = RenderLayerContent(*line, line->IntWidth(), line->IntHeight());
    EXPECT_GT(CountColour(big, Qt::red), 20);

    line->SetShapeSize(1);
    stack.Update();
    const QImage small = RenderLayerContent(*line, line->IntWidth(), line->IntHeight());
    EXPECT_EQ(CountColour(small, Qt::red), 0);
    EXPECT_GT(CountColour(small, Qt::black), 50); // the body is still there
}

TEST(ShapeLayer, NothingWithoutFillAndBorderAndFillOpacity) {
    TIEShapeLayer layer;
    layer.SetFillColor(clNone);
    layer.SetBorderColor(clNone);
    const QImage empty = RenderLayerContent(layer, 100, 100);
    EXPECT_TRUE(OpaqueBounds(empty).isEmpty());

    layer.SetShape(iesRectangle);
    layer.SetFillColor(clBlue);
    layer.SetFillOpacity(0.5);
    const QImage half = RenderLayerContent(layer, 100, 100).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(half.pixelColor(50, 50).alpha(), 128);
    EXPECT_EQ(half.pixelColor(50, 50).blue(), 255);
}

TEST(ShapeLayer, BorderWidthScalesWithTheZoom) {
    TIEShapeLayer layer;
    layer.SetShape(iesRectangle);
    layer.SetFillColor(clNone);
    layer.SetBorderColor(clBlack);
    layer.SetBorderWidth(4);
    layer.SetAntiAlias(false);
    // At half size the border is 2 pixels wide.
    const QImage img = RenderLayerContent(layer, 50, 50).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(img.pixelColor(0, 25).alpha(), 255);
    EXPECT_EQ(img.pixelColor(1, 25).alpha(), 255);
    EXPECT_EQ(img.pixelColor(2, 25).alpha(), 0);
}

TEST(PolylineLayer, ShapePointsFillTheRectangle) {
    TIEPolylineLayer poly;
    poly.SetPos(10, 20);
    poly.SetWidth(200);
    poly.SetHeight(100);
    poly.SetPoints(iesStar5, true);
    EXPECT_TRUE(poly.PolylineClosed());
    EXPECT_EQ(poly.OriginalAspectRatio(), 1.0);
    EXPECT_EQ(poly.PointCount(), 10);
    const QRectF r = QPolygonF(poly.Points()).boundingRect();
    EXPECT_NEAR(r.left(), 10, 1e-9);
    EXPECT_NEAR(r.right(), 210, 1e-9);
    EXPECT_NEAR(r.bottom(), 120, 1e-9);
    poly.SetPoints(iesEllipse, false);
    EXPECT_EQ(poly.PointCount(), 91);
    EXPECT_FALSE(poly.PolylineClosed());
}

TEST(ConvertToImageLayer, KeepsPlaceAndAppearance) {
    TLayerStack stack;
    QImage bg(400, 300, QImage::Format_RGB32);
    bg.fill(Qt::white);
    static_cast<TIEImageLayer*>(stack.Layers(0))->SetBitmap(bg);
    const int index = stack.LayersAdd(iesRectangle, 50, 60, 120, 80);
    TIELayer* shape = stack.Layers(index);
    shape->SetRotate(30);
    shape->SetOpacity(0.75);
    shape->SetName("box");
    TIEImageLayer* image = shape->ConvertToImageLayer(2.0, false);
    ASSERT_EQ(stack.Layers(index), image);
    EXPECT_EQ(image->Kind(), ielkImage);
    // Small layers get quality 1: the bitmap is the displayed size and the stored size follows it.
    EXPECT_EQ(image->Bitmap().size(), QSize(120, 80));
    EXPECT_EQ(image->Rotate(), 0);
    EXPECT_EQ(image->BorderColor(), clNone);
    EXPECT_EQ(image->Opacity(), 0.75);
    EXPECT_EQ(image->Name(), "box");
    EXPECT_EQ(image->PosX(), 50);

    // A large layer keeps the doubled bitmap behind its displayed size.
    const int big = stack.LayersAdd(iesEllipse, 0, 0, 1200, 1000);
    TIEImageLayer* bigImage = stack.Layers(big)->ConvertToImageLayer(2.0, false);
    EXPECT_EQ(bigImage->Bitmap().size(), QSize(2400, 2000));
    EXPECT_EQ(bigImage->Width(), 1200);

    // CropAlpha trims the transparent margins and moves the position: a star locked to its
    // square ratio in a 200 x 100 frame leaves 50 empty columns on each side.
    auto* star = static_cast<TIEShapeLayer*>(stack.Layers(stack.LayersAdd(iesStar5, 100, 100, 200, 100)));
    star->SetAspectRatioLocked(true);
    star->SetOriginalAspectRatio(0);
    TIEImageLayer* cropped = star->ConvertToImageLayer(1.0, true);
    EXPECT_NEAR(cropped->Bitmap().width(), 100, 2);
    EXPECT_NEAR(cropped->PosX(), 150, 2);
    EXPECT_EQ(cropped->Width(), cropped->Bitmap().width());
}

TEST(LineLayer, EndShapesOfThickLinesStayInsideTheLayer) {
    // The outline of an arrow head on a thick line must not reach past the layer's rectangle,
    // where it would be cut off flat.
    for (const int width : {4, 12, 30}) {
        SCOPED_TRACE(width);
        TLayerStack stack;
        auto* line = static_cast<TIELineLayer*>(stack.Layers(stack.LayersAdd(ielkLine)));
        line->SetPoints(300, 300, 700, 420);
        line->SetLineWidth(width);
        line->SetLineColor(clRed);
        line->SetStartShape(ieesArrow);
        line->SetEndShape(ieesArrow);
        line->SetShapeSize(40);
        stack.Update();
        QImage canvas(1100, 800, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        {
            QPainter p(&canvas);
            p.translate(line->PosX(), line->PosY());
            PaintVectorLayerDirect(p, *line, false);
        }
        const QRect drawn = OpaqueBounds(canvas);
        const QRect layer(line->IntPosX(), line->IntPosY(), line->IntWidth(), line->IntHeight());
        EXPECT_TRUE(layer.adjusted(-1, -1, 1, 1).contains(drawn))
            << "drawn " << drawn.x() << "," << drawn.y() << " " << drawn.width() << "x" << drawn.height() << " layer "
            << layer.x() << "," << layer.y() << " " << layer.width() << "x" << layer.height();
    }
}

TEST(ShapeLayer, TurnedEllipsesAboveTheDoublingLimitAreSmooth) {
    TLayerStack stack;
    TIELayer* ellipse = stack.Layers(stack.LayersAdd(iesEllipse, 0, 0, 1200, 1000));
    ellipse->SetFillColor(clRed);
    ellipse->SetBorderColor(clNone);
    ellipse->SetRotate(30);
    const QImage image = RenderLayerContent(*ellipse, 1200, 1000);
    int partial = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); ++x)
            partial += qAlpha(image.pixel(x, y)) > 0 && qAlpha(image.pixel(x, y)) < 255;
    EXPECT_GT(partial, 200); // smoothed edges, not a staircase
}

TEST(Rendering, HalvingAveragesEachChannelRounded) {
    // Extremes and odd sums in every channel: each must round on its own, none carrying into the next.
    QImage source(6, 2, QImage::Format_ARGB32_Premultiplied);
    const quint32 pixels[2][6] = {{0xFFFFFFFF, 0xFFFFFFFF, 0x01010101, 0x00000000, 0x80FF0102, 0x7F00FE03},
                                  {0xFFFFFFFF, 0xFFFFFFFF, 0x01010100, 0x00000000, 0x81FF0001, 0x7E00FF04}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x)
            reinterpret_cast<quint32*>(source.scanLine(y))[x] = pixels[y][x];
    const QImage half = HalveImage(source);
    ASSERT_EQ(half.size(), QSize(3, 1));
    const quint32* out = reinterpret_cast<const quint32*>(half.constScanLine(0));
    for (int x = 0; x < 3; ++x) {
        for (int shift = 0; shift < 32; shift += 8) {
            int sum = 0;
            for (int y = 0; y < 2; ++y)
                for (int dx = 0; dx < 2; ++dx)
                    sum += (pixels[y][2 * x + dx] >> shift) & 0xFF;
            EXPECT_EQ(static_cast<int>((out[x] >> shift) & 0xFF), (sum + 2) / 4) << "pixel " << x << ", bits " << shift;
        }
    }
    EXPECT_EQ(out[0], 0xFFFFFFFFu);
}

TEST(Rendering, RowsDrawnIntoAReusedBufferMatchAFreshPicture) {
    // One buffer serves layers of every kind and size in turn, as a flatten band uses it: what an
    // earlier, larger or doubled drawing left in it must not show in a later one.
    TLayerStack stack;
    auto* smooth = stack.Layers(stack.LayersAdd(iesStar5, 0, 0, 300, 200)); // drawn doubled and halved
    smooth->SetFillColor(clRed);
    auto* sharp = stack.Layers(stack.LayersAdd(iesEllipse, 0, 0, 1200, 900)); // above the doubling limit
    sharp->SetFillColor(clBlue);
    sharp->SetFillOpacity(0.5);
    auto* thick = stack.Layers(stack.LayersAdd(iesArrowRight, 0, 0, 300, 200)); // smoothed at its own size
    thick->SetBorderWidth(8);
    auto* text = static_cast<TIETextLayer*>(stack.Layers(stack.LayersAdd(ielkText, 0, 0, 220, 80)));
    text->SetText("Crack");
    auto* line = static_cast<TIELineLayer*>(stack.Layers(stack.LayersAdd(ielkLine)));
    line->SetPoints(0, 0, 90, 300);
    line->SetLineWidth(4);
    struct TCase {
        const TIELayer* Layer;
        int Top, Rows;
    };
    const TCase cases[] = {{sharp, 100, 400}, {smooth, 30, 100}, {text, 0, 80},  {line, 120, 60},
                           {smooth, 150, 50}, {sharp, 0, 900},   {smooth, 0, 200}, {text, 4, 12},
                           {thick, 37, 90},   {line, 0, 300},    {thick, 0, 200}};
    QImage scratch;
    scratch = QImage(2000, 1000, QImage::Format_ARGB32_Premultiplied);
    scratch.fill(qRgba(9, 200, 30, 255)); // stale pixels from before
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.Layer->Kind()) << ", rows " << c.Top << " + " << c.Rows);
        const int w = c.Layer->IntWidth(), h = c.Layer->IntHeight();
        const QImage fresh = RenderLayerRows(*c.Layer, w, h, c.Top, c.Rows);
        const QImage reused = RenderLayerRows(*c.Layer, w, h, c.Top, c.Rows, false, &scratch);
        ASSERT_EQ(reused.size(), fresh.size());
        ASSERT_EQ(reused.format(), fresh.format());
        bool same = true;
        for (int y = 0; y < fresh.height() && same; ++y)
            same = std::memcmp(fresh.constScanLine(y), reused.constScanLine(y), static_cast<size_t>(w) * 4) == 0;
        EXPECT_TRUE(same);
        EXPECT_FALSE(OpaqueBounds(fresh).isEmpty()); // the rows hold some of the layer
    }
}

TEST(Rendering, ShapesSmoothedAtTheirOwnSizeMatchTheDoubledDrawing) {
    // Drawn at its own size from the doubled outline, a shape with a border of 3 pixels or more (or
    // none) gives the doubled-and-halved pixels up to small differences along its edges; a thinner
    // border or a plain rectangle is still drawn doubled.
    struct TCase {
        TIEShape Shape;
        int Border;
        double Rotate;
        bool OwnSize;
    };
    const TCase cases[] = {
        {iesEllipse, 3, 0, true},        {iesStar5, 6, 0, true},       {iesArrowRight, 4, 25, true},
        {iesSpeechBubbleLeftInLong, 6, 25, true}, {iesRoundRect, 8, 0, true}, {iesRectangle, 6, 25, true},
        {iesTriangle, 0, 0, true},       {iesEllipse, 2, 0, false},    {iesStar5, 1, 25, false},
        {iesRectangle, 6, 0, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "shape " << static_cast<int>(c.Shape) << ", border " << c.Border
                                        << ", turned " << c.Rotate);
        TLayerStack stack;
        auto* layer = static_cast<TIEShapeLayer*>(stack.Layers(stack.LayersAdd(c.Shape, 0, 0, 333, 211)));
        layer->SetFillColor(RGBColor(255, 200, 60));
        layer->SetBorderWidth(c.Border);
        if (c.Border == 0)
            layer->SetBorderColor(clNone);
        layer->SetRotate(c.Rotate);
        const int w = layer->IntWidth(), h = layer->IntHeight();
        EXPECT_EQ(SameAtOwnSize(*layer, w * 2, h * 2), c.OwnSize);
        if (!c.OwnSize)
            continue;
        const QImage doubled = RenderShapeRows(*layer, w, h, 0, h, ssDoubled);
        const QImage own = RenderShapeRows(*layer, w, h, 0, h, ssOwnSize);
        ASSERT_EQ(own.size(), doubled.size());
        qint64 total = 0, far = 0, drawn = 0;
        for (int y = 0; y < h; ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(doubled.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(own.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                int d = 0;
                for (int shift = 0; shift < 32; shift += 8)
                    d = std::max(d, std::abs(static_cast<int>((a[x] >> shift) & 0xFF) - static_cast<int>((b[x] >> shift) & 0xFF)));
                total += d;
                far += d > 16;
                drawn += qAlpha(a[x]) > 0;
            }
        }
        EXPECT_GT(drawn, w * h / 4);
        EXPECT_LE(far, 20);                 // a few pixels where the border's joins overlap
        EXPECT_LT(total, drawn / 5);         // on average a fifth of a level a drawn pixel, or less
    }
}

TEST(Rendering, ALongDashedLineDrawnABandAtATimeKeepsItsDashes) {
    // Each band strokes only the part of the line that reaches it; its dashes must fall where they
    // fall when the whole line is drawn.
    TLayerStack stack;
    auto* line = static_cast<TIELineLayer*>(stack.Layers(stack.LayersAdd(ielkLine)));
    line->SetPoints(3, 5, 2900, 1900);
    line->SetLineWidth(5);
    line->SetLineStyle(iegpDash);
    line->SetLineColor(clRed);
    const int w = line->IntWidth(), h = line->IntHeight();
    QImage whole(w, h, QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::transparent);
    {
        QPainter painter(&whole);
        PaintVectorLayerDirect(painter, *line, false);
    }
    for (const int top : {0, 700, 1500}) {
        SCOPED_TRACE(testing::Message() << "band from row " << top);
        const int rows = 131;
        QImage band(w, rows, QImage::Format_ARGB32_Premultiplied);
        band.fill(Qt::transparent);
        {
            QPainter painter(&band);
            painter.setClipRect(QRect(0, 0, w, rows));
            painter.translate(0, -top);
            PaintVectorLayerDirect(painter, *line, false);
        }
        int far = 0, drawn = 0;
        for (int y = 0; y < rows; ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(whole.constScanLine(top + y));
            const auto* b = reinterpret_cast<const QRgb*>(band.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                far += std::abs(qAlpha(a[x]) - qAlpha(b[x])) > 8;
                drawn += qAlpha(b[x]) == 255;
            }
        }
        EXPECT_GT(drawn, 300);
        EXPECT_LE(far, 2);
    }
}
