/*
 * Draws a bar for choosing a preset, with four buttons that hand their clicks on as signals. The
 * view model is the shared state: the menu face, the menu entries and the summary are read from it
 * again when needed, and the bar keeps no copy of the presets. Choosing a menu entry sets the view
 * model's selection; its change signals then lead back to refresh(), which updates what is enabled
 * and shown. A settings change runs restyle() before refresh(), while the menu entries are rebuilt
 * separately just before the menu opens.
 */
#include "multi_ping/views/MultiPingPresetBarView.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

#include "design/DSIcon.h"
#include "design/DSKeyboard.h"
#include "design/FlowLayout.h"
#include "multi_ping/view_model/MultiPingViewModel.h"
#include "multi_ping/views/MultiPingControls.h"
#include "design/DSText.h"

namespace reelkit {

namespace {

using BarColor = MultiPingTheme::ColorRole;
using BarFont = MultiPingTheme::FontRole;

/// The preset menu's face: the chosen name, cut at the end, and the
/// up-down chevron, on the field background.
class MultiPingPresetMenuButton final : public QToolButton {
public:
    // Holds the view model by reference, so the view model must outlive the button. The width
    // limits are the same 190 and 280 that sizeHint() clamps to; change them together.
    MultiPingPresetMenuButton(MultiPingViewModel& viewModel, QWidget* parent)
        : QToolButton(parent), m_viewModel(viewModel) {
        setPopupMode(QToolButton::InstantPopup);
        setMinimumWidth(190);
        setMaximumWidth(280);
        setFixedHeight(30);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }

    // Looks the selected id up in the current presets on each call, so a rename shows at the next
    // paint. The result is empty when nothing is selected and also when the id is no longer in the
    // list; callers show "No Preset" for both.
    QString name() const {
        const auto& id = m_viewModel.selectedPresetID();
        if (id) {
            for (const auto& preset : m_viewModel.presets())
                if (preset.id == *id) return QString::fromStdString(preset.name);
        }
        return {};
    }

    QSize sizeHint() const override {
        const auto theme = MultiPingTheme::of(m_viewModel.settings());
        const QFontMetrics metrics(theme.font(BarFont::field));
        const auto shown = name().isEmpty() ? QStringLiteral("No Preset") : name();
        // The sum is left margin, text, gap, chevron and right margin. A text 100 wide gives 139
        // and is raised to 190; one 300 wide gives 339 and is cut to 280, which leaves 241 for the
        // text before paintEvent() elides it.
        return {std::clamp(10 + metrics.horizontalAdvance(shown) + 8 + 11 + 10, 190, 280), 30};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto theme = MultiPingTheme::of(m_viewModel.settings());
        QPainter painter(this);
        if (!isEnabled()) painter.setOpacity(0.6);
        painter.fillRect(rect(), theme.color(BarColor::fieldBackground));
        painter.setPen(theme.color(BarColor::outline));
        // The half-pixel inset centres the one-pixel pen on the outermost pixels, so the outline
        // is neither clipped nor smeared over two rows.
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        const auto current = name();
        const auto font = theme.font(BarFont::field);
        painter.setFont(font);
        painter.setPen(theme.color(current.isEmpty() ? BarColor::mutedText : BarColor::valueText));
        // Takes off the same 10, 8, 11 and 10 that sizeHint() adds; if the two drift apart, names
        // are cut too early or run under the chevron.
        const QRect text(10, 0, width() - 10 - 8 - 11 - 10, height());
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(font).elidedText(
                             current.isEmpty() ? QStringLiteral("No Preset") : current,
                             Qt::ElideRight, text.width()));
        const auto chevron = DS::iconPixmap(QStringLiteral("chevron.up.chevron.down"), 11,
                                            theme.color(BarColor::accent), devicePixelRatioF());
        painter.drawPixmap(QPointF(width() - 10 - 11, (height() - 11) / 2.0), chevron);
    }

private:
    MultiPingViewModel& m_viewModel;
};

MultiPingTerminalButton* presetBarButton(const MultiPingThemeSource& theme, const QString& title,
                                         const QString& icon, QWidget* parent) {
    auto* button = new MultiPingTerminalButton(theme, title, icon,
                                               MultiPingTerminalButton::Role::normal, parent,
                                               MultiPingTerminalButton::barMetrics);
    button->setToolTip(title);
    return button;
}

} // namespace

MultiPingPresetBarView::MultiPingPresetBarView(MultiPingViewModel& viewModel, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel) {
    // Captures the view model and not a theme, so each call builds the theme from the settings of
    // that moment. The widgets given this function can therefore follow a settings change without
    // being made anew.
    const MultiPingThemeSource theme = [&viewModel] { return MultiPingTheme::of(viewModel.settings()); };
    m_label = new MultiPingLabel(theme, BarFont::settings, BarColor::labelText, this);
    m_label->setText(QStringLiteral("Preset:"));
    m_menuButton = new MultiPingPresetMenuButton(viewModel, this);
    m_menu = new QMenu(m_menuButton);
    m_menuButton->setMenu(m_menu);
    DS::setAccessibleName(m_menuButton, QStringLiteral("Preset"));
    // The member is declared as a plain QToolButton, so the cast is needed to reach name(). It
    // holds because the object was created as a MultiPingPresetMenuButton just above.
    DS::readAsDropdown(m_menuButton, [button = static_cast<MultiPingPresetMenuButton*>(m_menuButton)] {
        return button->name().isEmpty() ? QStringLiteral("No Preset") : button->name();
    });
    m_load = presetBarButton(theme, QStringLiteral("Load Preset"), QStringLiteral("arrow.down.doc"), this);
    m_saveAs = presetBarButton(theme, QStringLiteral("Save as Preset"), QStringLiteral("plus.rectangle.on.folder"), this);
    m_saveChanges = presetBarButton(theme, QStringLiteral("Save Changes"), QStringLiteral("square.and.arrow.down"), this);
    m_manage = presetBarButton(theme, QStringLiteral("Manage Presets"), QStringLiteral("slider.horizontal.3"), this);
    m_summary = new MultiPingLabel(theme, BarFont::caption, BarColor::mutedText, this);

    // The controls wrap onto a second line rather than run off a narrow
    // page.
    auto* controls = new QWidget(this);
    auto* flow = new FlowLayout(10, controls);
    flow->setContentsMargins(0, 0, 0, 0);
    // The same height as the menu button, so that the centred label text lines up with the text
    // beside it.
    m_label->setFixedHeight(30);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (QWidget* item : std::initializer_list<QWidget*>{m_label, m_menuButton, m_load, m_saveAs,
                                                         m_saveChanges, m_manage}) {
        // These widgets were created as children of the bar. They move to the container that
        // carries the flow layout, since a layout places children of its own widget.
        item->setParent(controls);
        flow->addWidget(item);
    }
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    row->addWidget(controls, 1);
    row->addWidget(m_summary, 0, Qt::AlignRight | Qt::AlignVCenter);

    connect(m_load, &QAbstractButton::clicked, this, &MultiPingPresetBarView::loadRequested);
    connect(m_saveAs, &QAbstractButton::clicked, this, &MultiPingPresetBarView::saveAsRequested);
    connect(m_saveChanges, &QAbstractButton::clicked, this,
            &MultiPingPresetBarView::saveChangesRequested);
    connect(m_manage, &QAbstractButton::clicked, this, &MultiPingPresetBarView::manageRequested);
    // refresh() leaves the entries alone, so this rebuild is what brings the menu up to date at
    // the moment it opens.
    connect(m_menu, &QMenu::aboutToShow, this, &MultiPingPresetBarView::rebuildMenu);

    connect(&viewModel, &MultiPingViewModel::presetSelectionChanged, this,
            &MultiPingPresetBarView::refresh);
    connect(&viewModel, &MultiPingViewModel::devicesChanged, this, &MultiPingPresetBarView::refresh);
    connect(&viewModel, &MultiPingViewModel::deviceChanged, this, &MultiPingPresetBarView::refresh);
    connect(&viewModel, &MultiPingViewModel::settingsChanged, this, [this] {
        restyle();
        refresh();
    });
    // Fills the menu once up front, so presetMenu() has entries even before the first opening.
    rebuildMenu();
    refresh();
}

// Works on a copy because QString::replace() edits in place: "R&D" comes out as "R&&D" and the
// caller's name stays as it was.
QString MultiPingPresetBarView::menuText(const QString& name) {
    auto text = name;
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString MultiPingPresetBarView::relationshipSummary(const MultiPingViewModel& viewModel,
                                                    bool* unsaved) {
    if (unsaved) *unsaved = viewModel.hasUnsavedPresetChanges();
    return QString::fromStdString(viewModel.presetRelationshipSummary());
}

void MultiPingPresetBarView::rebuildMenu() {
    // QMenu::clear() also deletes the actions the menu owns, so repeated rebuilds neither pile up
    // entries nor leave old handlers behind.
    m_menu->clear();
    m_menu->addAction(QStringLiteral("No Preset"), this,
                      [this] { m_viewModel.setSelectedPresetID(std::nullopt); });
    const auto& presets = m_viewModel.presets();
    if (!presets.empty()) m_menu->addSeparator();
    for (const auto& preset : presets) {
        // The id is copied into the handler. A reference into the preset list could dangle if the
        // list is replaced before the entry is chosen.
        const auto id = preset.id;
        m_menu->addAction(menuText(QString::fromStdString(preset.name)), this,
                          [this, id] { m_viewModel.setSelectedPresetID(id); });
    }
}

void MultiPingPresetBarView::refresh() {
    m_menuButton->setEnabled(!m_viewModel.presets().empty());
    // The size hint depends on the selected name, so the layout must be told to ask for it again;
    // update() alone would repaint at the old width.
    m_menuButton->updateGeometry();
    m_menuButton->update();
    // Of the four buttons this is the one whose enabled state is set here; it follows the
    // selection, not whether a preset has been loaded.
    m_load->setEnabled(m_viewModel.selectedPresetID().has_value());
    bool unsaved = false;
    m_summary->setText(relationshipSummary(m_viewModel, &unsaved));
    m_summary->setColorRole(unsaved ? BarColor::warning : BarColor::mutedText);
}

// Leaves out the menu button: the settings handler calls refresh() next, and that lays out and
// repaints it.
void MultiPingPresetBarView::restyle() {
    m_label->restyle();
    m_summary->restyle();
    for (auto* button : {m_load, m_saveAs, m_saveChanges, m_manage}) {
        button->updateGeometry();
        button->update();
    }
    update();
}

void MultiPingPresetBarView::paintEvent(QPaintEvent*) {
    const auto theme = MultiPingTheme::of(m_viewModel.settings());
    QPainter painter(this);
    painter.fillRect(rect(), theme.color(BarColor::sectionBackground));
    painter.setPen(theme.color(BarColor::outline));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace reelkit
