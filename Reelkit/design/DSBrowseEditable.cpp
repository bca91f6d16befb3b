/*
 * Builds a row of a path field and compact buttons and passes their signals on as the row's own.
 * The constructor does the wiring; Clear and the drop target are created only when the options ask
 * for them, and their pointers stay null otherwise. The text lives in the field alone, so text()
 * and setText() go straight to it.
 */
#include "design/DSBrowseEditable.h"

#include <QBoxLayout>

#include "design/DSButton.h"
#include "design/DSInput.h"
#include "design/DirectoryDropTarget.h"

namespace reelkit {

DSBrowseEditable::DSBrowseEditable(const Options& options, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_input = new DSInput({.placeholder = options.placeholder, .monospaced = true}, this);
    m_input->setShortenedInMiddle(true);
    row->addWidget(m_input, 1);
    m_browse = new DSButton(options.browseTitle, DSButton::Variant::ghost, {.compact = true}, this);
    row->addWidget(m_browse);
    connect(m_input, &DSInput::edited, this, &DSBrowseEditable::edited);
    connect(m_browse, &DSButton::clicked, this, &DSBrowseEditable::browseClicked);
    if (options.clearable) {
        m_clear = new DSButton(QStringLiteral("Clear"), DSButton::Variant::ghost, {.compact = true},
                               this);
        row->addWidget(m_clear);
        connect(m_clear, &DSButton::clicked, this, &DSBrowseEditable::clearClicked);
        connect(m_input, &DSInput::textChanged, this, &DSBrowseEditable::updateClear);
        // Sets the first state by hand, since textChanged reports only later changes.
        updateClear();
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (options.acceptsDrops) {
        // The field would otherwise take the drag as text; the row takes it.
        m_input->setAcceptDrops(false);
        // front() needs at least one folder in the list handed to the callback.
        m_drop = directoryDropTarget(this, 6, [this](const QStringList& folders) {
            Q_EMIT directoryDropped(folders.front());
        });
    }
}

QString DSBrowseEditable::text() const {
    return m_input->text();
}

void DSBrowseEditable::setText(const QString& text) {
    m_input->setValue(text);
}

// Dereferences m_clear, so it may run only on a clearable row; the constructor connects it under
// that option.
void DSBrowseEditable::updateClear() {
    // A path of blanks still counts: only zero characters disable Clear.
    m_clear->setEnabled(!m_input->text().isEmpty());
}

} // namespace reelkit
