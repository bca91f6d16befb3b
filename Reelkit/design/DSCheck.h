#pragma once

#include <QAbstractButton>

namespace reelkit {

/// A checkbox with its label; the whole control is the click target. A
/// click flips the value and emits `edited`; setOn() is silent.
class DSCheck : public QAbstractButton {
    Q_OBJECT

public:
    explicit DSCheck(const QString& label, bool muted = false, QWidget* parent = nullptr);

    bool isOn() const { return m_on; }
    void setOn(bool on);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void edited(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_on = false;
    bool m_muted;
};

/// A radio item. It only reports clicks: the caller owns the shared
/// selection and sets `on` from it.
class DSRadio : public QAbstractButton {
    Q_OBJECT

public:
    explicit DSRadio(const QString& label = {}, QWidget* parent = nullptr);

    bool isOn() const { return m_on; }
    void setOn(bool on);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_on = false;
};

} // namespace reelkit
