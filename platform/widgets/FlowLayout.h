#pragma once
// Lays its items out in rows, left to right, and starts a new row where the next item would not
// fit: a row of toolbars that wraps instead of hiding buttons when its panel is narrow.
#include <QLayout>
#include <QList>

class TFlowLayout : public QLayout {
public:
    explicit TFlowLayout(QWidget* parent = nullptr, int spacing = 0);
    ~TFlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(fItems.size()); }
    QLayoutItem* itemAt(int index) const override { return fItems.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return Arrange(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in rect when place is set; returns the height they take.
    int Arrange(const QRect& rect, bool place) const;
    QList<QLayoutItem*> fItems;
    int fSpacing;
};
