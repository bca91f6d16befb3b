/*
 * Builds a tinted strip that tells the user which settings or data problems the app model
 * currently reports. refresh() is the one place that decides text and visibility: it collects the
 * lines from the model anew, at construction and on each saveFailuresChanged, and hides the strip
 * when there are none.
 */
#include "window/SaveFailureNote.h"

#include <QBoxLayout>
#include <QLabel>
#include <QStringList>

#include "app/AppModel.h"
#include "design/DSIcon.h"
#include "design/DSText.h"
#include "design/DSTokens.h"

namespace reelkit {

const QString SaveFailureNote::consequence = QStringLiteral(
    "Reelkit tries again at the next change. Until a save succeeds, changes are lost when "
    "Reelkit quits.");

SaveFailureNote::SaveFailureNote(AppModel& app, QWidget* parent)
    : QFrame(parent), m_app(app) {
    setObjectName(QStringLiteral("saveFailureNote"));
    setAutoFillBackground(true);
    QPalette tint = palette();
    tint.setColor(QPalette::Window, DS::Color::errSoft());
    setPalette(tint);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(8);
    // Drawn when a failure first shows: nearly every launch has none.
    m_symbol = new QLabel(this);
    m_symbol->setAlignment(Qt::AlignTop);
    row->addWidget(m_symbol, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    m_failures = DS::makeLabel({}, DS::Font::smallSemibold(), DS::Color::text1(), this);
    m_failures->setWordWrap(true);
    m_failures->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_failures);
    m_meaning = DS::makeLabel(consequence, DS::Font::small(), DS::Color::text2(), this);
    m_meaning->setWordWrap(true);
    column->addWidget(m_meaning);
    row->addLayout(column, 1);

    // Connected and first run after the labels exist, since refresh() writes to them. The first
    // run also picks up problems that arose before the note was made.
    connect(&m_app, &AppModel::saveFailuresChanged, this, &SaveFailureNote::refresh);
    refresh();
}

// Asks isHidden() and not isVisible(), so the answer is right even while the window around the
// note is not shown yet.
QString SaveFailureNote::failureText() const { return isHidden() ? QString() : m_failures->text(); }

bool SaveFailureNote::showsConsequence() const { return !isHidden() && !m_meaning->isHidden(); }

void SaveFailureNote::refresh() {
    QStringList lines;
    // Says what it means itself: nothing is tried again during this run.
    if (const auto& unreadable = m_app.settingsFileUnreadable())
        lines << QString::fromStdString(*unreadable);
    if (const auto& unguarded = m_app.settingsLockNote()) lines << QString::fromStdString(*unguarded);
    if (const auto& data = m_app.dataFolderNote()) lines << QString::fromStdString(*data);
    const auto failures = m_app.saveFailures();
    for (const auto& failure : failures) lines << QString::fromStdString(failure);
    m_failures->setText(lines.join(QLatin1Char('\n')));
    // Tied to the failed saves alone, not to all lines: with only a lock or data folder note the
    // strip shows, but without the sentence about trying again.
    m_meaning->setVisible(!failures.empty());
    if (!lines.isEmpty() && m_symbol->pixmap().isNull())
        m_symbol->setPixmap(DS::iconPixmap(QStringLiteral("exclamationmark.triangle.fill"), 13,
                                           DS::Color::err(), devicePixelRatioF()));
    setVisible(!lines.isEmpty());
}

} // namespace reelkit
