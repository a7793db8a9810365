#pragma once
// Typed, cached preference values and the placement of windows on the monitors that exist now.
#include "Classes.Registry.h"

#include <QList>
#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>

class QWidget;

// Tri-state cache of a boolean setting.
enum TBoolean : std::int8_t { bNil = -1, bFalse = 0, bTrue = 1 };

// Cache sentinels: the value has not been read yet.
constexpr std::int32_t cIntegerNil = -1;
constexpr TColor cColorNil = 0x20000000;
extern const QString cStringNil; // "\nil\"

// Window states as stored.
constexpr int wsNormal = 0, wsMinimized = 1, wsMaximized = 2;

// A monitor's work area (without task bars).
struct TMonitor {
    QRect WorkArea;
    bool Primary = false;
};

class TBaseAppSettings {
public:
    explicit TBaseAppSettings(std::shared_ptr<TSettingsStore> store);
    virtual ~TBaseAppSettings();

    // Places a window from its saved placement (call when it is shown): centred on its owner (or
    // the screen for the main window), then the saved values, pulled onto a monitor's work area.
    // The corner saved is the outer frame's, and the frame goes back to it.
    void SetFormPosition(QWidget* pSelf, QWidget* pOwner);
    // Before a window is first shown: moves its frame to the saved corner while the window system
    // is still to be told where it goes, so that it places the frame there and not the contents.
    void PrepareFormPosition(QWidget* pSelf, QWidget* pOwner);
    // After a normal window got its frame: pulls the whole frame onto a work area, shrinking the
    // contents where the frame would not fit.
    void KeepFrameOnScreen(QWidget* pSelf);
    // Saves a window's placement (call when it closes). Nothing while minimised; the size only in
    // the normal state.
    void SaveFormPosition(QWidget* pSelf, bool pPositionOnly);
    void LoadFormPosition(const QString& pFormName, int& pState, int& pTop, int& pLeft, int& pWidth, int& pHeight);
    void NormalizeFormPos(int& pTop, int& pLeft, int& pWidth, int& pHeight, int pState) const;

    // The monitors, in the system's order; taken from the screens unless set (tests).
    QList<TMonitor> Monitors() const;
    void SetMonitors(const QList<TMonitor>& monitors) { fMonitors = monitors; }

    QString Root() const { return fRoot; }

protected:
    std::int32_t GetInteger(const QString& kw, std::int32_t& cache, std::int32_t def);
    // The same, a stored value outside low..high (the range of the setting's control) read as outside,
    // or as the nearest end when outside is INT32_MIN.
    std::int32_t GetInteger(const QString& kw, std::int32_t& cache, std::int32_t def, std::int32_t low,
                            std::int32_t high, std::int32_t outside);
    void SetInteger(const QString& kw, std::int32_t& cache, std::int32_t value);
    QString GetString(const QString& kw, QString& cache, const QString& def);
    void SetString(const QString& kw, QString& cache, const QString& value);
    bool GetBoolean(const QString& kw, TBoolean& cache, bool def);
    void SetBoolean(const QString& kw, TBoolean& cache, bool value);
    TColor GetColor(const QString& kw, TColor& cache, TColor def);
    void SetColor(const QString& kw, TColor& cache, TColor value);

    std::unique_ptr<TVantrelRegistry> fRegistry;
    QString fRoot;

private:
    QString PlacementKey(const QString& formName) const;
    // The normalised placement SetFormPosition gives a window: frame corner, size, state.
    QRect FormPlacement(QWidget* pSelf, QWidget* pOwner, int& state);
    QList<TMonitor> fMonitors;
};
