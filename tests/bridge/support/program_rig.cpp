/*
 * Prepares a program folder on disk and runs the main program's models on it without a real window
 * or machine effects. The folder functions write charts, settings and the replication marker, and
 * they have to run before make() builds the program on that folder. After that the rig takes the
 * place of the one-second timer: runTo() fires ticks until a stage is reached, and waitFor() keeps
 * the event loop going while the drawing threads work. startOnDemo() chains all of this for the
 * common case.
 */
#include "program_rig.h"

#include "tests/common/setup_wait.h"

#include "chart/map_view.h"
#include "chartengine/chart_library.h"
#include "core/settings.h"
#include "chartengine/engine_install.h"
#include "alarms/volume_manager.h"
#include "chartengine/s57_import.h"
#include "platform/registry_store.h"
#include "tools/demochart/cell_writer.h"
#include "tools/demochart/harbour.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>

#include <cstring>

namespace bridge_test {

// The engine keys go into the folder's registry first, because the chart library is then looked up
// from them. A failing step ends the work and leaves its name in `error`, or the cell writer's own
// text.
bool makeDemoChartSet(const QString& root, const std::string& set, std::string& error, const std::string& edition)
{
    const platform::ProgramFolder folder(root);
    platform::RegistryStore registry(platform::RegistryStore::defaultFolder(folder));
    if (!chartengine::installEngineKeys(registry, set)) {
        error = "registry";
        return false;
    }
    const std::string cells = root.toStdString() + "/cells";
    QDir().mkpath(QString::fromStdString(cells));
    demochart::CellOptions options;
    options.edition = edition;
    if (!demochart::writeCell(demochart::buildHarbour(), cells, options, error)) return false;
    chartengine::CatalogueManager importer(chartengine::libraryFromRegistry(registry, folder));
    if (importer.setTargetDatabase(set) != chartengine::S_OK) {
        error = "target";
        return false;
    }
    if (!chartengine::Succeeded(importer.import(cells + "/" + demochart::kCellName + ".000"))) {
        error = "import";
        return false;
    }
    return true;
}

// Keys installed with an empty set name select no set; the set is then created by name and nothing
// is imported into it.
bool makeEmptyChartSet(const QString& root, const std::string& set)
{
    const platform::ProgramFolder folder(root);
    platform::RegistryStore registry(platform::RegistryStore::defaultFolder(folder));
    if (!chartengine::installEngineKeys(registry, "")) return false;
    std::string error;
    return !chartengine::Failed(chartengine::libraryFromRegistry(registry, folder).create(set, &error));
}

void writeIni(const QString& root, const std::string& text)
{
    // Opening for writing only empties an existing file, so lines appended by other helpers must
    // come after this call.
    QFile f(root + QStringLiteral("/Skarnelo.ini"));
    if (f.open(QIODevice::WriteOnly)) f.write(text.data(), qint64(text.size()));
}

bool writeLoopbackTransfer(const QString& root, std::string& error)
{
    core::SetupRec rec = core::DefaultSetupRec();
    // Nine characters are the address without its terminator; the rest of the field stays as the
    // default record has it.
    std::memcpy(rec.transfer_ip, "127.0.0.1", 9);
    QString writeError;
    if (!core::WriteSetupRecFile(root + QStringLiteral("/dta4.res"), rec, &writeError)) {
        error = writeError.toStdString();
        return false;
    }
    // The marker stays empty: creating it is all that is done here.
    QFile marker(root + QStringLiteral("/SetRtReplicateActive.txt"));
    if (!marker.open(QIODevice::WriteOnly)) {
        error = "cannot write the replication marker";
        return false;
    }
    return true;
}

// The services hold pointers to the rig's own fakes, so the program must not outlive the rig; it
// is declared after them there and so is destroyed before them. A second call replaces the program
// but lets `quits` count on.
bridge::MainProgram& ProgramRig::make()
{
    bridge::ProgramServices services;
    services.boxes = &boxes;
    services.pointer = &pointer;
    services.powerOff = &power;
    services.delay = &delay;
    services.clock = &clock;
    if (systemClockSetter) {
        services.clock = nullptr;
        services.setRealTime = systemClockSetter;
    }
    // No sound card's mixer: a test never changes the machine's volume.
    services.mixer = [] { return std::unique_ptr<alarms::IMixer>(); };
    services.screen = QSize(1280, 1024);
    program = std::make_unique<bridge::MainProgram>(platform::ProgramFolder(root()), services);
    QObject::connect(program.get(), &bridge::MainProgram::quitRequested, [this](int) { ++quits; });
    program->setMainViewSize(QSize(800, 600));
    program->setOverviewSize(QSize(200, 150));
    return *program;
}

// The pointer returned belongs to the rig and is good until the next make().
bridge::MainProgram* ProgramRig::startOnDemo(const std::string& ini, std::string& error)
{
    if (!makeDemoChartSet(root(), "DEMO", error)) return nullptr;
    writeIni(root(), ini);
    bridge::MainProgram& p = make();
    p.formsCreated();
    if (!runTo(bridge::Stage::Maximised)) {
        error = "the start did not reach the maximised window: it stopped at stage " +
            std::to_string(static_cast<int>(p.stage())) +
            (p.viewFlags().FirstChartDrawn.load() ? "" : ", the first chart picture not drawn");
        return nullptr;
    }
    return &p;
}

// Needs a program from make(). No tick is fired when the stage is already reached, and after n
// ticks the answer is whatever stage the program stands at.
bool ProgramRig::runTo(bridge::Stage stage, int n)
{
    // The rig fires the one-second tick itself: the program's own timer
    // would add ticks whenever a wait runs the event loop, as many as the
    // seconds a loaded machine takes (a stage more than was asked for).
    program->scheduler().stop(bridge::Tick::S1);
    for (int i = 0; i < n && program->stage() != stage; ++i) {
        program->scheduler().fire(bridge::Tick::S1);
        // The views draw on their own threads: the first scene comes a little later.
        if (program->stage() == bridge::Stage::ChartsUp)
            waitFor([this] { return program->viewFlags().FirstChartDrawn.load(); }, voldra_test::kSetupWaitMs);
        // No real window reports that it was maximised, so the rig does. It does so only on the
        // way to Maximised, so a run to an earlier stage is not pushed past it.
        if (program->stage() == bridge::Stage::ControlsReady && stage == bridge::Stage::Maximised)
            program->windowMaximised(true);
    }
    return program->stage() == stage;
}

// The condition is tested before the clock, so one that already holds succeeds even with 0 ms and
// without running any event. Running the loop is what delivers the signals queued by other
// threads.
bool ProgramRig::waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

bool ProgramRig::chartTaken(bridge::MainProgram& p)
{
    chart::MapView* v = p.mainView();
    // Three things must agree: the view's front scene is current, no drawn notice is still
    // waiting, and the scene the program took has the same serial as the one in front.
    return v && v->frontSceneCurrent() && !p.viewFlags().MainViewDrawn && p.chartSceneTaken() == v->frontSceneSerial();
}

bool ProgramRig::overviewTaken(bridge::MainProgram& p)
{
    chart::MapView* v = p.overviewView();
    if (!v) return true;  // no overview, nothing to take
    return v->frontSceneCurrent() && !p.viewFlags().MiniViewDrawn && p.overviewSceneTaken() == v->frontSceneSerial();
}

bool ProgramRig::tickUntilPicture(int ms)
{
    // Each poll fires a tick, so ticks come every few milliseconds rather than every 100; their
    // number says nothing about the time passed. At least one is fired even when a picture is
    // already there.
    return waitFor(
        [this] {
            program->scheduler().fire(bridge::Tick::Ms100);
            return !program->chartPicture().isNull();
        },
        ms);
}

}  // namespace bridge_test
