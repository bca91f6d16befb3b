#pragma once

#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;

namespace reelkit {

class DSMutedNote;
class TagsmithFitPill;
class TagsmithIconButton;
class TagsmithViewModel;
class TagsmithZoom;
class TagsmithZoomablePreview;

/// The focused label in a window of its own, stepped label by label, with
/// its own zoom. There is at most one; its frame is kept between openings.
class TagsmithPreviewWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* frameKey = "TagsmithPreviewWindow";

    /// Opens the window for `model`, or raises the open one.
    static TagsmithPreviewWindow* open(TagsmithViewModel& model);
    /// The open window, or null.
    static TagsmithPreviewWindow* current();
    /// The first size on a screen whose free area is `screen`.
    static QSize defaultContentSize(QSize screen);

    TagsmithZoom& zoom() const { return *m_zoom; }
    TagsmithIconButton* previousButton() const { return m_previous; }
    TagsmithIconButton* nextButton() const { return m_next; }
    QComboBox* labelMenu() const { return m_menu; }
    QLabel* positionLabel() const { return m_position; }
    QLabel* captionLabel() const { return m_caption; }
    DSMutedNote* emptyNote() const { return m_empty; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    explicit TagsmithPreviewWindow(TagsmithViewModel& model);
    void refresh();

    static QPointer<TagsmithPreviewWindow> s_current;
    TagsmithViewModel& m_model;
    TagsmithZoom* m_zoom;
    TagsmithIconButton* m_previous;
    TagsmithIconButton* m_next;
    QComboBox* m_menu;
    TagsmithFitPill* m_fit;
    QLabel* m_position;
    QWidget* m_body;
    TagsmithZoomablePreview* m_preview;
    QLabel* m_caption;
    DSMutedNote* m_empty;
};

} // namespace reelkit
