/*
 * Runs the floating monitor window: a control strip above a stack that shows either the device
 * table or the tiles. A toggled control writes a changed copy of the settings to the view model,
 * and the public setters bring controls, stack and window flags in line with the settings. A
 * setter may toggle a control and so write the setting again, but with the value it already has,
 * which ends the loop. Fitting works on the outer frame and converts back to the content area
 * before moving the window. Closing saves the geometry first and then tells the view model.
 */
#include "multi_ping/views/MultiPingFloatingMonitorWindow.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "design/DSKeyboard.h"
#include "design/DSTokens.h"
#include "multi_ping/views/MultiPingDeviceTableView.h"
#include "multi_ping/views/MultiPingFloatingGeometry.h"
#include "multi_ping/views/MultiPingTileGridView.h"
#include "platform/UserDefaults.h"

namespace reelkit {

namespace {

using FloatingColor = MultiPingTheme::ColorRole;

/// One of the two layout segments: square, outlined, the chosen one on the
/// check fill and the other on the button face, whatever the hover or press.
class FloatingSegment final : public QToolButton {
public:
    // restyle fills this by position, so the order of the fields matters: swapping two of them
    // swaps colours without a compile error.
    struct Look {
        QColor face;
        QColor text;
        QColor outline;
        QColor checkedFace;
        QColor checkedText;
    };

    FloatingSegment(const QString& title, QWidget* parent) : QToolButton(parent) {
        setText(title);
        setCheckable(true);
        setAutoRaise(false);
        setToolButtonStyle(Qt::ToolButtonTextOnly);
    }

    // Asks the layout to measure again as well as repainting, because the size hint follows the
    // font that restyle sets just before.
    void setLook(const Look& look) {
        m_look = look;
        updateGeometry();
        update();
    }

    QSize sizeHint() const override {
        // The title with a space either side, a pixel of outline, 10 across
        // and 2 down of padding, and 3 to spare each way: the strip keeps
        // the measure it has always had.
        const QFontMetrics metrics = fontMetrics();
        const QSize title = metrics.size(Qt::TextShowMnemonic, text());
        // For a title 30 wide and 15 high with a 4 wide space, this gives 30 + 8 + 22 + 3 = 63
        // across and 15 + 6 + 3 = 24 down.
        return {title.width() + 2 * metrics.horizontalAdvance(QLatin1Char(' ')) + 2 * (1 + padding.width()) + 3,
                title.height() + 2 * (1 + padding.height()) + 3};
    }
    // The minimum equals the hint, so the strip's layout cannot squeeze a segment until its title
    // is clipped.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const bool chosen = isChecked();
        painter.fillRect(rect(), chosen ? m_look.checkedFace : m_look.face);
        // The outline lies over the face, each side a strip of its own, so
        // a translucent outline tints the face and is twice as strong where
        // two sides meet.
        const int w = width();
        const int h = height();
        for (const QRect side : {QRect(0, 0, w, 1), QRect(0, h - 1, w, 1), QRect(0, 0, 1, h), QRect(w - 1, 0, 1, h)})
            painter.fillRect(side, m_look.outline);
        painter.setPen(chosen ? m_look.checkedText : m_look.text);
        painter.setFont(font());
        // Insets the text by the outline and padding counted in sizeHint: 11 at each side, 3 at
        // top and bottom.
        const QRect inside = rect().adjusted(1 + padding.width(), 1 + padding.height(), -1 - padding.width(),
                                             -1 - padding.height());
        painter.drawText(inside, Qt::AlignCenter | Qt::TextShowMnemonic, text());
    }

private:
    static constexpr QSize padding{10, 2};
    Look m_look;
};

// Returns the base type the window's members use. restyle casts both buttons back to
// FloatingSegment, so they have to be created here.
QToolButton* floatingSegment(const QString& title, QWidget* parent) {
    return new FloatingSegment(title, parent);
}

} // namespace

MultiPingFloatingMonitorWindow::MultiPingFloatingMonitorWindow(MultiPingViewModel& viewModel,
                                                               UserDefaults* frames)
    : QWidget(nullptr, Qt::Window), m_viewModel(viewModel), m_frames(frames) {
    setWindowTitle(QStringLiteral("MultiPing Monitor"));
    // The window must survive its own close: closeEvent reports to the view model, which does the
    // releasing, so Qt may not delete it too.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Esc that a cell being edited did not take, and Ctrl+W.
    DS::closeOnKeys(this);

    m_strip = new QWidget(this);
    m_table = floatingSegment(QStringLiteral("Table"), m_strip);
    m_tiles = floatingSegment(QStringLiteral("Tiles"), m_strip);
    auto* segments = new QButtonGroup(this);
    segments->setExclusive(true);
    // The ids 0 and 1 match the page order in the stack and the test in the idToggled handler;
    // change them together.
    segments->addButton(m_table, 0);
    segments->addButton(m_tiles, 1);
    const auto layoutTip = QStringLiteral("Show the device table, or status tiles that scale to the window");
    m_table->setToolTip(layoutTip);
    m_tiles->setToolTip(layoutTip);
    m_dark = new QCheckBox(QStringLiteral("Dark"), m_strip);
    m_dark->setToolTip(QStringLiteral(
        "Dark tiles: near-black boxes with status-coloured text and outline, for a dark set"));
    m_keepOnTop = new QCheckBox(QStringLiteral("Keep on Top"), m_strip);
    auto* stripRow = new QHBoxLayout(m_strip);
    stripRow->setContentsMargins(6, 6, 8, 0);
    stripRow->setSpacing(12);
    // The leading stretch takes the spare width and keeps the controls at the right end of the
    // strip.
    stripRow->addStretch(1);
    auto* segmentRow = new QHBoxLayout;
    segmentRow->setSpacing(0);
    segmentRow->addWidget(m_table);
    segmentRow->addWidget(m_tiles);
    stripRow->addLayout(segmentRow);
    stripRow->addWidget(m_dark);
    stripRow->addWidget(m_keepOnTop);

    m_stack = new QStackedWidget(this);
    // Here the table scrolls vertically by itself, since the window's height is limited by the
    // screen and the user.
    m_tableView = new MultiPingDeviceTableView(viewModel, true, m_stack);
    m_tileView = new MultiPingTileGridView(viewModel, m_stack);
    m_stack->addWidget(m_tableView);
    m_stack->addWidget(m_tileView);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_strip);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(6, 6, 6, 6);
    body->addWidget(m_stack);
    column->addLayout(body, 1);

    // However a choice is made (a click, Space, a screen reader's toggle,
    // which does not click), it is stored; one the settings made is stored
    // unchanged, which changes nothing.
    connect(segments, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        // A switch toggles two buttons, the one released and the one chosen. Only the chosen one
        // names the new layout; acting on the other would store its id, the layout being left.
        if (!checked) return;
        changeSetting([id](MultiPingSettings& s) {
            s.floatingMonitorLayout = id == 1 ? MultiPingMonitorLayout::tiles : MultiPingMonitorLayout::table;
        });
    });
    connect(m_dark, &QCheckBox::toggled, this, [this](bool on) {
        changeSetting([on](MultiPingSettings& s) { s.floatingMonitorTileDarkMode = on; });
    });
    connect(m_keepOnTop, &QCheckBox::toggled, this, [this](bool on) {
        changeSetting([on](MultiPingSettings& s) { s.floatingMonitorKeepOnTop = on; });
    });
    // The repaint is needed besides restyle because paintEvent fills the background from the
    // current theme.
    connect(&viewModel, &MultiPingViewModel::settingsChanged, this, [this] {
        restyle();
        update();
    });

    // The size for a first opening. A stored geometry replaces it; restoreGeometry changes nothing
    // if it cannot read the data.
    resize(1000, 520);
    if (m_frames) {
        if (const auto frame = m_frames->data(frameKey))
            restoreGeometry(QByteArray::fromStdString(*frame));
    }
    const auto& settings = viewModel.settings();
    // Applied once the widgets and connections exist. This call comes with the first restyle and
    // the first measured minimum size, which fitToContent later uses for the tiles.
    setKeepOnTop(settings.floatingMonitorKeepOnTop);
    setLayout(settings.floatingMonitorLayout);
    setTileDarkMode(settings.floatingMonitorTileDarkMode);
}

void MultiPingFloatingMonitorWindow::changeSetting(
    const std::function<void(MultiPingSettings&)>& change) {
    // A copy, so that the change reaches the view model only through setSettings and the other
    // settings go back as they were.
    auto settings = m_viewModel.settings();
    change(settings);
    m_viewModel.setSettings(settings);
}

// Gives the strip's controls the theme's font and text colours. The check boxes take them from the
// palette; the two segments paint themselves and need the Look as well.
void MultiPingFloatingMonitorWindow::restyle() {
    const auto theme = MultiPingTheme::of(m_viewModel.settings());
    const auto font = theme.font(MultiPingTheme::FontRole::windowCheck);
    auto palette = m_strip->palette();
    palette.setColor(QPalette::WindowText, theme.color(FloatingColor::valueText));
    palette.setColor(QPalette::ButtonText, theme.color(FloatingColor::valueText));
    for (QWidget* control : {static_cast<QWidget*>(m_dark), static_cast<QWidget*>(m_keepOnTop),
                             static_cast<QWidget*>(m_table), static_cast<QWidget*>(m_tiles)}) {
        control->setFont(font);
        control->setPalette(palette);
    }
    const FloatingSegment::Look segments{theme.color(FloatingColor::buttonFace), theme.color(FloatingColor::valueText),
                                         theme.color(FloatingColor::outline), theme.color(FloatingColor::checkFill),
                                         theme.color(FloatingColor::checkMark)};
    for (QToolButton* segment : {m_table, m_tiles})
        static_cast<FloatingSegment*>(segment)->setLook(segments);
}

void MultiPingFloatingMonitorWindow::setKeepOnTop(bool keepOnTop) {
    // Read before the flag changes, because setWindowFlag hides the window and isVisible would
    // then be false.
    const bool wasVisible = isVisible();
    // Skipped when the flag already matches, so that repeated calls do not hide and re-create the
    // window.
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) != keepOnTop) {
        // Changing a window flag re-creates the native window; show it
        // again where it was. (Wayland compositors ignore the hint.)
        const auto frame = geometry();
        setWindowFlag(Qt::WindowStaysOnTopHint, keepOnTop);
        if (wasVisible) {
            setGeometry(frame);
            show();
        }
    }
    m_keepOnTop->setChecked(keepOnTop);
    restyle();
    m_strip->adjustSize();
    // Measured after restyle, as the font decides the strip's width. A strip of 300 gives a
    // minimum of 390; one of 200 would give 290 and is held at 320.
    const int stripWidth = m_strip->sizeHint().width();
    m_minimumFrameSize = QSize(std::max(stripWidth + 90, 320), 150);
    setMinimumSize(m_minimumFrameSize);
}

void MultiPingFloatingMonitorWindow::setTileDarkMode(bool dark) {
    m_dark->setChecked(dark);
}

void MultiPingFloatingMonitorWindow::setLayout(MultiPingMonitorLayout layout) {
    const bool tiles = layout == MultiPingMonitorLayout::tiles;
    // Qt ignores unchecking the checked button of an exclusive group. So going from tiles to
    // table, this line does nothing and the next one moves the choice; going the other way, this
    // line does it all.
    m_tiles->setChecked(tiles);
    m_table->setChecked(!tiles);
    // Dark applies to the tiles alone, so the box is disabled, but keeps its state, while the
    // table shows.
    m_dark->setEnabled(tiles);
    m_stack->setCurrentIndex(tiles ? 1 : 0);
}

void MultiPingFloatingMonitorWindow::present() {
    // Shown before fitting, because Qt knows no decorations for a window that was never shown and
    // the fit would count them as zero.
    show();
    fitToContent(false);
    raise();
    activateWindow();
}

void MultiPingFloatingMonitorWindow::fitToContent(bool animated) {
    const auto& settings = m_viewModel.settings();
    // Can still be null when there is no screen at all; the two layouts below treat that
    // differently.
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect frame = frameGeometry();
    const QRect content = geometry();
    // The frame's thickness on each side. A frame at 100, 100 around content at 108, 130 gives 8
    // on the left and 30 on top.
    const QMargins decorations(content.left() - frame.left(), content.top() - frame.top(),
                               frame.right() - content.right(), frame.bottom() - content.bottom());
    QRect next;
    if (settings.floatingMonitorLayout == MultiPingMonitorLayout::table) {
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        next = MultiPingFloatingGeometry::tableFrame(
            frame, decorations,
            MultiPingFloatingGeometry::tableContentSize(settings, m_viewModel.devices().size()),
            m_strip->sizeHint().height(),
            screen ? std::optional<QRect>(screen->availableGeometry()) : std::nullopt, bar);
    } else {
        // The tiles have no content size of their own, only bounds from the screen, so without one
        // the window stays as it is.
        if (!screen) return;
        next = MultiPingFloatingGeometry::tilesFrame(frame, m_minimumFrameSize,
                                                     screen->availableGeometry());
        // The user's size already fits, so nothing is moved or animated.
        if (next == frame) return;
    }
    // setGeometry and the geometry property describe the area inside the decorations, so these
    // come off again. Leaving them on would make the window grow with each fit.
    const QRect target = next.marginsRemoved(decorations);
    if (animated && isVisible()) {
        // With no start value set, the animation begins at the current geometry. It deletes itself
        // when it stops; the window as parent covers being destroyed midway.
        auto* animation = new QPropertyAnimation(this, "geometry", this);
        animation->setDuration(150);
        animation->setEndValue(target);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        setGeometry(target);
    }
}

void MultiPingFloatingMonitorWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), MultiPingTheme::of(m_viewModel.settings())
                                 .color(FloatingColor::pageBackground));
}

void MultiPingFloatingMonitorWindow::closeEvent(QCloseEvent* event) {
    if (m_frames) {
        const QByteArray frame = saveGeometry();
        // The length is passed because the saved geometry is binary and may contain zero bytes.
        // The view only borrows the bytes, so the array has to live until setData returns.
        m_frames->setData(frameKey, std::string_view(frame.constData(), frame.size()));
    }
    QWidget::closeEvent(event);
    // The view model releases this window later, off this call stack.
    m_viewModel.floatingMonitorDidClose(this);
}

} // namespace reelkit
