#include "platform/MountWatcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace reelkit {

MountInfoWatcher::MountInfoWatcher(const std::filesystem::path& mountinfo, QObject* parent)
    : MountWatcher(parent)
    , m_fd(::open(mountinfo.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (m_fd < 0) return;
    rearm();
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Exception, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        rearm();
        Q_EMIT mountsChanged();
    });
}

MountInfoWatcher::~MountInfoWatcher() {
    delete m_notifier;
    if (m_fd >= 0) ::close(m_fd);
}

void MountInfoWatcher::rearm() {
    // The kernel clears the event once the table is read again from the start.
    char buffer[4096];
    ::lseek(m_fd, 0, SEEK_SET);
    while (::read(m_fd, buffer, sizeof buffer) > 0) {
    }
}

} // namespace reelkit
