/*
 * Builds a fixed-size button whose face is two labels laid over it and whose menu holds one action
 * per offered command. Choosing an action stores the command, redraws the face and the checkmark
 * through refresh(), then emits the signal. Code that calls setSelection() takes the same path
 * without the signal.
 */
#include "design/DSCommandPicker.h"

#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QMenu>

#include "design/DSIcon.h"
#include "design/DSTokens.h"

namespace reelkit {
namespace {

QString nameOf(AppCommand command) {
    const auto name = displayName(command);
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

} // namespace

DSCommandPicker::DSCommandPicker(AppCommand selection, QWidget* parent)
    : QPushButton(parent)
    , m_selection(selection)
    , m_menu(new QMenu(this)) {
    setProperty("ds", "picker");
    setFlat(true);
    // Inside a dialog, an auto-default button with the focus would be pressed by Enter.
    setAutoDefault(false);
    setFont(DS::Font::system(12.5));
    setFixedSize(260, 28);
    setCursor(Qt::PointingHandCursor);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(6);
    // The face is laid out by hand: a style sheet cannot put the chevron at
    // the far end of a menu button.
    m_name = new QLabel(this);
    m_name->setTextFormat(Qt::PlainText);
    m_name->setFont(font());
    // Mouse events pass through the label to the button, which opens the menu.
    m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette palette = m_name->palette();
    palette.setColor(QPalette::WindowText, DS::Color::text1());
    m_name->setPalette(palette);
    layout->addWidget(m_name);
    layout->addStretch(1);
    m_chevron = new QLabel(this);
    m_chevron->setPixmap(
        DS::iconPixmap(QStringLiteral("chevron.down"), 9, DS::Color::text3(), devicePixelRatioF()));
    m_chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_chevron);

    for (AppCommand command : offered) {
        QAction* action = m_menu->addAction(nameOf(command));
        action->setData(static_cast<int>(command));
        // The selection is stored before the signal, so a slot that reads selection() gets the new
        // command. Picking the current command again still emits.
        connect(action, &QAction::triggered, this, [this, command] {
            setSelection(command);
            Q_EMIT edited(command);
        });
    }
    setMenu(m_menu);
    // Called directly, since setSelection() with the initial command would return early and leave
    // the face blank.
    refresh();
}

void DSCommandPicker::setSelection(AppCommand command) {
    if (command == m_selection) return;
    m_selection = command;
    refresh();
}

QString DSCommandPicker::shownName() const {
    return m_name->text();
}

void DSCommandPicker::refresh() {
    m_name->setText(nameOf(m_selection));
    const QIcon check = DS::icon(QStringLiteral("checkmark"), 12, DS::Color::text1());
    for (QAction* action : m_menu->actions()) {
        const bool chosen = action->data().toInt() == static_cast<int>(m_selection);
        action->setIcon(chosen ? check : QIcon());
        // Overrides an application or platform default that hides menu icons, which would hide the
        // checkmark.
        action->setIconVisibleInMenu(true);
    }
}

} // namespace reelkit
