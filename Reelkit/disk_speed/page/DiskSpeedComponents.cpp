/*
 * Turns the state of a disk speed target into text, colour and widgets for the page. The functions
 * in DiskSpeedPageText choose the words and the pill state, and the widgets below them do the
 * layout and painting. Data runs one way: a caller hands a DiskSpeedTargetState to
 * DiskSpeedResultCard::setTarget, which keeps a copy and pushes figures into its labels, speed
 * bars, metrics and issue lines. The path field and the stepper run the other way, passing on what
 * the user entered through a callback and a signal. Widgets are built once in the constructors,
 * and later updates change only their contents and visibility.
 */
#include "disk_speed/page/DiskSpeedComponents.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>

#include <fmt/format.h>

#include "design/DSDesignStyle.h"
#include "design/DSElidedLabel.h"
#include "design/DSIcon.h"
#include "design/DSKeyboard.h"
#include "design/DSInput.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "design/FlowLayout.h"
#include "disk_speed/engine/DiskSpeedReportFormatter.h"
#include "disk_speed/page/DiskSpeedViewModel.h"
#include "platform/UnicodeText.h"

namespace reelkit {

namespace DiskSpeedPageText {

// Takes its wording from DiskSpeedReportFormatter instead of formatting here, so number format and
// unit are decided in one place.
QString speed(double mbs) {
    return QString::fromStdString(DiskSpeedReportFormatter::speed(mbs));
}

QString percent(double fraction) {
    // The comparison is written so that NaN fails it and becomes 0, just as a negative does. 0.456
    // gives "46%" and 1.7 gives "100%".
    const double clamped = fraction > 0 ? std::min(fraction, 1.0) : 0.0;
    return QString::fromStdString(fmt::format("{:.0f}%", clamped * 100));
}

QString status(DiskSpeedStatus s) {
    switch (s) {
    case DiskSpeedStatus::idle:
        return QStringLiteral("Idle");
    case DiskSpeedStatus::preparing:
        return QStringLiteral("Preparing");
    case DiskSpeedStatus::writing:
        return QStringLiteral("Writing");
    case DiskSpeedStatus::reading:
        return QStringLiteral("Reading");
    case DiskSpeedStatus::cycling:
        return QStringLiteral("Cycling");
    case DiskSpeedStatus::stopping:
        return QStringLiteral("Stopping");
    case DiskSpeedStatus::stopped:
        return QStringLiteral("Stopped");
    case DiskSpeedStatus::failed:
        return QStringLiteral("Failed");
    }
    // Reached only by a value that has no case above. With no default label, a compiler can still
    // warn when a new enumerator is left out of the switch.
    return {};
}

// Sorts the statuses into three looks. Whatever is neither at rest nor failed falls to the
// default, so stopping and cycling count as busy just like writing and reading, and so would a
// status added later.
DSStatePill::State pillState(DiskSpeedStatus s) {
    switch (s) {
    case DiskSpeedStatus::idle:
    case DiskSpeedStatus::stopped:
        return DSStatePill::State::idle;
    case DiskSpeedStatus::failed:
        return DSStatePill::State::err;
    default:
        return DSStatePill::State::warn;
    }
}

// Goes through pillState rather than the status itself, so that a card's dot and its pill cannot
// disagree about which group a status belongs to.
QColor statusColor(DiskSpeedStatus s) {
    switch (pillState(s)) {
    case DSStatePill::State::idle:
        return DS::Color::text3();
    case DSStatePill::State::err:
        return DS::Color::err();
    default:
        return DS::Color::accent();
    }
}

QString operation(DiskSpeedOperation o) {
    switch (o) {
    case DiskSpeedOperation::none:
        return QStringLiteral("None");
    case DiskSpeedOperation::preparing:
        return QStringLiteral("Preparing");
    case DiskSpeedOperation::writingSingleFile:
        return QStringLiteral("Writing single file");
    case DiskSpeedOperation::readingSingleFile:
        return QStringLiteral("Reading single file");
    case DiskSpeedOperation::writingImageSequence:
        return QStringLiteral("Writing image sequence");
    case DiskSpeedOperation::readingImageSequence:
        return QStringLiteral("Reading image sequence");
    case DiskSpeedOperation::cleaningUp:
        return QStringLiteral("Cleaning up");
    }
    return {};
}

// Preparing and cleaning up count as neither writing nor reading, so during those both current
// figures show a dash.
bool isWriting(const DiskSpeedTargetState& t) {
    return t.currentOperation == DiskSpeedOperation::writingSingleFile ||
           t.currentOperation == DiskSpeedOperation::writingImageSequence;
}

bool isReading(const DiskSpeedTargetState& t) {
    return t.currentOperation == DiskSpeedOperation::readingSingleFile ||
           t.currentOperation == DiskSpeedOperation::readingImageSequence;
}

QString currentWrite(const DiskSpeedTargetState& t) {
    return isWriting(t) ? speed(t.currentWriteMBs) : QStringLiteral("\u2014");
}

QString currentRead(const DiskSpeedTargetState& t) {
    return isReading(t) ? speed(t.currentReadMBs) : QStringLiteral("\u2014");
}

// A running operation wins over the status. Only when there is none does the status decide, using
// the interrupted operation and the cycle count to say how the run ended.
QString operation(const DiskSpeedTargetState& t) {
    if (t.currentOperation != DiskSpeedOperation::none) return operation(t.currentOperation);
    const auto cycles = [&t] {
        return t.cycleCount == 1 ? QStringLiteral("1 cycle")
                                 : QStringLiteral("%1 cycles").arg(t.cycleCount);
    };
    // Adds what was going on to "Stopped" or "Failed". No operation, none or cleaning up adds
    // nothing, as the measuring was not what was cut short. The operation's first letter is
    // lowered to fit mid-sentence: a failure with readingImageSequence interrupted gives "Failed
    // while reading image sequence".
    const auto cutShort = [&t](const QString& how) {
        const auto what = t.interruptedOperation;
        if (!what || *what == DiskSpeedOperation::none || *what == DiskSpeedOperation::cleaningUp)
            return how;
        const QString text = operation(*what);
        return how + QStringLiteral(" while ") + text.left(1).toLower() + text.mid(1);
    };
    switch (t.status) {
    case DiskSpeedStatus::stopped:
        // A stop that interrupted nothing came between operations, so the finished cycles are the
        // useful fact: a count of 3 gives "Stopped after 3 cycles", and 0 gives plain "Stopped".
        // An interrupted cleanup does not enter here and ends up as "Stopped" without a count.
        if (!t.interruptedOperation || *t.interruptedOperation == DiskSpeedOperation::none)
            return t.cycleCount > 0 ? QStringLiteral("Stopped after ") + cycles()
                                    : QStringLiteral("Stopped");
        return cutShort(QStringLiteral("Stopped"));
    case DiskSpeedStatus::failed:
        return cutShort(QStringLiteral("Failed"));
    case DiskSpeedStatus::cycling:
        return QStringLiteral("Finished ") + cycles();
    default:
        // Before any run there is nothing going on to name: a dash, as the
        // figures not yet measured show, rather than the word "None".
        if (t.currentOperation == DiskSpeedOperation::none) return QStringLiteral("\u2014");
        return operation(t.currentOperation);
    }
}

} // namespace DiskSpeedPageText

// Without the explicit format a QLabel guesses, and a folder name that looks like HTML would be
// rendered as markup. Labels made without a parent get one when their layout is installed on a
// widget.
QLabel* diskSpeedPlainLabel(const QString& text, const QFont& font, const QColor& color,
                            QWidget* parent) {
    auto* label = DS::makeLabel(text, font, color, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

namespace {

QString upper(const QString& text) {
    return text.toUpper();
}

// The pixmap is drawn for the label's device pixel ratio to stay sharp on dense screens. The fixed
// 14 pixel height keeps the icon beside the first line of text when the text wraps.
QLabel* iconLabel(const QString& name, const QColor& color) {
    auto* label = new QLabel;
    label->setPixmap(DS::iconPixmap(name, 11, color, label->devicePixelRatioF()));
    label->setFixedSize(12, 14);
    return label;
}

} // namespace

// ---- speed bar ------------------------------------------------------------

class DiskSpeedSpeedBar::Track : public QWidget {
public:
    Track(QColor tint, QWidget* parent)
        : QWidget(parent)
        , m_tint(std::move(tint)) {
        setFixedHeight(8);
    }
    void setRatio(double ratio) {
        m_ratio = ratio;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(DS::Color::input());
        p.drawRoundedRect(rect(), 3, 3);
        // At zero only the groove is drawn. Above that the fill takes its share of the current
        // width, so a ratio of 0.5 on a 200 pixel track paints 100 pixels, and a resize needs no
        // new ratio.
        if (m_ratio <= 0) return;
        p.setBrush(m_tint);
        p.drawRoundedRect(QRectF(0, 0, width() * m_ratio, height()), 3, 3);
    }

private:
    QColor m_tint;
    double m_ratio = 0;
};

DiskSpeedSpeedBar::DiskSpeedSpeedBar(const QString& label, const QColor& tint, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* title = diskSpeedPlainLabel(upper(label), DS::Font::micro(), DS::Color::text3());
    // A fixed title width lets the figures of the write bar and the read bar start at the same
    // position when the two are stacked in a card.
    title->setFixedWidth(44);
    row->addWidget(title);
    m_speed = diskSpeedPlainLabel({}, DS::Font::monoSmall(), DS::Color::text1());
    m_peak = diskSpeedPlainLabel({}, DS::Font::monoMicro(), DS::Color::text3());
    row->addWidget(m_speed);
    row->addWidget(m_peak);
    row->addStretch(1);
    column->addLayout(row);
    m_track = new Track(tint, this);
    column->addWidget(m_track);
    // Has to come last, since it writes to both labels and the track made above. It gives a new
    // bar real text and an empty fill instead of blank labels.
    setValues(0, 0, 0);
}

// The fill compares the current speed with maxMBs, not with the bar's own peak, so bars given the
// same maximum can be compared by eye. 320 of 640 fills half. The peak affects only its label.
void DiskSpeedSpeedBar::setValues(double currentMBs, double peakMBs, double maxMBs) {
    m_speed->setText(DiskSpeedPageText::speed(currentMBs));
    m_peak->setText(QStringLiteral("Peak ") + DiskSpeedPageText::speed(peakMBs));
    // A maximum of zero, as before anything is measured, would divide by zero, so the ratio is set
    // to 0 instead. A current speed above the maximum is cut to a full bar below.
    double ratio = maxMBs > 0 ? currentMBs / maxMBs : 0;
    if (!(ratio > 0)) ratio = 0; // also NaN
    m_ratio = std::min(ratio, 1.0);
    m_track->setRatio(m_ratio);
}

QString DiskSpeedSpeedBar::speedText() const {
    return m_speed->text();
}
// ---- issue line -------------------------------------------------------------

DiskSpeedIssueLine::DiskSpeedIssueLine(bool isError, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // The octagon has no drawing of its own here; the filled cross reads the same.
    row->addWidget(
        isError ? iconLabel(QStringLiteral("xmark.circle.fill"), DS::Color::err())
                : iconLabel(QStringLiteral("exclamationmark.triangle.fill"), DS::Color::warn()),
        0, Qt::AlignTop);
    m_text = diskSpeedPlainLabel({}, DS::Font::xsmall(),
                                 isError ? DS::Color::err() : DS::Color::text2());
    m_text->setWordWrap(true);
    row->addWidget(m_text, 1);
}

void DiskSpeedIssueLine::setText(const QString& text) {
    m_text->setText(text);
}
QString DiskSpeedIssueLine::text() const {
    return m_text->text();
}

// ---- stepper ---------------------------------------------------------------

DiskSpeedIntStepper::DiskSpeedIntStepper(int minimum, int maximum, const QString& suffix,
                                         QWidget* parent)
    : QSpinBox(parent) {
    setRange(minimum, maximum);
    setSingleStep(1);
    setSuffix(QStringLiteral(" ") + suffix);
    setFont(DS::Font::monoSmall());
    setMinimumWidth(96);
    // With tracking off, typing 12 reports one change when the edit is finished, not a 1 followed
    // by a 12, so half-typed numbers do not reach whoever listens to edited.
    setKeyboardTracking(false);
    setAccelerated(true);
    connect(this, &QSpinBox::valueChanged, this, [this](int value) {
        if (!signalsBlocked()) Q_EMIT edited(value);
    });
}

// Meant for showing a value that comes from the program. The blocker silences valueChanged until
// the end of the scope, so edited is not emitted and a refresh cannot be taken for a user's
// change. With a range of 1 to 10, a value of 15 is shown as 10.
void DiskSpeedIntStepper::setShownValue(int value) {
    const QSignalBlocker quiet(this);
    setValue(std::clamp(value, minimum(), maximum()));
}

// ---- path field --------------------------------------------------------------

DiskSpeedPathField::DiskSpeedPathField(const QString& path, Commit commit, QWidget* parent)
    : QWidget(parent)
    , m_path(path)
    , m_commit(std::move(commit)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_input = new DSInput(
        DSInput::Options{QStringLiteral("/path/to/directory"), true, false, std::nullopt});
    m_input->setValue(path);
    // Named by what it holds, not by its placeholder's example path.
    DS::setAccessibleName(m_input, QStringLiteral("Path"));
    m_input->setShortenedInMiddle(true);
    row->addWidget(m_input);
    // Return and loss of focus both end in apply, which does nothing when the trimmed text equals
    // the path the field was created with.
    connect(m_input, &QLineEdit::returnPressed, this, &DiskSpeedPathField::apply);
    connect(m_input, &DSInput::focusChanged, this, [this](bool focused) {
        m_focused = focused;
        if (!focused) apply();
    });
}

void DiskSpeedPathField::setDisabled(bool disabled) {
    m_input->setEnabled(!disabled);
}

// Offers the trimmed text to the commit callback and puts m_path back if the callback refuses or
// is empty. After an accepted commit no member is touched again, but after a refusal m_input is
// used, so a callback that returns false must leave this field alive.
void DiskSpeedPathField::apply() {
    // The std::string is built in the same full expression as the UTF-8 temporary, so even a view
    // into that temporary is still valid when it is copied.
    const QString trimmed =
        QString::fromStdString(std::string(UnicodeText::trimmed(m_input->text().toStdString())));
    if (trimmed == m_path) return;
    if (!m_commit || !m_commit(trimmed)) m_input->setValue(m_path);
}

// ---- result card -------------------------------------------------------------

class DiskSpeedResultCard::Dot : public QWidget {
public:
    explicit Dot(QWidget* parent)
        : QWidget(parent) {
        setFixedSize(14, 14);
    }
    void setColor(const QColor& color) {
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(width() / 2.0, height() / 2.0);
        // The 3 pixel pen is centred on radius 5.5, so the ring covers radius 4 to 7. It begins
        // where the solid disc of radius 4 ends and just reaches the edge of the 14 pixel widget;
        // enlarging either one means enlarging the fixed size too.
        p.setPen(QPen(DS::Color::withOpacity(m_color, 0.18), 3));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(centre, 5.5, 5.5);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(centre, 4, 4);
    }

private:
    QColor m_color = DS::Color::text3();
};

// Builds the rows from top to bottom: dot, names and pill; operation with elapsed time and cycle;
// progress; speed bars; metrics; issue lines. Most labels start empty and are filled by the first
// setTarget.
DiskSpeedResultCard::DiskSpeedResultCard(QWidget* parent)
    : DSCard(6, DS::Color::panel(), DS::Color::border1(), parent) {
    auto* column = contentLayout();
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    m_dot = new Dot(this);
    head->addWidget(m_dot);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    m_name = diskSpeedPlainLabel({}, DS::Font::cardTitle(), DS::Color::text1());
    m_path = new DSElidedLabel;
    m_path->setFont(DS::Font::monoMicro());
    DS::setTextColor(m_path, DS::Color::text3());
    m_path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Ignoring the width hint keeps a long path from widening the card. The label takes whatever
    // width the row leaves and shortens its text to fit.
    m_path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    names->addWidget(m_name);
    names->addWidget(m_path);
    head->addLayout(names, 1);
    head->addSpacing(8);
    m_pill = new DSStatePill(QStringLiteral("Idle"), DSStatePill::State::idle);
    head->addWidget(m_pill);
    column->addLayout(head);

    auto* operationRow = new QHBoxLayout;
    operationRow->setSpacing(12);
    m_operation = diskSpeedPlainLabel({}, DS::Font::small(), DS::Color::text2());
    m_elapsed = diskSpeedPlainLabel({}, DS::Font::monoMicro(), DS::Color::text3());
    m_cycle = diskSpeedPlainLabel({}, DS::Font::monoMicro(), DS::Color::text3());
    operationRow->addWidget(m_operation);
    operationRow->addStretch(1);
    operationRow->addWidget(m_elapsed);
    operationRow->addWidget(m_cycle);
    column->addLayout(operationRow);

    auto* progressRow = new QHBoxLayout;
    m_progress = diskSpeedPlainLabel({}, DS::Font::micro(), DS::Color::text3());
    m_bytes = diskSpeedPlainLabel({}, DS::Font::monoMicro(), DS::Color::text3());
    progressRow->addWidget(m_progress);
    progressRow->addStretch(1);
    progressRow->addWidget(m_bytes);
    column->addLayout(progressRow);
    m_progressBar = new QProgressBar;
    // A thousand steps instead of a hundred let the bar move by tenths of a percent. setTarget
    // scales the fraction by the same 1000, so the two numbers must change together.
    m_progressBar->setRange(0, 1000);
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedHeight(6);
    DS::setBarColors(m_progressBar, DS::Color::input(), DS::Color::accent(), 3);
    column->addWidget(m_progressBar);

    m_writeBar = new DiskSpeedSpeedBar(QStringLiteral("Write"), DS::Color::accent());
    m_readBar = new DiskSpeedSpeedBar(QStringLiteral("Read"), DS::Color::info());
    column->addWidget(m_writeBar);
    column->addWidget(m_readBar);

    auto* metrics = new QWidget;
    auto* flow = new FlowLayout(12, metrics);
    // These names and their order match the active rows in setTarget, which fills the metrics by
    // position. A metric added here needs a row in both of its lists, or it stays without a value.
    for (const char* label : {"Current Write", "Peak Write", "Current Read", "Peak Read",
                              "Operation", "Progress", "Elapsed", "Cycles"}) {
        auto* metric = new QWidget;
        metric->setMinimumWidth(118);
        auto* stack = new QVBoxLayout(metric);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(2);
        auto* title = diskSpeedPlainLabel(upper(QString::fromUtf8(label)), DS::Font::micro(), DS::Color::text3());
        stack->addWidget(title);
        auto* value = diskSpeedPlainLabel({}, DS::Font::monoSmall(), DS::Color::text1());
        stack->addWidget(value);
        flow->addWidget(metric);
        // Heard as one, "Peak Write: 640 MB/s", not a run of titles and figures.
        DS::readAsPair(metric, QString::fromUtf8(label), value);
        // Name, title and value are kept together because setTarget may later rename the slot and
        // then has to update all of them.
        m_metrics.push_back({QString::fromUtf8(label), title, value});
    }
    column->addWidget(metrics);

    m_volumeWarning = new DiskSpeedIssueLine(false);
    m_rawWarning = new DiskSpeedIssueLine(false);
    m_error = new DiskSpeedIssueLine(true);
    for (auto* line : {m_volumeWarning, m_rawWarning, m_error}) {
        // Hidden explicitly, so that showing the card does not show them too. issueLines also
        // relies on this flag to tell which lines are in use.
        line->hide();
        column->addWidget(line);
    }
}

void DiskSpeedResultCard::setOtherPaths(const QStringList& paths) {
    m_path->setShortenedApartFrom(paths);
}

// Rewrites the whole card from one state and can be called as often as the state changes. The two
// maxima set the scale of the speed bars and should be the same for all cards on the page. Whether
// the target is active decides between live progress and the summary of a finished run.
void DiskSpeedResultCard::setTarget(const DiskSpeedTargetState& t, double maxVisibleWriteMBs,
                                    double maxVisibleReadMBs) {
    m_target = t;
    using namespace DiskSpeedPageText;
    m_dot->setColor(statusColor(t.status));
    m_name->setText(QString::fromStdString(t.displayName));
    m_path->setFullText(QString::fromStdString(t.directoryURL.string()));
    m_pill->setText(status(t.status));
    m_pill->setState(pillState(t.status));
    m_operation->setText(operation(t));
    const QString elapsed = QString::fromStdString(DiskSpeedFormat::elapsed(t.elapsedTime));
    m_elapsed->setText(QStringLiteral("Elapsed ") + elapsed);
    m_cycle->setText(QStringLiteral("Cycle %1").arg(t.cycleCount));
    const bool active = DiskSpeedViewModel::isActive(t.status);
    // Once a run is over its live figures are gone: the card shows what the
    // run measured, not a current speed of 0 or a pass's progress.
    const bool reading = t.currentOperation == DiskSpeedOperation::readingSingleFile ||
                         t.currentOperation == DiskSpeedOperation::readingImageSequence;
    // Cleared rather than hidden when the target is not active, so progressText then returns just
    // the "|" between two empty strings.
    m_progress->setText(active ? QStringLiteral("Progress ") + percent(t.progressFraction) : QString());
    // Only the two reading operations show bytes read. Everything else, preparing included, shows
    // bytes written against the total of the pass.
    m_bytes->setText(active ? QString::fromStdString(
                                  DiskSpeedFormat::decimalBytes(reading ? t.bytesReadThisPass : t.bytesWrittenThisPass) +
                                  " / " + DiskSpeedFormat::decimalBytes(t.totalBytesThisPass))
                            : QString());
    m_progressBar->setVisible(active);
    // The fraction is limited first because QProgressBar ignores a value outside its range and
    // would keep the old one. 0.4567 becomes 457 of 1000.
    m_progressBar->setValue(int(std::lround(std::clamp(t.progressFraction, 0.0, 1.0) * 1000)));
    m_writeBar->setValues(DiskSpeedViewModel::shownWriteMBs(t), t.peakWriteMBs, maxVisibleWriteMBs);
    m_readBar->setValues(DiskSpeedViewModel::shownReadMBs(t), t.peakReadMBs, maxVisibleReadMBs);
    const auto range = [](const DiskSpeedPassStats& stats) {
        // With no finished pass there is no minimum or maximum to show, so a dash replaces the
        // range; average guards itself the same way.
        if (stats.passes < 1) return QStringLiteral("\u2014");
        return QString::fromStdString(DiskSpeedReportFormatter::speed(stats.minMBs) + " \u2013 " +
                                      DiskSpeedReportFormatter::speed(stats.maxMBs));
    };
    const auto average = [](const DiskSpeedPassStats& stats) {
        return stats.passes < 1 ? QStringLiteral("\u2014") : speed(stats.averageMBs());
    };
    // A peak before any pass of its kind has measured says nothing: not 0.0.
    const auto peak = [](double mbs, const DiskSpeedPassStats& stats) {
        // Both conditions are needed. During the first pass the pass count is still 0 but a peak
        // of 300 is already worth showing; after a finished pass the figure is shown whatever it
        // is.
        return stats.passes < 1 && mbs <= 0 ? QStringLiteral("\u2014") : speed(mbs);
    };
    using Row = std::pair<const char*, QString>;
    // Eight values for the eight metric slots, in display order. A live target shows current
    // speeds, operation and progress; one that is not active shows averages and ranges instead.
    // The same name can sit in different slots: "Peak Write" is second in the live list and fifth
    // in the other.
    const std::array<Row, 8> rows =
        active ? std::array<Row, 8>{Row{"Current Write", DiskSpeedPageText::currentWrite(t)},
                                    Row{"Peak Write", peak(t.peakWriteMBs, t.writeStats)},
                                    Row{"Current Read", DiskSpeedPageText::currentRead(t)},
                                    Row{"Peak Read", peak(t.peakReadMBs, t.readStats)},
                                    Row{"Operation", operation(t)},
                                    Row{"Progress", percent(t.progressFraction)},
                                    Row{"Elapsed", elapsed},
                                    Row{"Cycles", QString::number(t.cycleCount)}}
               : std::array<Row, 8>{Row{"Average Write", average(t.writeStats)},
                                    Row{"Write Min \u2013 Max", range(t.writeStats)},
                                    Row{"Average Read", average(t.readStats)},
                                    Row{"Read Min \u2013 Max", range(t.readStats)},
                                    Row{"Peak Write", peak(t.peakWriteMBs, t.writeStats)},
                                    Row{"Peak Read", peak(t.peakReadMBs, t.readStats)},
                                    Row{"Elapsed", elapsed},
                                    Row{"Cycles", QString::number(t.cycleCount)}};
    for (std::size_t i = 0; i < m_metrics.size() && i < rows.size(); ++i) {
        auto& metric = m_metrics[i];
        const QString name = QString::fromUtf8(rows[i].first);
        // Slots are renamed only when the list has switched, so ordinary updates touch just the
        // value. Slot five goes from "Operation" to "Peak Write", while "Elapsed" and "Cycles"
        // keep their places. The spoken pair is set again with the title, or a screen reader would
        // announce the old name.
        if (metric.name != name) {
            metric.name = name;
            metric.title->setText(upper(name));
            DS::readAsPair(metric.title->parentWidget(), name, metric.value);
        }
        metric.value->setText(rows[i].second);
    }
    // Pairs each line with a pointer to its optional message, so no text is copied to test it. A
    // line without a message is hidden and keeps its old text, which is why visibility and not
    // text tells whether an issue is present.
    const std::pair<DiskSpeedIssueLine*, const std::optional<std::string>*> issues[] = {
        {m_volumeWarning, &t.volumeWarning},
        {m_rawWarning, &t.rawIOWarning},
        {m_error, &t.lastError}};
    for (const auto& [line, text] : issues) {
        line->setVisible(text->has_value());
        if (*text) line->setText(QString::fromStdString(**text));
    }
}

QString DiskSpeedResultCard::progressText() const {
    return m_progress->text() + QStringLiteral("|") + m_bytes->text();
}

// Looks up by the name a slot has now, so "Current Write" is found while the target is active and
// gives an empty string once the slots have been renamed.
QString DiskSpeedResultCard::metric(const QString& label) const {
    for (const auto& metric : m_metrics)
        if (metric.name == label) return metric.value->text();
    return {};
}

std::vector<DiskSpeedIssueLine*> DiskSpeedResultCard::issueLines() const {
    std::vector<DiskSpeedIssueLine*> shown;
    // isHidden asks whether the line itself was hidden, whereas isVisible would also be false
    // while the card or its window is not on screen. The result is therefore right even for a card
    // not yet shown.
    for (auto* line : {m_volumeWarning, m_rawWarning, m_error})
        if (!line->isHidden()) shown.push_back(line);
    return shown;
}

// ---- comparison summary --------------------------------------------------------

DiskSpeedComparisonSummary::DiskSpeedComparisonSummary(QWidget* parent)
    : QWidget(parent) {
    auto* flow = new FlowLayout(8, this);
    // The order here is the order of the items array in setTargets, which fills the cards by
    // index; change both together.
    for (const char* label : {"Fastest Write", "Fastest Read", "Peak Write", "Peak Read"}) {
        auto* card = new DSCard(6, DS::Color::panel(), DS::Color::border1());
        card->setMinimumWidth(170);
        auto* stack = card->contentLayout();
        stack->setContentsMargins(10, 10, 10, 10);
        stack->setSpacing(3);
        stack->addWidget(diskSpeedPlainLabel(QString::fromUtf8(label).toUpper(), DS::Font::micro(),
                                             DS::Color::text3()));
        auto* name = diskSpeedPlainLabel({}, DS::Font::smallSemibold(), DS::Color::text1());
        auto* value = diskSpeedPlainLabel({}, DS::Font::monoSmall(), DS::Color::accent());
        stack->addWidget(name);
        stack->addWidget(value);
        flow->addWidget(card);
        m_items.push_back({name, value});
    }
}

// Each argument is the target that leads in one category, or empty if there is none. The winners
// are chosen by the caller; this only picks the figure to print beside the name.
void DiskSpeedComparisonSummary::setTargets(const std::optional<DiskSpeedTargetState>& fastestWrite,
                                            const std::optional<DiskSpeedTargetState>& fastestRead,
                                            const std::optional<DiskSpeedTargetState>& peakWrite,
                                            const std::optional<DiskSpeedTargetState>& peakRead) {
    const std::pair<const std::optional<DiskSpeedTargetState>*,
                    std::function<double(const DiskSpeedTargetState&)>>
        items[] = {
            {&fastestWrite,
             [](const auto& t) {
                 // Between write passes the current speed may be 0, so the last measured one
                 // stands in: current 0 and last 512 shows 512. The read item falls back in the
                 // same way.
                 return t.currentWriteMBs > 0 ? t.currentWriteMBs : t.lastWriteMBs;
             }},
            {&fastestRead,
             [](const auto& t) { return t.currentReadMBs > 0 ? t.currentReadMBs : t.lastReadMBs; }},
            {&peakWrite, [](const auto& t) { return t.peakWriteMBs; }},
            {&peakRead, [](const auto& t) { return t.peakReadMBs; }},
        };
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const auto& [target, value] = items[i];
        auto& item = m_items[i];
        // Both branches set font, colour, text and visibility in full, because an item can go from
        // waiting to measured and back again, and anything left out would carry over from the
        // earlier state.
        if (*target) {
            item.name->setFont(DS::Font::smallSemibold());
            DS::setTextColor(item.name, DS::Color::text1());
            item.name->setText(QString::fromStdString((*target)->displayName));
            item.value->setText(DiskSpeedPageText::speed(value(**target)));
            item.value->show();
        } else {
            item.name->setFont(DS::Font::small());
            DS::setTextColor(item.name, DS::Color::text3());
            item.name->setText(QStringLiteral("Waiting for data"));
            item.value->hide();
        }
    }
}

QStringList DiskSpeedComparisonSummary::itemTexts() const {
    QStringList texts;
    for (const auto& item : m_items)
        texts << (item.value->isHidden()
                      ? item.name->text()
                      : item.name->text() + QStringLiteral("|") + item.value->text());
    return texts;
}

} // namespace reelkit
