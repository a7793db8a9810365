#pragma once
// What a widget is asked to paint while this watches it: every paint event's region, added up.
#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QRegion>

struct TPaintedRegion : QObject {
    QRegion Region;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            Region += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};
