#include "stills/lut_burn_in/LutBurnInView.h"

#include <algorithm>
#include <tuple>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QScrollArea>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "design/DSButton.h"
#include "design/DSDesignStyle.h"
#include "design/DSElidedLabel.h"
#include "design/DSIcon.h"
#include "design/DSPage.h"
#include "design/DSSideBySide.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "platform/QtText.h"
#include "stills/lut_burn_in/LutBurnInViewModel.h"
#include "stills/lut_burn_in/LutBurnInViewParts.h"
#include "watch/WatchFolderSection.h"

namespace reelkit {

namespace {

QLabel* lutViewLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QLabel* lutViewSymbol(const QString& name, double size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(DS::iconPixmap(name, size, color, parent ? parent->devicePixelRatioF() : 1.0));
    label->setFixedSize(static_cast<int>(size) + 2, static_cast<int>(size) + 2);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The small indeterminate indicator of a job being baked: an arc that turns
// while it is shown.
class LutViewSpinner final : public QWidget {
public:
    explicit LutViewSpinner(QWidget* parent)
        : QWidget(parent) {
        setFixedSize(12, 12);
        m_timer.setInterval(80);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override { m_timer.start(); }
    void hideEvent(QHideEvent*) override { m_timer.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(DS::Color::text2(), 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(QRectF(1.5, 1.5, 9, 9), -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

/// The list column beside the settings, and its height above them.
constexpr int lutListWidth = 260;
constexpr int lutStackedListHeight = 150;
/// Round the settings sections.
constexpr int lutSettingsMargin = 18;

} // namespace

QString lutBurnInPlainTip(const QString& text) {
    if (text.isEmpty()) return {};
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

QString lutBurnInRowHelp(const LutBurnInJob& job) {
    if (const auto* failed = std::get_if<LutBurnInJob::Failed>(&job.status))
        return qs(failed->message);
    if (const auto* done = std::get_if<LutBurnInJob::Done>(&job.status)) {
        QString text = qs(done->output.string());
        if (job.message) text += QLatin1Char('\n') + qs(*job.message);
        return text;
    }
    return job.message ? qs(*job.message) : qs(job.path.string());
}

QString lutBurnInDetailLines(const QString& detail) {
    // A short fact ("no profile") stays on one line; a long one (a
    // profile's name) may need to break between its words to fit at all.
    constexpr qsizetype shortFact = 12;
    QStringList facts = detail.split(QStringLiteral(" \u00b7 "));
    for (QString& fact : facts)
        if (fact.size() <= shortFact) fact.replace(QLatin1Char(' '), QChar(0x00a0));
    return facts.join(QStringLiteral("\u00a0\u00b7 "));
}

QString lutBurnInExportTitle(std::int64_t count) {
    return QStringLiteral("Export %1 Still%2")
        .arg(count)
        .arg(count == 1 ? QString() : QStringLiteral("s"));
}

// MARK: rows

LutBurnInJobRow::LutBurnInJobRow(LutBurnInViewModel& model, const LutBurnInJob& job,
                                 QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 7, 10, 7);
    layout->setSpacing(8);

    struct Look {
        const char* symbol;
        QColor color;
    };
    const Look look = std::visit(
        [](const auto& status) -> Look {
            using S = std::decay_t<decltype(status)>;
            if constexpr (std::is_same_v<S, LutBurnInJob::Pending>)
                return {"circle.dashed", DS::Color::text4()};
            else if constexpr (std::is_same_v<S, LutBurnInJob::Processing>)
                return {"", {}};
            else if constexpr (std::is_same_v<S, LutBurnInJob::Done>)
                return {"checkmark.circle.fill", DS::Color::ok()};
            else if constexpr (std::is_same_v<S, LutBurnInJob::Failed>)
                return {"xmark.circle.fill", DS::Color::err()};
            else
                return {"nosign", DS::Color::warn()};
        },
        job.status);
    if (*look.symbol) {
        m_symbol = QString::fromLatin1(look.symbol);
        m_icon = lutViewSymbol(m_symbol, 11, look.color, this);
    } else {
        m_symbol = QStringLiteral("spinner");
        m_icon = new LutViewSpinner(this);
    }
    layout->addWidget(m_icon);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    m_name = new DSElidedLabel(this);
    m_name->setFont(DS::Font::system(12));
    DS::setTextColor(m_name, DS::Color::text2());
    m_name->setFullText(qs(job.path.filename().string()));
    // The size, depth and profile of a still are what a DIT checks before
    // a bake: in a narrow column they go on a second line rather than lose
    // their middle.
    const bool unsupported = std::holds_alternative<LutBurnInJob::Unsupported>(job.status);
    m_detail = lutViewLabel(lutBurnInDetailLines(qs(job.detailText())), DS::Font::monoMicro(),
                            unsupported ? DS::Color::warn() : DS::Color::text3(), this);
    m_detail->setWordWrap(true);
    lines->addWidget(m_name);
    lines->addWidget(m_detail);
    layout->addLayout(lines, 1);

    m_remove = new QToolButton(this);
    m_remove->setAutoRaise(true);
    m_remove->setIcon(DS::icon(QStringLiteral("xmark"), 9, DS::Color::text3()));
    m_remove->setIconSize(QSize(9, 9));
    m_remove->setCursor(Qt::PointingHandCursor);
    DS::makeBare(m_remove);
    // The mark with the style's room round it: enough to hit it.
    m_remove->setFixedSize(m_remove->sizeHint());
    // Reached by Tab like the rest of the page, and named by the still it
    // removes: a list of marks would otherwise read alike, or as nothing.
    m_remove->setFocusPolicy(Qt::TabFocus);
    m_remove->setToolTip(QStringLiteral("Remove from the list"));
    DS::setAccessibleName(m_remove, QStringLiteral("Remove ") + qs(job.path.filename().string()));
    const Uuid id = job.id;
    connect(m_remove, &QToolButton::clicked, &model, [&model, id] { model.removeJob(id); });
    layout->addWidget(m_remove);

    // The labels' own elision tooltips would cover the row's.
    const QString help = lutBurnInPlainTip(lutBurnInRowHelp(job));
    setToolTip(help);
    m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_detail->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// MARK: the list column

LutBurnInListColumn::LutBurnInListColumn(LutBurnInViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model) {
    setAcceptDrops(true);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, DS::Color::sidebar());
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 12, 14, 12);
    QFont title = DS::Font::system(11, QFont::DemiBold);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    header->addWidget(lutViewLabel(QStringLiteral("LOG STILLS"), title, DS::Color::text2(), this));
    header->addStretch(1);
    m_count = lutViewLabel(QStringLiteral("0"), DS::Font::monoMicro(), DS::Color::text3(), this);
    header->addWidget(m_count);
    column->addLayout(header);

    m_empty = new QWidget(this);
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, 40, 0, 40);
    empty->setSpacing(8);
    m_emptySymbol = lutViewSymbol(QStringLiteral("square.stack.3d.down.right"), 28,
                                  DS::Color::text4(), m_empty);
    empty->addWidget(m_emptySymbol, 0, Qt::AlignHCenter);
    setCompact(false);
    for (const auto& [text, size, color] :
         {std::tuple{QStringLiteral("Drop LOG stills or folders here"), 12.5, DS::Color::text3()},
          std::tuple{QStringLiteral("LiveGrade exports \u00b7 folders scan one level deep"), 11.0,
                     DS::Color::text4()}}) {
        // Wrapped and centred, so that a narrow column never cuts them.
        auto* label = lutViewLabel(text, DS::Font::system(size), color, m_empty);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignHCenter);
        empty->addWidget(label);
    }
    empty->addSpacing(4);
    m_browse = new DSButton(QStringLiteral("Browse\u2026"), DSButton::Variant::neutral, {{}, true},
                            m_empty);
    connect(m_browse, &DSButton::clicked, &m_model, &LutBurnInViewModel::addStillsViaPanel);
    empty->addWidget(m_browse, 0, Qt::AlignHCenter);
    column->addWidget(m_empty);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(m_scroll);
    content->setAutoFillBackground(false);
    m_rows = new QVBoxLayout(content);
    m_rows->setContentsMargins(8, 0, 8, 0);
    m_rows->setSpacing(1);
    m_rows->addStretch(1);
    m_scroll->setWidget(content);
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);
    column->addStretch(0);

    connect(&m_model, &LutBurnInViewModel::jobsChanged, this, &LutBurnInListColumn::refresh);
    refresh();
}

void LutBurnInListColumn::setCompact(bool compact) {
    const int margin = compact ? 12 : 40;
    m_empty->layout()->setContentsMargins(12, margin, 12, margin);
    m_emptySymbol->setVisible(!compact);
}

std::vector<LutBurnInJobRow*> LutBurnInListColumn::rows() const {
    std::vector<LutBurnInJobRow*> rows;
    for (int i = 0; i < m_rows->count(); ++i)
        if (auto* row = qobject_cast<LutBurnInJobRow*>(m_rows->itemAt(i)->widget()))
            rows.push_back(row);
    return rows;
}

void LutBurnInListColumn::refresh() {
    const auto& jobs = m_model.jobs();
    m_count->setText(QString::number(jobs.size()));
    m_empty->setVisible(jobs.empty());
    m_scroll->setVisible(!jobs.empty());
    for (auto* row : rows()) {
        m_rows->removeWidget(row);
        row->deleteLater();
    }
    int at = 0;
    for (const auto& job : jobs)
        m_rows->insertWidget(at++, new LutBurnInJobRow(m_model, job, m_scroll->widget()));
}

void LutBurnInListColumn::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void LutBurnInListColumn::dropEvent(QDropEvent* event) {
    if (m_model.handleDrop(*event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

// MARK: the page

LutBurnInView::LutBurnInView(LutBurnInViewModel& model, Confirm confirmReset, QWidget* parent)
    : QWidget(parent)
    , m_model(model) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    // The stills and the settings side by side where the settings have
    // their width beside the list; in a narrower page the list goes above
    // them, full width, and the settings scroll below it.
    m_columns = new DSSideBySide(0, this);
    m_columns->setFillHeight(true);
    m_columns->setRules(true);
    m_list = new LutBurnInListColumn(model, m_columns);
    m_columns->addWidget(m_list, 0, lutListWidth);

    m_scroll = new DSPageBody(m_columns);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // It takes the height the list and the output bar leave, whatever its
    // sections would like: they scroll inside it.
    m_scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    QWidget* settings = m_scroll->content();
    if (auto* stack = qobject_cast<QVBoxLayout*>(settings->layout()))
        stack->setContentsMargins(lutSettingsMargin, lutSettingsMargin, lutSettingsMargin,
                                  lutSettingsMargin);
    m_lut = new LutBurnInLUTSection(model, settings);
    m_colorSpace = new LutBurnInColorSpaceSection(model, settings);
    m_naming = new LutBurnInNamingSection(model, settings);
    m_watch = new WatchFolderSection(model.watchEngine(), WatchFolderWording::lutBurnIn(),
                                     std::move(confirmReset), settings);
    for (QWidget* section : std::initializer_list<QWidget*>{m_lut, m_colorSpace, m_naming, m_watch})
        m_scroll->addWidget(section);
    m_columns->addWidget(m_scroll, 1);
    connect(m_columns, &DSSideBySide::stackedChanged, this, [this](bool stacked) {
        m_list->setCompact(stacked);
        // Above the settings the list keeps its height, whatever the
        // settings below would take: a short window scrolls the settings,
        // never the list down to a single still.
        m_list->setMinimumHeight(stacked ? lutStackedListHeight : 0);
        m_list->setMaximumHeight(stacked ? lutStackedListHeight : QWIDGETSIZE_MAX);
    });
    page->addWidget(m_columns, 1);

    m_bar = new LutBurnInOutputBar(model, this);
    page->addWidget(m_bar);

    auto* controls = m_watch->controls();
    connect(controls, &WatchFolderControls::watchToggled, &model,
            &LutBurnInViewModel::setWatchToggle);
    connect(controls, &WatchFolderControls::intervalEdited, &model,
            &LutBurnInViewModel::setWatchInterval);
    connect(controls, &WatchFolderControls::includeSubfoldersEdited, &model,
            &LutBurnInViewModel::setWatchIncludeSubfolders);
    connect(controls, &WatchFolderControls::processExistingOnStartEdited, &model,
            [&model](bool on) {
                auto next = model.settings();
                next.watch.processExistingOnStart = on;
                model.setSettings(next);
            });
    connect(controls, &WatchFolderControls::resumeOnLaunchEdited, &model, [&model](bool on) {
        auto next = model.settings();
        next.watch.resumeOnLaunch = on;
        model.setSettings(next);
    });
    connect(controls, &WatchFolderControls::browseRequested, &model,
            &LutBurnInViewModel::chooseWatchFolder);
    connect(controls, &WatchFolderControls::resumeRequested, &model,
            &LutBurnInViewModel::startWatching);
    // The folder stored when the user confirms, not the one drawn earlier.
    connect(controls, &WatchFolderControls::resetHistoryRequested, &model,
            [&model] { model.watchEngine().resetHistory(model.settings().watch.folderPath); });
    connect(&model, &LutBurnInViewModel::settingsChanged, this, &LutBurnInView::refreshWatch);
    connect(&model, &LutBurnInViewModel::lutChanged, this, &LutBurnInView::refreshWatch);
    connect(&model, &LutBurnInViewModel::watchStateChanged, this, &LutBurnInView::refreshWatch);
    refreshWatch();
}

void LutBurnInView::fitColumns() {
    // What the widest section needs, with the stack's margins and the
    // scroll bar beside it.
    int least = 0;
    for (const QWidget* section : std::initializer_list<const QWidget*>{m_lut, m_colorSpace, m_naming, m_watch})
        least = std::max(least, section->minimumSizeHint().width());
    least += 2 * lutSettingsMargin + m_scroll->verticalScrollBar()->sizeHint().width();
    m_columns->setStackBelow(lutListWidth + 1 + least);
}

void LutBurnInView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitColumns();
}

void LutBurnInView::refreshWatch() {
    const auto& watch = m_model.settings().watch;
    WatchFolderControls::State state;
    state.folderDisplay = qs(m_model.watchFolderDisplay());
    state.folderPath = qs(watch.folderPath);
    state.canStart = m_model.canStartWatching();
    state.isReadyToResume = m_model.isReadyToResumeWatch();
    state.watching = m_model.watchToggle();
    state.intervalSeconds = watch.intervalSeconds;
    state.includeSubfolders = watch.includeSubfolders;
    state.processExistingOnStart = watch.processExistingOnStart;
    state.resumeOnLaunch = watch.resumeOnLaunch;
    m_watch->controls()->setState(state);
    fitColumns();
}

} // namespace reelkit
