#pragma once

#include <QAbstractButton>

namespace reelkit {

/// A checkbox with its label; the whole control is the click target. A
/// click flips the value and emits `edited`; setOn() is silent. Given less
/// than its label's width it ends the label with "…" and shows it whole as
/// its tool tip; disabled, it is drawn at 40 % opacity.
class DSCheck : public QAbstractButton {
    Q_OBJECT

public:
    explicit DSCheck(const QString& label, bool muted = false, QWidget* parent = nullptr);

    bool isOn() const { return m_on; }
    void setOn(bool on);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    /// True while the label is shortened to fit.
    bool isElided() const;

Q_SIGNALS:
    void edited(bool on);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_on = false;
    bool m_muted;
};

/// A radio item. It only reports clicks: the caller owns the shared
/// selection and sets `on` from it. It shortens and dims like DSCheck.
class DSRadio : public QAbstractButton {
    Q_OBJECT

public:
    explicit DSRadio(const QString& label = {}, QWidget* parent = nullptr);

    bool isOn() const { return m_on; }
    void setOn(bool on);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_on = false;
};

} // namespace reelkit
