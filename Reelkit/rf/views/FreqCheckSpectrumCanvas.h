#pragma once

#include <optional>
#include <vector>

#include "rf/FreqCheckEngine.h"
#include "rf/RFScanModel.h"
#include "rf/views/FreqPaint.h"

namespace reelkit {

/// The lens-control profile's spectrum: a fixed 10 MHz grid over
/// 2400–2480 MHz, the scan's trace and noise floor (−100…−20 dBm), and one
/// lane per maker with a bar for every active channel, pink while it takes
/// part in a conflict.
class FreqCheckSpectrumCanvas : public FreqCanvas {
    Q_OBJECT

public:
    struct Content {
        std::vector<FreqCheckEngine::ActiveChannel> activeChannels;
        std::vector<FreqCheckEngine::Conflict> conflicts;
        std::optional<RFScanResult> scan;
        double startMHz = 2400;
        double endMHz = 2480; ///< above startMHz
    };

    explicit FreqCheckSpectrumCanvas(QWidget* parent = nullptr);

    const Content& content() const { return m_content; }
    void setContent(Content content);
    void paintContent(QPainter& painter, QSizeF size) const override;

private:
    Content m_content;
};

} // namespace reelkit
