#pragma once
// The image view: shows a document (chessboard, picture, layers, selection), zooms and scrolls,
// and hands mouse and key input to the tool controller.
#include "BrushTool.h"
#include "CropTool.h"
#include "Document.h"
#include "ToolController.h"
#include "ViewTransform.h"
#include "ViewTypes.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QImage>

#include <functional>

class TRulerWidget;
class QPlainTextEdit;

enum TRulerDir : int { rdHorizontal = 0, rdVertical = 1 };
using TRulerDirs = unsigned;

// Ruler ticks from picture coordinate start to end: (position in picture pixels, label or empty).
struct TRulerTick {
    double Position;
    QString Label;
    bool Major;
};
std::vector<TRulerTick> RulerTicks(double start, double end, double zoomPercent, int units, double dpi);

class TImageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TImageView(QWidget* parent = nullptr);
    ~TImageView() override;

    TIEDocument& Document() { return fDocument; }
    TLayerStack& Stack() { return fDocument.Stack(); }
    TToolController& Tools() { return fTools; }
    const TViewTransform& Transform() const { return fTransform; }

    double Zoom() const { return fTransform.Zoom(); }
    void SetZoom(double percent);
    bool AutoStretch() const { return fAutoStretch; }
    void SetAutoStretch(bool value);
    bool AutoShrink() const { return fAutoShrink; }
    void SetAutoShrink(bool value);
    // Zooming by hand turns the automatic fit off.
    bool DisableAutoFitWhenZoom() const { return fDisableAutoFitWhenZoom; }
    void SetDisableAutoFitWhenZoom(bool value) { fDisableAutoFitWhenZoom = value; }
    // The wheel zooms towards the pointer; inverted reverses its direction.
    bool InvertWheel() const { return fInvertWheel; }
    void SetInvertWheel(bool value) { fInvertWheel = value; }

    // The general mouse interaction (zoom, scroll, select, brush, crop); empty while the mouse acts
    // on layers only.
    TIEMouseInteractGeneral MouseInteractGeneral() const { return fInteractGeneral; }
    void SetMouseInteractGeneral(TIEMouseInteractGeneral value);
    // With miCropTool / miBrushTool in the general interaction the mouse drives these tools.
    TCropTool& CropTool() { return fCrop; }
    TBrushTool& BrushTool() { return fBrush; }
    // Crops to the crop frame (one undo step) / drops the frame.
    bool CropEnact();
    void CropCancel();
    // Takes back the brush or eraser stroke under way (Esc): no paint and no step; false when none is.
    bool CancelStroke();
    // Zooms by factor, the picture point at the screen point staying where it is.
    void ZoomAbout(QPointF screen, double factor);

    TRulerDirs ShowRulers() const { return fRulers; }
    void SetShowRulers(TRulerDirs value);
    int Units() const { return fUnits; }
    void SetUnits(int units);

    // Grip look: two colours, fill style, size in screen pixels, shape (0 square, 1 circle).
    void SetLayersGripStyle(QColor colour1, QColor colour2, Qt::BrushStyle style, int size, int shape);

    // The view's cursor by its number: 1779 zoom-in, 1783 pencil, 1785 cross-hair.
    // The colours of the crop frame: its dashes and grips, and the grips' outline.
    QColor SelColor1() const { return fSelColor1; }
    QColor SelColor2() const { return fSelColor2; }
    void SetSelColors(QColor colour1, QColor colour2) {
        fSelColor1 = colour1;
        fSelColor2 = colour2;
        viewport()->update();
    }
    void SetCursorNumber(int number);
    int CursorNumber() const { return fCursorNumber; }
    // The picture's own resolution for the inch and millimetre rulers (0: the background bitmap's).
    double PictureDpi() const { return fPictureDpi; }
    void SetPictureDpi(double dpi) { fPictureDpi = dpi; }
    static QCursor NumberedCursor(int number);

    QPointF ScreenToPicture(QPointF viewport) const { return fTransform.ScreenToPicture(viewport); }
    QPointF PictureToScreen(QPointF picture) const { return fTransform.PictureToScreen(picture); }

    // The layer-properties dialog for a layer: OK applies it as one undo step and reports
    // ielEditedProps. True when the layer was changed.
    bool EditLayerProperties(int index);
    // In-place text editing of a text layer: while typing ielTextEditorChange, at the end the text
    // goes into the layer as one undo step and ielEdited is reported.
    bool StartTextEdit(int index, const QString& typed = {});
    // How the text typed in the in-place editor becomes the layer's text (a shorthand of the
    // window's own, such as a character that stands for a line break); applied before the edit
    // is recorded, so that one edit is one step.
    void SetTypedTextFilter(std::function<QString(const QString&)> filter) { fTypedTextFilter = std::move(filter); }
    void EndTextEdit();
    bool IsEditingText() const { return fEditedText >= 0; }
    QPlainTextEdit* TextEditor() const { return fTextEditor; }

    // Removes every layer; one white background remains; the history is cleared.
    void ClearAll();
    // The stack's layers were replaced by new ones: nothing drawn for the old ones is kept.
    void LayersReplaced();
    // Refits (when a fit is on) and repaints after the document changed from outside.
    void Update();
    // Asks for the repaint a change of the tools needs and returns the area: the moving layers'
    // old and new places when nothing else changed, else the whole view.
    QRect ScheduleRepaint();

signals:
    void ImageChange();
    void NewLayer(int LayerIndex, TIELayerKind LayerKind);
    void LayerNotify(int LayerIndex, int Event);
    void DrawingAbandoned();
    // A press that may start a drag Esc can take back (not a further point of a polyline).
    void PressStarting();
    void LayerSelectionChange();
    void ZoomChange(double Zoom);
    // Something is dragged over the view or dropped on it, at a point of the view.
    void DragOver(QObject* Source, int X, int Y, bool* Accept);
    void DragDrop(QObject* Source, int X, int Y);
    void Progress(int Percent);
    void FinishWork();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    // A printable key on the selected text layer, which starts editing it.
    bool TypesIntoText(const QKeyEvent* event);
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

public:
    // The layers' renderings at zoom are held within this many bytes (the longest unused are
    // dropped first): a document of thousands of layers does not keep each of them.
    void SetLayerCacheBudget(qint64 bytes) { fLayerCacheBudget = bytes; }
    qint64 LayerCacheBytes() const { return fLayerCacheBytes; }
    // Whether a large picture is still being scaled for the screen (a quick version shows meanwhile).
    bool DisplayPending() const;

private:
    friend class TRulerWidget;
    void Relayout();
    QSize PictureSize() const;
    TPointerInput Input(const QMouseEvent* event) const;
    const QImage& BackgroundAtZoom();
    const QImage& LayerAtZoom(const TIELayer& layer, QSize size, QPoint* shadowOffset = nullptr);
    void PaintSelection(QPainter& painter);
    void PaintLayer(QPainter& painter, int index, const QRect& clip);
    void PaintBackdrop(QPainter& painter, const QRect& clip);
    void CompositeKey(int& from, int& to, std::vector<std::pair<const void*, quint64>>& signature) const;
    QRect SelectionArea() const;
    QRect fLastSelectionArea;

    TIEDocument fDocument;
    TViewTransform fTransform;
    TToolController fTools;
    bool fAutoStretch = false;
    bool fAutoShrink = true;
    bool fDisableAutoFitWhenZoom = true;
    bool fInvertWheel = true;
    TRulerDirs fRulers = 0;
    TIEMouseInteractGeneral fInteractGeneral = 0;
    TCropTool fCrop{fTransform};
    TBrushTool fBrush;
    bool General(TIEMouseInteractGeneralItem item) const { return fInteractGeneral & (1u << item); }
    void UpdateBrushCursor();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void PlaceTextEditor();
    QPlainTextEdit* fTextEditor = nullptr;
    int fEditedText = -1;
    QString fEditStartText; // the layer's text as the in-place editor showed it at the start
    std::function<QString(const QString&)> fTypedTextFilter;
    // Shows what the brush painted since the last call.
    void ShowBrushPaint();
    void PaintCropFrame(QPainter& painter);
    int fUnits = 0;
    int fCursorNumber = 0;
    double fPictureDpi = 0;
    QColor fSelColor1 = Qt::white, fSelColor2 = Qt::black;
    QColor fGrip1 = Qt::white, fGrip2 = Qt::black;
    Qt::BrushStyle fGripStyle = Qt::SolidPattern;
    int fGripShape = 0;
    TRulerWidget* fHorizontalRuler = nullptr;
    TRulerWidget* fVerticalRuler = nullptr;

    struct TCached {
        QImage Image;
        quint64 Change = 0;
        QSize Size;
        QPoint Offset; // where the rendering starts relative to the layer (a shadow grows it)
        qint64 Key = 0; // the background: the pixels it shows (cache key of the picture)
        quint64 Used = 0; // when it was last drawn, to forget the longest unused first
        bool Quick = false; // a stand-in until the smooth version comes from a worker
        QImage Turned;      // Image turned by a quarter, for a layer turned so: not remade at each paint
        double TurnedBy = 0;
        qsizetype Bytes() const { return Image.sizeInBytes() + Turned.sizeInBytes(); }
    };
    // Large pictures are scaled for the screen on a worker: the window's thread stays free.
    class TDisplayJobs* fDisplayJobs = nullptr;
    void DisplayReady();
    TCached fBackground;
    // The last pictures at zoom by their pixels and size: an undo or redo of a picture-wide step
    // brings one back without scaling the picture again.
    struct TEarlier {
        qint64 Key;
        QSize Size;
        QImage Image;
    };
    std::vector<TEarlier> fEarlierBackgrounds;
    // The layers below and above the selected ones, as pictures of the viewport.
    struct TComposite {
        QImage Below, Above;
        QSize Size;
        double Zoom = 0;
        QPointF Origin;
        int From = -2, To = -2;
        std::vector<std::pair<const void*, quint64>> Signature;
    };
    TComposite fComposite;
    QHash<const TIELayer*, TCached> fLayerCache;
    quint64 fUseClock = 0;
    qint64 fLayerCacheBudget = qint64(256) << 20;
    qint64 fLayerCacheBytes = 0;
    bool fBandShown = false; // a selection frame was drawn at the last repaint asked for
    void TrimLayerCache(const TIELayer* keep);
    void ForgetLayerRenderings(const QSet<const TIELayer*>* alive);
};
