#pragma once
// The "Input Text" prompt of the Text tool: the text (stock texts offered), its alignment and where
// the new text layer goes.
#include <QDateTime>
#include <QDialog>
#include <QStringList>

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TImageEditorSettings;

class TTextLayerText : public QDialog {
    Q_OBJECT
public:
    // items is the editor's list of stock texts, kept in the file at itemsPath; dateTaken is
    // invalid when the photo has no camera data.
    TTextLayerText(QWidget* owner, TImageEditorSettings& settings, QStringList& items, const QString& itemsPath,
                   const QDateTime& dateTaken);
    // Shows the prompt with text; true with the new text when an OK button closed it with a text.
    static bool Execute(QWidget* owner, TImageEditorSettings& settings, QStringList& items, const QString& itemsPath,
                        const QDateTime& dateTaken, QString& text);
    // The photo's timestamp as the prompt writes it (the user's locale; no time at midnight).
    static QString TimeStampText(const QDateTime& taken);

    QComboBox* cmbTexts = nullptr;
    QLabel* LinkAddTimeStamp = nullptr;
    QPushButton *btnTextManageText = nullptr, *btnOKOneUse = nullptr, *btnOKReuse = nullptr, *btnCancel = nullptr;
    QRadioButton *rbAlignLeft = nullptr, *rbAlignCenter = nullptr, *rbAlignRight = nullptr;
    QComboBox* cmbTextPlacement = nullptr;

public slots:
    void LinkAddTimeStampClick();
    void btnTextManageTextClick();
    void btnOKReuseClick();

private:
    void FillTexts();
    TImageEditorSettings& fSettings;
    QStringList& fItems;
    QString fItemsPath;
    QDateTime fDateTaken;
};
