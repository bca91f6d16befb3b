#pragma once

#include <QWidget>

namespace reelkit {

class DirectoryDropTarget;
class DSButton;
class DSInput;

/// An editable folder path with a Browse button, an optional Clear button
/// and an optional folder drop on the whole row. The row never changes the
/// path itself on Browse or Clear: it reports them and the page acts.
class DSBrowseEditable : public QWidget {
    Q_OBJECT

public:
    struct Options {
        QString placeholder;
        QString browseTitle = QStringLiteral("Browse");
        /// Shows a Clear button, enabled while the path is not empty.
        bool clearable = false;
        /// Takes a dropped folder (only the first of a drop) through
        /// directoryDropped.
        bool acceptsDrops = false;
    };

    explicit DSBrowseEditable(const Options& options, QWidget* parent = nullptr);

    QString text() const;
    /// Silent; ignores the current text.
    void setText(const QString& text);

    DSInput* input() const { return m_input; }
    DSButton* browseButton() const { return m_browse; }
    /// Null unless clearable.
    DSButton* clearButton() const { return m_clear; }
    /// Null unless drops are accepted.
    DirectoryDropTarget* dropTarget() const { return m_drop; }

Q_SIGNALS:
    void edited(const QString& text);
    void browseClicked();
    void clearClicked();
    void directoryDropped(const QString& path);

private:
    void updateClear();

    DSInput* m_input;
    DSButton* m_browse;
    DSButton* m_clear = nullptr;
    DirectoryDropTarget* m_drop = nullptr;
};

} // namespace reelkit
