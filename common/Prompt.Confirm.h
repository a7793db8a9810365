#pragma once
// Modal question with a set of buttons; returns the button that closed it.
#include "Prompt.ShowMessage.h"

class TConfirm {
public:
    // The buttons appear in the order of TMsgDlgBtn. Returns 6 Yes, 7 No, 1 OK, 2 Cancel; closing the
    // window (or Esc) gives 2 as well.
    static int Execute(QWidget* pOwner, const QString& pMessage, TMsgDlgType pMsgType, TMsgDlgButtons pButtons);
};

// Shared by both prompts: builds, places and runs the dialog.
int RunMessageDialog(QWidget* pOwner, const QString& pMessage, TMsgDlgType pMsgType, TMsgDlgButtons pButtons,
                     const QString& pCaption);
