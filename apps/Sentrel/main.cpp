// Sentrel: relays NMEA sentences from up to 24 serial ports to four TCP or
// UDP outputs.  One copy runs per program folder; it starts minimised.
#include "apps/Sentrel/relay_options.h"
#include "apps/Sentrel/relay_window.h"

#include "platform/paths.h"
#include "platform/port_map.h"
#include "platform/single_instance.h"
#include "relay/host_caption.h"
#include "relay/serial_relay_port.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <exception>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int quitPipe[2] = {-1, -1};

void onTerminate(int)
{
    const char byte = 1;
    (void)!::write(quitPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so that the window stores the
// settings and closes the ports as on a normal close.
void quitOnTerminate(QApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, quitPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] { app.quit(); });
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString title = QString::fromLatin1(relay::kApplicationTitle);
    QApplication::setApplicationName(title);
    QApplication::setApplicationDisplayName(title);

    sentrel::RelayOptions options;
    QString error;
    if (!sentrel::parseRelayOptions(QApplication::arguments(), options, error)) {
        std::fprintf(stderr, "Sentrel: %s\n", qPrintable(error));
        return 2;
    }
    const platform::ProgramFolder folder(options.root);
    platform::setProgramFolder(folder);

    // A second copy ends at once, without a message.
    platform::SingleInstance instance(title, folder.root());
    if (!instance.acquire())
        return 0;

    try {
        const QString settingsPath = folder.resolve(".\\nmea24.res").value_or(folder.root() + "/nmea24.res");
        sentrel::TForm1 form(settingsPath, relay::serialPortOpener(platform::PortMap(folder.root())),
                             options.outputs);
        QObject::connect(&instance, &platform::SingleInstance::closeRequested, &form, &QWidget::close);
        quitOnTerminate(app);
        form.FormShow();
        form.showMinimized();
        return app.exec();
    } catch (const std::exception &e) {
        QMessageBox::critical(nullptr, title, QString::fromLocal8Bit(e.what()));
        return 1;
    }
}
