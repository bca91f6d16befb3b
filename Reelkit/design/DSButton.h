#pragma once

#include <QPushButton>

namespace reelkit {

/// A flat button, 28 high (24 when compact), coloured by its variant. A
/// disabled button is drawn at 40 % opacity and ignores clicks; `clicked`
/// is its action.
class DSButton : public QPushButton {
    Q_OBJECT

public:
    enum class Variant { primary, ghost, danger, neutral };

    struct Options {
        /// Name of a built-in icon shown before the title.
        QString iconName;
        bool compact = false;
    };

    DSButton(const QString& title, Variant variant, QWidget* parent = nullptr);
    DSButton(const QString& title, Variant variant, const Options& options,
             QWidget* parent = nullptr);

    Variant variant() const { return m_variant; }
    void setTitle(const QString& title);

private:
    Variant m_variant;
};

} // namespace reelkit
