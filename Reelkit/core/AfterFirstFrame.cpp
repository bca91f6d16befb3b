#include "core/AfterFirstFrame.h"

#include <utility>
#include <vector>

#include <QMetaObject>
#include <QObject>
#include <QPointer>

namespace reelkit::AfterFirstFrame {

namespace {

struct Held {
    QPointer<QObject> context;
    std::function<void()> work;
};

struct Gate {
    bool holding = false;
    std::vector<Held> waiting;
};

Gate& gate() {
    static Gate instance;
    return instance;
}

} // namespace

void hold() { gate().holding = true; }

void release() {
    Gate& g = gate();
    g.holding = false;
    auto waiting = std::exchange(g.waiting, {});
    for (auto& held : waiting) {
        // Posted rather than run here: the input and paints that queued up
        // while the window came up go between the pieces.
        if (!held.context) continue;
        QMetaObject::invokeMethod(held.context.data(), std::move(held.work), Qt::QueuedConnection);
    }
}

bool held() noexcept { return gate().holding; }

void run(QObject* context, std::function<void()> work) {
    Gate& g = gate();
    if (!g.holding) {
        work();
        return;
    }
    g.waiting.push_back({QPointer<QObject>(context), std::move(work)});
}

} // namespace reelkit::AfterFirstFrame
