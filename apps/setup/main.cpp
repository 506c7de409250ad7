// setup: the configuration program. Edits the settings that the main
// program reads at its next start, watches the serial ports and tests the
// network inputs. Never runs beside the main program or a second setup,
// and says so when started beside one.
#include "chartengine/s57_import.h"
#include "platform/folder_swap.h"
#include "platform/paths.h"
#include "platform/single_instance.h"
#include "platform/termination.h"
#include "setup/program_files.h"
#include "setup/setup_session.h"
#include "setup/setup_window.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    // Installing a chart database is most of this program's work.
    chartengine::growAllocatorHeapsInLargeSteps();
    QApplication app(argc, argv);
    const QString title = QString::fromLatin1(setup::kSetupTitle);
    QApplication::setApplicationName(title);
    QApplication::setApplicationDisplayName(title);

    QStringList arguments = QApplication::arguments();
    const QString root = platform::ProgramFolder::takeRootArgument(arguments);
    const platform::ProgramFolder folder = root.isEmpty() ? platform::ProgramFolder() : platform::ProgramFolder(root);
    platform::setProgramFolder(folder);

    // SIGTERM and SIGINT close the window, which stores the settings and
    // closes the ports as on a normal close. Installed first, so that a
    // signal that comes while the window is made waits for it.
    setup::SetupWindow* window = nullptr;
    QMessageBox* refusal = nullptr;  // the box that says why setup does not run
    platform::onTerminationSignal(&app, [&window, &refusal, &app] {
        if (refusal) refusal->reject();
        if (window) window->closeWithoutQuestion();
        app.quit();
    });

    // Another setup or the main program runs on this folder: the settings
    // are theirs now.  Said in a box and on standard error, then the end.
    // The other program's windows stay on top; the box is brought in front
    // of them once shown.
    const auto refuse = [&refusal](const QString& text) {
        std::fprintf(stderr, "setup: %s\n", qPrintable(text));
        std::fflush(stderr);
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Error !"), text);
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        QTimer::singleShot(0, &box, [&box] {
            box.raise();
            box.activateWindow();
        });
        refusal = &box;
        box.exec();
        refusal = nullptr;
        return 0;
    };
    const QString runsAlready = QStringLiteral("Setup is already running: close it and try again!");
    if (platform::SingleInstance::isRunning(title, folder.root())) return refuse(runsAlready);
    if (platform::SingleInstance::isRunning(QString::fromLatin1(setup::kMainProgramTitle), folder.root()))
        return refuse(QStringLiteral("Stop VOLDRA and try again!"));
    platform::SingleInstance instance(title, folder.root());
    if (!instance.acquire())
        return refuse(instance.status() == platform::SingleInstance::Status::HeldByAnother
                          ? runsAlready
                          : QStringLiteral("Setup cannot start: ") + instance.lastError());
    // A colour set swap cut short at the last run is settled before anything
    // reads or installs colours.
    {
        const auto color = folder.resolve("Color\\");
        const QString note =
            platform::resolveLeftOverSwap(color ? *color : QDir(folder.root()).filePath(QStringLiteral("Color")));
        if (!note.isEmpty()) qWarning("setup: %s", qPrintable(note));
    }
    // The program's own files, from beside this program into the program folder.
    QString installError;
    if (!setup::installProgramFiles(QCoreApplication::applicationDirPath(), folder.root(), &installError))
        qWarning("setup: %s", qPrintable(installError));

    try {
        // Closed by the user with changed settings: store them, leave them,
        // or go back to the window.
        setup::SetupWindowOptions options;
        options.askToSave = [](QWidget* parent) {
            using Answer = setup::SetupWindowOptions::CloseAnswer;
            QMessageBox box(QMessageBox::Question, QString::fromLatin1(setup::kSetupTitle),
                            QStringLiteral("The settings were changed. Save them before closing?"),
                            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
            box.setDefaultButton(QMessageBox::Save);
            const int answer = box.exec();
            return answer == QMessageBox::Save   ? Answer::Save
                : answer == QMessageBox::Discard ? Answer::Discard
                                                 : Answer::Cancel;
        };
        setup::SetupWindow form(folder, options);
        window = &form;
        QObject::connect(&instance, &platform::SingleInstance::closeRequested, &form,
                         &setup::SetupWindow::closeWithoutQuestion);
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            form.move(screen->availableGeometry().center() - form.rect().center());
        // The main program's forms stay on top of other windows: beside it
        // (on another program folder) this window opens in their layer, in
        // front of them, and leaves the layer once the user has turned from
        // it to another program.
        form.setWindowFlag(Qt::WindowStaysOnTopHint);
        QObject::connect(&app, &QGuiApplication::applicationStateChanged, &form,
                         [&form, wasActive = false](Qt::ApplicationState state) mutable {
                             if (state == Qt::ApplicationActive) {
                                 wasActive = true;
                                 return;
                             }
                             QWindow* w = form.windowHandle();
                             if (!wasActive || !w || !w->flags().testFlag(Qt::WindowStaysOnTopHint)) return;
                             w->setFlags(w->flags() & ~Qt::WindowStaysOnTopHint);
                         });
        form.show();
        form.raise();
        form.activateWindow();
        form.FormShow();
        app.exec();
        // Ended without closing the window (the session ends): the close
        // sequence still runs. The exit code is 0 in every case.
        form.closeWithoutQuestion();
        window = nullptr;
        return 0;
    } catch (const std::exception& e) {
        window = nullptr;
        QMessageBox::critical(nullptr, title, QString::fromLocal8Bit(e.what()));
        return 0;
    }
}
