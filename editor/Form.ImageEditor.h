#pragma once
// The editor window: one image view with its layer document, four dock panels (layer properties,
// workspace, layers, object shoebox), toolbars, menus and the bottom strip. The class is split into
// files by concern: Build (controls), Lifecycle, OpenSave, Refresh, ViewPrefs, Tools (drawing and
// stamp tools, new-layer setup, key locks) and Panels (the property pages' handlers, layer
// notifications and selection events).
#include "Colors.h"
#include "FileStamp.h"
#include "Form.ImageEditor.Pages.h"
#include "Vantrel.AppVersion.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QUuid>
#include <QImage>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>
#include <array>
#include <atomic>
#include <functional>
#include <memory>

class QAbstractButton;
class QAction;
struct TIOParams;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QDockWidget;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QStackedWidget;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QListWidget;
class TColorBox;
class TImageEditorSettings;
class TIETextLayer;
struct TJsonIEFont;
class TImageIO;
class TImageView;
class TIELayer;
class TLayerListView;
class TNumberBox;
class TSettingsStore;
class TRecoveryWriter;
struct TRecoveryCopy;
struct TGridOptions;

class QUndoCommand;
class TfrmImageEditor : public QMainWindow {
    Q_OBJECT
public:
    // The settings come from the store given (the registry, or an in-memory store in tests).
    // args are the command-line arguments after the program name.
    TfrmImageEditor(std::shared_ptr<TSettingsStore> store, const QStringList& args, QWidget* parent = nullptr);
    ~TfrmImageEditor() override;

    QString GetAppDataPath();

    // Opening and saving.
    void OpenBaseImage(const QString& pFilename);
    bool SaveImage();
    void ChangesMade();

    // Control refresh.
    void RefreshControls();
    void RefreshLayerToolbars();
    void ChooseSelectButton();
    void UpdateEditMenu();
    void SetAvailableColors();

    // A control or action by its object name, as UI automation finds it (for the tests of names and the
    // tools); the window's own code uses the typed members below.
    template <typename T> T* Control(const QString& name) const { return qobject_cast<T*>(fControls.value(name)); }
    QAction* Action(const QString& name) const { return fActions.value(name); }
    // The view, the settings, the files.
    TImageView* ImageView1 = nullptr;
    TLayerListView* LayerListView1 = nullptr;
    TImageEditorSettings& Settings() { return *fIESettings; }
    QString ImageFilename() const { return fImageFilename; }
    // The picture parameters of the open document (camera data, date taken, quality).
    const TIOParams& PictureParams() const;
    QString LayerFilename() const { return fLayerFilename; }
    QString LayoutPath() const { return fLayoutPath; }
    QStringList TextItems() const { return fTextItems; }
    QString TextItemsPath() const { return fTextItemsPath; }
    // Another stock-text file (tests); before the window is shown.
    void SetTextItemsPath(const QString& path) { fTextItemsPath = path; }
    void SetLayoutPath(const QString& path) { fLayoutPath = path; }
    QString BaseFormCaption() const { return fBaseFormCaption; }
    bool VersionCheckStarted() const { return fVersionCheckStarted; }
    QTabWidget* pgLayerProperties = nullptr;
    QDockWidget *dkpLayerWorkspace = nullptr, *dkpImageLayers = nullptr, *dkpImageObjects = nullptr,
                *dkpLayerProperties = nullptr;
    QPushButton *btnApply = nullptr, *btnOK = nullptr, *btnCancel = nullptr;
    QSlider* trkGripSize = nullptr;
    QLabel* lblGripSize = nullptr;
    QProgressBar* fProgress = nullptr;

    // A hook the tests use to answer file dialogs: returns the chosen name (empty: cancelled).
    std::function<QString(bool save, const QString& proposed)> FileDialogHook;
    // And the font dialog: the chosen font, ok false when cancelled.
    std::function<QFont(const QFont& initial, bool* ok)> FontDialogHook;

    // The controls the window works with, by type, set where they are built (a misspelt one does not
    // compile). Their object names stay as they were: UI automation and the tests find them by name.
    // The workspace's toolbars.
    QToolButton *btnLine = nullptr, *btnText = nullptr, *btnEllipse = nullptr, *btnGrid = nullptr,
        *btnPolyline = nullptr, *btnShape = nullptr, *btnErase = nullptr, *btnBrush = nullptr,
        *btnRoundRectangle = nullptr, *btnRectangle = nullptr, *btnSelect = nullptr;
    QToolButton *btnArrowRight = nullptr, *btnArrowLeft = nullptr, *btnArrowUp = nullptr, *btnArrowDown = nullptr,
        *btnArrowDownRight = nullptr, *btnArrowDownLeft = nullptr, *btnArrowUpRight = nullptr,
        *btnArrowUpLeft = nullptr;
    QWidget* lblEmptyWorkspace = nullptr;
    // The Layers panel's toolbars.
    QToolButton *btnLayerDelete = nullptr, *btnLayerMoveUp = nullptr, *btnLayerMoveDown = nullptr,
        *btnLayerMoveToTop = nullptr, *btnLayerMoveToBottom = nullptr, *btnAlignLayerCenter = nullptr,
        *btnAlignLayerMiddle = nullptr, *btnAlignLayerLeft = nullptr, *btnAlignLayerRight = nullptr,
        *btnAlignLayerTop = nullptr, *btnAlignLayerBottom = nullptr;
    // The Object Shoebox panel.
    QListWidget* lvObjectShoebox = nullptr;
    QComboBox* cmbShoeboxInsertStyle = nullptr;
    // The bottom strip (besides Apply, OK, Cancel and the grip size above).
    QToolButton *btnGripSizeDown = nullptr, *btnGripSizeUp = nullptr;
    // The tabs of the property pages; the pages with a struct below have theirs there too.
    QWidget *tsGrid = nullptr, *tsImage = nullptr, *tsLine = nullptr, *tsPolyline = nullptr, *tsText = nullptr,
        *tsErase = nullptr, *tsBrush = nullptr;
    // The Image page.
    QPushButton *btnRotateRight = nullptr, *btnRotateLeft = nullptr, *btnFlipHorizontal = nullptr,
        *btnFlipVertical = nullptr, *btnFullRotate = nullptr, *btnImageCrop = nullptr, *btnApplyCrop = nullptr,
        *btnCropUndo = nullptr, *btnImageAddShadow = nullptr, *btnImageAddBorder = nullptr;
    QSlider *trkBrightness = nullptr, *trkContrast = nullptr, *trkSaturation = nullptr;
    QLabel *lblBrightness = nullptr, *lblContrast = nullptr, *lblSaturation = nullptr;
    QPushButton *btnBrightnessDown = nullptr, *btnBrightnessUp = nullptr, *btnContrastDown = nullptr,
        *btnContrastUp = nullptr, *btnSaturationDown = nullptr, *btnSaturationUp = nullptr;
    QLabel* lnkImageBorderSettings = nullptr;
    // The Grid, Erase and Brush pages.
    QComboBox *cmbGridRowsColumns = nullptr, *cmbGridRowHeadings = nullptr, *cmbGridColumnHeadings = nullptr;
    TColorBox *clrGridLineColor = nullptr, *clrGridHeadingColor = nullptr;
    TNumberBox* nbGridLineWidth = nullptr;
    QCheckBox* cbGridSoftShadow = nullptr;
    TNumberBox* nbEraserWidth = nullptr;
    QComboBox* cmbEraserShape = nullptr;
    QSlider* trkEraserOpacity = nullptr;
    TColorBox* clrBrushColor = nullptr;
    TNumberBox* nbBrushWidth = nullptr;
    QComboBox *cmbBrushShape = nullptr, *cmbBrushFill = nullptr;
    QCheckBox* cbBrushAntiAlias = nullptr;
    QSlider* trkBrushTransparency = nullptr;
    // Controls of the Line, Polyline and Text pages under their own names (the same as in the structs below).
    QCheckBox *cbLineEnableInsideRotation = nullptr, *cbLineShapeFillColor = nullptr,
        *cbPolylineEnableInsideRotation = nullptr, *cbPolylineFillColor = nullptr, *cbTextBorder = nullptr,
        *cbTextEnableInsideRotation = nullptr, *cbTextFillColor = nullptr, *cbTextStyleBorder = nullptr;
    QComboBox *cmbLineEndShape = nullptr, *cmbLineStartShape = nullptr, *cmbLineStyle = nullptr,
        *cmbPolylineStyle = nullptr, *cmbTextTexts = nullptr;
    QLabel* txtTextFont = nullptr;
    QRadioButton *rbLineEditing = nullptr, *rbPolylineEditing = nullptr;
    TColorBox *clrLineColor = nullptr, *clrPolylineColor = nullptr, *clrTextFontColor = nullptr,
        *clrTextStyleBorderColor = nullptr;
    TNumberBox *nbLineShapeSize = nullptr, *nbLineWidth = nullptr, *nbPolylineWidth = nullptr,
        *nbTextBorderWidth = nullptr, *nbTextStyleBorderWidth = nullptr;

    // The menu items.
    QAction *mnuOpen = nullptr, *mnuOpenImageLayer = nullptr, *mnuSave = nullptr, *mnuSaveAs = nullptr,
        *mnuRecoverUnsavedWork = nullptr, *mnuExit = nullptr;
    QAction *mnuUndo = nullptr, *mnuRedo = nullptr, *mnuAutoFit = nullptr, *ZoomImagetoActualSize1 = nullptr;
    QAction *mnuSaveDesktopLayout = nullptr, *mnuResetLayoutToDefault = nullptr, *mnuShowRulers = nullptr,
        *mnuRecoveryCopyInterval = nullptr, *mnuOpenObjectShoebox = nullptr;
    QAction *mnuCheckForUpdates = nullptr, *mnuVantrelHomePage = nullptr, *mnuAbout = nullptr, *mnuDownload = nullptr;
    // The shape drop-down's items and the Object Shoebox's pop-up menu.
    QAction *mnuTriangle = nullptr, *mnuDiamond = nullptr, *mnuStar5 = nullptr, *mnuCommentLeftIn = nullptr,
        *mnuCommentLeftOut = nullptr, *mnuCommentRightIn = nullptr, *mnuCommentRightOut = nullptr;
    QAction *acOpenObjectShoeboxFolder = nullptr, *miRefreshObjectShoebox = nullptr;
    // The window's actions that the panel buttons trigger (and the Tools menu and the keys).
    QAction *acEllipse = nullptr, *acRectangle = nullptr, *acRoundRectangle = nullptr, *acLine = nullptr,
        *acPolyline = nullptr, *acSelect = nullptr, *acShape = nullptr, *acText = nullptr, *acGrid = nullptr;
    QAction *acArrowRight = nullptr, *acArrowLeft = nullptr, *acArrowUp = nullptr, *acArrowDown = nullptr,
        *acArrowDownRight = nullptr, *acArrowDownLeft = nullptr, *acArrowUpRight = nullptr, *acArrowUpLeft = nullptr;
    QAction *acRotateRight = nullptr, *acRotateLeft = nullptr, *acFlipHorizontal = nullptr, *acFlipVertical = nullptr,
        *acRotate = nullptr, *acCrop = nullptr, *acBrush = nullptr, *acErase = nullptr;

    // The property pages' controls.
    TFramedShapePage pArrow, pRectangle, pEllipse, pShape;
    TLinePage pLine;
    TPolylinePage pPolyline;
    TTextPage pText;
    bool AddingLayer() const { return fAddingLayer; }

public slots:
    void btnApplyClick();
    void btnOKClick();
    void btnCancelClick();
    void mnuExitClick();
    void mnuOpenClick();
    void mnuOpenImageLayerClick();
    void mnuSaveClick();
    void mnuSaveAsClick();
    void mnuUndoClick();
    void mnuRedoClick();
    // The window after an undo or redo: the view, the layer list and the panel of the current layer.
    void AfterHistoryStep();
    void mnuEditClick();
    void mnuShowRulersClick();
    void mnuUnitsClick(int index);
    void mnuAutoFitClick();
    void ZoomImagetoActualSize1Click();
    void trkGripSizeChange();
    void btnGripSizeDownClick();
    void btnGripSizeUpClick();
    void Colors1Click();
    void mnuColorsClick(int tag);
    void mnuCropToolAspectRatioClick();
    void mnuCropClick(int tag);
    void mnuERDrawModeClick();
    void mnuERDrawMode_SelectClick(int tag);
    void mnuSaveDesktopLayoutClick();
    void mnuResetLayoutToDefaultClick();
    void mnuVantrelHomePageClick();
    void mnuAboutClick();

    // Tools
    void acEllipseExecute();
    void acRectangleExecute();
    void acRoundRectangleExecute();
    void acLineExecute();
    void acPolylineExecute();
    void acArrowExecute(int code);
    void btnShapeClick(int position);
    void acSelectExecute();
    void ImageView1NewLayer(int LayerIndex, int LayerKind);
    void cbLineKeyLockClick();
    void cbPolylineKeyLockClick();
    void cbAltLockClick(const TFramedShapePage& page);
    void cbEnableInsideRotationClick(bool checked);

    // Text and grid
    void acTextExecute();
    void btnTextFontClick();
    void btnTextManageTextClick();
    void cmbTextTextsChange(const QString& text);
    void clrTextFontColorSelect();
    void acGridExecute();
    // source: the number box typed in (its keystrokes make one step), else each change is a step.
    void DrawGrid(bool pFirstDraw, QObject* source = nullptr);

    // Image commands, brush and erase
    void acRotateRightExecute();
    void acRotateLeftExecute();
    void acFlipHorizontalExecute();
    void acFlipVerticalExecute();
    void acRotateExecute();
    void acCropExecute();
    void SetCropping(bool pState);
    // While a crop frame is up, the tools that would change the picture under it stay off.
    void HoldCropLock();
    // Whether the last step of the document is the last crop made.
    bool CropIsLastStep() const;
    void btnApplyCropClick();
    void btnCropUndoClick();
    void BCSChange(int changed);
    // Sets the three sliders from the document after a step was done, undone or redone.
    void ShowBCSOfDocument();
    void btnImageAddBorderClick();
    void btnImageAddShadowClick();
    void lnkImageBorderSettingsClick();
    void btnConvertToImageClick();
    void acBrushExecute();
    void acEraseExecute();

    // Object Shoebox and menu hints
    void LoadObjectShoebox();
    void StopObjectShoebox();
    bool ShoeboxLoading() const;
    QStringList ShoeboxFolders() const;
    void SetShoeboxPath(const QString& path) { fShoeboxPath = path; }
    void lvObjectShoeboxDblClick();
    void ImageView1DragOver(QObject* Source, int X, int Y, bool* Accept);
    void ImageView1DragDrop(QObject* Source, int X, int Y);
    void cmbShoeboxInsertStyleSelect(int index);
    void acOpenObjectShoeboxFolderExecute();
    void mnuCheckForUpdatesClick();
    void mnuDownloadClick();
    // Downloads the update's setup, checks it against its checksum, and installs it on the user's Yes.
    void DownloadAndInstallUpdate(const QString& pFilename, const QString& pSha256);
    void SetUpdateServer(const TUpdateServer& server) { fUpdateServer = server; }
    void ShowUpdateAvailable(const TVantrelVersion& current);
    // The version service asked (the build's; tests give their own).
    void SetVersionService(const TVersionService& service) { fVersionService = service; }
    QString DownloadUpdateFilename() const { return fDownloadUpdateFilename; }
    void MenuHintEnable();
    void MenuHintDisable();
    class TMenuItemHint* MenuItemHint() const { return fMenuItemHint; }

    // Recovery copies of unsaved work (Form.ImageEditor.Recovery.cpp)
    TRecoveryWriter& RecoveryWriter() { return *fRecovery; }
    // The folder of the copies ("Recovery" in the per-user data folder); tests give their own.
    void SetRecoveryFolder(const QString& folder);
    QString RecoveryFolder() const { return fRecoveryFolder; }
    // Offers the copies that no running editor owns; with evenWhenNone it says so when there are none.
    void ShowRecoveryCopies(bool evenWhenNone);
    // Opens the copy's picture with the copy's layers, marked changed; false when it was not recovered.
    bool RecoverCopy(const TRecoveryCopy& copy);
    void mnuRecoveryCopyIntervalClick();
    // For tests only (the program does this when VANTREL_TEST_EDITS is set): a fixed set of
    // annotations of every kind, and with "picture" a mark painted on the picture itself, as one
    // step; with a dump path, the layers afterwards are written there as a lossless layered file.
    void ApplyTestEdits(const QString& edits, const QString& dumpPath = {});

    // Panels
    void ImageView1LayerNotify(int LayerIndex, int Event);
    void ImageView1LayerSelectionChange();
    void LayerListView1SelectionChanging();
    void LayerListView1SelectionChanged();

    // Runs picture-wide work or a save on a worker: busy cursor, the window repaints while the
    // user's input waits for the end, and after half a second the bottom strip says what is under
    // way (with measured, the progress bar shows the percentage the work posts to it). Errors of
    // the work reach the caller.
    void RunAside(const QString& caption, const std::function<void()>& work, bool measured = false);
    // A report of the work under way (ignored once it has ended).
    void ReportProgress(int percent);

protected:
    void showEvent(QShowEvent* event) override;
    void setVisible(bool visible) override;
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Esc with a drawing tool, the brush or the eraser on: whether it ended the tool (or was taken by
    // a stroke under way).
    bool EscEndsTool();

private:
    // Build
    void BuildControls();
    void BuildMenus();
    void BuildWorkspace();
    void BuildLayersPanel();
    void BuildShoeboxPanel();
    void BuildPropertyPages();
    void BuildBottomStrip();
    template <typename T> T* Register(T* widget, const QString& name) {
        widget->setObjectName(name);
        fControls.insert(name, widget);
        return widget;
    }
    QAction* AddAction(QMenu* menu, const QString& name, const QString& caption, const QKeySequence& shortcut = {},
                       const QString& hint = {});
    // A window action that a panel button triggers, so the tool works from the button and the keyboard alike.
    QAction* ButtonAction(const QString& name, const QString& caption, QAbstractButton* button);
    QToolButton* ToolButton(QToolBar* bar, const QString& name, const QString& caption, const QString& icon,
                            bool checkable = true);
    QByteArray DockLayout() const;
    bool RestoreDockLayout(const QByteArray& layout);

    // Lifecycle
    void FormCreate();
    void FormShow();
    void FormPaint();
    bool FormCloseQuery();
    void FormClose();
    void SetDefaults();
    void SetCropAspectRatio(int index);
    void LoadSavedTextItems();
    // fTextItems from the file again (kept as it is when the file cannot be read).
    void ReloadTextItems();
    // The text page's list from the stock texts, each once, with shown in the box.
    void FillTextList(const QString& shown);

    // Tools and panels
    void BuildToolActions();
    void BuildToolsMenu();
    void ConnectPanels();
    void ConnectFramedShapePage(TFramedShapePage& page);
    void ConnectTextAndGrid();
    void ConnectImageCommands();
    void ConnectShoeboxAndArrangement();
    QStringList CreateListOfAllImages() const;
    void AddImage(const QString& pFilename, const QImage& thumbnail);
    QString SelectedShoeboxFile() const;
    void InsertShoeboxPicture(const QString& file, double x, double y, int width, int height);
    bool CurrentIsImage() const;
    // The controls a crop frame holds off besides Rotate, Brush and Erase.
    QList<QWidget*> CropLockedControls() const;
    void RunProcessing(const QString& caption, const std::function<bool(class TImageProcessing&)>& op);
    bool fBusy = false; // picture-wide work or a save is under way (a close waits for it)
    int fAsideDepth = 0; // work under way in RunAside, nested ones counted
    QString fOpenNotice; // what the status bar says of the picture opened (only its preview read)
    bool fChangedWhileSaving = false; // the document changed while the last save wrote its files
    void StartBrushTool(bool erase);
    enum TDrawTool { dtEllipse, dtRectangle, dtRoundRectangle, dtLine, dtPolyline };
    void StartDrawingTool(TDrawTool tool);
    // The drawing tool that is on, started again as when it was chosen; false when none is on.
    bool RestartDrawingTool();
    // The arrow stamps' buttons by direction code, and the buttons of the tools that stay down while in use.
    std::array<QToolButton*, 8> ArrowButtons() const;
    std::array<QToolButton*, 8> ToolButtons() const;
    // Adds one layer as a stamp tool: one undo step, then Select, also when adding fails.
    void Stamp(const QString& caption, const std::function<void()>& add);
    void StampShape(int shape, const QString& caption, int width, int height, int arrowCode);
    TFramedShapePage* FramedPageOf(int shape);
    TFramedShapePage* ActiveFramedPage();
    void ApplyTabAltLock(const TFramedShapePage& page);
    // Puts a new text layer where TextInitialPlacement says, at the size it has now.
    void PlaceNewText(TIETextLayer& text);
    // Changes the current layer as one undo step named by caption; a series other than 0 joins the
    // steps of one series (the keystrokes in one number box) into one.
    void EditCurrentLayer(const QString& caption, const std::function<void(TIELayer&)>& change, int series = 0);
    // The grid page's choices for a grid of this size.
    // Sets the Grid tab to the options the grid layer was drawn with, when it records them.
    void ShowGridOptions(const TIELayer& grid);
    TGridOptions GridOptions(int width, int height) const;
    bool Guarded() const { return fUpdating || fLoading; }
    TIELayer* CurrentLayer() const;
    void UpdateEditedSettings(TIELayer& layer);
    // The font of the current text layer, or the stored default when no text layer is current.
    TJsonIEFont CreateFont();
    void WriteArrowSize(int width, int height);
    int NumberSeries(QObject* box);
    // True once after the user changed a number box's value (not a refresh).
    bool TakeUserEdit(QObject* box);

    // Refresh helpers
    void FillColourPair(QCheckBox* use, TColorBox* box, TColor colour);
    void SetPanelsEnabled(bool enabled);
    void ImageView1ImageChange();
    QString ChooseFile(bool save, const QString& proposed);
    // Before another document replaces this one: asks to save unsaved changes; false to stop.
    bool SaveOrDiscardOpenWork();
    // Writes the flattened picture (unless no name) and the layered file from a copy of the layers
    // on a worker; raises on failure.
    // onDisk receives the stamps of the files replaced, also when the save failed half-way.
    void WriteDocument(const QString& picture, const QString& layers, TDocumentStamps& onDisk);
    // Whether either file is no longer what seen records, as this window read or last wrote them
    // (another program or another editor window saved it meanwhile).
    static bool ChangedOnDisk(const TDocumentStamps& seen, const QString& picture, const QString& layers);
    // Asked when the picture beside a layered file is not the one the layered file records: true
    // to open the layered file, false for the picture alone.
    bool ChooseLayeredFile();
    // Save As; true when the document was written and reopened under the new name.
    bool SaveAsDocument();

    // Recovery copies
    void RecoveryCreate();
    void RecoveryStart();
    void RecoveryDocumentOpened(bool ok);
    void RecoverySaved();
    void RecoveryChanged();
    void RecoveryClosing();
    TRecoveryWriter* fRecovery = nullptr; // a child of the window
    QString fRecoveryFolder;
    bool fRecoveryErrorShown = false;

    std::unique_ptr<TImageEditorSettings> fIESettings;
    std::unique_ptr<TImageIO> fIO; // the open document's picture, as read
    QStringList fArgs;
    QString fShoeboxPath, fAppDataPath, fLayoutPath, fTextItemsPath;
    QStringList fTextItems;
    QByteArray fDesktopLayoutDefault;
    QString fBaseFormCaption;
    QString fImageFilename, fLayerFilename;
    bool fLoading = false, fUpdating = false, fAddingLayer = false;
    QString fTextLayerText;
    int fArrowTag = 0;                 // tsArrow's Tag: direction code of the last arrow
    int fShapeTag = 0;                 // btnShape's Tag: menu position of the last shape
    QUuid fSeriesLayer;                // the layer that series edits
    QObject* fSeriesBox = nullptr;     // the number box whose keystrokes make one undo step
    bool fCropping = false;
    bool fChangedBeforeDrawing = false; // whether there were unsaved changes when the drawing began
    void KeepUnchangedIfItWas(); // after a drawing, drag or stroke taken back
    const QUndoCommand* fCropStep = nullptr; // the last crop made; Undo Crop undoes it while it is the last step
    TVersionService fVersionService = DefaultVersionService();
    // Set when the window closes: ends a background version check still under way.
    std::shared_ptr<std::atomic<bool>> fVersionCheckCancel = std::make_shared<std::atomic<bool>>(false);
    QString fDownloadUpdateFilename, fDownloadUpdateSha256;
    TUpdateServer fUpdateServer = DefaultUpdateServer();
    QString fUserShoeboxPath;
    // The thumbnails are read on a thread of their own, one file after another; a refresh or the
    // window's end stops the run under way after its current file.
    std::unique_ptr<QThreadPool> fShoeboxReader;
    std::shared_ptr<std::atomic<bool>> fShoeboxCancel;
    QStringList fShoeboxSkipped;
    int fShoeboxRun = 0;
    bool fShoeboxLoading = false;
    class TMenuItemHint* fMenuItemHint = nullptr;
    bool fMenuHintEnabled = false;
    QColor fDefSelColor1, fDefSelColor2; // the view's own selection colours, captured at start
    // Each brightness/contrast/saturation step of the undo history: its layer (by identity: undo and
    // redo put back copies of layers, and a copy may take an old one's address), the picture its
    // series started from, the three values and the series' number.
    struct TBcsStep {
        QUuid Layer;
        QImage Base;
        std::array<int, 3> Values{};
        int Series = 0;
    };
    QHash<const QUndoCommand*, TBcsStep> fBcsSteps;
    // The brightness/contrast/saturation step the document's last step is, on the current layer.
    const TBcsStep* LastBCSStep();
    bool fBcsApplying = false;
    int fSeries = 0;
    const TIELayer* fLastLayer = nullptr;
    bool fCreateComplete = false, fClosing = false, fCancelButtonClicked = false;
    int fImageWidth = 0, fImageHeight = 0;
    bool fFrameChecked = false;
    bool fShown = false, fPainted = false, fVersionCheckStarted = false;
    QString fSourceToReplace; // a PSD/PSB or DNG the document came from: never written
    TDocumentStamps fOnDisk;  // the document's two files as this window last read or wrote them

    QHash<QString, QWidget*> fControls;
    QHash<QString, QAction*> fActions;
    QList<TColorBox*> fColourBoxes;
    QMenu *mnuFile = nullptr, *mnuTools = nullptr, *mnuEdit = nullptr, *mnuSettings = nullptr, *mnuHelp = nullptr, *mnuNewUpdate = nullptr;
    QMenu *mnuColors = nullptr, *mnuCropRatio = nullptr, *mnuERDrawMode = nullptr, *pmShapes = nullptr;
    QList<QAction*> fUnitItems;
    QAction *fColorItems[3] = {}, *fCropItems[4] = {}, *fERDrawModeItems[2] = {}; // by their tag
    QStackedWidget* stkWorkspace = nullptr; // the view, or the note that no picture is open
};
