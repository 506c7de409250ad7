/*
 * Words the notices about trouble with the record database: at opening, on a failed write, and
 * while another program holds it locked. The notice functions keep no state and build their text
 * from the arguments alone. DatabaseLockWatch carries its state from one call to the next, and its
 * notice delay is in seconds only when it is called once a second.
 */
#include "bridge/program/database_report.h"

#include <QStringList>

#include <algorithm>

namespace bridge {

QString DatabaseOpenNotice(const std::vector<records::OpenReport>& reports)
{
    using Outcome = records::OpenReport::Outcome;
    // A locked set counts as existing too. Four sets all created tell nothing, while three opened
    // and one created give one line for the created one.
    const bool anyExisted = std::any_of(reports.begin(), reports.end(),
                                        [](const records::OpenReport& r) { return r.outcome != Outcome::Created; });
    QStringList lines;
    // One locked set decides the heading for the whole box, even when other lines report repairs.
    const bool busy = std::any_of(reports.begin(), reports.end(),
                                  [](const records::OpenReport& r) { return r.outcome == Outcome::Busy; });
    for (const records::OpenReport& r : reports) {
        const QString stem = QString::fromStdString(r.stem);
        const QString moved = QString::fromStdString(r.movedTo);
        switch (r.outcome) {
        case Outcome::Opened: break;
        case Outcome::Rebuilt:
            // The three texts go in with a single arg call, so a percent sign with a digit inside
            // a name or detail is not taken for a place marker.
            lines << QStringLiteral("%1: damaged, rebuilt from its readable records%2; the damaged file is kept as %3")
                         .arg(stem,
                              r.detail.empty() ? QString()
                                               : QStringLiteral(" (%1)").arg(QString::fromStdString(r.detail)),
                              moved);
            break;
        case Outcome::MovedAsideAndCreated:
            lines << QStringLiteral("%1: unreadable, set aside as %2 and made anew empty").arg(stem, moved);
            break;
        case Outcome::Created:
            if (anyExisted) lines << QStringLiteral("%1: missing, made anew empty").arg(stem);
            break;
        case Outcome::Busy:
            lines << QStringLiteral("%1: locked by another program; the file is kept unchanged").arg(stem);
            break;
        }
    }
    if (lines.isEmpty()) return {};
    if (busy)
        return QStringLiteral(
                   "The record database is in use by another program and was not opened. Routes, tracks and "
                   "marks can be neither loaded nor stored until the program is started again after that "
                   "program has ended:\n") +
            lines.join(QLatin1Char('\n'));
    return QStringLiteral(
               "The record database had to be repaired at start. Stored routes, tracks or marks may be "
               "missing:\n") +
        lines.join(QLatin1Char('\n'));
}

QString DatabaseUnusableNotice(const QString& error, bool opened)
{
    // The brackets make arg fill whichever sentence was chosen; without them it would apply to the
    // second one only.
    return (opened ? QStringLiteral("The record database cannot be written (%1).")
                   : QStringLiteral("The record database cannot be opened (%1)."))
               .arg(error) +
        QStringLiteral(
               " The watch goes on (chart, sensors, alarms), but routes, tracks and marks are NOT being "
               "stored until the disk or the folder is mended and the program started again.");
}

QString DatabaseWriteFailedNotice(const QString& error, std::uint64_t failures)
{
    return QStringLiteral(
               "A route, track or mark could not be stored (%1); %2 writes have failed so far. "
               "Free space on the disk or mend the folder's rights.")
        .arg(error)
        .arg(failures);
}

}  // namespace bridge

namespace bridge {

QString DatabaseLockWatch::second(bool locked, std::size_t waiting, int written)
{
    // Counted before the lock is looked at, so records stored in the very second the lock ends are
    // in the closing notice.
    if (told_) writtenSinceTold_ += written;
    if (locked) {
        // With a limit of 3 the first two locked seconds stay silent and the third one tells.
        // After that told_ keeps the watch silent for as long as the lock lasts.
        if (++lockedSeconds_ < kNoticeAfterSeconds || told_) return {};
        told_ = true;
        writtenSinceTold_ = 0;
        return QStringLiteral(
                   "The record database is held locked by another program. Until it is free again, routes, tracks "
                   "and marks can be neither loaded nor stored: the chart shows them as last read, and the own "
                   "track's points (%1 so far) are kept and stored as soon as the database is free.")
            .arg(waiting);
    }
    // A single free second restarts the count, so short locks with gaps between them do not add up
    // to a notice.
    lockedSeconds_ = 0;
    // The end is told only after a told lock and once no record is waiting. Until then told_ stays
    // set, so a lock that returns in between is not announced a second time.
    if (!told_ || waiting > 0) return {};
    told_ = false;
    return QStringLiteral("The record database is free again; %1 own track records kept meanwhile were stored.")
        .arg(writtenSinceTold_);
}

}  // namespace bridge
