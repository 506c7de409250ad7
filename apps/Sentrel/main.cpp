// Sentrel: relays NMEA sentences from up to 24 serial ports to four TCP or
// UDP outputs.  One copy runs per program folder; it starts minimised.
#include "apps/Sentrel/relay_options.h"
#include "apps/Sentrel/relay_window.h"

#include "platform/paths.h"
#include "platform/port_map.h"
#include "platform/single_instance.h"
#include "platform/termination.h"
#include "relay/host_caption.h"
#include "relay/serial_relay_port.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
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
    if (!instance.acquire()) return 0;

    try {
        const QString settingsPath = folder.resolve(".\\nmea24.res").value_or(folder.root() + "/nmea24.res");
        sentrel::TForm1 form(settingsPath, relay::serialPortOpener(platform::PortMap(folder.root())), options.outputs);
        QObject::connect(&instance, &platform::SingleInstance::closeRequested, &form, &QWidget::close);
        // SIGTERM and SIGINT end the event loop, so the window stores the
        // settings and closes the ports as on a normal close.
        platform::onTerminationSignal(&app, [&app] { app.quit(); });
        form.FormShow();
        form.showMinimized();
        return app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, title, QString::fromLocal8Bit(e.what()));
        return 1;
    }
}
