// Opening documents (a picture with or without its layered file, a layered file, a PSD or a DNG),
// saving them, and tracking unsaved changes.
#include "Classes.ImageEditorSettings.h"
#include "Errors.h"
#include "FileStamp.h"
#include "Form.ImageEditor.h"
#include "ImageIO.h"
#include "ImageView.h"
#include "LayerListView.h"
#include "LayeredFile.h"
#include "Prompt.Confirm.h"
#include "Prompt.ShowMessage.h"
#include "Shell.h"

#include <QAction>
#include <QMenu>
#include <QProgressBar>
#include <QStatusBar>
#include <QApplication>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>

#include <memory>
#include <thread>
#include <vector>

namespace {

QString WithExtension(const QString& path, const QString& extension) {
    const QFileInfo info(path);
    return info.dir().filePath(info.completeBaseName() + extension);
}

// Sources the editor reads but never writes: Photoshop documents and camera-raw files.
bool NeverWritten(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    return ext == "psd" || ext == "psb" || ext == "dng";
}

// What the layers are at one moment: every change of a layer gives it a new revision.
std::vector<quint64> Revisions(const TLayerStack& stack) {
    std::vector<quint64> revisions;
    revisions.reserve(static_cast<size_t>(stack.LayersCount()));
    for (int i = 0; i < stack.LayersCount(); ++i)
        revisions.push_back(stack.Layers(i)->Revision());
    return revisions;
}

// A busy cursor for the length of a long operation.
struct TBusy {
    TBusy() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusy() { QApplication::restoreOverrideCursor(); }
};

const char* cOpenFilter =
    "Image Files (*.jpg *.jpeg *.bmp *.ico *.png *.psd *.psb *.tif *.tiff *.gif *.heic);;"
    "JPEG Image (*.jpg *.jpeg);;Windows Bitmap (*.bmp);;Windows Icon (*.ico);;Portable Network Graphics (*.png);;"
    "Photoshop PSD (*.psd *.psb);;TIFF Image (*.tif *.tiff);;GIF Image (*.gif);;Camera raw format (*.dng)";

} // namespace

QString TfrmImageEditor::ChooseFile(bool save, const QString& proposed) {
    if (FileDialogHook)
        return FileDialogHook(save, proposed);
    if (!save)
        return QFileDialog::getOpenFileName(this, tr("Open"), QFileInfo(proposed).path(), tr(cOpenFilter));
    // The type shown is the proposed name's, so that the two agree.
    QStringList filters;
    QString shown;
    const QString proposedExt = QFileInfo(proposed).suffix().toLower();
    for (const QString& ext : TImageIO::WritableExtensions()) {
        filters << QStringLiteral("%1 (*.%2)").arg(ext.toUpper(), ext);
        if (ext == proposedExt)
            shown = filters.last();
    }
    // A source that is never written over says so: the user sees why a save asks where.
    const QString caption = fSourceToReplace.isEmpty()
                                ? tr("Save As")
                                : tr("Save As (%1 is kept as it is)").arg(QFileInfo(fSourceToReplace).fileName());
    return QFileDialog::getSaveFileName(this, caption, proposed, filters.join(";;"), shown.isEmpty() ? nullptr : &shown);
}

void TfrmImageEditor::OpenBaseImage(const QString& pFilename) {
    TBusy busy;
    mnuOpenImageLayer->setEnabled(false);
    const QString ext = QFileInfo(pFilename).suffix().toLower();
    // A file of several pictures (pages, frames, sizes) is not written over with the one edited.
    const bool source = NeverWritten(pFilename) || TImageIO::ImagesIn(pFilename) > 1;
    fSourceToReplace.clear();
    if (ext == "ien") {
        fImageFilename.clear();
        fLayerFilename = pFilename;
    } else if (source) {
        // A Photoshop document opens with its layers, a camera-raw file as its developed picture,
        // a file of several pictures with its first; none is ever written: the first save asks for a
        // picture to save as.
        fImageFilename.clear();
        fLayerFilename.clear();
        fSourceToReplace = pFilename;
    } else {
        fImageFilename = pFilename;
        const QString sidecar = WithExtension(pFilename, ".ien");
        fLayerFilename = QFileInfo(sidecar).isFile() ? sidecar : QString();
    }
    // The two files as they are read: a save first checks that nobody replaced them meanwhile. With a
    // layered file, the choice below compares them first; a photo alone is hashed while it decodes.
    fOnDisk = {};
    const bool stampNow = !source && !fLayerFilename.isEmpty();
    if (stampNow) {
        if (!fImageFilename.isEmpty())
            fOnDisk.Picture = TFileStamp::Of(fImageFilename);
        fOnDisk.Layers = TFileStamp::Of(fLayerFilename);
    }
    TDocumentStamps stamps = fOnDisk;
    const QString stampPicture = source || stampNow ? QString() : fImageFilename;
    const QString stampLayers = source || stampNow ? QString() : WithExtension(fImageFilename, ".ien");
    if (!fImageFilename.isEmpty() && !fLayerFilename.isEmpty() && !ChooseLayeredFile())
        fLayerFilename.clear(); // the picture alone
    // The document's picture parameters (quality, camera data, metadata) go to the picture saved.
    *fIO = TImageIO();
    fIO->Params.PSD_LoadLayers = true;
    TLayerStack& stack = ImageView1->Stack();
    bool ok = false;
    // Read on a worker into a document of its own, so that the window keeps drawing (a big photo takes
    // a while); its layers take the open document's place once it is complete.
    TLayerStack loaded;
    loaded.Globals() = stack.Globals();
    loaded.SetBackgroundColor(stack.BackgroundColor());
    loaded.ReplaceLayer(0, stack.Layers(0)->Clone());
    const QString layerFile = fLayerFilename, pictureFile = source ? fSourceToReplace : fImageFilename;
    TImageIO& io = *fIO;
    TImageView* view = ImageView1;
    try {
        RunAside(tr("Open"), [&] {
            // Hashed on the other core while the picture is decoded on this one.
            std::thread stamping;
            if (!stampPicture.isEmpty())
                stamping = std::thread([&] {
                    try {
                        stamps.Picture = TFileStamp::Of(stampPicture);
                        stamps.Layers = TFileStamp::Of(stampLayers);
                    } catch (...) {
                        // Memory ran out: without stamps a save asks before it replaces the files.
                    }
                });
            const auto joined = qScopeGuard([&] {
                if (stamping.joinable())
                    stamping.join();
            });
            if (!layerFile.isEmpty()) {
                TIENParams params;
                ok = LoadFromFileIEN(loaded, layerFile, false, params, [view](int percent) { emit view->Progress(percent); });
            } else {
                ok = io.LoadFromFile(loaded, pictureFile, true);
            }
        }, !layerFile.isEmpty());
    } catch (const std::exception&) {
        ok = false;
    }
    fOnDisk = stamps;
    if (ok) {
        stack.ReplaceAllLayers(loaded.TakeAllLayers(), loaded.LayersCurrent());
        ImageView1->LayersReplaced();
    }
    fProgress->hide();
    // A document read from its layered file still saves its picture with the photo's camera data,
    // resolution and quality: read them from the picture, without its pixels.
    if (ok && !fImageFilename.isEmpty() && !fLayerFilename.isEmpty())
        fIO->ReadParams(fImageFilename);
    ImageView1->SetPictureDpi(ok ? fIO->Params.DpiX : 0);
    if (ok) {
        // One consistent selection: the background current and nothing else selected (a layered
        // file keeps whatever was selected when it was saved).
        stack.UnSelectAll();
        stack.SetLayersCurrent(0);
    }
    ImageView1->Document().ClearAllUndo();
    ImageView1->Update();
    tsImage->setEnabled(ok);
    SetPanelsEnabled(ok);
    mnuOpenImageLayer->setEnabled(ok);
    if (ok) {
        dkpLayerWorkspace->setFocus();
        ImageView1->setFocus();
        // Read, but not all of it: a camera-raw file whose raw data could not be developed, a cut-off
        // JPEG. The word on the file opened before goes (other messages stay).
        const QString notice = layerFile.isEmpty() ? fIO->LastNotice() : QString();
        if (!notice.isEmpty())
            statusBar()->showMessage(notice);
        else if (!fOpenNotice.isEmpty() && statusBar()->currentMessage() == fOpenNotice)
            statusBar()->clearMessage();
        fOpenNotice = notice;
        if (!fImageFilename.isEmpty()) {
            QString caption = QStringLiteral("%1 - %2").arg(fBaseFormCaption, fImageFilename);
            if (!fLayerFilename.isEmpty())
                caption = QStringLiteral("%1 (%2)").arg(caption, QFileInfo(fLayerFilename).fileName());
            setWindowTitle(caption);
        } else {
            setWindowTitle(QStringLiteral("%1 - %2").arg(fBaseFormCaption, source ? fSourceToReplace : fLayerFilename));
        }
    } else {
        const QString failed = !fLayerFilename.isEmpty() ? fLayerFilename : source ? fSourceToReplace : fImageFilename;
        setWindowTitle(QStringLiteral("%1 - *ERROR* - %2").arg(fBaseFormCaption, failed));
        // What the reader found wrong, when it says.
        const QString reason = layerFile.isEmpty() ? fIO->LastError() : QString();
        TShowMessage::Execute(this,
                              QStringLiteral("Error loading image file:%1%2").arg(QChar('\n'), failed) +
                                  (reason.isEmpty() ? QString() : QStringLiteral("\n\n") + reason),
                              mtError, tr("Open Error"));
    }
    RecoveryDocumentOpened(ok);
    LayerListView1->Refresh();
}

bool TfrmImageEditor::ChooseLayeredFile() {
    TIENParams header;
    if (!ReadHeaderIEN(fLayerFilename, header))
        return true; // its reader tells what is wrong with it
    const std::optional<TFileStamp> recorded = TFileStamp::FromRecord(header.IEN_Description);
    if (!recorded || recorded->SameContent(fOnDisk.Picture))
        return true; // the picture it was saved with, or an older layered file that records none
    // Never paired silently with layers made for another version of the picture: the user chooses.
    const bool older = fOnDisk.Picture.Exists && fOnDisk.Picture.Modified < recorded->Modified;
    const QString picture = QFileInfo(fImageFilename).fileName(), layered = QFileInfo(fLayerFilename).fileName();
    QString why;
    if (!recorded->Path.isEmpty() && recorded->Path != picture)
        why = tr("The layered file \"%1\" was saved with the picture \"%2\", not with \"%3\" (pictures of one name "
                 "in several formats share a layered file).")
                  .arg(layered, recorded->Path, picture);
    else if (older)
        why = tr("The picture \"%1\" is older than the one its layered file \"%2\" was saved with: a save that did "
                 "not finish, or an older copy put back.")
                  .arg(picture, layered);
    else
        why = tr("The picture \"%1\" was changed outside the editor since its layered file \"%2\" was written.")
                  .arg(picture, layered);
    const QString text =
        why +
        "\n\n" +
        tr("Open the layered file (its annotations editable, with the picture as it was saved with them), or the "
           "picture alone (a save then replaces the layered file)?");
    QApplication::setOverrideCursor(Qt::ArrowCursor); // over the busy cursor of the open
    const int answer =
        TConfirm::ExecuteChoice(this, text, mtConfirmation, {tr("Open Layered File"), tr("Open Picture Only")}, 0);
    QApplication::restoreOverrideCursor();
    return answer != 1;
}

bool TfrmImageEditor::SaveOrDiscardOpenWork() {
    if (!btnApply->isEnabled())
        return true;
    const int answer = TConfirm::Execute(this, tr("Save changes to current image?"), mtConfirmation,
                                         MsgDlgButton(mbYes) | MsgDlgButton(mbNo) | MsgDlgButton(mbCancel));
    if (answer == mrYes) {
        btnApplyClick();
        return !btnApply->isEnabled(); // the save failed or was cancelled: keep the unsaved work open
    }
    return answer == mrNo;
}

void TfrmImageEditor::mnuOpenClick() {
    if (!SaveOrDiscardOpenWork())
        return;
    const QString chosen = ChooseFile(false, fImageFilename);
    if (chosen.isEmpty())
        return;
    ImageView1->ClearAll();
    ImageView1->Document().ClearAllUndo();
    fImageFilename.clear();
    fLayerFilename.clear();
    OpenBaseImage(chosen);
    btnApply->setEnabled(false);
    mnuSave->setEnabled(false);
    mnuSaveAs->setEnabled(true);
    UpdateEditMenu();
}

void TfrmImageEditor::mnuOpenImageLayerClick() {
    const QString chosen = ChooseFile(false, fImageFilename);
    if (chosen.isEmpty())
        return;
    TBusy busy;
    TLayerStack& s = ImageView1->Stack();
    const TLayersState before = ImageView1->Document().Capture();
    s.LayersAdd(ielkImage, -1, -1, 0, 0);
    TImageIO io;
    io.Params.PSD_LoadLayers = true;
    io.LoadFromFile(s, chosen, true); // a picture that cannot be read leaves the layer empty
    ImageView1->Document().PushStep(tr("New Layer"), before);
    ImageView1->Update();
    tsImage->setEnabled(true);
    ImageView1->setFocus();
    LayerListView1->Refresh();
    RefreshControls();
}

void TfrmImageEditor::WriteDocument(const QString& picture, const QString& layers, TDocumentStamps& onDisk) {
    if (NeverWritten(picture) || QFileInfo(picture).suffix().toLower() == "ien")
        throw EVantrelError(tr("Choose a picture format to save to (JPEG, PNG, TIFF, BMP or GIF)."));
    // The worker writes a copy of the document as it is now. The copies share their pixels with
    // the window's layers, so taking them costs next to nothing, and nothing the window does
    // meanwhile reaches the worker or the files.
    const TLayerStack& live = ImageView1->Stack();
    const std::vector<quint64> revisions = Revisions(live);
    auto copies = std::make_shared<std::vector<std::unique_ptr<TIELayer>>>();
    copies->reserve(static_cast<size_t>(live.LayersCount()));
    for (int i = 0; i < live.LayersCount(); ++i)
        copies->push_back(live.Layers(i)->Clone());
    const int current = live.LayersCurrent();
    const TIEGlobalLayerSettings globals = live.Globals();
    const TColor background = live.BackgroundColor();
    const TResampleFilter filter = live.LayersMergeFilter();
    TImageIO io = *fIO;
    TDocumentStamps stamps = onDisk;
    bool written = false;
    auto progress = [this](int percent) {
        QMetaObject::invokeMethod(this, [this, percent] { ReportProgress(percent); }, Qt::QueuedConnection);
    };
    try {
        RunAside(tr("Saving"), [&] {
            TLayerStack stack;
            stack.Globals() = globals;
            stack.SetBackgroundColor(background);
            stack.SetLayersMergeFilter(filter);
            stack.ReplaceAllLayers(std::move(*copies), current);
            TIENParams params;
            params.IEN_Compression = 10008;
            // Both files are made before either is replaced, the layered file first: a failure while
            // making them leaves the old picture and layered file as they were.
            written = io.SaveDocument(stack, picture, layers, params, progress, &stamps);
        }, true);
    } catch (...) {
        onDisk = stamps;
        fChangedWhileSaving = Revisions(live) != revisions;
        throw;
    }
    onDisk = stamps;
    fChangedWhileSaving = Revisions(live) != revisions;
    if (!written)
        throw EVantrelError(io.LastError());
}

bool TfrmImageEditor::SaveImage() {
    if (!fSourceToReplace.isEmpty()) {
        // Never written back: save as a picture beside it instead.
        const QString ext = QFileInfo(fSourceToReplace).suffix().toLower() == "dng" ? ".jpg" : ".png";
        const QString chosen = ChooseFile(true, WithExtension(fSourceToReplace, ext));
        if (chosen.isEmpty())
            return false;
        TDocumentStamps written;
        WriteDocument(chosen, WithExtension(chosen, ".ien"), written);
        // From now on the document is the picture just written and its layered file.
        fOnDisk = written;
        fSourceToReplace.clear();
        fImageFilename = chosen;
        fLayerFilename = WithExtension(chosen, ".ien");
        setWindowTitle(QStringLiteral("%1 - %2 (%3)")
                           .arg(fBaseFormCaption, fImageFilename, QFileInfo(fLayerFilename).fileName()));
    } else {
        const QString layers = fLayerFilename.isEmpty() ? WithExtension(fImageFilename, ".ien") : fLayerFilename;
        // Reading and hashing both files takes a while for a large photo: on the worker too.
        bool changed = false;
        RunAside(tr("Saving"), [&, picture = fImageFilename, stamps = fOnDisk] {
            changed = ChangedOnDisk(stamps, picture, layers);
        });
        if (changed) {
            // Gone is not changed: the user should know the file they opened is no longer there.
            const QString what = QFileInfo::exists(fImageFilename)
                                     ? tr("The picture was changed by another program since you opened it.")
                                     : tr("The picture was deleted or moved by another program since you opened it.");
            const int answer = TConfirm::ExecuteChoice(this, what, mtWarning,
                                                       {tr("Overwrite"), tr("Save As..."), tr("Cancel")}, 2);
            if (answer == 1)
                return SaveAsDocument();
            if (answer != 0)
                return false; // still unsaved
        }
        WriteDocument(fImageFilename, layers, fOnDisk);
        fLayerFilename = layers;
    }
    ShellNotifyUpdated(fImageFilename);
    ShellNotifyUpdated(fLayerFilename);
    return true;
}

void TfrmImageEditor::mnuSaveClick() {
    if (btnApply->isEnabled())
        btnApplyClick();
}

bool TfrmImageEditor::ChangedOnDisk(const TDocumentStamps& seen, const QString& picture, const QString& layers) {
    auto changed = [](const QString& path, const TFileStamp& stamp) {
        return !path.isEmpty() && (stamp.Path != path || !TFileStamp::Of(path).SameContent(stamp));
    };
    return changed(picture, seen.Picture) || changed(layers, seen.Layers);
}

void TfrmImageEditor::mnuSaveAsClick() { SaveAsDocument(); }

bool TfrmImageEditor::SaveAsDocument() {
    const QString proposed = !fImageFilename.isEmpty()      ? fImageFilename
                             : !fSourceToReplace.isEmpty() ? WithExtension(fSourceToReplace, ".png")
                                                            : WithExtension(fLayerFilename, ".png");
    const QString chosen = ChooseFile(true, proposed);
    if (chosen.isEmpty())
        return false;
    try {
        TDocumentStamps written;
        WriteDocument(chosen, WithExtension(chosen, ".ien"), written);
    } catch (const std::exception& e) {
        TShowMessage::Execute(this, QString::fromUtf8(e.what()), mtError);
        return false;
    }
    ImageView1->ClearAll();
    fImageFilename.clear();
    fLayerFilename.clear();
    OpenBaseImage(chosen);
    fChangedWhileSaving = false; // the document is the one just written
    btnApply->setEnabled(false);
    mnuSave->setEnabled(false);
    return true;
}

void TfrmImageEditor::ChangesMade() {
    UpdateEditMenu();
    btnApply->setEnabled(true);
    mnuSave->setEnabled(true);
    RecoveryChanged();
}

void TfrmImageEditor::ImageView1ImageChange() {
    if (fClosing || !fCreateComplete)
        return;
    ChangesMade();
}

const TIOParams& TfrmImageEditor::PictureParams() const { return fIO->Params; }
