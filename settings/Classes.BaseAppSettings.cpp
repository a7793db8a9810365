/*
 * Reads and writes settings through fRegistry, each value kept in a cache field the subclass owns.
 * A getter reads the store only while the cache holds its sentinel, and a setter writes only when
 * the value differs from the cache. Window placement is stored per window under PlacementKey.
 * LoadFormPosition reads it over the caller's values, and NormalizeFormPos pulls the rectangle
 * onto one monitor's work area. FormPlacement adds a centred default, SetFormPosition,
 * PrepareFormPosition and KeepFrameOnScreen apply the result, and SaveFormPosition writes it back.
 */
#include "Classes.BaseAppSettings.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

const QString cStringNil = QStringLiteral("\\nil\\");

TBaseAppSettings::TBaseAppSettings(std::shared_ptr<TSettingsStore> store)
    : fRegistry(std::make_unique<TVantrelRegistry>(std::move(store))) {}

TBaseAppSettings::~TBaseAppSettings() = default;

std::int32_t TBaseAppSettings::GetInteger(const QString& kw, std::int32_t& cache, std::int32_t def) {
    if (cache == cIntegerNil)
        cache = fRegistry->ReadInteger(kw, def);
    return cache;
}

std::int32_t TBaseAppSettings::GetInteger(const QString& kw, std::int32_t& cache, std::int32_t def, std::int32_t low,
                                         std::int32_t high, std::int32_t outside) {
    if (cache == cIntegerNil) {
        const std::int32_t stored = fRegistry->ReadInteger(kw, def);
        // With low 0 and high 10, a stored 15 becomes outside, or 10 when outside is INT32_MIN.
        cache = stored >= low && stored <= high ? stored : outside == INT32_MIN ? std::clamp(stored, low, high) : outside;
    }
    return cache;
}

void TBaseAppSettings::SetInteger(const QString& kw, std::int32_t& cache, std::int32_t value) {
    if (value != cache)
        fRegistry->WriteInteger(kw, value);
    cache = value;
}

namespace {
// Leading and trailing blanks and control characters go.
QString TrimText(const QString& s) {
    // Characters with code 32 or less are dropped from both ends, so "  ab\t" gives "ab". An
    // all-blank string gives an empty one, since the length passed is then 0.
    int first = 0, last = static_cast<int>(s.length()) - 1;
    while (first <= last && s[first].unicode() <= 32)
        ++first;
    while (last >= first && s[last].unicode() <= 32)
        --last;
    return s.mid(first, last - first + 1);
}
} // namespace

QString TBaseAppSettings::GetString(const QString& kw, QString& cache, const QString& def) {
    // Stored text is trimmed on reading, while SetString caches its value as given.
    if (cache == cStringNil)
        cache = TrimText(fRegistry->ReadString(kw, def));
    return cache;
}

void TBaseAppSettings::SetString(const QString& kw, QString& cache, const QString& value) {
    if (value != cache)
        fRegistry->WriteString(kw, value);
    cache = value;
}

bool TBaseAppSettings::GetBoolean(const QString& kw, TBoolean& cache, bool def) {
    if (cache == bNil)
        cache = fRegistry->ReadBool(kw, def) ? bTrue : bFalse;
    return cache == bTrue;
}

void TBaseAppSettings::SetBoolean(const QString& kw, TBoolean& cache, bool value) {
    // An unread cache always writes, since the stored value is unknown.
    if (cache == bNil || value != (cache == bTrue))
        fRegistry->WriteBool(kw, value);
    cache = value ? bTrue : bFalse;
}

TColor TBaseAppSettings::GetColor(const QString& kw, TColor& cache, TColor def) {
    if (cache == cColorNil) {
        cache = fRegistry->ReadColor(kw, def);
        // An RGB value, a system colour of the table or "no colour"; anything else is not ours.
        const bool system = IsSystemColor(cache) && (cache & 0x00FFFF00u) == 0 && (cache & 0xFFu) <= 0x1E;
        if (cache > 0xFFFFFF && cache != clNone && !system)
            cache = def;
    }
    return cache;
}

void TBaseAppSettings::SetColor(const QString& kw, TColor& cache, TColor value) {
    if (value != cache)
        fRegistry->WriteColor(kw, value);
    cache = value;
}

// ---------------------------------------------------------------------------------------------
// Window placement

QList<TMonitor> TBaseAppSettings::Monitors() const {
    // A list given through SetMonitors replaces the screens; otherwise the screens' available
    // geometry is read on every call.
    if (!fMonitors.isEmpty())
        return fMonitors;
    QList<TMonitor> monitors;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens())
        monitors.append({screen->availableGeometry(), screen == primary});
    return monitors;
}

QString TBaseAppSettings::PlacementKey(const QString& formName) const {
    return QString::asprintf("%s\\Notes\\%s", qPrintable(fRoot), qPrintable(formName));
}

void TBaseAppSettings::NormalizeFormPos(int& pTop, int& pLeft, int& pWidth, int& pHeight, int pState) const {
    const QList<TMonitor> monitors = Monitors();
    if (monitors.isEmpty())
        return;
    QRect W;
    if (monitors.size() == 1) {
        W = monitors.first().WorkArea;
    } else {
        // The window belongs to the monitor whose work area holds its centre. The test is
        // half-open, so a shared edge counts for one monitor only.
        const int cx = pLeft + pWidth / 2, cy = pTop + pHeight / 2;
        bool found = false;
        for (const TMonitor& m : monitors) {
            const QRect& a = m.WorkArea;
            if (cx >= a.left() && cx < a.left() + a.width() && cy >= a.top() && cy < a.top() + a.height()) {
                W = a;
                found = true;
                break;
            }
        }
        if (!found) {
            // On no monitor (one unplugged since): the nearest one, the primary first among equals.
            auto distance = [cx, cy](const QRect& a) {
                // dx and dy measure from the centre to the nearest point of the area, and are zero
                // inside it; qint64 keeps the squares from overflowing. With cx 2500 and an area
                // from 0 that is 1920 wide, dx is 2500 - 1919 = 581.
                const qint64 dx = cx < a.left() ? a.left() - cx : cx >= a.left() + a.width() ? cx - (a.left() + a.width() - 1) : 0;
                const qint64 dy = cy < a.top() ? a.top() - cy : cy >= a.top() + a.height() ? cy - (a.top() + a.height() - 1) : 0;
                return dx * dx + dy * dy;
            };
            qint64 best = -1;
            for (const TMonitor& m : monitors) {
                const qint64 d = distance(m.WorkArea);
                if (best < 0 || d < best || (d == best && m.Primary)) {
                    best = d;
                    W = m.WorkArea;
                }
            }
        }
    }
    // A maximised window's values are left as given.
    if (pState == wsMaximized)
        return;
    if (pLeft < W.left())
        pLeft = W.left();
    // The window is pushed left so that it ends at the right edge; one wider than the area starts
    // at its left edge and is cut to its width. In a 1920-wide area from 0, left 1800 width 400
    // becomes left 1520, and width 2000 becomes left 0 width 1920.
    if (pLeft + pWidth > W.left() + W.width()) {
        pLeft = W.left() + W.width() - pWidth;
        if (pLeft < W.left()) {
            pLeft = W.left();
            pWidth = W.width();
        }
    }
    if (pTop < W.top())
        pTop = W.top();
    if (pTop + pHeight > W.top() + W.height()) {
        pTop = W.top() + W.height() - pHeight;
        if (pTop < W.top()) {
            pTop = W.top();
            pHeight = W.height();
        }
    }
}

void TBaseAppSettings::LoadFormPosition(const QString& pFormName, int& pState, int& pTop, int& pLeft, int& pWidth,
                                        int& pHeight) {
    // The placement key is opened on a registry of its own over fRegistry's store. Each value
    // passed in goes to ReadInteger as its default.
    TVantrelRegistry registry(fRegistry->Store());
    registry.OpenKey(PlacementKey(pFormName), true);
    pTop = registry.ReadInteger(QStringLiteral("Top"), pTop);
    pLeft = registry.ReadInteger(QStringLiteral("Left"), pLeft);
    pWidth = registry.ReadInteger(QStringLiteral("Width"), pWidth);
    pHeight = registry.ReadInteger(QStringLiteral("Height"), pHeight);
    pState = registry.ReadInteger(QStringLiteral("WindowState"), pState);
    // The values are normalised at once, so a placement saved on a monitor that is gone comes back
    // on one that exists.
    NormalizeFormPos(pTop, pLeft, pWidth, pHeight, pState);
}

namespace {
int StateOf(const QWidget* w) {
    // Minimised is tested first, so a window flagged both minimised and maximised counts as
    // minimised.
    if (w->windowState() & Qt::WindowMinimized)
        return wsMinimized;
    if (w->windowState() & Qt::WindowMaximized)
        return wsMaximized;
    return wsNormal;
}

QWidget* MainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w))
            return w;
    return nullptr;
}
} // namespace

QRect TBaseAppSettings::FormPlacement(QWidget* pSelf, QWidget* pOwner, int& state) {
    if (!pOwner)
        pOwner = MainWindow();
    int width = pSelf->width(), height = pSelf->height(), left = 0, top = 0;
    if (!pOwner || pOwner == pSelf) {
        // Without an owner, or as its own owner, the window is centred on its screen's geometry;
        // 1024x768 is assumed when there is no screen.
        const QScreen* screen = pSelf->screen() ? pSelf->screen() : QGuiApplication::primaryScreen();
        const QRect s = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
        left = (s.width() - width) / 2;
        top = (s.height() - height) / 2;
    } else {
        // An owner at x 100 and 800 wide puts a 400-wide window at left 300.
        left = pOwner->x() + (pOwner->width() - width) / 2;
        top = pOwner->y() + (pOwner->height() - height) / 2;
    }
    // The current state and the centred rectangle are the defaults that saved values override.
    state = StateOf(pSelf);
    LoadFormPosition(pSelf->objectName(), state, top, left, width, height);
    return {left, top, width, height};
}

void TBaseAppSettings::PrepareFormPosition(QWidget* pSelf, QWidget* pOwner) {
    // Once the native window exists the window system may already take a position for the contents.
    if (!pSelf || pSelf->testAttribute(Qt::WA_WState_Created))
        return;
    int state = wsNormal;
    // Only the corner is applied here, not the saved size or state.
    pSelf->move(FormPlacement(pSelf, pOwner, state).topLeft());
}

void TBaseAppSettings::KeepFrameOnScreen(QWidget* pSelf) {
    if (!pSelf || StateOf(pSelf) != wsNormal)
        return;
    const QRect frame = pSelf->frameGeometry();
    // The frame is normalised, and if it had to shrink, the contents shrink by the same amount: a
    // 1000-wide frame cut to 900 makes the contents 100 narrower.
    int top = frame.top(), left = frame.left(), width = frame.width(), height = frame.height();
    NormalizeFormPos(top, left, width, height, wsNormal);
    if (QRect(left, top, width, height) == frame)
        return;
    pSelf->resize(pSelf->width() - (frame.width() - width), pSelf->height() - (frame.height() - height));
    pSelf->move(left, top);
}

void TBaseAppSettings::SetFormPosition(QWidget* pSelf, QWidget* pOwner) {
    if (!pSelf)
        return;
    int state = wsNormal;
    QRect placement = FormPlacement(pSelf, pOwner, state);
    // The size is that of the window's contents, as saved; the corner is the frame's.
    pSelf->resize(placement.size());
    if (state == wsNormal) {
        // The window may not shrink to the size saved, and a frame it has already adds to it: the
        // whole frame, as it will be, goes onto the work area.
        const QSize frame = pSelf->size() + (pSelf->frameGeometry().size() - pSelf->geometry().size());
        int top = placement.top(), left = placement.left(), width = frame.width(), height = frame.height();
        NormalizeFormPos(top, left, width, height, wsNormal);
        placement.moveTopLeft({left, top});
    }
    pSelf->move(placement.topLeft());
    // Maximising is posted to the event loop, after the move; pSelf as the timer's context drops
    // the call if the window is deleted first.
    if (state == wsMaximized)
        QTimer::singleShot(0, pSelf, [pSelf] { pSelf->setWindowState(pSelf->windowState() | Qt::WindowMaximized); });
}

void TBaseAppSettings::SaveFormPosition(QWidget* pSelf, bool pPositionOnly) {
    if (!pSelf)
        return;
    TVantrelRegistry registry(fRegistry->Store());
    registry.OpenKey(PlacementKey(pSelf->objectName()), true);
    const int state = StateOf(pSelf);
    // A minimised window writes nothing, so the last saved placement stays.
    if (state == wsMinimized)
        return;
    // A maximised window keeps the normal size saved earlier: only its state and corner are written.
    // The normal geometry is the contents'; its frame corner lies by the frame's margins above and left.
    const QPoint margins = pSelf->geometry().topLeft() - pSelf->pos();
    const QRect normal = state == wsMaximized && pSelf->normalGeometry().isValid()
                             ? pSelf->normalGeometry().translated(-margins)
                             : QRect(pSelf->pos(), pSelf->size());
    registry.WriteInteger(QStringLiteral("WindowState"), state);
    // In the normal state the corner written is pos(), the frame's; when maximised, it is the
    // frame corner of the normal geometry.
    registry.WriteInteger(QStringLiteral("Top"), state == wsNormal ? pSelf->y() : normal.y());
    registry.WriteInteger(QStringLiteral("Left"), state == wsNormal ? pSelf->x() : normal.x());
    if (state == wsNormal && !pPositionOnly) {
        registry.WriteInteger(QStringLiteral("Width"), pSelf->width());
        registry.WriteInteger(QStringLiteral("Height"), pSelf->height());
    }
}
