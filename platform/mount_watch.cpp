#include "platform/mount_watch.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace platform {

MountWatch::MountWatch(QObject* parent) : QObject(parent)
{
    fd_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Exception, this);
    connect(notifier_, &QSocketNotifier::activated, this, &MountWatch::onException);
}

MountWatch::~MountWatch()
{
    delete notifier_;
    if (fd_ >= 0) ::close(fd_);
}

void MountWatch::onException()
{
    // The kernel clears the mark as it is polled; polling once more here
    // takes every change of a burst (a stick with several partitions) at
    // once.
    pollfd p{fd_, POLLPRI, 0};
    while (::poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR))) p.revents = 0;
    emit changed();
}

}  // namespace platform
