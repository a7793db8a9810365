#pragma once
// Outlines of the shapes as closed point lists.
#include "LayerTypes.h"

#include <QPointF>
#include <QVector>

// The outline of a shape in the unit box (x and y from 0 to 1, y downwards) for a target box of
// boxWidth x boxHeight pixels (rounded corners depend on the box's proportions). curveStep is the
// angle in degrees between the points of curves. Raises "Unexpected Shape:" for numbers >= 120.
QVector<QPointF> UnitShapeOutline(int shape, double boxWidth, double boxHeight, int curveStep = 4);

// The same outline scaled so that its bounding box fills (0, 0)-(boxWidth, boxHeight) exactly.
QVector<QPointF> ShapeOutline(int shape, double boxWidth, double boxHeight, int curveStep = 4);

// The width:height ratio a shape prefers when its aspect ratio is locked, 0 for none.
double ShapePreferredAspectRatio(int shape);

// Shapes drawn as their rectangle because they have no outline of their own.
bool ShapeFallsBackToRectangle(int shape);
