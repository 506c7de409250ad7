/*
 * Binds the controls of a two-page window to a catalog, which lists datasets, and an importer,
 * which loads S-57 data. Qt signals connected in the constructor carry user actions to those two
 * objects, and they answer through the interface methods this class overrides. A fill of the
 * dataset tree passes through beginFill, setFillProgress and completeFill, and the last of these
 * rebuilds nodes_, the table from dataset index to tree item that the find box relies on. page_ (0
 * datasets, 1 import) decides whether the dataset controls may be enabled. The catalog is given a
 * pointer to the importer, so it is created after it and destroyed before it.
 */
#include "catalogue/forms/chart_library_window.h"

#include "chartengine/types.h"
#include "platform/fonts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpressionValidator>
#include <QTextStream>
#include <QVBoxLayout>

#include <filesystem>

namespace catalogue {

using namespace chartengine;

namespace {

constexpr int kAgencyRole = Qt::UserRole;
// Holds the 16 raw bytes of a dataset's id. Only dataset nodes carry it, so an item without this
// data yields no dataset in nodeDataset.
constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kIndexRole = Qt::UserRole + 2;

// The position in this table is the usage band. The same index picks the caption in
// kUsageBandNames, the scale text below, the entry in BandChecks and the bit in tickedBands, so
// all of them must keep one order.
const char* const kBandObjects[8] = {
    "CheckCCBOverview",        "CheckCCBWorld",    "CheckCCBGeneral", "CheckCCBCoastal",
    "CheckCCBCoastalApproach", "CheckCCBApproach", "CheckCCBHarbor",  "CheckCCBPlan"};
// Label text only, paired with kBandObjects by index; nothing here parses these ranges.
const char* const kBandScales[8] = {
    "40 000 000 - 5 000 000", "5 000 000 - 1 500 000", "1 500 000 - 500 000", "500 000 - 150 000",
    "150 000 - 50 000",       "50 000 - 15 000",       "15 000 - 5 000",      "5000"};

QString qs(const std::string& s) { return QString::fromStdString(s); }

QPushButton* button(const char* object, const char* caption, QWidget* parent)
{
    auto* b = new QPushButton(QString::fromLatin1(caption), parent);
    b->setObjectName(QString::fromLatin1(object));
    return b;
}

// The find box: Enter shows the focused dataset, other keys search.
class FindEdit final : public QLineEdit {
public:
    // Receives the Qt key code after the edit has handled the key. It may stay empty, in which
    // case the box acts as a plain line edit.
    std::function<void(int)> keyUp;
    using QLineEdit::QLineEdit;

protected:
    // Works on release rather than press: the text has already changed by then, so the handler
    // searches for what the box now shows.
    void keyReleaseEvent(QKeyEvent* event) override
    {
        QLineEdit::keyReleaseEvent(event);
        if (keyUp) keyUp(event->key());
    }
};

// The folder tree takes the chart manager's panel fonts (the small one).
class FolderTree final : public QTreeView, public chart::IAppearancePanel {
public:
    using QTreeView::QTreeView;
    bool setFonts(const QFont&, const QFont&, const QFont& small) override
    {
        setFont(small);
        return true;
    }
};

}  // namespace

// ---- the two dialogs ----

ChartLibraryErrorReport::ChartLibraryErrorReport(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FormCCErrorReport"));
    setWindowTitle(QStringLiteral("Error Report"));
    setFont(platform::narrowFormFont(15));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("S57 Import Errors Report"), this);
    auto* row = new QHBoxLayout;
    continueButton = button("BtnContinue", "Continue", this);
    skipButton = button("BtnSkip", "Skip", this);
    stopButton = button("BtnStop", "Stop", this);
    // Enter skips the file unless another button has the focus.
    skipButton->setDefault(true);
    connect(continueButton, &QPushButton::clicked, this, [this] { done(1); });
    connect(skipButton, &QPushButton::clicked, this, [this] { done(2); });
    connect(stopButton, &QPushButton::clicked, this, [this] { done(3); });
    row->addWidget(title, 1);
    row->addWidget(continueButton);
    row->addWidget(skipButton);
    row->addWidget(stopButton);
    memo = new QPlainTextEdit(this);
    memo->setObjectName(QStringLiteral("MemoCCError"));
    memo->setReadOnly(true);
    layout->addLayout(row);
    layout->addWidget(memo, 1);
}

ChartLibraryNewName::ChartLibraryNewName(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FormCCNewDBName"));
    setWindowTitle(QStringLiteral("New Database name"));
    setFont(platform::narrowFormFont(15));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Enter a name for the new Database:"), this));
    auto* row = new QHBoxLayout;
    edit = new QLineEdit(this);
    edit->setObjectName(QStringLiteral("EditNewDBName"));
    // Letters, digits, blank, '_' and '-', at most 32.
    edit->setMaxLength(32);
    // The pattern accepts an empty text, since the user must be able to delete everything. Whether
    // a name is good enough to use is decided separately, by the textChanged handler that switches
    // Ok.
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9 _-]{0,32}")), edit));
    row->addWidget(new QLabel(QStringLiteral("(S57"), this));
    row->addWidget(edit, 1);
    row->addWidget(new QLabel(QStringLiteral(")"), this));
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    okButton = button("BtnOk", "Ok", this);
    okButton->setDefault(true);
    // textChanged fires only on a change, so the empty box at the start needs Ok disabled by hand.
    okButton->setEnabled(false);
    auto* cancel = button("BtnCancel", "Cancel", this);
    connect(okButton, &QPushButton::clicked, this, [this] { done(1); });
    connect(cancel, &QPushButton::clicked, this, [this] { done(2); });
    buttons->addStretch(1);
    buttons->addWidget(okButton);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(edit, &QLineEdit::textChanged, this,
            [this](const QString& t) { okButton->setEnabled(isValidNewDatabaseName(t.toStdString())); });
}

// The dialog object is reused for each new name, so the previous entry is dropped here. Clearing
// an already empty box emits no textChanged, hence the explicit disabling of Ok.
void ChartLibraryNewName::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    edit->clear();
    okButton->setEnabled(false);
}

// ---- the window ----

ChartLibraryWindow::ChartLibraryWindow(ChartLibraryContext context, IChartLibraryHost& host, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      context_(std::move(context)),
      host_(host)
{
    setObjectName(QStringLiteral("FormCC"));
    setWindowTitle(QStringLiteral("Chart Library"));
    setFont(platform::narrowFormFont(15));
    setMinimumHeight(290);
    resize(1000, 420);

    // Left panel: databases, datasets, find, buttons.
    left_ = new QWidget(this);
    left_->setObjectName(QStringLiteral("PanelCCLeft"));
    left_->setFixedWidth(369);
    auto* leftLayout = new QVBoxLayout(left_);
    leftLayout->setContentsMargins(4, 4, 4, 4);
    ComboCCDatabase = new QComboBox(left_);
    ComboCCDatabase->setObjectName(QStringLiteral("ComboCCDatabase"));
    // There is nothing to choose until the first fill has listed the databases; completeFill
    // enables the box.
    ComboCCDatabase->setEnabled(false);
    VirtualTreeDatasets = new QTreeWidget(left_);
    VirtualTreeDatasets->setObjectName(QStringLiteral("VirtualTreeDatasets"));
    VirtualTreeDatasets->setHeaderHidden(true);
    VirtualTreeDatasets->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    VirtualTreeDatasets->setSelectionBehavior(QAbstractItemView::SelectRows);
    VirtualTreeDatasets->setExpandsOnDoubleClick(true);
    VirtualTreeDatasets->setUniformRowHeights(true);
    LblCCInit = new QLabel(QStringLiteral("Loading list of charts"), left_);
    LblCCInit->setObjectName(QStringLiteral("LblCCInit"));
    ProgressCCInit = new QProgressBar(left_);
    ProgressCCInit->setObjectName(QStringLiteral("ProgressCCInit"));
    auto* findRow = new QHBoxLayout;
    auto* findLabel = new QLabel(QStringLiteral("Find"), left_);
    findLabel->setObjectName(QStringLiteral("LblCCFind"));
    auto* find = new FindEdit(left_);
    EditCCFind = find;
    EditCCFind->setObjectName(QStringLiteral("EditCCFind"));
    findRow->addWidget(findLabel);
    findRow->addWidget(EditCCFind, 1);
    auto* buttonRow = new QHBoxLayout;
    BtnCCImportS57 = button("BtnCCImportS57", "Import S57", left_);
    BtnCCRemoveDataset = button("BtnCCRemoveDataset", "Remove Dataset", left_);
    buttonRow->addWidget(BtnCCImportS57);
    buttonRow->addWidget(BtnCCRemoveDataset);
    leftLayout->addWidget(ComboCCDatabase);
    leftLayout->addWidget(VirtualTreeDatasets, 1);
    leftLayout->addWidget(LblCCInit);
    leftLayout->addWidget(ProgressCCInit);
    leftLayout->addLayout(findRow);
    leftLayout->addLayout(buttonRow);
    LblCCInit->hide();
    ProgressCCInit->hide();

    // Right pages.
    PagesCCRight = new QStackedWidget(this);
    PagesCCRight->setObjectName(QStringLiteral("PagesCCRight"));
    auto* cat = new QWidget(PagesCCRight);
    cat->setObjectName(QStringLiteral("TabCCCat"));
    auto* catLayout = new QHBoxLayout(cat);
    MemoCCDatasetInfo = new QPlainTextEdit(cat);
    MemoCCDatasetInfo->setObjectName(QStringLiteral("MemoCCDatasetInfo"));
    MemoCCDatasetInfo->setReadOnly(true);
    auto* group = new QGroupBox(QStringLiteral("Chart Boundaries"), cat);
    auto* grid = new QGridLayout(group);
    for (int i = 0; i < 8; ++i) {
        BandChecks[static_cast<std::size_t>(i)] =
            new QCheckBox(QString::fromLatin1(kUsageBandNames[std::size_t(i)]), group);
        BandChecks[static_cast<std::size_t>(i)]->setObjectName(QString::fromLatin1(kBandObjects[i]));
        grid->addWidget(BandChecks[static_cast<std::size_t>(i)], i, 0);
        grid->addWidget(new QLabel(QString::fromLatin1(kBandScales[i]), group), i, 1);
        // Connected to clicked and not to toggled, because clicked comes from the user only. The
        // setChecked calls in MarkAll and untickBands therefore do not start an overview for each
        // box.
        connect(BandChecks[static_cast<std::size_t>(i)], &QCheckBox::clicked, this, [this] { CheckCCBClick(); });
    }
    BtnCCBMarkAll = button("BtnCCBMarkAll", "Mark All", group);
    BtnCCBClearAll = button("BtnCCBClearAll", "Clear All", group);
    grid->addWidget(BtnCCBMarkAll, 8, 0);
    grid->addWidget(BtnCCBClearAll, 8, 1);
    catLayout->addWidget(MemoCCDatasetInfo, 1);
    catLayout->addWidget(group);

    auto* s57 = new QWidget(PagesCCRight);
    s57->setObjectName(QStringLiteral("TabCCS57"));
    auto* s57Layout = new QGridLayout(s57);
    auto* fromLabel = new QLabel(QStringLiteral("Import S57 Data From..."), s57);
    folders_ = new QFileSystemModel(this);
    // Folders only: an import starts from a folder, and SetImportFolder looks for the exchange
    // set's catalogue in it.
    folders_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    folders_->setRootPath(QDir::rootPath());
    auto* folderTree = new FolderTree(s57);
    DirAx1 = folderTree;
    DirAx1->setObjectName(QStringLiteral("DirAx1"));
    DirAx1->setModel(folders_);
    // Column 0 is the folder name; size, type and date are hidden.
    for (int c = 1; c < folders_->columnCount(); ++c) DirAx1->hideColumn(c);
    DirAx1->setHeaderHidden(true);
    LabelCCS57ToDatabase = new QLabel(s57);
    LabelCCS57ToDatabase->setObjectName(QStringLiteral("LabelCCS57ToDatabase"));
    BtnCCS57Execute = button("BtnCCS57Execute", "Start", s57);
    // Stays off until SetImportFolder finds a catalogue in the chosen folder or the importer
    // switches it through setStartButton.
    BtnCCS57Execute->setEnabled(false);
    BtnCCS57NewDatabase = button("BtnCCS57NewDatabase", "Create new Database", s57);
    BtnCCS57Close = button("BtnCCS57Close", "Close", s57);
    LblCCS57Progress = new QLabel(QStringLiteral("Progress messages:"), s57);
    LblCCS57Progress->setObjectName(QStringLiteral("LblCCS57Progress"));
    CheckCCS57ErrorReport = new QCheckBox(QStringLiteral("Disable error report"), s57);
    CheckCCS57ErrorReport->setObjectName(QStringLiteral("CheckCCS57ErrorReport"));
    MemoCCS57Progress = new QPlainTextEdit(s57);
    MemoCCS57Progress->setObjectName(QStringLiteral("MemoCCS57Progress"));
    MemoCCS57Progress->setReadOnly(true);
    // Without this policy the memo would show its own edit menu and customContextMenuRequested
    // would not be emitted.
    MemoCCS57Progress->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* s57Buttons = new QVBoxLayout;
    s57Buttons->addWidget(LabelCCS57ToDatabase);
    s57Buttons->addWidget(BtnCCS57Execute);
    s57Buttons->addWidget(BtnCCS57NewDatabase);
    s57Buttons->addWidget(BtnCCS57Close);
    s57Buttons->addWidget(CheckCCS57ErrorReport);
    s57Buttons->addStretch(1);
    s57Layout->addWidget(fromLabel, 0, 0);
    s57Layout->addWidget(DirAx1, 1, 0, 3, 1);
    s57Layout->addLayout(s57Buttons, 1, 1);
    s57Layout->addWidget(LblCCS57Progress, 0, 2);
    s57Layout->addWidget(MemoCCS57Progress, 1, 2, 3, 1);
    s57Layout->setColumnStretch(0, 2);
    s57Layout->setColumnStretch(2, 3);
    PagesCCRight->addWidget(cat);
    PagesCCRight->addWidget(s57);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(left_);
    layout->addWidget(PagesCCRight, 1);

    // Both dialogs are created once and shown again and again, so whatever must differ between two
    // showings has to be set each time.
    FormCCErrorReport = new ChartLibraryErrorReport(this);
    FormCCNewDBName = new ChartLibraryNewName(this);

    // The importer must exist first, as the catalog is given its raw pointer. Both receive this
    // window as their interface, so the controls they drive are created above.
    importer_ = std::make_unique<S57Importer>(context_, this);
    catalog_ = std::make_unique<ChartCatalog>(context_, this, importer_.get());

    // activated is emitted for a user's choice, even of the same entry, but not when completeFill
    // sets the index. With currentIndexChanged each fill would start the next one.
    connect(ComboCCDatabase, &QComboBox::activated, this, [this] { catalog_->StartInitThread(); });
    connect(VirtualTreeDatasets, &QTreeWidget::itemSelectionChanged, this, [this] { treeSelectionChanged(); });
    // Double-clicking an agency node yields no id, so only the tree's own expanding and collapsing
    // happens. During a fill the click is ignored, because the items are about to be replaced.
    connect(VirtualTreeDatasets, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (catalog_->running()) return;
        const auto id = nodeDataset(item);
        if (!id) return;
        // Following own ship is released before the chart is centred; otherwise the chart could
        // move back to the ship.
        host_.releaseOwnShipFollow();
        catalog_->ShowDataSet(*id);
    });
    // Enter acts on the current tree item, not on the text, so a search followed by Enter shows
    // the dataset just found. Each other key searches again with the whole text.
    find->keyUp = [this](int key) {
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (const auto id = nodeDataset(VirtualTreeDatasets->currentItem())) {
                host_.releaseOwnShipFollow();
                catalog_->ShowDataSet(*id);
            }
            return;
        }
        if (EditCCFind->text().isEmpty()) return;
        const int index = catalog_->SelectDataSet(EditCCFind->text().toStdString());
        // The index refers to the catalog's listing, which nodes_ mirrors as of the last
        // completeFill. A negative value means no match, and the upper bound guards against a
        // listing that differs in length from the tree.
        if (index < 0 || static_cast<std::size_t>(index) >= nodes_.size()) return;
        if (auto* current = VirtualTreeDatasets->currentItem(); current && current->parent())
            current->parent()->setExpanded(false);
        // clearSelection already emits a selection change while the old item is still current;
        // treeSelectionChanged drops that one because the item is no longer selected. Setting the
        // new item then emits the change that counts.
        VirtualTreeDatasets->clearSelection();
        VirtualTreeDatasets->setCurrentItem(nodes_[static_cast<std::size_t>(index)]);
        // Scrolling to an item also expands its parent, so the hit becomes visible even when its
        // agency was collapsed a moment ago.
        VirtualTreeDatasets->scrollToItem(nodes_[static_cast<std::size_t>(index)]);
    };
    connect(BtnCCImportS57, &QPushButton::clicked, this, [this] { BtnCCImportS57Click(); });
    connect(BtnCCRemoveDataset, &QPushButton::clicked, this, [this] { BtnCCRemoveDatasetClick(); });
    connect(BtnCCBMarkAll, &QPushButton::clicked, this, [this] { MarkAll(true); });
    connect(BtnCCBClearAll, &QPushButton::clicked, this, [this] { MarkAll(false); });
    connect(BtnCCS57Execute, &QPushButton::clicked, this, [this] { BtnCCS57ExecuteClick(); });
    connect(BtnCCS57NewDatabase, &QPushButton::clicked, this, [this] { importer_->ChooseNewDatabase(); });
    connect(BtnCCS57Close, &QPushButton::clicked, this, [this] { ShowPage(0); });
    // Must follow setModel, which gives the view a new selection model; a connection made earlier
    // would stay with the old one.
    connect(DirAx1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) { SetImportFolder(folders_->filePath(index)); });
    connect(MemoCCS57Progress, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // A local menu is enough, since exec blocks until the user has chosen or dismissed it.
        QMenu menu(this);
        menu.setObjectName(QStringLiteral("PopupMenuS57"));
        menu.addAction(QStringLiteral("Show S57 Import Log"), this, [this] { ShowImportLog(); });
        menu.addAction(QStringLiteral("Show S57 Verifier Log"), this, [this] { ShowVerifierLog(); });
        menu.addAction(QStringLiteral("Show S57 Compiler Log"), this, [this] { ShowCompilerLog(); });
        menu.exec(MemoCCS57Progress->mapToGlobal(at));
    });
}

ChartLibraryWindow::~ChartLibraryWindow()
{
    // The fill thread ends before the importer and the controls go.
    catalog_.reset();
    if (importer_) importer_->Disconnect();
    importer_.reset();
}

// Gives nothing for a null item, for an item with children (an agency) and for an item without a
// full 16-byte id. Callers can therefore pass currentItem() unchecked.
std::optional<ObjectId> ChartLibraryWindow::nodeDataset(const QTreeWidgetItem* item)
{
    if (!item || item->childCount() > 0) return std::nullopt;
    const QByteArray bytes = item->data(0, kIdRole).toByteArray();
    // The copy below writes into an array of fixed size, so a different length must not get past
    // here.
    if (bytes.size() != 16) return std::nullopt;
    ObjectId id;
    std::copy(bytes.begin(), bytes.end(), id.bytes.begin());
    return id;
}

void ChartLibraryWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Puts the window at the bottom of the main window's height and as wide as the chart panel.
    // With a main height of 1000 and a window height of 420 the top edge is at 1000 - 420 = 580.
    // As this is a top-level window, the values are screen coordinates.
    setGeometry(0, host_.mainWindowHeight() - height(), host_.chartPanelWidth(), height());
    importFolder_.clear();
    // Band clicks are ignored from here until the first paint; see paintEvent and CheckCCBClick.
    justShown_ = true;
    // The window can be shown while an import runs; it then opens on the import page and no fill
    // is started. Otherwise ShowPage(0) comes before the fill, because it enables controls that
    // beginFill switches off for the fill's duration.
    if (importer_->running()) {
        ShowPage(1);
    } else {
        ShowPage(0);
        catalog_->StartInitThread();
    }
}

void ChartLibraryWindow::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    justShown_ = false;
}

void ChartLibraryWindow::closeEvent(QCloseEvent* event)
{
    // The window stays open during an import, whose progress and dialogs are shown through it.
    if (importer_->running()) {
        event->ignore();
        return;
    }
    // Unticking the bands also asks the catalog for a new overview, now with no band set. When the
    // application is already shutting down that request is left out.
    if (!QApplication::closingDown()) MarkAll(false);
    QWidget::closeEvent(event);
}

void ChartLibraryWindow::ShowPage(int page)
{
    if (page == 0) {
        EnableDatasetControls(true);
        PagesCCRight->setCurrentIndex(0);
    } else {
        EnableDatasetControls(false);
        LblCCS57Progress->setText(QStringLiteral("Progress Messages:"));
        MemoCCS57Progress->clear();
        PagesCCRight->setCurrentIndex(1);
        // DirAx1 is declared as a QTreeView, which knows nothing of IAppearancePanel. The
        // dynamic_cast reaches the second base through the real object, a FolderTree; for another
        // tree class it would give null.
        if (context_.manager) context_.manager->SetPanelFonts(dynamic_cast<chart::IAppearancePanel*>(DirAx1));
    }
    page_ = page;
}

// Disabling left_ disables its children too, but enabling it does not enable a child that was
// disabled itself, so each control is set as well. Import and Remove additionally need the
// catalog's consent and stay off while there is no catalog.
void ChartLibraryWindow::EnableDatasetControls(bool on)
{
    EditCCFind->setEnabled(on);
    left_->setEnabled(on);
    VirtualTreeDatasets->setEnabled(on);
    BtnCCImportS57->setEnabled(on && catalog_ && catalog_->importAllowed());
    BtnCCRemoveDataset->setEnabled(on && catalog_ && catalog_->removalAllowed());
    ComboCCDatabase->setEnabled(on);
}

void ChartLibraryWindow::SetImportFolder(const QString& folder)
{
    importFolder_ = folder;
    std::string text = folder.toStdString();
    BtnCCS57Execute->setEnabled(!importer_->running() && importer_->FindCatalogue(text));
}

// Chooses the import target in three steps. With no S-57 database at all, a new "(S57)" is to be
// created; if the selected database is an S-57 one, it is the target and counts as loaded; for
// another kind of database the existing "(S57)" is taken, not yet loaded. targetName, newDatabase
// and targetLoaded belong together and must be set in every branch.
void ChartLibraryWindow::BtnCCImportS57Click()
{
    if (!importer_) return;
    const std::string current = databaseText();
    if (catalog_->noS57Database()) {
        setTargetLabel("... to the NEW Database (S57)");
        importer_->targetName = "(S57)";
        importer_->newDatabase = true;
        importer_->targetLoaded = false;
    } else if (isS57DatabaseName(current)) {
        setTargetLabel("... to the Database " + current);
        importer_->targetName = current;
        importer_->newDatabase = false;
        importer_->targetLoaded = true;
    } else {
        setTargetLabel("... to the Database (S57)");
        importer_->targetName = "(S57)";
        importer_->newDatabase = false;
        importer_->targetLoaded = false;
    }
    ShowPage(1);
}

// One button both starts and stops: the importer's running state decides, not the caption.
void ChartLibraryWindow::BtnCCS57ExecuteClick()
{
    if (importer_->running()) {
        importer_->Stop();
        return;
    }
    importer_->Run();
}

void ChartLibraryWindow::importFinished(bool ok)
{
    (void)ok;
    // Loaded from now on when the chart manager holds it.
    GeoDatabasePtr db;
    // The test is whether the manager can hand out the database, not the ok flag, so the state is
    // also right after an import that ended early. The checks before it keep a null manager or an
    // empty name from reaching GetDatabase.
    importer_->targetLoaded = context_.manager && !importer_->targetName.empty() &&
        context_.manager->GetDatabase(importer_->targetName, &db) == S_OK;
}

void ChartLibraryWindow::BtnCCRemoveDatasetClick()
{
    const auto id = nodeDataset(VirtualTreeDatasets->currentItem());
    if (!id || !context_.manager) return;
    // The views are locked only around the removal, and the early return stands before the lock so
    // that each LockViews has its UnlockViews. The fill afterwards rebuilds the tree without
    // relying on the old items.
    context_.manager->LockViews(0);
    importer_->RemoveDataSet(databaseText(), *id);
    context_.manager->UnlockViews(0);
    catalog_->StartInitThread();
}

void ChartLibraryWindow::CheckCCBClick()
{
    // Three states block the overview: the window has not been painted since it was shown, a fill
    // is running, or several boxes are being changed together.
    if (justShown_ || catalog_->running() || bulkChange_) return;
    catalog_->ShowOverview();
}

void ChartLibraryWindow::MarkAll(bool tick)
{
    bulkChange_ = true;
    for (auto* c : BandChecks) c->setChecked(tick);
    // Must be reset before CheckCCBClick, which would return at once otherwise. The overview is
    // thus requested once, after all boxes have their final state.
    bulkChange_ = false;
    CheckCCBClick();
}

void ChartLibraryWindow::treeSelectionChanged()
{
    if (catalog_->running()) return;
    auto* item = VirtualTreeDatasets->currentItem();
    // The current item can be unselected, for instance after clearSelection in the find handler;
    // such an intermediate state must not change the information shown.
    if (item && !item->isSelected()) return;
    const auto id = nodeDataset(item);
    // Null stands for no dataset, as with an agency node or an empty tree. The pointer refers to a
    // local and is valid only during the call.
    catalog_->UpdateDataSetInfo(id ? &*id : nullptr);
}

void ChartLibraryWindow::showLog(const std::string& file, const char* placeholder, const char* title)
{
    // Logs and live progress messages share one memo, so a log must not overwrite the messages of
    // a running import.
    if (importer_->running()) return;
    MemoCCS57Progress->clear();
    // An empty path, as from a missing log folder, and a file that cannot be opened both lead to
    // the placeholder text.
    QFile f(qs(file));
    if (!file.empty() && f.open(QIODevice::ReadOnly | QIODevice::Text))
        MemoCCS57Progress->setPlainText(QString::fromLocal8Bit(f.readAll()));
    else
        MemoCCS57Progress->appendPlainText(QString::fromLatin1(placeholder));
    LblCCS57Progress->setText(QString::fromLatin1(title));
}

void ChartLibraryWindow::ShowImportLog()
{
    showLog(importer_->importLogPath(), "<No data in import log>", "S57 Import Log");
}

void ChartLibraryWindow::ShowVerifierLog()
{
    showLog(context_.logFolder.empty() ? std::string() : context_.logFolder + "/" + CatalogueManager::kVerifierLogName,
            "<No data in verifier log>", "S57 Verifier Log");
}

void ChartLibraryWindow::ShowCompilerLog()
{
    showLog(context_.logFolder.empty() ? std::string() : context_.logFolder + "/" + CatalogueManager::kCompilerLogName,
            "<No data in compiler log>", "CM93v3 Compiler Log");
}

// ---- back end ----

void ChartLibraryWindow::beginFill()
{
    // Locks whatever could start another action on the old list and puts the progress bar in the
    // tree's place. completeFill is the counterpart and undoes this, except that Remove stays off.
    ComboCCDatabase->setEnabled(false);
    EditCCFind->setEnabled(false);
    BtnCCImportS57->setEnabled(false);
    BtnCCRemoveDataset->setEnabled(false);
    BtnCCBMarkAll->setEnabled(false);
    BtnCCBClearAll->setEnabled(false);
    for (auto* c : BandChecks) c->setEnabled(false);
    VirtualTreeDatasets->hide();
    LblCCInit->show();
    ProgressCCInit->show();
    ProgressCCInit->setValue(0);
    MemoCCDatasetInfo->clear();
}

std::string ChartLibraryWindow::databaseText() const { return ComboCCDatabase->currentText().toStdString(); }

// A maximum of 0 would turn QProgressBar into a busy indicator, so at least 1 is used. The
// position is capped because QProgressBar ignores values beyond its range: position 12 of 10 shows
// 10.
void ChartLibraryWindow::setFillProgress(int position, int maximum)
{
    ProgressCCInit->setMaximum(std::max(1, maximum));
    ProgressCCInit->setValue(std::min(position, std::max(1, maximum)));
}

void ChartLibraryWindow::completeFill(const FillResult& result, bool importAllowed)
{
    ComboCCDatabase->clear();
    for (const auto& name : result.databases) ComboCCDatabase->addItem(qs(name));
    // findText gives -1 for a name not in the list; the first database is selected then.
    ComboCCDatabase->setCurrentIndex(std::max(0, ComboCCDatabase->findText(qs(result.chosen))));

    // The tree: agency nodes in the order their first dataset falls, the
    // datasets below them with their ids.
    VirtualTreeDatasets->setUpdatesEnabled(false);
    VirtualTreeDatasets->clear();
    // clear() has just deleted the items these pointers refer to, so both must be emptied
    // together.
    nodes_.clear();
    const DatasetListing& d = result.datasets;
    std::vector<std::pair<std::int32_t, QTreeWidgetItem*>> agencies;
    QList<QTreeWidgetItem*> top;
    // Datasets arrive in listing order and are grouped on the way. With agency codes 5, 7, 5 there
    // are two top nodes: the first holds datasets 0 and 2, the second dataset 1. nodes_ still runs
    // 0, 1, 2, so a listing index finds its item directly. Agency nodes are created only for a
    // dataset and thus have at least one child, which nodeDataset depends on.
    for (std::size_t i = 0; i < d.texts.size(); ++i) {
        QTreeWidgetItem* parent = nullptr;
        for (const auto& [code, item] : agencies)
            if (code == d.agencies[i]) parent = item;
        if (!parent) {
            parent = new QTreeWidgetItem(QStringList(qs(d.agencyName(d.agencies[i]))));
            parent->setData(0, kAgencyRole, d.agencies[i]);
            parent->setData(0, kIndexRole, -1);
            agencies.emplace_back(d.agencies[i], parent);
            top.push_back(parent);
        }
        auto* child = new QTreeWidgetItem(parent, QStringList(qs(d.texts[i].substr(0, 90))));
        // This QByteArray constructor copies the bytes, so the items do not depend on the listing
        // after the fill.
        child->setData(0, kIdRole, QByteArray(reinterpret_cast<const char*>(d.ids[i].bytes.data()), 16));
        child->setData(0, kIndexRole, static_cast<int>(i));
        child->setToolTip(0, child->text(0));
        nodes_.push_back(child);
    }
    // The items are built outside the tree and added in one go; from here on the tree owns them.
    VirtualTreeDatasets->addTopLevelItems(top);
    VirtualTreeDatasets->setUpdatesEnabled(true);

    ProgressCCInit->setValue(0);
    LblCCInit->hide();
    ProgressCCInit->hide();
    VirtualTreeDatasets->show();
    noS57Database_ = result.noS57Database;
    // A fill can end while the import page is open, and the dataset controls must then stay
    // disabled; ShowPage(0) enables them later.
    ComboCCDatabase->setEnabled(page_ != 1);
    EditCCFind->setEnabled(page_ != 1);
    BtnCCBMarkAll->setEnabled(true);
    BtnCCBClearAll->setEnabled(true);
    for (auto* c : BandChecks) c->setEnabled(true);
    BtnCCImportS57->setEnabled(importAllowed && page_ != 1);
    // A new tree has no dataset chosen yet; setRemovalAllowed switches the button on when removal
    // is possible.
    BtnCCRemoveDataset->setEnabled(false);
    ComboCCDatabase->setFocus();
}

// Bit i stands for band i in the order of kBandObjects. With the overview (0) and harbor (6) boxes
// ticked the mask is 1 + 64 = 65; with none ticked it is 0.
std::uint32_t ChartLibraryWindow::tickedBands() const
{
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < BandChecks.size(); ++i)
        if (BandChecks[i]->isChecked()) mask |= 1u << i;
    return mask;
}

// Unlike MarkAll this asks for no new overview, so the caller has to see to the chart itself.
void ChartLibraryWindow::untickBands()
{
    bulkChange_ = true;
    for (auto* c : BandChecks) c->setChecked(false);
    bulkChange_ = false;
}

void ChartLibraryWindow::showInformation(const std::vector<std::string>& lines)
{
    MemoCCDatasetInfo->clear();
    QStringList all;
    for (const auto& l : lines) all.push_back(qs(l));
    if (!lines.empty()) MemoCCDatasetInfo->setPlainText(all.join(QLatin1Char('\n')));
}

void ChartLibraryWindow::setRemovalAllowed(bool allowed) { BtnCCRemoveDataset->setEnabled(allowed && page_ != 1); }

// ---- importer ----

void ChartLibraryWindow::addProgressLine(const std::string& line) { MemoCCS57Progress->appendPlainText(qs(line)); }
void ChartLibraryWindow::clearProgress() { MemoCCS57Progress->clear(); }
void ChartLibraryWindow::setProgressLabel(const std::string& text) { LblCCS57Progress->setText(qs(text)); }

void ChartLibraryWindow::setStartButton(const std::string& caption, bool enabled)
{
    BtnCCS57Execute->setText(qs(caption));
    BtnCCS57Execute->setEnabled(enabled);
}

void ChartLibraryWindow::setNewDatabaseEnabled(bool on) { BtnCCS57NewDatabase->setEnabled(on); }
void ChartLibraryWindow::setCloseEnabled(bool on) { BtnCCS57Close->setEnabled(on); }
void ChartLibraryWindow::setTargetLabel(const std::string& text) { LabelCCS57ToDatabase->setText(qs(text)); }
bool ChartLibraryWindow::errorReportDisabled() const { return CheckCCS57ErrorReport->isChecked(); }

// The page area's position is relative to this window, while the dialogs are top-level windows, so
// the corner is converted to screen coordinates. The dialog then covers the right-hand pages
// exactly.
void ChartLibraryWindow::placeDialog(QDialog& dialog) const
{
    const QRect pages = PagesCCRight->geometry();
    dialog.setGeometry(QRect(mapToGlobal(pages.topLeft()), pages.size()));
}

// Returns the value passed to done() by the button pressed. Escape closes a QDialog with 0, which
// is none of the three button values. Each button is set on every call, because the dialog keeps
// its state from the last report.
int ChartLibraryWindow::showErrorReport(const std::string& text, bool continueEnabled, bool skipEnabled)
{
    FormCCErrorReport->memo->setPlainText(qs(text));
    FormCCErrorReport->continueButton->setEnabled(continueEnabled);
    FormCCErrorReport->skipButton->setEnabled(skipEnabled);
    FormCCErrorReport->stopButton->setEnabled(true);
    placeDialog(*FormCCErrorReport);
    return execDialog(*FormCCErrorReport);
}

void ChartLibraryWindow::showMessage(const std::string& text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("S57 Importer"), qs(text), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("FormMUMessage"));
    execDialog(box);
}

bool ChartLibraryWindow::askYesNo(const std::string& text)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("S57 Importer"), qs(text), QMessageBox::Yes | QMessageBox::No,
                    this);
    box.setObjectName(QStringLiteral("FormMUMessage"));
    // Any result but Yes counts as no, including closing the box.
    return execDialog(box) == QMessageBox::Yes;
}

std::optional<std::string> ChartLibraryWindow::askNewDatabaseName()
{
    placeDialog(*FormCCNewDBName);
    // Only Ok gives 1; Cancel (2) and Escape (0) both mean no name. The text can still be read
    // after exec because the dialog is only hidden, and it is the typed part alone, without the
    // "(S57" and ")" shown around it.
    if (execDialog(*FormCCNewDBName) != 1) return std::nullopt;
    return FormCCNewDBName->edit->text().toStdString();
}

bool ChartLibraryWindow::listsDatabase(const std::string& name) const
{
    // Compares whole names with regard to case, against the list as the last completed fill left
    // it.
    return ComboCCDatabase->findText(qs(name)) >= 0;
}

}  // namespace catalogue
