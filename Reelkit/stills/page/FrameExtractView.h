#pragma once

#include <array>

#include <QWidget>

#include "stills/lut_burn_in/LutBurnInView.h"
#include "stills/page/FrameExtractCropPreview.h"

class QScrollArea;
class QStackedLayout;

namespace reelkit {

class DSButton;
class DSPageHead;
class DSSideBySide;
class DSTabBar;
class FrameExtractListColumn;
class FrameExtractOutputBar;
class FrameExtractPreviewColumn;
class FrameExtractViewModel;

/// The stills module's page. Its extract mode is the batch crop, resize,
/// range-convert and re-encode tool (job list, inspector, preview, output
/// bar); its LUT burn-in mode shows that tool under the same head. The page
/// only knows which mode and which inspector tab are showing; everything
/// else lives in the view models, so switching modes loses nothing. Main
/// thread only.
class FrameExtractView : public QWidget {
    Q_OBJECT

public:
    enum class Mode { extract, lutBurnIn };
    enum class InspectorTab { preset, crop, resize, remap };

    struct Options {
        /// Reads the crop preview's thumbnails; empty: the engine's.
        FrameExtractCropPreview::ThumbnailReader thumbnailReader;
        /// Confirms a reset of the LUT burn-in watch history; empty: an alert.
        LutBurnInView::Confirm confirmReset;
    };

    /// `model` must outlive the page. It opens in the extract mode on the
    /// Preset tab.
    explicit FrameExtractView(FrameExtractViewModel& model, Options options = {}, QWidget* parent = nullptr);

    Mode mode() const noexcept { return m_mode; }
    /// Makes the LUT burn-in page the first time it is shown.
    void setMode(Mode mode);
    InspectorTab inspectorTab() const noexcept { return m_tab; }
    void setInspectorTab(InspectorTab tab);

    /// @name The parts, for tests
    /// @{
    DSPageHead* head() const { return m_head; }
    DSTabBar* modeBar() const { return m_modeBar; }
    DSTabBar* inspectorBar() const { return m_inspectorBar; }
    DSButton* addFilesButton() const { return m_addFiles; }
    DSButton* addFolderButton() const { return m_addFolder; }
    DSButton* clearButton() const { return m_clear; }
    DSButton* addStillsButton() const { return m_addStills; }
    DSButton* clearStillsButton() const { return m_clearStills; }
    QWidget* extractBody() const { return m_extract; }
    FrameExtractListColumn* listColumn() const { return m_list; }
    /// The sections of `tab`, top to bottom.
    QWidget* inspectorPage(InspectorTab tab) const { return m_tabPages[static_cast<std::size_t>(tab)]; }
    QScrollArea* inspectorScroll() const { return m_inspectorScroll; }
    FrameExtractPreviewColumn* previewColumn() const { return m_preview; }
    FrameExtractOutputBar* outputBar() const { return m_bar; }
    /// The list, inspector and preview columns.
    DSSideBySide* columns() const { return m_columns; }
    /// Null until the LUT burn-in mode was first shown.
    LutBurnInView* lutBurnInView() const { return m_lutBurnIn; }
    /// @}

private:
    void refreshHead();

    FrameExtractViewModel& m_model;
    Options m_options;
    Mode m_mode = Mode::extract;
    InspectorTab m_tab = InspectorTab::preset;

    DSPageHead* m_head;
    DSSideBySide* m_columns = nullptr;
    DSTabBar* m_modeBar;
    QWidget* m_extractActions;
    DSButton* m_addFiles;
    DSButton* m_addFolder;
    DSButton* m_clear;
    QWidget* m_lutActions = nullptr;
    DSButton* m_addStills = nullptr;
    DSButton* m_clearStills = nullptr;
    QStackedLayout* m_body;
    QWidget* m_extract;
    FrameExtractListColumn* m_list;
    DSTabBar* m_inspectorBar;
    QScrollArea* m_inspectorScroll;
    std::array<QWidget*, 4> m_tabPages{};
    FrameExtractPreviewColumn* m_preview;
    FrameExtractOutputBar* m_bar;
    LutBurnInView* m_lutBurnIn = nullptr;
};

} // namespace reelkit
