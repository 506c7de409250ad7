/*
 * Takes a picture of the screen on request and stores it as a JPEG named after the local time of
 * the call. One call reads the clock, builds the name, grabs, encodes, checks the folder and
 * writes, in that order, and the first step that fails ends it. The outcome comes back in the
 * result, whose path is filled in before the grab and so is set after a failure too.
 */
#include "bridge/program/screen_dump.h"

#include "sensors/station_jpeg.h"

#include <QDir>
#include <QSaveFile>
#include <QTimeZone>

#include <chrono>
#include <exception>

namespace bridge {

ScreenDump::ScreenDump(QString programFolder, IScreenGrabber& grabber, const platform::IClock& clock,
                       std::function<void(const QString&)> log)
    : folder_(std::move(programFolder)), grabber_(grabber), clock_(clock), log_(std::move(log))
{}

QString ScreenDump::fileName(const QDateTime& local)
{
    const QDate d = local.date();
    const QTime t = local.time();
    // The double modulo keeps the two-digit year from going negative: 2031 gives 31, and 1999
    // gives -1, then 99, then 99.
    return QString::asprintf("%02d%02d%02d%02d%02d%02d.jpg", ((d.year() - 2000) % 100 + 100) % 100, d.month(), d.day(),
                             t.hour(), t.minute(), t.second());
}

ScreenDumpResult ScreenDump::SaveScreenshot()
{
    ScreenDumpResult result;
    // Shared exit of the failing steps: `written` keeps its default false, and a missing log
    // function is allowed.
    const auto fail = [&](const QString& why) {
        result.error = why;
        if (log_) log_(QStringLiteral("<ScreenDump> nothing written: %1").arg(why));
        return result;
    };
    // The time of the press, read once.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.nowUtc().time_since_epoch()).count();
    // QTimeZone takes seconds, so an offset of 120 minutes becomes 7200.
    const QDateTime local = zoneMinutes ? QDateTime::fromMSecsSinceEpoch(ms, QTimeZone(zoneMinutes() * 60))
                                        : QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
    const QDir screens(QDir(folder_).filePath(QStringLiteral("Screens")));
    result.path = screens.filePath(fileName(local));
    try {
        const QImage picture = grabber_.grabScreen();
        if (picture.isNull()) return fail(QStringLiteral("the screen could not be read"));
        const QByteArray jpeg = sensors::EncodeJpeg(picture, kScreenDumpQuality);
        if (jpeg.isEmpty()) return fail(QStringLiteral("the picture could not be encoded"));
        // The folder is not created here; a missing one is a failure.
        if (!screens.exists()) return fail(QStringLiteral("no folder %1").arg(screens.path()));
        // A temporary file in the same folder, renamed when complete; a
        // second press in the same second replaces the first picture.
        QSaveFile file(result.path);
        if (!file.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("%1: %2").arg(result.path, file.errorString()));
        if (file.write(jpeg) != jpeg.size()) {
            // The error text is read before cancelWriting() so that it still describes the failed
            // write.
            const QString why = QStringLiteral("%1: %2").arg(result.path, file.errorString());
            file.cancelWriting();
            return fail(why);
        }
        if (!file.commit()) return fail(QStringLiteral("%1: %2").arg(result.path, file.errorString()));
    } catch (const std::exception& e) {
        // Nothing of a failed dump leaves this function: the event loop goes on.
        return fail(QString::fromLocal8Bit(e.what()));
    }
    result.written = true;
    return result;
}

}  // namespace bridge
