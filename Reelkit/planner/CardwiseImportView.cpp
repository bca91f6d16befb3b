/*
 * Lays out the import dialog as a fixed header, a scrolling body and a fixed footer, and keeps it
 * in step with the import model. A menu, stepper, check or segment calls a setter on the model;
 * the model's change signals then run one or more of three refresh methods, which fill the
 * controls again from the model. Type rows are thrown away and rebuilt on such a refresh, while
 * the source and preview controls are made once and updated. The controls therefore have to be
 * built before the first refresh, which reads their pointers. The dialog ends through
 * importCameras, which stores and emits a result, or through reject, which clears it.
 */
#include "planner/CardwiseImportView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "design/DSButton.h"
#include "design/DSCard.h"
#include "design/DSCheck.h"
#include "design/DSDesignStyle.h"
#include "design/DSElidedLabel.h"
#include "design/DSKeyboard.h"
#include "design/DSSection.h"
#include "design/DSTabBar.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "planner/CardwiseImportPreview.h"
#include "planner/CardwiseMenu.h"
#include "planner/CardwiseStepper.h"
#include "planner/core/CardwiseRateTable.h"
#include "platform/QtText.h"
#include "design/DSStyle.h"
#include "design/FlowLayout.h"

namespace reelkit {

namespace {

using ImportStatus = CardwiseImportViewModel::Status;

// Joins the parts of the summary line, as in "12 cameras to import · 1 need a camera".
const QString importDot = QStringLiteral(" \u00b7 ");

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// to a status added later.
QColor importBadgeColor(ImportStatus status) {
    switch (status) {
    case ImportStatus::remembered: return DS::Color::ok();
    case ImportStatus::suggested: return DS::Color::warn();
    case ImportStatus::needsCamera: return DS::Color::err();
    case ImportStatus::set: return DS::Color::info();
    case ImportStatus::skipped: return DS::Color::text3();
    }
    // Reached only by a value that matches none of the cases; it gets the same muted colour as a
    // skipped type.
    return DS::Color::text3();
}

// One colour serves both parts of the badge: full strength for the text, 12 % opacity for the
// fill.
QLabel* importBadge(ImportStatus status, QWidget* parent) {
    const QColor color = importBadgeColor(status);
    auto* badge = new QLabel(qs(CardwiseImportViewModel::badgeText(status)), parent);
    badge->setTextFormat(Qt::PlainText);
    badge->setFont(DS::Font::system(10.5, QFont::DemiBold));
    // Measured after setFont, since the height depends on the badge's own font. A font 14 pixels
    // high gives a badge of 18 and a corner radius of 9, which makes the ends half circles.
    const int height = QFontMetrics(badge->font()).height() + 4;
    badge->setFixedHeight(height);
    DS::setTextColor(badge, color);
    DS::setBox(badge, DS::Color::withOpacity(color, 0.12), QColor(0, 0, 0, 0), height / 2);
    // Seven pixels of padding either side and the room of an "x" besides,
    // half of it before the text.
    const int room = QFontMetrics(badge->font()).horizontalAdvance(QLatin1Char('x'));
    // The right side takes what the halved room leaves over, so an odd width loses no pixel. With
    // an "x" 7 wide, the left margin is 7 + 3 = 10 and the right one 7 + 7 - 3 = 11, together the
    // 14 of padding plus 7.
    badge->setContentsMargins(7 + room / 2, 0, 7 + room - room / 2, 0);
    return badge;
}

// One column menu: the empty choice, then every column; its title is the
// chosen column's label, else the empty choice's text.
void importFillColumnMenu(CardwiseMenu* menu, const std::vector<std::pair<std::int64_t, std::string>>& columns,
                          std::optional<std::int64_t> column, const QString& none) {
    // The empty choice carries an invalid QVariant, which importColumnOf turns back into "no
    // column" when it is picked.
    QList<CardwiseMenu::Option> options{{QVariant(), none}};
    QString title = none;
    for (const auto& [index, label] : columns) {
        options.push_back({QVariant::fromValue<qint64>(index), qs(label)});
        // An empty optional equals no index, so the title then stays at the empty choice's text.
        // It also stays there when the chosen column is not among those listed.
        if (column == index) title = qs(label);
    }
    menu->setOptions(options);
    menu->setTitle(title);
    menu->setSelected(column ? QVariant::fromValue<qint64>(*column) : QVariant());
}

// Tests whether the variant is valid, not whether its number is zero, so column 0 remains a real
// choice distinct from no column.
std::optional<std::int64_t> importColumnOf(const QVariant& value) {
    if (!value.isValid()) return std::nullopt;
    return value.toLongLong();
}

// The fixed width keeps the menu from growing or shrinking with the title it shows; the parent
// owns the menu.
CardwiseMenu* importMenu(const QString& name, int width, QWidget* parent) {
    auto* menu = new CardwiseMenu(parent);
    menu->setObjectName(name);
    menu->setFixedWidth(width);
    return menu;
}

QString importFormatLabel(const CardwiseRateTable& table, const std::string& camera,
                          const CardwiseRecordingFormat& format) {
    // The dot is written as its two UTF-8 bytes because this is a std::string. The space after
    // \xB7 also ends the escape, which would otherwise swallow a following hex digit.
    if (auto mode = table.modeName(camera, format.imagerModeID))
        return qs(*mode + "  \xC2\xB7  " + format.raster);
    // A format whose mode has no name in the table is shown by its raster alone.
    return qs(format.raster);
}

// Drops a replaced part of the sheet. It may be the sender of the signal
// being handled, so it goes once control is back in the event loop.
void importDiscard(QWidget* widget) {
    // Hidden and taken off its parent at once, so the old part is gone from the sheet while its
    // replacement is added. From then on only the pending deleteLater disposes of it.
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

} // namespace

// The order matters: the build methods and the sections create the controls, then the signals are
// connected, and the refreshes come last because they use those controls without null checks.
CardwiseImportView::CardwiseImportView(CardwiseImportViewModel& model, QWidget* parent)
    : QDialog(parent), m_model(model) {
    setModal(true);
    setWindowTitle(tr("Import cameras"));
    DS::closeOnKeys(this);
    // 1040 x 700 where the screen has room; on a smaller one (a laptop at
    // 200 %) as large as it, its body scrolling, its buttons in view.
    setMaximumSize(1040, 700);
    resize(1040, 700);
    DS::keepLeastWithinScreen(this, QSize(1040, 700), true);
    // Filling the background paints the palette's Window colour, so the two settings work
    // together; the same palette is handed to the scrolled body below.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, DS::Color::appBg());
    setPalette(palette);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildHeader());

    auto* scroll = new QScrollArea(this);
    // Lets the body follow the viewport's width instead of staying at its own size hint.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Sideways only on a screen narrower than the body's least width.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("importBody"));
    body->setAutoFillBackground(true);
    body->setPalette(palette);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->addWidget(buildSource());

    auto* types = new DSSection(tr("Camera types"), DSSection::Options{QStringLiteral("video")}, body);
    m_typeCount = DS::makeLabel({}, DS::Font::xsmall(), DS::Color::text3(), types);
    m_typeCount->setObjectName(QStringLiteral("typeCount"));
    types->addHeadRight(m_typeCount);
    m_noRows = new DSMutedNote(tr("No camera rows found \u2014 check the header row and the Camera type column."),
                               types);
    types->addWidget(m_noRows);
    // A container for the type rows alone. refreshTypes empties its whole layout, so anything that
    // must survive a refresh, like the "no rows" note, belongs beside it and not in it.
    auto* typeRows = new QWidget(types);
    m_typeRows = new QVBoxLayout(typeRows);
    m_typeRows->setContentsMargins(0, 0, 0, 0);
    m_typeRows->setSpacing(8);
    types->addWidget(typeRows);
    column->addWidget(types);

    auto* preview = new DSSection(tr("Preview"), DSSection::Options{QStringLiteral("list.bullet")}, body);
    m_summary = DS::makeLabel({}, DS::Font::xsmall(), DS::Color::text3(), preview);
    m_summary->setObjectName(QStringLiteral("previewSummary"));
    preview->addHeadRight(m_summary);
    m_preview = new CardwiseImportPreviewModel(m_model, this);
    m_previewList = new CardwiseImportPreviewList(*m_preview, preview);
    m_previewList->setObjectName(QStringLiteral("previewList"));
    preview->addWidget(m_previewList);
    column->addWidget(preview);
    // Takes up spare height, so short content stays at the top of the body instead of being spread
    // out.
    column->addStretch(1);
    scroll->setWidget(body);
    // The only stretch in the outer layout: the scroll area gets the spare height, while header
    // and footer stay outside the scrolling.
    root->addWidget(scroll, 1);
    root->addWidget(buildFooter());

    using VM = CardwiseImportViewModel;
    // The braced list deduces a single type, so one loop works only while these signals share the
    // same signature. A signal with other arguments needs its own connect.
    for (auto signal : {&VM::sheetIndexChanged, &VM::headerRowNumberChanged, &VM::idColumnChanged,
                        &VM::typeColumnChanged, &VM::groupColumnChanged})
        connect(&m_model, signal, this, &CardwiseImportView::refreshSource);
    // A choice in one type row may thus rebuild all rows, including the one whose menu is still
    // delivering its signal. That is why refreshTypes discards widgets through importDiscard and
    // does not delete them directly.
    for (auto signal : {&VM::groupsChanged, &VM::mappingsChanged, &VM::statusesChanged})
        connect(&m_model, signal, this, &CardwiseImportView::refreshTypes);
    // The sheet too: the summary says when it was cut short.
    for (auto signal : {&VM::sheetIndexChanged, &VM::rowsChanged, &VM::mappingsChanged, &VM::statusesChanged,
                        &VM::uncheckedRowsChanged, &VM::modeChanged, &VM::skippedPlaceholdersChanged,
                        &VM::readingChosenChanged})
        connect(&m_model, signal, this, &CardwiseImportView::refreshPreview);
    // The signals report later changes only, so the model's present state has to be read once by
    // hand.
    refreshSource();
    refreshTypes();
    refreshPreview();
}

// Nothing to free by hand: the controls go with their Qt parents, and the import model is only
// referenced.
CardwiseImportView::~CardwiseImportView() = default;

// The file name is read once here; none of the refresh methods updates it.
QWidget* CardwiseImportView::buildHeader() {
    auto* header = new QWidget(this);
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(3);
    layout->addWidget(DS::makeLabel(tr("Import cameras"), DS::Font::pageTitle(), DS::Color::text1(), header));
    auto* file = DS::makeLabel(qs(m_model.fileName()), DS::Font::small(), DS::Color::text3(), header);
    file->setObjectName(QStringLiteral("fileName"));
    layout->addWidget(file);
    return header;
}

// The control must already have the line it belongs to as its parent: the box is created under
// that parent first, and only then is the control moved into the box. The caller adds the returned
// box, not the control, to its layout.
QWidget* CardwiseImportView::labelled(const QString& caption, QWidget* control) {
    auto* box = new QWidget(control->parentWidget());
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(DS::makeLabel(caption, DS::Font::xsmall(), DS::Color::text3(), box), 0, Qt::AlignVCenter);
    control->setParent(box);
    layout->addWidget(control, 0, Qt::AlignVCenter);
    return box;
}

QWidget* CardwiseImportView::buildSource() {
    auto* section = new DSSection(tr("Source"), DSSection::Options{QStringLiteral("tablecells")}, this);
    // Adds the new line to the section straight away, so the order of calls is the order on
    // screen. The notes therefore stand between the first line and the second, which is made after
    // them.
    const auto line = [section] {
        auto* row = new QWidget(section);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(16);
        section->addWidget(row);
        return row;
    };

    auto* first = line();
    m_sheetMenu = importMenu(QStringLiteral("sheetMenu"), 220, first);
    connect(m_sheetMenu, &CardwiseMenu::chosen, this,
            [this](const QVariant& value) { m_model.chooseSheet(value.value<qulonglong>()); });
    // refreshSource gives the stepper its real range and value at the end of the constructor, from
    // the chosen sheet.
    m_headerStepper = new CardwiseStepper(1, 1, 1, {}, first);
    m_headerStepper->setObjectName(QStringLiteral("headerStepper"));
    connect(m_headerStepper, &CardwiseStepper::stepped, this, [this](int value) { m_model.setHeaderRowNumber(value); });
    // The same menu offers either a workbook's sheets or the different readings of one file. The
    // caption is settled here once and does not change later.
    first->layout()->addWidget(labelled(m_model.sheetsAreReadings() ? tr("Read as") : tr("Sheet"), m_sheetMenu));
    first->layout()->addWidget(labelled(tr("Header row"), m_headerStepper));
    // layout() returns a plain QLayout, which has no addStretch; the cast holds because the line
    // helper gives each row a QHBoxLayout.
    static_cast<QHBoxLayout*>(first->layout())->addStretch(1);
    if (m_model.sheetsAreReadings()) {
        // Whichever reading is shown, nothing is imported until the user
        // has looked at the names and picked the one they read right in.
        m_readingNote = DS::makeLabel(
            m_model.readingsArePreviews()
                ? tr("This file's names read differently in each encoding it may be in. Choose under Read as "
                     "the one in which they read right; only the lines that differ are shown until you do, "
                     "and nothing is imported before the whole file is read in it.")
                : tr("This file's names read differently in each encoding it may be in. Choose under Read as "
                     "the one in which they read right; nothing is imported until you do."),
            DS::Font::small(), DS::Color::text2(), section);
        m_readingNote->setObjectName(QStringLiteral("readingNote"));
        m_readingNote->setWordWrap(true);
        m_readingNote->setTextFormat(Qt::PlainText);
        section->addWidget(m_readingNote);
    }
    if (!m_model.sourceNote().empty()) {
        auto* note = DS::makeLabel(qs(m_model.sourceNote()), DS::Font::small(), DS::Color::text2(), section);
        note->setObjectName(QStringLiteral("sourceNote"));
        note->setWordWrap(true);
        // A label otherwise guesses whether its text is rich text; as plain text, any markup
        // characters in the model's note appear as written.
        note->setTextFormat(Qt::PlainText);
        section->addWidget(note);
    }

    auto* second = line();
    // 250 wide where the line has room; with this platform's wider fonts the
    // three captions and menus share what the fixed-size sheet offers.
    const auto columnMenu = [second](const QString& name) {
        // importMenu is not used here because it fixes the width; these menus need to move between
        // 150 and 250.
        auto* menu = new CardwiseMenu(second);
        menu->setObjectName(name);
        menu->setMinimumWidth(150);
        menu->setMaximumWidth(250);
        menu->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        return menu;
    };
    m_idMenu = columnMenu(QStringLiteral("idColumnMenu"));
    m_typeMenu = columnMenu(QStringLiteral("typeColumnMenu"));
    m_groupMenu = columnMenu(QStringLiteral("groupColumnMenu"));
    // The three column menus share one decoding: a column arrives as its index, the empty choice
    // as nullopt.
    connect(m_idMenu, &CardwiseMenu::chosen, this,
            [this](const QVariant& value) { m_model.setIdColumn(importColumnOf(value)); });
    connect(m_typeMenu, &CardwiseMenu::chosen, this,
            [this](const QVariant& value) { m_model.setTypeColumn(importColumnOf(value)); });
    connect(m_groupMenu, &CardwiseMenu::chosen, this,
            [this](const QVariant& value) { m_model.setGroupColumn(importColumnOf(value)); });
    second->layout()->addWidget(labelled(tr("Camera ID"), m_idMenu));
    second->layout()->addWidget(labelled(tr("Camera type"), m_typeMenu));
    auto* group = labelled(tr("Also group by"), m_groupMenu);
    // Set on the box and not on the menu, so the tip also appears over the caption.
    group->setToolTip(tr("Optional: a second column (e.g. LENS #1) whose value also picks the setup"));
    second->layout()->addWidget(group);
    return section;
}

QWidget* CardwiseImportView::buildFooter() {
    auto* footer = new QWidget(this);
    footer->setAutoFillBackground(true);
    QPalette palette = footer->palette();
    palette.setColor(QPalette::Window, DS::Color::panel());
    footer->setPalette(palette);
    auto* layout = new QHBoxLayout(footer);
    layout->setContentsMargins(20, 12, 20, 12);
    layout->setSpacing(12);
    // With no cameras in the list there is nothing to replace or add to, so the switch is not
    // built and m_mode stays null. Code that uses it has to check, as refreshPreview does.
    if (m_model.hasExistingCameras()) {
        using Mode = CardwiseImportViewModel::Mode;
        // The mode travels through the QVariant as an int and is cast back in the handler below,
        // so both sides must keep to that type.
        m_mode = new DSSegmented({{QVariant::fromValue(static_cast<int>(Mode::replace)), tr("Replace camera list")},
                                  {QVariant::fromValue(static_cast<int>(Mode::add)), tr("Add to camera list")}},
                                 footer);
        m_mode->setObjectName(QStringLiteral("importMode"));
        connect(m_mode, &DSSegmented::edited, this,
                [this](const QVariant& value) { m_model.setMode(static_cast<Mode>(value.toInt())); });
        layout->addWidget(m_mode);
    }
    layout->addStretch(1);
    auto* cancel = new DSButton(tr("Cancel"), DSButton::Variant::ghost, footer);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Ends in the same override that QDialog calls for the Escape key, so both ways out clear the
    // result and emit cancelled.
    connect(cancel, &DSButton::clicked, this, &CardwiseImportView::reject);
    layout->addWidget(cancel);
    // Made without a title: refreshPreview writes it and decides whether the button is enabled, so
    // the footer must exist before that runs.
    m_import = new DSButton(QString(), DSButton::Variant::primary, footer);
    m_import->setObjectName(QStringLiteral("importButton"));
    connect(m_import, &DSButton::clicked, this, &CardwiseImportView::importCameras);
    layout->addWidget(m_import);
    return footer;
}

void CardwiseImportView::refreshSource() {
    const auto& sheet = m_model.sheet();
    QList<CardwiseMenu::Option> sheets;
    for (const auto& [index, name] : m_model.sheetOptions())
        sheets.push_back({QVariant::fromValue<qulonglong>(index), qs(name)});
    m_sheetMenu->setOptions(sheets);
    m_sheetMenu->setTitle(qs(sheet.name));
    m_sheetMenu->setSelected(QVariant::fromValue<qulonglong>(m_model.sheetIndex()));

    // The stepper works with int, so the row count is capped at INT_MAX before it is narrowed.
    const auto rows = static_cast<int>(std::min<std::size_t>(sheet.rows.size(), INT_MAX));
    // An empty sheet still gets the range 1 to 1, while 40 rows give 1 to 40. The range is set
    // before the value, so the new row number never meets the previous sheet's range.
    m_headerStepper->setRange(1, std::max(1, rows));
    m_headerStepper->setValue(static_cast<int>(m_model.headerRowNumber()));

    // One list of columns fills all three menus; they differ only in the chosen column and the
    // wording of the empty choice.
    const auto columns = m_model.columnOptions();
    importFillColumnMenu(m_idMenu, columns, m_model.idColumn(), tr("None \u2014 number in order"));
    importFillColumnMenu(m_typeMenu, columns, m_model.typeColumn(), tr("Choose a column"));
    importFillColumnMenu(m_groupMenu, columns, m_model.groupColumn(), tr("None"));
}

// Builds one row from the model's current state. How much it holds depends on that state: a
// skipped type gets the title line only, a type without a rate gets the camera menu as well, and a
// type with a rate gets the remaining menus too.
QWidget* CardwiseImportView::typeRow(const CardwiseImport::TypeGroup& group) {
    const auto& key = group.key;
    const auto statusIt = m_model.statuses().find(key);
    // A group the model has no status for is treated as still needing a camera.
    const auto status = statusIt == m_model.statuses().end() ? ImportStatus::needsCamera : statusIt->second;
    const auto mapping = m_model.mapping(key);

    // Created without a parent; it gets one when refreshTypes adds it to the rows' layout.
    auto* row = new DSCard(6, DS::Color::panel(), Qt::transparent);
    row->setObjectName(QStringLiteral("typeRow"));
    row->setProperty("groupKey", qs(key));
    row->contentLayout()->setContentsMargins(10, 10, 10, 10);
    row->contentLayout()->setSpacing(6);

    auto* first = new QWidget(row);
    auto* firstLayout = new QHBoxLayout(first);
    firstLayout->setContentsMargins(0, 0, 0, 0);
    firstLayout->setSpacing(8);
    auto* title = new DSElidedLabel(first);
    title->setObjectName(QStringLiteral("typeTitle"));
    title->setFont(DS::Font::bodyMedium());
    DS::setTextColor(title, DS::Color::text1());
    // Type "Alpha" with the second value "Wide" reads "Alpha · Wide"; without a second value only
    // the type is shown.
    title->setFullText(qs(group.group.empty() ? group.type : group.type + " \xC2\xB7 " + group.group));
    firstLayout->addWidget(title);
    auto* count = DS::makeLabel(QStringLiteral("\u00d7%1").arg(group.count), DS::Font::monoSmall(),
                                DS::Color::text3(), first);
    count->setObjectName(QStringLiteral("typeMultiplier"));
    firstLayout->addWidget(count);
    auto* badge = importBadge(status, first);
    badge->setObjectName(QStringLiteral("typeBadge"));
    firstLayout->addWidget(badge);
    firstLayout->addStretch(1);
    auto* skip = new DSCheck(tr("Skip"), true, first);
    skip->setObjectName(QStringLiteral("typeSkip"));
    // Set before the connection is made, so putting the box in its starting state cannot call
    // setSkip.
    skip->setOn(status == ImportStatus::skipped);
    // `key` is a reference into the group, but the lambda captures it by value. It has its own
    // string and does not depend on the group list staying as it is.
    connect(skip, &DSCheck::edited, this, [this, key](bool on) { m_model.setSkip(key, on); });
    firstLayout->addWidget(skip);
    row->addWidget(first);
    // The title line with its Skip box is already in the row, so a skipped type can still be
    // brought back.
    if (status == ImportStatus::skipped) return row;

    auto* second = new QWidget(row);
    second->setObjectName(QStringLiteral("typeMenus"));
    // The five menus need about 1000 points side by side: on a smaller
    // screen's dialog they go on over a second line.
    auto* secondLayout = new FlowLayout(8, second);
    secondLayout->setContentsMargins(0, 0, 0, 0);
    const auto& table = m_model.table();
    // A missing mapping and a mapping without a rate both end up as an empty rate, so the code
    // below has one case to test.
    const auto rate = mapping ? mapping->rate : std::nullopt;

    auto* camera = importMenu(QStringLiteral("cameraMenu"), 200, second);
    camera->setIcon(QStringLiteral("video"));
    QList<CardwiseMenu::Option> cameras;
    for (const auto& option : table.cameras()) cameras.push_back({qs(option.id), qs(option.name)});
    camera->setOptions(cameras);
    camera->setSelected(qs(rate ? rate->cameraID : std::string()));
    camera->setTitle(rate ? qs(table.cameraName(rate->cameraID)) : tr("Choose a camera"));
    connect(camera, &CardwiseMenu::chosen, this,
            [this, key](const QVariant& value) { m_model.setCamera(key, value.toString().toStdString()); });
    secondLayout->addWidget(camera);

    // The remaining menus depend on the choices before them: formats come from the camera, codecs
    // from the format, qualities from format and codec, and cards from the set-up and the project
    // frame rate.
    if (rate) {
        const CardwiseRecordingFormat current{rate->imagerModeID, rate->raster};
        const auto& formats = table.formats(rate->cameraID);
        auto* format = importMenu(QStringLiteral("formatMenu"), 300, second);
        QList<CardwiseMenu::Option> formatOptions;
        // The options carry positions in `formats`, not the formats themselves, so the handler
        // needs the same list to turn a choice back into a format.
        for (std::size_t i = 0; i < formats.size(); ++i)
            formatOptions.push_back({QVariant::fromValue<qulonglong>(i), importFormatLabel(table, rate->cameraID, formats[i])});
        format->setOptions(formatOptions);
        const auto at = std::find(formats.begin(), formats.end(), current);
        // The distance from the start is the option's value: the fourth format gives 3. A current
        // format that is not in the list selects nothing, though the title below still names it.
        format->setSelected(at == formats.end() ? QVariant() : QVariant::fromValue<qulonglong>(at - formats.begin()));
        format->setTitle(importFormatLabel(table, rate->cameraID, current));
        // `formats` is captured by value, so an index is looked up in exactly the list this menu
        // was filled from.
        connect(format, &CardwiseMenu::chosen, this, [this, key, formats](const QVariant& value) {
            const auto index = value.value<qulonglong>();
            // An index beyond the list is ignored.
            if (index < formats.size()) m_model.setFormat(key, formats[index]);
        });
        secondLayout->addWidget(format);

        const auto& catalog = table.catalog(rate->cameraID);
        auto* codec = importMenu(QStringLiteral("codecMenu"), 130, second);
        QList<CardwiseMenu::Option> codecs;
        for (const auto& text : catalog.codecs(current)) codecs.push_back({qs(text), qs(text)});
        codec->setOptions(codecs);
        codec->setSelected(qs(rate->codec));
        codec->setTitle(qs(rate->codec));
        connect(codec, &CardwiseMenu::chosen, this,
                [this, key](const QVariant& value) { m_model.setCodec(key, value.toString().toStdString()); });
        secondLayout->addWidget(codec);

        const auto& qualities = catalog.qualities(current, rate->codec);
        // With one quality or none there is nothing to choose, so the menu is left out.
        if (qualities.size() >= 2) {
            auto* quality = importMenu(QStringLiteral("qualityMenu"), 150, second);
            QList<CardwiseMenu::Option> options;
            for (const auto& text : qualities) options.push_back({qs(text), qs(text)});
            quality->setOptions(options);
            quality->setSelected(qs(rate->quality));
            quality->setTitle(qs(rate->quality));
            connect(quality, &CardwiseMenu::chosen, this,
                    [this, key](const QVariant& value) { m_model.setQuality(key, value.toString().toStdString()); });
            secondLayout->addWidget(quality);
        }

        auto* card = importMenu(QStringLiteral("cardMenu"), 180, second);
        card->setIcon(QStringLiteral("sdcard"));
        // The lookup gives null when the table has no rate for this set-up at the project's frame
        // rate; the cards are then asked for without a data rate.
        const auto* found = table.rate(*rate, m_model.projectFPS());
        const auto compatible =
            table.compatibleCards(rate->cameraID, rate->codec, rate->imagerModeID, rate->raster, m_model.projectFPS(),
                                  found ? std::optional(found->mbps) : std::nullopt);
        QList<CardwiseMenu::Option> cards{{QVariant(), tr("None")}};
        for (const auto* option : compatible) cards.push_back({qs(option->id), qs(option->model)});
        card->setOptions(cards);
        // `mapping` needs no check here: `rate` can only hold a value if it came from a mapping.
        const auto plan = mapping->cardPlan;
        card->setSelected(plan ? QVariant(qs(plan->slotA)) : QVariant());
        // Null both when no card is planned and when the table does not know the planned one; the
        // title is "No card" in either case.
        const auto* chosen = plan ? table.card(plan->slotA) : nullptr;
        card->setTitle(chosen ? shortCardModel(chosen->model) : tr("No card"));
        connect(card, &CardwiseMenu::chosen, this, [this, key](const QVariant& value) {
            // The "None" option has an invalid variant, which reaches the model as nullopt and not
            // as an empty card id.
            m_model.setCard(key, value.isValid() ? std::optional(value.toString().toStdString()) : std::nullopt);
        });
        secondLayout->addWidget(card);
    }
    row->addWidget(second);
    return row;
}

void CardwiseImportView::refreshTypes() {
    // takeAt hands over the layout item, which has to be deleted here. Deleting the item does not
    // delete its widget, so the widget is discarded separately.
    while (auto* item = m_typeRows->takeAt(0)) {
        if (auto* widget = item->widget()) importDiscard(widget);
        delete item;
    }
    const auto& groups = m_model.groups();
    m_typeCount->setText(typeCount(groups.size()));
    m_noRows->setVisible(groups.empty());
    for (const auto& group : groups) m_typeRows->addWidget(typeRow(group));
}

void CardwiseImportView::refreshPreview() {
    m_preview->refresh();
    // Counted once: a list of many rows takes a while to turn into cameras.
    const auto entries = m_model.previewEntries().size();
    m_summary->setText(summary(m_model, entries));
    m_import->setTitle(importTitle(entries));
    // The same two conditions are tested again in importCameras, so a change to one belongs in
    // both.
    m_import->setEnabled(entries > 0 && m_model.canImport());
    if (m_mode) m_mode->setSelection(QVariant::fromValue(static_cast<int>(m_model.mode())));
}

QString CardwiseImportView::importTitle(std::size_t cameras) {
    // Only exactly one is singular: 1 gives "Import 1 camera", 0 gives "Import 0 cameras".
    return QStringLiteral("Import %1 camera%2").arg(cameras).arg(cameras == 1 ? QString() : QStringLiteral("s"));
}

// The camera count comes first and is always there; the other parts appear only when they apply.
// With 12 cameras, 2 skipped placeholders and 1 unmapped, the line is "12 cameras to import · 2
// N/A rows skipped · 1 need a camera".
QString CardwiseImportView::summary(const CardwiseImportViewModel& model, std::size_t cameras) {
    QStringList parts{QStringLiteral("%1 cameras to import").arg(cameras)};
    if (model.skippedPlaceholders() > 0) parts << QStringLiteral("%1 N/A rows skipped").arg(model.skippedPlaceholders());
    if (const auto unmapped = model.unmappedCount(); unmapped >= 1)
        parts << QStringLiteral("%1 need a camera").arg(unmapped);
    // The reader stopped early (its row limit or the workbook's budget):
    // the rows below were never read, so the list is not the whole sheet.
    if (const auto& sheet = model.sheet(); sheet.isTruncated)
        parts << QStringLiteral("sheet truncated at %1 rows").arg(sheet.rows.size());
    return parts.join(importDot);
}

QString CardwiseImportView::typeCount(std::size_t types) {
    return QStringLiteral("%1 type%2").arg(types).arg(types == 1 ? QString() : QStringLiteral("s"));
}

QString CardwiseImportView::shortCardModel(const std::string& model) {
    const auto cut = model.find(" (");
    // "Alpha (Large)" is cut at position 5 and gives "Alpha"; a model without " (" is kept whole.
    return qs(cut == std::string::npos ? model : model.substr(0, cut));
}

void CardwiseImportView::importCameras() {
    // Checks the model itself and does not rely on the button's enabled state, which dates from
    // the last refresh.
    if (m_model.previewEntries().empty() || !m_model.canImport()) return;
    // Stored before the signal goes out, so a receiver of completed can already read the same
    // value through result(). The dialog closes only after the receivers connected directly have
    // run.
    m_result = m_model.result();
    Q_EMIT completed(*m_result);
    QDialog::accept();
}

void CardwiseImportView::reject() {
    // Cleared before cancelled is emitted, so its receivers find no result.
    m_result.reset();
    Q_EMIT cancelled();
    // Named with its class because an unqualified call would come back to this override without
    // end.
    QDialog::reject();
}

} // namespace reelkit
