/*
 * Builds the verify page once, as a column of sections, and keeps it in step with the view model.
 * Clicks, drops and the format choice go straight to the model; its change signals come back to
 * the refresh methods, which read the current state anew and set texts, visibility and enabled
 * states. The build methods create the widgets that the refresh methods use, so they have to run
 * first. Most widgets live as long as the page, but the comparison results are thrown away and
 * rebuilt on each refreshCompare.
 */
#include "mhl_verify/MHLVerifyView.h"

#include <algorithm>

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>

#include "design/DSButton.h"
#include "design/DSElidedLabel.h"
#include "design/DSKeyboard.h"
#include "design/DSPage.h"
#include "design/DSSection.h"
#include "design/DSSideBySide.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "design/DirectoryDropTarget.h"
#include "design/FlowLayout.h"
#include "design/LogView.h"
#include "design/WrappingHStack.h"
#include "mhl_verify/MHLVerifyResultsSections.h"
#include "mhl_verify/MHLVerifyText.h"
#include "mhl_verify/MHLVerifyViewModel.h"
#include "platform/QtText.h"

namespace reelkit {

namespace {

using DiffSide = MHLVerifyViewModel::DiffSide;

// QLabel guesses the format of its text by default and may render tags. Plain text shows messages
// and paths that contain "<" or "&" literally.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color) {
    auto* label = DS::makeLabel(text, font, color);
    label->setTextFormat(Qt::PlainText);
    return label;
}

/// One line that takes the free width and shortens itself in the middle
/// (the whole text then in its tool tip).
DSElidedLabel* elidedLabel(const QFont& font, const QColor& color) {
    auto* label = new DSElidedLabel;
    label->setFont(font);
    DS::setTextColor(label, color);
    // With the Ignored policy the width of the text does not count in the layout, so a long path
    // cannot force the page wider; the label takes the width it is given.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// Below this the target's buttons go under its path.
constexpr int targetRowStackBelow = 600;

DSElidedLabel* pathLabel() {
    return elidedLabel(DS::Font::small(), DS::Color::text3());
}

// Text and colour change together: a chosen path is set as full text in the strong colour, a
// missing one as a hint in the faint colour. Both are set on each call, so a label can go back and
// forth between the two states.
void showPath(DSElidedLabel* label, const std::optional<std::filesystem::path>& path,
              const QString& placeholder) {
    if (path)
        label->setFullText(qs(path->string()));
    else
        label->setHint(placeholder);
    DS::setTextColor(label, path ? DS::Color::text1() : DS::Color::text3());
}

// Takes the font by value, so the caller's font keeps its own weight.
QFont weighted(QFont font, QFont::Weight weight) {
    font.setWeight(weight);
    return font;
}

// Chooses the differences that refreshCompare draws in the error colour. A path without a common
// checksum format belongs to them, since its content was not confirmed; paths on one side only and
// differing times get the ordinary colour.
bool differenceIsContent(MHLDiffEngine::Difference::Kind kind) {
    using K = MHLDiffEngine::Difference::Kind;
    return kind == K::hashMismatch || kind == K::sizeMismatch || kind == K::documentedFailure ||
           kind == K::notCompared;
}

} // namespace

MHLVerifyView::MHLVerifyView(MHLVerifyViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model) {
    setWindowTitle(QStringLiteral("MHLVerify"));
    // A plain child widget does not paint its background by itself. This flag makes Qt fill it
    // with the palette's Window colour, which is set just below, so the two belong together.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, DS::Color::appBg());
    setPalette(palette);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new DSPageHead(
        QStringLiteral("MHLVerify"),
        QStringLiteral("Re-hash media against its ASC MHL chain of custody. Verify is "
                       "read-only; Seal writes a new generation.")));
    auto* body = new DSPageBody;
    // The stretch gives the body all the height that the page head leaves over.
    page->addWidget(body, 1);

    // The order of these calls is the order of the sections on the page. All of them must come
    // before the refresh calls at the end, which use the widgets made here.
    body->addWidget(buildTarget());
    body->addWidget(buildProgress());
    m_scopes = new MHLVerifyScopesSection(m_model);
    m_files = new MHLVerifyFilesSection(m_model);
    body->addWidget(m_scopes);
    body->addWidget(m_files);
    body->addWidget(buildCompare());

    auto* output = new DSSection(QStringLiteral("Output"),
                                 DSSection::Options{QStringLiteral("terminal"), true});
    output->setObjectName(QStringLiteral("output"));
    auto* log = new DSLogPanel(m_model.log());
    // The two bounds keep the log between 120 and 200 pixels high, however many lines it holds.
    log->setMinimumHeight(120);
    log->setMaximumHeight(200);
    auto* logHolder = new QWidget;
    auto* logLayout = new QVBoxLayout(logHolder);
    logLayout->setContentsMargins(10, 10, 10, 10);
    logLayout->addWidget(log);
    output->addWidget(logHolder);
    body->addWidget(output);

    connect(&m_model, &MHLVerifyViewModel::rootURLChanged, this, &MHLVerifyView::refreshTarget);
    // A change of phase touches three places: which target buttons show, whether the progress
    // section is visible, and whether Compare is enabled, as canCompare() is read again.
    connect(&m_model, &MHLVerifyViewModel::phaseChanged, this, [this] {
        refreshTarget();
        refreshProgress();
        refreshCompare();
    });
    connect(&m_model, &MHLVerifyViewModel::progressChanged, this, &MHLVerifyView::refreshProgress);
    // Here a new report only shows or hides the two result sections; they hold the model
    // themselves and fill in their own content.
    connect(&m_model, &MHLVerifyViewModel::reportChanged, this, &MHLVerifyView::refreshResults);
    connect(&m_model, &MHLVerifyViewModel::sealFormatChanged, this, &MHLVerifyView::refreshTarget);
    connect(&m_model, &MHLVerifyViewModel::diffChanged, this, &MHLVerifyView::refreshCompare);
    // The signals tell of later changes only. These calls bring in what the model already holds,
    // such as a target or report set before the page was made.
    refreshTarget();
    refreshProgress();
    refreshResults();
    refreshCompare();
}

// Creates the buttons for both states, idle and running; refreshTarget decides which of them show.
// Apart from the format box and the drop target, the controls are connected directly to the model
// and need no code in the view.
QWidget* MHLVerifyView::buildTarget() {
    auto* section =
        new DSSection(QStringLiteral("Target"),
                      DSSection::Options{QStringLiteral("externaldrive.badge.checkmark"), false});
    section->setObjectName(QStringLiteral("target"));
    // The buttons go under the path (or the hint) in a narrow page.
    auto* row = new DSSideBySide(8);
    row->setContentsMargins(0, 2, 0, 2);
    row->setStackBelow(targetRowStackBelow);
    m_path = pathLabel();
    m_path->setObjectName(QStringLiteral("targetPath"));
    m_path->setMinimumHeight(28);
    row->addWidget(m_path, 1);
    auto* buttons = new WrappingHStack(8);
    buttons->flowLayout()->setCentredRows(true);

    m_choose = new DSButton(QStringLiteral("Choose…"), DSButton::Variant::neutral,
                            DSButton::Options{QStringLiteral("folder"), false});
    m_choose->setObjectName(QStringLiteral("chooseTarget"));
    // Three Choose… buttons on the page: each is read with what it chooses.
    DS::setAccessibleName(m_choose, QStringLiteral("Choose folder to verify"));
    connect(m_choose, &DSButton::clicked, &m_model, &MHLVerifyViewModel::chooseFolder);
    m_cancel = new DSButton(QStringLiteral("Cancel"), DSButton::Variant::danger);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    connect(m_cancel, &DSButton::clicked, &m_model, &MHLVerifyViewModel::cancelVerification);
    m_verify = new DSButton(QStringLiteral("Verify"), DSButton::Variant::primary,
                            DSButton::Options{QStringLiteral("checkmark.seal"), false});
    m_verify->setObjectName(QStringLiteral("verify"));
    connect(m_verify, &DSButton::clicked, &m_model, &MHLVerifyViewModel::startVerification);
    m_format = new QComboBox;
    m_format->setObjectName(QStringLiteral("sealFormat"));
    m_format->setFixedWidth(92);
    m_format->setToolTip(QStringLiteral("Hash format for new generations"));
    // The enum value travels as item data, so the order of the list need not match the enum. The
    // handler below casts the data back, and refreshTarget finds the item by the same value.
    for (const auto format : sealableFormats())
        m_format->addItem(QString::fromUtf8(toString(format)), static_cast<int>(format));
    // activated fires when the user picks an item, not when code calls setCurrentIndex. That lets
    // refreshTarget set the index without sending the value back to the model. With
    // currentIndexChanged each refresh could come round as a new choice.
    connect(m_format, &QComboBox::activated, &m_model, [this](int index) {
        m_model.setSealFormat(static_cast<MHLHashFormat>(m_format->itemData(index).toInt()));
    });
    m_seal = new DSButton(QStringLiteral("Seal…"), DSButton::Variant::neutral,
                          DSButton::Options{QStringLiteral("signature"), false});
    m_seal->setObjectName(QStringLiteral("seal"));
    connect(m_seal, &DSButton::clicked, &m_model, &MHLVerifyViewModel::confirmAndSeal);
    // The casts give all the entries one type; a braced list of different pointer types would not
    // compile in a range-based for.
    for (QWidget* control : {static_cast<QWidget*>(m_choose), static_cast<QWidget*>(m_cancel),
                             static_cast<QWidget*>(m_verify), static_cast<QWidget*>(m_format),
                             static_cast<QWidget*>(m_seal)})
        buttons->addWidget(control);
    row->addWidget(buttons);
    DSPageActions::of(this)->addMain(m_verify);
    DSPageActions::of(this)->addStop(m_cancel);
    section->addWidget(row);

    // When several folders are dropped at once, the first becomes the target and the rest are
    // ignored. An empty list leaves the current target as it is.
    directoryDropTarget(section, 6, [this](const QStringList& folders) {
        if (!folders.isEmpty()) m_model.setRoot(folders.front().toStdString());
    });
    return section;
}

QWidget* MHLVerifyView::buildProgress() {
    m_progressSection = new DSSection(
        QStringLiteral("Progress"), DSSection::Options{QStringLiteral("gauge.with.needle"), false});
    m_progressSection->setObjectName(QStringLiteral("progress"));
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_progressBar = new QProgressBar;
    // QProgressBar counts in whole numbers, so the fraction is shown in thousandths, which moves
    // more smoothly than percent. refreshProgress has to scale by the same 1000.
    m_progressBar->setRange(0, 1000);
    m_progressBar->setTextVisible(false);
    m_progressText = elidedLabel(DS::Font::xsmall(), DS::Color::text3());
    m_progressText->setObjectName(QStringLiteral("progressText"));
    column->addWidget(m_progressBar);
    column->addWidget(m_progressText);
    m_progressSection->addWidget(holder);
    return m_progressSection;
}

// Makes the fixed part of the section: explanation, two side rows, buttons and error line. The
// results are not made here; refreshCompare appends them to m_compareColumn, so they appear below
// the error line.
QWidget* MHLVerifyView::buildCompare() {
    auto* section =
        new DSSection(QStringLiteral("Compare"),
                      DSSection::Options{QStringLiteral("arrow.left.arrow.right.square"), false});
    section->setObjectName(QStringLiteral("compare"));
    m_compareVerdict = plainLabel({}, weighted(DS::Font::xsmall(), QFont::Bold), DS::Color::ok());
    m_compareVerdict->setObjectName(QStringLiteral("compareVerdict"));
    section->addHeadRight(m_compareVerdict);

    auto* holder = new QWidget;
    m_compareColumn = new QVBoxLayout(holder);
    m_compareColumn->setContentsMargins(0, 0, 0, 0);
    m_compareColumn->setSpacing(8);
    auto* explanation =
        plainLabel(QStringLiteral("Answers “do these two carry the same media?” from the two histories "
                             "alone — nothing is re-hashed. Each side may be a folder with an "
                             "ascmhl history or a single .mhl file."),
              DS::Font::xsmall(), DS::Color::text3());
    explanation->setWordWrap(true);
    m_compareColumn->addWidget(explanation);

    // Builds both rows with one piece of code. `path` is a reference to a pointer, so the call
    // stores the new label in m_sideA or m_sideB, where refreshCompare finds it later.
    const auto sideRow = [this](DiffSide side, DSElidedLabel*& path) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        auto* title =
            plainLabel(side == DiffSide::a ? QStringLiteral("Side A") : QStringLiteral("Side B"),
                  weighted(DS::Font::xsmall(), QFont::DemiBold), DS::Color::text2());
        // The same fixed width for both titles makes the two paths start at the same place.
        title->setFixedWidth(48);
        path = pathLabel();
        path->setObjectName(side == DiffSide::a ? QStringLiteral("sideA")
                                                : QStringLiteral("sideB"));
        auto* choose = new DSButton(QStringLiteral("Choose…"), DSButton::Variant::ghost,
                                    DSButton::Options{QStringLiteral("folder"), true});
        choose->setObjectName(side == DiffSide::a ? QStringLiteral("chooseA")
                                                  : QStringLiteral("chooseB"));
        DS::setAccessibleName(choose, side == DiffSide::a ? QStringLiteral("Choose Side A")
                                                      : QStringLiteral("Choose Side B"));
        // `side` is captured by value because the click comes long after sideRow has returned and
        // its parameter is gone.
        connect(choose, &DSButton::clicked, &m_model,
                [this, side] { m_model.chooseDiffSide(side); });
        layout->addWidget(title);
        layout->addWidget(path, 1);
        layout->addWidget(choose);
        return row;
    };
    m_compareColumn->addWidget(sideRow(DiffSide::a, m_sideA));
    m_compareColumn->addWidget(sideRow(DiffSide::b, m_sideB));

    auto* buttons = new QWidget;
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(8);
    m_compare = new DSButton(QStringLiteral("Compare"), DSButton::Variant::primary,
                             DSButton::Options{QStringLiteral("equal.square"), false});
    m_compare->setObjectName(QStringLiteral("compareButton"));
    connect(m_compare, &DSButton::clicked, &m_model, &MHLVerifyViewModel::compareSides);
    m_saveCompare = new DSButton(QStringLiteral("Save report…"), DSButton::Variant::ghost,
                                 DSButton::Options{QStringLiteral("square.and.arrow.down"), true});
    m_saveCompare->setObjectName(QStringLiteral("saveCompare"));
    connect(m_saveCompare, &DSButton::clicked, &m_model, &MHLVerifyViewModel::exportDiffReport);
    buttonRow->addWidget(m_compare);
    buttonRow->addWidget(m_saveCompare);
    buttonRow->addStretch(1);
    m_compareColumn->addWidget(buttons);

    m_compareError = plainLabel({}, DS::Font::xsmall(), DS::Color::err());
    m_compareError->setObjectName(QStringLiteral("compareError"));
    m_compareError->setWordWrap(true);
    m_compareColumn->addWidget(m_compareError);
    section->addWidget(holder);
    return section;
}

// Verify, the format box and Seal give way to Cancel while the model is running. Choose stays in
// place but is disabled, so the target cannot be changed with it during a run. Called for changes
// of root, phase and seal format alike, and sets everything each time instead of tracking what
// changed.
void MHLVerifyView::refreshTarget() {
    const bool running = m_model.isRunning();
    const bool hasTarget = m_model.rootURL().has_value();
    showPath(m_path, m_model.rootURL(),
             QStringLiteral("Drop a folder or volume here, or choose one."));
    m_choose->setEnabled(!running);
    m_cancel->setVisible(running);
    m_verify->setVisible(!running);
    m_format->setVisible(!running);
    m_seal->setVisible(!running);
    m_verify->setEnabled(hasTarget);
    m_seal->setEnabled(hasTarget);
    // findData gives -1 when the model's format is not in the list, and the box then shows no
    // selection.
    m_format->setCurrentIndex(m_format->findData(static_cast<int>(m_model.sealFormat())));
}

void MHLVerifyView::refreshProgress() {
    m_progressSection->setVisible(m_model.isRunning());
    // The clamp keeps the value inside the bar's range: 1.2 is shown as 1000, a negative fraction
    // as 0. The cast cuts off the rest, so 0.4567 becomes 456.
    m_progressBar->setValue(
        static_cast<int>(std::clamp(m_model.progressFraction(), 0.0, 1.0) * 1000));
    m_progressText->setFullText(qs(m_model.progressText()));
}

// Without a report both sections are hidden altogether, so the page shows no empty table or
// verdict.
void MHLVerifyView::refreshResults() {
    const bool shown = m_model.report().has_value();
    m_scopes->setVisible(shown);
    m_files->setVisible(shown);
}

// Brings the whole Compare section up to date: the paths, the buttons, the verdict in the section
// head, the error, and the results, which are built from scratch. Also runs on changes of phase,
// so the results widget can be replaced although the comparison is the same; keep no pointers to
// its children.
void MHLVerifyView::refreshCompare() {
    showPath(m_sideA, m_model.diffSideA(), QStringLiteral("Not chosen"));
    showPath(m_sideB, m_model.diffSideB(), QStringLiteral("Not chosen"));
    m_compare->setEnabled(m_model.canCompare());
    const auto& report = m_model.diffReport();
    m_saveCompare->setVisible(report.has_value());
    m_compareVerdict->setVisible(report.has_value());
    if (report) {
        m_compareVerdict->setText(QString::fromUtf8(MHLVerifyText::verdictWord(report->verdict)));
        // The colour is set with each report, because the label lives on and would otherwise keep
        // the colour of the verdict before.
        DS::setTextColor(m_compareVerdict, MHLDiffEngine::isClean(report->verdict)
                                               ? DS::Color::ok()
                                               : DS::Color::err());
    }
    m_compareError->setVisible(m_model.diffError().has_value());
    m_compareError->setText(qs(m_model.diffError().value_or("")));

    // Deleting a widget also takes it out of its parent and layout, along with its children. On
    // the first call the pointer is null, which delete accepts. It must be reset at once, since
    // the function may return just below without a new widget, and the next call would then delete
    // the old address again.
    delete m_compareResults;
    m_compareResults = nullptr;
    if (!report) return;
    m_compareResults = new QWidget;
    m_compareResults->setObjectName(QStringLiteral("compareResults"));
    auto* column = new QVBoxLayout(m_compareResults);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* summary =
        plainLabel(qs(MHLVerifyText::compareSummary(*report)), DS::Font::xsmall(), DS::Color::text3());
    summary->setObjectName(QStringLiteral("compareSummary"));
    column->addWidget(summary);
    const auto& differences = report->differences;
    if (differences.empty()) {
        column->addWidget(plainLabel(QStringLiteral("Every recorded path and hash agrees."),
                                DS::Font::xsmall(), DS::Color::text3()));
    } else {
        auto* list = new QWidget;
        list->setObjectName(QStringLiteral("differenceList"));
        auto* lines = new QVBoxLayout(list);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(1);
        QFont mono = DS::Font::monospaced(DS::Font::sizeOf(DS::Font::xsmall()));
        // Each listed difference costs a label of its own, so the cap bounds how many widgets one
        // refresh creates. The explicit template argument brings both values to one type, which
        // std::min requires.
        const auto listed = std::min<std::size_t>(differences.size(), maxListedDifferences);
        for (std::size_t i = 0; i < listed; ++i) {
            const auto& difference = differences[i];
            auto* line = elidedLabel(mono, differenceIsContent(difference.kind)
                                               ? DS::Color::err()
                                               : DS::Color::text2());
            line->setFullText(qs(MHLVerifyText::describe(difference)));
            lines->addWidget(line);
        }
        auto* scroll = new QScrollArea;
        scroll->setWidget(list);
        // Lets the list follow the width of the scroll area. Together with the Ignored width
        // policy of the lines, long entries are shortened in the middle rather than making the
        // list scroll sideways.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // Limits the height on the page; a longer list scrolls inside its own area.
        scroll->setMaximumHeight(180);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        column->addWidget(scroll);
        // Strictly greater: a report with exactly maxListedDifferences entries is listed in full
        // and needs no note. The 500 in the text is a literal, so a change of the limit needs a
        // change there too.
        if (differences.size() > maxListedDifferences) {
            auto* note = plainLabel(
                QStringLiteral("Showing the first 500 of %1 — save the report for the full list.")
                    .arg(differences.size()),
                DS::Font::xsmall(), DS::Color::text3());
            note->setObjectName(QStringLiteral("truncationNote"));
            column->addWidget(note);
        }
    }
    // The layout hands the finished widget to the holder as its child, so it goes with the page if
    // no later refresh replaces it.
    m_compareColumn->addWidget(m_compareResults);
}

} // namespace reelkit
