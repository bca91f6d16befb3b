#pragma once

#include <QCheckBox>

namespace tarsil::app {

/// The tool's look for every on/off toggle: a 16-px rounded box, filled with
/// the accent and ticked when on, outlined in the border colour when off,
/// 7 px before its label. The whole row, label included, is the click
/// target; disabled it is drawn at 45 % opacity and ignores clicks.
/// `clicked(bool)` reports the user's edits; setChecked() is for refreshing
/// from the view model (wrap it in a QSignalBlocker where `toggled` is
/// connected).
class AppCheckbox : public QCheckBox {
    Q_OBJECT

public:
    explicit AppCheckbox(const QString& label = {}, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    /// The box's rectangle inside the control.
    QRectF boxRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

} // namespace tarsil::app
