#include "control/HTTPControlSettingsView.h"

#include <algorithm>
#include <climits>

#include <QBoxLayout>
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>

#include "control/ControlAppModel.h"
#include "control/ExternalButtonMapping.h"
#include "control/HTTPControlSettings.h"
#include "control/HTTPControlStatus.h"
#include "control/LocalControlServer.h"
#include "design/DSButton.h"
#include "design/DSCheck.h"
#include "design/DSCommandPicker.h"
#include "design/DSInput.h"
#include "design/DSKV.h"
#include "design/DSKeyboard.h"
#include "design/DSPortField.h"
#include "design/DSRow.h"
#include "design/DSSection.h"
#include "design/DSStatePill.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "design/WrappingHStack.h"

namespace reelkit {
namespace {

using Emphasis = DSKVItem::Emphasis;

QWidget* line(std::initializer_list<QWidget*> children, bool stretchBetweenFirstAndRest = false) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    bool first = true;
    for (QWidget* child : children) {
        layout->addWidget(child, 0, Qt::AlignVCenter);
        if (first && stretchBetweenFirstAndRest) layout->addStretch(1);
        first = false;
    }
    return row;
}

QWidget* gap(int height) {
    auto* spacer = new QWidget;
    spacer->setFixedHeight(height);
    return spacer;
}

ExternalButtonMapping& mappingOf(HTTPControlSettings& settings, int slot) {
    return slot == 1   ? settings.syncButton1Mapping
           : slot == 2 ? settings.syncButton2Mapping
                       : settings.syncButton3Mapping;
}

const ExternalButtonMapping& mappingOf(const HTTPControlSettings& settings, int slot) {
    return mappingOf(const_cast<HTTPControlSettings&>(settings), slot);
}

QString endpointOf(int slot) {
    return QStringLiteral("/button/sync%1").arg(slot);
}

QString plural(long long count, const char* unit) {
    return QStringLiteral("%1 %2%3").arg(count).arg(QLatin1String(unit)).arg(count == 1 ? "" : "s");
}

} // namespace

HTTPControlSettingsView::HTTPControlSettingsView(ControlAppModel& app, Clock clock, QWidget* parent)
    : QWidget(parent)
    , m_app(app)
    , m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addWidget(buildServerSection());
    column->addWidget(buildActivitySection());
    column->addWidget(buildButtonsSection());
    column->addStretch(1);

    HTTPControlStatus& status = m_app.httpControlStatus();
    for (auto signal :
         {&HTTPControlStatus::isRunningChanged, &HTTPControlStatus::baseURLStringChanged,
          &HTTPControlStatus::lastErrorChanged, &HTTPControlStatus::lastRequestAtChanged,
          &HTTPControlStatus::lastRequestSourceChanged, &HTTPControlStatus::lastCommandChanged,
          &HTTPControlStatus::requestCountChanged, &HTTPControlStatus::lastHealthCheckAtChanged,
          &HTTPControlStatus::lastLocalTestSummaryChanged})
        connect(&status, signal, this, &HTTPControlSettingsView::refresh);
    connect(&m_app, &ControlAppModel::httpControlSettingsChanged, this, &HTTPControlSettingsView::refresh);
    refresh();
}

QWidget* HTTPControlSettingsView::buildServerSection() {
    auto* box = new DSSection(QStringLiteral("HTTP Control Server"),
                              {.iconName = QStringLiteral("network")});
    m_pill = new DSStatePill(QStringLiteral("Idle"), DSStatePill::State::idle);
    box->addHeadRight(m_pill);

    m_enable = new DSCheck(QStringLiteral("Enable HTTP control server"));
    connect(m_enable, &DSCheck::edited, this,
            [this](bool on) { edit([on](HTTPControlSettings& s) { s.httpControlEnabled = on; }); });
    box->addWidget(m_enable);
    box->addWidget(new DSDivider);

    const DSButton::Options compact{.compact = true};
    m_start = new DSButton(QStringLiteral("Start"), DSButton::Variant::ghost, compact);
    m_stop = new DSButton(QStringLiteral("Stop"), DSButton::Variant::ghost, compact);
    m_restart = new DSButton(QStringLiteral("Restart"), DSButton::Variant::ghost, compact);
    m_test =
        new DSButton(QStringLiteral("Test local connection"), DSButton::Variant::ghost, compact);
    LocalControlServer& server = m_app.controlServer();
    connect(m_start, &DSButton::clicked, &server, [&server] { server.start(); });
    connect(m_stop, &DSButton::clicked, &server, [&server] { server.stop(); });
    connect(m_restart, &DSButton::clicked, &server, [&server] {
        server.stop();
        server.start();
    });
    connect(m_test, &DSButton::clicked, &m_app, [this] { m_app.runHTTPControlLocalTest(); });

    auto* buttons = new QWidget;
    buttons->setMaximumWidth(240);
    auto* buttonColumn = new QVBoxLayout(buttons);
    buttonColumn->setContentsMargins(0, 0, 0, 0);
    buttonColumn->setSpacing(8);
    auto* threeButtons = new QHBoxLayout;
    threeButtons->setSpacing(6);
    threeButtons->addStretch(1);
    for (DSButton* button : {m_start, m_stop, m_restart})
        threeButtons->addWidget(button);
    threeButtons->addStretch(1);
    buttonColumn->addLayout(threeButtons);
    buttonColumn->addWidget(m_test, 0, Qt::AlignRight);

    m_statusList = new DSKV;
    auto* statusRow = new QWidget;
    auto* statusLayout = new QHBoxLayout(statusRow);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(24);
    statusLayout->addWidget(m_statusList, 1, Qt::AlignTop | Qt::AlignLeft);
    statusLayout->addWidget(buttons, 0, Qt::AlignTop | Qt::AlignRight);
    box->addWidget(statusRow);

    m_testSummary = new QLabel;
    m_testSummary->setTextFormat(Qt::PlainText);
    m_testSummary->setWordWrap(true);
    m_testSummary->setFont(DS::Font::xsmall());
    m_testSummary->setMaximumHeight(QFontMetrics(DS::Font::xsmall()).lineSpacing() * 2 + 2);
    box->addWidget(m_testSummary);
    box->addWidget(new DSDivider);

    m_port = new DSPortField(static_cast<int>(HTTPControlSettings::fallbackPort));
    connect(m_port, &DSPortField::edited, this,
            [this](int port) { edit([port](HTTPControlSettings& s) { s.port = port; }); });
    m_resetPort = new DSButton(QStringLiteral("Reset"), DSButton::Variant::ghost, compact);
    connect(m_resetPort, &DSButton::clicked, this, [this] {
        edit([](HTTPControlSettings& s) { s.port = HTTPControlSettings::fallbackPort; });
    });
    DSRow* portRow = box->addRow(QStringLiteral("Port"));
    portRow->addWidget(m_port);
    portRow->addWidget(m_resetPort);
    portRow->addWidget(new DSMutedNote(QStringLiteral("Restart the server after changing.")), 1);

    DSRow* addressRow = box->addRow(QStringLiteral("Bind address"));
    addressRow->addWidget(
        DS::makeLabel(QStringLiteral("127.0.0.1"), DS::Font::mono(), DS::Color::text1()));
    addressRow->addWidget(
        new DSMutedNote(QStringLiteral(
            "LAN control off \u2014 HTTP control is limited to this computer only.")),
        1);
    box->addWidget(new DSDivider);

    m_endpoints = new FlowChips({QStringLiteral("/status"), QStringLiteral("/health"),
                                 QStringLiteral("/control/buttons"),
                                 QStringLiteral("/button/sync1"), QStringLiteral("/button/sync2")});
    connect(m_endpoints, &FlowChips::chipClicked, this, &HTTPControlSettingsView::copyAddress);
    box->addRow(QStringLiteral("Endpoints"))->addWidget(m_endpoints, 1);
    return box;
}

QWidget* HTTPControlSettingsView::buildActivitySection() {
    auto* box = new DSSection(QStringLiteral("External Control Activity"),
                              {.iconName = QStringLiteral("waveform")});
    m_activityNote = new QLabel;
    m_activityNote->setWordWrap(true);
    m_activityNote->setFont(
        DS::Font::system(DS::Font::sizeOf(DS::Font::xsmall()), QFont::Normal, true));
    box->addWidget(m_activityNote);
    box->addWidget(gap(6));
    m_activityList = new DSKV;
    box->addWidget(m_activityList);
    return box;
}

QWidget* HTTPControlSettingsView::buildButtonsSection() {
    auto* box = new DSSection(QStringLiteral("Sync Module External Buttons"),
                              {.iconName = QStringLiteral("square.grid.2x2")});
    for (int slot = 1; slot <= 3; ++slot) {
        if (slot > 1) box->addWidget(new DSDivider);
        box->addWidget(buildButtonBlock(slot));
    }
    m_resetDefaults =
        new DSButton(QStringLiteral("Reset defaults"), DSButton::Variant::ghost, {.compact = true});
    connect(m_resetDefaults, &DSButton::clicked, this, [this] {
        edit([](HTTPControlSettings& s) {
            s.syncButton1Mapping = ExternalButtonMapping::syncOneDefault();
            s.syncButton2Mapping = ExternalButtonMapping::syncTwoDefault();
            s.syncButton3Mapping = ExternalButtonMapping::syncThreeDefault();
        });
    });
    auto* resetLine = new QWidget;
    auto* resetLayout = new QHBoxLayout(resetLine);
    resetLayout->setContentsMargins(0, 0, 0, 0);
    resetLayout->addStretch(1);
    resetLayout->addWidget(m_resetDefaults);
    box->addWidget(resetLine);
    return box;
}

QWidget* HTTPControlSettingsView::buildButtonBlock(int slot) {
    ButtonBlock& block = m_blocks.at(static_cast<std::size_t>(slot - 1));
    auto* blockWidget = new QWidget;
    // Three alike blocks: a reader says whose button as the keyboard enters one.
    DS::nameGroup(blockWidget, QStringLiteral("Sync %1 button").arg(slot));
    auto* column = new QVBoxLayout(blockWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    block.enabled = new DSCheck(QStringLiteral("Enabled"), true);
    connect(block.enabled, &DSCheck::edited, this, [this, slot](bool on) {
        edit([slot, on](HTTPControlSettings& s) { mappingOf(s, slot).enabled = on; });
    });
    column->addWidget(line({DS::makeLabel(QStringLiteral("Sync %1").arg(slot),
                                          DS::Font::bodySemibold(), DS::Color::text1()),
                            block.enabled},
                           true));

    block.label = new DSInput({.width = 220});
    connect(block.label, &DSInput::edited, this, [this, slot](const QString& text) {
        edit([slot, &text](HTTPControlSettings& s) {
            mappingOf(s, slot).label = text.toStdString();
        });
    });
    auto* labelRow = new DSRow(QStringLiteral("Label"));
    labelRow->addWidget(block.label);
    column->addWidget(labelRow);

    block.command = new DSCommandPicker;
    connect(block.command, &DSCommandPicker::edited, this, [this, slot](AppCommand command) {
        edit([slot, command](HTTPControlSettings& s) { mappingOf(s, slot).command = command; });
    });
    auto* commandRow = new DSRow(QStringLiteral("Command"));
    commandRow->addWidget(block.command);
    column->addWidget(commandRow);

    block.endpoint = new DSChip(QStringLiteral("GET/POST ") + endpointOf(slot));
    block.copyURL = new DSButton(QStringLiteral("Copy URL"), DSButton::Variant::ghost,
                                 {.iconName = QStringLiteral("doc.on.doc"), .compact = true});
    for (QPushButton* copy :
         {static_cast<QPushButton*>(block.endpoint), static_cast<QPushButton*>(block.copyURL)})
        connect(copy, &QPushButton::clicked, this, [this, slot] { copyAddress(endpointOf(slot)); });
    auto* endpointRow = new DSRow(QStringLiteral("Endpoint"));
    endpointRow->addWidget(block.endpoint);
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    endpointRow->addWidget(spacer, 1);
    endpointRow->addWidget(block.copyURL);
    column->addWidget(endpointRow);
    return blockWidget;
}

void HTTPControlSettingsView::edit(const std::function<void(HTTPControlSettings&)>& change) {
    HTTPControlSettings settings = m_app.httpControlSettings();
    change(settings);
    m_app.setHTTPControlSettings(settings);
}

void HTTPControlSettingsView::copyAddress(const QString& path) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(m_app.httpControlStatus().baseURLString() + path);
}

QString HTTPControlSettingsView::fullDateText(std::chrono::system_clock::time_point when) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count());
    const QLocale locale;
    // The locale's long time form has the seconds, and a zone name that the
    // medium form leaves out.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    timeFormat.remove(QLatin1Char('t'));
    return locale.toString(local.date(), QLocale::ShortFormat) + QStringLiteral(", ") +
           locale.toString(local.time(), timeFormat.trimmed());
}

QString HTTPControlSettingsView::relativeTimeText(std::chrono::system_clock::time_point when,
                                                  std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    const long long seconds = duration_cast<std::chrono::seconds>(now - when).count();
    const long long magnitude = seconds < 0 ? -seconds : seconds;
    QString amount;
    if (magnitude < 60)
        amount = plural(magnitude, "second");
    else if (magnitude < 3600)
        amount = plural(magnitude / 60, "minute");
    else if (magnitude < 86400)
        amount = plural(magnitude / 3600, "hour");
    else if (magnitude < 7 * 86400)
        amount = plural(magnitude / 86400, "day");
    else
        amount = plural(magnitude / (7 * 86400), "week");
    return seconds < 0 ? QStringLiteral("in ") + amount : amount + QStringLiteral(" ago");
}

void HTTPControlSettingsView::refresh() {
    const HTTPControlSettings& settings = m_app.httpControlSettings();
    const HTTPControlStatus& status = m_app.httpControlStatus();

    if (status.isRunning()) {
        m_pill->setText(QStringLiteral("Running"));
        m_pill->setState(DSStatePill::State::ok);
    } else if (settings.httpControlEnabled) {
        m_pill->setText(QStringLiteral("Starting"));
        m_pill->setState(DSStatePill::State::warn);
    } else {
        m_pill->setText(QStringLiteral("Idle"));
        m_pill->setState(DSStatePill::State::idle);
    }
    m_enable->setOn(settings.httpControlEnabled);
    m_start->setEnabled(!status.isRunning());
    m_stop->setEnabled(status.isRunning());

    const auto& lastRequestAt = status.lastRequestAt();
    const auto& lastCommand = status.lastCommand();
    const QString count = QString::number(status.requestCount());
    const Emphasis countEmphasis = status.requestCount() == 0 ? Emphasis::muted : Emphasis::normal;
    std::vector<DSKVItem> items{
        {QStringLiteral("Address"), status.baseURLString(), Emphasis::accent},
        {QStringLiteral("Last request"),
         lastRequestAt ? fullDateText(*lastRequestAt) : QStringLiteral("Never"),
         lastRequestAt ? Emphasis::normal : Emphasis::muted},
        {QStringLiteral("Last command"), lastCommand.value_or(QStringLiteral("None")),
         lastCommand ? Emphasis::normal : Emphasis::muted},
        {QStringLiteral("Request count"), count, countEmphasis},
    };
    if (const auto& error = status.lastError())
        items.emplace_back(QStringLiteral("Last error"), *error, Emphasis::muted);
    m_statusList->setItems(std::move(items));

    if (const auto& summary = status.lastLocalTestSummary()) {
        m_testSummary->setText(
            (summary->passed ? QStringLiteral("\u2713 ") : QStringLiteral("\u2717 ")) +
            summary->detail);
        DS::setTextColor(m_testSummary, summary->passed ? DS::Color::ok() : DS::Color::err());
        m_testSummary->show();
    } else {
        m_testSummary->hide();
    }

    m_port->setPort(static_cast<int>(std::clamp<std::int64_t>(settings.port, INT_MIN, INT_MAX)));

    // Fixed texts only; the request time is ours, not the caller's.
    if (status.requestCount() > 0) {
        const QString when =
            lastRequestAt ? relativeTimeText(*lastRequestAt, m_clock()) : QStringLiteral("never");
        m_activityNote->setTextFormat(Qt::PlainText);
        m_activityNote->setText(QStringLiteral("Most recent external request received ") + when +
                                QLatin1Char('.'));
        DS::setTextColor(m_activityNote, DS::Color::text3());
    } else {
        const QString muted = DS::Color::css(DS::Color::text3());
        m_activityNote->setTextFormat(Qt::RichText);
        m_activityNote->setText(
            QStringLiteral(
                "<span style=\"color:%1\">No requests received yet \u2014 try </span>"
                "<span style=\"color:%2\">Test local connection</span>"
                "<span style=\"color:%1\"> or send a </span>"
                "<span style=\"color:%3; font-family:monospace; font-style:normal\">curl</span>"
                "<span style=\"color:%1\">.</span>")
                .arg(muted, DS::Color::css(DS::Color::accent()),
                     DS::Color::css(DS::Color::text2())));
    }

    const auto& lastSource = status.lastRequestSource();
    std::vector<DSKVItem> activity{
        {QStringLiteral("Last command"), lastCommand.value_or(QStringLiteral("\u2014")),
         lastCommand ? Emphasis::normal : Emphasis::muted},
        {QStringLiteral("Last source"), lastSource.value_or(QStringLiteral("\u2014")),
         lastSource ? Emphasis::normal : Emphasis::muted},
        {QStringLiteral("Request count"), count, countEmphasis},
    };
    if (const auto& health = status.lastHealthCheckAt())
        activity.emplace_back(QStringLiteral("Last health check"), fullDateText(*health),
                              Emphasis::muted);
    m_activityList->setItems(std::move(activity));

    for (int slot = 1; slot <= 3; ++slot) {
        const ButtonBlock& block = m_blocks.at(static_cast<std::size_t>(slot - 1));
        const ExternalButtonMapping& mapping = mappingOf(settings, slot);
        block.enabled->setOn(mapping.enabled);
        block.label->setValue(QString::fromStdString(mapping.label));
        block.command->setSelection(mapping.command);
    }
}

} // namespace reelkit
