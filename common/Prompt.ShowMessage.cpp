/*
 * Gives each message type its standard caption and shows a one-button OK prompt through the shared
 * RunMessageDialog.
 */
#include "Prompt.ShowMessage.h"

#include "Prompt.Confirm.h"

QString MsgDlgCaption(TMsgDlgType pMsgType) {
    switch (pMsgType) {
    case mtWarning: return QStringLiteral("Warning");
    case mtError: return QStringLiteral("Error");
    case mtInformation: return QStringLiteral("Information");
    case mtConfirmation: return QStringLiteral("Confirm");
    // mtCustom has no caption, so its window title stays empty unless the caller passes one.
    case mtCustom: break;
    }
    return QString();
}

void TShowMessage::Execute(QWidget* pOwner, const QString& pMessage, TMsgDlgType pMsgType, const QString& pCaption) {
    // The result is ignored because OK is the only button.
    RunMessageDialog(pOwner, pMessage, pMsgType, MsgDlgButton(mbOK), pCaption);
}
