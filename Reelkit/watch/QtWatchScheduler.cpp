#include "watch/QtWatchScheduler.h"

#include <QObject>
#include <QThreadPool>

#include "core/LogScheduler.h"

namespace reelkit {
namespace {

class QtWatchScheduler final : public WatchScheduler {
public:
    QtWatchScheduler() : m_context(new QObject), m_loop(makeQtLogScheduler(m_context)) {}

    ~QtWatchScheduler() override {
        // The last owner may be a background job on a pool thread; the
        // context must die on its own thread, and with it any queued job.
        m_context->deleteLater();
    }

    Token runAfter(std::chrono::milliseconds delay, Job job) override {
        return m_loop->runAfter(delay, std::move(job));
    }
    void cancel(Token token) override { m_loop->cancel(token); }
    void post(Job job) override { m_loop->post(std::move(job)); }
    void runInBackground(Job job) override { QThreadPool::globalInstance()->start(std::move(job)); }

private:
    QObject* m_context;
    std::shared_ptr<LogScheduler> m_loop;
};

} // namespace

std::shared_ptr<WatchScheduler> makeQtWatchScheduler() {
    return std::make_shared<QtWatchScheduler>();
}

} // namespace reelkit
