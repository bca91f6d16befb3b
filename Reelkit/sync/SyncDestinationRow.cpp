#include "sync/SyncDestinationRow.h"

#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QToolButton>

#include "design/DSBrowseEditable.h"
#include "design/DSDesignStyle.h"
#include "design/DSElidedLabel.h"
#include "design/DSIcon.h"
#include "design/DSRow.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "platform/DialogService.h"
#include "sync/SyncStatusDot.h"
#include "sync/SyncViewModel.h"
#include "sync/SyncPathText.h"
#include "sync/SyncViewText.h"
#include "platform/QtText.h"

namespace reelkit {
namespace {

constexpr double iconSize = 13;

/// A borderless icon button in a 22 × 28 hit area.
QToolButton* iconButton(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFixedSize(22, 28);
    button->setIconSize(QSize(iconSize, iconSize));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::TabFocus);
    DS::makeBare(button);
    return button;
}

QGraphicsOpacityEffect* fade(QWidget* widget) {
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(1.0);
    widget->setGraphicsEffect(effect);
    return effect;
}

} // namespace

SyncDestinationRow::SyncDestinationRow(SyncViewModel& model, int slot, std::size_t index,
                                       QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_slot(slot)
    , m_index(index) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_row = new DSRow(QStringLiteral("Destination %1").arg(index + 1), syncLabelWidth, this);
    m_field = new DSBrowseEditable(
        {.placeholder = QStringLiteral("None selected"), .acceptsDrops = true}, m_row);
    m_fieldFade = fade(m_field);
    m_row->addWidget(m_field, 1);
    m_eye = iconButton(m_row);
    m_row->addWidget(m_eye);
    m_remove = iconButton(m_row);
    m_remove->setIcon(DS::icon(QStringLiteral("minus.circle"), iconSize, DS::Color::text3()));
    m_remove->setToolTip(QStringLiteral("Remove this destination row"));
    m_row->addWidget(m_remove);
    column->addWidget(m_row);
    column->addWidget(buildStatusLine());

    const auto write = [this](const QString& path) {
        m_model.destinationBinding(m_slot, m_index).set(path.toStdString());
    };
    connect(m_field, &DSBrowseEditable::edited, this, write);
    connect(m_field, &DSBrowseEditable::directoryDropped, this, write);
    connect(m_field, &DSBrowseEditable::browseClicked, this,
            [this] { m_model.browseDestination(m_slot, m_index); });
    connect(m_eye, &QToolButton::clicked, this,
            [this] { m_model.toggleDestinationEnabled(m_slot, m_index); });
    connect(m_remove, &QToolButton::clicked, this, &SyncDestinationRow::removeAsked);
    refresh();
}

void SyncDestinationRow::removeAsked() {
    const auto& paths = m_model.destinations(m_slot);
    const std::string path = m_index < paths.size() ? paths[m_index] : std::string();
    // A row that names a drive is not lost to a stray click: the user is
    // asked, with Cancel the default; an empty row goes at once.
    if (!detail::isBlankPathText(path)) {
        AlertRequest question;
        question.message = "Remove Destination " + std::to_string(m_index + 1) + " of Sync " +
                           std::to_string(m_slot) + "?";
        question.informativeText = "Its path " + path +
                                   " leaves the slot, with its on/off switch. Nothing on the drive "
                                   "is touched.";
        question.buttons = {"Remove", "Cancel"};
        question.warning = true;
        question.destructiveButton = 0;
        if (m_model.dialogs().ask(question) != 0) return;
    }
    m_model.removeDestination(m_slot, m_index);
}

QWidget* SyncDestinationRow::buildStatusLine() {
    auto* line = new QWidget(this);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(syncFieldIndent, 0, 0, 2);
    layout->setSpacing(8);
    m_dot = new SyncStatusDot(8, true, line);
    layout->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_statusText = new DSElidedLabel(line);
    m_statusText->setFont(DS::Font::xsmall());
    layout->addWidget(m_statusText, 1, Qt::AlignVCenter);
    m_statusFade = fade(line);
    return line;
}

void SyncDestinationRow::refresh() {
    const auto& paths = m_model.destinations(m_slot);
    const auto& flags = m_model.destinationsEnabled(m_slot);
    const auto& states = m_model.slotStates()[static_cast<std::size_t>(m_slot - 1)];
    const std::string path = m_index < paths.size() ? paths[m_index] : std::string();
    // Rows past the end of the flags count as switched on, rows past the
    // end of the states as idle.
    const bool enabled = m_index < flags.size() ? static_cast<bool>(flags[m_index]) : true;
    const SyncJobState state = m_index < states.size() ? states[m_index] : SyncJobState{};
    const bool busy = m_model.isBusy(m_slot);

    m_field->setText(qs(path));
    m_fieldFade->setOpacity(enabled ? 1.0 : 0.5);

    m_eye->setVisible(!detail::isBlankPathText(path));
    m_eye->setEnabled(!busy);
    m_eye->setIcon(DS::icon(enabled ? QStringLiteral("eye") : QStringLiteral("eye.slash"), iconSize,
                            enabled ? DS::Color::text3() : DS::Color::text4()));
    m_eye->setToolTip(enabled
                          ? QStringLiteral("Disable this destination \u2014 keep the path but skip it on the next run")
                          : QStringLiteral("Enable this destination"));
    // Read aloud by what each does and to which row, not as two more
    // "Destination N" beside the field of that name.
    const QString destination = QStringLiteral("Destination %1").arg(m_index + 1);
    DS::setAccessibleName(m_eye, (enabled ? QStringLiteral("Disable ") : QStringLiteral("Enable ")) + destination);
    DS::setAccessibleName(m_remove, QStringLiteral("Remove ") + destination);
    m_remove->setVisible(paths.size() >= 2);
    m_remove->setEnabled(!busy);

    m_dot->setColor(SyncViewText::statusColor(state));
    m_statusText->setFullText(SyncViewText::rowStatus(state));
    DS::setTextColor(m_statusText, state.is<SyncJobState::Idle>() ? DS::Color::text3() : DS::Color::text2());
    m_statusFade->setOpacity(enabled ? 1.0 : 0.6);
}

double SyncDestinationRow::fieldOpacity() const {
    return m_fieldFade->opacity();
}

double SyncDestinationRow::statusOpacity() const {
    return m_statusFade->opacity();
}

} // namespace reelkit
