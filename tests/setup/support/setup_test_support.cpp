/*
 * Gives the setup tests a widget application, bounded waits that keep the Qt event loop turning, a
 * pseudo terminal and a ready set of colour files. The waits run events in the calling thread, so
 * an application made by ensureApp has to exist first. The colour set is built in a temporary
 * folder, held in memory by file name, and written out from there.
 */
#include "setup_test_support.h"

#include "catalogue/colour_model.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QThread>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace setuptest {

void ensureApp()
{
    if (QCoreApplication::instance()) return;
    // QApplication keeps references to argc and argv, so they must live as long as it does; it is
    // never deleted here.
    static int argc = 1;
    static char name[] = "setup_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds succeeds without running
    // any events, even with a timeout of 0.
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void pump(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

PtyPair::PtyPair()
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) return;
    // The slave device cannot be opened before both calls succeed. On failure master_ goes back to
    // -1, so ok() is false and the destructor does not close the descriptor twice.
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
        ::close(master_);
        master_ = -1;
        return;
    }
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) {
        ::close(master_);
        master_ = -1;
        return;
    }
    device_ = name;
}

PtyPair::~PtyPair()
{
    if (master_ >= 0) ::close(master_);
}

bool PtyPair::write(const std::string& bytes)
{
    std::size_t done = 0;
    // A write may take only part of the bytes, so the loop goes on from where it stopped; a
    // signal's interruption is retried.
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

void grab(QWidget* widget, const QString& name)
{
    const QByteArray dir = qgetenv("SETUP_GRAB_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    widget->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

std::map<std::string, std::string> wholeColourSet(const std::string& monitor)
{
    std::map<std::string, std::string> files;
    QTemporaryDir dir;
    const auto schemes = catalogue::LoadSchemeColours(std::string(VOLDRA_SHARED_DATA) + "/s52/s52-colours.json");
    if (!dir.isValid() || schemes.size() != 3 || !catalogue::WriteSrgbColourFiles(dir.path().toStdString(), schemes))
        return files;
    // Read back before `dir` goes out of scope, which removes the folder.
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly)) files[name.toStdString()] = f.readAll().toStdString();
    }
    files["Monitor.cfg"] = "[Monitor]\nType=" + monitor + "\n";
    return files;
}

bool writeWholeColourSet(const QString& folder, const std::string& monitor)
{
    const auto files = wholeColourSet(monitor);
    // An empty or short set is refused before the folder is made: at least six colour files and
    // Monitor.cfg are needed. A failure further down leaves the files already written.
    if (files.size() < 7 || !QDir().mkpath(folder)) return false;
    for (const auto& [name, data] : files) {
        QFile f(QDir(folder).filePath(QString::fromStdString(name)));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            f.write(data.data(), qint64(data.size())) != qint64(data.size()))
            return false;
    }
    return true;
}

}  // namespace setuptest
