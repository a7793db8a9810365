/*
 * Runs the message and confirm prompts for real, each answered by AnswerNextPrompt. The answer
 * must be queued before the Execute call, because Execute blocks in the box's modal loop until a
 * button is pressed or the box is closed. The inspect callbacks copy the title, text, button
 * captions, default button or geometry into locals, which the test checks after Execute returns.
 * Together the tests cover the default caption for each message type, the codes TConfirm::Execute
 * and ExecuteChoice return, and where the box is placed.
 */
#include "Prompt.Confirm.h"
#include "Prompt.ShowMessage.h"
#include "PromptTestSupport.h"

#include <QMainWindow>
#include <QPushButton>
#include <gtest/gtest.h>

TEST(Prompts, ShowMessageCaptionIsTheTypesUnlessGiven) {
    QString title, text;
    QStringList buttons;
    AnswerNextPrompt("OK", [&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        for (auto* b : box->buttons())
            buttons << b->text();
    });
    // With no caption given, an error box takes "Error" as its title and offers OK alone.
    TShowMessage::Execute(nullptr, "Cannot read the file.", mtError);
    EXPECT_EQ(title, "Error");
    EXPECT_EQ(text, "Cannot read the file.");
    EXPECT_EQ(buttons, QStringList{"OK"});

    AnswerNextPrompt("OK", [&](QMessageBox* box) { title = box->windowTitle(); });
    // A given caption replaces the type's own.
    TShowMessage::Execute(nullptr, "x", mtError, "Open Error");
    EXPECT_EQ(title, "Open Error");

    const struct {
        TMsgDlgType type;
        const char* caption;
    } rows[] = {{mtWarning, "Warning"}, {mtInformation, "Information"}, {mtConfirmation, "Confirm"}};
    // MsgDlgCaption gives each type's default title without showing a box.
    for (const auto& r : rows)
        EXPECT_EQ(MsgDlgCaption(r.type), r.caption);
}

TEST(Prompts, ConfirmReturnsTheButtonAndTwoForTheCloseBox) {
    // Buttons combine as bit flags built by MsgDlgButton.
    const TMsgDlgButtons yesNoCancel = MsgDlgButton(mbYes) | MsgDlgButton(mbNo) | MsgDlgButton(mbCancel);
    const TMsgDlgButtons yesNo = MsgDlgButton(mbYes) | MsgDlgButton(mbNo);
    const struct {
        TMsgDlgButtons buttons;
        const char* press; // empty: the close box
        int result;
    } rows[] = {
        {yesNoCancel, "&Yes", 6}, {yesNoCancel, "&No", 7}, {yesNoCancel, "Cancel", 2}, {yesNoCancel, "", 2},
        {yesNo, "", 2},           {yesNo, "&No", 7},       {MsgDlgButton(mbOK), "OK", 1},
    };
    // The results are Yes 6, No 7, Cancel 2 and OK 1; closing the box also gives 2, even when no
    // Cancel button is shown, as the yesNo row checks.
    for (const auto& r : rows) {
        QStringList order;
        QString title;
        // An empty press closes the box instead of clicking a button.
        AnswerNextPrompt(r.press, [&](QMessageBox* box) {
            title = box->windowTitle();
            for (auto* b : box->buttons())
                order << b->text();
        });
        EXPECT_EQ(TConfirm::Execute(nullptr, "Save changes before closing?", mtConfirmation, r.buttons), r.result)
            << r.press;
        EXPECT_EQ(title, "Confirm");
        // With three buttons the order is Yes, No, Cancel whatever the flags, and the captions
        // keep their ampersand mnemonics.
        if (r.buttons == yesNoCancel) {
            EXPECT_EQ(order, (QStringList{"&Yes", "&No", "Cancel"}));
        }
    }
}

TEST(Prompts, AChoiceOfNamedButtonsReturnsTheIndexAndMinusOneForTheCloseBox) {
    const QStringList buttons{"Overwrite", "Save As...", "Cancel"};
    const struct {
        const char* press; // empty: the close box
        int result;
    } rows[] = {{"Overwrite", 0}, {"Save As...", 1}, {"Cancel", 2}, {"", -1}};
    for (const auto& r : rows) {
        QStringList order;
        QString title, byDefault;
        AnswerNextPrompt(r.press, [&](QMessageBox* box) {
            title = box->windowTitle();
            for (auto* b : box->buttons())
                order << b->text();
            byDefault = box->defaultButton() ? box->defaultButton()->text() : QString();
        });
        // ExecuteChoice returns the index into the caption list, or -1 for the close box; the last
        // argument 2 makes "Cancel" the default button.
        EXPECT_EQ(TConfirm::ExecuteChoice(nullptr, "The picture was changed.", mtWarning, buttons, 2), r.result)
            << r.press;
        EXPECT_EQ(title, "Warning");
        EXPECT_EQ(order, buttons);
        EXPECT_EQ(byDefault, "Cancel"); // Enter never overwrites
    }
}

TEST(Prompts, CentredOnTheOwnerOrTheMainWindow) {
    QMainWindow main;
    main.setGeometry(100, 100, 800, 600);
    main.show();
    QPoint centre;
    // With no owner, the box is centred on the shown main window's frame, within 2 pixels for
    // rounding.
    AnswerNextPrompt("OK", [&](QMessageBox* box) { centre = box->frameGeometry().center(); });
    TShowMessage::Execute(nullptr, "Layers: 3", mtInformation);
    EXPECT_NEAR(centre.x(), main.frameGeometry().center().x(), 2);
    EXPECT_NEAR(centre.y(), main.frameGeometry().center().y(), 2);

    QWidget owner;
    owner.setGeometry(900, 50, 300, 200);
    owner.show();
    AnswerNextPrompt("OK", [&](QMessageBox* box) { centre = box->frameGeometry().center(); });
    // An owner passed in is used instead of the main window; only the horizontal centre is
    // compared.
    TShowMessage::Execute(&owner, "x", mtInformation);
    EXPECT_NEAR(centre.x(), owner.frameGeometry().center().x(), 2);
}
