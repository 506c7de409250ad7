/*
 * Builds and runs the setup page for installing, updating, removing and choosing a default chart
 * set, with a wait window for the long copies. A main step shows the status, and a database step
 * works either from a medium or, while choosing_ is set, from the installed list. User actions
 * change the SetupManager's state, and UpdateDatabasePage() then hides the optional widgets and
 * shows those that fit the state. Start carries out the option that is both checked and visible,
 * reports the result and refreshes the step. Message boxes, file dialogs and outside programs go
 * through ChartInstallHooks, whose empty members are filled before the widgets are built. Installs
 * and updates run on the GUI thread, so the wait window is painted by hand.
 */
#include "setup/chart_install_page.h"

#include "chartengine/engine_install.h"
#include "setup/colour_archive.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>

namespace setup {

namespace {

// The default message hook compares titles with this text to pick the critical icon, so an error
// shown under another title gets the information icon.
constexpr const char* kErrorTitle = "Error Encountered";
constexpr const char* kDoneTitle = "Completed";

// The values are the columns of kResultTexts. They differ from the radio button order, in which 2
// is remove and 3 is set as default.
enum Operation { kInstall = 0, kUpdate = 1, kSetDefault = 2, kRemove = 3 };

// Result texts by code (rows) and operation (install, update, set as default, remove).
const char* const kResultTexts[8][4] = {
    {"The chart database has been successfully installed.", "The chart database has been successfully updated.",
     "The chart database has been set as default.", "The chart database has been successfully removed."},
    {"An unknown error occurred during the installation of the chart database.",
     "An unknown error occurred while updating the chart database.",
     "An unknown error occurred while attempting to set the default database.",
     "An unknown error occurred while attempting to remove the chart database."},
    {"There is not enough free disk space on the harddisk to install this chart Database.",
     "There is not enough free disk space on the harddisk to update this chart database.", nullptr, nullptr},
    {"The directory name the chart database was to be installed from is invalid (Path error).",
     "The directory name the chart database was to be updated from is invalid (Path error).", nullptr, nullptr},
    {"An error in the registry information for the chart database prevented the database from being installed "
     "(Registry error).",
     "An error in the registry information for the chart database prevented the database from being updated "
     "(Registry error).",
     "An error in the registry information for the chart database prevented the database from being set as default "
     "(Registry error).",
     "An error in the registry information for the chart database prevented the database from being removed "
     "(Registry error)."},
    {"An error in the chart database on cd-rom prevented the database from being installed (DB file missing or "
     "corrupted).",
     "An error in the chart database on cd-rom prevented the database from being updated (DB file missing or "
     "corrupted).",
     nullptr, nullptr},
    {"A windows file system error occurred during the chart database installation process (Filesystem error).",
     "A windows file system error occurred during the chart database update process (Filesystem error).", nullptr,
     "A windows file system error occurred during the chart database removal process (Filesystem error)."},
    {"An unknown Windows error occurred during the chart database installation process (Windows error).",
     "An unknown Windows error occurred during the chart database update process (Windows error).",
     "An unknown Windows error occurred during the operation (Windows error).",
     "An unknown Windows error occurred during the chart database removal process (Windows error)."},
};

// A tick (good) or a cross, drawn: no font needs a glyph for it.
QLabel* mark(bool good, QWidget* parent, const char* objectName)
{
    QPixmap picture(22, 22);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(good ? QColor(0, 128, 0) : QColor(192, 0, 0), 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (good) {
        p.drawPolyline(QPolygonF({QPointF(4, 12), QPointF(9, 17), QPointF(18, 5)}));
    } else {
        p.drawLine(QPointF(5, 5), QPointF(17, 17));
        p.drawLine(QPointF(17, 5), QPointF(5, 17));
    }
    // Painting is finished before the pixmap is handed to the label, since a pixmap should not be
    // copied while a painter is active on it.
    p.end();
    // The parent owns the label and deletes it.
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(objectName));
    l->setPixmap(picture);
    return l;
}

// The wait window's picture: an hourglass.
QPixmap hourglass()
{
    QPixmap picture(36, 48);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 2));
    p.setBrush(QColor(230, 200, 120));
    // The point (18, 24) occurs twice, so the outline pinches there and forms the two halves of
    // the glass.
    p.drawPolygon(
        QPolygonF({QPointF(6, 4), QPointF(30, 4), QPointF(18, 24), QPointF(30, 44), QPointF(6, 44), QPointF(18, 24)}));
    p.drawLine(QPointF(3, 3), QPointF(33, 3));
    p.drawLine(QPointF(3, 45), QPointF(33, 45));
    return picture;
}

QLabel* boldLabel(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    // The font is copied, changed and set again, because a widget's font cannot be altered in
    // place.
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

}  // namespace

void ChartInstallHooks::fillDefaults(QWidget* parent)
{
    // Hooks that the caller supplied are kept; just the empty ones get a default. The dialog
    // defaults capture the parent pointer, so the parent must live as long as the hooks are used.
    if (!message) {
        message = [parent](const QString& title, const QString& text) {
            QMessageBox box(title == QLatin1String(kErrorTitle) ? QMessageBox::Critical : QMessageBox::Information,
                            title, text, QMessageBox::Ok, parent);
            box.exec();
        };
    }
    if (!question) {
        question = [parent](const QString& title, const QString& text) {
            // No is the default button, so pressing Enter does not confirm an overwrite or a
            // removal.
            return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
                QMessageBox::Yes;
        };
    }
    if (!openColourFile) {
        openColourFile = [parent] {
            // A cancelled dialog returns an empty string, which btnNewColorFilesClick() takes as
            // no choice.
            return QFileDialog::getOpenFileName(parent,
                                                QStringLiteral("Locate the new Color Calibration File and click OPEN."),
                                                QString(), QStringLiteral("Color Calibration File (*.czp)"));
        };
    }
    if (!startProgram) {
        startProgram = [](const QString& program, const QStringList& arguments, const QString& folder) {
            // The result says whether the program could be started, not how it ended; it runs on
            // independently of setup.
            return QProcess::startDetached(program, arguments, folder);
        };
    }
    if (!runProgram) {
        runProgram = [](const QString& program, const QStringList& arguments,
                        const QString& folder) -> std::optional<QString> {
            // This call blocks its thread until the program ends: up to 10 seconds for the start,
            // 60 for the run and 5 more after a kill.
            QProcess process;
            process.setWorkingDirectory(folder);
            // Error output goes to setup's own error stream, so the text read below is standard
            // output alone.
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process.start(program, arguments);
            if (!process.waitForStarted(10000)) return std::nullopt;
            // Listing the chart sets takes a moment; one that hangs is given up.
            if (!process.waitForFinished(60000)) {
                process.kill();
                process.waitForFinished(5000);
                return std::nullopt;
            }
            // A crash or a non-zero exit code gives nullopt, which callers can tell from a good
            // run that printed nothing.
            if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
            return QString::fromUtf8(process.readAllStandardOutput());
        };
    }
    // Needs the application object to exist, since the path is taken from the running program.
    if (installationFolder.isEmpty()) installationFolder = QCoreApplication::applicationDirPath();
}

// ---- wait window ----

WaitWindow::WaitWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TWaitWin"));
    setWindowTitle(QStringLiteral("VOLDRA SETUP"));
    // With the customised hints the window has a title bar but no close button, so the user is not
    // offered a way to dismiss it during a copy.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setCursor(Qt::WaitCursor);
    setFixedSize(420, 170);
    auto* v = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* picture = new QLabel(this);
    picture->setPixmap(hourglass());
    row->addWidget(picture);
    auto* texts = new QVBoxLayout;
    header_ = boldLabel(QString(), this);
    header_->setObjectName(QStringLiteral("WaitHeader"));
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("WaitText"));
    text_->setWordWrap(true);
    texts->addWidget(header_);
    texts->addWidget(text_, 1);
    row->addLayout(texts, 1);
    v->addLayout(row, 1);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("ProgressBar1"));
    bar_->setRange(0, 100);
    bar_->setAutoFillBackground(true);
    v->addWidget(bar_);
}

void WaitWindow::FormShow() { bar_->setValue(0); }

void WaitWindow::showEvent(QShowEvent* event)
{
    // Each showing starts again at 0; otherwise the bar would still stand where the previous
    // operation left it.
    FormShow();
    QDialog::showEvent(event);
}

// ---- page ----

ChartInstallPage::ChartInstallPage(SetupManager& manager, const platform::ProgramFolder& folder,
                                   ChartInstallHooks hooks, QWidget* parent)
    : QWidget(parent), manager_(manager), folder_(folder), hooks_(std::move(hooks))
{
    setObjectName(QStringLiteral("ChartInstallation"));
    // Runs before the signals are connected, so the click handlers can call the hooks without
    // testing them for empty.
    hooks_.fillDefaults(this);
    auto* outer = new QVBoxLayout(this);

    // Miscellaneous.
    auto* misc = new QGroupBox(QStringLiteral("Miscellaneous"), this);
    auto* mv = new QGridLayout(misc);
    mv->addWidget(new QLabel(QStringLiteral("Monitor:"), misc), 0, 0);
    txMonitor_ = new QLabel(misc);
    txMonitor_->setObjectName(QStringLiteral("txMonitor"));
    mv->addWidget(txMonitor_, 0, 1);
    btnStartGeoDBAdmin_ = new QPushButton(QStringLiteral("Start C-Map GeoDatabase Administrator"), misc);
    btnStartGeoDBAdmin_->setObjectName(QStringLiteral("btnStartGeoDBAdmin"));
    btnNewColorFiles_ = new QPushButton(QStringLiteral("Install new Screen Calibration File"), misc);
    btnNewColorFiles_->setObjectName(QStringLiteral("btnNewColorFiles"));
    mv->addWidget(btnStartGeoDBAdmin_, 1, 0, 1, 2);
    mv->addWidget(btnNewColorFiles_, 2, 0, 1, 2);
    mv->setColumnStretch(2, 1);
    outer->addWidget(misc);

    pagesDB_ = new QStackedWidget(this);
    pagesDB_->setObjectName(QStringLiteral("PagesDB"));
    outer->addWidget(pagesDB_, 1);

    // The main step.
    tabDBMain_ = new QWidget(pagesDB_);
    tabDBMain_->setObjectName(QStringLiteral("TabDBMain"));
    {
        auto* box = new QGroupBox(tabDBMain_);
        auto* g = new QGridLayout(box);
        g->addWidget(boldLabel(QStringLiteral("Copy Chart Database to Harddisk"), box), 0, 0, 1, 2);
        auto* hint = new QLabel(
            QStringLiteral("Install a new Database, remove a Database, or update an existing base with a new CD."),
            box);
        hint->setWordWrap(true);
        g->addWidget(hint, 1, 0, 1, 2);
        btnInstallMaps_ = new QPushButton(QStringLiteral("Copy"), box);
        btnInstallMaps_->setObjectName(QStringLiteral("btnInstallMaps"));
        imgMapsInstalled_ = mark(true, box, "imgMapsInstalled");
        auto* row = new QHBoxLayout;
        row->addWidget(btnInstallMaps_);
        row->addWidget(imgMapsInstalled_);
        row->addStretch(1);
        g->addLayout(row, 2, 0, 1, 2);
        g->addWidget(new QLabel(QStringLiteral("Status:"), box), 3, 0);
        statusText_ = new QLabel(box);
        statusText_->setObjectName(QStringLiteral("statusText"));
        g->addWidget(statusText_, 3, 1);
        g->setColumnStretch(1, 1);
        auto* v = new QVBoxLayout(tabDBMain_);
        v->addWidget(box);
        v->addStretch(1);
    }
    pagesDB_->addWidget(tabDBMain_);

    // The database page.
    tabDBDB_ = new QWidget(pagesDB_);
    tabDBDB_->setObjectName(QStringLiteral("TabDBDB"));
    {
        auto* g = new QGridLayout(tabDBDB_);
        g->addWidget(boldLabel(QStringLiteral("Copy Chart Database to Harddisk"), tabDBDB_), 0, 0, 1, 3);
        g->addWidget(
            new QLabel(QStringLiteral("Insert the chart CD and follow the instructions that appear."), tabDBDB_), 1, 0,
            1, 3);
        installedMaps_ = boldLabel(QStringLiteral("Installed Databases"), tabDBDB_);
        installedMaps_->setObjectName(QStringLiteral("InstalledMaps"));
        g->addWidget(installedMaps_, 2, 0);
        listInstalledDBs_ = new QListWidget(tabDBDB_);
        listInstalledDBs_->setObjectName(QStringLiteral("ListInstalledDBs"));
        // Spans rows 3 to 10 of column 0, beside the drive, result and option rows in columns 1
        // and 2. A row added on the right needs this span and the button row below changed with
        // it.
        g->addWidget(listInstalledDBs_, 3, 0, 8, 1);

        label38_ = boldLabel(QString(), tabDBDB_);
        label38_->setObjectName(QStringLiteral("Label38"));
        label37_ = new QLabel(tabDBDB_);
        label37_->setObjectName(QStringLiteral("Label37"));
        g->addWidget(label38_, 2, 1, 1, 2);
        g->addWidget(label37_, 3, 1, 1, 2);
        auto* driveRow = new QHBoxLayout;
        driveSelect_ = new QComboBox(tabDBDB_);
        driveSelect_->setObjectName(QStringLiteral("DriveSelect"));
        driveSelect_->setMinimumWidth(220);
        // Each item carries its drive letter as data, which driveIndex() and DriveSelectChange()
        // use; the visible text is for the user. A drive E whose folder ends in "cdrom" reads "E:
        // [cdrom]".
        for (const auto& [letter, real] : folder_.drives())
            driveSelect_->addItem(QStringLiteral("%1:  [%2]").arg(QChar(letter)).arg(QFileInfo(real).fileName()),
                                  QChar(letter));
        imgCDReadValid_ = mark(true, tabDBDB_, "imgCDReadValid");
        imgCDReadError_ = mark(false, tabDBDB_, "imgCDReadError");
        driveRow->addWidget(driveSelect_);
        driveRow->addWidget(imgCDReadValid_);
        driveRow->addWidget(imgCDReadError_);
        driveRow->addStretch(1);
        g->addLayout(driveRow, 4, 1, 1, 2);
        foundHeader_ = boldLabel(QString(), tabDBDB_);
        foundHeader_->setObjectName(QStringLiteral("FoundHeader"));
        foundText_ = new QLabel(tabDBDB_);
        foundText_->setObjectName(QStringLiteral("FoundText"));
        foundText_->setWordWrap(true);
        g->addWidget(foundHeader_, 5, 1, 1, 2);
        g->addWidget(foundText_, 6, 1, 1, 2);
        auto* line = new QFrame(tabDBDB_);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        divider_ = line;
        g->addWidget(divider_, 7, 1, 1, 2);
        alternatives_ = boldLabel(QStringLiteral("Alternatives:"), tabDBDB_);
        g->addWidget(alternatives_, 8, 1, 1, 2);
        auto* optionsBox = new QGridLayout;
        // The row order fixes the option numbers used by offer() and chosen(): 0 install, 1
        // update, 2 remove, 3 set as default. Moving a row would attach a label to another action.
        const char* names[4][3] = {{"Install", "Copy this Database to the harddrive.", "rbInstall"},
                                   {"Update", "Update existing Database with new CD.", "rbUpdate"},
                                   {"Remove", "Delete this Database from the harddrive.", "rbRemove"},
                                   {"Set as Default", "Set this Database as default.", "rbDefault"}};
        // The group is exclusive, so checking one button unchecks the others. UpdateDatabasePage()
        // relies on this when it preselects more than once.
        auto* group = new QButtonGroup(this);
        for (int i = 0; i < 4; ++i) {
            options_[i] = new QRadioButton(QString::fromLatin1(names[i][0]), tabDBDB_);
            options_[i]->setObjectName(QString::fromLatin1(names[i][2]));
            group->addButton(options_[i]);
            optionLabels_[i] = new QLabel(QString::fromLatin1(names[i][1]), tabDBDB_);
            optionLabels_[i]->setWordWrap(true);
            optionsBox->addWidget(options_[i], i, 0);
            optionsBox->addWidget(optionLabels_[i], i, 1);
        }
        optionsBox->setColumnStretch(1, 1);
        g->addLayout(optionsBox, 9, 1, 1, 2);
        auto* buttons = new QHBoxLayout;
        btnDBExecute_ = new QPushButton(QStringLiteral("Start"), tabDBDB_);
        btnDBExecute_->setObjectName(QStringLiteral("btnDBExecute"));
        btnReturn_ = new QPushButton(QStringLiteral("Back"), tabDBDB_);
        btnReturn_->setObjectName(QStringLiteral("btnReturn"));
        btnDBOverride_ = new QPushButton(QStringLiteral("Select an installed DB"), tabDBDB_);
        btnDBOverride_->setObjectName(QStringLiteral("btnDBOverride"));
        buttons->addWidget(btnDBOverride_);
        buttons->addStretch(1);
        buttons->addWidget(btnDBExecute_);
        buttons->addWidget(btnReturn_);
        g->addLayout(buttons, 11, 0, 1, 3);
        g->setRowStretch(10, 1);
        g->setColumnStretch(0, 1);
        g->setColumnStretch(1, 1);
    }
    pagesDB_->addWidget(tabDBDB_);

    wait_ = new WaitWindow(this);

    connect(btnInstallMaps_, &QPushButton::clicked, this, &ChartInstallPage::btnInstallMapsClick);
    connect(btnReturn_, &QPushButton::clicked, this, &ChartInstallPage::btnReturnClick);
    connect(btnDBOverride_, &QPushButton::clicked, this, &ChartInstallPage::btnDBOverrideClick);
    // The activated signal comes from the user's choice, not from setCurrentIndex(), so opening
    // the step does not read a medium. It also comes when the same drive is picked again, which
    // lets a changed disc be read.
    connect(driveSelect_, &QComboBox::activated, this, &ChartInstallPage::DriveSelectChange);
    // Clicks alone reach the handler; a row made current by code, as after an operation, does not
    // select a chart set in the manager.
    connect(listInstalledDBs_, &QListWidget::itemClicked, this, [this] { ListInstalledDBsClick(); });
    connect(btnDBExecute_, &QPushButton::clicked, this, &ChartInstallPage::btnDBExecuteClick);
    connect(btnStartGeoDBAdmin_, &QPushButton::clicked, this, &ChartInstallPage::btnStartGeoDBAdminClick);
    connect(btnNewColorFiles_, &QPushButton::clicked, this, &ChartInstallPage::btnNewColorFilesClick);

    // The callback holds this page's pointer, so the manager must not run an install or update
    // with it after the page is gone.
    manager_.setProgress([this](int percent) { SetWaitProgress(percent); });
    pagesDB_->setCurrentWidget(tabDBMain_);
    TabDBMainShow();
}

void ChartInstallPage::setMonitorTypeSource(std::function<QString()> source)
{
    monitorType_ = std::move(source);
    ShowMonitorType();
}

void ChartInstallPage::ShowMonitorType()
{
    // Without a source the label keeps its text. The source is asked anew on each call, so its
    // answer may change while the page is open.
    if (monitorType_) txMonitor_->setText(monitorType_());
}

// Gives -1 for a letter that is not in the list; DriveSelectChange() ignores that index because it
// has no data.
int ChartInstallPage::driveIndex(char letter) const { return driveSelect_->findData(QChar(letter)); }

void ChartInstallPage::TabDBMainShow()
{
    imgMapsInstalled_->setVisible(manager_.databasesInstalled());
    // The first install puts the chart engine in as well.
    btnInstallMaps_->setEnabled(true);
    QString status;
    // The engine is tested first, since without it the manager does not read the list and an empty
    // list would say nothing about installed sets.
    if (!manager_.engineInstalled()) {
        status = QStringLiteral("The chart engine is not installed; it is installed with the first chart database.");
    } else if (manager_.databases().empty()) {
        status = QStringLiteral("Chart engine installed; no chart database installed.");
    } else {
        status =
            QStringLiteral("Chart engine installed; %1 chart database(s) installed.").arg(manager_.databases().size());
    }
    statusText_->setText(status);
}

void ChartInstallPage::btnInstallMapsClick()
{
    pagesDB_->setCurrentWidget(tabDBDB_);
    TabDBDBShow();
}

void ChartInstallPage::btnReturnClick()
{
    // The step is refreshed on return, so sets installed or removed meanwhile show in the status
    // text.
    pagesDB_->setCurrentWidget(tabDBMain_);
    TabDBMainShow();
}

void ChartInstallPage::FillInstalledList()
{
    listInstalledDBs_->clear();
    for (const auto& d : manager_.databases()) {
        // Gives "World (12)" or "World (12,Default)". ListInstalledDBsClick() and
        // btnDBExecuteClick() get the name back by cutting at the last "(", so a change to this
        // format must be made there too.
        listInstalledDBs_->addItem(QString::fromStdString(d.name) + QStringLiteral(" (") + QString::number(d.edition) +
                                   (d.isDefault ? QStringLiteral(",Default") : QString()) + QStringLiteral(")"));
    }
}

void ChartInstallPage::TabDBDBShow()
{
    // The step opens in medium mode; btnDBExecuteClick() saves the flag before it calls this
    // method and restores the choosing mode afterwards.
    choosing_ = false;
    // With several drives the second one is preset, otherwise the single one. This just sets what
    // the box shows; the medium is read once the user picks a drive.
    if (driveSelect_->count() > 1) {
        driveSelect_->setCurrentIndex(1);
    } else if (driveSelect_->count() > 0) {
        driveSelect_->setCurrentIndex(0);
    }
    // Without this the options of an earlier medium or selection would appear again before a new
    // choice is made.
    manager_.setState(kNothingSelected);
    // In medium mode the list is for information, so its entries cannot be selected and its
    // background is that of a button.
    listInstalledDBs_->setSelectionMode(QAbstractItemView::NoSelection);
    listInstalledDBs_->setStyleSheet(QStringLiteral("QListWidget { background: palette(button); }"));
    driveSelect_->show();
    btnDBOverride_->hide();
    if (manager_.databases().empty()) {
        listInstalledDBs_->hide();
        installedMaps_->setText(QStringLiteral("No chart databases installed."));
    } else {
        listInstalledDBs_->show();
        installedMaps_->setText(QStringLiteral("Installed Databases"));
        FillInstalledList();
        listInstalledDBs_->clearSelection();
    }
    UpdateDatabasePage();
}

void ChartInstallPage::btnDBOverrideClick()
{
    // Switches from the medium to the installed list. The manager's state is not touched here, so
    // no options appear until an entry is clicked.
    choosing_ = true;
    driveSelect_->hide();
    btnDBOverride_->hide();
    listInstalledDBs_->setSelectionMode(QAbstractItemView::SingleSelection);
    listInstalledDBs_->setStyleSheet(QString());
    listInstalledDBs_->clearSelection();
    // Clearing the selection leaves the current item in place, so the current row is reset as
    // well.
    listInstalledDBs_->setCurrentRow(-1);
    label38_->setText(QStringLiteral("Select a Database"));
    label37_->setText(QStringLiteral("Select an installed chart database."));
    imgCDReadError_->hide();
    foundHeader_->hide();
    foundText_->hide();
}

void ChartInstallPage::DriveSelectChange(int index)
{
    const QVariant data = driveSelect_->itemData(index);
    // An index without data, such as -1, leaves the medium path, the state and the page as they
    // were.
    if (!data.isValid()) return;
    const QString root = data.toChar() + QStringLiteral(":\\");
    manager_.setMediumPath(root.toStdString());
    // Reading sets the state, so it has to follow the new medium path and come before the test
    // below.
    manager_.ReadMediaDatabase();
    if (manager_.state() == kNoDatabaseFound) {
        // The medium's root holds none: each of its entries in turn.
        if (const auto real = folder_.resolve(root)) {
            // The search goes one level deep and in name order, so with two chart sets side by
            // side the first by name is taken. Files are tried as well as folders, hidden and
            // system entries included.
            const QStringList entries = QDir(*real).entryList(
                QStringList{QStringLiteral("*.*"), QStringLiteral("*")},
                QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
            for (const QString& entry : entries) {
                // Keeps the program's path form: the root "E:\" and an entry "CHARTS" give
                // "E:\CHARTS".
                manager_.setMediumPath((root + entry).toStdString());
                manager_.ReadMediaDatabase();
                // Stopping here leaves the medium path on the matching entry, which is the path
                // that Install() and Update() use later.
                if (manager_.state() != kNoDatabaseFound) break;
            }
        }
    }
    UpdateDatabasePage();
}

void ChartInstallPage::ListInstalledDBsClick()
{
    // In medium mode the selection belongs to the medium, so a click on the list must not replace
    // it.
    if (!choosing_) return;
    const QListWidgetItem* item = listInstalledDBs_->currentItem();
    // The current item need not be selected, so both are tested before its name is used.
    if (!item || !item->isSelected()) return;
    const QString text = item->text();
    // The last parenthesis is the one FillInstalledList() added, so a name with its own survives:
    // "Coast (North) (7)" gives "Coast (North)".
    const int paren = text.lastIndexOf('(');
    const QString name = (paren > 0 ? text.left(paren) : text).trimmed();
    if (!name.isEmpty()) manager_.SelectInstalled(name.toStdString());
    UpdateDatabasePage();
}

void ChartInstallPage::UpdateDatabasePage()
{
    if (choosing_) {
        label38_->setText(QStringLiteral("Select a Database"));
        label37_->setText(QStringLiteral("Select an installed chart database."));
        driveSelect_->hide();
    } else {
        label38_->setText(QStringLiteral("Read Chart Database CD"));
        label37_->setText(QStringLiteral("Select the CD-ROM drive."));
        driveSelect_->show();
    }
    // Everything optional is hidden first and the state's own widgets are shown after that, so
    // nothing from the previous state stays behind.
    for (QWidget* w :
         {static_cast<QWidget*>(imgCDReadValid_), static_cast<QWidget*>(imgCDReadError_),
          static_cast<QWidget*>(foundHeader_), static_cast<QWidget*>(foundText_), static_cast<QWidget*>(alternatives_),
          static_cast<QWidget*>(btnDBExecute_), divider_, static_cast<QWidget*>(btnDBOverride_)})
        w->hide();
    for (int i = 0; i < 4; ++i) {
        options_[i]->hide();
        optionLabels_[i]->hide();
    }
    // The protected case below replaces this text, so it is put back on each update.
    optionLabels_[3]->setText(QStringLiteral("Set this Database as default."));

    // Shows option i with its label. When several calls preselect, the last one wins: offer(2,
    // true) followed by offer(3, true) leaves "Set as Default" checked.
    auto offer = [this](int i, bool preselect) {
        options_[i]->show();
        optionLabels_[i]->show();
        if (preselect) options_[i]->setChecked(true);
    };
    const bool isDefault = manager_.selectedIsDefault();
    const int state = manager_.state();
    QString text;
    switch (state) {
    case kNotInstalled:
        offer(0, true);
        text = QStringLiteral("This Database has not been installed yet.");
        break;
    case kSameEdition: {
        static const QStringList protectedNames{QStringLiteral("ENC"), QStringLiteral("World"),
                                                QStringLiteral("ChartletsBase"), QStringLiteral("Professional+")};
        // These sets cannot be removed from the installed list, but they can when the same edition
        // is read from a medium, since choosing_ is then false.
        if (choosing_ && protectedNames.contains(QString::fromStdString(manager_.selectedName()))) {
            if (isDefault) {
                optionLabels_[3]->setText(
                    QStringLiteral("This database is protected. In order to remove this "
                                   "database, you must insert the chart CD."));
                // Just the label is shown, as an explanation. With no visible button checked,
                // Start does nothing for a protected set that is already the default.
                optionLabels_[3]->show();
            } else {
                offer(3, true);
            }
        } else {
            offer(2, true);
            if (!isDefault) offer(3, true);
        }
        text = QStringLiteral("This Database has already been installed.");
        break;
    }
    // Update is offered for this state alone; an older medium gets no option that would put its
    // edition in place of the installed one.
    case kNewerEdition:
        offer(1, true);
        offer(2, false);
        if (!isDefault) offer(3, true);
        text = QStringLiteral("This Database is a newer edition of an installed DB.");
        break;
    case kOlderEdition:
        offer(2, true);
        if (!isDefault) offer(3, true);
        text = QStringLiteral("This Database is an older edition of an installed DB.");
        break;
    case kNoDatabaseFound:
        foundHeader_->setText(QStringLiteral("No Chart Database Found"));
        foundText_->setText(QStringLiteral("The specified drive does not contain any Databases."));
        foundHeader_->show();
        foundText_->show();
        imgCDReadError_->show();
        // Choosing from the list makes sense only when it has entries, so the button stays hidden
        // otherwise.
        if (!manager_.databases().empty()) btnDBOverride_->show();
        // Returns before the common part below, so the tick, the option heading and Start stay
        // hidden.
        return;
    // With nothing selected, the page keeps just its headings, the list and, in medium mode, the
    // drive box.
    default: return;
    }
    // Common to the four states that have a chart set, whether found on a medium or chosen from
    // the list.
    imgCDReadValid_->show();
    alternatives_->show();
    btnDBExecute_->show();
    divider_->show();
    foundHeader_->setText((choosing_ ? QStringLiteral("Selected: ") : QStringLiteral("Found: ")) +
                          QString::fromStdString(manager_.selectedName()) + QStringLiteral("(") +
                          QString::number(manager_.selectedEdition()) + QStringLiteral(")"));
    foundText_->setText(text);
    foundHeader_->show();
    foundText_->show();
}

void ChartInstallPage::ShowResult(int code, int operation)
{
    // A code out of range, or one without a text for this operation, falls back to row 1, which is
    // filled for all four operations. Code 3 with kRemove has no text, so the unknown removal
    // error is shown.
    if (code < 0 || code > 7 || !kResultTexts[code][operation]) code = 1;
    // The title follows the code after the fallback, so a replaced code is reported as an error.
    hooks_.message(QString::fromLatin1(code == 0 ? kDoneTitle : kErrorTitle),
                   QString::fromLatin1(kResultTexts[code][operation]));
}

void ChartInstallPage::btnDBExecuteClick()
{
    // Name and edition are copied as text first, because the messages and the signal need them
    // while the manager is being changed.
    const QString name = QString::fromStdString(manager_.selectedName());
    const QString edition = QString::number(manager_.selectedEdition());
    // A hidden radio button can still be checked from an earlier state, so visibility is tested
    // too; otherwise Start could run an action that is not on offer.
    auto chosen = [this](int i) { return options_[i]->isChecked() && options_[i]->isVisible(); };
    if (chosen(0)) {
        ShowWaitWindow(QStringLiteral("Installing ") + name + QStringLiteral("(") + edition + QStringLiteral(")"),
                       QStringLiteral("The chart Database is being copied to harddisk and registered. This operation "
                                      "may take a few minutes, please wait."));
        const int code = manager_.Install();
        // The wait window goes and the main window returns before the result is shown, so the
        // message does not appear over a hidden window.
        HideWaitWindow();
        // Sent on success alone and before the message, so receivers do not wait for the user to
        // close the box.
        if (code == 0) emit chartSetInstalled(name);
        ShowResult(code, kInstall);
    } else if (chosen(1)) {
        // The medium decides the wording alone; both cases go on to the same Update() call.
        const QString warning = manager_.mediumHoldsUpdatesOnly()
            ? QStringLiteral(
                  "The updates on this medium will be added to the installed chart database; the "
                  "database will not be replaced by a new edition. Continue?")
            : QStringLiteral("The installed chart database will be replaced by the new edition. Continue?");
        // Declining returns before the refresh, so the options and the selection stay ready for
        // another try.
        if (!hooks_.question(QStringLiteral("WARNING"), warning)) return;
        ShowWaitWindow(QStringLiteral("Updating ") + name + QStringLiteral(" to ") + edition,
                       QStringLiteral("The chart database is being updated to the new edition. This operation may "
                                      "take a few minutes, please wait."));
        const int code = manager_.Update();
        HideWaitWindow();
        ShowResult(code, kUpdate);
    } else if (chosen(3)) {
        // Runs without a question or wait window.
        ShowResult(manager_.SetDefault(), kSetDefault);
    } else if (chosen(2)) {
        if (!hooks_.question(QStringLiteral("WARNING"),
                             QStringLiteral("The chart database will be erased from the harddisk. Continue?")))
            return;
        ShowResult(manager_.Remove(), kRemove);
    } else {
        // No visible option is checked, so there is nothing to run or refresh.
        return;
    }
    // Refreshed as when shown, keeping the mode (and a chosen list entry).
    const QString current = listInstalledDBs_->currentItem() ? listInstalledDBs_->currentItem()->text() : QString();
    const bool choosing = choosing_;
    TabDBDBShow();
    if (choosing) {
        // Puts the step back into choosing mode and clears the current row, so the entry has to be
        // looked up after this call.
        btnDBOverrideClick();
        const int paren = current.lastIndexOf('(');
        const QString wanted = (paren > 0 ? current.left(paren) : current).trimmed();
        for (int i = 0; i < listInstalledDBs_->count(); ++i) {
            const QString t = listInstalledDBs_->item(i)->text();
            // Names are compared rather than whole texts, since the part in parentheses may have
            // changed: "World (12)" becomes "World (12,Default)" once it is made the default.
            // After a removal nothing matches and no row is current.
            if (t.left(t.lastIndexOf('(')).trimmed() == wanted && !wanted.isEmpty())
                listInstalledDBs_->setCurrentRow(i);
        }
        listInstalledDBs_->setFocus();
    }
    // The options go away after an operation, and the user has to click the entry or pick the
    // drive again before the next one.
    manager_.setState(kNothingSelected);
    UpdateDatabasePage();
}

void ChartInstallPage::ShowWaitWindow(const QString& header, const QString& text)
{
    // The main window stays hidden until HideWaitWindow(), so each call here needs that call after
    // it, on failure too.
    if (mainWindow_) mainWindow_->hide();
    wait_->header()->setText(header);
    wait_->text()->setText(text);
    wait_->show();
    // The copy runs on this thread and the window only paints once the
    // window system has shown it: wait for that (a second at most), or the
    // window stays blank with its bar until the copy is over.
    QElapsedTimer shown;
    shown.start();
    do {
        // User input is held back during the wait, so a second click on Start cannot begin another
        // operation from inside this loop.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    } while (!(wait_->windowHandle() && wait_->windowHandle()->isExposed()) && shown.elapsed() < 1000);
    // Draws at once; an ordinary update would wait for the event loop, which does not run again
    // until the copy is over.
    wait_->repaint();
}

void ChartInstallPage::HideWaitWindow()
{
    wait_->hide();
    // No main window need be set; the wait window then works alone.
    if (mainWindow_) mainWindow_->show();
}

void ChartInstallPage::SetWaitProgress(int percent)
{
    // Reports that arrive while the window is hidden, or that lie outside 0 to 100, are dropped,
    // so the bar keeps its last value.
    if (!wait_->isVisible() || percent < 0 || percent > 100) return;
    wait_->bar()->setValue(percent);
    // The copy occupies the GUI thread, so the bar and window are redrawn directly instead of
    // through the event loop.
    wait_->bar()->repaint();
    wait_->repaint();
}

void ChartInstallPage::btnStartGeoDBAdminClick()
{
    if (!hooks_.question(QStringLiteral("Attention"),
                         QStringLiteral("We recommend that you use the VOLDRA Setup program to install chart "
                                        "Databases. \n\nContinue starting C-Map GeoDatabase Administrator?")))
        return;
    // Stays false when the engine is missing, the program cannot be run or its listing fails;
    // these cases share the one message at the end.
    bool started = false;
    if (manager_.engineInstalled()) {
        // The configured administrator command, started on its own; else the
        // engine's administrator beside this program, whose list of chart
        // databases shows in a window of this program.  Both work in the
        // engine folder.
        QString engineFolder = folder_.resolve(manager_.engineFolder()).value_or(folder_.root());
        // An engine folder that resolves but does not exist would be no use as a working folder,
        // so the program folder takes its place.
        if (!QDir(engineFolder).exists()) engineFolder = folder_.root();
        // The manager gives no access to its own store, so one is opened here at the program
        // folder's default location.
        platform::RegistryStore registry(platform::RegistryStore::defaultFolder(folder_));
        const std::string configured = ReadRegistryString(registry, chartengine::kEngineKey, "Administrator");
        if (!configured.empty()) {
            // Splitting respects quotes, so a command such as "/opt/my tools/admin" -x gives that
            // program path and the single argument -x.
            QStringList command = QProcess::splitCommand(QString::fromStdString(configured));
            const QString program = command.isEmpty() ? QString() : command.takeFirst();
            const QFileInfo info(program);
            // A configured command that is not an executable file ends in the error message; the
            // administrator beside this program is not tried instead.
            if (info.isFile() && info.isExecutable()) started = hooks_.startProgram(program, command, engineFolder);
        } else {
            const QString program = QDir(hooks_.installationFolder).filePath(QStringLiteral("chartadmin"));
            const QFileInfo info(program);
            if (info.isFile() && info.isExecutable()) {
                // Waits for the listing to finish, unlike the configured command, which is left
                // running.
                const std::optional<QString> listed = hooks_.runProgram(
                    program, {QStringLiteral("--root"), folder_.root(), QStringLiteral("list")}, engineFolder);
                // An empty listing is still a success and opens the window with its "no chart
                // databases" text; nullopt alone counts as a failure.
                if (listed) {
                    ShowAdministratorList(listed->split(QLatin1Char('\n'), Qt::SkipEmptyParts));
                    started = true;
                }
            }
        }
    }
    if (!started)
        hooks_.message(QString::fromLatin1(kErrorTitle),
                       QStringLiteral("Could not start C-Map GeoDatabase Administrator."));
}

void ChartInstallPage::ShowAdministratorList(const QStringList& chartSets)
{
    // The window is built once and then reused. As a child of the page it is deleted with it.
    if (!admin_) {
        admin_ = new QDialog(this);
        admin_->setObjectName(QStringLiteral("GeoDBAdmin"));
        admin_->setWindowTitle(QStringLiteral("C-Map GeoDatabase Administrator"));
        auto* v = new QVBoxLayout(admin_);
        auto* header = new QLabel(admin_);
        header->setObjectName(QStringLiteral("AdminHeader"));
        v->addWidget(header);
        auto* list = new QListWidget(admin_);
        list->setObjectName(QStringLiteral("AdminChartSets"));
        v->addWidget(list);
        auto* close = new QPushButton(QStringLiteral("Close"), admin_);
        close->setObjectName(QStringLiteral("AdminClose"));
        connect(close, &QPushButton::clicked, admin_, &QDialog::close);
        v->addWidget(close, 0, Qt::AlignRight);
        admin_->resize(360, 280);
    }
    // The widgets are found by the object names given above, so a name changed in one place must
    // be changed in the other, or the pointers here are null.
    auto* header = admin_->findChild<QLabel*>(QStringLiteral("AdminHeader"));
    auto* list = admin_->findChild<QListWidget*>(QStringLiteral("AdminChartSets"));
    header->setText(chartSets.isEmpty() ? QStringLiteral("No chart databases installed.")
                                        : QStringLiteral("Installed chart databases:"));
    // Entries from an earlier listing would otherwise stay in the reused window.
    list->clear();
    // Trimming also removes a carriage return left at the end of a line after the split at "\n".
    for (const QString& name : chartSets) list->addItem(name.trimmed());
    // The window does not block the page, so it may already be open behind it; raising and
    // activating it brings it to the front.
    admin_->show();
    admin_->raise();
    admin_->activateWindow();
}

void ChartInstallPage::btnNewColorFilesClick()
{
    // The target folder is made before a file is asked for, so the user does not pick a file that
    // has nowhere to go.
    const auto real = folder_.ensureFolder(QStringLiteral("Color\\"));
    if (!real) {
        hooks_.message(
            QString::fromLatin1(kErrorTitle),
            QStringLiteral("Color Calibration directory does not exist, and setup was unable to create it."));
        return;
    }
    const QString file = hooks_.openColourFile();
    // A cancelled dialog skips the installation without a message and goes on to the refresh at
    // the end.
    if (!file.isEmpty()) {
        // The question comes before the archive is unpacked, because its files replace those in
        // the folder; declining leaves them as they are.
        if (!hooks_.question(QStringLiteral("Attention"),
                             QStringLiteral("This will overwrite the current color calibration files. Are you sure?")))
            return;
        QString error;
        if (UnzipColorCalibration(file, *real, &error)) {
            hooks_.message(QString::fromLatin1(kDoneTitle),
                           QStringLiteral("The color calibration files have been updated."));
        } else {
            hooks_.message(QString::fromLatin1(kErrorTitle),
                           QStringLiteral("Setup was unable to install the color calibration file. Send it to Orvang "
                                          "AS for diagnosis."));
        }
    }
    // The monitor source is asked again after success, failure or a cancelled file dialog.
    ShowMonitorType();
}

}  // namespace setup
