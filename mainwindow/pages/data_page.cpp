/*
 * Lets the navigator choose what data to save, load, send to the second station or archive, and
 * starts the run. The rules about which choices go together live in panel_: a click is handed to
 * it, its choices are worked out again with the host's context, and show() writes the result back
 * into the widgets. Execute reads those same choices, gets a path and, if needed, a chart area
 * through the host's callbacks, then builds a backup run from them and the program settings. A
 * missing area ends the call early, and Execute has to be called again once the area is drawn.
 */
#include "mainwindow/pages/data_page.h"

#include "bridge/program/station_runtime.h"

#include "bridge/program/main_program.h"
#include "bridge/voyage/past_track_choices.h"
#include "bridge/voyage/voyage_records.h"
#include "records/object_database.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace mainwindow {

namespace {

// The index is the button id that reaches the panel as the chosen function, so the order matters.
// show() also takes entry 2 from here to restore the label after "N/A".
const char* const kFunctionNames[] = {"Save data", "Load data", "To second ECDIS", "Move to archive"};
const char* const kKindNames[] = {"Tracks", "Routes", "Symbols", "Line/areas"};

// Midnight UTC at the start of the day: 1 January 1980 gives 315532800. Dates before 1970 become
// 0, since a negative count would wrap to a huge unsigned value.
std::uint32_t unixOf(const QDate& d)
{
    return std::uint32_t(std::max<qint64>(0, QDateTime(d, QTime(0, 0), Qt::UTC).toSecsSinceEpoch()));
}

// A dialog's time selection as the run filters by it.
routes::DialogTimeSpan spanOf(const bridge::TrackTimeSelection& s)
{
    routes::DialogTimeSpan span;
    span.from = std::uint32_t(std::max<std::int64_t>(0, s.from));
    span.to = std::uint32_t(std::max<std::int64_t>(0, s.to));
    span.after = std::uint32_t(std::max<std::int64_t>(0, s.after));
    // Equal ends mean no span was set, so the single after-date filters instead. From 100 to 200
    // uses the span; from 0 to 0 uses after.
    span.useAfter = s.from == s.to;
    return span;
}

}  // namespace

DataPage::DataPage(bridge::MainProgram& program, Host host, QWidget* parent)
    : QWidget(parent), program_(program), host_(std::move(host)), panel_(program.settings())
{
    setObjectName(QStringLiteral("TabData"));
    auto* function = new QGroupBox(QStringLiteral("Data function"), this);
    function->setObjectName(QStringLiteral("rgDataData"));
    functions_ = new QButtonGroup(function);
    auto* fl = new QVBoxLayout(function);
    for (int i = 0; i < 4; ++i) {
        auto* b = new QRadioButton(QString::fromLatin1(kFunctionNames[i]), function);
        b->setObjectName(QStringLiteral("rgDataData_%1").arg(i));
        functions_->addButton(b, i);
        fl->addWidget(b);
    }
    auto* info = new QPushButton(QStringLiteral("File Info"), this);
    info->setObjectName(QStringLiteral("btnDataInfo"));

    auto* selection = new QGroupBox(QStringLiteral("Selection"), this);
    selection->setObjectName(QStringLiteral("gbDataSelection"));
    all_ = new QRadioButton(QStringLiteral("All"), selection);
    all_->setObjectName(QStringLiteral("rbDataAll"));
    shown_ = new QRadioButton(QStringLiteral("Display selection"), selection);
    shown_->setObjectName(QStringLiteral("rbDataShown"));
    area_ = new QCheckBox(QStringLiteral("Limited area"), selection);
    area_->setObjectName(QStringLiteral("ckDataArea"));
    // From this date on ("copy_after", kept with the settings).
    copyFrom_ = new QDateEdit(QDate(1980, 1, 1), selection);
    copyFrom_->setObjectName(QStringLiteral("dtCopyFrom"));
    copyFrom_->setCalendarPopup(true);
    auto* sl = new QVBoxLayout(selection);
    sl->addWidget(all_);
    sl->addWidget(shown_);
    sl->addWidget(copyFrom_);
    sl->addWidget(area_);

    kinds_ = new QListWidget(this);
    kinds_->setObjectName(QStringLiteral("cklDataCopy"));
    // The row number is the kind's index for setKind() and show(), so the names must keep their
    // order. The signals are connected further down, so these first check marks do not reach the
    // panel.
    for (const char* name : kKindNames) {
        auto* item = new QListWidgetItem(QString::fromLatin1(name), kinds_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    kinds_->setMaximumHeight(80);
    auto* execute = new QPushButton(QStringLiteral("Execute"), this);
    execute->setObjectName(QStringLiteral("btnDataExecute"));

    auto* column = new QVBoxLayout(this);
    column->addWidget(function);
    column->addWidget(info);
    column->addWidget(selection);
    column->addWidget(kinds_);
    column->addWidget(execute);
    column->addStretch(1);

    connect(functions_, &QButtonGroup::idClicked, this, [this](int id) { rgDataDataClick(id); });
    // clicked comes only from the user, not from setChecked(), so show() can set these buttons
    // without a guard.
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(all_), static_cast<QAbstractButton*>(shown_),
                               static_cast<QAbstractButton*>(area_)})
        connect(b, &QAbstractButton::clicked, this, [this] { rbDataAllClick(); });
    // itemChanged also fires when code changes a check mark or a flag. Without the showing_ test,
    // show() would feed half-updated rows back into the panel and call itself again through
    // UpdateDataCopyChoices().
    connect(kinds_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (showing_) return;
        panel_.setKind(kinds_->row(item), item->checkState() == Qt::Checked);
        UpdateDataCopyChoices();
    });
    connect(copyFrom_, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        if (showing_ || !d.isValid()) return;
        panel_.setCopyAfterDate(d.year(), d.month(), d.day());
    });
    connect(execute, &QPushButton::clicked, this, [this] { btnDataExecuteClick(); });
    connect(info, &QPushButton::clicked, this, [this] { btnDataInfoClick(); });
    show(panel_.choices());
}

DataPage::~DataPage() = default;

void DataPage::showEvent(QShowEvent* event)
{
    // The settings may have changed since the page was made (the second
    // station's address is loaded after it): the choices are read again.
    panel_.load();
    show(panel_.choices());
    QWidget::showEvent(event);
}

// Writes the panel's choices into the widgets. showing_ stays set throughout, so that the list and
// date handlers ignore the changes made here; any early return added between must clear it.
void DataPage::show(const bridge::DataCopyChoices& c)
{
    showing_ = true;
    // An id with no button gives null, and the selection is then left as it is.
    if (QAbstractButton* b = functions_->button(c.function)) b->setChecked(true);
    functions_->button(bridge::DataToSecondStation)->setEnabled(c.transferAvailable);
    functions_->button(bridge::DataToSecondStation)
        ->setText(c.transferAvailable ? QString::fromLatin1(kFunctionNames[2]) : QStringLiteral("N/A"));
    all_->setChecked(c.all);
    shown_->setChecked(c.shown);
    shown_->setEnabled(c.shownEnabled);
    all_->setEnabled(c.allEnabled);
    area_->setChecked(c.area);
    area_->setEnabled(c.areaEnabled);
    copyFrom_->setVisible(c.dateVisible);
    // copyAfter counts days from 30 December 1899, with the time of day as the fraction. 29221.75
    // is floored to 29221, which is 1 January 1980. A count that gives no valid date leaves the
    // old one standing.
    if (const QDate day = QDate(1899, 12, 30).addDays(qint64(std::floor(c.copyAfter))); day.isValid())
        copyFrom_->setDate(day);
    for (int k = 0; k < 4; ++k) {
        QListWidgetItem* item = kinds_->item(k);
        item->setCheckState(c.kinds[std::size_t(k)] ? Qt::Checked : Qt::Unchecked);
        Qt::ItemFlags f = item->flags();
        item->setFlags(c.kindEnabled[std::size_t(k)] ? (f | Qt::ItemIsEnabled) : (f & ~Qt::ItemIsEnabled));
    }
    showing_ = false;
}

void DataPage::rgDataDataClick(int item)
{
    panel_.rgDataDataClick(item);
    UpdateDataCopyChoices();
}

void DataPage::rbDataAllClick()
{
    // All three states go over together, whichever button was clicked, so that the panel can
    // settle the combination.
    panel_.rbDataAllClick(all_->isChecked(), shown_->isChecked(), area_->isChecked());
    UpdateDataCopyChoices();
}

void DataPage::UpdateDataCopyChoices()
{
    // Without a host callback the panel decides on a default-built context.
    bridge::DataCopyContext context;
    if (host_.context) context = host_.context();
    panel_.UpdateDataCopyChoices(context);
    show(panel_.choices());
}

// Returns the run's result, or 0 when no run took place: a dialog was cancelled, the area is still
// to be drawn, or the database or message boxes are missing.
int DataPage::btnDataExecuteClick()
{
    const bridge::DataCopyChoices& c = panel_.choices();
    std::optional<std::array<std::int32_t, 4>> area;
    // An area is fetched only while "Limited area" is ticked, so one drawn earlier does not limit
    // a run over everything.
    if (c.area && host_.pickedArea) area = host_.pickedArea();
    if (panel_.needsArea(area.has_value())) {
        // The chart mouse draws the area and runs this again when it is done.
        if (!host_.requestArea) {
            if (host_.boxes)
                host_.boxes->showBox(routes::BoxKind::Warning, "No area can be drawn on the chart now.", "Area");
            return 0;
        }
        // The question is answered later through a callback, so this call ends without running
        // anything.
        askForArea();
        return 0;
    }
    panel_.setAreaPickPending(false);

    const QString root = program_.folder().root();
    const QString dataFolder = root + QStringLiteral("/Data");
    // Created before the file dialogs open, as they start in this folder.
    QDir().mkpath(dataFolder);
    QString path;
    switch (c.function) {
    case bridge::DataSave: {
        const auto chosen =
            host_.saveFile ? host_.saveFile(dataFolder, QStringLiteral("Skarnelo data|*.zip")) : std::nullopt;
        if (!chosen) return 0;
        // Only a save has its name adjusted to zip. A load keeps the chosen path, because its
        // filter offers lst files too.
        path = bridge::DataCopyPanel::withZip(*chosen);
        break;
    }
    case bridge::DataLoad: {
        const auto chosen = host_.openFile
            ? host_.openFile(dataFolder, QStringLiteral("Skarnelo data|*.zip|Import data|*.lst"))
            : std::nullopt;
        if (!chosen) return 0;
        path = *chosen;
        break;
    }
    case bridge::DataToSecondStation:
        QDir().mkpath(root + QStringLiteral("/Temp"));
        path = bridge::DataCopyPanel::transferFile(root);
        break;
    default: break;
    }
    // Both are dereferenced for the run below, so they are checked before it is built.
    records::ObjectDatabase* db = program_.database();
    if (!db || !host_.boxes) return 0;

    routes::BackupSelection sel;
    sel.selectionDate = unixOf(copyFrom_->date());
    const core::SetupRec& s = program_.settings();
    const int zone = bridge::ProgramZoneMinutes(s);
    const std::int64_t now = program_.voyage().nowUtcSeconds();
    sel.trackSpan = spanOf(bridge::PastTrackChoices::selection(s, now, zone));
    // The spans keep their defaults unless the symbol selection is fixed. Times before 1970 are
    // clamped to 0, as in unixOf().
    if (s.obj_sel_fixed) {
        // The symbol dialog's span and after-date; otherwise every object.
        sel.symbolSpan.from =
            std::uint32_t(std::max<std::int64_t>(0, bridge::PastTrackChoices::unixOfDateTime(s.obj_sel_from)));
        sel.symbolSpan.to =
            std::uint32_t(std::max<std::int64_t>(0, bridge::PastTrackChoices::unixOfDateTime(s.obj_sel_to)));
        sel.symbolSpan.after =
            std::uint32_t(std::max<std::int64_t>(0, bridge::PastTrackChoices::unixOfDateTime(s.obj_sel_after)));
    }
    sel.currentRouteId = program_.routes().current().Id;
    // The picked area comes in the order south, north, west, east. Without one, the selection's
    // own defaults stay.
    if (area) {
        sel.south = (*area)[0];
        sel.north = (*area)[1];
        sel.west = (*area)[2];
        sel.east = (*area)[3];
    }
    routes::BackupConfig config;
    config.programFolder = root;
    config.timeZoneOffsetMinutes = zone;
    config.routeReplication = program_.RouteReplication();
    // Kept as a member, replacing the previous run, so that its counts can still be read after
    // run(). The config is moved in and must not be used afterwards.
    run_ = std::make_unique<routes::BackupRestore>(*db, program_.settings(), program_.clock(), *host_.boxes,
                                                   std::move(config));
    const int result = run_->run(path, panel_.flags(), sel);
    // Everything but a save may have changed the objects on the chart. The redraw is requested
    // whatever the result, since a failed run may have done part of its work.
    if (c.function != bridge::DataSave) program_.requests().ChartRedrawReq = true;
    // Only a run with a nonzero result is sent, along with a summary of its counts, such as
    // "tracks:2 routes:1 symbols:0 lines:3 error:0".
    if (c.function == bridge::DataToSecondStation && result) {
        const routes::BackupCounts& n = run_->counts();
        program_.station().SendToSecondStation(path,
                                               QStringLiteral("tracks:%1 routes:%2 symbols:%3 lines:%4 error:%5")
                                                   .arg(n.tracks)
                                                   .arg(n.routes)
                                                   .arg(n.symbols)
                                                   .arg(n.lines)
                                                   .arg(n.errors));
    }
    if (c.function != bridge::DataMove) program_.pointerMoves().afterDataRun();
    return result;
}

void DataPage::askForArea()
{
    // One question at a time: a press while it stands is its own answer's.
    if (areaAsked_) return;
    bridge::BoxRequest box;
    box.caption = QStringLiteral("Area");
    // The language's own text comes first; if it is empty, the program's messages supply the same
    // section and number.
    box.text = program_.language().globalText("AuxText", "8");
    if (box.text.isEmpty()) box.text = program_.messages().text(QStringLiteral("AuxText"), 8);
    box.icon = bridge::BoxIcon::Warning;
    box.question = true;
    box.okCancel = true;
    // Set before asking, so that an answer given during ask() clears it last. Set afterwards, it
    // would stay on and block every later question.
    areaAsked_ = true;
    program_.boxes().ask(box, this, [this](bridge::BoxAnswer a) {
        areaAsked_ = false;
        // Any other answer leaves the page as it was, and the next Execute asks again.
        if (a != bridge::BoxAnswer::Ok && a != bridge::BoxAnswer::Yes) return;
        // OK: the navigator draws the area on the chart.
        panel_.setAreaPickPending(true);
        // The pending mark goes up first, so that it already stands if the host acts at once.
        // btnDataExecuteClick() takes it down when it gets past the area check.
        if (host_.requestArea) host_.requestArea();
    });
}

// Offers the text files in the data folder and passes the chosen one to the host for display. A
// cancelled dialog or a missing callback does nothing.
void DataPage::btnDataInfoClick()
{
    const QString folder = program_.folder().root() + QStringLiteral("/Data");
    const auto chosen = host_.openFile ? host_.openFile(folder, QStringLiteral("Data info files|*.txt")) : std::nullopt;
    if (chosen && host_.showInfoFile) host_.showInfoFile(*chosen);
}

}  // namespace mainwindow
