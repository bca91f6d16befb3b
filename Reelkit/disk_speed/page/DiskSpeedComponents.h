#pragma once

#include <functional>
#include <optional>

#include <QSpinBox>
#include <QString>
#include <QWidget>

#include "design/DSCard.h"
#include "design/DSStatePill.h"
#include "disk_speed/engine/DiskSpeedModel.h"

class QLabel;
class QProgressBar;

namespace reelkit {

class DSElidedLabel;
class DSInput;
class FlowLayout;

/// Texts the page shows for a target's figures.
namespace DiskSpeedPageText {
QString speed(double mbs);
/// "%.0f%%" of the fraction clamped to 0…1.
QString percent(double fraction);
QString status(DiskSpeedStatus status);
DSStatePill::State pillState(DiskSpeedStatus status);
QColor statusColor(DiskSpeedStatus status);
QString operation(DiskSpeedOperation operation);
/// The operation text of a target's card. A run that is over names what it
/// was doing when it was stopped or failed ("Stopped while writing single
/// file"), or the cycles it finished, rather than an operation of "None".
QString operation(const DiskSpeedTargetState& target);
/// A current speed as shown: its figure only while the target is doing
/// that very thing, else "—", never a "0.0 MB/s" beside the figure of the
/// pass it is not in.
QString currentWrite(const DiskSpeedTargetState& target);
QString currentRead(const DiskSpeedTargetState& target);
bool isWriting(const DiskSpeedTargetState& target);
bool isReading(const DiskSpeedTargetState& target);
} // namespace DiskSpeedPageText

/// A label that never reads its text as markup: names and paths come from
/// outside.
QLabel* diskSpeedPlainLabel(const QString& text, const QFont& font, const QColor& color,
                            QWidget* parent = nullptr);

/// A speed, its peak, and a bar filled in proportion to the largest speed
/// shown on the page.
class DiskSpeedSpeedBar : public QWidget {
    Q_OBJECT

public:
    DiskSpeedSpeedBar(const QString& label, const QColor& tint, QWidget* parent = nullptr);
    void setValues(double currentMBs, double peakMBs, double maxMBs);
    /// The filled share of the bar, 0…1.
    double fillRatio() const noexcept { return m_ratio; }
    QString speedText() const;

private:
    class Track;
    QLabel* m_speed;
    QLabel* m_peak;
    Track* m_track;
    double m_ratio = 0;
};

/// A warning (triangle) or error (octagon) with its wrapped text.
class DiskSpeedIssueLine : public QWidget {
    Q_OBJECT

public:
    DiskSpeedIssueLine(bool isError, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;

private:
    QLabel* m_text;
};

/// Whole numbers within a range, one step at a time, with a unit after the
/// number. Emits `edited` only for the user's changes.
class DiskSpeedIntStepper : public QSpinBox {
    Q_OBJECT

public:
    DiskSpeedIntStepper(int minimum, int maximum, const QString& suffix, QWidget* parent = nullptr);
    /// Silent; clamped to the range.
    void setShownValue(int value);

Q_SIGNALS:
    void edited(int value);
};

/// A path that can be edited in place: Return or leaving the field applies
/// the trimmed text through `commit`; a refused text shows the path again.
class DiskSpeedPathField : public QWidget {
    Q_OBJECT

public:
    using Commit = std::function<bool(const QString&)>;
    DiskSpeedPathField(const QString& path, Commit commit, QWidget* parent = nullptr);
    void setDisabled(bool disabled);
    DSInput* input() const { return m_input; }
    void apply();

private:
    QString m_path;
    Commit m_commit;
    DSInput* m_input;
    bool m_focused = false;
};

/// The live card of one target.
class DiskSpeedResultCard : public DSCard {
    Q_OBJECT

public:
    explicit DiskSpeedResultCard(QWidget* parent = nullptr);
    void setTarget(const DiskSpeedTargetState& target, double maxVisibleWriteMBs,
                   double maxVisibleReadMBs);
    /// The directories of the other cards: a path shortened keeps in view
    /// what tells it from theirs.
    void setOtherPaths(const QStringList& paths);
    const DiskSpeedTargetState& target() const { return m_target; }
    DiskSpeedSpeedBar* writeBar() const { return m_writeBar; }
    QString progressText() const;
    /// The metric's value text by its label ("Current Write", "Cycles", …).
    QString metric(const QString& label) const;
    std::vector<DiskSpeedIssueLine*> issueLines() const;
    DSStatePill* pill() const { return m_pill; }

private:
    class Dot;
    DiskSpeedTargetState m_target;
    Dot* m_dot;
    QLabel* m_name;
    DSElidedLabel* m_path;
    DSStatePill* m_pill;
    QLabel* m_operation;
    QLabel* m_elapsed;
    QLabel* m_cycle;
    QLabel* m_progress;
    QLabel* m_bytes;
    QProgressBar* m_progressBar;
    DiskSpeedSpeedBar* m_writeBar;
    DiskSpeedSpeedBar* m_readBar;
    /// Name, title label and value label of each metric; the names change
    /// once a run is over.
    struct Metric {
        QString name;
        QLabel* title;
        QLabel* value;
    };
    std::vector<Metric> m_metrics;
    DiskSpeedIssueLine* m_volumeWarning;
    DiskSpeedIssueLine* m_rawWarning;
    DiskSpeedIssueLine* m_error;
};

/// Fastest and peak write and read among the targets.
class DiskSpeedComparisonSummary : public QWidget {
    Q_OBJECT

public:
    explicit DiskSpeedComparisonSummary(QWidget* parent = nullptr);
    void setTargets(const std::optional<DiskSpeedTargetState>& fastestWrite,
                    const std::optional<DiskSpeedTargetState>& fastestRead,
                    const std::optional<DiskSpeedTargetState>& peakWrite,
                    const std::optional<DiskSpeedTargetState>& peakRead);
    /// The four items' texts: "name|speed", or "Waiting for data".
    QStringList itemTexts() const;

private:
    struct Item {
        QLabel* name;
        QLabel* value;
    };
    std::vector<Item> m_items;
};

} // namespace reelkit
