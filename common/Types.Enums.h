#pragma once
// Enumerations shared by the editor and its settings. Ordinals are stored as preferences.

// Where a new text layer goes.
enum TTextInitialPlacement : int {
    tipUnspecified = -1,
    tipTopLeft = 0,
    tipTopCenter = 1,
    tipTopRight = 2,
    tipCenterLeft = 3,
    tipCenter = 4,
    tipCenterRight = 5,
    tipBottomLeft = 6,
    tipBottomCenter = 7,
    tipBottomRight = 8,
    tipLastPosition = 9, // the last text layer's position
};
