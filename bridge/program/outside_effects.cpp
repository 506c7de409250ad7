/*
 * Answers boxes without a window, by a log line and a preset answer, and starts the configured
 * power-off command.
 */
#include "bridge/program/outside_effects.h"

#include <QProcess>

namespace bridge {

BoxAnswer LoggedMessageBoxes::show(const BoxRequest& box)
{
    QString line = box.fatal ? QStringLiteral("fatal: ") : box.question ? QStringLiteral("question: ") : QString();
    line += box.caption + QStringLiteral(": ") + box.text;
    if (box.question) line += answer_ == BoxAnswer::Yes ? QStringLiteral(" -> Yes") : QStringLiteral(" -> No");
    if (log_) log_(line);
    return box.question ? answer_ : BoxAnswer::Ok;
}

bool CommandPowerOff::powerOff()
{
    if (command_.isEmpty() || command_.front().isEmpty()) return false;
    // True means only that the process started; its exit code is not seen here.
    return QProcess::startDetached(command_.front(), command_.mid(1));
}

}  // namespace bridge
