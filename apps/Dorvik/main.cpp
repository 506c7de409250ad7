// Dorvik: the bridge keyboard relay.  Owns the keyboard's serial port,
// turns trackball and button frames into pointer input, passes key commands
// and keyboard texts through the keyboard mailbox, and sits in the tray.
// "/S" starts it hidden; "--root DIR" names the program folder.
#include "apps/Dorvik/dorvik_window.h"

#include "keyboard/x11/x11_pointer_sink.h"
#include "platform/paths.h"
#include "platform/port_map.h"
#include "platform/serial_port.h"
#include "platform/single_instance.h"
#include "platform/termination.h"

#include <QApplication>
#include <QScreen>

namespace {

keyboard::DesktopRect virtualDesktop()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {0, 0, 1024, 768};
    const QRect r = screen->virtualGeometry();
    return {r.x(), r.y(), r.width(), r.height()};
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Dorvik"));
    QApplication::setApplicationDisplayName(QString::fromLatin1(dorvik::kCaption));

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    const QString root = platform::ProgramFolder::takeRootArgument(arguments);
    const platform::ProgramFolder folder = root.isEmpty() ? platform::ProgramFolder() : platform::ProgramFolder(root);
    platform::setProgramFolder(folder);

    // One copy per program folder; a second ends at once.
    platform::SingleInstance instance(QString::fromLatin1(dorvik::kTitle), folder.root());
    if (!instance.acquire()) return 0;

    platform::SerialPort port;
    const platform::PortMap ports(folder.root());
    const bool onX11 = QGuiApplication::platformName() == QLatin1String("xcb");
    const auto pointer = keyboard::makeDesktopPointerSink(onX11, virtualDesktop());
    keyboard::RelayEngine engine(
        port, *pointer, [&ports](int n) { return ports.devicePath(n); }, keyboard::DorvikSettings(folder.root()));

    dorvik::TForm1 form(engine, keyboard::Autostart(keyboard::Autostart::defaultFolder()), folder.root(), arguments);
    // Another relay runs (this user's mailbox reports one): end at once.
    if (!form.FormCreate()) return 0;
    QObject::connect(&instance, &platform::SingleInstance::closeRequested, &form, &QWidget::close);
    // SIGTERM and SIGINT close the window as the user would, so the main
    // program is asked to close too.
    platform::onTerminationSignal(&form, [&form] { form.close(); });
    form.show();
    return app.exec();
}
