#pragma once

#include <vector>

#include <QWidget>

class QLabel;
class QHBoxLayout;

namespace reelkit {

class DSMutedNote;
class TagsmithFitPill;
class TagsmithIconButton;
class TagsmithLabelImage;
class TagsmithSelectToggle;
class TagsmithViewModel;
class TagsmithZoom;
class TagsmithZoomablePreview;
class TagsmithZoomControls;

/// The "Preview" section: the focused label group large and zoomable, with
/// its navigation, fit and caption, and a strip of every group below.
class TagsmithPreviewPanel : public QWidget {
    Q_OBJECT
public:
    explicit TagsmithPreviewPanel(TagsmithViewModel& model, QWidget* parent = nullptr);

    TagsmithZoom& zoom() const { return *m_zoom; }
    TagsmithIconButton* previousButton() const { return m_previous; }
    TagsmithIconButton* nextButton() const { return m_next; }
    TagsmithIconButton* windowButton() const { return m_window; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* copiesLabel() const { return m_copies; }
    QLabel* positionLabel() const { return m_position; }
    QLabel* captionLabel() const { return m_caption; }
    QLabel* scrollHint() const { return m_hint; }
    TagsmithZoomablePreview* preview() const { return m_preview; }
    DSMutedNote* emptyNote() const { return m_empty; }
    /// The thumbnails of the strip, one per group.
    std::vector<TagsmithLabelImage*> tiles() const;
    QWidget* content() const { return m_content; }

private:
    void refresh();
    void rebuildStrip();

    TagsmithViewModel& m_model;
    TagsmithZoom* m_zoom;
    TagsmithIconButton* m_window;
    QWidget* m_content;
    TagsmithIconButton* m_previous;
    TagsmithIconButton* m_next;
    QLabel* m_title;
    TagsmithFitPill* m_fit;
    QLabel* m_copies;
    QLabel* m_position;
    TagsmithZoomablePreview* m_preview;
    QLabel* m_caption;
    QLabel* m_hint;
    QWidget* m_strip;
    QHBoxLayout* m_tiles;
    DSMutedNote* m_empty;
    std::vector<TagsmithLabelImage*> m_tileImages;
};

} // namespace reelkit
