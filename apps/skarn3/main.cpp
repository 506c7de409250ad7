// skarn3: the chart display and navigation program.  The composition root:
// it refuses a second copy and a running setup program, shows the splash,
// builds the program's models (bridge::MainProgram) and the main window,
// wires the outside effects and runs the event loop until the switch-off.
#include "apps/skarn3/program_options.h"

#include "bridge/presentation/radar_runtime.h"
#include "bridge/program/main_program.h"
#include "chart/map_view.h"
#include "mainwindow/chart_canvas.h"
#include "mainwindow/main_window.h"
#include "mainwindow/outside_widgets.h"
#include "mainwindow/splash.h"

#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/single_instance.h"
#include "platform/sound.h"
#include "platform/termination.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QSaveFile>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>

namespace {

constexpr char kTitle[] = "VOLDRA";
constexpr char kSetupTitle[] = "VOLDRA Setup";
// The process is gone this long after its switch-off at the latest: it ends
// in well under a second, a loaded machine's teardown in one or two.
constexpr std::chrono::seconds kEndAfterSwitchOff{5};

void printLine(const QString& line) { std::fprintf(stderr, "skarn3: %s\n", qPrintable(line)); }

// The configured power-off command: [Program] PowerOffCommand of
// "Skarnelo.ini", program and arguments separated by blanks; none by default.
QStringList powerOffCommand(const platform::ProgramFolder& folder)
{
    const auto path = folder.resolve(".\\Skarnelo.ini");
    if (!path) return {};
    platform::IniFile ini(*path);
    const QString text = QString::fromStdString(ini.readString("Program", "PowerOffCommand", ""));
    return QProcess::splitCommand(text);
}

// What the picture of the main window should show, for a check of the
// picture itself (the demo's): where the chart is drawn, where the own ship
// is and in which colour, what the navigation readouts say, and any text
// that is a bare "!" (a text the language file did not give).
void reportPicture(mainwindow::MainWindow& window, bridge::MainProgram& program)
{
    const QWidget* canvas = window.canvas();
    const QPoint corner = canvas->mapTo(&window, QPoint(0, 0));
    printLine(QStringLiteral("picture chart area: %1,%2,%3,%4")
                  .arg(corner.x())
                  .arg(corner.y())
                  .arg(canvas->width())
                  .arg(canvas->height()));
    QPointF at;
    chart::MapView* view = program.mainView();
    if (program.requests().OwnPosKnown && view && view->GeoToScreen(program.OwnPosNrm(), at)) {
        const QPoint p = canvas->mapTo(&window, at.toPoint());
        printLine(QStringLiteral("picture own ship: %1,%2,14,%3")
                      .arg(p.x())
                      .arg(p.y())
                      .arg(program.colours().table().colour(21).name()));
    } else {
        printLine(QStringLiteral("picture own ship: not known"));
    }
    for (const char* name : {"txLat", "txLon", "txCOG", "txSOG", "txHDT", "txDpt", "txGPS"}) {
        const QLabel* label = window.readout(QString::fromLatin1(name));
        printLine(QStringLiteral("readout %1: %2").arg(QString::fromLatin1(name), label ? label->text() : QString()));
    }
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&window)) continue;
        QString text = w->toolTip();
        if (const auto* b = qobject_cast<const QAbstractButton*>(w); b && b->text().trimmed() == QStringLiteral("!"))
            text = b->text();
        if (const auto* l = qobject_cast<const QLabel*>(w); l && l->text().trimmed() == QStringLiteral("!"))
            text = l->text();
        if (const auto* g = qobject_cast<const QGroupBox*>(w); g && g->title().trimmed() == QStringLiteral("!"))
            text = g->title();
        if (text.trimmed() == QStringLiteral("!"))
            printLine(QStringLiteral("picture text \"!\": %1").arg(w->objectName()));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString title = QString::fromLatin1(kTitle);
    QApplication::setApplicationName(title);
    QApplication::setApplicationDisplayName(title);

    skarn3::ProgramOptions options;
    QString error;
    if (!skarn3::parseProgramOptions(QApplication::arguments(), options, error)) {
        printLine(error);
        return 2;
    }
    const platform::ProgramFolder folder =
        options.root.isEmpty() ? platform::ProgramFolder() : platform::ProgramFolder(options.root);
    platform::setProgramFolder(folder);

    mainwindow::WidgetMessageBoxes widgetBoxes;
    bridge::LoggedMessageBoxes loggedBoxes(printLine);
    bridge::IMessageBoxes& boxes = options.unattended ? static_cast<bridge::IMessageBoxes&>(loggedBoxes)
                                                      : static_cast<bridge::IMessageBoxes&>(widgetBoxes);

    // A second copy ends at once, silently.
    if (platform::SingleInstance::isRunning(title, folder.root())) return 0;
    // The setup program owns the settings while it runs.
    if (platform::SingleInstance::isRunning(QString::fromLatin1(kSetupTitle), folder.root())) {
        boxes.show({QStringLiteral("Error !"), QStringLiteral("Stop Setup and try again!"), bridge::BoxIcon::Warning});
        return 0;
    }
    platform::SingleInstance instance(title, folder.root());
    if (!instance.acquire()) {
        if (instance.status() != platform::SingleInstance::Status::Failed) return 0;
        // Not another copy: the folder refuses the lock file (read-only, full).
        boxes.show({QStringLiteral("Error !"),
                    QStringLiteral("The program cannot start: its lock file cannot be made in the program folder "
                                   "(%1). Is the folder read-only?")
                        .arg(instance.lastError()),
                    bridge::BoxIcon::Error});
        return 1;
    }

    std::unique_ptr<mainwindow::Splash> splash;
    if (!options.noSplash) {
        splash = std::make_unique<mainwindow::Splash>();
        splash->show();
        QApplication::processEvents();
    }

    try {
        mainwindow::CursorPointer pointer;
        bridge::CommandPowerOff powerOff(powerOffCommand(folder));
        platform::SoundPlayer sound;
        bridge::ProgramServices services;
        services.boxes = &boxes;
        services.pointer = &pointer;
        services.powerOff = &powerOff;
        services.sound = &sound;
        services.log = options.unattended ? std::function<void(const QString&)>(printLine) : nullptr;
        if (const QScreen* screen = QGuiApplication::primaryScreen()) services.screen = screen->size();

        if (splash) splash->SetInfo(QStringLiteral("Create UI forms"));
        bridge::MainProgram program(folder, services);
        if (!options.monitorRoute.isEmpty() && !program.routes().monitorAtStartup(options.monitorRoute))
            printLine(QStringLiteral("--monitor-route: cannot read %1").arg(options.monitorRoute));
        if (options.radarOverlay) bridge::RadarOverlayAtStartup(program);
        mainwindow::MainWindow window(program, splash.release());
        int exitCode = 0;
        QObject::connect(&program, &bridge::MainProgram::quitRequested, &app, [&](int code) {
            exitCode = code;
            // The switch-off has written and closed what the program keeps:
            // the process ends within seconds, whatever a thread still waits on.
            bridge::EndProcessWithin(kEndAfterSwitchOff, code);
            window.close();
            app.exit(code);
        });
        // A close request from the keyboard relay or SIGTERM: the switch-off
        // without questions, never a power-off.
        QObject::connect(&instance, &platform::SingleInstance::closeRequested, &window,
                         [&program] { program.ExitExecute(bridge::SwitchOffCause::WindowClose); });
        platform::onTerminationSignal(&app, [&program] { program.ExitExecute(bridge::SwitchOffCause::Terminate); });

        // The picture is taken when the switch-off begins, before anything
        // goes, and every few seconds before when asked.  What it shows is
        // told first; then the picture replaces the file whole.
        const auto snapshot = [&] {
            const QImage picture = window.grabPicture();
            QSaveFile file(options.snapshot);
            if (!file.open(QIODevice::WriteOnly) || !picture.save(&file, "PNG")) {
                printLine(QStringLiteral("cannot write %1").arg(options.snapshot));
                return;
            }
            reportPicture(window, program);
            if (file.commit())
                printLine(QStringLiteral("picture of the main window: %1").arg(options.snapshot));
            else
                printLine(QStringLiteral("cannot write %1").arg(options.snapshot));
        };
        if (!options.snapshot.isEmpty()) {
            QObject::connect(&program, &bridge::MainProgram::switchingOff, &window, snapshot);
            if (options.snapshotSeconds > 0) {
                auto* every = new QTimer(&window);
                QObject::connect(every, &QTimer::timeout, &window, snapshot);
                QObject::connect(&program, &bridge::MainProgram::switchingOff, every, &QTimer::stop);
                every->start(options.snapshotSeconds * 1000);
            }
        }
        if (options.runSeconds > 0)
            QTimer::singleShot(options.runSeconds * 1000, &window,
                               [&] { program.ExitExecute(bridge::SwitchOffCause::Terminate); });

        window.show();
        program.formsCreated();
        app.exec();
        return exitCode;
    } catch (const std::exception& e) {
        printLine(QString::fromLocal8Bit(e.what()));
        return 1;
    }
}
