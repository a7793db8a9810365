#pragma once
// A colour list box: named swatches of the standard, extended and system colour groups (each
// switched on or off), optionally "None", and "Custom..." that opens the colour dialog.
#include "Colors.h"

#include <QComboBox>

class TColorBox : public QComboBox {
    Q_OBJECT
public:
    explicit TColorBox(QWidget* parent = nullptr);

    TColor Selected() const { return fSelected; }
    // Shows the colour; one that is in no offered group gets its own entry.
    void SetSelected(TColor colour);

    bool StandardColors() const { return fStandard; }
    bool ExtendedColors() const { return fExtended; }
    bool SystemColors() const { return fSystem; }
    bool IncludeNone() const { return fNone; }
    void SetGroups(bool standard, bool extended, bool system);
    void SetIncludeNone(bool value);

    // The display name of a colour ("Red", "Money Green", "Info Background", or "#RRGGBB").
    static QString ColorName(TColor colour);

signals:
    // The user chose a colour (not raised by SetSelected).
    void Select();

private:
    void Rebuild();
    void Chosen(int index);
    TColor fSelected = clBlack;
    bool fStandard = true, fExtended = false, fSystem = false, fNone = false;
    bool fRebuilding = false;
};
