#include "platform/MountWatcher.h"

#include <QSocketNotifier>

namespace reelkit {

MountInfoWatcher::MountInfoWatcher(const std::filesystem::path& mountinfo, QObject* parent)
    : MountWatcher(parent)
    , m_changes(mountinfo) {
    if (m_changes.fd() < 0) return;
    m_notifier = new QSocketNotifier(m_changes.fd(), QSocketNotifier::Exception, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        m_changes.consume();
        Q_EMIT mountsChanged();
    });
}

MountInfoWatcher::~MountInfoWatcher() {
    delete m_notifier;
}

} // namespace reelkit
