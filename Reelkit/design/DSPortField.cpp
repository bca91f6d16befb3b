/*
 * Holds a number as the truth and the text as its view: finished edits are parsed into the number,
 * and every path ends by writing the number back as text.
 */
#include "design/DSPortField.h"

#include <QEvent>
#include <QLocale>

#include "design/DSTokens.h"

namespace reelkit {
namespace {

// Used for both reading and writing, so in an English locale 8080 shows as "8080" and a typed
// "8,080" fails to parse.
QLocale ungrouped() {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

} // namespace

DSPortField::DSPortField(int port, QWidget* parent)
    : QLineEdit(parent)
    , m_port(port) {
    setProperty("ds", "input");
    setFrame(false);
    setFont(DS::Font::mono());
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setFixedSize(80, 28);
    connect(this, &QLineEdit::editingFinished, this, &DSPortField::commit);
    showPort();
}

void DSPortField::setPort(int port) {
    if (port == m_port) return;
    m_port = port;
    showPort();
}

void DSPortField::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::LocaleChange) showPort();
}

void DSPortField::commit() {
    bool ok = false;
    const int value = ungrouped().toInt(text().trimmed(), &ok);
    // Return followed by focus loss finishes editing twice; the second pass finds an equal value
    // and emits nothing.
    if (ok && value != m_port) {
        m_port = value;
        showPort();
        Q_EMIT edited(m_port);
        return;
    }
    // Also tidies text equal to the port: "08080" becomes "8080".
    showPort();
}

void DSPortField::showPort() {
    const QString shown = ungrouped().toString(m_port);
    // setText() would drop the cursor position, selection and undo history, so unchanged text is
    // left alone.
    if (shown != text()) setText(shown);
}

} // namespace reelkit
