// The Object Shoebox (stamp pictures inserted by double-click or by dragging), the layer
// arrangement toolbars, and the hints of menu items.
#include "Classes.ImageEditorSettings.h"
#include "Classes.MenuItemHint.h"
#include "Form.ImageEditor.h"
#include "Thumbnail.h"
#include "Form.ImageEditorObjectInsertSize.h"
#include "ImageIO.h"
#include "ImageView.h"
#include "Prompt.ShowMessage.h"
#include "LayerListView.h"
#include "Vantrel.Functions.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QImageReader>
#include <QListWidget>
#include <QMenu>
#include <QShortcut>
#include <QMenuBar>
#include <QPainter>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QThreadPool>
#include <QToolButton>
#include <QUrl>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// Whether the name is a regular file at this moment; asked without waiting, because the folder may
// have changed since it was listed and opening a named pipe would wait for a writer.
bool IsRegularFileNow(const QString& path) {
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    return regular;
#else
    return QFileInfo(path).isFile();
#endif
}
} // namespace

QStringList TfrmImageEditor::ShoeboxFolders() const {
    QStringList folders = {fShoeboxPath};
    // Where the program is installed read-only, the user's own shoebox beside it.
    if (!fUserShoeboxPath.isEmpty() && fUserShoeboxPath != fShoeboxPath)
        folders << fUserShoeboxPath;
    return folders;
}

QStringList TfrmImageEditor::CreateListOfAllImages() const {
    QStringList paths;
    for (const QString& folder : ShoeboxFolders()) {
        const QDir dir(folder);
        // Regular files only (a link to one is fine): a named pipe would block the reader for ever,
        // a device would be read without end.
        for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort))
            if (entry.isFile() && IsSupportedImageFileType(entry.fileName()))
                paths << entry.absoluteFilePath();
    }
    return paths;
}

void TfrmImageEditor::StopObjectShoebox() {
    if (fShoeboxCancel)
        fShoeboxCancel->store(true);
    if (fShoeboxReader)
        fShoeboxReader->waitForDone();
}

void TfrmImageEditor::LoadObjectShoebox() {
    auto* list = lvObjectShoebox;
    list->clear();
    fShoeboxSkipped.clear();
    // The files are read on a thread of their own: a big picture, a slow disk or a folder of
    // hundreds never holds the window. A run still under way stops after its current file, and what
    // it still sends is ignored.
    if (fShoeboxCancel)
        fShoeboxCancel->store(true);
    if (!fShoeboxReader) {
        fShoeboxReader = std::make_unique<QThreadPool>();
        fShoeboxReader->setMaxThreadCount(1);
    }
    fShoeboxCancel = std::make_shared<std::atomic<bool>>(false);
    const int run = ++fShoeboxRun;
    fShoeboxLoading = true;
    const QStringList paths = CreateListOfAllImages();
    // A big picture takes a while: the list says it is being read until the last one comes.
    const QString reading = tr("Reading the Object Shoebox...");
    if (!paths.isEmpty()) {
        statusBar()->showMessage(reading);
        // The panel's own title says so too: the status bar's message goes as soon as the pointer
        // passes over anything with a tip.
        dkpImageObjects->setWindowTitle(tr("Object Shoebox (reading...)"));
    }
    const QSize side = list->iconSize();
    const qreal ratio = list->devicePixelRatioF();
    const QColor background = list->palette().color(QPalette::Base);
    const std::shared_ptr<std::atomic<bool>> cancel = fShoeboxCancel;
    fShoeboxReader->start([this, run, paths, side, ratio, background, cancel, reading] {
        for (const QString& path : paths) {
            if (cancel->load())
                return;
            const QImage thumb = ReadShoeboxThumbnail(path, side, ratio, background);
            // The window waits for this thread before it goes, after setting cancel.
            if (cancel->load())
                return;
            QMetaObject::invokeMethod(this, [this, run, path, thumb] {
                if (run == fShoeboxRun)
                    AddImage(path, thumb);
            }, Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(this, [this, run, reading] {
            if (run != fShoeboxRun)
                return;
            fShoeboxLoading = false;
            dkpImageObjects->setWindowTitle(tr("Object Shoebox"));
            if (statusBar()->currentMessage() == reading)
                statusBar()->clearMessage();
            if (!fShoeboxSkipped.isEmpty())
                statusBar()->showMessage(tr("Object Shoebox: these pictures cannot be read: %1")
                                             .arg(fShoeboxSkipped.join(QStringLiteral(", "))),
                                         10000);
        }, Qt::QueuedConnection);
    });
}

bool TfrmImageEditor::ShoeboxLoading() const { return fShoeboxLoading; }

QImage ShoeboxThumbnail(const QImage& picture, QSize side, qreal pixelRatio, const QColor& background) {
    const qreal ratio = pixelRatio > 0 ? pixelRatio : 1.0;
    const QSize device = (QSizeF(side) * ratio).toSize().expandedTo(QSize(1, 1));
    QImage thumb(device, QImage::Format_ARGB32_Premultiplied);
    thumb.fill(background);
    if (!picture.isNull()) {
        const QSize fitted = picture.size().scaled(device, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        const QRect target(QPoint((device.width() - fitted.width()) / 2, (device.height() - fitted.height()) / 2), fitted);
        QPainter p(&thumb);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, picture.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    thumb.setDevicePixelRatio(ratio);
    return thumb;
}

QImage ReadShoeboxThumbnail(const QString& path, QSize side, qreal pixelRatio, const QColor& background) {
    if (!IsRegularFileNow(path))
        return {};
    QImage picture;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // Decoded straight at thumbnail size where the format can (JPEG decodes at a fraction).
    if (reader.canRead()) {
        const QSize full = reader.size();
        if (full.isValid() && full.width() > side.width() * 4 && full.height() > side.height() * 4)
            reader.setScaledSize(full.scaled(side * 4, Qt::KeepAspectRatioByExpanding));
        picture = reader.read();
    }
    if (picture.isNull()) {
        TImageIO io;
        picture = io.ReadPicture(path);
    }
    if (picture.isNull())
        return {};
    return ShoeboxThumbnail(picture, side, pixelRatio, background);
}

void TfrmImageEditor::AddImage(const QString& pFilename, const QImage& thumbnail) {
    if (thumbnail.isNull()) {
        // A picture that cannot be read is left out; the others still come.
        fShoeboxSkipped << QFileInfo(pFilename).fileName();
        return;
    }
    auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(thumbnail)), QFileInfo(pFilename).fileName());
    item->setData(Qt::UserRole, pFilename);
    item->setToolTip(pFilename);
    lvObjectShoebox->addItem(item);
}

QString TfrmImageEditor::SelectedShoeboxFile() const {
    const QList<QListWidgetItem*> selected = lvObjectShoebox->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->data(Qt::UserRole).toString();
}

void TfrmImageEditor::InsertShoeboxPicture(const QString& file, double x, double y, int width, int height) {
    TIEDocument& doc = ImageView1->Document();
    const TLayersState before = doc.Capture();
    TLayerStack& s = ImageView1->Stack();
    const bool changed = s.PendingLayerChange();
    s.LayersAdd(ielkImage, x, y, width, height);
    TImageIO io;
    io.Params.PSD_LoadLayers = true;
    if (!io.LoadFromFile(s, file, true)) {
        // The file may have changed since the list was made: no empty layer, no step, no change
        // to save, and the reason.
        doc.Restore(before);
        if (!changed) {
            const QSignalBlocker quiet(&s);
            s.Update();
        }
        ImageView1->Update();
        LayerListView1->Refresh();
        RefreshControls();
        TShowMessage::Execute(this,
                              tr("The picture %1 cannot be inserted.%2%3")
                                  .arg(QFileInfo(file).fileName(), QStringLiteral("\n\n"), io.LastError()),
                              mtError);
        return;
    }
    if (width > 0 && height > 0) {
        // Fitted to the layer's size.
        TIELayer* layer = s.CurrentLayer();
        layer->SetWidth(width);
        layer->SetHeight(height);
    }
    ImageView1->Update();
    doc.PushStep(tr("Insert %1").arg(QFileInfo(file).completeBaseName()), before);
    tsImage->setEnabled(true);
    dkpLayerWorkspace->setFocus();
    LayerListView1->Refresh();
    RefreshControls();
}

void TfrmImageEditor::lvObjectShoeboxDblClick() {
    const QString file = SelectedShoeboxFile();
    if (file.isEmpty())
        return;
    TImageEditorSettings& s = *fIESettings;
    switch (s.GetInsertShoeboxSizeIndex()) {
    case 0:
        InsertShoeboxPicture(file, IELayer_Pos_HCenter, IELayer_Pos_VCenter, s.GetInsertShoeboxFixedSizeW(),
                             s.GetInsertShoeboxFixedSizeH());
        break;
    case 1: InsertShoeboxPicture(file, IELayer_Pos_HCenter, IELayer_Pos_VCenter, fImageWidth, fImageHeight); break;
    case 2: InsertShoeboxPicture(file, IELayer_Pos_HCenter, IELayer_Pos_VCenter, 0, 0); break;
    default: break; // an edited store's odd value inserts nothing
    }
}

void TfrmImageEditor::ImageView1DragOver(QObject* Source, int X, int Y, bool* Accept) {
    (void)X;
    (void)Y;
    *Accept = Source == lvObjectShoebox;
}

void TfrmImageEditor::ImageView1DragDrop(QObject* Source, int X, int Y) {
    if (Source != lvObjectShoebox)
        return;
    const QString file = SelectedShoeboxFile();
    if (file.isEmpty())
        return;
    const QPointF at = ImageView1->ScreenToPicture(QPointF(X, Y));
    const int x = static_cast<int>(at.x()), y = static_cast<int>(at.y());
    TImageEditorSettings& s = *fIESettings;
    switch (s.GetInsertShoeboxSizeIndex()) {
    case 0: {
        const int w = s.GetInsertShoeboxFixedSizeW(), h = s.GetInsertShoeboxFixedSizeH();
        InsertShoeboxPicture(file, x - w / 2, y - h / 2, w, h);
        break;
    }
    case 1: InsertShoeboxPicture(file, x - fImageWidth / 2, y - fImageHeight / 2, fImageWidth, fImageHeight); break;
    case 2: InsertShoeboxPicture(file, x, y, 0, 0); break;
    default: break;
    }
}

void TfrmImageEditor::cmbShoeboxInsertStyleSelect(int index) {
    TImageEditorSettings& s = *fIESettings;
    s.SetInsertShoeboxSizeIndex(index);
    if (index != 0)
        return;
    int width = s.GetInsertShoeboxFixedSizeW(), height = s.GetInsertShoeboxFixedSizeH();
    if (TfrmImageEditorObjectInsertSize::DisplayModal(this, width, height) != QDialog::Accepted)
        return;
    s.SetInsertShoeboxFixedSizeW(width);
    s.SetInsertShoeboxFixedSizeH(height);
    auto* combo = cmbShoeboxInsertStyle;
    combo->setItemText(0, QStringLiteral("%1 x %2").arg(width).arg(height));
    combo->setCurrentIndex(0);
}

void TfrmImageEditor::acOpenObjectShoeboxFolderExecute() {
    QDesktopServices::openUrl(QUrl::fromLocalFile(ShoeboxFolders().last()));
}

void TfrmImageEditor::ConnectShoeboxAndArrangement() {
    // The user's own shoebox: beside the program when it can be written there, else in the
    // per-user data folder.
    const QFileInfo programFolder(QFileInfo(fShoeboxPath).absolutePath());
    if (!programFolder.isWritable() && !fAppDataPath.isEmpty()) {
        fUserShoeboxPath = QDir(fAppDataPath).filePath(QStringLiteral("ObjectShoebox"));
        QDir().mkpath(fUserShoeboxPath);
    }
    auto* list = lvObjectShoebox;
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setDragDropMode(QAbstractItemView::DragOnly);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* popup = new QMenu(this);
    popup->setObjectName("pmObjectShoebox");
    auto* open = acOpenObjectShoeboxFolder = new QAction(tr("Open Object Shoebox in File Explorer"), this);
    open->setObjectName("acOpenObjectShoeboxFolder");
    fActions.insert("acOpenObjectShoeboxFolder", open);
    popup->addAction(open);
    QAction* refresh = miRefreshObjectShoebox = popup->addAction(tr("Refresh Object Shoebox"));
    refresh->setObjectName("miRefreshObjectShoebox");
    fActions.insert("miRefreshObjectShoebox", refresh);
    connect(open, &QAction::triggered, this, &TfrmImageEditor::acOpenObjectShoeboxFolderExecute);
    connect(mnuOpenObjectShoebox, &QAction::triggered, this, &TfrmImageEditor::acOpenObjectShoeboxFolderExecute);
    connect(refresh, &QAction::triggered, this, &TfrmImageEditor::LoadObjectShoebox);
    connect(list, &QWidget::customContextMenuRequested, this,
            [list, popup](const QPoint& at) { popup->popup(list->viewport()->mapToGlobal(at)); });
    dkpImageObjects->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(dkpImageObjects, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint& at) { popup->popup(dkpImageObjects->mapToGlobal(at)); });
    connect(list, &QListWidget::itemDoubleClicked, this, &TfrmImageEditor::lvObjectShoeboxDblClick);
    // Enter inserts the chosen picture as a double-click does: the keyboard's way, and a screen
    // reader's.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter = new QShortcut(QKeySequence(key), list, nullptr, nullptr, Qt::WidgetShortcut);
        connect(enter, &QShortcut::activated, this, &TfrmImageEditor::lvObjectShoeboxDblClick);
    }
    connect(cmbShoeboxInsertStyle, &QComboBox::activated, this,
            &TfrmImageEditor::cmbShoeboxInsertStyleSelect);
    connect(ImageView1, &TImageView::DragOver, this, &TfrmImageEditor::ImageView1DragOver);
    connect(ImageView1, &TImageView::DragDrop, this, &TfrmImageEditor::ImageView1DragDrop);

    // Arrangement.
    struct TArrange {
        QToolButton* Button;
        int Target; // an IEN_ code, or 0 for the alignments
        int MoveX, MoveY;
        const char* Caption;
    };
    const TArrange arrange[] = {
        {btnLayerMoveUp, IEN_Bring_Forward, 0, 0, "Move Up"},
        {btnLayerMoveDown, IEN_Send_Backward, 0, 0, "Move Down"},
        {btnLayerMoveToTop, IEN_Bring_To_Front, 0, 0, "Move to Top"},
        {btnLayerMoveToBottom, IEN_Send_To_Back, 0, 0, "Move to Bottom"},
        {btnAlignLayerLeft, 0, IELayer_Pos_Left, 0, "Align Left"},
        {btnAlignLayerCenter, 0, IELayer_Pos_HCenter, 0, "Align Center"},
        {btnAlignLayerRight, 0, IELayer_Pos_Right, 0, "Align Right"},
        {btnAlignLayerTop, 0, 0, IELayer_Pos_Top, "Align Top"},
        {btnAlignLayerMiddle, 0, 0, IELayer_Pos_VCenter, "Align Middle"},
        {btnAlignLayerBottom, 0, 0, IELayer_Pos_Bottom, "Align Bottom"},
    };
    for (const TArrange& a : arrange)
        connect(a.Button, &QToolButton::clicked, this, [this, a] {
            TIEDocument& doc = ImageView1->Document();
            const TLayersState before = doc.Capture();
            TLayerStack& s = ImageView1->Stack();
            if (a.Target != 0) {
                s.LayersArrange(LYR_SELECTED_LAYERS, a.Target);
                ImageView1->Update();
                doc.PushStep(tr(a.Caption), before);
                LayerListView1->Refresh();
                RefreshLayerToolbars();
                ChangesMade();
                // The current layer has a new place in the stack: the caption names it.
                dkpLayerProperties->setWindowTitle(tr("Layer %1 Basic Properties").arg(s.LayersCurrent()));
            } else {
                s.LayersRepositionAll(a.MoveX, a.MoveY, true, false, false);
                ImageView1->Update();
                doc.PushStep(tr(a.Caption), before);
            }
            ImageView1->viewport()->update();
        });
}

void TfrmImageEditor::MenuHintEnable() {
    if (fMenuHintEnabled)
        return;
    if (!fMenuItemHint)
        fMenuItemHint = new TMenuItemHint(this);
    for (QMenu* m : findChildren<QMenu*>())
        fMenuItemHint->Watch(m);
    fMenuHintEnabled = true;
}

void TfrmImageEditor::MenuHintDisable() {
    if (!fMenuHintEnabled)
        return;
    for (QMenu* m : findChildren<QMenu*>())
        fMenuItemHint->Unwatch(m);
    fMenuHintEnabled = false;
}
