// Recovery copies of unsaved work: the writer follows the open document, copies are offered at
// start, and a recovered copy opens as a changed document.
#include "Classes.ImageEditorSettings.h"
#include "Classes.RecoveryCopy.h"
#include "Form.ImageEditor.h"
#include "Form.RecoveryCopies.h"
#include "ImageIO.h"
#include "ImageView.h"
#include "LayerListView.h"
#include "LayeredFile.h"
#include "Prompt.Confirm.h"
#include "Prompt.ShowMessage.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

namespace {

QString SidecarOf(const QString& path) {
    const QFileInfo info(path);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".ien"));
}

bool OpensAsLayers(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    return ext == "ien" || ext == "psd" || ext == "psb" || ext == "dng";
}

// The file the picture layer comes from when the document is opened now (as opening decides).
QString SourceWhenOpened(const QString& document) {
    if (OpensAsLayers(document))
        return QFileInfo(document).absoluteFilePath();
    const QString sidecar = SidecarOf(document);
    return QFileInfo(QFileInfo(sidecar).isFile() ? sidecar : document).absoluteFilePath();
}

struct TBusyCursor {
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

void TfrmImageEditor::RecoveryCreate() {
    fRecovery = new TRecoveryWriter(ImageView1->Stack(), this);
    fRecovery->HasChanges = [this] { return btnApply->isEnabled(); };
    fRecovery->SetInterval(fIESettings->GetRecoveryCopyInterval());
    SetRecoveryFolder(RecoveryCopies::FolderIn(fAppDataPath));
    connect(fRecovery, &TRecoveryWriter::Written, this, [this](bool ok, const QString& error) {
        // A copy that cannot be written is said once, until one can be written again.
        if (ok) {
            fRecoveryErrorShown = false;
        } else if (!fRecoveryErrorShown) {
            fRecoveryErrorShown = true;
            statusBar()->showMessage(tr("The recovery copy of your unsaved work could not be written: %1").arg(error));
        }
    });

    mnuRecoveryCopyInterval =
        AddAction(mnuSettings, "mnuRecoveryCopyInterval", tr("Recovery Copy Interval..."), {},
                  tr("How often a recovery copy of unsaved work is written (0 turns it off)"));
    connect(mnuRecoveryCopyInterval, &QAction::triggered, this, &TfrmImageEditor::mnuRecoveryCopyIntervalClick);
    // File ▸ "Recover Unsaved Work...", above Exit.
    auto* recover = mnuRecoverUnsavedWork = new QAction(tr("Recover Unsaved Work..."), this);
    recover->setObjectName("mnuRecoverUnsavedWork");
    recover->setStatusTip(tr("Offer the recovery copies of work that was not saved"));
    recover->setToolTip(recover->statusTip());
    fActions.insert(recover->objectName(), recover);
    mnuFile->insertAction(mnuExit, recover);
    mnuFile->insertSeparator(mnuExit);
    connect(recover, &QAction::triggered, this, [this] { ShowRecoveryCopies(true); });
}

void TfrmImageEditor::SetRecoveryFolder(const QString& folder) {
    fRecoveryFolder = folder;
    fRecovery->SetFolder(folder);
}

void TfrmImageEditor::RecoveryStart() {
    // Once the window shows: the copies are offered over it.
    QTimer::singleShot(0, this, [this] { ShowRecoveryCopies(false); });
}

void TfrmImageEditor::RecoveryDocumentOpened(bool ok) {
    if (!ok) {
        fRecovery->CloseDocument();
        return;
    }
    const QString document = !fImageFilename.isEmpty()     ? fImageFilename
                             : !fSourceToReplace.isEmpty() ? fSourceToReplace
                                                           : fLayerFilename;
    const QString source = !fLayerFilename.isEmpty()       ? fLayerFilename
                           : !fSourceToReplace.isEmpty()   ? fSourceToReplace
                                                           : fImageFilename;
    fRecovery->SetDocument(document, source);
    // A turn or flip undone gives these pixels back as the same picture, which the copy leaves out.
    ImageView1->Document().KeepPictureIdentity(
        static_cast<const TIEImageLayer*>(ImageView1->Stack().Layers(0))->Bitmap());
}

void TfrmImageEditor::RecoverySaved() {
    // The files just written are the document now: its copy goes, and the picture layer counts
    // as read from the layered file.
    RecoveryDocumentOpened(true);
}

void TfrmImageEditor::RecoveryChanged() { fRecovery->Changed(); }

void TfrmImageEditor::RecoveryClosing() {
    // The window closes only when the changes were saved or the user chose not to keep them.
    fRecovery->CloseDocument();
}

void TfrmImageEditor::mnuRecoveryCopyIntervalClick() {
    bool ok = false;
    const int seconds = QInputDialog::getInt(this, tr("Recovery Copy Interval"),
                                             tr("Seconds between recovery copies of unsaved work (0 = off):"),
                                             std::max(0, fIESettings->GetRecoveryCopyInterval()), 0, 3600, 10, &ok);
    if (!ok)
        return;
    fIESettings->SetRecoveryCopyInterval(seconds);
    fRecovery->SetInterval(seconds);
    if (seconds > 0 && btnApply->isEnabled())
        fRecovery->Changed();
}

void TfrmImageEditor::ShowRecoveryCopies(bool evenWhenNone) {
    const QList<TRecoveryCopy> copies = RecoveryCopies::Orphans(fRecoveryFolder);
    if (copies.isEmpty()) {
        if (evenWhenNone)
            TShowMessage::Execute(this, tr("There is no unsaved work to recover."), mtInformation);
        return;
    }
    if (const std::optional<TRecoveryCopy> chosen = TfrmRecoveryCopies::Execute(this, copies))
        RecoverCopy(*chosen);
}

bool TfrmImageEditor::RecoverCopy(const TRecoveryCopy& copy) {
    if (!RecoveryCopies::Claim(copy.File)) {
        TShowMessage::Execute(this, tr("Another editor is using this recovery copy."), mtWarning);
        return false;
    }
    // Left for a later start: the lock goes again, so that the copy stays unowned.
    auto keep = [&copy] {
        QFile::remove(RecoveryCopies::LockFileOf(copy.File));
        return false;
    };
    const TRecoveryInfo& info = copy.Info;
    const QString name = QFileInfo(info.Document).fileName();
    const bool documentThere = QFileInfo(info.Document).isFile();
    if (!info.HoldsPicture) {
        bool same = documentThere && SourceWhenOpened(info.Document) == QFileInfo(info.Source.Path).absoluteFilePath();
        if (same) {
            const TRecoverySource now = DescribeFile(info.Source.Path, false);
            same = now.Size == info.Source.Size && now.Modified == info.Source.Modified;
        }
        if (same) {
            TBusyCursor busy;
            same = !info.Source.Sha256.isEmpty() && FileSha256(info.Source.Path) == info.Source.Sha256;
        }
        if (!same && !documentThere) {
            TShowMessage::Execute(this,
                                  tr("The picture %1 is no longer in %2, and the recovery copy does not hold it. The "
                                     "copy is kept: put the picture back and it is offered again at the next start.")
                                      .arg(name, QDir::toNativeSeparators(QFileInfo(info.Document).path())),
                                  mtWarning);
            return keep();
        }
        if (!same) {
            QMessageBox box(QMessageBox::Warning, tr("Recover Unsaved Work"),
                            tr("The picture %1 has changed since the recovery copy was made, and the copy does not "
                               "hold the picture as it was.\n\nPut the annotations of the copy on the picture as it is "
                               "now, or keep the copy for later?")
                                .arg(name),
                            QMessageBox::NoButton, this);
            QPushButton* put = box.addButton(tr("Put on Picture"), QMessageBox::AcceptRole);
            box.addButton(tr("Keep for Later"), QMessageBox::RejectRole);
            box.exec();
            if (box.clickedButton() != put)
                return keep();
        }
    }
    // The work open now is asked about first, as opening another picture does.
    if (!SaveOrDiscardOpenWork())
        return keep();

    ImageView1->ClearAll();
    ImageView1->Document().ClearAllUndo();
    fImageFilename.clear();
    fLayerFilename.clear();
    TLayerStack& stack = ImageView1->Stack();
    if (documentThere) {
        OpenBaseImage(info.Document);
        if (!mnuOpenImageLayer->isEnabled())
            return keep(); // the picture could not be opened (said already)
    } else {
        // The picture's file is gone but the copy holds the picture: the document is the copy
        // alone, saved where the picture was.
        *fIO = TImageIO();
        fSourceToReplace.clear();
        if (OpensAsLayers(info.Document))
            fSourceToReplace = info.Document; // never written as such: the first save asks where
        else
            fImageFilename = info.Document;
    }
    bool loaded = false;
    QString error;
    TIENParams params;
    try {
        TBusyCursor busy;
        loaded = LoadFromFileIEN(stack, copy.File, false, params);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (!loaded) {
        TShowMessage::Execute(this, tr("The recovery copy cannot be read: %1").arg(error.isEmpty() ? copy.File : error),
                              mtError);
        if (!documentThere) {
            ImageView1->ClearAll();
            SetPanelsEnabled(false);
        }
        return keep();
    }
    // The copy stores its pictures without loss; saving them again follows the usual rules. (A
    // picture the copy left out keeps what it was read with.)
    for (int i = params.ContainsLayer0 ? 0 : 1; i < stack.LayersCount(); ++i)
        if (stack.Layers(i)->Kind() == ielkImage)
            static_cast<TIEImageLayer*>(stack.Layers(i))->SetStoredEncoding(0, {});
    stack.UnSelectAll();
    stack.SetLayersCurrent(0);
    ImageView1->Document().ClearAllUndo();
    ImageView1->Update();
    if (!documentThere) {
        tsImage->setEnabled(true);
        SetPanelsEnabled(true);
        mnuOpenImageLayer->setEnabled(true);
        setWindowTitle(QStringLiteral("%1 - %2").arg(fBaseFormCaption, info.Document));
        fRecovery->SetDocument(info.Document, QString()); // nothing on disk: every copy holds the picture
    }
    LayerListView1->Refresh();
    RefreshControls();
    // From now on the copy is this document's; the user decides where the work is saved.
    fRecovery->Adopt(copy.File);
    mnuSaveAs->setEnabled(true);
    ChangesMade();
    return true;
}

void TfrmImageEditor::ApplyTestEdits(const QString& edits, const QString& dumpPath) {
    int count = 6;
    bool picture = false;
    for (const QString& part : edits.split(',', Qt::SkipEmptyParts)) {
        if (part.startsWith(QStringLiteral("annotations=")))
            count = std::clamp(part.mid(12).toInt(), 0, 500);
        else if (part == QStringLiteral("picture"))
            picture = true;
    }
    TLayerStack& s = ImageView1->Stack();
    const TLayersState before = ImageView1->Document().Capture();
    const auto* background = static_cast<const TIEImageLayer*>(s.Layers(0));
    const int w = std::max(40, background->Bitmap().width()), h = std::max(40, background->Bitmap().height());
    for (int i = 0; i < count; ++i) {
        const double x = (i * 37) % (w - 30), y = (i * 23) % (h - 30);
        switch (i % 6) {
        case 0: {
            TIELayer* l = s.Layers(s.LayersAdd(iesRectangle, x, y, 30 + i, 20 + i));
            l->SetFillColor(RGBColor(255, 200, 60));
            l->SetBorderWidth(3);
            l->SetRotate(15);
            break;
        }
        case 1: {
            auto* l = static_cast<TIELineLayer*>(s.Layers(s.LayersAdd(ielkLine, 0, 0)));
            l->SetPoints(x, y, x + 25, y + 15);
            l->SetLineColor(clRed);
            l->SetLineWidth(2);
            l->SetEndShape(ieesArrow);
            break;
        }
        case 2: {
            auto* l = static_cast<TIEPolylineLayer*>(s.Layers(s.LayersAdd(ielkPolyline, 0, 0)));
            l->SetPoints({QPointF(x, y), QPointF(x + 20, y + 4), QPointF(x + 12, y + 18)});
            l->SetPolylineClosed(true);
            break;
        }
        case 3: {
            auto* l = static_cast<TIETextLayer*>(s.Layers(s.LayersAdd(ielkText, x, y, 60, 24)));
            l->SetText(QStringLiteral("Crack #%1").arg(i));
            l->SetFillColor(clInfoBk);
            break;
        }
        case 4: {
            QImage stamp(16, 12, QImage::Format_ARGB32);
            for (int py = 0; py < stamp.height(); ++py)
                for (int px = 0; px < stamp.width(); ++px)
                    stamp.setPixel(px, py, qRgba(px * 15, py * 20, 200, (px + py) * 9));
            s.LayersAddBitmap(stamp, x, y);
            break;
        }
        case 5: {
            TIELayer* l = s.Layers(s.LayersAdd(iesStar5, x, y, 24, 24));
            l->SetOpacity(0.75);
            l->SetName(QStringLiteral("Star %1").arg(i));
            break;
        }
        }
    }
    if (picture) {
        auto* l0 = static_cast<TIEImageLayer*>(s.Layers(0));
        QPainter p(&l0->MutableBitmap());
        p.fillRect(QRect(2, 2, w / 3, h / 4), QColor(200, 30, 30));
        p.end();
        l0->BitmapChanged();
    }
    ImageView1->Document().PushStep(tr("Test Edits"), before);
    ImageView1->Update();
    LayerListView1->Refresh();
    RefreshControls();
    if (!dumpPath.isEmpty()) {
        TIENParams params;
        params.IEN_Compression = 10001; // every picture without loss
        SaveToFileIEN(s, dumpPath, false, params);
    }
}
