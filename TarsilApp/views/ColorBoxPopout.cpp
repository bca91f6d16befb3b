/*
 * Builds the window content for the zoomable colour-box composite and supplies the hooks that open
 * and close that window. The zoom lives in the model: the buttons write it there, and
 * colorBoxZoomChanged brings the new value back through refresh(), which sets the readout and the
 * enabled states. The composite and the rows below it share the same model, so none of them has to
 * be told about the others. The controller is one shared object, and closing the window puts the
 * zoom back to 1.
 */
#include "TarsilApp/views/ColorBoxPopout.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "TarsilApp/ProjectViewModel.h"
#include "TarsilApp/views/AppTheme.h"
#include "TarsilApp/views/PanelParts.h"
#include "TarsilApp/views/ColorBoxViews.h"
#include "TarsilApp/views/PreviewPanel.h"
#include "design/DSIcon.h"
#include "design/DSStyle.h"

namespace tarsil::app {
namespace {

constexpr int colorBoxPopoutIconSize = 16;
constexpr int colorBoxPopoutReadoutWidth = 44;
// The zoom runs from 1 to 8. These limits sit 0.001 inside the ends, so a value that is off by a
// rounding error still counts as having reached the end.
constexpr double colorBoxPopoutZoomOutLimit = 1.001;
constexpr double colorBoxPopoutZoomInLimit = 7.999;
// A factor rather than an amount, so one step out undoes one step in: 2 becomes 2.5, and 2.5 /
// 1.25 is 2 again.
constexpr double colorBoxPopoutZoomStep = 1.25;


} // namespace

ColorBoxPopoutRoot::ColorBoxPopoutRoot(ProjectViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model) {
    reelkit::DS::keepLeastWithinScreen(this, QSize(960, 720));
    // A child widget does not paint its Window colour by itself; without this the palette set
    // below would have no effect.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, AppTheme::canvas());
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 12);
    column->setSpacing(8);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(6);
    m_zoomOut = makeSymbolButton(QStringLiteral("minus.magnifyingglass"), QStringLiteral("Zoom out"), colorBoxPopoutIconSize, this);
    m_zoomReadout = new QLabel(this);
    m_zoomReadout->setFont(AppTheme::captionFont());
    // A fixed width keeps the buttons to the right from shifting as the zoom text changes length.
    m_zoomReadout->setFixedWidth(colorBoxPopoutReadoutWidth);
    m_zoomReadout->setAlignment(Qt::AlignCenter);
    QPalette secondary = m_zoomReadout->palette();
    secondary.setColor(QPalette::WindowText, AppTheme::secondaryText());
    m_zoomReadout->setPalette(secondary);
    m_zoomIn = makeSymbolButton(QStringLiteral("plus.magnifyingglass"), QStringLiteral("Zoom in"), colorBoxPopoutIconSize, this);
    m_fit = new QPushButton(QStringLiteral("Fit"), this);
    m_fit->setToolTip(QStringLiteral("Reset zoom to fit the window"));
    connect(m_zoomOut, &QToolButton::clicked, this,
            [this] { m_model.setColorBoxZoom(m_model.colorBoxZoom() / colorBoxPopoutZoomStep); });
    connect(m_zoomIn, &QToolButton::clicked, this,
            [this] { m_model.setColorBoxZoom(m_model.colorBoxZoom() * colorBoxPopoutZoomStep); });
    connect(m_fit, &QPushButton::clicked, this, [this] { m_model.setColorBoxZoom(1); });
    bar->addWidget(m_zoomOut);
    bar->addWidget(m_zoomReadout);
    bar->addWidget(m_zoomIn);
    bar->addWidget(m_fit);
    bar->addStretch(1);
    m_fullScreen = makeSymbolButton(QStringLiteral("arrow.up.left.and.arrow.down.right"),
                                  QStringLiteral("Toggle Full Screen"), colorBoxPopoutIconSize, this);
    // Full screen belongs to the window, not to this content, so the click goes to the shared
    // controller.
    connect(m_fullScreen, &QToolButton::clicked, this, [] { ColorBoxPopoutController::shared().toggleFullScreen(); });
    bar->addWidget(m_fullScreen);
    column->addLayout(bar);

    // True makes the view zoomable. With the stretch of 1 below, it takes the spare height of the
    // column.
    m_composite = new ColorBoxCompositeView(m_model, true, this);
    m_composite->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    column->addWidget(m_composite, 1);

    column->addWidget(new Divider(this));

    auto* controls = new QHBoxLayout;
    controls->setSpacing(16);
    m_placement = new ColorBoxPlacementRows(m_model, false, this);
    controls->addWidget(m_placement, 1, Qt::AlignTop);
    auto* side = new QVBoxLayout;
    side->setSpacing(8);
    side->addWidget(new ColorBoxBoostRow(m_model, this), 0, Qt::AlignLeft);
    side->addWidget(new ColorBoxReferenceRow(m_model, this), 0, Qt::AlignLeft);
    side->addStretch(1);
    controls->addLayout(side);
    column->addLayout(controls);

    connect(&m_model, &ProjectViewModel::colorBoxZoomChanged, this, &ColorBoxPopoutRoot::refresh);
    // The signal reports later changes, so the first state of the controls has to be set by hand.
    refresh();
}

void ColorBoxPopoutRoot::refresh() {
    const double zoom = m_model.colorBoxZoom();
    m_zoomOut->setEnabled(zoom > colorBoxPopoutZoomOutLimit);
    m_fit->setEnabled(zoom > colorBoxPopoutZoomOutLimit);
    m_zoomIn->setEnabled(zoom < colorBoxPopoutZoomInLimit);
    m_zoomReadout->setText(PreviewPanel::zoomText(zoom));
}

// --- ColorBoxPopoutController ---------------------------------------------------

ColorBoxPopoutController& ColorBoxPopoutController::shared() {
    // The application object owns the controller and deletes it. The QPointer then reads null, so
    // a later call makes a new controller instead of returning a dangling one.
    static QPointer<ColorBoxPopoutController> instance;
    if (!instance) instance = new ColorBoxPopoutController(QCoreApplication::instance());
    return *instance;
}

ColorBoxPopoutController::ColorBoxPopoutController(QObject* parent)
    : PopoutWindowController({QStringLiteral("ColorBox Composite Preview"), QSize(960, 720)}, parent) {}

// Looks the content up in the window's children on each call. Returns null while there is no
// window, so callers must check.
ColorBoxPopoutRoot* ColorBoxPopoutController::root() const {
    return window() ? window()->findChild<ColorBoxPopoutRoot*>() : nullptr;
}

QWidget* ColorBoxPopoutController::makeContent(ProjectViewModel& model) {
    // Created without a parent, so whoever receives it has to take ownership.
    return new ColorBoxPopoutRoot(model);
}

void ColorBoxPopoutController::setOpenFlag(ProjectViewModel& model, bool open) {
    model.setColorBoxPopoutOpen(open);
}

void ColorBoxPopoutController::didClose(ProjectViewModel& model) {
    // The flag is already down, so this leaves the one render to the close.
    model.setColorBoxZoom(1);
}

} // namespace tarsil::app
