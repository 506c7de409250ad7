// One running copy per program title, and the close request between them.
//
// Each program runs under a title ("VOLDRA", "VOLDRA Setup", "Skarnelo
// Sentrel", the keyboard relay's).  The owner of a title holds a lock on a
// lock file in the program folder (".<title>.lock"; the kernel drops the
// lock when the process ends, however it ends, so a file left behind by a
// crashed copy never blocks) and listens on a local socket named after the
// title and the folder.  Another program asks whether the title is taken
// (isRunning) without disturbing it, and can ask the owner to close
// (requestClose); the owner then emits closeRequested() on its own thread.
//
// The socket is reachable by the same user only and takes one short
// command per connection.  The object belongs to the thread that calls
// acquire(), which must run a Qt event loop for close requests to arrive.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace platform {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Status {
        Idle,           // acquire() not called (or released)
        Acquired,       // this object owns the title
        HeldByAnother,  // another copy owns it
        Failed,         // the lock file cannot be made; see lastError()
    };

    // `programFolder`: where the lock file lives (the shared program folder).
    SingleInstance(const QString& title, const QString& programFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the title.  True when this object owns it now (also when it
    // already did); false when another copy owns it or the lock file cannot
    // be made (status() tells which).
    bool acquire();
    // Gives the title up (the destructor does too).
    void release();
    Status status() const { return status_; }
    bool isAcquired() const { return status_ == Status::Acquired; }
    const QString& lastError() const { return lastError_; }
    const QString& title() const { return title_; }

    // True while some copy (this process included) owns the title.
    static bool isRunning(const QString& title, const QString& programFolder);
    // Asks the owner of the title to close.  True when the request was handed
    // to a listening owner; false when none listens.  Does not wait for the
    // owner to act on it (as a posted close message).
    static bool requestClose(const QString& title, const QString& programFolder, int timeoutMs = 1000);

    // Names used, for diagnostics and tests.
    static QString lockFilePath(const QString& title, const QString& programFolder);
    static QString serverName(const QString& title, const QString& programFolder);

signals:
    // Another program asked this one to close.
    void closeRequested();

private:
    void onNewConnection();

    QString title_;
    QString folder_;
    QString lastError_;
    Status status_ = Status::Idle;
    int lockFd_ = -1;
    QLocalServer* server_ = nullptr;
};

}  // namespace platform
