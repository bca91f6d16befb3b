#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QImage>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "stills/engine/FrameExtractCalculator.h"
#include "stills/engine/FrameExtractImageProcessor.h"

namespace reelkit {

/// One still's thumbnail fitted into the widget and, in overlay mode, the
/// region the crop keeps: the removed bands dimmed, the kept region boxed
/// in the accent colour, its size in a chip and the removed pixels in every
/// band wide enough for a label. The thumbnail is read once per still on a
/// worker and range conversion runs on it. Bars are measured on a worker at
/// full resolution with the batch's own computation, so the preview names
/// the very size the batch writes; a thumbnail is too coarse for that.
/// Main thread only.
class FrameExtractCropPreview : public QWidget {
    Q_OBJECT

public:
    /// What the column hands over on every redraw.
    struct Inputs {
        std::filesystem::path url;
        /// The still's full size as shown, not the thumbnail's.
        PixelSize sourceSize;
        /// The planner's primary crop; used only without bar removal.
        std::optional<CropRectResult> crop;
        BarRemovalMode barMode = BarRemovalMode::none;
        std::optional<CropRectResult> lockedCrop;
        /// An aspect crop made inside the bar crop.
        std::optional<double> chainAspect;
        CropAlignment chainAlignment = CropAlignment::center;
        RoundingPolicy rounding = RoundingPolicy::evenDown;
        RangeMapMode rangeMapMode = RangeMapMode::off;
        bool showOverlay = true;

        bool operator==(const Inputs&) const = default;
    };

    /// Reads a thumbnail whose longer side is at most the given pixels,
    /// upright as shown; runs off the main thread.
    using ThumbnailReader = std::function<std::optional<QImage>(const std::filesystem::path&, int maxPixel)>;
    /// Measures a still's bars at full resolution, as the batch cuts them;
    /// runs off the main thread.
    using BarMeasurer =
        std::function<std::optional<CropRectResult>(const std::filesystem::path&, BarRemovalMode, RoundingPolicy)>;

    /// Where things are drawn, in widget coordinates.
    struct Layout {
        QRectF imageRect;
        std::optional<QRectF> cropRect;
    };

    struct BandLabel {
        enum class Side { top, bottom, left, right };
        Side side;
        QString text;
        QPointF centre;
    };

    static constexpr int thumbnailMaxPixel = 1200;
    /// The narrowest band that carries a label, in points.
    static constexpr double bandLabelMinimum = 16;

    /// Empty `reader`: the engine's thumbnail; empty `measurer`: the
    /// engine's bar measurement.
    explicit FrameExtractCropPreview(ThumbnailReader reader = {}, QWidget* parent = nullptr,
                                     BarMeasurer measurer = {});
    /// A read still running hands its thumbnail to no one.
    ~FrameExtractCropPreview() override;

    /// Reads the thumbnail when the still changed, converts and detects
    /// again when the bar or range mode changed, and redraws.
    void setInputs(const Inputs& inputs);
    const Inputs& inputs() const noexcept { return m_inputs; }

    /// The crop the overlay shows.
    std::optional<CropRectResult> effectiveCrop() const;
    Layout fittedLayout(QSizeF view) const;
    /// The removed-pixel labels of the bands wide enough for one.
    std::vector<BandLabel> bandLabels(const Layout& layout) const;

    /// @name State, for tests
    /// @{
    const std::optional<QImage>& rawImage() const noexcept { return m_rawImage; }
    const std::optional<QImage>& image() const noexcept { return m_image; }
    const std::optional<std::filesystem::path>& loadedURL() const noexcept { return m_loadedURL; }
    const std::optional<CropRectResult>& detectedCrop() const noexcept { return m_detectedCrop; }
    /// True while there is nothing to draw and the progress indicator shows.
    bool showsProgress() const;
    /// @}

Q_SIGNALS:
    /// A bar measurement came back and is shown.
    void barsMeasured();
    /// A read thumbnail came back; `stored` is false when the preview had
    /// moved on to another still meanwhile.
    void thumbnailHandled(const QString& path, bool stored);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct HandBack;

    void loadIfNeeded();
    void thumbnailRead(const std::filesystem::path& url, std::optional<QImage> thumbnail);
    void convertAndDetect();
    struct MeasureKey {
        std::filesystem::path url;
        BarRemovalMode mode = BarRemovalMode::none;
        RoundingPolicy rounding = RoundingPolicy::evenDown;
        bool operator==(const MeasureKey&) const = default;
    };
    MeasureKey measureKey() const { return {m_inputs.url, m_inputs.barMode, m_inputs.rounding}; }
    void measureIfNeeded();
    void barsRead(const MeasureKey& key, std::optional<CropRectResult> crop);

    ThumbnailReader m_reader;
    BarMeasurer m_measurer;
    std::shared_ptr<HandBack> m_handBack;
    Inputs m_inputs;
    bool m_hasInputs = false;
    std::optional<std::filesystem::path> m_reading;

    std::optional<QImage> m_rawImage;
    std::optional<QImage> m_image;
    std::optional<std::filesystem::path> m_loadedURL;
    std::optional<CropRectResult> m_detectedCrop;
    std::optional<MeasureKey> m_measuredKey;
    std::optional<MeasureKey> m_measuring;

    QTimer m_spin;
    int m_spinAngle = 0;
};

} // namespace reelkit
