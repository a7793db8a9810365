/*
 * Lists recovery copies, each with a preview tile and a description, and lets the user recover
 * one, discard copies, or leave them for later. Execute runs the dialog modally and returns
 * fChosen. Only btnRecoverClick sets fChosen, so Later, closing the window, or discarding the last
 * copy returns nothing. fCopies and the list widget's rows are kept in the same order, so one row
 * index selects the same copy in both, and a discard removes it from both.
 */
#include "Form.RecoveryCopies.h"

#include "Prompt.Confirm.h"
#include "Prompt.ShowMessage.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Tile size for every preview and also the list's icon size, so the tiles are shown at their own
// size.
constexpr int cIconWidth = 160, cIconHeight = 120;

// The preview centred on a fixed-size tile, so that the list's texts line up.
QIcon PreviewIcon(const QImage& preview) {
    // The transparent fill leaves the margin empty where the picture's aspect ratio differs from
    // the tile's. A null preview gives a blank tile of the same size, so all rows stay aligned.
    QPixmap tile(cIconWidth, cIconHeight);
    tile.fill(Qt::transparent);
    if (!preview.isNull()) {
        QPainter p(&tile);
        const QImage scaled = preview.scaled(cIconWidth, cIconHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // For example, a 400 x 200 picture scales to 160 x 80 and is drawn at (0, 20).
        p.drawImage((cIconWidth - scaled.width()) / 2, (cIconHeight - scaled.height()) / 2, scaled);
        p.setPen(Qt::gray);
        // The frame sits on the picture's outermost pixels, hence the -1 on the width and height.
        p.drawRect((cIconWidth - scaled.width()) / 2, (cIconHeight - scaled.height()) / 2, scaled.width() - 1,
                   scaled.height() - 1);
    }
    return QIcon(tile);
}
} // namespace

// Builds up to four lines: file name, native folder, the copy's local time in short format with
// its layer count, and a note when the source picture is gone or has changed.
QString TfrmRecoveryCopies::Describe(const TRecoveryCopy& copy) {
    const TRecoveryInfo& info = copy.Info;
    const QFileInfo document(info.Document);
    QStringList lines;
    lines << document.fileName();
    lines << QDir::toNativeSeparators(document.path());
    const QString layers = info.Layers == 1 ? tr("1 layer") : tr("%1 layers").arg(info.Layers);
    lines << tr("Copy made %1, %2").arg(QLocale().toString(info.Saved.toLocalTime(), QLocale::ShortFormat), layers);
    // A copy that does not hold the picture is compared with the source file's current state. A
    // negative size from DescribeFile is read as the file being gone; a different size or modified
    // time counts as changed.
    if (!info.HoldsPicture) {
        const TRecoverySource now = DescribeFile(info.Source.Path, false);
        if (now.Size < 0)
            lines << tr("The picture is no longer there.");
        else if (now.Size != info.Source.Size || now.Modified != info.Source.Modified)
            lines << tr("The picture has changed since.");
    }
    return lines.join('\n');
}

TfrmRecoveryCopies::TfrmRecoveryCopies(const QList<TRecoveryCopy>& copies, QWidget* parent)
    : QDialog(parent), fCopies(copies) {
    setObjectName("frmRecoveryCopies");
    setWindowTitle(tr("Recover Unsaved Work"));
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(tr("The editor ended before this work was saved. Recover it, discard it, or decide later "
                               "(it is offered again at the next start)."),
                            this);
    note->setWordWrap(true);
    layout->addWidget(note);
    lvCopies = new QListWidget(this);
    lvCopies->setObjectName("lvCopies");
    lvCopies->setAccessibleName(tr("Recovery copies"));
    lvCopies->setIconSize(QSize(cIconWidth, cIconHeight));
    lvCopies->setSpacing(4);
    lvCopies->setMinimumSize(520, 300);
    for (const TRecoveryCopy& copy : fCopies) {
        auto* item = new QListWidgetItem(PreviewIcon(copy.Preview), Describe(copy), lvCopies);
        // The copy's file is attached as user data; the handlers still find the copy by row in
        // fCopies.
        item->setData(Qt::UserRole, copy.File);
        item->setToolTip(QDir::toNativeSeparators(copy.Info.Document));
    }
    // Selects the first copy so Recover works at once. With an empty list no row becomes current,
    // and UpdateButtons disables Recover and Discard.
    lvCopies->setCurrentRow(0);
    layout->addWidget(lvCopies);
    auto* buttons = new QDialogButtonBox(this);
    btnRecover = buttons->addButton(tr("Recover"), QDialogButtonBox::AcceptRole);
    btnDiscard = buttons->addButton(tr("Discard"), QDialogButtonBox::DestructiveRole);
    btnLater = buttons->addButton(tr("Later"), QDialogButtonBox::RejectRole);
    btnRecover->setObjectName("btnRecover");
    btnDiscard->setObjectName("btnDiscard");
    btnLater->setObjectName("btnLater");
    btnRecover->setDefault(true);
    layout->addWidget(buttons);
    connect(btnRecover, &QPushButton::clicked, this, &TfrmRecoveryCopies::btnRecoverClick);
    connect(btnDiscard, &QPushButton::clicked, this, &TfrmRecoveryCopies::btnDiscardClick);
    connect(btnLater, &QPushButton::clicked, this, &QDialog::reject);
    // A double-click acts like Recover on the current row.
    connect(lvCopies, &QListWidget::itemDoubleClicked, this, &TfrmRecoveryCopies::btnRecoverClick);
    connect(lvCopies, &QListWidget::currentRowChanged, this, &TfrmRecoveryCopies::UpdateButtons);
    UpdateButtons();
}

void TfrmRecoveryCopies::UpdateButtons() {
    const bool any = lvCopies->currentRow() >= 0;
    btnRecover->setEnabled(any);
    btnDiscard->setEnabled(any);
}

void TfrmRecoveryCopies::btnRecoverClick() {
    // With no current row nothing happens and the dialog stays open.
    const int row = lvCopies->currentRow();
    if (row < 0)
        return;
    fChosen = fCopies.at(row);
    accept();
}

void TfrmRecoveryCopies::btnDiscardClick() {
    const int row = lvCopies->currentRow();
    if (row < 0)
        return;
    const TRecoveryCopy copy = fCopies.at(row);
    const QString name = QFileInfo(copy.Info.Document).fileName();
    if (TConfirm::Execute(this, tr("Discard the unsaved work on %1? It cannot be recovered afterwards.").arg(name),
                          mtConfirmation, MsgDlgButton(mbYes) | MsgDlgButton(mbNo)) != mrYes)
        return;
    // Taken first: an editor that owns it again (it was recovered meanwhile) keeps it.
    if (!RecoveryCopies::Claim(copy.File)) {
        TShowMessage::Execute(this, tr("Another editor is using this recovery copy."), mtWarning);
        return;
    }
    // Only after a successful claim is the copy removed, and the entry is dropped from both
    // fCopies and the list at the same row, keeping the two aligned.
    RecoveryCopies::Remove(copy.File);
    fCopies.removeAt(row);
    // takeItem only detaches the item from the widget, so it is deleted here.
    delete lvCopies->takeItem(row);
    // When nothing is left the dialog ends as Later would, with Chosen empty.
    if (fCopies.isEmpty())
        reject();
    else
        UpdateButtons();
}

std::optional<TRecoveryCopy> TfrmRecoveryCopies::Execute(QWidget* parent, const QList<TRecoveryCopy>& copies) {
    TfrmRecoveryCopies dialog(copies, parent);
    // The exec result is not needed, since only Recover sets Chosen.
    dialog.exec();
    return dialog.Chosen();
}
