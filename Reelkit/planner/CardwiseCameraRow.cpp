/*
 * Builds and refreshes one row of a camera list: a line of format controls, a line of card
 * controls and a line of computed figures, each placed by a small wrapping layout defined here.
 * The constructor builds the lines once and wires their controls to setters of the model, which
 * receive the entry's id and the new value. Data comes back through setEntry, which stores the
 * entry and refreshes the controls from it, from the model's settings and from the shared rate
 * table. The edit handlers leave the stored entry as it is, so the row works from the old values
 * until setEntry runs again. The figures need a result that holds this entry; without one their
 * line is hidden.
 */
#include "planner/CardwiseCameraRow.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <QBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "design/DSDesignStyle.h"
#include "design/DSIcon.h"
#include "design/FlowLayout.h"
#include "design/DSInput.h"
#include "design/DSTabBar.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "planner/CardwiseMenu.h"
#include "planner/CardwiseNumberField.h"
#include "planner/CardwiseStepper.h"
#include "planner/CardwiseViewModel.h"
#include "planner/core/CardwiseCameraNaming.h"
#include "platform/QtText.h"

namespace reelkit {

namespace {

QLabel* cameraRowCaption(const QString& text, QWidget* parent) {
    return DS::makeLabel(text, DS::Font::xsmall(), DS::Color::text3(), parent);
}

// The button has an icon and no text, so the tool tip is what tells a mouse user its purpose. The
// accessible name is added later, in refreshIdentity, because it mentions the camera.
QToolButton* cameraRowIconButton(const char* name, const QString& icon, const QString& help, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoRaise(true);
    button->setIcon(DS::icon(icon, 13, DS::Color::text3()));
    button->setToolTip(help);
    button->setCursor(Qt::PointingHandCursor);
    // A keyboard stop like the row's menus, ringed when the keyboard is on it.
    button->setFocusPolicy(Qt::TabFocus);
    DS::makeBare(button);
    return button;
}

// Keeps what the user is typing: while the field has focus and its text
// stands for what the model stored (the model trims and upper-cases), the
// field is left alone, so a blank typed between words stays.
void cameraRowSyncInput(DSInput* input, const QString& stored, bool upper) {
    // With `upper` set, a typed "b " reduces to "B". If "B" is what is stored, the field keeps "b
    // " and the cursor stays put. If the stored text differs, for instance after a change made
    // elsewhere, it replaces what is in the field even while the user is in it.
    if (input->hasFocus()) {
        QString typed = input->text().trimmed();
        if (upper) typed = typed.toUpper();
        if (typed == stored) return;
    }
    input->setValue(stored);
    // A name longer than the field shows its start, as typed, not its end.
    if (!input->hasFocus()) input->setCursorPosition(0);
}

// Tool tips are rich text when they look like markup; outside text is
// shown as typed.
QString cameraRowPlainTip(const QString& text) { return Qt::mightBeRichText(text) ? text.toHtmlEscaped() : text; }

// A line of the row that wraps where the page is too narrow for all of it,
// instead of running off the side. An item wider than the whole line (a
// long recording format) takes the line's width, down to its own minimum,
// and the height it then asks for: a menu that wraps its title grows
// rather than shortening it. Items are centred in their row. With
// `lastAtEnd` the last item, when shown, sits at the right end of whichever
// row it lands in, as after a flexible space.
class CameraRowLine final : public QLayout {
public:
    // Handing the parent to QLayout installs this layout on it, so the build functions need no
    // setLayout call.
    CameraRowLine(double spacing, bool lastAtEnd, QWidget* parent)
        : QLayout(parent)
        , m_spacing(spacing)
        , m_lastAtEnd(lastAtEnd) {
        // Clears the margins the style would otherwise supply, so that the three lines start at
        // the same left edge.
        setContentsMargins(0, 0, 0, 0);
    }
    // A layout owns its items but not the widgets inside them. Those belong to their parent widget
    // and are deleted with it.
    ~CameraRowLine() override { qDeleteAll(m_items); }

    // QLayout::addWidget wraps the widget in an item and hands it over here, and the layout owns
    // it from then on. The order of the calls is the order on screen, and the item added last is
    // the one `lastAtEnd` applies to.
    void addItem(QLayoutItem* item) override { m_items.push_back(item); }
    int count() const override { return static_cast<int>(m_items.size()); }
    // Qt walks a layout by raising the index until it gets null, so an index out of range has to
    // give null and not fail.
    QLayoutItem* itemAt(int index) const override {
        return index >= 0 && index < count() ? m_items[static_cast<std::size_t>(index)] : nullptr;
    }
    // Ownership of the item passes to the caller. The cached size is dropped, since the remaining
    // items may now need fewer rows.
    QLayoutItem* takeAt(int index) override {
        if (index < 0 || index >= count()) return nullptr;
        QLayoutItem* item = m_items[static_cast<std::size_t>(index)];
        m_items.erase(m_items.begin() + index);
        invalidate();
        return item;
    }
    // The line claims no spare space in either direction, so extra height on the page does not
    // stretch it.
    Qt::Orientations expandingDirections() const override { return {}; }
    // Makes Qt ask heightForWidth when it lays out the parent. Without it the line would get the
    // height of its size hint, and items that wrapped to a second row would have no room.
    bool hasHeightForWidth() const override { return true; }

    // Uses the same sizes and the same flow as setGeometry, so the height asked for matches the
    // rows that are then placed. The height is rounded up, as a fraction cut off would clip the
    // last row.
    int heightForWidth(int width) const override {
        const QMargins margins = contentsMargins();
        const double inner = width - margins.left() - margins.right();
        const auto flow = arrangeFlow(sizesWithin(shownItems(), inner), m_spacing, inner);
        return static_cast<int>(std::ceil(flow.height)) + margins.top() + margins.bottom();
    }

    QSize sizeHint() const override {
        const QMargins margins = contentsMargins();
        // With no limit on the width no item is narrowed and nothing wraps, so the preferred size
        // is that of a single row with each shown item at its own size hint.
        const double unlimited = std::numeric_limits<double>::infinity();
        const QSizeF size = arrangeFlow(sizesWithin(shownItems(), unlimited), m_spacing).sizeFor(unlimited);
        return QSize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))) +
               QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
    }

    QSize minimumSize() const override {
        // As narrow as the widest item lets it; heightForWidth gives the height.
        QSize size;
        // The width is the largest of the items' minimum widths, because each item can have a row
        // to itself. Minimum widths of 170, 220 and 128 give 220, not their sum.
        for (QLayoutItem* item : shownItems())
            size = size.expandedTo(QSize(item->minimumSize().width(), item->sizeHint().height()));
        const QMargins margins = contentsMargins();
        return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
    }

    // Runs the flow over the shown items, then goes through the result row by row. The flow gives
    // each item a left and a top; the centring in the row and the push to the right end are added
    // here, as they need the height of the whole row and its last item.
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        const QRect inner = rect.marginsRemoved(contentsMargins());
        const auto items = shownItems();
        const auto sizes = sizesWithin(items, inner.width());
        const auto flow = arrangeFlow(sizes, m_spacing, inner.width());
        // `first` has no step of its own in the loop header. It jumps to `end` once a row is
        // placed, and as each row holds at least one item the loop comes to an end.
        for (std::size_t first = 0; first < items.size();) {
            // A row is the items that share a top.
            std::size_t end = first;
            // Rows are told apart by comparing the tops exactly, with no tolerance, so this relies
            // on arrangeFlow giving the items of one row the identical y.
            double height = 0;
            while (end < items.size() && flow.positions[end].y() == flow.positions[first].y())
                height = std::max(height, sizes[end++].height());
            for (std::size_t i = first; i < end; ++i) {
                QPointF at = flow.positions[i] + QPointF(inner.topLeft());
                // Half the spare height goes above the item, rounded down to keep whole pixels. In
                // a row 28 high, an item 21 high moves down by 3.
                at.ry() += std::floor((height - sizes[i].height()) / 2);
                // The flow works in fractions while widgets sit on whole pixels, so the position
                // is rounded to the nearest one here, after the centring. The check that follows
                // compares with the last item added, not the last one shown: when that item is
                // hidden, the one before it stays where the flow put it.
                QRect placed(QPoint(static_cast<int>(std::lround(at.x())), static_cast<int>(std::lround(at.y()))),
                             sizes[i].toSize());
                // The last of its row: moving it right passes no other item.
                if (m_lastAtEnd && i + 1 == items.size() && items[i] == m_items.back() &&
                    placed.right() < inner.right())
                    placed.moveRight(inner.right());
                items[i]->setGeometry(placed);
            }
            first = end;
        }
    }

private:
    // The functions that measure or place start from this list, so they agree on which items
    // count. Hiding a widget with setVisible(false) makes its item empty, which is how the refresh
    // functions take a control out of the line.
    std::vector<QLayoutItem*> shownItems() const {
        // Hidden items take no place, nor the spacing beside them.
        std::vector<QLayoutItem*> shown;
        for (QLayoutItem* item : m_items)
            if (!item->isEmpty()) shown.push_back(item);
        return shown;
    }

    // Gives each item its preferred size, narrowed where it exceeds `limit`. With a limit of 200,
    // an item that prefers 260 and has a minimum of 170 becomes 200 wide. With a minimum of 220 it
    // becomes 220 and runs past the line, since the minimum wins.
    static std::vector<QSizeF> sizesWithin(const std::vector<QLayoutItem*>& items, double limit) {
        std::vector<QSizeF> sizes;
        for (QLayoutItem* item : items) {
            QSize size = item->sizeHint();
            // An infinite limit, as sizeHint passes, makes this false for any width, so the
            // conversion of the limit to int below is not reached with a value that int cannot
            // hold.
            if (size.width() > limit) {
                size.setWidth(std::max(static_cast<int>(limit), item->minimumSize().width()));
                // Narrowing can add lines to a wrapping title, so the height is asked for again at
                // the new width. Items whose height does not depend on width keep their preferred
                // height.
                if (item->hasHeightForWidth()) size.setHeight(item->heightForWidth(size.width()));
            }
            sizes.emplace_back(size);
        }
        return sizes;
    }

    // Holds the hidden items too, in the order they were added. An index given to itemAt or takeAt
    // counts them.
    std::vector<QLayoutItem*> m_items;
    double m_spacing;
    bool m_lastAtEnd;
};

// Controls that wrap as one, side by side `spacing` apart.
QWidget* cameraRowGroup(QWidget* parent, std::initializer_list<QWidget*> parts, int spacing = 8) {
    // The line sees the group as one item, so a row break cannot fall between its parts. The parts
    // are created as children of the line, and addWidget moves them to the group, which then owns
    // them.
    auto* group = new QWidget(parent);
    auto* row = new QHBoxLayout(group);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    for (QWidget* part : parts) row->addWidget(part);
    return group;
}

// Three kinds are mere cautions and everything else is a problem. A kind added to the enum later
// therefore counts as a problem, and turns the sign to the error colour, until it is listed here.
bool cameraRowIsProblem(CardwiseIssue::Kind kind) {
    using Kind = CardwiseIssue::Kind;
    return kind != Kind::usableEstimated && kind != Kind::grossRate && kind != Kind::rateCaveat;
}

// The caption says how far the rate can be relied on. A caveat is mentioned for a verified rate
// alone; for the other levels the caption already carries a qualifier. Without a rate the caption
// stays plain, and refreshReadout writes "no rate" as the value.
QString cameraRowRateCaption(const std::optional<CardwiseRate>& rate) {
    if (!rate) return QStringLiteral("Rate");
    switch (rate->confidence) {
    case CardwiseConfidence::verified:
        return rate->caveat ? QStringLiteral("Rate · see note") : QStringLiteral("Rate");
    case CardwiseConfidence::derived: return QStringLiteral("Rate · derived");
    case CardwiseConfidence::gross: return QStringLiteral("Rate · gross");
    case CardwiseConfidence::unverified: return QStringLiteral("Rate · unverified");
    }
    return QStringLiteral("Rate");
}

} // namespace

CardwiseCameraRow::CardwiseCameraRow(CardwiseViewModel& model, const CardwiseEntry& entry,
                                     std::shared_ptr<const CardwiseRateTable> table, const CardwiseNumberStyle& style,
                                     QWidget* parent)
    : DSSubcard(parent)
    , m_model(model)
    , m_entry(entry)
    , m_table(std::move(table))
    , m_style(style) {
    // The lines must exist before setEntry runs, because the refresh functions use their controls
    // without checking for null.
    setObjectName(QStringLiteral("cameraRow"));
    addWidget(buildFormatLine());
    addWidget(buildCardLine());
    addWidget(buildReadoutLine());
    // The table, style and entry are already in place from the initialiser list. With no result
    // yet, the controls are filled and the readout stays hidden until a later setEntry brings one.
    setEntry(entry, nullptr);
}

// QWidget deletes the child widgets in its own destructor, which runs after this class's members
// are gone. A focusChanged signal sent at that point would run refreshIdentity on a destroyed
// m_entry.
CardwiseCameraRow::~CardwiseCameraRow() {
    // A focused field loses its focus while the widgets are torn down; that
    // must not reach this row's members any more.
    disconnect(m_label, nullptr, this, nullptr);
    disconnect(m_name, nullptr, this, nullptr);
}

std::string CardwiseCameraRow::number(double x, int places) const { return CardwiseFormat::number(x, places, m_style); }

// Creates the controls without their contents, which refreshIdentity and refreshFormatLine supply.
// The handlers read m_entry.id when they fire, not when they are connected, so a row given another
// entry by setEntry sends its edits to that one.
QWidget* CardwiseCameraRow::buildFormatLine() {
    auto* line = new QWidget(this);
    line->setObjectName(QStringLiteral("formatLine"));
    auto* row = new CameraRowLine(8, false, line);

    m_label = new DSInput(DSInput::Options{QStringLiteral("Cam"), true, false, 52}, line);
    m_label->setObjectName(QStringLiteral("cameraLetter"));
    connect(m_label, &DSInput::edited, this,
            [this](const QString& text) { m_model.setLabel(m_entry.id, text.toStdString()); });
    m_name = new DSInput(DSInput::Options{QStringLiteral("Name"), true, false, 86}, line);
    m_name->setObjectName(QStringLiteral("cameraName"));
    connect(m_name, &DSInput::edited, this,
            [this](const QString& text) { m_model.setName(m_entry.id, text.toStdString()); });
    // Typed text stays as typed while the field has focus; leaving it shows
    // what was stored (trimmed, the letter in capitals).
    for (DSInput* input : {m_label, m_name}) {
        // As long as a show file may hold: a longer one could not be opened.
        input->setMaxCharacters(static_cast<int>(cardwiseMaxTextCharacters));
    }
    // Gaining focus changes nothing. Losing it rewrites the fields from m_entry, which also
    // recomputes their widths, tool tips and placeholder.
    for (DSInput* input : {m_label, m_name})
        connect(input, &DSInput::focusChanged, this, [this](bool focused) {
            if (!focused) refreshIdentity();
        });
    m_quantity = new CardwiseStepper(1, 1, 99, QStringLiteral("×"), line);
    m_quantity->setObjectName(QStringLiteral("quantity"));
    connect(m_quantity, &CardwiseStepper::stepped, this, [this](int value) { m_model.setQuantity(m_entry.id, value); });

    m_camera = new CardwiseMenu(line);
    m_camera->setObjectName(QStringLiteral("camera"));
    m_camera->setIcon(QStringLiteral("video"));
    m_camera->setMinimumWidth(170);
    connect(m_camera, &CardwiseMenu::chosen, this,
            [this](const QVariant& value) { m_model.setCamera(m_entry.id, value.toString().toStdString()); });
    // A format is a pair of sensor mode and raster, so the menu carries its position in m_formats
    // instead of a single id. The handler turns the position back into the pair.
    m_format = new CardwiseMenu(line);
    m_format->setObjectName(QStringLiteral("format"));
    m_format->setMinimumWidth(220);
    m_format->setToolTip(QStringLiteral("Recording format: sensor mode and recorded resolution"));
    connect(m_format, &CardwiseMenu::chosen, this, [this](const QVariant& value) {
        // m_formats is replaced at each refresh and may become shorter, so a position outside the
        // present list is ignored.
        const auto index = value.toInt();
        if (index >= 0 && index < static_cast<int>(m_formats.size()))
            m_model.setFormat(m_entry.id, m_formats[static_cast<std::size_t>(index)]);
    });
    m_codec = new CardwiseMenu(line);
    m_codec->setObjectName(QStringLiteral("codec"));
    // At least as wide as the other rows' menus, wider where the title needs
    // it: shortened, "ProRes 4444 XQ" and "ProRes 4444" read alike, and a
    // card's title loses the size that tells one card of a maker from another.
    m_codec->setMinimumWidth(128);
    connect(m_codec, &CardwiseMenu::chosen, this,
            [this](const QVariant& value) { m_model.setCodec(m_entry.id, value.toString().toStdString()); });
    m_quality = new CardwiseMenu(line);
    m_quality->setObjectName(QStringLiteral("quality"));
    m_quality->setMinimumWidth(190);
    connect(m_quality, &CardwiseMenu::chosen, this,
            [this](const QVariant& value) { m_model.setQuality(m_entry.id, value.toString().toStdString()); });
    m_fps = new CardwiseMenu(line);
    m_fps->setObjectName(QStringLiteral("fps"));
    m_fps->setFixedWidth(118);
    m_fps->setToolTip(QStringLiteral("Frame rate override for this row"));
    // The "Project" option carries an invalid QVariant, which becomes nullopt and removes the
    // override. Choosing 25 sends 25 as the row's own rate, which then stays when the project's
    // rate changes.
    connect(m_fps, &CardwiseMenu::chosen, this, [this](const QVariant& value) {
        m_model.setFPSOverride(m_entry.id, value.isValid() ? std::optional<double>(value.toDouble()) : std::nullopt);
    });
    m_duplicate = cameraRowIconButton("duplicate", QStringLiteral("plus.square.on.square"),
                                          QStringLiteral("Duplicate this row"), line);
    connect(m_duplicate, &QToolButton::clicked, this, [this] { m_model.duplicate(m_entry.id); });
    m_remove = cameraRowIconButton("remove", QStringLiteral("xmark"), QStringLiteral("Remove this row"), line);
    connect(m_remove, &QToolButton::clicked, this, [this] { m_model.remove(m_entry.id); });

    // A menu the line cannot give its title's width shows the title whole
    // on more lines: cut short, one format or card reads like the next.
    for (CardwiseMenu* menu : {m_camera, m_format, m_codec, m_quality}) menu->setWrapsTitle(true);

    // The row's own buttons stay beside its last menu when the line wraps.
    for (QWidget* widget : std::initializer_list<QWidget*>{m_label, m_name, m_quantity, m_camera, m_format, m_codec,
                                                           m_quality, cameraRowGroup(line, {m_fps, m_duplicate, m_remove})})
        row->addWidget(widget);
    return line;
}

// Creates the controls that refreshCardLine fills. The line is made with `lastAtEnd`, so the group
// with spares and roll has to be the last widget added.
QWidget* CardwiseCameraRow::buildCardLine() {
    auto* line = new QWidget(this);
    line->setObjectName(QStringLiteral("cardLine"));
    auto* row = new CameraRowLine(8, true, line);
    auto* cards = cameraRowCaption(QStringLiteral("Cards"), line);
    cards->setFixedWidth(52);

    m_slotA = new CardwiseMenu(line);
    m_slotA->setObjectName(QStringLiteral("slotA"));
    m_slotA->setIcon(QStringLiteral("sdcard"));
    m_slotA->setMinimumWidth(190);
    // An invalid value stands for "None" and clears the slot. Any other value is the card's id,
    // not the title shown in the menu. Slot B works the same way.
    connect(m_slotA, &CardwiseMenu::chosen, this, [this](const QVariant& value) {
        m_model.setCardA(m_entry.id, value.isValid() ? std::optional(value.toString().toStdString()) : std::nullopt);
    });
    m_slotB = new CardwiseMenu(line);
    m_slotB->setObjectName(QStringLiteral("slotB"));
    m_slotB->setIcon(QStringLiteral("sdcard"));
    m_slotB->setMinimumWidth(190);
    connect(m_slotB, &CardwiseMenu::chosen, this, [this](const QVariant& value) {
        m_model.setCardB(m_entry.id, value.isValid() ? std::optional(value.toString().toStdString()) : std::nullopt);
    });
    // Offers two of the modes. `single` has no button, and refreshCardLine shows it as relay when
    // there is a card in slot B.
    m_mode = new DSSegmented({{static_cast<int>(CardwiseSlotMode::relay), QStringLiteral("Relay A→B")},
                              {static_cast<int>(CardwiseSlotMode::simultaneous), QStringLiteral("Simultaneous")}},
                             line);
    m_mode->setObjectName(QStringLiteral("slotMode"));
    connect(m_mode, &DSSegmented::edited, this, [this](const QVariant& value) {
        m_model.setSlotMode(m_entry.id, static_cast<CardwiseSlotMode>(value.toInt()));
    });
    for (CardwiseMenu* menu : {m_slotA, m_slotB}) menu->setWrapsTitle(true);
    // The caption is grouped with the first menu so that a row break cannot leave "Cards" standing
    // alone.
    row->addWidget(cameraRowGroup(line, {cards, m_slotA}));
    row->addWidget(m_slotB);
    row->addWidget(m_mode);

    auto* spares = cameraRowCaption(QStringLiteral("Spares"), line);
    // The range of 0 to 99 is the one refreshCardLine clamps to, so the two must be changed
    // together.
    m_spares = new CardwiseStepper(0, 0, 99, {}, line);
    m_spares->setObjectName(QStringLiteral("spares"));
    m_spares->setToolTip(QStringLiteral("Extra slot-A cards per camera, added once to the job's pull list"));
    connect(m_spares, &CardwiseStepper::stepped, this, [this](int value) { m_model.setSpares(m_entry.id, value); });
    auto* roll = cameraRowCaption(QStringLiteral("Roll"), line);
    // The entry stores a fraction while the field and the model's setter work in percent: 0.25
    // shows as 25, and typing 40 passes 40 to setRollPercent. The conversion for display is
    // repeated in refreshCardLine.
    m_roll = new CardwiseNumberField(m_entry.rollFraction * 100, CardwiseNumberField::Options{54, {}, {}, {}}, line);
    m_roll->setObjectName(QStringLiteral("roll"));
    m_roll->setToolTip(QStringLiteral("Share of each show this camera rolls (jib, drone)"));
    connect(m_roll, &CardwiseNumberField::committed, this,
            [this](double percent) { m_model.setRollPercent(m_entry.id, percent); });
    // The unit after the field, read as its word.
    auto* percent = cameraRowCaption(QStringLiteral("%"), line);
    DS::setAccessibleName(percent, QStringLiteral("percent"));
    // Spares and roll keep to the right end, past a gap of at least 8.
    row->addWidget(
        cameraRowGroup(line, {spares, m_spares, roll, m_roll, percent}));
    return line;
}

// Needs m_readout to have its layout already, since the box is added through layout(). The
// returned Cell holds plain pointers to widgets owned by the readout. Both labels carry the same
// object names in each cell, so the name of the box is what tells the cells apart.
CardwiseCameraRow::Cell CardwiseCameraRow::addCell(const char* name) {
    Cell cell;
    cell.box = new QWidget(m_readout);
    cell.box->setObjectName(QString::fromLatin1(name));
    auto* column = new QVBoxLayout(cell.box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    QFont captionFont = DS::Font::system(9.5, QFont::DemiBold);
    captionFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    cell.caption = DS::makeLabel({}, captionFont, DS::Color::text4(), cell.box);
    cell.caption->setObjectName(QStringLiteral("caption"));
    cell.value = DS::makeLabel({}, DS::Font::monoSmall(), DS::Color::text1(), cell.box);
    cell.value->setObjectName(QStringLiteral("value"));
    column->addWidget(cell.caption);
    column->addWidget(cell.value);
    m_readout->layout()->addWidget(cell.box);
    return cell;
}

QWidget* CardwiseCameraRow::buildReadoutLine() {
    m_readout = new QWidget(this);
    m_readout->setObjectName(QStringLiteral("readout"));
    // The figures wrap on a narrow page; the warning sign stays at the right end.
    auto* row = new CameraRowLine(12, true, m_readout);
    // The order of these calls is the order of the figures from left to right.
    m_rate = addCell("rateCell");
    m_perShow = addCell("showCell");
    m_rowTotal = addCell("rowCell");
    m_perCard = addCell("perCardCell");
    m_cards = addCell("cardsCell");
    m_names = addCell("namesCell");
    // Has to be added after the cells, because the layout moves its last item to the right end. It
    // has no picture yet; refreshReadout draws one the first time there is an issue.
    m_issue = new QLabel(m_readout);
    m_issue->setObjectName(QStringLiteral("issueSign"));
    m_issue->setToolTip(QStringLiteral("See Checks below"));
    row->addWidget(m_issue);
    return m_readout;
}

// Stores the table and refreshes nothing. The menus keep the old table's options until the next
// setEntry, so a new table has to be set before that call.
void CardwiseCameraRow::setTable(std::shared_ptr<const CardwiseRateTable> table) { m_table = std::move(table); }

// The entry is stored first because the refresh functions read m_entry, not the parameter.
// `result` is used during the call and no pointer to it is kept, so the caller may discard it
// afterwards.
void CardwiseCameraRow::setEntry(const CardwiseEntry& entry, const CardwiseResult* result) {
    m_entry = entry;
    const auto& settings = m_model.settings();
    // The row's own rate wins over the project's. It decides which rate and which cards apply in
    // refreshCardLine.
    const double fps = m_entry.fpsOverride.value_or(settings.project.projectFPS);
    refreshIdentity();
    refreshFormatLine();
    refreshCardLine(fps);
    const CardwiseEntryResult* mine = nullptr;
    if (result) {
        // Results are matched by id, not by position, so their order need not follow the list of
        // entries. When none matches, `mine` stays null and the readout is hidden.
        const auto found = std::find_if(result->entries.begin(), result->entries.end(),
                                        [this](const CardwiseEntryResult& r) { return r.entryID == m_entry.id; });
        if (found != result->entries.end()) mine = &*found;
    }
    refreshReadout(mine);
}

// Refreshes what tells this row from the others: letter, name, quantity, tool tips and accessible
// names. It works from m_entry and the model's settings without the table, so it can also run on
// its own when a field loses focus.
void CardwiseCameraRow::refreshIdentity() {
    const auto& settings = m_model.settings();
    // The view mode decides between letter and name for a single camera and a count for a group.
    // The hidden controls are still filled, so they are right as soon as they are shown again.
    const bool perCamera = settings.viewMode == CardwiseViewMode::perCamera;
    m_label->setVisible(perCamera);
    m_name->setVisible(perCamera);
    m_quantity->setVisible(!perCamera);
    // The fields show the first label and the first name, even where the entry holds several.
    // Either list may be empty, hence the checks before front().
    const QString letter = m_entry.labels.empty() ? QString() : qs(m_entry.labels.front());
    cameraRowSyncInput(m_label, letter, true);
    cameraRowSyncInput(m_name, m_entry.names.empty() ? QString() : qs(m_entry.names.front()), false);
    // The hint in an empty name field is the name the naming style makes from the letter. Without
    // a letter, or where the style yields no name, it falls back to "Name".
    QString placeholder = QStringLiteral("Name");
    if (!letter.isEmpty())
        if (const auto generated = cameraName(settings.cameraNaming, m_entry.labels.front())) placeholder = qs(*generated);
    if (m_name->placeholderText() != placeholder) m_name->setPlaceholderText(placeholder);
    // The fields grow with what they hold, the letter up to a point, the
    // name up to its line's width; past it the tool tip shows the whole text.
    m_label->fitToText(52, 160, QStringLiteral("Camera letter — drives card names (A101, A102 …)"));
    m_name->fitToText(86, QWIDGETSIZE_MAX,
                      QStringLiteral("Camera name or ID from the production sheet (e.g. CAM 4A). Left empty, the "
                                     "Naming style names it (CAM 01/A)."));

    // A group made by grouping may hold more than the stepper adds: shown
    // as it is, so that stepping down starts from the true count.
    m_quantity->setValue(static_cast<int>(std::clamp<std::int64_t>(m_entry.quantity, 1, cardwiseMaxCamerasPerRow)));
    // Every camera with a letter or a name, a named one still without a
    // letter by its name alone.
    QStringList pieces;
    for (const auto& camera : m_entry.listedCameras()) {
        // A name the user gave comes first, then the generated one, then nothing.
        const std::string name =
            camera.name.empty() ? cameraName(settings.cameraNaming, camera.label).value_or("") : camera.name;
        // Gives one of three forms: "A (Jib)" for letter and name, "A" for a letter without a
        // name, and "Jib" for a name without a letter.
        pieces << (camera.label.empty() ? qs(name) : name.empty() ? qs(camera.label) : qs(camera.label) + " (" + qs(name) + ")");
    }
    const QString help = pieces.isEmpty() ? QStringLiteral("Cameras in this group")
                                          : QStringLiteral("Cameras: ") + pieces.join(QStringLiteral(", "));
    m_quantity->setToolTip(cameraRowPlainTip(help));

    // A screen reader names each control by what it sets and for which
    // camera, so that the rows read apart.
    // A group of cameras has no letter: its place in the list tells it.
    const auto& entries = settings.entries;
    // The place is counted from 1, so the first entry reads "camera row 1". An id missing from the
    // list leaves `at` at the end and gives the number of entries plus one.
    const auto at = std::find_if(entries.begin(), entries.end(),
                                 [this](const CardwiseEntry& entry) { return entry.id == m_entry.id; });
    const QString camera = !letter.isEmpty() ? QStringLiteral("camera ") + letter
                                             : QStringLiteral("camera row %1").arg(at - entries.begin() + 1);
    // Joins what is set and the camera it is set for, as in "Codec of camera B" or "Codec of
    // camera row 3".
    const auto name = [&camera](QWidget* control, const QString& what) {
        DS::setAccessibleName(control, what + QStringLiteral(" of ") + camera);
    };
    name(m_label, QStringLiteral("Letter"));
    name(m_name, QStringLiteral("Name"));
    name(m_camera, QStringLiteral("Camera model"));
    name(m_format, QStringLiteral("Recording format"));
    name(m_codec, QStringLiteral("Codec"));
    name(m_quality, QStringLiteral("Quality"));
    name(m_fps, QStringLiteral("Frame rate"));
    name(m_slotA, QStringLiteral("Slot A card"));
    name(m_slotB, QStringLiteral("Slot B card"));
    name(m_roll->input(), QStringLiteral("Roll percentage"));
    // Avoids saying "row" twice: the buttons read "Duplicate the row of camera A" with a letter
    // and "Duplicate camera row 3" without one.
    const QString row = letter.isEmpty() ? camera : QStringLiteral("the row of ") + camera;
    DS::setAccessibleName(m_duplicate, QStringLiteral("Duplicate ") + row);
    DS::setAccessibleName(m_remove, QStringLiteral("Remove ") + row);
    m_quantity->setValueName(QStringLiteral("cameras in the group of ") + camera);
    m_spares->setValueName(QStringLiteral("spare cards of ") + camera);
}

// Fills the menus from left to right, each narrowed by the choices before it: formats depend on
// the camera, codecs on the format, qualities on the format and codec, and frame rates on the
// whole key.
void CardwiseCameraRow::refreshFormatLine() {
    const auto& settings = m_model.settings();
    const auto& key = m_entry.rate;
    // Without a table the menus keep what they showed before.
    if (!m_table) return;
    const auto& table = *m_table;

    // Here and below the title is set from the entry's key, apart from the options. A stored
    // choice that the table does not list is thus still shown by name, although no option matches
    // it.
    m_camera->setTitle(qs(table.cameraName(key.cameraID)));
    QList<CardwiseMenu::Option> cameras;
    for (const auto& option : table.cameras()) cameras.append({qs(option.id), qs(option.name)});
    m_camera->setOptions(cameras);
    m_camera->setSelected(qs(key.cameraID));

    // Puts the mode's name before the raster with a middle dot between them, or gives the raster
    // alone when the table has no name for the mode.
    const auto formatText = [&](const CardwiseRecordingFormat& format) {
        const auto mode = table.modeName(key.cameraID, format.imagerModeID);
        return mode ? qs(*mode + "  \xC2\xB7  " + format.raster) : qs(format.raster);
    };
    const CardwiseRecordingFormat current{key.imagerModeID, key.raster};
    m_formats = table.formats(key.cameraID);
    QList<CardwiseMenu::Option> formats;
    // Stays -1 when the stored format is not in the camera's list, which matches none of the
    // positions. If the list held the format twice, the first one would be marked.
    int selected = -1;
    for (std::size_t i = 0; i < m_formats.size(); ++i) {
        formats.append({static_cast<int>(i), formatText(m_formats[i])});
        if (m_formats[i] == current && selected < 0) selected = static_cast<int>(i);
    }
    m_format->setTitle(formatText(current));
    m_format->setOptions(formats);
    m_format->setSelected(selected);

    const auto& catalog = table.catalog(key.cameraID);
    QList<CardwiseMenu::Option> codecs;
    for (const auto& codec : catalog.codecs(current)) codecs.append({qs(codec), qs(codec)});
    m_codec->setTitle(qs(key.codec));
    m_codec->setOptions(codecs);
    m_codec->setSelected(qs(key.codec));
    const auto& qualityList = catalog.qualities(current, key.codec);
    QList<CardwiseMenu::Option> qualities;
    for (const auto& quality : qualityList) qualities.append({qs(quality), qs(quality)});
    m_quality->setTitle(qs(key.quality));
    m_quality->setOptions(qualities);
    m_quality->setSelected(qs(key.quality));
    // With one quality or none there is nothing to choose, so the menu leaves the line.
    m_quality->setVisible(qualityList.size() >= 2);

    // The first option's invalid value means "follow the project", and its text shows the rate
    // that gives at present. The last line of this function selects it when the entry has no
    // override.
    QList<CardwiseMenu::Option> rates{{QVariant(), qs("Project (" + number(settings.project.projectFPS, 3) + ")")}};
    for (const double rate : table.frameRates(key)) rates.append({rate, qs(number(rate, 3) + " fps")});
    m_fps->setOptions(rates);
    m_fps->setTitle(m_entry.fpsOverride ? qs(number(*m_entry.fpsOverride, 3) + " fps") : QStringLiteral("Project fps"));
    m_fps->setSelected(m_entry.fpsOverride ? QVariant(*m_entry.fpsOverride) : QVariant());
}

// Tries three sources in turn: the maker's recording minutes for a known rate, the card's usable
// size, and an estimate from the size on its label. It uses m_table without a check, so callers
// must make sure there is one, as refreshCardLine does.
std::string CardwiseCameraRow::cardLabel(const CardwiseCard& card, const CardwiseRate* rate) const {
    // The planner counts such a card by the maker's minutes, not by its size.
    if (const auto minutes = rate && rate->mbps > 0 ? rate->makerMinutes(card.id) : std::nullopt)
        return card.model + " \xC2\xB7 " + number(*minutes, 0) + " min by the maker's table";
    // A capacity rule lets this camera and format use just a part of the card, and its label is
    // appended to say why. A usable size of 480 with a fraction of 0.5 reads as 240 GB; without a
    // rule the fraction is 1.
    const auto* rule = m_table->capacityRule(card, m_entry.rate);
    const double factor = rule ? rule->fraction : 1;
    const std::string suffix = rule ? " (" + rule->label + ")" : std::string();
    if (card.usableGB) return card.model + " \xC2\xB7 " + number(factor * *card.usableGB, 0) + " GB" + suffix;
    // Takes the project's fallback share of the printed size. A card labelled 1000 with a share of
    // 0.9 and no rule reads "~900 GB est.", the tilde marking it as a guess.
    const double estimate = factor * card.labelGB * m_model.settings().project.fallbackUsableFraction;
    return card.model + " \xC2\xB7 ~" + number(estimate, 0) + " GB est." + suffix;
}

// The options need the table, but titles, selections and the steppers do not, so those follow the
// entry even without one. `fps` is the rate in effect, with the override already applied by
// setEntry.
void CardwiseCameraRow::refreshCardLine(double fps) {
    const auto& plan = m_entry.cardPlan;
    if (m_table) {
        const auto& key = m_entry.rate;
        // May be null when the table has no rate for this key and frame rate. The cards are then
        // looked up without a data rate, and cardLabel skips the maker's minutes.
        const auto* rate = m_table->rate(key, fps);
        const auto compatible = m_table->compatibleCards(key.cameraID, key.codec, key.imagerModeID, key.raster, fps,
                                                         rate ? std::optional(rate->mbps) : std::nullopt);
        QList<CardwiseMenu::Option> slotA{{QVariant(), QStringLiteral("None")}};
        for (const auto* card : compatible) slotA.append({qs(card->id), qs(cardLabel(*card, rate))});
        m_slotA->setOptions(slotA);
        // Null when no card is planned or the table does not know its id. Slot B then offers each
        // compatible card; otherwise it offers those that slotsHold accepts beside the slot A
        // card.
        const CardwiseCard* cardA = plan ? m_table->card(plan->slotA) : nullptr;
        QList<CardwiseMenu::Option> slotB{{QVariant(), QStringLiteral("None")}};
        for (const auto* card : compatible)
            if (!cardA || m_table->slotsHold(*cardA, *card, key.cameraID))
                slotB.append({qs(card->id), qs(cardLabel(*card, rate))});
        m_slotB->setOptions(slotB);
    }
    m_slotA->setTitle(plan ? qs("A: " + m_model.cardModel(plan->slotA)) : QStringLiteral("Slot A: none"));
    m_slotA->setSelected(plan ? QVariant(qs(plan->slotA)) : QVariant());
    // Slot B belongs to a plan, and a plan has a slot A card, so the menu appears once slot A is
    // filled.
    m_slotB->setVisible(plan.has_value());
    if (plan) {
        m_slotB->setTitle(plan->slotB ? qs("B: " + m_model.cardModel(*plan->slotB)) : QStringLiteral("Slot B: none"));
        m_slotB->setSelected(plan->slotB ? QVariant(qs(*plan->slotB)) : QVariant());
    }
    // Relay or simultaneous is a choice between two cards, so it is shown when slot B holds one
    // too.
    m_mode->setVisible(plan && plan->slotB);
    if (plan) {
        // A stored single with a slot-B card reads as relay, the first choice.
        const auto mode = plan->mode == CardwiseSlotMode::single ? CardwiseSlotMode::relay : plan->mode;
        m_mode->setSelection(static_cast<int>(mode));
    }
    // The count is clamped as a 64-bit number before it is narrowed, so a huge stored value shows
    // as 99 and does not overflow int. The entry keeps its own value.
    m_spares->setValue(static_cast<int>(std::clamp<std::int64_t>(m_entry.sparesPerCamera, 0, 99)));
    m_roll->setValue(m_entry.rollFraction * 100);
}

// Fills the cells from one entry's result, hiding those with nothing to say. The layout then
// closes the gaps.
void CardwiseCameraRow::refreshReadout(const CardwiseEntryResult* result) {
    m_readout->setVisible(result != nullptr);
    if (!result) return;
    const auto& settings = m_model.settings();
    // A hidden cell keeps its old text, which is harmless because text and colour are both written
    // again before it is next of use. Setting the colour each time also takes the error colour off
    // once a rate is found.
    const auto set = [](Cell& cell, bool shown, const QString& caption, const QString& value, bool problem = false) {
        cell.box->setVisible(shown);
        if (!shown) return;
        cell.caption->setText(caption.toUpper());
        cell.value->setText(value);
        DS::setTextColor(cell.value, problem ? DS::Color::err() : DS::Color::text1());
    };
    set(m_rate, true, cameraRowRateCaption(result->rate),
        result->rate ? qs(CardwiseFormat::fixed(result->nominalGBPerMinute, 2) + " GB/min") : QStringLiteral("no rate"),
        !result->rate);

    // The figures describe the first show, and the caption says "Show 1" when the project has two
    // or more. With no shows this is null, and the cells for footage, cards and names are hidden.
    const CardwiseEntryShowResult* first = result->shows.empty() ? nullptr : &result->shows.front();
    // The row's total appears from two cameras up, next to the figure for one camera.
    const auto cameras = cardwiseCameraCount(m_entry.quantity);
    set(m_perShow, first, settings.project.shows.size() < 2 ? QStringLiteral("Per show / cam") : QStringLiteral("Show 1 / cam"),
        first ? qs(CardwiseFormat::size(first->footageGBPerCamera, m_style)) : QString());
    set(m_rowTotal, first && cameras >= 2, QStringLiteral("Row"),
        first ? qs(CardwiseFormat::size(first->footageGB, m_style)) : QString());

    QString perCard;
    // Slot B's minutes are added to slot A's and are not shown without them. Both slots give "A
    // 42.5 · B 42.5 min", slot A alone "A 42.5 min".
    if (result->recordMinutesSlotA) {
        perCard = qs("A " + CardwiseFormat::fixed(*result->recordMinutesSlotA, 1));
        if (result->recordMinutesSlotB) perCard += qs(" \xC2\xB7 B " + CardwiseFormat::fixed(*result->recordMinutesSlotB, 1));
        perCard += QStringLiteral(" min");
    }
    set(m_perCard, result->recordMinutesSlotA.has_value(), QStringLiteral("Per card"), perCard);

    const auto& plan = m_entry.cardPlan;
    QString summary;
    // The count needs a show, a card plan and a rate; if one is missing the summary stays empty,
    // which hides the cell.
    if (first && plan && result->rate) {
        const auto a = first->cardsPerCamera.a;
        const auto b = first->cardsPerCamera.b;
        // Both slots are listed when slot B has a card and its count is above zero, as in "2× A +
        // 1× B". Otherwise the text is the slot A count with the card's model, which also covers a
        // plan with two cards whose slot B count is zero.
        summary = plan->mode != CardwiseSlotMode::single && plan->slotB && b > 0
                      ? QStringLiteral("%1× A + %2× B").arg(a).arg(b)
                      : QStringLiteral("%1× ").arg(a) + qs(m_model.cardModel(plan->slotA));
    }
    set(m_cards, !summary.isEmpty(), QStringLiteral("Cards / cam"), summary);

    QString names;
    if (first && !m_entry.labels.empty()) {
        // Looks up the cards of the first camera. find leaves the result untouched and copes with
        // a label that has no names.
        const auto found = first->cardNames.find(m_entry.labels.front());
        if (found != first->cardNames.end() && !found->second.empty()) {
            const auto& from = found->second.front().name;
            const auto& to = found->second.back().name;
            // Shows the first and last name of that camera's cards, such as "A101–A104", or one
            // name when they are the same. The ellipsis below tells that the row holds more
            // cameras with cards of their own.
            names = from == to ? qs(from) : qs(from + "\xE2\x80\x93" + to);
            if (m_entry.labels.size() >= 2) names += QStringLiteral(" …");
        }
    }
    set(m_names, !names.isEmpty(), QStringLiteral("Names"), names);

    const bool anyIssue = !result->issues.empty();
    // One real problem among the issues is enough for the error colour; cautions alone give the
    // warning colour.
    const bool problem = std::any_of(result->issues.begin(), result->issues.end(),
                                     [](const CardwiseIssue& issue) { return cameraRowIsProblem(issue.kind); });
    m_issue->setVisible(anyIssue);
    // The property remembers which colour was drawn last, so the picture is made again when that
    // changes. Before the first drawing it is an invalid QVariant, which equals neither true nor
    // false, so the first issue draws the sign whichever kind it is.
    if (anyIssue && m_issue->property("problem") != QVariant(problem)) {
        m_issue->setProperty("problem", problem);
        m_issue->setPixmap(DS::iconPixmap(QStringLiteral("exclamationmark.triangle.fill"), 11,
                                          problem ? DS::Color::err() : DS::Color::warn(), devicePixelRatioF()));
    }
}

} // namespace reelkit
