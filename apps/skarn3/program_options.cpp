/*
 * Turns the argument list into a ProgramOptions in one left-to-right pass, after the root folder
 * has been taken out. The first bad argument ends the pass with a message.
 */
#include "apps/skarn3/program_options.h"

#include "platform/paths.h"

namespace skarn3 {

// Fields are written as they are met, so after false `out` may be partly filled; on a repeat the
// last value wins.
bool parseProgramOptions(QStringList arguments, ProgramOptions& out, QString& error)
{
    // Must precede the loop, which has no case for --root and would reject it as unknown.
    out.root = platform::ProgramFolder::takeRootArgument(arguments);
    if (!arguments.isEmpty()) arguments.removeFirst();  // the program
    for (int i = 0; i < arguments.size(); ++i) {
        const QString a = arguments[i];
        if (a.toUpper().contains(QStringLiteral("/NOSPLASH"))) {
            out.noSplash = true;
        } else if (a == QStringLiteral("--unattended")) {
            out.unattended = true;
        } else if (a == QStringLiteral("--run-seconds") && i + 1 < arguments.size()) {
            bool ok = false;
            out.runSeconds = arguments[++i].toInt(&ok);
            // Zero is refused because it is the field's "no limit" default.
            if (!ok || out.runSeconds < 1 || out.runSeconds > 86400) {
                error = QStringLiteral("--run-seconds wants a number of seconds (1..86400)");
                return false;
            }
        } else if (a == QStringLiteral("--monitor-route") && i + 1 < arguments.size()) {
            out.monitorRoute = arguments[++i];
        } else if (a == QStringLiteral("--radar-overlay")) {
            out.radarOverlay = true;
        } else if (a == QStringLiteral("--snapshot") && i + 1 < arguments.size()) {
            // ++i consumes the value, so the loop never tests it as an option.
            out.snapshot = arguments[++i];
        } else if (a == QStringLiteral("--snapshot-every") && i + 1 < arguments.size()) {
            bool ok = false;
            out.snapshotSeconds = arguments[++i].toInt(&ok);
            if (!ok || out.snapshotSeconds < 1 || out.snapshotSeconds > 3600) {
                error = QStringLiteral("--snapshot-every wants a number of seconds (1..3600)");
                return false;
            }
        } else {
            // A value option standing last, such as a final "--snapshot", also ends here.
            error = QStringLiteral("unknown option %1").arg(a);
            return false;
        }
    }
    return true;
}

}  // namespace skarn3
