#include "file_tools/file_comparator/FileComparatorView.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>
#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollArea>

#include "design/DSAdaptiveGrid.h"
#include "design/DSBrowseEditable.h"
#include "design/DSButton.h"
#include "design/DSCheck.h"
#include "design/DSDesignStyle.h"
#include "design/DSElidedLabel.h"
#include "design/DSIcon.h"
#include "design/DSInput.h"
#include "design/DSKeyboard.h"
#include "design/DSPage.h"
#include "design/DSRow.h"
#include "design/DSSection.h"
#include "design/DSSideBySide.h"
#include "design/DSStatePill.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "design/DirectoryDropTarget.h"
#include "design/LogView.h"
#include "design/WrappingHStack.h"
#include "file_tools/file_comparator/FileComparatorViewModel.h"
#include "platform/QtText.h"

namespace reelkit {

namespace {

QHBoxLayout* comparatorRow(QWidget* owner, int spacing) {
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

/// One line of the drive list: the drive icon, the path (shortened in the
/// middle) and, on the reference, its badge. A click selects it.
class FileCompareDriveRow final : public QAbstractButton {
public:
    FileCompareDriveRow(const QString& path, bool selected, bool reference, QWidget* parent = nullptr)
        : QAbstractButton(parent), m_selected(selected), m_reference(reference) {
        setText(path);
        setToolTip(path);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setProperty("selected", selected);
        setProperty("reference", reference);
    }
    /// The paths of the other rows: a path too long for the row keeps in
    /// view what tells it from them (drives alike but for their name).
    void setOthers(QStringList others) {
        m_others = std::move(others);
        update();
    }

    QSize sizeHint() const override { return {200, QFontMetrics(DS::Font::mono()).height() + 14}; }
    QSize minimumSizeHint() const override { return {60, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = rect();
        if (m_reference || m_selected) {
            QPainterPath shape;
            shape.addRoundedRect(bounds, 6, 6);
            painter.fillPath(shape, m_reference ? DS::Color::accentSoft() : DS::Color::card2());
        }
        const QColor iconColor = m_reference ? DS::Color::accent() : DS::Color::text3();
        painter.drawPixmap(QRectF(10 + 2, (height() - 12) / 2.0, 12, 12),
                           DS::iconPixmap(QStringLiteral("externaldrive"), 12, iconColor, devicePixelRatioF()),
                           QRectF());
        double right = width() - 10;
        if (m_reference) {
            QFont badge = DS::Font::system(10, QFont::DemiBold);
            badge.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
            const QString text = QStringLiteral("REFERENCE");
            const double badgeWidth = QFontMetricsF(badge).horizontalAdvance(text);
            painter.setFont(badge);
            painter.setPen(DS::Color::accent());
            painter.drawText(QRectF(right - badgeWidth, 0, badgeWidth, height()), Qt::AlignVCenter, text);
            right -= badgeWidth + 10;
        }
        const double left = 10 + 16 + 10;
        painter.setFont(DS::Font::mono());
        painter.setPen(DS::Color::text1());
        const QString shown =
            DS::elideApart(text(), m_others, QFontMetrics(DS::Font::mono()), static_cast<int>(right - left));
        painter.drawText(QRectF(left, 0, right - left, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    }

private:
    bool m_selected;
    bool m_reference;
    QStringList m_others;
};

/// A drive row as a screen reader hears it: one of a set of radio buttons
/// (a click selects it), named by its path and whether it is the reference.
class FileCompareDriveRowAccessible final : public QAccessibleWidget {
public:
    explicit FileCompareDriveRowAccessible(QAbstractButton* row)
        : QAccessibleWidget(row, QAccessible::RadioButton) {}

    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Name) return QAccessibleWidget::text(kind);
        const auto* row = static_cast<QAbstractButton*>(widget());
        return row->property("reference").toBool() ? row->text() + QStringLiteral(", reference") : row->text();
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = widget()->property("selected").toBool();
        return state;
    }
    QStringList actionNames() const override { return reelkit::DS::readerActions(widget(), {pressAction()}); }
    void doAction(const QString& action) override {
        if (reelkit::DS::focusForReader(widget(), action)) return;
        if (action == pressAction()) static_cast<QAbstractButton*>(widget())->click();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* driveRowAccessibleFactory(const QString&, QObject* object) {
    if (auto* row = dynamic_cast<FileCompareDriveRow*>(object)) return new FileCompareDriveRowAccessible(row);
    return nullptr;
}

} // namespace

FileComparatorView::FileComparatorView(FileComparatorViewModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    static const bool accessible = [] {
        QAccessible::installFactory(driveRowAccessibleFactory);
        return true;
    }();
    (void)accessible;
    setWindowTitle(QStringLiteral("FileCompare"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, DS::Color::appBg());
    setPalette(palette);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new DSPageHead(QStringLiteral("FileCompare"),
                                   QStringLiteral("Verify mirrored drives against a reference set.")));
    auto* body = new DSPageBody;
    page->addWidget(body, 1);
    body->addWidget(buildActionRow());
    // The two cards stay side by side from a laptop's window up, the options
    // in one column where two do not fit, so that Compare Files is in view
    // without scrolling; only in a narrower page do they stack.
    auto* pair = new DSSideBySide(18);
    pair->setStackBelow(720);
    pair->addWidget(buildDrives(), 1);
    pair->addWidget(buildOptions(), 1);
    body->addWidget(pair);
    body->addWidget(buildProgress());
    body->addWidget(buildOutput());

    connect(&m_model, &FileComparatorViewModel::settingsChanged, this, &FileComparatorView::refresh);
    connect(&m_model, &FileComparatorViewModel::selectionChanged, this, &FileComparatorView::refresh);
    connect(&m_model, &FileComparatorViewModel::runningChanged, this, &FileComparatorView::refreshRun);
    connect(&m_model, &FileComparatorViewModel::statusChanged, this, &FileComparatorView::refreshRun);
    connect(&m_model, &FileComparatorViewModel::progressChanged, this, &FileComparatorView::refreshRun);
    refresh();
    refreshRun();
}

QWidget* FileComparatorView::buildActionRow() {
    // Wraps in a narrow window instead of widening the page.
    auto* row = new WrappingHStack(8);
    auto* addAll = new DSButton(QStringLiteral("Add All Drives"), DSButton::Variant::primary,
                                DSButton::Options{QStringLiteral("plus"), false});
    addAll->setObjectName(QStringLiteral("addAllDrives"));
    connect(addAll, &DSButton::clicked, &m_model, &FileComparatorViewModel::addAllDrives);
    m_clearDrives = new DSButton(QStringLiteral("Clear Drives"), DSButton::Variant::ghost);
    m_clearDrives->setObjectName(QStringLiteral("clearDrives"));
    connect(m_clearDrives, &DSButton::clicked, &m_model, &FileComparatorViewModel::clearDrives);
    m_setReference = new DSButton(QStringLiteral("Set as Reference"), DSButton::Variant::ghost);
    m_setReference->setObjectName(QStringLiteral("setReference"));
    connect(m_setReference, &DSButton::clicked, &m_model, &FileComparatorViewModel::setReferenceFromSelection);
    auto* autoReference = new DSButton(QStringLiteral("Auto Reference"), DSButton::Variant::ghost);
    autoReference->setObjectName(QStringLiteral("autoReference"));
    connect(autoReference, &DSButton::clicked, &m_model, &FileComparatorViewModel::autoReference);
    for (auto* button : {addAll, m_clearDrives, m_setReference, autoReference}) row->addWidget(button);
    return row;
}

QWidget* FileComparatorView::buildDrives() {
    auto* section = new DSSection(QStringLiteral("Drives"), DSSection::Options{QStringLiteral("externaldrive"), false});
    section->setObjectName(QStringLiteral("drives"));
    m_referenceText = new DSElidedLabel;
    m_referenceText->setObjectName(QStringLiteral("referenceText"));
    m_referenceText->setFont(DS::Font::xsmall());
    m_referenceText->setTextFormat(Qt::PlainText);
    // It asks for its whole text and shortens it where the head is
    // narrower, but never down to nothing.
    m_referenceText->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    section->addHeadRight(m_referenceText);

    // The box is a frame around the scrolled rows; drags over the rows reach
    // it, since neither the rows nor the scroll area take drops themselves.
    auto* pane = new QFrame;
    pane->setObjectName(QStringLiteral("drivesPane"));
    pane->setMinimumHeight(180);
    pane->setMaximumHeight(260);
    DS::setBox(pane, DS::Color::panel(), DS::Color::border1(), 6);
    auto* paneLayout = new QVBoxLayout(pane);
    paneLayout->setContentsMargins(1, 1, 1, 1);
    auto* scroller = new QScrollArea;
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("drivesContent"));
    content->setAutoFillBackground(false);
    m_rowColumn = new QVBoxLayout(content);
    m_rowColumn->setContentsMargins(8, 8, 8, 8);
    m_rowColumn->setSpacing(1);
    m_emptyText = DS::makeLabel(
        QStringLiteral("No drives added. Drag drives here, click + below, or use Add All Drives / Auto Reference."),
        DS::Font::xsmall(), DS::Color::text3());
    m_emptyText->setObjectName(QStringLiteral("emptyText"));
    m_emptyText->setWordWrap(true);
    m_emptyText->setContentsMargins(10, 12, 10, 12);
    m_rowColumn->addWidget(m_emptyText);
    m_rowColumn->addStretch(1);
    scroller->setWidget(content);
    paneLayout->addWidget(scroller);
    m_pane = pane;
    directoryDropTarget(pane, 6, [this](const QStringList& folders) {
        std::vector<std::string> paths;
        for (const auto& folder : folders) paths.push_back(folder.toStdString());
        m_model.addDroppedDrives(paths);
    });
    section->addWidget(pane);

    auto* buttons = new QWidget;
    auto* layout = comparatorRow(buttons, 8);
    auto* add = new DSButton(QString(), DSButton::Variant::ghost, DSButton::Options{QStringLiteral("plus"), true});
    add->setObjectName(QStringLiteral("addDrive"));
    add->setToolTip(QStringLiteral("Add a drive or directory"));
    connect(add, &DSButton::clicked, &m_model, &FileComparatorViewModel::addDrive);
    m_remove = new DSButton(QString(), DSButton::Variant::ghost, DSButton::Options{QStringLiteral("minus"), true});
    m_remove->setObjectName(QStringLiteral("removeDrive"));
    m_remove->setToolTip(QStringLiteral("Remove the selected drive"));
    connect(m_remove, &DSButton::clicked, &m_model, &FileComparatorViewModel::removeSelectedDrive);
    m_count = DS::makeLabel(QString(), DS::Font::xsmall(), DS::Color::text3());
    m_count->setObjectName(QStringLiteral("driveCount"));
    layout->addWidget(add);
    layout->addWidget(m_remove);
    layout->addStretch(1);
    layout->addWidget(m_count);
    section->addWidget(buttons);
    return section;
}

QWidget* FileComparatorView::buildOptions() {
    auto* section = new DSSection(QStringLiteral("Comparison Options"),
                                  DSSection::Options{QStringLiteral("slider.horizontal.3"), false});
    section->setObjectName(QStringLiteral("options"));
    using Field = bool FileComparatorSettings::*;
    struct Option {
        const char* label;
        Field field;
    };
    static const Option options[] = {
        {"Compare size", &FileComparatorSettings::compareSize},
        {"Skip hidden items", &FileComparatorSettings::skipHidden},
        {"Compare modification date", &FileComparatorSettings::compareDate},
        {"Skip .mhl files", &FileComparatorSettings::skipMhl},
        {"Compare creation date", &FileComparatorSettings::compareCreation},
        {"Enable log", &FileComparatorSettings::globalLoggingEnabled},
        {"Compare via rsync (dry run)", &FileComparatorSettings::compareRsync},
        {"Logs to destinations", &FileComparatorSettings::destLoggingEnabled},
    };
    // Two columns where the checks fit whole, one on a narrower page.
    auto* grid = new QWidget;
    auto* layout = new DSAdaptiveGrid(
        {.minimum = 10, .maximum = QWIDGETSIZE_MAX, .spacing = 12, .rowSpacing = 10, .maxCount = 2},
        grid);
    for (const auto& option : options) {
        auto* check = new DSCheck(QString::fromUtf8(option.label));
        check->setObjectName(QString::fromUtf8(option.label));
        const Field field = option.field;
        connect(check, &DSCheck::edited, &m_model, [this, field](bool on) {
            auto settings = m_model.settings();
            settings.*field = on;
            m_model.setSettings(settings);
        });
        layout->addWidget(check);
        m_options.push_back(check);
    }
    section->addWidget(grid);
    section->addWidget(new DSDivider);

    auto* skipRow = section->addRow(QStringLiteral("Skip file types"), 132);
    m_skipTypes = new DSCheck(QString());
    m_skipTypes->setObjectName(QStringLiteral("skipFileTypes"));
    connect(m_skipTypes, &DSCheck::edited, &m_model, [this](bool on) {
        auto settings = m_model.settings();
        settings.skipFileTypeEnabled = on;
        m_model.setSettings(settings);
    });
    m_skipTypesText = new DSInput(DSInput::Options{QStringLiteral(".tmp, .jpg"), false, false, std::nullopt});
    m_skipTypesText->setObjectName(QStringLiteral("skipFileTypesText"));
    connect(m_skipTypesText, &DSInput::edited, &m_model, [this](const QString& text) {
        auto settings = m_model.settings();
        settings.skipFileTypeValue = text.toStdString();
        m_model.setSettings(settings);
    });
    skipRow->addWidget(m_skipTypes);
    skipRow->addWidget(m_skipTypesText, 1);

    DSBrowseEditable::Options browse;
    browse.placeholder = QStringLiteral("not set");
    browse.acceptsDrops = true;
    m_logDirectory = new DSBrowseEditable(browse);
    m_logDirectory->setObjectName(QStringLiteral("logDirectory"));
    auto setLogDirectory = [this](const QString& text) {
        auto settings = m_model.settings();
        if (text.isEmpty()) {
            settings.logDirectory.reset();
        } else {
            settings.logDirectory = text.toStdString();
        }
        m_model.setSettings(settings);
    };
    connect(m_logDirectory, &DSBrowseEditable::edited, &m_model, setLogDirectory);
    connect(m_logDirectory, &DSBrowseEditable::directoryDropped, &m_model, setLogDirectory);
    connect(m_logDirectory, &DSBrowseEditable::browseClicked, &m_model, &FileComparatorViewModel::chooseLogDirectory);
    section->addRow(QStringLiteral("Log directory"), 132)->addWidget(m_logDirectory, 1);
    return section;
}

QWidget* FileComparatorView::buildProgress() {
    auto* section = new DSSection(QStringLiteral("Progress"), DSSection::Options{QStringLiteral("waveform"), false});
    section->setObjectName(QStringLiteral("progress"));
    m_pill = new DSStatePill(QStringLiteral("Idle"), DSStatePill::State::idle);
    m_pill->setObjectName(QStringLiteral("statePill"));
    section->addHeadRight(m_pill);
    m_bar = new QProgressBar;
    m_bar->setObjectName(QStringLiteral("progressBar"));
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    section->addWidget(m_bar);
    m_statusText = DS::makeLabel(QString(), DS::Font::xsmall(), DS::Color::text3());
    m_statusText->setObjectName(QStringLiteral("statusText"));
    m_statusText->setWordWrap(true);
    section->addWidget(m_statusText);

    auto* buttons = new QWidget;
    auto* layout = comparatorRow(buttons, 8);
    layout->setContentsMargins(0, 4, 0, 0);
    m_run = new DSButton(QStringLiteral("Compare Files"), DSButton::Variant::primary);
    m_run->setObjectName(QStringLiteral("compareFiles"));
    connect(m_run, &DSButton::clicked, &m_model, &FileComparatorViewModel::runComparison);
    m_cancel = new DSButton(QStringLiteral("Cancel"), DSButton::Variant::ghost);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    connect(m_cancel, &DSButton::clicked, &m_model, &FileComparatorViewModel::cancelComparison);
    layout->addStretch(1);
    layout->addWidget(m_run);
    layout->addWidget(m_cancel);
    DSPageActions::of(this)->addMain(m_run);
    DSPageActions::of(this)->addStop(m_cancel);
    layout->addStretch(1);
    section->addWidget(buttons);
    return section;
}

QWidget* FileComparatorView::buildOutput() {
    auto* section = new DSSection(QStringLiteral("Output"), DSSection::Options{QStringLiteral("terminal"), true});
    section->setObjectName(QStringLiteral("output"));
    auto* clear = new DSButton(QStringLiteral("Clear Status"), DSButton::Variant::ghost, DSButton::Options{{}, true});
    clear->setObjectName(QStringLiteral("clearStatus"));
    connect(clear, &DSButton::clicked, &m_model, &FileComparatorViewModel::clearStatus);
    section->addHeadRight(clear);
    auto* log = new DSLogPanel(m_model.log());
    log->setObjectName(QStringLiteral("log"));
    log->setMinimumHeight(180);
    log->setMaximumHeight(280);
    section->addWidget(log);
    return section;
}

void FileComparatorView::rebuildRows() {
    // Later: the row whose click led here is still emitting.
    for (auto* row : m_rows) {
        row->hide();
        m_rowColumn->removeWidget(row);
        row->deleteLater();
    }
    m_rows.clear();
    const auto& settings = m_model.settings();
    const auto selection = m_model.selectedDriveIndex();
    for (std::size_t i = 0; i < settings.drivePaths.size(); ++i) {
        const auto& path = settings.drivePaths[i];
        const bool selected = selection && *selection == static_cast<int>(i);
        const bool reference = settings.referenceDrive && *settings.referenceDrive == path;
        auto* row = new FileCompareDriveRow(qs(path), selected, reference);
        connect(row, &QAbstractButton::clicked, &m_model,
                [this, i] { m_model.setSelectedDriveIndex(static_cast<int>(i)); });
        // Before the empty-list text and the closing stretch.
        m_rowColumn->insertWidget(static_cast<int>(i), row);
        row->show();  // at once, not when the layout gets round to it
        m_rows.push_back(row);
    }
    QStringList paths;
    for (const auto& path : settings.drivePaths) paths << qs(path);
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        QStringList others = paths;
        others.removeAt(static_cast<qsizetype>(i));
        static_cast<FileCompareDriveRow*>(m_rows[i])->setOthers(others);
    }
    m_emptyText->setVisible(settings.drivePaths.empty());
}

void FileComparatorView::refresh() {
    const auto& settings = m_model.settings();
    const bool hasSelection = m_model.selectedDriveIndex().has_value();
    m_clearDrives->setEnabled(!settings.drivePaths.empty());
    m_setReference->setEnabled(hasSelection);
    m_remove->setEnabled(hasSelection);
    m_referenceText->setFullText(settings.referenceDrive ? qs("Reference: " + *settings.referenceDrive)
                                                         : QStringLiteral("Reference: not set"));
    DS::setTextColor(m_referenceText, settings.referenceDrive ? DS::Color::text2() : DS::Color::text3());
    rebuildRows();
    const auto count = settings.drivePaths.size();
    m_count->setText(QStringLiteral("%1 drive%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s")));

    const bool values[] = {settings.compareSize,     settings.skipHidden,           settings.compareDate,
                           settings.skipMhl,         settings.compareCreation,      settings.globalLoggingEnabled,
                           settings.compareRsync,    settings.destLoggingEnabled};
    for (std::size_t i = 0; i < m_options.size(); ++i) m_options[i]->setOn(values[i]);
    m_skipTypes->setOn(settings.skipFileTypeEnabled);
    m_skipTypesText->setValue(qs(settings.skipFileTypeValue));
    m_skipTypesText->setEnabled(settings.skipFileTypeEnabled);
    const QString logDirectory = qs(settings.logDirectory.value_or(std::string()));
    if (m_logDirectory->text() != logDirectory) m_logDirectory->setText(logDirectory);
    refreshRun();
}

QString FileComparatorView::statusLine() const {
    const auto& settings = m_model.settings();
    const QString status = m_model.status();
    if (settings.drivePaths.empty())
        return QStringLiteral("Add the drives to compare: Add All Drives, the + button or a drop on the list.");
    // Only the checks a run makes are named as made: without a reference
    // the drives are compared by their items alone, whatever is ticked.
    const auto notMade = [](const FileComparisonChecks& checks) {
        return checks.notMade.empty() ? QString()
                                      : QStringLiteral(" Not checked: %1.").arg(qs(checks.notMadeNames()));
    };
    if (status == QStringLiteral("Done") && m_model.lastRunChecks()) {
        const auto& checks = *m_model.lastRunChecks();
        if (checks.comparesNothing())
            return QStringLiteral("Done \u2014 one drive, so nothing was compared; the output lists its files.");
        return QStringLiteral("Done \u2014 checked: %1%2.%3")
            .arg(qs(checks.madeNames()),
                 checks.hasReference ? QString() : QStringLiteral(" (no reference set)"), notMade(checks));
    }
    if (status == QStringLiteral("Cancelled"))
        return QStringLiteral("Cancelled \u2014 Compare Files runs the comparison again.");
    if (settings.referenceDrive && std::find(settings.drivePaths.begin(), settings.drivePaths.end(),
                                             *settings.referenceDrive) == settings.drivePaths.end())
        return QStringLiteral("The reference is not in the list: set it again or add it to compare.");
    const auto checks = FileComparisonChecks::of(settings);
    if (checks.comparesNothing())
        return QStringLiteral("One drive: Compare Files counts its files and compares nothing; add a "
                              "second drive to compare.");
    if (!checks.hasReference)
        return QStringLiteral("No reference set: Compare Files checks %1 only.%2 Set a reference to "
                              "compare the others.")
            .arg(qs(checks.madeNames()), notMade(checks));
    return QStringLiteral("Compare Files checks against the reference: %1.%2")
        .arg(qs(checks.madeNames()), notMade(checks));
}

void FileComparatorView::refreshRun() {
    const bool running = m_model.isRunning();
    const QString status = m_model.status();
    const bool done = status == QStringLiteral("Done");
    // The pill tells how the last run ended, not "Idle" beside a full bar;
    // the line under the bar says what to do next.
    m_pill->setText(status);
    m_pill->setState(running ? DSStatePill::State::warn
                     : done  ? DSStatePill::State::ok
                             : DSStatePill::State::idle);
    m_bar->setValue(static_cast<int>(std::lround(m_model.progress() * 1000)));
    m_statusText->setText(statusLine());
    m_statusText->setVisible(!running);
    m_run->setTitle(running ? QStringLiteral("Comparing\u2026") : QStringLiteral("Compare Files"));
    m_run->setEnabled(!running && !m_model.settings().drivePaths.empty());
    m_cancel->setVisible(running);
}

} // namespace reelkit
