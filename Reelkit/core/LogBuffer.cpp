#include "core/LogBuffer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <map>

namespace reelkit {
namespace {

class QtLogScheduler final : public LogScheduler {
public:
    explicit QtLogScheduler(QObject* context)
        : m_context(context)
        , m_alive(std::make_shared<QPointer<QObject>>(context))
        , m_timers(std::make_shared<Timers>()) {}

    Token runAfter(std::chrono::milliseconds delay, Job job) override {
        const Token token = ++m_lastToken;
        auto* timer = new QTimer(m_context);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        // The timer belongs to the context, which may outlive this
        // scheduler (a context deleted later, or the application itself):
        // a timer that fires after the scheduler is gone finds its table
        // gone and runs nothing.
        QObject::connect(timer, &QTimer::timeout, m_context,
                         [timers = std::weak_ptr<Timers>(m_timers), token, job = std::move(job)] {
                             const auto table = timers.lock();
                             if (!table) return;
                             auto it = table->find(token);
                             if (it == table->end()) return;
                             if (it->second) it->second->deleteLater();
                             table->erase(it);
                             job();
                         });
        m_timers->emplace(token, timer);
        timer->start(delay);
        return token;
    }

    void cancel(Token token) override {
        auto it = m_timers->find(token);
        if (it == m_timers->end()) return;
        if (it->second) {
            it->second->stop();
            it->second->deleteLater();
        }
        m_timers->erase(it);
    }

    void post(Job job) override {
        // Any thread, even while the main thread destroys the context (a
        // background probe answering as the application closes): the call
        // is queued on the application, which outlives every context, and
        // the context is looked at only there, so a job whose context is
        // gone is dropped without touching it. Posting order is kept.
        QCoreApplication* application = QCoreApplication::instance();
        if (!application) return;
        QMetaObject::invokeMethod(
            application,
            [alive = m_alive, job = std::move(job)] {
                if (!alive->isNull()) job();
            },
            Qt::QueuedConnection);
    }

private:
    using Timers = std::map<Token, QPointer<QTimer>>;

    QObject* m_context;
    /// Read on the main thread only; shared so that a queued job can
    /// outlive the scheduler.
    std::shared_ptr<QPointer<QObject>> m_alive;
    Token m_lastToken = 0;
    /// Main thread only; the timers' jobs hold it weakly.
    std::shared_ptr<Timers> m_timers;
};

} // namespace

std::shared_ptr<LogScheduler> makeQtLogScheduler(QObject* context) {
    return std::make_shared<QtLogScheduler>(context);
}

LogBuffer::LogBuffer(std::shared_ptr<LogScheduler> scheduler, QObject* parent)
    : QObject(parent)
    , m_scheduler(scheduler ? std::move(scheduler) : makeQtLogScheduler(this))
    , m_anchor(std::make_shared<Anchor>(Anchor{this})) {}

LogBuffer::~LogBuffer() {
    if (m_flush) m_scheduler->cancel(*m_flush);
}

void LogBuffer::setMaxRetainedLines(int limit) { m_maxRetainedLines = limit < 0 ? 0 : limit; }

void LogBuffer::append(LogLine line) {
    m_pending.push_back(std::move(line));
    scheduleFlush();
}

void LogBuffer::append(LogSeverity severity, const QString& message) {
    append(LogLine::make(severity, message));
}

void LogBuffer::enqueue(const QString& message, LogSeverity severity) {
    std::weak_ptr<Anchor> anchor = m_anchor;
    m_scheduler->post([anchor, line = LogLine::make(severity, message)]() mutable {
        if (auto alive = anchor.lock()) alive->buffer->append(std::move(line));
    });
}

void LogBuffer::clear() {
    if (m_flush) {
        m_scheduler->cancel(*m_flush);
        m_flush.reset();
    }
    m_pending.clear();
    m_lines.clear();
    Q_EMIT cleared();
}

void LogBuffer::scheduleFlush() {
    // The wait is not restarted: a burst commits 50 ms after its first line.
    if (m_flush) return;
    std::weak_ptr<Anchor> anchor = m_anchor;
    m_flush = m_scheduler->runAfter(flushInterval, [anchor] {
        if (auto alive = anchor.lock()) alive->buffer->commitPending();
    });
}

void LogBuffer::commitPending() {
    m_flush.reset();
    if (m_pending.empty()) return;
    const int appended = static_cast<int>(m_pending.size());
    std::move(m_pending.begin(), m_pending.end(), std::back_inserter(m_lines));
    m_pending.clear();
    int removed = 0;
    const auto limit = static_cast<std::size_t>(m_maxRetainedLines);
    if (m_lines.size() > limit) {
        removed = static_cast<int>(m_lines.size() - limit);
        m_lines.erase(m_lines.begin(), m_lines.begin() + removed);
    }
    Q_EMIT committed(removed, appended);
}

} // namespace reelkit
