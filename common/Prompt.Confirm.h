#pragma once
// Modal question with a set of buttons; returns the button that closed it.
#include "Prompt.ShowMessage.h"

#include <QStringList>

class TConfirm {
public:
    // The buttons appear in the order of TMsgDlgBtn. Returns 6 Yes, 7 No, 1 OK, 2 Cancel; closing the
    // window (or Esc) gives 2 as well.
    static int Execute(QWidget* pOwner, const QString& pMessage, TMsgDlgType pMsgType, TMsgDlgButtons pButtons);
    // A question whose answers the caller names, in that order, the one at pDefault answering
    // Enter; returns the index of the button pressed, -1 when the prompt was closed without one
    // (close box or Esc).
    static int ExecuteChoice(QWidget* pOwner, const QString& pMessage, TMsgDlgType pMsgType,
                             const QStringList& pButtons, int pDefault = 0);
};

// Shared by both prompts: builds, places and runs the dialog.
int RunMessageDialog(QWidget* pOwner, const QString& pMessage, TMsgDlgType pMsgType, TMsgDlgButtons pButtons,
                     const QString& pCaption);
