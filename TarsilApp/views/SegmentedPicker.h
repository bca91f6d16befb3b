#pragma once

#include <optional>

#include <QVariant>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;
class QToolButton;

namespace tarsil::app {

/// The tool's one look for segmented pickers: checkable tool buttons side by
/// side, exactly 28 px high, and exactly the given width when one is set
/// (as wide as the segments otherwise). Each segment carries a tag (its
/// index unless given) and can be disabled on its own. `activated` reports
/// the user's choice of another segment, however it was made (a click,
/// Space, a screen reader's action); setCurrent…() are silent.
class SegmentedPicker : public QWidget {
    Q_OBJECT

public:
    static constexpr int segmentHeight = 28;
    /// The space left and right of a segment's title unless set otherwise.
    static constexpr int segmentPadding = 8;

    explicit SegmentedPicker(QWidget* parent = nullptr);
    /// Segments with these titles, tagged 0, 1, 2, …
    explicit SegmentedPicker(const QStringList& titles, QWidget* parent = nullptr);

    /// Appends a segment and returns its index.
    int addSegment(const QString& title, const QVariant& tag = {});
    int count() const;
    QToolButton* segment(int index) const;
    QVariant tag(int index) const;
    int indexOfTag(const QVariant& tag) const;

    void setSegmentEnabled(int index, bool enabled);
    bool isSegmentEnabled(int index) const;

    /// The chosen segment, or -1 when none is.
    int currentIndex() const;
    QVariant currentTag() const;
    /// Marks segment `index` chosen (-1: none) without emitting `activated`.
    void setCurrentIndex(int index);
    void setCurrentTag(const QVariant& tag);

    /// Makes the picker exactly `width` px wide; nullopt: its natural width.
    void setFixedPickerWidth(std::optional<int> width);
    /// The space left and right of each segment's title.
    void setSegmentPadding(int padding);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    /// The user chose segment `index`.
    void activated(int index);

private:
    void restyle();

    QHBoxLayout* m_row;
    QButtonGroup* m_group;
    QList<QVariant> m_tags;
    std::optional<int> m_width;
    int m_padding = segmentPadding;
    int m_lastIndex = -1;
    bool m_quiet = false;
};

} // namespace tarsil::app
