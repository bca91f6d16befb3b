/*
 * Puts a small icon button beside a film format and, on a click, opens a pop-up listing where the
 * format's dimensions come from. The button keeps its own copy of the format; setFormat replaces
 * it, and buildInspector reads it afresh for every opening. openInspector builds the pop-up,
 * places it next to the button within the screen and shows it. The pop-up deletes itself on
 * closing, which clears the QPointer that openInspector tests, so at most one exists at a time.
 */
#include "TarsilApp/views/FilmConflictButton.h"

#include <QFrame>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include "TarsilApp/views/AppTheme.h"
#include "TarsilApp/views/PanelParts.h"
#include "design/DSIcon.h"
#include "film/FilmFormatCatalog.h"
#include "platform/QtText.h"
#include "design/DSText.h"

namespace tarsil::app {

using reelkit::qs;

namespace {

constexpr int conflictInspectorMargin = 12;

// A wrapping label in one colour, which is set on the label's own palette so that neighbouring
// texts keep theirs. Plain text is forced because names and notes would otherwise go through Qt's
// rich-text detection, and a "<" in them could be taken for markup.
QLabel* conflictInspectorText(const QString& text, QWidget* parent, const QColor& color,
                              const QFont& font = AppTheme::captionFont()) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// QString::number ignores the locale, so the decimal sign is a point everywhere; 24.9 reads 24.90.
QString conflictMM(double value) { return QString::number(value, 'f', 2); }

} // namespace

FilmConflictButton::FilmConflictButton(FilmFormatStandard format, QWidget* parent)
    : QToolButton(parent), m_format(std::move(format)) {
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setIcon(reelkit::DS::icon(QStringLiteral("doc.text.magnifyingglass"), 16, AppTheme::secondaryText()));
    setIconSize(QSize(16, 16));
    setToolTip(QStringLiteral("Documented source variants and notes for this standard"));
    // Called here for the accessible name, which carries the format's name; m_format itself is
    // already set.
    setFormat(m_format);
    connect(this, &QToolButton::clicked, this, &FilmConflictButton::openInspector);
}

void FilmConflictButton::setFormat(FilmFormatStandard format) {
    m_format = std::move(format);
    reelkit::DS::setAccessibleName(this, QStringLiteral("Source conflict details for ") + qs(m_format.displayName));
}

QString FilmConflictButton::dimensionText(const FilmSourceAlternate& alternate) {
    // Both sides are tested first, so the single-side texts below are reached only when at most
    // one side is given.
    if (alternate.widthMM && alternate.heightMM)
        return conflictMM(*alternate.widthMM) + QStringLiteral(" x ") + conflictMM(*alternate.heightMM) +
               QStringLiteral(" mm");
    if (alternate.widthMM) return conflictMM(*alternate.widthMM) + QStringLiteral(" mm width");
    if (alternate.heightMM) return conflictMM(*alternate.heightMM) + QStringLiteral(" mm height");
    return {};
}

void FilmConflictButton::openInspector() {
    // The pointer is null again once the closed pop-up has been deleted; until then another call
    // does nothing.
    if (m_inspector) return;
    m_inspector = buildInspector();
    // Beside the button's trailing edge, kept on the screen.
    QPoint at = mapToGlobal(QPoint(width(), (height() - inspectorHeight) / 2));
    if (const QScreen* shown = screen()) {
        const QRect area = shown->availableGeometry();
        const QSize size = m_inspector->sizeHint();
        // Past the right edge, the pop-up flips to the button's left side: with the button at x
        // 1800, a pop-up 380 wide starts at 1420.
        if (at.x() + size.width() > area.right()) at.setX(mapToGlobal(QPoint(0, 0)).x() - size.width());
        at.setX(std::max(at.x(), area.left()));
        // std::clamp needs its lower bound at or below its upper one, which fails on a screen
        // shorter than the pop-up; the inner max then pins the top edge.
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - size.height())));
    }
    m_inspector->move(at);
    m_inspector->show();
}

// Built anew each time, from the format as it is now.
QWidget* FilmConflictButton::buildInspector() {
    auto* popup = new QFrame(this, Qt::Popup);
    popup->setObjectName(QStringLiteral("filmConflictInspector"));
    // Closing deletes the pop-up with its children, and that resets m_inspector.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setAutoFillBackground(true);
    AppTheme::apply(popup);
    auto* outer = new QVBoxLayout(popup);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* scroller = new QScrollArea(popup);
    scroller->setFixedSize(inspectorWidth, inspectorHeight);
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(scroller);

    auto* body = new QWidget(scroller);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(conflictInspectorMargin, conflictInspectorMargin, conflictInspectorMargin,
                               conflictInspectorMargin);
    column->setSpacing(8);
    const QColor primary = AppTheme::primaryText();
    const QColor secondary = AppTheme::secondaryText();

    auto* title = conflictInspectorText(qs(m_format.displayName), body, primary, AppTheme::bodyFont());
    QFont headline = AppTheme::bodyFont();
    headline.setBold(true);
    title->setFont(headline);
    column->addWidget(title);

    const std::optional<FilmApertureReference> canonical = m_format.defaultAperture();
    if (canonical)
        column->addWidget(conflictInspectorText(QStringLiteral("Canonical: %1 x %2 mm — %3")
                                                    .arg(conflictMM(canonical->widthMM),
                                                         conflictMM(canonical->heightMM),
                                                         qs(canonical->sourceName)),
                                                body, primary));
    // The line appears only when the identifier is set and the catalogue knows it; an unknown
    // identifier is passed over.
    if (m_format.relatedCanonicalFormatID)
        if (const auto related = FilmFormatCatalog::format(*m_format.relatedCanonicalFormatID))
            column->addWidget(conflictInspectorText(
                QStringLiteral("Precision / source variant of ") + qs(related->displayName) + QLatin1Char('.'),
                body, AppTheme::accent()));

    for (const FilmSourceAlternate& alternate : m_format.sourceAlternates) {
        auto* block = new QWidget(body);
        block->setObjectName(QStringLiteral("sourceAlternate"));
        auto* lines = new QVBoxLayout(block);
        lines->setContentsMargins(0, 2, 0, 0);
        lines->setSpacing(2);
        auto* head = new QHBoxLayout;
        head->setSpacing(4);
        // A documented erratum stands out in the accent colour; the other kinds use the secondary
        // one.
        const bool erratum = alternate.kind == FilmConflictKind::documentedErratum;
        auto* kind = conflictInspectorText(qs(displayName(alternate.kind)), block,
                                           erratum ? AppTheme::accent() : secondary, AppTheme::captionFont(true));
        kind->setObjectName(QStringLiteral("kind"));
        kind->setWordWrap(false);
        head->addWidget(kind);
        auto* size = conflictInspectorText(dimensionText(alternate), block, primary);
        size->setObjectName(QStringLiteral("dimensions"));
        head->addWidget(size, 1);
        lines->addLayout(head);
        lines->addWidget(conflictInspectorText(qs(alternate.sourceName), block, secondary));
        lines->addWidget(conflictInspectorText(qs(alternate.note), block, secondary));
        column->addWidget(block);
    }

    // Source notes belong to the default aperture, so a format without one shows neither divider
    // nor notes.
    if (canonical && canonical->sourceNotes) {
        column->addWidget(new Divider(body));
        auto* notes = conflictInspectorText(qs(*canonical->sourceNotes), body, secondary);
        notes->setObjectName(QStringLiteral("sourceNotes"));
        column->addWidget(notes);
    }
    column->addStretch(1);
    scroller->setWidget(body);
    return popup;
}

} // namespace tarsil::app
