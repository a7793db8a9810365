// Renders every shape the editor offers, every line end and style and the text overflow cases
// into one picture in the build folder, to be looked at by a person; each cell must show something.
#include "LayerStack.h"

#include <QDir>
#include <QPainter>
#include <gtest/gtest.h>

TEST(Gallery, EveryEditorShapeLineEndStyleAndOverflow) {
    const int cell = 130;
    TLayerStack stack;
    // The background is an 8 by 6 grid of 130-pixel cells, 1040 by 780 pixels, filled with the
    // grey that the final check treats as empty.
    QImage background(cell * 8, cell * 6, QImage::Format_RGB32);
    background.fill(QColor(240, 240, 240));
    // Layer 0 is used as the image layer that receives the background, so every added layer is
    // drawn over it.
    static_cast<TIEImageLayer*>(stack.Layers(0))->SetBitmap(background);
    std::vector<TIELayer*> cells;
    // Records each placed layer so that the check at the end can compare its own rectangle against
    // the merged picture.
    auto place = [&](int index) { cells.push_back(stack.Layers(index)); };

    const TIEShape shapes[] = {iesEllipse, iesRectangle, iesRoundRect, iesTriangle, iesDiamond, iesStar5,
                               iesArrowLeft, iesArrowRight, iesArrowUp, iesArrowDown, iesArrowNW, iesArrowNE,
                               iesArrowSW, iesArrowSE, iesSpeechBubbleLeftInLong, iesSpeechBubbleLeftOutLong,
                               iesSpeechBubbleRightInLong, iesSpeechBubbleRightOutLong};
    int i = 0;
    for (TIEShape shape : shapes) {
        // Cells fill row by row, eight to a row: index i sits at column i % 8 and row i / 8; for
        // example, i = 9 gives a box at (140, 140), 110 by 90, inside its 130-pixel cell.
        const int index = stack.LayersAdd(shape, (i % 8) * cell + 10, (i / 8) * cell + 10, 110, 90);
        TIELayer* layer = stack.Layers(index);
        layer->SetBorderWidth(3);
        layer->SetFillColor(RGBColor(255, 200, 60));
        // Shapes 1, 4, 7, 10, 13 and 16 get a second colour and a horizontal gradient, so both
        // fill modes appear across the rows.
        if (i % 3 == 1)
            layer->SetFillColor2(RGBColor(200, 60, 40)), layer->SetFillGradient(gpgHorizontal);
        // Index 5 is the five-pointed star, the one shape drawn rotated.
        if (i == 5)
            layer->SetRotate(20);
        place(index);
        ++i;
    }
    // The 18 shapes end in row 2, so lines start at index 24, which is y = 390.
    i = 24; // row 3: line ends, one per cell
    const TIELineEndShape ends[] = {ieesArrow, ieesCircle, ieesDiamond, ieesArrow2,
                                    ieesReverseArrow, ieesBar, ieesDot, ieesNone};
    for (TIELineEndShape end : ends) {
        // The line is added at the origin and then given its real endpoints, so its cell comes
        // only from SetPoints.
        const int index = stack.LayersAdd(ielkLine, 0, 0);
        auto* line = static_cast<TIELineLayer*>(stack.Layers(index));
        const int x = (i % 8) * cell, y = (i / 8) * cell;
        // Each line is a diagonal from the lower left to the upper right of its cell, leaving room
        // for both end shapes.
        line->SetPoints(x + 20, y + 100, x + 110, y + 30);
        line->SetLineWidth(3);
        line->SetStartShape(end);
        line->SetEndShape(ieesCircle);
        line->SetShapeFillColor(RGBColor(120, 200, 255));
        place(index);
        ++i;
    }
    i = 32; // row 4: the seven line styles
    // Walks the pen style enumeration by integer, so it relies on the values from iegpSolid to
    // iegpWideDash being consecutive.
    for (int style = iegpSolid; style <= iegpWideDash; ++style) {
        const int index = stack.LayersAdd(ielkLine, 0, 0);
        auto* line = static_cast<TIELineLayer*>(stack.Layers(index));
        const int x = (i % 8) * cell, y = (i / 8) * cell;
        // A horizontal line across the middle of the cell, 110 pixels long, long enough to show
        // the dash pattern.
        line->SetPoints(x + 10, y + 65, x + 120, y + 65);
        line->SetLineWidth(4);
        line->SetLineStyle(static_cast<TIEGPPenStyle>(style));
        place(index);
        ++i;
    }
    i = 40; // row 5: text boxes, each overflow policy, wrapping, rotation, outline
    struct TextCase {
        TIETextOverflow overflow;
        bool wrap;
        double rotate;
        int outline;
    } texts[] = {{ieoTruncate, false, 0, 0}, {ieoShrink, false, 0, 0}, {ieoHide, false, 0, 0},
                 {ieoTruncate, true, 0, 0},  {ieoShrink, false, 30, 0}, {ieoShrink, false, 0, 2}};
    for (const TextCase& t : texts) {
        const int index = stack.LayersAdd(ielkText, (i % 8) * cell + 5, (i / 8) * cell + 20, 120, 80);
        auto* text = static_cast<TIETextLayer*>(stack.Layers(index));
        // Index 42 is the hide case, which gets its own wording.
        text->SetText(i == 42 ? QStringLiteral("Hidden text too long") : QStringLiteral("Damp patch on wall"));
        text->SetBorderShape(iesRoundRect);
        text->SetBorderColor(clNavy);
        text->SetBorderWidth(2);
        text->SetFillColor(clInfoBk);
        text->SetTextOverflow(t.overflow);
        text->SetWordWrap(t.wrap);
        text->SetLayout(ielCenter);
        text->SetRotate(t.rotate);
        TIECanvasTextStyling styling = text->TextStyling();
        // An outline width of 0 leaves the red border colour without effect; only the last case
        // draws it.
        styling.BorderWidth = t.outline;
        styling.BorderColor = clRed;
        text->SetTextStyling(styling);
        place(index);
        ++i;
    }
    {
        // The closed polyline takes index 46, the seventh cell of the last row, at (790, 660).
        const int index = stack.LayersAdd(ielkPolyline, 6 * cell + 10, 5 * cell + 10, 110, 110);
        auto* poly = static_cast<TIEPolylineLayer*>(stack.Layers(index));
        const QPointF at(6 * cell + 10, 5 * cell + 10);
        poly->SetPoints({at + QPointF(0, 0), at + QPointF(100, 20), at + QPointF(40, 60), at + QPointF(110, 110),
                         at + QPointF(10, 100)});
        poly->SetPolylineClosed(true);
        poly->SetFillColor(RGBColor(160, 230, 160));
        poly->SetLineWidth(2);
        place(index);
    }

    QImage merged;
    ASSERT_TRUE(stack.LayersSaveMergedTo(merged));
    const QString path = QDir(QStringLiteral(VANTREL_BUILD_DIR)).filePath(QStringLiteral("gallery.png"));
    ASSERT_TRUE(merged.save(path));

    // Every cell shows something other than the background (the hidden text box still has its box).
    for (size_t k = 0; k < cells.size(); ++k) {
        // Clipping to the image keeps pixel() within bounds.
        const QRect r = QRect(cells[k]->IntPosX(), cells[k]->IntPosY(), cells[k]->IntWidth(), cells[k]->IntHeight())
                            .intersected(merged.rect());
        int changed = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                changed += merged.pixel(x, y) != qRgb(240, 240, 240);
        // More than 50 changed pixels counts as a visible drawing; the index k identifies the
        // failing layer in the message.
        EXPECT_GT(changed, 50) << "cell " << k;
    }
}
