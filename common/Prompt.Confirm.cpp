/*
 * Builds modal prompts on a QMessageBox subclass that records whether it was dismissed without a
 * button. RunDialog adds each button with its own result code, runs the dialog centred on its
 * owner, and maps the clicked button back to that code. RunMessageDialog turns a button bit set
 * into captions in TMsgDlgBtn order. TConfirm::ExecuteChoice numbers caller-named captions from 0.
 * Closing by close box or Esc returns the caller's closed result instead of a button's code.
 */
#include "Prompt.Confirm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace {

// A message box that reports closing by its close box or Esc as Cancel, whatever its buttons.
class TMessageDialog : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    // Set by closeEvent or Esc and read by RunDialog after exec returns; it takes precedence over
    // clickedButton.
    bool ClosedWithoutButton = false;
    // When null the dialog keeps the position Qt gives it.
    QWidget* CentreOn = nullptr;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        // Centred once its final size is known.
        if (CentreOn) {
            QRect r = frameGeometry();
            r.moveCenter(CentreOn->frameGeometry().center());
            move(r.topLeft());
        }
    }
    void closeEvent(QCloseEvent* event) override {
        ClosedWithoutButton = true;
        event->accept();
        // The code passed to done is not used, because RunDialog reads ClosedWithoutButton and
        // clickedButton instead.
        done(0);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            ClosedWithoutButton = true;
            done(0);
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
};

// The first top-level QMainWindow found, otherwise the active window, used as the owner when the
// caller gives none.
QWidget* MainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w))
            return w;
    return QApplication::activeWindow();
}

struct TButtonInfo {
    TMsgDlgBtn Button;
    const char* Caption;
    int Result;
};

// Listed in TMsgDlgBtn ordinal order, and RunMessageDialog walks this table, so the buttons always
// appear in this order whatever the order of the bits.
const TButtonInfo cButtons[] = {
    {mbYes, "&Yes", mrYes},
    {mbNo, "&No", mrNo},
    {mbOK, "OK", mrOk},
    {mbCancel, "Cancel", mrCancel},
    {mbAbort, "&Abort", mrAbort},
    {mbRetry, "&Retry", mrRetry},
    {mbIgnore, "&Ignore", mrIgnore},
    {mbAll, "&All", mrAll},
    {mbNoToAll, "N&o to All", mrNoToAll},
    {mbYesToAll, "Yes to &All", mrYesToAll},
    {mbHelp, "&Help", mrHelp},
    {mbClose, "&Close", mrClose},
};

QMessageBox::Icon IconOf(TMsgDlgType type) {
    switch (type) {
    case mtWarning: return QMessageBox::Warning;
    case mtError: return QMessageBox::Critical;
    case mtInformation: return QMessageBox::Information;
    case mtConfirmation: return QMessageBox::Question;
    case mtCustom: break;
    }
    return QMessageBox::NoIcon;
}

// Builds, places and runs the dialog with the given buttons (caption and result each); closing it
// without a button gives closedResult. The button at defaultIndex answers Enter.
int RunDialog(QWidget* pOwner, const QString& pMessage, TMsgDlgType pMsgType,
              const QList<QPair<QString, int>>& pButtons, const QString& pCaption, int closedResult,
              int defaultIndex = 0) {
    // The same widget is used as parent and as the centre for placement.
    QWidget* owner = pOwner ? pOwner : MainWindow();
    TMessageDialog dialog(owner);
    dialog.setIcon(IconOf(pMsgType));
    dialog.setText(pMessage);
    dialog.setWindowTitle(pCaption.isEmpty() ? MsgDlgCaption(pMsgType) : pCaption);
    QList<QPair<QAbstractButton*, int>> results;
    for (const auto& [caption, result] : pButtons)
        // One role for all keeps the buttons in the fixed order on every platform.
        results.append({dialog.addButton(caption, QMessageBox::ActionRole), result});
    // An out-of-range index, such as a negative one, sets no default button.
    if (defaultIndex >= 0 && defaultIndex < results.size())
        dialog.setDefaultButton(qobject_cast<QPushButton*>(results[defaultIndex].first));
    dialog.CentreOn = owner;
    dialog.exec();
    // Checked before clickedButton, so a close is reported as closedResult even if a button was
    // clicked earlier.
    if (dialog.ClosedWithoutButton)
        return closedResult;
    for (const auto& r : results)
        if (dialog.clickedButton() == r.first)
            return r.second;
    // Reached when no recorded button was clicked.
    return closedResult;
}

} // namespace

int RunMessageDialog(QWidget* pOwner, const QString& pMessage, TMsgDlgType pMsgType, TMsgDlgButtons pButtons,
                     const QString& pCaption) {
    QList<QPair<QString, int>> buttons;
    // For example mbYes | mbNo gives "&Yes" then "&No", with results 6 and 7.
    for (const TButtonInfo& info : cButtons)
        if (pButtons & MsgDlgButton(info.Button))
            buttons.append({QString::fromLatin1(info.Caption), info.Result});
    // Closing without a button answers mrCancel, so a set without Cancel can still return 2.
    return RunDialog(pOwner, pMessage, pMsgType, buttons, pCaption, mrCancel);
}

int TConfirm::Execute(QWidget* pOwner, const QString& pMessage, TMsgDlgType pMsgType, TMsgDlgButtons pButtons) {
    return RunMessageDialog(pOwner, pMessage, pMsgType, pButtons, QString());
}

int TConfirm::ExecuteChoice(QWidget* pOwner, const QString& pMessage, TMsgDlgType pMsgType,
                            const QStringList& pButtons, int pDefault) {
    QList<QPair<QString, int>> buttons;
    // Each button's result is its index, so {"Save", "Discard"} returns 0 or 1.
    for (int i = 0; i < pButtons.size(); ++i)
        buttons.append({pButtons[i], i});
    // -1 cannot be a button index, so it marks a close without a choice.
    return RunDialog(pOwner, pMessage, pMsgType, buttons, QString(), -1, pDefault);
}
