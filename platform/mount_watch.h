// Drives plugged in and taken out: the mount table watched.
//
// A medium that arrives (a USB stick mounted by the desktop's automounter or
// by hand) or goes (unmounted) changes this process's mount table; the
// kernel then marks "/proc/self/mountinfo" ready with an exception
// condition.  MountWatch emits changed() on its thread's event loop after
// each such change, once per burst of changes seen together.  Where the
// table cannot be opened the watch stays silent (valid() is false).
#pragma once

#include <QObject>

class QSocketNotifier;

namespace platform {

class MountWatch : public QObject {
    Q_OBJECT
public:
    explicit MountWatch(QObject* parent = nullptr);
    ~MountWatch() override;
    bool valid() const { return fd_ >= 0; }

signals:
    void changed();

private:
    void onException();

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace platform
