#pragma once

#include <QWidget>
#include <functional>
#include <optional>

namespace reelkit {

class DSInput;

/// A numeric text field that shows its number formatted and hands a number
/// back only when the user commits (Return or leaving the field). Text that
/// does not read as a number changes nothing and is replaced by the shown
/// value. The owner keeps the value: it receives `committed` and calls
/// setValue() with what it stored.
class CardwiseNumberField : public QWidget {
    Q_OBJECT

public:
    using Format = std::function<QString(double)>;
    using Parse = std::function<std::optional<double>(const QString&)>;

    struct Options {
        int width = 80;
        QString placeholder;
        /// Default: up to three decimals in the user's locale.
        Format format;
        /// Default: the locale's reading, so the shown text reads back as the
        /// number shown ("1,200" and "93%" in English, "1.234,568" in German).
        Parse parse;
    };

    explicit CardwiseNumberField(double value, QWidget* parent = nullptr);
    CardwiseNumberField(double value, const Options& options, QWidget* parent = nullptr);
    ~CardwiseNumberField() override;

    /// The owner's value; the text follows whenever it changes.
    void setValue(double value);
    double value() const { return m_value; }
    /// What the field shows and edits.
    QString text() const;
    DSInput* input() const { return m_input; }

    /// The defaults, for a given number style.
    static Format defaultFormat(const struct CardwiseNumberStyle& style);
    static Parse defaultParse(const struct CardwiseNumberStyle& style);

Q_SIGNALS:
    void committed(double value);

private:
    void commit();

    double m_value;
    Format m_format;
    Parse m_parse;
    DSInput* m_input;
};

} // namespace reelkit
