#pragma once
// Buttons whose accessible actions do what a click does. Qt's own accessible buttons only toggle a
// checkable button (its clicked handlers never run) and click synchronously, so a click that
// opens a modal window holds the assistive technology's call until that window closes. These
// classes press through a click posted after the call returns.
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

class TToolButton : public QToolButton {
    Q_OBJECT
public:
    using QToolButton::QToolButton;
};

class TPushButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;
};

class TCheckBox : public QCheckBox {
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;
};

class TRadioButton : public QRadioButton {
    Q_OBJECT
public:
    using QRadioButton::QRadioButton;
};

// Installs the accessible interface of the four classes above; once per process is enough, more
// calls do nothing. Call it after the QApplication exists.
void InstallButtonAccessibility();
