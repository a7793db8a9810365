/*
 * A QLayout that places its items at their size hints, left to right, starting a new row when the
 * next item would cross the right edge. Arrange does the placing for setGeometry. With place off,
 * it only measures the height for heightForWidth.
 */
#include "FlowLayout.h"

#include <QWidget>

#include <algorithm>

TFlowLayout::TFlowLayout(QWidget* parent, int spacing) : QLayout(parent), fSpacing(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items: each one taken out is deleted.
TFlowLayout::~TFlowLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void TFlowLayout::addItem(QLayoutItem* item) { fItems.append(item); }

QLayoutItem* TFlowLayout::takeAt(int index) {
    return index >= 0 && index < fItems.size() ? fItems.takeAt(index) : nullptr;
}

QSize TFlowLayout::minimumSize() const {
    // The widest item: every other one can go to a row of its own.
    QSize size;
    for (const QLayoutItem* item : fItems)
        if (!item->isEmpty())
            size = size.expandedTo(item->sizeHint());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize TFlowLayout::sizeHint() const {
    // All in one row.
    int width = 0, height = 0;
    for (const QLayoutItem* item : fItems) {
        if (item->isEmpty())
            continue;
        width += (width > 0 ? fSpacing : 0) + item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void TFlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    Arrange(rect, true);
}

int TFlowLayout::Arrange(const QRect& rect, bool place) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x(), y = area.y(), rowHeight = 0;
    for (QLayoutItem* item : fItems) {
        if (item->isEmpty())
            continue;
        const QSize size = item->sizeHint();
        // The test x > area.x() keeps the first item of a row in place even when it is wider than
        // the area. With width 100, spacing 0 and items 60 wide, the second would start at 60;
        // 60+60 > 100, so it moves to x 0 on the next row.
        if (x > area.x() && x + size.width() > area.right() + 1) {
            x = area.x();
            y += rowHeight + fSpacing;
            rowHeight = 0;
        }
        if (place)
            item->setGeometry(QRect(QPoint(x, y), size));
        x += size.width() + fSpacing;
        rowHeight = std::max(rowHeight, size.height());
    }
    const QMargins m = contentsMargins();
    // y began at rect.y() plus the top margin, so this is the full height including both margins.
    return y + rowHeight - rect.y() + m.bottom();
}
