#include "update/UpdateWindow.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include "core/AppInfo.h"
#include "design/DSButton.h"
#include "design/DSKeyboard.h"
#include "design/DSCheck.h"
#include "design/DSDesignStyle.h"
#include "design/DSSection.h"
#include "design/DSStatePill.h"
#include "design/DSStyle.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "platform/FileManagerRevealer.h"
#include "platform/TextFormat.h"
#include "update/UpdateCheckModel.h"
#include "update/UpdateChecker.h"
#include "update/UpdateSite.h"

namespace reelkit {
namespace {

using UpdatePhaseKind = UpdateCheckModel::Phase::Kind;

QString updateText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString updateHost() { return QString::fromStdString(UpdateSite::host()); }

/// The small indeterminate spinner of a busy row.
class UpdateBusySpinner final : public QWidget {
public:
    explicit UpdateBusySpinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(14, 14);
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
        timer->start(80);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen track(DS::Color::withOpacity(DS::Color::text3(), 0.35), 2);
        painter.setPen(track);
        const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        painter.drawEllipse(box);
        QPen arc(DS::Color::text2(), 2);
        arc.setCapStyle(Qt::RoundCap);
        painter.setPen(arc);
        painter.drawArc(box, -m_angle * 16, 100 * 16);
    }

private:
    int m_angle = 0;
};

QLabel* updateLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
                    bool wraps = false) {
    QLabel* label = DS::makeLabel(text, font, color, parent);
    label->setWordWrap(wraps);
    return label;
}

QWidget* updateColumn(int spacing, QVBoxLayout** layout) {
    auto* column = new QWidget;
    *layout = new QVBoxLayout(column);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(spacing);
    return column;
}

QWidget* updatePillRow(const QString& text, DSStatePill::State state, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new DSStatePill(text, state, row));
    layout->addStretch(1);
    return row;
}

QWidget* updateBusyRow(const QString& text, QWidget* parent = nullptr) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("update-busy"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new UpdateBusySpinner(row));
    layout->addWidget(updateLabel(text, DS::Font::body(), DS::Color::text2(), row));
    layout->addStretch(1);
    return row;
}

QWidget* updateResult(const QString& pill, DSStatePill::State state, const QString& headline,
                      const QString& detail) {
    QVBoxLayout* layout = nullptr;
    QWidget* column = updateColumn(8, &layout);
    layout->addWidget(updatePillRow(pill, state, column));
    layout->addWidget(updateLabel(headline, DS::Font::bodySemibold(), DS::Color::text1(), column));
    layout->addWidget(updateLabel(detail, DS::Font::small(), DS::Color::text2(), column, true));
    return column;
}

/// A row of buttons at the leading edge, 8 apart.
QHBoxLayout* updateButtonRow(QVBoxLayout* into) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    into->addWidget(row);
    return layout;
}

DSButton* updateButton(const QString& title, DSButton::Variant variant, const QString& icon = {},
                       bool compact = false) {
    auto* button = new DSButton(title, variant, DSButton::Options{icon, compact});
    button->setObjectName(title);
    return button;
}

QString updateStepText(UpdateCheckModel::PrepareStep step) {
    switch (step) {
    case UpdateCheckModel::PrepareStep::verifyingSignature:
        return QStringLiteral("Verifying signature\u2026");
    case UpdateCheckModel::PrepareStep::extracting:
        return QStringLiteral("Unpacking\u2026");
    case UpdateCheckModel::PrepareStep::validating:
        return QStringLiteral("Checking the new app\u2026");
    }
    return {};
}

QString updateVersion(const UpdateManifest& m) { return QString::fromStdString(m.versionDisplay()); }

} // namespace

QString UpdateView::byteCountText(std::int64_t bytes) {
    const double value = static_cast<double>(bytes);
    if (value >= 1e9) return QString::fromStdString(compactDecimal(value / 1e9, 2)) + QStringLiteral(" GB");
    return QString::fromStdString(compactDecimal(value / 1e6, 1)) + QStringLiteral(" MB");
}

QString UpdateView::lastCheckedText(const std::string& stamp) {
    const auto when = UpdateCheckModel::parseInternetDateTime(stamp);
    if (!when) return QStringLiteral("Never");
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(when->time_since_epoch()).count());
    const QLocale locale;
    return locale.toString(local.date(), QStringLiteral("d MMM yyyy")) + QStringLiteral(", ") +
           locale.toString(local.time(), QLocale::ShortFormat);
}

UpdateView::UpdateView(UpdateCheckModel& model, UpdateWindowServices services, QWidget* parent)
    : QWidget(parent), m_model(model), m_services(std::move(services)) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, DS::Color::appBg());
    setPalette(palette);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* header = new QWidget(this);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(4);
    headerLayout->addWidget(
        updateLabel(QStringLiteral("Software Update"), DS::Font::pageTitle(), DS::Color::text1(), header));
    headerLayout->addWidget(updateLabel(QStringLiteral("Installed: Version ") + updateText(AppInfo::version()) +
                                            QStringLiteral(" (") + updateText(AppInfo::build()) +
                                            QStringLiteral(")"),
                                        DS::Font::small(), DS::Color::text2(), header));
    m_lastChecked = updateLabel({}, DS::Font::xsmall(), DS::Color::text3(), header);
    headerLayout->addWidget(m_lastChecked);
    layout->addWidget(header);

    auto* section = new DSSection(QStringLiteral("Update"), DSSection::Options{QStringLiteral("arrow.down"), false},
                                  this);
    auto* holder = new QWidget(section);
    m_panelHolder = new QVBoxLayout(holder);
    m_panelHolder->setContentsMargins(0, 0, 0, 0);
    section->addWidget(holder);
    layout->addWidget(section);

    m_checkOnLaunch = new DSCheck(QStringLiteral("Check automatically when Reelkit opens"), true, this);
    connect(m_checkOnLaunch, &DSCheck::edited, this, [this](bool on) { m_model.setCheckOnLaunch(on); });
    layout->addWidget(m_checkOnLaunch);
    layout->addWidget(updateLabel(QStringLiteral("Automatic checks run at most once a day and stay silent unless a "
                                                 "newer build is published. Nothing is downloaded until you ask."),
                                  DS::Font::xsmall(), DS::Color::text3(), this, true));

    auto* footer = new QWidget(this);
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(0, 0, 0, 0);
    footerLayout->setSpacing(8);
    m_checkButton = updateButton(QStringLiteral("Check Again"), DSButton::Variant::neutral,
                                 QStringLiteral("arrow.clockwise"));
    m_checkButton->setObjectName(QStringLiteral("update-check"));
    connect(m_checkButton, &QPushButton::clicked, this, [this] { m_model.checkNow(); });
    footerLayout->addWidget(m_checkButton);
    footerLayout->addStretch(1);
    m_visitButton = updateButton(QStringLiteral("Visit Reelkit.app"), DSButton::Variant::ghost);
    connect(m_visitButton, &QPushButton::clicked, this, [this] { openDownloadPage(); });
    footerLayout->addWidget(m_visitButton);
    layout->addWidget(footer);

    // Fixed width; the height follows the content.
    for (QWidget* block : {header, static_cast<QWidget*>(section), footer}) block->setFixedWidth(520);
    m_checkOnLaunch->setFixedWidth(520);
    layout->itemAt(3)->widget()->setFixedWidth(520);

    connect(&m_model, &UpdateCheckModel::changed, this, &UpdateView::refresh);
    refresh();
}

void UpdateView::openDownloadPage() const {
    if (m_services.openURL) m_services.openURL(UpdateChecker::downloadPageURL());
}

void UpdateView::reveal(const QString& path) const {
    if (m_services.revealer) m_services.revealer->revealFile(path.toStdString());
}

void UpdateView::refresh() {
    m_lastChecked->setText(QStringLiteral("Last checked: ") + lastCheckedText(m_model.settings().lastChecked));
    m_checkOnLaunch->setOn(m_model.settings().checkOnLaunch);
    const auto kind = m_model.phase().kind;
    m_checkButton->setTitle(kind == UpdatePhaseKind::checking ? QStringLiteral("Checking\u2026")
                                                              : QStringLiteral("Check Again"));
    const bool busy = kind == UpdatePhaseKind::checking || kind == UpdatePhaseKind::downloading ||
                      kind == UpdatePhaseKind::preparing || kind == UpdatePhaseKind::installing ||
                      kind == UpdatePhaseKind::relaunching;
    m_checkButton->setEnabled(!busy && m_model.isConfigured());
    // Without a site there is nothing to check, switch on or visit.
    m_checkOnLaunch->setEnabled(m_model.isConfigured());
    m_visitButton->setVisible(m_model.isConfigured());

    if (m_panel) {
        m_panelHolder->removeWidget(m_panel);
        m_panel->hide();
        m_panel->deleteLater();
    }
    m_panel = buildPanel();
    m_panel->setObjectName(QStringLiteral("update-panel"));
    m_panelHolder->addWidget(m_panel);
    // A widget added to a shown layout appears only on the next event-loop
    // turn otherwise; the panel must follow the phase at once.
    m_panel->show();
}

QWidget* UpdateView::buildPanel() {
    if (!m_model.isConfigured()) return new DSMutedNote(updateText(UpdateSite::notConfiguredText));
    const auto& phase = m_model.phase();
    switch (phase.kind) {
    case UpdatePhaseKind::idle:
        return new DSMutedNote(QStringLiteral("Ready to check ") + updateHost() +
                               QStringLiteral(" for a newer build."));
    case UpdatePhaseKind::checking:
        return updateBusyRow(QStringLiteral("Checking ") + updateHost() + QStringLiteral("\u2026"));
    case UpdatePhaseKind::upToDate:
        return updateResult(QStringLiteral("UP TO DATE"), DSStatePill::State::ok,
                            QStringLiteral("Reelkit is up to date."),
                            QStringLiteral("The current published build is ") + updateVersion(phase.manifest) +
                                QStringLiteral("."));
    case UpdatePhaseKind::ahead:
        return updateResult(QStringLiteral("AHEAD"), DSStatePill::State::idle,
                            QStringLiteral("You're running a newer build than the site."),
                            updateHost() + QStringLiteral(" publishes ") + updateVersion(phase.manifest) +
                                QStringLiteral(". That's normal for a development build, or for a ship that "
                                               "hasn't reached the site yet."));
    case UpdatePhaseKind::failed:
        return updateResult(QStringLiteral("FAILED"), DSStatePill::State::err,
                            QStringLiteral("Couldn't check for updates."), QString::fromStdString(phase.message));
    case UpdatePhaseKind::updateAvailable:
        return availableBody();
    case UpdatePhaseKind::downloading:
        return downloadingBody();
    case UpdatePhaseKind::preparing: {
        QVBoxLayout* layout = nullptr;
        QWidget* column = updateColumn(8, &layout);
        layout->addWidget(
            updateLabel(updateVersion(phase.manifest), DS::Font::bodySemibold(), DS::Color::text1(), column));
        layout->addWidget(updateBusyRow(updateStepText(phase.step), column));
        return column;
    }
    case UpdatePhaseKind::readyToInstall:
        return readyBody();
    case UpdatePhaseKind::installing: {
        QVBoxLayout* layout = nullptr;
        QWidget* column = updateColumn(8, &layout);
        layout->addWidget(updateLabel(QStringLiteral("Installing ") + updateVersion(phase.manifest) +
                                          QStringLiteral("\u2026"),
                                      DS::Font::bodySemibold(), DS::Color::text1(), column));
        layout->addWidget(updateBusyRow(QStringLiteral("Replacing the app\u2026"), column));
        return column;
    }
    case UpdatePhaseKind::relaunching:
        return updateBusyRow(QStringLiteral("Relaunching Reelkit\u2026"));
    case UpdatePhaseKind::relaunchFailed:
        return relaunchFailedBody();
    case UpdatePhaseKind::installFailed:
        return failedBody();
    }
    return new QWidget;
}

QWidget* UpdateView::availableBody() {
    const UpdateManifest& m = m_model.phase().manifest;
    QVBoxLayout* layout = nullptr;
    QWidget* column = updateColumn(12, &layout);
    layout->addWidget(updatePillRow(QStringLiteral("UPDATE AVAILABLE"), DSStatePill::State::warn, column));
    layout->addWidget(updateLabel(updateVersion(m) + QStringLiteral(" is available."), DS::Font::bodySemibold(),
                                  DS::Color::text1(), column));
    QStringList details;
    if (m.bytes >= 1) details << byteCountText(m.bytes);
    if (const auto when = UpdateCheckModel::parseInternetDateTime(m.updated)) {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(when->time_since_epoch()).count());
        details << QLocale().toString(local.date(), QStringLiteral("d MMM yyyy"));
    }
    if (!details.isEmpty()) {
        auto* line = updateLabel(details.join(QStringLiteral(" \u00b7 ")), DS::Font::xsmall(), DS::Color::text3(),
                                 column);
        line->setObjectName(QStringLiteral("update-details"));
        layout->addWidget(line);
    }
    if (const auto& saved = m_model.savedDownloadURL()) {
        layout->addWidget(new DSMutedNote(QStringLiteral("Saved ") + QString::fromStdString(saved->filename().string()) +
                                          QStringLiteral(" to your Downloads folder. Quit Reelkit, unzip it, and "
                                                         "put the new Reelkit folder where the old one is.")));
    }
    const auto& availability = m_model.installAvailability();
    const bool inPlace = availability && std::holds_alternative<UpdateInstallPolicy::Target>(*availability);
    if (inPlace) {
        layout->addWidget(new DSMutedNote(QStringLiteral("Downloads the build from ") + updateHost() +
                                          QStringLiteral(" and checks it before anything is installed. You'll "
                                                         "confirm the install in the next step.")));
    } else if (availability) {
        layout->addWidget(new DSMutedNote(
            QString::fromStdString(std::get<UpdateInstallPolicy::Refusal>(*availability).message())));
    }
    QHBoxLayout* buttons = updateButtonRow(layout);
    if (inPlace) {
        auto* download = updateButton(QStringLiteral("Download Update"), DSButton::Variant::primary,
                                      QStringLiteral("arrow.down"));
        connect(download, &QPushButton::clicked, this, [this] { m_model.downloadUpdate(); });
        buttons->addWidget(download);
    } else {
        auto* page = updateButton(QStringLiteral("Download\u2026"), DSButton::Variant::primary, QStringLiteral("globe"));
        connect(page, &QPushButton::clicked, this, [this] { openDownloadPage(); });
        buttons->addWidget(page);
        auto* save = updateButton(QStringLiteral("Save to Downloads"), DSButton::Variant::neutral,
                                  QStringLiteral("square.and.arrow.down"));
        connect(save, &QPushButton::clicked, this, [this] { m_model.saveUpdateToDownloads(); });
        buttons->addWidget(save);
    }
    if (m_model.canSkipCurrentlyOfferedBuild()) {
        auto* skip = updateButton(QStringLiteral("Skip This Build"), DSButton::Variant::ghost);
        connect(skip, &QPushButton::clicked, this, [this] { m_model.skipCurrentlyOfferedBuild(); });
        buttons->addWidget(skip);
    }
    buttons->addStretch(1);
    return column;
}

QWidget* UpdateView::downloadingBody() {
    const auto& phase = m_model.phase();
    const auto& progress = phase.progress;
    QVBoxLayout* layout = nullptr;
    QWidget* column = updateColumn(8, &layout);
    layout->addWidget(updateLabel(QStringLiteral("Downloading ") + updateVersion(phase.manifest) +
                                      QStringLiteral("\u2026"),
                                  DS::Font::bodySemibold(), DS::Color::text1(), column));
    auto* bar = new QProgressBar(column);
    bar->setObjectName(QStringLiteral("update-progress"));
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    DS::setBarColors(bar, DS::Color::card2(), DS::Color::accent(), 3);
    if (progress.total >= 1) {
        bar->setRange(0, 1000);
        const double fraction = std::min(1.0, static_cast<double>(progress.received) / static_cast<double>(progress.total));
        bar->setValue(static_cast<int>(fraction * 1000));
    } else {
        bar->setRange(0, 0);
    }
    layout->addWidget(bar);
    auto* row = new QWidget(column);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    QString sizes = byteCountText(progress.received);
    if (progress.total >= 1) sizes += QStringLiteral(" of ") + byteCountText(progress.total);
    auto* sizeLabel = updateLabel(sizes, DS::Font::xsmall(), DS::Color::text3(), row);
    sizeLabel->setObjectName(QStringLiteral("update-sizes"));
    rowLayout->addWidget(sizeLabel);
    rowLayout->addStretch(1);
    auto* cancel = updateButton(QStringLiteral("Cancel"), DSButton::Variant::ghost, {}, true);
    connect(cancel, &QPushButton::clicked, this, [this] { m_model.cancelDownload(); });
    rowLayout->addWidget(cancel);
    layout->addWidget(row);
    return column;
}

QWidget* UpdateView::readyBody() {
    const StagedUpdate& staged = *m_model.phase().staged;
    QVBoxLayout* layout = nullptr;
    QWidget* column = updateColumn(12, &layout);
    layout->addWidget(updatePillRow(QStringLiteral("READY TO INSTALL"), DSStatePill::State::ok, column));
    layout->addWidget(updateLabel(updateVersion(staged.manifest) + QStringLiteral(" is downloaded and verified."),
                                  DS::Font::bodySemibold(), DS::Color::text1(), column));
    const auto install = staged.target.installURL.lexically_normal();
    const auto current = staged.target.currentURL.lexically_normal();
    const QString name = QString::fromStdString(install.filename().string());
    const QString folder = QString::fromStdString(install.parent_path().string());
    layout->addWidget(new DSMutedNote(
        install == current
            ? QStringLiteral("Reelkit will quit, replace ") + name + QStringLiteral(" in ") + folder +
                  QStringLiteral(", and reopen. Finish any running sync first.")
            : QStringLiteral("Reelkit will quit, install the new build as ") + name + QStringLiteral(" in ") + folder +
                  QStringLiteral(", remove the old copy, and reopen. Finish any running sync first. A launcher "
                                 "pinned to the old folder name may need re-adding.")));
    QHBoxLayout* buttons = updateButtonRow(layout);
    auto* installButton = updateButton(QStringLiteral("Install and Relaunch"), DSButton::Variant::primary,
                                       QStringLiteral("arrow.triangle.2.circlepath"));
    connect(installButton, &QPushButton::clicked, this, [this] { m_model.installAndRelaunch(); });
    buttons->addWidget(installButton);
    auto* notNow = updateButton(QStringLiteral("Not Now"), DSButton::Variant::ghost);
    connect(notNow, &QPushButton::clicked, this, [this] { m_model.discardStagedUpdate(); });
    buttons->addWidget(notNow);
    buttons->addStretch(1);
    return column;
}

QWidget* UpdateView::relaunchFailedBody() {
    const auto& phase = m_model.phase();
    const QString path = QString::fromStdString(phase.installPath);
    QVBoxLayout* layout = nullptr;
    QWidget* column = updateColumn(12, &layout);
    layout->addWidget(updatePillRow(QStringLiteral("INSTALLED"), DSStatePill::State::warn, column));
    layout->addWidget(updateLabel(updateVersion(phase.manifest) +
                                      QStringLiteral(" is installed, but Reelkit couldn't reopen itself."),
                                  DS::Font::bodySemibold(), DS::Color::text1(), column, true));
    layout->addWidget(updateLabel(QStringLiteral("Quit Reelkit, then open ") + path + QStringLiteral("."),
                                  DS::Font::small(), DS::Color::text2(), column, true));
    QHBoxLayout* buttons = updateButtonRow(layout);
    auto* quit = updateButton(QStringLiteral("Quit Reelkit"), DSButton::Variant::primary);
    connect(quit, &QPushButton::clicked, this, [this] {
        if (m_model.phase().kind == UpdatePhaseKind::relaunchFailed) m_model.terminate();
    });
    buttons->addWidget(quit);
    auto* reveal = updateButton(QStringLiteral("Show in File Manager"), DSButton::Variant::neutral,
                                QStringLiteral("folder"));
    connect(reveal, &QPushButton::clicked, this, [this, path] { this->reveal(path); });
    buttons->addWidget(reveal);
    buttons->addStretch(1);
    return column;
}

QWidget* UpdateView::failedBody() {
    const auto& phase = m_model.phase();
    const bool intact = phase.installIntact;
    QVBoxLayout* layout = nullptr;
    QWidget* column = updateColumn(12, &layout);
    layout->addWidget(updatePillRow(intact ? QStringLiteral("NOT INSTALLED") : QStringLiteral("NEEDS ATTENTION"),
                                    DSStatePill::State::err, column));
    layout->addWidget(updateLabel(intact ? QStringLiteral("The update wasn't installed.")
                                         : QStringLiteral("The update didn't finish cleanly."),
                                  DS::Font::bodySemibold(), DS::Color::text1(), column));
    layout->addWidget(
        updateLabel(QString::fromStdString(phase.message), DS::Font::small(), DS::Color::text2(), column, true));
    QHBoxLayout* buttons = updateButtonRow(layout);
    if (intact) {
        auto* retry = updateButton(QStringLiteral("Try Again"), DSButton::Variant::primary,
                                   QStringLiteral("arrow.clockwise"));
        connect(retry, &QPushButton::clicked, this, [this] {
            if (m_model.phase().kind != UpdatePhaseKind::installFailed) return;
            m_model.setPhase(UpdateCheckModel::Phase::idle());
            m_model.checkNow();
        });
        buttons->addWidget(retry);
    }
    if (phase.backupPath) {
        const QString backup = QString::fromStdString(*phase.backupPath);
        auto* reveal = updateButton(QStringLiteral("Reveal Previous Version"), DSButton::Variant::neutral,
                                    QStringLiteral("folder"));
        connect(reveal, &QPushButton::clicked, this, [this, backup] { this->reveal(backup); });
        buttons->addWidget(reveal);
    }
    auto* page = updateButton(QStringLiteral("Download from ") + updateHost(), DSButton::Variant::ghost);
    connect(page, &QPushButton::clicked, this, [this] { openDownloadPage(); });
    buttons->addWidget(page);
    buttons->addStretch(1);
    return column;
}

namespace UpdateWindow {

QString identifier() { return updateText(AppInfo::bundleIdentifier()) + QStringLiteral(".SoftwareUpdate"); }

QWidget* show(UpdateCheckModel& model, UpdateWindowServices services) {
    const QString name = identifier();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() != name) continue;
        window->show();
        window->raise();
        window->activateWindow();
        return window;
    }
    // Kept when closed: work goes on without it, and the next show() brings
    // back the same window where the user left it.
    auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                            Qt::WindowMinimizeButtonHint);
    window->setObjectName(name);
    window->setWindowTitle(QStringLiteral("Reelkit \u2014 Software Update"));
    DS::closeOnKeys(window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(new UpdateView(model, std::move(services), window));
    // Closing the model's owner closes the window with it.
    QObject::connect(&model, &QObject::destroyed, window, &QWidget::deleteLater);
    window->adjustSize();
    DS::centreOnScreen(window);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

UpdateWindowServices liveServices(FileManagerRevealer& revealer) {
    return {[](const QUrl& url) { QDesktopServices::openUrl(url); }, &revealer};
}

void checkFromMenu(UpdateCheckModel& model, const UpdateWindowServices& services) {
    show(model, services);
    model.checkNow();
}

void checkOnLaunch(UpdateCheckModel& model, const UpdateWindowServices& services) {
    model.runLaunchCheckOnce([&model, services](bool offer) {
        if (offer) show(model, services);
    });
}

} // namespace UpdateWindow

} // namespace reelkit
