#pragma once
// The window that offers the recovery copies no running editor owns: each with its picture's name
// and folder, when it was made, how many layers, and a small preview. "Recover" hands the chosen
// copy back, "Discard" deletes it (after asking), "Later" keeps them all for the next start.
#include "Classes.RecoveryCopy.h"

#include <QDialog>

#include <optional>

class QListWidget;
class QPushButton;

class TfrmRecoveryCopies : public QDialog {
    Q_OBJECT
public:
    TfrmRecoveryCopies(const QList<TRecoveryCopy>& copies, QWidget* parent = nullptr);

    // The copy to recover; nothing for Later, or when every copy was discarded.
    static std::optional<TRecoveryCopy> Execute(QWidget* parent, const QList<TRecoveryCopy>& copies);

    QListWidget* lvCopies = nullptr;
    QPushButton *btnRecover = nullptr, *btnDiscard = nullptr, *btnLater = nullptr;
    std::optional<TRecoveryCopy> Chosen() const { return fChosen; }
    // The text a copy is listed with.
    static QString Describe(const TRecoveryCopy& copy);

private:
    void btnRecoverClick();
    void btnDiscardClick();
    void UpdateButtons();

    QList<TRecoveryCopy> fCopies;
    std::optional<TRecoveryCopy> fChosen;
};
