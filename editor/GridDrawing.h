#pragma once
// The labelled grid: N x N cells over a picture, with optional row and column headings, drawn
// into a transparent bitmap (lines and labels opaque, label edges blended with the key colour).
#include "Colors.h"

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <vector>

enum TGridHeadings : int { ghNone = 0, ghAlpha = 1, ghNumeric = 2 };

struct TGridOptions {
    int Width = 0, Height = 0;
    int Cells = 6; // N, 2..9
    TColor LineColor = clWhite;
    int LineWidth = 2;
    TGridHeadings RowHeadings = ghAlpha, ColumnHeadings = ghNumeric;
    TColor HeadingColor = clWhite;
    bool SoftShadow = false;
    bool operator==(const TGridOptions&) const = default;
};

// Where one drawing puts its lines and labels (pixel positions in the grid's bitmap).
struct TGridLayout {
    float RowSpacing = 0, ColumnSpacing = 0;
    int HeadingOffsetX = 0, HeadingOffsetY = 0;
    std::vector<int> HorizontalLines, VerticalLines; // y of each horizontal, x of each vertical line
    std::vector<std::pair<QString, QPoint>> Labels;  // row labels first, then column labels
};

TGridLayout GridLayoutOf(const TGridOptions& options);
// The transparent background's key colour: gray, or silver or fuchsia when a colour of the grid is it.
TColor GridKeyColor(TColor lineColor, TColor headingColor);
// The options a grid was drawn with (its size too), kept with its layer (in its user data, so the
// layered file keeps them too): the Grid tab shows the current grid's own options after an undo or
// a reopen, and the history draws the grid again from them instead of keeping its pixels.
QByteArray GridOptionsRecord(const TGridOptions& options);
// False when the bytes are no such record (a grid of an older file, or other user data).
bool GridOptionsFromRecord(const QByteArray& record, TGridOptions& options);

// The heading font size in points: half the largest size at which "M" still fits a cell.
int GridFontSize(float columnSpacing, float rowSpacing);
// The whole grid as an ARGB32 bitmap of the given width and height.
QImage DrawGridPicture(const TGridOptions& options);
