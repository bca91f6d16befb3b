#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QString>
#include <QWidget>

#include "stills/engine/FrameExtractSettings.h"
#include "stills/page/FrameExtractCropPreview.h"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace reelkit {

class DSTabBar;
class FrameExtractViewModel;

/// What the readouts under the preview say about the current settings.
struct FrameExtractReadouts {
    QString crop;
    QString output;
    QString aspectError;
    /// Key and value, in order.
    std::vector<std::pair<QString, QString>> details;
    /// About black-bar handling, when bars are removed.
    std::optional<QString> barNote;
    std::vector<QString> warnings;
};

/// The readouts for the selected still's size, or for the typed source size
/// without one; nothing when neither is known.
std::optional<FrameExtractReadouts> frameExtractReadouts(const FrameExtractSettings& settings,
                                                         std::optional<PixelSize> selectedSize);

/// The preview column of the crop and resize mode: the selected still with
/// the kept region drawn over it (or as it is), and readouts of crop,
/// output, aspect error, crop details, bar handling and the plan's
/// warnings. Main thread only.
class FrameExtractPreviewColumn : public QWidget {
    Q_OBJECT

public:
    enum class PreviewMode { overlay, original };

    /// `model` must outlive the column. `reader` reads the crop preview's
    /// thumbnails (empty: the engine's).
    explicit FrameExtractPreviewColumn(FrameExtractViewModel& model,
                                       FrameExtractCropPreview::ThumbnailReader reader = {},
                                       QWidget* parent = nullptr);

    /// However short the page, the still stays big enough to see its bars
    /// and the kept region; the page scrolls for the rest.
    static constexpr int stillMinimumHeight = 160;

    PreviewMode previewMode() const noexcept { return m_mode; }
    void setPreviewMode(PreviewMode mode);

    /// The column's heights above its still (the header) and under it (the
    /// readouts) when it is `width` wide: a page that places the still where
    /// it can be seen gives it what is left of its height.
    struct HeightsAroundStill {
        int above = 0;
        int below = 0;
        /// The space between the still and the readouts, part of `below`.
        int gap = 0;
    };
    HeightsAroundStill heightsAroundStill(int width) const;

    /// @name The parts, for tests
    /// @{
    DSTabBar* modeBar() const { return m_modeBar; }
    /// Null while no still of known size is selected.
    FrameExtractCropPreview* cropPreview() const { return m_preview; }
    QWidget* placeholder() const { return m_placeholder; }
    QLabel* placeholderHint() const { return m_placeholderHint; }
    /// The readout block's current content.
    QWidget* readoutsBlock() const { return m_readouts; }
    /// @}

private:
    void refresh();
    void rebuildReadouts();
    FrameExtractCropPreview::Inputs previewInputs(const std::filesystem::path& url, PixelSize size) const;

    FrameExtractViewModel& m_model;
    FrameExtractCropPreview::ThumbnailReader m_reader;
    PreviewMode m_mode = PreviewMode::overlay;
    DSTabBar* m_modeBar;
    QHBoxLayout* m_header;
    QVBoxLayout* m_area;
    QWidget* m_placeholder;
    QLabel* m_placeholderHint;
    FrameExtractCropPreview* m_preview = nullptr;
    QVBoxLayout* m_readoutsHolder;
    QWidget* m_readouts = nullptr;
};

} // namespace reelkit
