#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QAbstractButton>
#include <QImage>
#include <QWidget>

#include "design/DSStatePill.h"
#include "design/DSTabBar.h"
#include "labels/model/MediaProfile.h"
#include "labels/model/TagsmithRenderedLabel.h"
#include "labels/view_model/TagsmithViewModel.h"

class QLabel;
class QSpinBox;

namespace reelkit {

/// The short fit status of a label: "FIT", "2/3" or the strategy upper-cased.
namespace TagsmithFitText {
QString summary(const TagsmithFitReport& fit);
}

/// The images a preview shows of `label`: the colour PNG on screen; the
/// 1-bit black plane, then the red plane when there is one, for print.
std::vector<std::vector<std::uint8_t>> tagsmithPreviewImages(const TagsmithRenderedLabel& label,
                                                             TagsmithPreviewMode mode);
/// "Screen preview · 1234 × 128 dots · TZe 24 mm" and its print form.
QString tagsmithCaption(const TagsmithRenderedLabel& label, TagsmithPreviewMode mode,
                        TagsmithTapeSize tape);
/// Plain text of UTF-8 bytes.
QString tagsmithQs(const std::string& text);
/// `text` for a menu item or tool button, where "&" would mark a shortcut.
QString tagsmithMenuText(const QString& text);

/// Includes or excludes a label from printing: a filled check or an empty
/// circle. A click emits `clicked`; the owner decides the new state.
class TagsmithSelectToggle : public QAbstractButton {
    Q_OBJECT
public:
    explicit TagsmithSelectToggle(QWidget* parent = nullptr);
    void setState(bool on, const QString& title);
    bool isOn() const noexcept { return m_on; }
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_on = false;
};

/// A square symbol button on a raised face; destructive ones draw their
/// symbol in the error colour. Disabled: 40 % opacity, no clicks.
class TagsmithIconButton : public QAbstractButton {
    Q_OBJECT
public:
    TagsmithIconButton(const QString& symbol, const QString& help, bool destructive = false,
                       QWidget* parent = nullptr);
    const QString& symbol() const noexcept { return m_symbol; }
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    bool m_destructive;
};

/// A rendered label as an image, printer dots as sharp squares, fitted into
/// its space at most `maxHeight` high on white. Bytes that are no image show
/// nothing and take no space.
class TagsmithLabelImage : public QWidget {
    Q_OBJECT
public:
    explicit TagsmithLabelImage(double maxHeight, QWidget* parent = nullptr);
    void setData(const std::vector<std::uint8_t>& png);
    void setHighlighted(bool highlighted);
    bool hasImage() const { return !m_image.isNull(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    double m_maxHeight;
    bool m_highlighted = false;
};

/// A title and a number stepper over a closed range.
class TagsmithCopiesStepper : public QWidget {
    Q_OBJECT
public:
    TagsmithCopiesStepper(const QString& title, int minimum, int maximum,
                          QWidget* parent = nullptr);
    /// Silent; ignores the value it already shows.
    void setCount(int count);
    int count() const;
    QSpinBox* spinBox() const { return m_spin; }

Q_SIGNALS:
    void countEdited(int count);

private:
    QSpinBox* m_spin;
    bool m_setting = false;
};

/// The fit status as a pill: ok when the label fits, warn otherwise.
class TagsmithFitPill : public DSStatePill {
    Q_OBJECT
public:
    explicit TagsmithFitPill(QWidget* parent = nullptr);
    void setFit(const TagsmithFitReport& fit);
};

/// The two-segment switch "Screen" / "1-bit Print", bound to the view model.
class TagsmithPreviewModePicker : public DSSegmented {
    Q_OBJECT
public:
    explicit TagsmithPreviewModePicker(TagsmithViewModel& model, QWidget* parent = nullptr);
};

} // namespace reelkit
