#pragma once

#include <QWidget>
#include <cstdint>

class QAbstractButton;

namespace reelkit {

/// A small pair of arrows stepping the first shoot day number by one
/// within 1...99, in a rounded input-coloured box. Silent setValue();
/// `edited` for the user's steps only.
class StartOffsetStepper : public QWidget {
    Q_OBJECT

public:
    static constexpr std::int64_t minimum = 1;
    static constexpr std::int64_t maximum = 99;

    explicit StartOffsetStepper(QWidget* parent = nullptr);

    std::int64_t value() const { return m_value; }
    /// Shows `value` as it is, also outside the range; silent.
    void setValue(std::int64_t value);

    QAbstractButton* upButton() const { return m_up; }
    QAbstractButton* downButton() const { return m_down; }

Q_SIGNALS:
    void edited(std::int64_t value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void step(int by);
    void refresh();

    std::int64_t m_value = minimum;
    QAbstractButton* m_up;
    QAbstractButton* m_down;
};

} // namespace reelkit
