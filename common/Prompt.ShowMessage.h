#pragma once
// Modal message prompt with one OK button.
#include <QString>

class QWidget;

// Message types: they choose the icon and the standard caption.
enum TMsgDlgType : int { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3, mtCustom = 4 };

// Buttons, each a bit of a button set (bit n = ordinal n).
enum TMsgDlgBtn : int {
    mbYes = 0,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp,
    mbClose,
};
using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons MsgDlgButton(TMsgDlgBtn b) { return 1u << b; }

// Modal results.
constexpr int mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7, mrAll = 8,
              mrNoToAll = 9, mrYesToAll = 10, mrHelp = 11, mrClose = 12;

// The standard caption of a type ("Warning", "Error", "Information", "Confirm").
QString MsgDlgCaption(TMsgDlgType pMsgType);

class TShowMessage {
public:
    // Shows the message centred on the owner (or the main window); the caption is the type's
    // standard one when pCaption is empty.
    static void Execute(QWidget* pOwner, const QString& pMessage, TMsgDlgType pMsgType, const QString& pCaption = {});
};
