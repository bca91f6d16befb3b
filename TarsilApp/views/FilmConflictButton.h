#pragma once

#include <QPointer>
#include <QString>
#include <QToolButton>

#include "film/FilmFormat.h"

namespace tarsil::app {

/// The small inspector button of a film row whose format has documented
/// source conflicts. Pressing it opens a pop-up that explains where the
/// catalogue's figures for the format come from; it changes nothing.
class FilmConflictButton : public QToolButton {
    Q_OBJECT

public:
    static constexpr int inspectorWidth = 380;
    static constexpr int inspectorHeight = 260;

    explicit FilmConflictButton(FilmFormatStandard format, QWidget* parent = nullptr);

    const FilmFormatStandard& format() const noexcept { return m_format; }
    /// Shows another format from now on (an open pop-up keeps the old one).
    void setFormat(FilmFormatStandard format);

    /// The open pop-up, or nullptr while it is closed.
    QWidget* inspector() const { return m_inspector; }
    void openInspector();

    /// The dimension text of an alternate: "24.90 x 18.67 mm", "24.90 mm
    /// width", "18.67 mm height", or empty when it disputes neither side.
    static QString dimensionText(const FilmSourceAlternate& alternate);

private:
    QWidget* buildInspector();

    FilmFormatStandard m_format;
    QPointer<QWidget> m_inspector;
};

} // namespace tarsil::app
