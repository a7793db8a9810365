// Opening documents (a picture with or without its layered file, a layered file, a PSD or a DNG),
// saving them, and tracking unsaved changes.
#include "Classes.ImageEditorSettings.h"
#include "Errors.h"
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
#include <QApplication>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QTabWidget>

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
    QStringList filters;
    for (const QString& ext : TImageIO::WritableExtensions())
        filters << QStringLiteral("%1 (*.%2)").arg(ext.toUpper(), ext);
    return QFileDialog::getSaveFileName(this, tr("Save As"), proposed, filters.join(";;"));
}

void TfrmImageEditor::OpenBaseImage(const QString& pFilename) {
    TBusy busy;
    Action("mnuOpenImageLayer")->setEnabled(false);
    const QString ext = QFileInfo(pFilename).suffix().toLower();
    const bool source = NeverWritten(pFilename);
    fSourceToReplace.clear();
    if (ext == "ien") {
        fImageFilename.clear();
        fLayerFilename = pFilename;
    } else if (source) {
        // A Photoshop document opens with its layers, a camera-raw file as its developed picture;
        // neither is ever written: the first save asks for a picture to save as.
        fImageFilename.clear();
        fLayerFilename.clear();
        fSourceToReplace = pFilename;
    } else {
        fImageFilename = pFilename;
        const QString sidecar = WithExtension(pFilename, ".ien");
        fLayerFilename = QFileInfo(sidecar).isFile() ? sidecar : QString();
    }
    // The document's picture parameters (quality, camera data, metadata) go to the picture saved.
    *fIO = TImageIO();
    fIO->Params.PSD_LoadLayers = true;
    TLayerStack& stack = ImageView1->Stack();
    bool ok = false;
    try {
        if (!fLayerFilename.isEmpty()) {
            TIENParams params;
            ok = LoadFromFileIEN(stack, fLayerFilename, false, params,
                                 [this](int percent) { emit ImageView1->Progress(percent); });
        } else {
            ok = fIO->LoadFromFile(stack, source ? fSourceToReplace : fImageFilename, true);
        }
    } catch (const std::exception&) {
        ok = false;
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
    Control<QWidget>("tsImage")->setEnabled(ok);
    SetPanelsEnabled(ok);
    Action("mnuOpenImageLayer")->setEnabled(ok);
    if (ok) {
        dkpLayerWorkspace->setFocus();
        ImageView1->setFocus();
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
        TShowMessage::Execute(this, QStringLiteral("Error loading image file:%1%2").arg(QChar('\n'), failed), mtError,
                              tr("Open Error"));
    }
    RecoveryDocumentOpened(ok);
    LayerListView1->Refresh();
}

void TfrmImageEditor::mnuOpenClick() {
    if (btnApply->isEnabled()) {
        const int answer = TConfirm::Execute(this, tr("Save changes to current image?"), mtConfirmation,
                                             MsgDlgButton(mbYes) | MsgDlgButton(mbNo) | MsgDlgButton(mbCancel));
        if (answer == mrYes) {
            btnApplyClick();
            if (btnApply->isEnabled())
                return; // the save failed or was cancelled: keep the unsaved work open
        } else if (answer != mrNo) {
            return;
        }
    }
    const QString chosen = ChooseFile(false, fImageFilename);
    if (chosen.isEmpty())
        return;
    ImageView1->ClearAll();
    ImageView1->Document().ClearAllUndo();
    fImageFilename.clear();
    fLayerFilename.clear();
    OpenBaseImage(chosen);
    btnApply->setEnabled(false);
    Action("mnuSave")->setEnabled(false);
    Action("mnuSaveAs")->setEnabled(true);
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
    Control<QWidget>("tsImage")->setEnabled(true);
    ImageView1->setFocus();
    LayerListView1->Refresh();
    RefreshControls();
}

void TfrmImageEditor::WriteDocument(const QString& picture, const QString& layers) {
    TBusy busy;
    if (NeverWritten(picture) || QFileInfo(picture).suffix().toLower() == "ien")
        throw EVantrelError(tr("Choose a picture format to save to (JPEG, PNG, TIFF, BMP or GIF)."));
    TIENParams params;
    params.IEN_Compression = 10008;
    // Both files or neither: a failure leaves the old picture and layered file as they were.
    const bool written = fIO->SaveDocument(ImageView1->Stack(), picture, layers, params,
                                           [this](int percent) { emit ImageView1->Progress(percent); });
    fProgress->hide();
    if (!written)
        throw EVantrelError(fIO->LastError());
}

bool TfrmImageEditor::SaveImage() {
    if (!fSourceToReplace.isEmpty()) {
        // Never written back: save as a picture beside it instead.
        const QString ext = QFileInfo(fSourceToReplace).suffix().toLower() == "dng" ? ".jpg" : ".png";
        const QString chosen = ChooseFile(true, WithExtension(fSourceToReplace, ext));
        if (chosen.isEmpty())
            return false;
        WriteDocument(chosen, WithExtension(chosen, ".ien"));
        // From now on the document is the picture just written and its layered file.
        fSourceToReplace.clear();
        fImageFilename = chosen;
        fLayerFilename = WithExtension(chosen, ".ien");
        setWindowTitle(QStringLiteral("%1 - %2 (%3)")
                           .arg(fBaseFormCaption, fImageFilename, QFileInfo(fLayerFilename).fileName()));
    } else {
        const QString layers = fLayerFilename.isEmpty() ? WithExtension(fImageFilename, ".ien") : fLayerFilename;
        WriteDocument(fImageFilename, layers);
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

void TfrmImageEditor::mnuSaveAsClick() {
    const QString proposed = !fImageFilename.isEmpty()      ? fImageFilename
                             : !fSourceToReplace.isEmpty() ? WithExtension(fSourceToReplace, ".png")
                                                            : WithExtension(fLayerFilename, ".png");
    const QString chosen = ChooseFile(true, proposed);
    if (chosen.isEmpty())
        return;
    try {
        WriteDocument(chosen, WithExtension(chosen, ".ien"));
    } catch (const std::exception& e) {
        TShowMessage::Execute(this, QString::fromUtf8(e.what()), mtError);
        return;
    }
    ImageView1->ClearAll();
    fImageFilename.clear();
    fLayerFilename.clear();
    OpenBaseImage(chosen);
    btnApply->setEnabled(false);
    Action("mnuSave")->setEnabled(false);
}

void TfrmImageEditor::ChangesMade() {
    UpdateEditMenu();
    btnApply->setEnabled(true);
    Action("mnuSave")->setEnabled(true);
    RecoveryChanged();
}

void TfrmImageEditor::ImageView1ImageChange() {
    if (fClosing || !fCreateComplete)
        return;
    ChangesMade();
}

const TIOParams& TfrmImageEditor::PictureParams() const { return fIO->Params; }
