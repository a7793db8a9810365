/*
 * Shows the document's layer stack at a zoom inside a scroll area, with optional rulers, and sends
 * pointer and key input to the crop tool, the brush or the layer tools, chosen by the general
 * interaction mode. Painting keeps two viewport pictures, of the layers below and above the
 * selected range, so a drag repaints only the selected layers. Zoomed renderings of the background
 * and of each layer are cached by change count and size; large ones are made on workers through
 * TDisplayJobs while a nearest-pixel version is shown. Relayout must run after any change of zoom,
 * size, rulers or scrolling, because it places the transform, scroll ranges and rulers that
 * painting and input read. Text layers are edited in place in a QPlainTextEdit laid over the layer
 * and committed by EndTextEdit.
 */
#include "ImageView.h"

#include "DisplayScale.h"
#include "Flatten.h"
#include "LayerPropertiesDialog.h"
#include "TextLayout.h"
#include "Rendering.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGestureEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPinchGesture>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtMath>
#include <cmath>

// ---------------------------------------------------------------------------------------------
// Rulers

std::vector<TRulerTick> RulerTicks(double start, double end, double zoomPercent, int units, double dpi) {
    // Picture pixels per unit.
    double perUnit = 1;
    QString suffix;
    switch (units) {
    case 1: perUnit = dpi; break;         // inches
    case 4: perUnit = dpi / 2.54; break;  // centimetres
    case 5: perUnit = dpi / 25.4; break;  // millimetres
    default: perUnit = 1; break;          // pixels
    }
    // Screen pixels per picture pixel, so candidate * perUnit * scale is a step's length on
    // screen.
    const double scale = zoomPercent / 100.0;
    // A major step of 1, 2 or 5 times a power of ten units, at least 60 screen pixels apart.
    double step = 1;
    // Candidates run 0.001, 0.002, 0.005, 0.01 and so on up to ten to the tenth; the first
    // reaching 60 screen pixels wins. For example, in pixels at 100%, 50 falls short and 100 is
    // taken. If none reaches 60, the step stays 1.
    for (int i = 0; i < 40; ++i) {
        const double candidate = std::pow(10.0, std::floor(i / 3.0) - 3) * (i % 3 == 0 ? 1 : i % 3 == 1 ? 2 : 5);
        if (candidate * perUnit * scale >= 60) {
            step = candidate;
            break;
        }
    }
    // Five minor ticks per major step. The index counts minor ticks from zero, so every fifth
    // index is a major tick: step 100 gives ticks every 20 and labels at multiples of 100.
    const double minor = step / 5;
    std::vector<TRulerTick> ticks;
    // Tick values from an integer index: no rounding noise builds up ("-1.1e-16" for 0).
    const long long firstIndex = static_cast<long long>(std::floor(start / perUnit / minor));
    // Digits after the point for the labels: step 0.2 gives ceil(0.699) = 1, and step 100 gives
    // -2, held at 0.
    const int decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step)))); // 0.2 -> 1
    // The 10000 cap bounds the loop even when start and end lie far apart.
    for (long long i = firstIndex; ticks.size() < 10000; ++i) {
        const double v = static_cast<double>(i) * minor;
        // Values are in units; positions and the end are in picture pixels, hence the
        // multiplication by perUnit.
        if (v * perUnit > end)
            break;
        // In C++ -5 % 5 is 0 and -3 % 5 is -3, so majors fall on multiples of five on both sides
        // of zero.
        const bool major = i % 5 == 0;
        ticks.push_back({v * perUnit, major ? QString::number(v, 'f', decimals) : QString(), major});
    }
    return ticks;
}

class TRulerWidget : public QWidget {
public:
    // A child of the view itself, not of its viewport; Relayout puts it in the viewport margins.
    TRulerWidget(TImageView* view, TRulerDir dir) : QWidget(view), fView(view), fDir(dir) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        p.setPen(palette().windowText().color());
        QFont f = font();
        f.setPixelSize(9);
        p.setFont(f);
        const bool horizontal = fDir == rdHorizontal;
        // Converts ruler coordinates to viewport coordinates along the ruler's axis, so the ticks
        // line up with the picture shown beside them.
        const int offset = horizontal ? fView->viewport()->x() - x() : fView->viewport()->y() - y();
        const int length = horizontal ? width() : height();
        // Layer 0 is taken as the picture's image layer here, as everywhere in this view.
        const QImage& bitmap = static_cast<const TIEImageLayer*>(fView->Stack().Layers(0))->Bitmap();
        // Resolution by precedence: the view's own, then the bitmap's dots per metre times 0.0254
        // (3780 gives about 96), then 96.
        const double dpi = fView->PictureDpi() > 0             ? fView->PictureDpi()
                           : bitmap.dotsPerMeterX() > 0 ? bitmap.dotsPerMeterX() * 0.0254
                                                        : 96;
        const TViewTransform& t = fView->Transform();
        // The picture coordinates at the ruler's two ends bound the ticks that are asked for.
        const double start = horizontal ? t.ScreenToPicture(QPointF(-offset, 0)).x() : t.ScreenToPicture(QPointF(0, -offset)).y();
        const double end = horizontal ? t.ScreenToPicture(QPointF(length - offset, 0)).x()
                                      : t.ScreenToPicture(QPointF(0, length - offset)).y();
        for (const TRulerTick& tick : RulerTicks(start, end, t.Zoom(), fView->Units(), dpi)) {
            // The tick position is passed on both axes, and only the ruler's own axis is read
            // back.
            const QPointF s = t.PictureToScreen(QPointF(tick.Position, tick.Position));
            const double at = (horizontal ? s.x() : s.y()) + offset;
            // Major ticks are 10 pixels long and minor ones 4, drawn in from the edge that touches
            // the viewport.
            const int size = tick.Major ? 10 : 4;
            if (horizontal) {
                p.drawLine(QPointF(at, height() - size), QPointF(at, height()));
                if (!tick.Label.isEmpty())
                    p.drawText(QPointF(at + 2, 9), tick.Label);
            } else {
                p.drawLine(QPointF(width() - size, at), QPointF(width(), at));
                if (!tick.Label.isEmpty()) {
                    p.save();
                    // Vertical labels are drawn turned a quarter turn about their own start, so
                    // they read downward beside the tick.
                    p.translate(9, at + 2);
                    p.rotate(90);
                    p.drawText(QPointF(0, 0), tick.Label);
                    p.restore();
                }
            }
        }
    }

private:
    TImageView* fView;
    TRulerDir fDir;
};

// ---------------------------------------------------------------------------------------------

namespace {
// Thickness of each ruler, which is also the viewport margin kept free for it.
constexpr int cRulerSize = 20;

} // namespace

// Custom cursors by their numbers: 1779 zoom-in, 1783 pencil, 1785 cross-hair.
QCursor TImageView::NumberedCursor(int number) {
    // A 32 x 32 transparent pixmap; each cursor is drawn on it and given its own hot spot.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 3));
    // Each shape is drawn twice, white and wide and then black and narrow, so it stays visible on
    // dark and light pictures.
    auto outline = [&](auto draw) {
        p.setPen(QPen(Qt::white, 4));
        draw();
        p.setPen(QPen(Qt::black, 2));
        draw();
    };
    switch (number) {
    case 1779:
        outline([&] {
            p.drawEllipse(QPointF(13, 13), 8, 8);
            p.drawLine(QPointF(19, 19), QPointF(28, 28));
            p.drawLine(QPointF(9, 13), QPointF(17, 13));
            p.drawLine(QPointF(13, 9), QPointF(13, 17));
        });
        // The hot spot is the lens centre.
        return QCursor(pixmap, 13, 13);
    case 1783:
        outline([&] {
            p.drawLine(QPointF(4, 28), QPointF(26, 6));
            p.drawLine(QPointF(4, 28), QPointF(8, 27));
        });
        // The hot spot is the pencil's tip.
        return QCursor(pixmap, 4, 28);
    default:
        outline([&] {
            p.drawLine(QPointF(16, 2), QPointF(16, 30));
            p.drawLine(QPointF(2, 16), QPointF(30, 16));
        });
        // The hot spot is the crossing point.
        return QCursor(pixmap, 16, 16);
    }
}

void TImageView::SetCursorNumber(int number) {
    // The number is remembered so the current cursor can be asked for later.
    fCursorNumber = number;
    viewport()->setCursor(NumberedCursor(number));
}

// The tool controller works on this view's document and transform.
TImageView::TImageView(QWidget* parent) : QAbstractScrollArea(parent), fTools(fDocument, fTransform) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // Owned by the view as a child object. Ready rebuilds the cached composites once a smooth
    // rendering replaces a quick one.
    fDisplayJobs = new TDisplayJobs(this);
    connect(fDisplayJobs, &TDisplayJobs::Ready, this, &TImageView::DisplayReady);
    // Mouse tracking lets moves without a button reach the tools, for hovering and cursors.
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    // The pinch is handled in viewportEvent.
    viewport()->grabGesture(Qt::PinchGesture);
    fHorizontalRuler = new TRulerWidget(this, rdHorizontal);
    fVerticalRuler = new TRulerWidget(this, rdVertical);
    // The rulers stay hidden until SetShowRulers asks for them; Relayout shows and places them.
    fHorizontalRuler->hide();
    fVerticalRuler->hide();
    viewport()->setCursor(NumberedCursor(1785));
    TLayerStack& s = fDocument.Stack();
    connect(&s, &TLayerStack::NewLayer, this, &TImageView::NewLayer);
    connect(&s, &TLayerStack::LayerSelectionChange, this, &TImageView::LayerSelectionChange);
    connect(&s, &TLayerStack::ImageChange, this, &TImageView::ImageChange);
    connect(&fTools, &TToolController::LayerNotify, this, &TImageView::LayerNotify);
    connect(&s, &TLayerStack::Progress, this, &TImageView::Progress);
    connect(&s, &TLayerStack::FinishWork, this, &TImageView::FinishWork);
    setAcceptDrops(true);
    // Tool changes repaint through ScheduleRepaint, which can limit the repaint to the selection's
    // area.
    connect(&fTools, &TToolController::Changed, this, &TImageView::ScheduleRepaint);
    connect(&fTools, &TToolController::Abandoned, this, &TImageView::DrawingAbandoned);
}

TImageView::~TImageView() = default;

QSize TImageView::PictureSize() const {
    // The picture's size is layer 0's integer size; scroll ranges, fitting and crop bounds all use
    // it.
    const auto* l0 = fDocument.Stack().Layers(0);
    return QSize(l0->IntWidth(), l0->IntHeight());
}

void TImageView::SetZoom(double percent) {
    // With this option, an explicit zoom switches fitting off; otherwise the Relayout below would
    // fit again at once and take the new zoom back.
    if (fDisableAutoFitWhenZoom) {
        fAutoStretch = false;
        fAutoShrink = false;
    }
    // The transform's zoom is emitted afterwards, not percent, so listeners get the value actually
    // in use.
    fTransform.SetZoom(percent);
    Relayout();
    UpdateBrushCursor();
    emit ZoomChange(fTransform.Zoom());
}

void TImageView::SetAutoStretch(bool value) {
    fAutoStretch = value;
    Relayout();
}

void TImageView::SetAutoShrink(bool value) {
    fAutoShrink = value;
    Relayout();
}

void TImageView::SetShowRulers(TRulerDirs value) {
    fRulers = value;
    Relayout();
}

void TImageView::SetUnits(int units) {
    fUnits = units;
    fHorizontalRuler->update();
    fVerticalRuler->update();
}

// The grip size goes to the tools, which both hit-test and lay out the grips with it.
void TImageView::SetLayersGripStyle(QColor colour1, QColor colour2, Qt::BrushStyle style, int size, int shape) {
    fGrip1 = colour1;
    fGrip2 = colour2;
    fGripStyle = style;
    fGripShape = shape;
    fTools.SetGripSize(size);
    viewport()->update();
}

void TImageView::ClearAll() {
    // The cache is keyed by layer address, so every rendering is dropped: a new layer could
    // otherwise take a cleared layer's address and its stale picture.
    fDocument.Stack().LayersClear();
    fDocument.ClearAllUndo();
    ForgetLayerRenderings(nullptr);
    Update();
}

void TImageView::LayersReplaced() {
    ForgetLayerRenderings(nullptr);
    // Resetting the composite makes the next paint rebuild the pictures below and above the
    // selection.
    fComposite = TComposite();
    viewport()->update();
}

void TImageView::Update() {
    // The stack is updated before the layout, since the picture's size may have changed.
    fDocument.Stack().Update();
    Relayout();
}

void TImageView::Relayout() {
    // fRulers holds one bit per ruler direction.
    const bool h = fRulers & (1u << rdHorizontal), v = fRulers & (1u << rdVertical);
    // The vertical ruler takes the left margin and the horizontal ruler the top one; the viewport
    // geometry read next already reflects them.
    setViewportMargins(v ? cRulerSize : 0, h ? cRulerSize : 0, 0, 0);
    fHorizontalRuler->setVisible(h);
    fVerticalRuler->setVisible(v);
    const QRect vp = viewport()->geometry();
    // Each ruler sits just outside the viewport, along its edge.
    fHorizontalRuler->setGeometry(vp.left(), vp.top() - cRulerSize, vp.width(), cRulerSize);
    fVerticalRuler->setGeometry(vp.left() - cRulerSize, vp.top(), cRulerSize, vp.height());

    const QSize picture = PictureSize();
    const QSize view = viewport()->size();
    if (fAutoStretch || fAutoShrink) {
        // With stretching and shrinking, the zoom follows the view's size at every layout.
        const double fit = TViewTransform::FitZoom(picture, view, fAutoStretch, fAutoShrink);
        if (fit != fTransform.Zoom()) {
            fTransform.SetZoom(fit);
            emit ZoomChange(fit);
        }
    }
    // A fitted side is the view's side up to rounding: a hair over it must not show a scroll bar,
    // which would take room from the view and leave the picture fitted to a view no longer there.
    const int w = static_cast<int>(std::ceil(picture.width() * fTransform.Scale() - 1e-6));
    const int hh = static_cast<int>(std::ceil(picture.height() * fTransform.Scale() - 1e-6));
    // A scroll range is the zoomed picture's excess over the view, zero when the picture fits.
    horizontalScrollBar()->setRange(0, std::max(0, w - view.width()));
    horizontalScrollBar()->setPageStep(view.width());
    verticalScrollBar()->setRange(0, std::max(0, hh - view.height()));
    verticalScrollBar()->setPageStep(view.height());
    // The scroll values become the transform's offset, so scrolling only needs this call again.
    fTransform.Place(picture, view, QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value()));
    // The stack places cascaded layers in the visible part of the picture.
    fDocument.Stack().SetVisibleArea(QRectF(fTransform.ScreenToPicture(QPointF(0, 0)),
                                            fTransform.ScreenToPicture(QPointF(view.width(), view.height()))));
    fHorizontalRuler->update();
    fVerticalRuler->update();
    // The text editor follows its layer through zooming and scrolling.
    PlaceTextEditor();
    viewport()->update();
}

void TImageView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    Relayout();
}

void TImageView::scrollContentsBy(int, int) { Relayout(); }

const QImage& TImageView::BackgroundAtZoom() {
    const auto* l0 = static_cast<const TIEImageLayer*>(fDocument.Stack().Layers(0));
    // Each side is at least one pixel, so a very small zoom still gives a valid size.
    const QSize size(std::max(1, static_cast<int>(std::lround(l0->Width() * fTransform.Scale()))),
                     std::max(1, static_cast<int>(std::lround(l0->Height() * fTransform.Scale()))));
    // cacheKey changes when the bitmap is replaced or its pixels are detached; together with the
    // change count it marks any new content.
    const quint64 change = l0->ChangeCount() + l0->Bitmap().cacheKey();
    // A quick picture is looked at again at every call, so the smooth one is taken as soon as its
    // job is done.
    if (fBackground.Change != change || fBackground.Size != size || fBackground.Quick) {
        // The picture at the current zoom, made once per zoom and per change of the picture.
        const QImage& bitmap = l0->Bitmap();
        // When the bitmap is replaced, the last smooth background is kept with its key and size.
        // Up to three are kept, so a bitmap shown before appears again without being scaled again.
        if (!fBackground.Quick && !fBackground.Image.isNull() && fBackground.Key != 0 &&
            fBackground.Key != bitmap.cacheKey()) {
            fEarlierBackgrounds.push_back({fBackground.Key, fBackground.Size, fBackground.Image});
            // The oldest one goes first.
            if (fEarlierBackgrounds.size() > 3)
                fEarlierBackgrounds.erase(fEarlierBackgrounds.begin());
        }
        const auto earlier = std::find_if(fEarlierBackgrounds.begin(), fEarlierBackgrounds.end(), [&](const TEarlier& e) {
            return e.Key == bitmap.cacheKey() && e.Size == size;
        });
        // A quick version that already matches is kept rather than made again at each paint.
        const bool stillQuick = fBackground.Quick && fBackground.Change == change && fBackground.Size == size;
        if (earlier != fEarlierBackgrounds.end()) {
            fBackground.Image = earlier->Image;
            fBackground.Quick = false;
        } else if (bitmap.isNull() || !LargeForDisplay(bitmap)) {
            fBackground.Image = bitmap.isNull() ? QImage() : ScaledForDisplay(bitmap, size);
            fBackground.Quick = false;
        } else if (QImage made = fDisplayJobs->Take(nullptr, {bitmap.cacheKey(), size.width(), size.height()},
                                                    [bitmap, size] { return ScaledForDisplay(bitmap, size); });
                   !made.isNull()) {
            fBackground.Image = made;
            fBackground.Quick = false;
        } else if (!stillQuick) {
            fBackground.Image = QuickScaledForDisplay(bitmap, size);
            fBackground.Quick = true;
        }
        // The key and size are recorded even for a quick picture; its Quick flag makes the next
        // call check again.
        fBackground.Key = bitmap.cacheKey();
        fBackground.Change = change;
        fBackground.Size = size;
    }
    return fBackground.Image;
}

namespace {
// A layer's picture at the size it is shown, with its soft shadow at the same scale; the image's
// offset is where it starts relative to the layer (a shadow grows it).
QImage LayerPictureAtZoom(QImage image, const TIEVSoftShadow& shadow, double scale) {
    // Without a shadow the image is passed on as it is. Otherwise the radius and offsets are
    // scaled by the zoom, so the shadow looks the same at any zoom.
    if (image.isNull() || !shadow.Enabled)
        return image;
    int growth = 0;
    image = AddSoftShadowTo(image, shadow.Radius * scale, static_cast<int>(shadow.OffsetX * scale),
                            static_cast<int>(shadow.OffsetY * scale), shadow.Intensity,
                            TColorToQColor(shadow.ShadowColor).rgb(), 50, growth);
    // The growth is split evenly around the image: a growth of 20 makes the image start 10 pixels
    // left of and above the layer.
    image.setOffset(QPoint(-(growth / 2), -(growth / 2)));
    return image;
}
} // namespace

bool TImageView::DisplayPending() const { return fDisplayJobs->Pending(); }

void TImageView::DisplayReady() {
    // The smooth pictures take the quick ones' places: everything kept from them is made again.
    fComposite.Size = QSize();
    viewport()->update();
}

const QImage& TImageView::LayerAtZoom(const TIELayer& layer, QSize size, QPoint* shadowOffset) {
    if (fLayerCacheBytes > fLayerCacheBudget)
        TrimLayerCache(&layer); // before the look-up: removing entries may move the others
    // A layer seen for the first time gets an empty entry here, which fails the test below.
    TCached& c = fLayerCache[&layer];
    // The use clock orders entries for TrimLayerCache: the smallest values are the longest unused.
    c.Used = ++fUseClock;
    // Made again when the content or size changed, or when only a quick version is held.
    if (c.Change != layer.ContentChangeCount() + 1 || c.Size != size || c.Quick) {
        const bool stillQuick = c.Quick && c.Change == layer.ContentChangeCount() + 1 && c.Size == size;
        const TIEVSoftShadow shadow = layer.SoftShadow();
        const double k = fTransform.Scale();
        QImage made;
        bool quick = false;
        // Large image layers are scaled on a worker with the layer as owner. The key includes the
        // content change count, so an edit starts a new job.
        if (layer.Kind() == ielkImage && LargeForDisplay(static_cast<const TIEImageLayer&>(layer).Bitmap())) {
            const QImage bitmap = static_cast<const TIEImageLayer&>(layer).Bitmap();
            made = fDisplayJobs->Take(&layer,
                                      {bitmap.cacheKey(), static_cast<qint64>(layer.ContentChangeCount()),
                                       size.width(), size.height()},
                                      [bitmap, size, shadow, k] {
                                          return LayerPictureAtZoom(ScaledForDisplay(bitmap, size), shadow, k);
                                      });
            // A null result means the job is still running: a matching quick picture is reused, or
            // else one is made now.
            if (made.isNull()) {
                if (stillQuick) {
                    if (shadowOffset)
                        *shadowOffset = c.Offset;
                    return c.Image;
                }
                made = LayerPictureAtZoom(QuickScaledForDisplay(bitmap, size), shadow, k);
                quick = true;
            }
        } else {
            // Other kinds are rendered at the target size. An image layer that gives no scaled
            // picture, such as one with an empty bitmap, falls back to rendering too.
            made = layer.Kind() == ielkImage ? ScaledForDisplay(static_cast<const TIEImageLayer&>(layer).Bitmap(), size)
                                             : RenderLayerContent(layer, size.width(), size.height());
            if (made.isNull())
                made = RenderLayerContent(layer, size.width(), size.height());
            made = LayerPictureAtZoom(made, shadow, k);
        }
        // The byte count is kept in step with what the entry holds. The turned copy belongs to the
        // old rendering and is cleared, and PaintLayer makes it again.
        fLayerCacheBytes -= c.Bytes();
        c.Turned = QImage();
        c.Image = made;
        // The offset only matters with a shadow; otherwise it stays zero.
        c.Offset = shadow.Enabled ? made.offset() : QPoint();
        c.Quick = quick;
        c.Change = layer.ContentChangeCount() + 1;
        c.Size = size;
        fLayerCacheBytes += c.Image.sizeInBytes();
    }
    if (shadowOffset)
        *shadowOffset = c.Offset;
    return c.Image;
}

// Drops the longest unused renderings until a quarter of the budget is free (so that trims are
// rare), never the one being drawn.
void TImageView::TrimLayerCache(const TIELayer* keep) {
    // Entries are sorted by last use, oldest first, leaving out the layer being drawn.
    std::vector<std::pair<quint64, const TIELayer*>> byUse;
    byUse.reserve(static_cast<size_t>(fLayerCache.size()));
    for (auto it = fLayerCache.cbegin(); it != fLayerCache.cend(); ++it)
        if (it.key() != keep)
            byUse.emplace_back(it->Used, it.key());
    std::sort(byUse.begin(), byUse.end());
    for (const auto& [used, layer] : byUse) {
        // Trimming stops at three quarters of the budget: with 400 MB, it stops at 300 MB.
        if (fLayerCacheBytes <= fLayerCacheBudget / 4 * 3)
            break;
        fLayerCacheBytes -= fLayerCache.value(layer).Bytes();
        fLayerCache.remove(layer);
    }
}

// Forgets the renderings of layers that are gone (all of them without a list of the living).
void TImageView::ForgetLayerRenderings(const QSet<const TIELayer*>* alive) {
    // Without a list, every entry goes; with one, only layers on the list stay.
    for (auto it = fLayerCache.begin(); it != fLayerCache.end();) {
        if (alive && alive->contains(it.key())) {
            ++it;
            continue;
        }
        fLayerCacheBytes -= it->Bytes();
        it = fLayerCache.erase(it);
    }
    // Only layer jobs are dropped. The background's job has a null owner and is never dropped
    // here.
    fDisplayJobs->Forget([alive](const void* owner) {
        return owner && (!alive || !alive->contains(static_cast<const TIELayer*>(owner)));
    });
}

void TImageView::PaintLayer(QPainter& p, int i, const QRect& clip) {
    TLayerStack& s = fDocument.Stack();
    const TIELayer* l = s.Layers(i);
    if (!l->Visible())
        return;
    // The layer's total opacity applies to everything drawn for it below.
    p.setOpacity(l->TotalOpacity());
    const QRectF frame = fTransform.PictureToScreen(QRectF(l->PosX(), l->PosY(), l->Width(), l->Height()));
    const bool turnedImage = l->Kind() == ielkImage && l->Rotate() != 0;
    // A turned image layer is not culled by its unturned frame, because its turned footprint can
    // reach outside that frame.
    if (!frame.intersects(clip) && !turnedImage)
        return;
    if (i == 0) {
        // The picture comes from the background cache, drawn unscaled at its zoomed size.
        p.drawImage(frame.topLeft(), BackgroundAtZoom());
        return;
    }
    // The target size is at least one pixel per side, so zero-sized layers still give a valid
    // rendering.
    const QSize size(std::max(1, static_cast<int>(std::lround(frame.width()))),
                     std::max(1, static_cast<int>(std::lround(frame.height()))));
    // Lines and polylines whose frame covers more than 256K screen pixels are drawn as vectors,
    // scaled from the layer's integer size to its frame.
    if ((l->Kind() == ielkLine || l->Kind() == ielkPolyline) && size.width() * size.height() > 256 * 1024) {
        // A long thin layer: drawn directly, not through a rendering of its whole rectangle.
        p.save();
        p.translate(frame.topLeft());
        p.scale(frame.width() / std::max(1, l->IntWidth()), frame.height() / std::max(1, l->IntHeight()));
        PaintVectorLayerDirect(p, *l, false);
        p.restore();
    } else if (turnedImage) {
        // Image layers turn as a whole about their rotation centre.
        const QPointF c =
            frame.topLeft() + QPointF(l->RotateCenterX() * frame.width(), l->RotateCenterY() * frame.height());
        const QImage& image = LayerAtZoom(*l, size);
        QTransform turn;
        turn.translate(c.x(), c.y());
        turn.rotate(-l->Rotate());
        turn.translate(-c.x(), -c.y());
        // fmod is zero for every multiple of 90, negative ones included.
        if (std::fmod(l->Rotate(), 90.0) == 0) {
            // A quarter turn moves the pixels as they are: far quicker than drawing them turned.
            const QRectF target = turn.mapRect(QRectF(frame.topLeft(), QSizeF(image.size())));
            // The turned copy is cached with the rendering and made again only when the angle
            // changes; LayerAtZoom clears it when the rendering changes.
            TCached& c = fLayerCache[l];
            if (c.Turned.isNull() || c.TurnedBy != l->Rotate()) {
                fLayerCacheBytes -= c.Turned.sizeInBytes();
                // The negative angle turns counter-clockwise on the screen, whose y axis points
                // down, as the painter path below does.
                c.Turned = image.transformed(QTransform().rotate(-l->Rotate()));
                c.TurnedBy = l->Rotate();
                fLayerCacheBytes += c.Turned.sizeInBytes();
            }
            p.drawImage(target.topLeft(), c.Turned);
        } else {
            // Other angles are drawn through the painter's transform with smoothing, at each
            // paint.
            p.save();
            p.setTransform(turn, true);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(frame.topLeft(), image);
            p.restore();
        }
    } else {
        QPoint offset;
        // The shadow offset is used only on this unturned path.
        const QImage& image = LayerAtZoom(*l, size, &offset);
        p.drawImage(frame.topLeft() + offset, image);
    }
    p.setOpacity(1);
}

void TImageView::PaintBackdrop(QPainter& p, const QRect& clip) {
    TLayerStack& s = fDocument.Stack();
    // The whole clip is filled first, so areas outside the picture never show old pixels.
    p.fillRect(clip, QColor(0xF0, 0xF0, 0xF0)); // the view's designed background colour around the picture
    const QRectF pictureRect = fTransform.PictureToScreen(QRectF(QPointF(0, 0), QSizeF(PictureSize())));
    // The chessboard under the picture shows its transparency; an opaque picture hides it anyway.
    const auto* l0 = static_cast<const TIEImageLayer*>(s.Layers(0));
    // The chessboard is drawn only where the picture can show through: with alpha, when hidden, or
    // when translucent.
    if (l0->Bitmap().hasAlphaChannel() || !l0->Visible() || l0->TotalOpacity() < 1) {
        // The brush is built once: a 16 x 16 tile of grey and white 8-pixel squares.
        static const QBrush board = [] {
            QPixmap tile(16, 16);
            tile.fill(QColor(0xF0, 0xF0, 0xF0));
            QPainter t(&tile);
            t.fillRect(8, 0, 8, 8, Qt::white);
            t.fillRect(0, 8, 8, 8, Qt::white);
            return QBrush(tile);
        }();
        // The brush origin at the picture's corner makes the board move with the picture when
        // scrolling.
        p.setBrushOrigin(pictureRect.topLeft());
        p.fillRect(pictureRect.toAlignedRect().intersected(clip), board);
    }
}

// from and to are the first and last selected layers above layer 0, or -1 when nothing is
// selected. For example, with layers 0 to 5 and layers 2 and 4 selected, they are 2 and 4, and
// unselected layer 3 is drawn live too.
void TImageView::CompositeKey(int& from, int& to, std::vector<std::pair<const void*, quint64>>& signature) const {
    const TLayerStack& s = fDocument.Stack();
    from = to = -1;
    for (int i = 1; i < s.LayersCount(); ++i)
        if (s.Layers(i)->Selected()) {
            if (from < 0)
                from = i;
            to = i;
        }
    // The signature lists each layer outside the range with its change count, plus layer 0's
    // bitmap key, so any change to a cached layer invalidates the composite.
    signature.clear();
    for (int i = 0; i < s.LayersCount(); ++i)
        if (i < from || i > to)
            signature.push_back(
                {s.Layers(i), s.Layers(i)->ChangeCount() +
                                  (i == 0 ? static_cast<const TIEImageLayer*>(s.Layers(0))->Bitmap().cacheKey() : 0)});
}

QRect TImageView::SelectionArea() const {
    const TLayerStack& s = fDocument.Stack();
    QRectF area;
    for (int i = 1; i < s.LayersCount(); ++i) {
        const TIELayer* l = s.Layers(i);
        if (!l->Selected())
            continue;
        QRectF frame = fTransform.PictureToScreen(QRectF(l->PosX(), l->PosY(), l->Width(), l->Height()));
        if (l->Kind() == ielkImage && l->Rotate() != 0) {
            // A square of twice the diagonal about the centre holds the frame at any angle.
            const double r = std::hypot(frame.width(), frame.height());
            frame = QRectF(frame.center() - QPointF(r, r), QSizeF(2 * r, 2 * r));
        }
        const TIEVSoftShadow shadow = l->SoftShadow();
        if (shadow.Enabled) {
            // The shadow's reach: twice its largest offset plus five radii, scaled to the screen,
            // plus two pixels.
            const double reach = (2 * std::max(std::abs(shadow.OffsetX), std::abs(shadow.OffsetY)) + 5 * shadow.Radius) *
                                     fTransform.Scale() + 2;
            frame.adjust(-reach, -reach, reach, reach);
        }
        area |= frame;
    }
    // The margin covers the grips, the rotation grip above the frame, and a few pixels more.
    const int margin = fTools.GripSize() + TGripSet::cRotationGripDistance + 4;
    return area.toAlignedRect().adjusted(-margin, -margin, margin, margin);
}

QRect TImageView::ScheduleRepaint() {
    // Only the moving layers changed: repaint where they were and where they are.
    int from, to;
    std::vector<std::pair<const void*, quint64>> signature;
    CompositeKey(from, to, signature);
    const QRect now = SelectionArea();
    QRect dirty;
    // A selection frame shown or just dropped (Esc) needs the whole view drawn again.
    const bool band = fTools.RubberBand().has_value();
    // The repaint is limited only when the cached composite still fits: the same range, signature,
    // zoom and origin, and no rubber band now or at the last call.
    if (from == fComposite.From && to == fComposite.To && signature == fComposite.Signature &&
        fComposite.Zoom == fTransform.Zoom() && fComposite.Origin == fTransform.Origin() && !band && !fBandShown)
        dirty = (now | fLastSelectionArea) & viewport()->rect();
    else
        dirty = viewport()->rect();
    fBandShown = band;
    // Kept for the next call's old area.
    fLastSelectionArea = now;
    viewport()->update(dirty);
    return dirty;
}

void TImageView::ShowBrushPaint() {
    // The painted area is taken and reset, so each area is redisplayed once.
    const QRect area = fBrush.TakePaintedArea();
    TLayerStack& s = fDocument.Stack();
    const auto* l0 = static_cast<const TIEImageLayer*>(s.Layers(0));
    const QImage& bitmap = l0->Bitmap();
    TComposite& c = fComposite;
    // The partial path needs the brush on layer 0 with something painted, a smooth background, and
    // a composite made for the current zoom, origin and viewport size.
    const bool partial = fBrush.Layer() == l0 && !area.isEmpty() && !fBackground.Image.isNull() && !fBackground.Quick &&
                         fBackground.Change != 0 && c.Zoom == fTransform.Zoom() && c.Origin == fTransform.Origin() &&
                         c.Size == viewport()->size() && !c.Below.isNull();
    if (!partial) {
        // Otherwise the painted layer is marked changed and the whole view repainted.
        if (fBrush.Layer())
            s.Layers(s.IndexOf(fBrush.Layer()))->LayerChange(false, false);
        viewport()->update();
        return;
    }
    // Only the painted area of the zoomed picture and of the picture of the layers below the
    // selection is made again, not the whole 24-megapixel picture at every mouse move.
    QImage& bg = fBackground.Image;
    // At a zoom where the background has the bitmap's size, only the painted pixels are copied
    // across.
    if (bg.size() == bitmap.size()) {
        // Copied, not shared: a shared picture would be copied whole by the brush's next write.
        if (bg.constBits() == bitmap.constBits())
            bg = bitmap.copy();
        else {
            QPainter bp(&bg);
            bp.setCompositionMode(QPainter::CompositionMode_Source);
            bp.drawImage(area.topLeft(), bitmap, area);
        }
    } else {
        // Otherwise the area is mapped onto the background, grown a pixel for the smoothing's
        // edges, mapped back, and that piece scaled. For example, with a 6000-wide bitmap and a
        // 1500-wide background, sx is 0.25: x 400 width 40 gives d at 99 width 12, and src at 396
        // width 48.
        const double sx = double(bg.width()) / bitmap.width(), sy = double(bg.height()) / bitmap.height();
        const QRect d = QRectF(area.x() * sx, area.y() * sy, area.width() * sx, area.height() * sy)
                            .toAlignedRect()
                            .adjusted(-1, -1, 1, 1)
                            .intersected(bg.rect());
        const QRect src = QRectF(d.x() / sx, d.y() / sy, d.width() / sx, d.height() / sy)
                              .toAlignedRect()
                              .intersected(bitmap.rect());
        QPainter bp(&bg);
        bp.setCompositionMode(QPainter::CompositionMode_Source);
        bp.setRenderHint(QPainter::SmoothPixmapTransform);
        bp.drawImage(QRectF(d), bitmap.copy(src).scaled(d.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    // The stored change now matches the bitmap, so BackgroundAtZoom does not rescale the whole
    // picture.
    fBackground.Change = l0->ChangeCount() + bitmap.cacheKey();
    fBackground.Key = bitmap.cacheKey();

    int from, to;
    std::vector<std::pair<const void*, quint64>> signature;
    CompositeKey(from, to, signature);
    // If the selection range or the number of cached layers changed, the composite no longer fits
    // and the whole view is repainted.
    if (from != c.From || to != c.To || signature.size() != c.Signature.size()) {
        viewport()->update();
        return;
    }
    // The painted area in screen pixels: offset by the layer's position and grown two pixels for
    // rounding and smoothing.
    const QRect screen = fTransform.PictureToScreen(QRectF(area).translated(l0->PosX(), l0->PosY()))
                             .toAlignedRect()
                             .adjusted(-2, -2, 2, 2)
                             .intersected(viewport()->rect());
    // Only that part of the picture below the selection is redrawn: the backdrop first, then every
    // layer below the selection.
    QPainter below(&c.Below);
    below.setClipRect(screen);
    PaintBackdrop(below, screen);
    // With no selection, every layer is part of the picture below.
    const int belowEnd = from < 0 ? s.LayersCount() : from;
    for (int i = 0; i < belowEnd; ++i)
        PaintLayer(below, i, screen);
    // The new signature keeps the next paintEvent from rebuilding the whole composite.
    c.Signature = signature;
    viewport()->update(screen);
}

void TImageView::paintEvent(QPaintEvent* event) {
    TLayerStack& s = fDocument.Stack();
    // The stack is brought up to date before anything reads it.
    s.Update();
    // Forget renderings of layers that are gone.
    QSet<const TIELayer*> alive;
    for (int i = 0; i < s.LayersCount(); ++i)
        alive.insert(s.Layers(i));
    // Renderings of layers removed from the stack are dropped, along with their jobs.
    ForgetLayerRenderings(&alive);

    // The selected layers are the ones that move: everything below and above them is kept as two
    // pictures of the viewport, so a drag step redraws only the moving layers.
    int from = -1, to = -1;
    std::vector<std::pair<const void*, quint64>> signature;
    CompositeKey(from, to, signature);
    const QSize size = viewport()->size();
    TComposite& c = fComposite;
    // The composite is rebuilt whenever the viewport, zoom, scroll, selection range or any cached
    // layer changed.
    if (c.Size != size || c.Zoom != fTransform.Zoom() || c.Origin != fTransform.Origin() || c.From != from ||
        c.To != to || c.Signature != signature) {
        c.Size = size, c.Zoom = fTransform.Zoom(), c.Origin = fTransform.Origin(), c.From = from, c.To = to;
        c.Signature = signature;
        const QRect all(QPoint(0, 0), size);
        // The picture below is opaque: the backdrop, then every layer below the selection.
        c.Below = QImage(size, QImage::Format_ARGB32_Premultiplied);
        QPainter below(&c.Below);
        PaintBackdrop(below, all);
        const int belowEnd = from < 0 ? s.LayersCount() : from;
        for (int i = 0; i < belowEnd; ++i)
            PaintLayer(below, i, all);
        c.Above = QImage();
        // A transparent picture above is kept only when some layer lies above the selection.
        if (to >= 0 && to + 1 < s.LayersCount()) {
            c.Above = QImage(size, QImage::Format_ARGB32_Premultiplied);
            c.Above.fill(Qt::transparent);
            QPainter above(&c.Above);
            for (int i = to + 1; i < s.LayersCount(); ++i)
                PaintLayer(above, i, all);
        }
    }
    QPainter p(viewport());
    // Source mode replaces the viewport's pixels in the rectangle with the opaque picture below.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(event->rect(), c.Below, event->rect());
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The selected range is drawn live between the two pictures, only when there is a selection.
    for (int i = std::max(from, 0); from >= 0 && i <= to; ++i)
        PaintLayer(p, i, event->rect());
    if (!c.Above.isNull())
        p.drawImage(event->rect(), c.Above, event->rect());
    // The selection frames and the crop frame are drawn over everything at each paint, never
    // cached.
    PaintSelection(p);
    PaintCropFrame(p);
}

void TImageView::PaintSelection(QPainter& p) {
    TLayerStack& s = fDocument.Stack();
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 1; i < s.LayersCount(); ++i) {
        const TIELayer* l = s.Layers(i);
        // Every selected layer with a visible box gets a dashed frame; only the current layer gets
        // grips.
        if (!l->Selected() || !l->VisibleBox())
            continue;
        const TGripSet grips = fTools.GripsOf(*l);
        const QRectF frame = fTransform.PictureToScreen(QRectF(l->PosX(), l->PosY(), l->Width(), l->Height()));
        p.setPen(QPen(fGrip2, 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(frame);
        if (i != s.LayersCurrent())
            continue;
        p.setPen(QPen(fGrip2, 1));
        p.setBrush(QBrush(fGrip1, fGripStyle));
        // The rotation grip needs both the option to show it and rotation enabled for the mouse.
        const bool rotation = (fTools.LayerOptions() & Lo(loShowRotationGrip)) && (fTools.MouseInteractLayers() & Ml(mlRotateLayers));
        if (rotation)
            p.drawLine(QPointF(frame.center().x(), frame.top()), grips.GripRect(gRotate).center());
        for (TGrip g : {gTopLeft, gTop, gTopRight, gRight, gBottomRight, gBottom, gBottomLeft, gLeft, gRotate}) {
            if (g == gRotate && !rotation)
                continue;
            // Grip shape 1 gives round grips; the rotation grip is always round.
            if (fGripShape == 1 || g == gRotate)
                p.drawEllipse(grips.GripRect(g));
            else
                p.drawRect(grips.GripRect(g));
        }
        // Points of lines and polylines while they can be edited.
        if ((fTools.MouseInteractLayers() & Ml(mlEditLayerPoints)) && (l->Kind() == ielkLine || l->Kind() == ielkPolyline)) {
            QVector<QPointF> points;
            if (l->Kind() == ielkLine)
                points = {static_cast<const TIELineLayer*>(l)->LinePoint1D(), static_cast<const TIELineLayer*>(l)->LinePoint2D()};
            else
                points = static_cast<const TIEPolylineLayer*>(l)->Points();
            for (const QPointF& pt : points)
                p.drawEllipse(fTransform.PictureToScreen(pt), fTools.GripSize() / 2.0 + 1, fTools.GripSize() / 2.0 + 1);
        }
    }
    // The rubber band is kept in picture coordinates and mapped to the screen here.
    if (const auto band = fTools.RubberBand()) {
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.setBrush(QColor(0, 120, 215, 40));
        p.drawRect(fTransform.PictureToScreen(*band));
    }
}

TPointerInput TImageView::Input(const QMouseEvent* event) const {
    // Each event is passed on with both its screen position and its picture position.
    return {event->position(), fTransform.ScreenToPicture(event->position()), event->button(), event->modifiers()};
}

void TImageView::mousePressEvent(QMouseEvent* event) {
    // A press commits a text edit in progress before anything else sees it.
    EndTextEdit();
    // No press notice goes out while a polyline is being drawn, since a press then adds a point to
    // it.
    if (event->button() == Qt::LeftButton && !fTools.IsDrawingPolyline())
        emit PressStarting();
    const TPointerInput in = Input(event);
    // The picture's rectangle at the origin bounds the crop frame.
    const QRectF bounds(QPointF(0, 0), QSizeF(PictureSize()));
    // In crop and brush modes the left button goes to that tool; other buttons and modes go to the
    // layer tools.
    if (General(miCropTool) && event->button() == Qt::LeftButton) {
        fCrop.Press(in.Picture, in.Screen, bounds);
        viewport()->update();
    } else if (General(miBrushTool) && event->button() == Qt::LeftButton) {
        fBrush.Press(fDocument, in.Picture);
        // Shows the first dab at once.
        ShowBrushPaint();
    } else {
        fTools.Press(in);
    }
}

void TImageView::mouseMoveEvent(QMouseEvent* event) {
    const TPointerInput in = Input(event);
    // The crop frame follows only with the left button held, and the brush only during a stroke;
    // every other move, hovering included, goes to the tools.
    if (General(miCropTool) && (event->buttons() & Qt::LeftButton)) {
        fCrop.Move(in.Picture, QRectF(QPointF(0, 0), QSizeF(PictureSize())));
        viewport()->update();
    } else if (General(miBrushTool) && fBrush.Painting()) {
        fBrush.Move(in.Picture);
        ShowBrushPaint();
    } else {
        fTools.Move(in);
    }
}

void TImageView::mouseReleaseEvent(QMouseEvent* event) {
    if (General(miCropTool)) {
        // In crop mode any button's release ends the crop action.
        fCrop.Release();
    } else if (General(miBrushTool) && fBrush.Painting()) {
        fBrush.Release();
        viewport()->update();
    } else {
        fTools.Release(Input(event)); // its repaint covers a selection frame let go too
    }
}

void TImageView::SetMouseInteractGeneral(TIEMouseInteractGeneral value) {
    fInteractGeneral = value;
    // Leaving crop mode drops the frame, so it does not reappear later.
    if (!General(miCropTool))
        fCrop.Cancel();
    UpdateBrushCursor();
    viewport()->update();
}

// The brush's outline at the current zoom as the cursor; the cross-hair otherwise.
void TImageView::UpdateBrushCursor() {
    if (!General(miBrushTool)) {
        viewport()->setCursor(NumberedCursor(1785));
        return;
    }
    // Cursor diameter is the brush size at the zoom, held to 3 to 256 pixels: brush 5 at 200%
    // gives 10.
    const int d = std::clamp(static_cast<int>(std::lround(fBrush.BrushSize * fTransform.Scale())), 3, 256);
    // Two extra pixels leave room for the wide white outline.
    QPixmap pixmap(d + 2, d + 2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(1, 1, d, d);
    // A wide white outline under a thin black one, as with the numbered cursors.
    for (const QColor& c : {QColor(Qt::white), QColor(Qt::black)}) {
        p.setPen(QPen(c, c == Qt::white ? 3 : 1));
        if (fBrush.BrushShape == bsCircle)
            p.drawEllipse(box);
        else if (fBrush.BrushShape == bsRectangle)
            p.drawRect(box);
        else
            p.drawRoundedRect(box, d / 4.0, d / 4.0);
    }
    p.end();
    // The hot spot is the brush's centre.
    viewport()->setCursor(QCursor(pixmap, d / 2 + 1, d / 2 + 1));
}

bool TImageView::CropEnact() {
    const bool done = fCrop.Enact(fDocument);
    // The picture's size changes with a crop, so the view is updated and laid out again.
    Update();
    return done;
}

void TImageView::CropCancel() {
    fCrop.Cancel();
    viewport()->update();
}

void TImageView::PaintCropFrame(QPainter& p) {
    if (!General(miCropTool) || !fCrop.HasFrame())
        return;
    const QRectF frame = fTransform.PictureToScreen(fCrop.Frame());
    // The dimmed area is the whole viewport less the turned frame.
    QPainterPath outside;
    outside.addRect(QRectF(viewport()->rect()));
    QPainterPath inside;
    inside.addRect(frame);
    QTransform turn;
    turn.translate(frame.center().x(), frame.center().y());
    turn.rotate(-fCrop.Angle());
    turn.translate(-frame.center().x(), -frame.center().y());
    // The frame path is turned about its centre by the crop angle, as on the screen.
    inside = turn.map(inside);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(outside.subtracted(inside), QColor(0, 0, 0, 110)); // what goes is dimmed
    p.setPen(QPen(fSelColor1, 1, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawPath(inside);
    // The painter turns only after the path is drawn, since the path is already turned; the grips
    // are laid out on the unturned frame and turned with the painter.
    p.setTransform(turn, true);
    const TGripSet grips(frame, fCrop.GripSize(), fCrop.RotationGrip());
    p.setPen(QPen(fSelColor2, 1));
    p.setBrush(fSelColor1);
    for (TGrip g : {gTopLeft, gTop, gTopRight, gRight, gBottomRight, gBottom, gBottomLeft, gLeft})
        p.drawRect(grips.GripRect(g));
    if (fCrop.RotationGrip()) {
        p.drawLine(QPointF(frame.center().x(), frame.top()), grips.GripRect(gRotate).center());
        p.drawEllipse(grips.GripRect(gRotate));
    }
    p.restore();
}
void TImageView::mouseDoubleClickEvent(QMouseEvent* event) {
    const TPointerInput in = Input(event);
    // Checked before the call, which may end the polyline.
    const bool drawing = fTools.IsDrawingPolyline();
    fTools.DoubleClick(in);
    // A double click that belonged to a polyline, or one in another interaction mode, does nothing
    // more.
    if (drawing || fInteractGeneral != 0)
        return;
    const int hit = fTools.LayerAt(in.Picture);
    // No layer hit, or only the picture itself: nothing to edit.
    if (hit <= 0)
        return;
    const TIELayerOptions options = fTools.LayerOptions();
    // A text layer is edited in place unless that is switched off; then, like every other layer,
    // it opens the properties dialog when that is on.
    if (Stack().Layers(hit)->Kind() == ielkText && !(options & Lo(loDisableTextEditOnDblClick)))
        StartTextEdit(hit);
    else if (options & Lo(loPropsOnDblClick))
        EditLayerProperties(hit);
}

bool TImageView::EditLayerProperties(int index) {
    TLayerStack& s = Stack();
    // Layer 0, the picture, has no properties dialog.
    if (index <= 0 || index >= s.LayersCount())
        return false;
    TLayerPropertiesDialog dialog(*s.Layers(index), this);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Captured after the dialog is accepted and before the changes are applied, so the undo step
    // holds the layer as it was.
    const TLayersState before = fDocument.Capture();
    dialog.ApplyTo(*s.Layers(index));
    s.Update();
    // The undo step is recorded only with automatic undo for changes by the user.
    if (fTools.LayerOptions() & Lo(loAutoUndoChangesByUser))
        fDocument.PushStep(tr("Layer Properties"), before);
    viewport()->update();
    emit LayerNotify(index, ielEditedProps);
    return true;
}

bool TImageView::StartTextEdit(int index, const QString& typed) {
    TLayerStack& s = Stack();
    // Only unlocked text layers above layer 0 can be edited.
    if (index <= 0 || index >= s.LayersCount() || s.Layers(index)->Kind() != ielkText || s.Layers(index)->Locked())
        return false;
    // Any earlier edit is committed first.
    EndTextEdit();
    if (!fTextEditor) {
        // The editor is made once and reused. The filters see keys, clicks and focus changes on
        // the editor and its viewport.
        fTextEditor = new QPlainTextEdit(viewport());
        fTextEditor->setFrameShape(QFrame::Box);
        fTextEditor->installEventFilter(this);
        fTextEditor->viewport()->installEventFilter(this);
        connect(fTextEditor, &QPlainTextEdit::textChanged, this, [this] {
            if (fEditedText >= 0)
                emit LayerNotify(fEditedText, ielTextEditorChange);
        });
    }
    fEditedText = index;
    const auto* layer = static_cast<const TIETextLayer*>(s.Layers(index));
    // Signals are blocked while the text is set, so loading the layer's text sends no change
    // notice.
    const QSignalBlocker block(fTextEditor);
    fTextEditor->setPlainText(layer->Text());
    // The starting text is read back from the editor, so EndTextEdit compares it with text in the
    // same form.
    fEditStartText = fTextEditor->toPlainText();
    fTextEditor->moveCursor(QTextCursor::End);
    // A key that started the edit is added at the end of the layer's text.
    fTextEditor->insertPlainText(typed);
    PlaceTextEditor();
    fTextEditor->show();
    fTextEditor->setFocus();
    // Only typed text is a change worth notifying.
    if (!typed.isEmpty())
        emit LayerNotify(index, ielTextEditorChange);
    return true;
}

void TImageView::PlaceTextEditor() {
    if (fEditedText < 0 || !fTextEditor)
        return;
    const auto* layer = static_cast<const TIETextLayer*>(Stack().Layers(fEditedText));
    const QRectF frame = fTransform.PictureToScreen(QRectF(layer->PosX(), layer->PosY(), layer->Width(), layer->Height()));
    // The layer's font at the current zoom.
    const int pixels = std::max(6, static_cast<int>(std::lround(-FontHeightFromPoints(layer->Font().Size) *
                                                                fTransform.Scale())));
    fTextEditor->setFont(ToQFont(layer->Font(), pixels));
    QPalette palette = fTextEditor->palette();
    // The layer's own background when it has one, so the edit looks like the layer; its rendered
    // text stays hidden underneath.
    const TColor fill = layer->FillColor();
    // A layer without a fill is edited on white.
    palette.setColor(QPalette::Base, fill == clNone ? QColor(Qt::white) : TColorToQColor(ColorToRGB(fill)));
    palette.setColor(QPalette::Text, TColorToQColor(ColorToRGB(layer->Font().Color)));
    fTextEditor->setPalette(palette);
    // The editor covers the layer's frame, and is at least 80 or six font heights wide and two
    // font heights plus 8 tall, so a small layer can still be typed in.
    fTextEditor->setGeometry(frame.toAlignedRect().adjusted(0, 0, 0, 0).united(
        QRect(frame.topLeft().toPoint(), QSize(std::max(80, pixels * 6), pixels * 2 + 8))));
}

void TImageView::EndTextEdit() {
    if (fEditedText < 0)
        return;
    const int index = fEditedText;
    // Reset before the editor is hidden, so the focus-out that hiding causes finds no edit and its
    // queued call returns at once.
    fEditedText = -1;
    QString text = fTextEditor->toPlainText();
    const bool typed = text != fEditStartText;
    fTextEditor->hide();
    setFocus();
    TLayerStack& s = Stack();
    // The layer may be gone, or another layer may hold its index, by the time the edit ends.
    if (index >= s.LayersCount() || s.Layers(index)->Kind() != ielkText)
        return;
    auto* layer = static_cast<TIETextLayer*>(s.Layers(index));
    // The typed text filter, when set, gets the last word on the text.
    if (fTypedTextFilter)
        text = fTypedTextFilter(text);
    // Only text the user changed, and that differs from the layer's text, is set and recorded.
    if (typed && layer->Text() != text) {
        const TLayersState before = fDocument.Capture();
        layer->SetText(text);
        s.Update();
        if (fTools.LayerOptions() & Lo(loAutoUndoChangesByUser))
            fDocument.PushStep(tr("Edit Text"), before);
    }
    viewport()->update();
    // The edit's end is notified even when the text stayed the same.
    emit LayerNotify(index, ielEdited);
}

bool TImageView::eventFilter(QObject* watched, QEvent* event) {
    if (fTextEditor && (watched == fTextEditor || watched == fTextEditor->viewport()) && fEditedText >= 0) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            // Escape or Ctrl+Enter end the edit; a plain Enter stays in the editor as a new line.
            if (key->key() == Qt::Key_Escape || (enter && (key->modifiers() & Qt::ControlModifier))) {
                EndTextEdit();
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonPress && watched == fTextEditor->viewport()) {
            emit LayerNotify(fEditedText, ielTextEditorClick);
        } else if (event->type() == QEvent::FocusOut) {
            // A click elsewhere ends the edit (not a menu or a dialog of the editor itself).
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            // Queued, so the edit ends after the editor has finished with the focus event.
            if (reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
                QMetaObject::invokeMethod(this, &TImageView::EndTextEdit, Qt::QueuedConnection);
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void TImageView::wheelEvent(QWheelEvent* event) {
    // The wheel zooms about the pointer; with Ctrl or Shift it scrolls.
    if (event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // Whole notches of 120 only, so smaller wheel deltas do nothing. Each notch zooms by 1.25, and
    // two notches by 1.5625.
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0)
        return;
    // Inverted when exactly one of the view's setting and the Alt lock is set.
    const bool invert = fInvertWheel != bool(fTools.ShiftKeyLock() & Lock(iessAlt_InvertWheel));
    ZoomAbout(event->position(), std::pow(1.25, invert ? -steps : steps));
}

void TImageView::ZoomAbout(QPointF screen, double factor) {
    // The picture point under screen stays there.
    const QPointF anchor = fTransform.ScreenToPicture(screen);
    SetZoom(fTransform.Zoom() * factor);
    // SetZoom has laid out with the old scroll values; scrolling by how far the anchor moved
    // brings it back under the pointer.
    const QPointF moved = fTransform.PictureToScreen(anchor) - screen;
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + static_cast<int>(moved.x()));
    verticalScrollBar()->setValue(verticalScrollBar()->value() + static_cast<int>(moved.y()));
}

bool TImageView::CancelStroke() {
    if (!fBrush.Painting())
        return false;
    // Painting goes false, so later moves of the drag go to the tools instead of the brush.
    fBrush.Cancel(); // the rest of the drag paints nothing
    viewport()->update();
    return true;
}

void TImageView::keyPressEvent(QKeyEvent* event) {
    // Escape first cancels a stroke in progress, before any other use of that key.
    if (event->key() == Qt::Key_Escape && CancelStroke())
        return;
    // Ctrl with + (or =) and - zoom in and out by a wheel step about the middle of the view.
    const int key = event->key();
    if ((event->modifiers() & Qt::ControlModifier) &&
        (key == Qt::Key_Plus || key == Qt::Key_Equal || key == Qt::Key_Minus)) {
        ZoomAbout(QRectF(viewport()->rect()).center(), key == Qt::Key_Minus ? 1 / 1.25 : 1.25);
        return;
    }
    if (event->key() == Qt::Key_Escape && fCrop.HasFrame()) {
        CropCancel();
        event->ignore(); // the window may leave crop mode too
        return;
    }
    // F2 or typing starts editing the selected text layer; Enter does what a double-click on the
    // current layer does (edits a text in place, or opens the layer's properties).
    TLayerStack& s = Stack();
    const int current = s.LayersCurrent();
    const bool enter = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                       !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const bool editInPlace = !(fTools.LayerOptions() & Lo(loDisableTextEditOnDblClick));
    // Typing on the selected current text layer opens it for editing, starting with the typed
    // character.
    if (TypesIntoText(event)) {
        if (StartTextEdit(current, event->text()))
            return;
    }
    // F2, or Enter unless in-place editing is off, edits the selected current text layer; only in
    // interaction mode 0 and outside polyline drawing.
    if (fInteractGeneral == 0 && current > 0 && s.Layers(current)->Kind() == ielkText && s.Layers(current)->Selected()) {
        if ((event->key() == Qt::Key_F2 || (enter && editInPlace && !fTools.IsDrawingPolyline())) &&
            StartTextEdit(current))
            return;
    }
    // Enter on any other selected layer opens its properties when that option is on.
    if (enter && fInteractGeneral == 0 && !fTools.IsDrawingPolyline() && current > 0 && s.Layers(current)->Selected() &&
        (fTools.LayerOptions() & Lo(loPropsOnDblClick))) {
        EditLayerProperties(current);
        return;
    }
    // Keys the tools leave alone go to the scroll area, which scrolls with the arrows.
    if (!fTools.Key(event->key(), event->modifiers()))
        QAbstractScrollArea::keyPressEvent(event);
}

bool TImageView::TypesIntoText(const QKeyEvent* event) {
    TLayerStack& s = Stack();
    const int current = s.LayersCurrent();
    if (fInteractGeneral != 0 || current <= 0 || s.Layers(current)->Kind() != ielkText || !s.Layers(current)->Selected())
        return false;
    const QString typed = event->text();
    // Printable text with no Ctrl, Alt or Meta counts as typing.
    return !typed.isEmpty() && typed[0].isPrint() &&
           !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

bool TImageView::event(QEvent* event) {
    // Typing on a selected text layer is text, not the window's single-key shortcuts.
    if (event->type() == QEvent::ShortcutOverride && TypesIntoText(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

bool TImageView::focusNextPrevChild(bool next) {
    // Tab and Shift+Tab step through the layers; past the first or the last one the focus moves on.
    if (hasFocus() && !IsEditingText() && fInteractGeneral == 0 && fTools.StepLayer(next)) {
        viewport()->update();
        return true;
    }
    return QAbstractScrollArea::focusNextPrevChild(next);
}

bool TImageView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Gesture) {
        auto* gesture = static_cast<QGestureEvent*>(event);
        if (auto* pinch = static_cast<QPinchGesture*>(gesture->gesture(Qt::PinchGesture))) {
            // The pinch's scale multiplies the zoom, and its centre's movement scrolls the picture
            // along with the fingers.
            if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged)
                SetZoom(fTransform.Zoom() * pinch->scaleFactor());
            if (pinch->changeFlags() & QPinchGesture::CenterPointChanged) {
                const QPointF d = pinch->centerPoint() - pinch->lastCenterPoint();
                horizontalScrollBar()->setValue(horizontalScrollBar()->value() - static_cast<int>(d.x()));
                verticalScrollBar()->setValue(verticalScrollBar()->value() - static_cast<int>(d.y()));
            }
            // The gesture is consumed here and not passed to the scroll area.
            return true;
        }
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// Every drag is let in; dragMoveEvent decides whether it can drop.
void TImageView::dragEnterEvent(QDragEnterEvent* event) { event->acceptProposedAction(); }

// Drag events reach the view through its viewport, in the viewport's coordinates already.
void TImageView::dragMoveEvent(QDragMoveEvent* event) {
    bool accept = false;
    const QPoint at = event->position().toPoint();
    // A receiver of DragOver sets accept; with none connected, the drag is refused.
    emit DragOver(event->source(), at.x(), at.y(), &accept);
    if (accept)
        event->acceptProposedAction();
    else
        event->ignore();
}

void TImageView::dropEvent(QDropEvent* event) {
    const QPoint at = event->position().toPoint();
    emit DragDrop(event->source(), at.x(), at.y());
    // A drop is always accepted once DragDrop has been sent.
    event->acceptProposedAction();
}
