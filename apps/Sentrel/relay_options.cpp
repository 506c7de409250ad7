/*
 * Turns the command line into RelayOptions, stopping at the first bad item with a message in
 * `error`. The root folder is taken out first, then Qt's parser splits up the rest, and each
 * option that is present is checked and written over the value already in `options`. Options that
 * are not given keep those values, and after a failure `options` may be partly changed.
 */
#include "apps/Sentrel/relay_options.h"

#include "platform/paths.h"

#include <QCommandLineParser>
#include <QDir>

namespace sentrel {

namespace {

// Needs exactly four entries of 0 to 65535, spaces allowed. "2001,2002,x,2004" fails at the third
// entry with the first two already stored.
bool parsePorts(const QString& text, std::array<quint16, 4>& ports)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4) return false;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const uint value = parts[i].trimmed().toUInt(&ok);
        if (!ok || value > 65535) return false;
        ports[static_cast<size_t>(i)] = static_cast<quint16>(value);
    }
    return true;
}

}  // namespace

bool parseRelayOptions(const QStringList& arguments, RelayOptions& options, QString& error)
{
    QStringList args = arguments;
    // Has to come before parsing: the parser below does not know --root and would reject it as an
    // unknown option.
    options.root = platform::ProgramFolder::takeRootArgument(args);
    if (options.root.isEmpty()) options.root = QDir::currentPath();

    QCommandLineParser parser;
    const QCommandLineOption listen("listen-address", "TCP listen address", "addr");
    const QCommandLineOption tcp("tcp-ports", "TCP ports of outputs 1-4", "ports");
    const QCommandLineOption udpAddress("udp-address", "UDP destination", "addr");
    const QCommandLineOption udp("udp-ports", "UDP ports of outputs 1-4", "ports");
    const QCommandLineOption queue("client-queue", "unsent bytes per client", "bytes");
    const QCommandLineOption lag("client-lag", "age of a client's oldest unsent data that drops it", "ms");
    parser.addOptions({listen, tcp, udpAddress, udp, queue, lag});
    // parse() reports a failure to the caller, where process() would print a message and end the
    // program itself.
    if (!parser.parse(args)) {
        error = parser.errorText();
        return false;
    }
    if (!parser.positionalArguments().isEmpty()) {
        error = QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first());
        return false;
    }
    // setAddress accepts numeric addresses and does not look up host names, so "localhost" is
    // refused.
    if (parser.isSet(listen) && !options.outputs.listenAddress.setAddress(parser.value(listen))) {
        error = QStringLiteral("bad listen address");
        return false;
    }
    if (parser.isSet(udpAddress) && !options.outputs.udpAddress.setAddress(parser.value(udpAddress))) {
        error = QStringLiteral("bad UDP address");
        return false;
    }
    if (parser.isSet(tcp) && !parsePorts(parser.value(tcp), options.outputs.tcpPorts)) {
        error = QStringLiteral("--tcp-ports needs four port numbers");
        return false;
    }
    if (parser.isSet(udp) && !parsePorts(parser.value(udp), options.outputs.udpPorts)) {
        error = QStringLiteral("--udp-ports needs four port numbers");
        return false;
    }
    if (parser.isSet(queue)) {
        bool ok = false;
        const qint64 bytes = parser.value(queue).toLongLong(&ok);
        // "1023" and "abc" are both refused, the first by the minimum and the second through ok.
        if (!ok || bytes < 1024) {
            error = QStringLiteral("--client-queue needs a number of bytes (at least 1024)");
            return false;
        }
        options.outputs.maxClientQueue = bytes;
    }
    if (parser.isSet(lag)) {
        bool ok = false;
        const int ms = parser.value(lag).toInt(&ok);
        if (!ok || ms < 100) {
            error = QStringLiteral("--client-lag needs milliseconds (at least 100)");
            return false;
        }
        options.outputs.maxClientLagMs = ms;
    }
    return true;
}

}  // namespace sentrel
