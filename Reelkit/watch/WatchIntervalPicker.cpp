#include "watch/WatchIntervalPicker.h"

#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QMenu>
#include <algorithm>

#include "design/DSIcon.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "watch/WatchFolderSettings.h"

namespace reelkit {

WatchIntervalPicker::WatchIntervalPicker(std::int64_t seconds, QWidget* parent)
    : QPushButton(parent)
    , m_seconds(seconds)
    , m_menu(new QMenu(this)) {
    // Styled as the design system's menu buttons.
    setProperty("ds", "picker");
    setFlat(true);
    setAutoDefault(false);
    setFont(DS::Font::system(12.5));
    setFixedSize(110, 28);
    setCursor(Qt::PointingHandCursor);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(6);
    m_face = DS::makeLabel({}, font(), DS::Color::text1(), this);
    m_face->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_face);
    layout->addStretch(1);
    auto* chevron = new QLabel(this);
    chevron->setPixmap(
        DS::iconPixmap(QStringLiteral("chevron.down"), 9, DS::Color::text3(), devicePixelRatioF()));
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(chevron);

    for (const std::int64_t choice : choices) {
        QAction* action =
            m_menu->addAction(QString::fromStdString(WatchFolderSettings::intervalLabel(choice)));
        action->setData(QVariant::fromValue<qint64>(choice));
        connect(action, &QAction::triggered, this, [this, choice] {
            setSeconds(choice);
            Q_EMIT edited(choice);
        });
    }
    setMenu(m_menu);
    refresh();
}

void WatchIntervalPicker::setSeconds(std::int64_t seconds) {
    if (seconds == m_seconds) return;
    m_seconds = seconds;
    refresh();
}

std::optional<std::size_t> WatchIntervalPicker::selectedIndex() const {
    const auto* found = std::find(choices.begin(), choices.end(), m_seconds);
    if (found == choices.end()) return std::nullopt;
    return static_cast<std::size_t>(found - choices.begin());
}

QString WatchIntervalPicker::shownText() const {
    return m_face->text();
}

void WatchIntervalPicker::refresh() {
    const auto index = selectedIndex();
    // Ticks come at least a second apart, whatever is stored.
    m_face->setText(
        QString::fromStdString(WatchFolderSettings::intervalLabel(std::max<std::int64_t>(m_seconds, 1))));
    const QIcon check = DS::icon(QStringLiteral("checkmark"), 12, DS::Color::text1());
    for (QAction* action : m_menu->actions()) {
        const bool chosen = index && action->data().value<qint64>() == m_seconds;
        action->setIcon(chosen ? check : QIcon());
        action->setIconVisibleInMenu(true);
    }
}

} // namespace reelkit
