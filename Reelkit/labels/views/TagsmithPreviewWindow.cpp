#include "labels/views/TagsmithPreviewWindow.h"

#include <algorithm>

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>

#include "design/DSText.h"
#include "design/DSKeyboard.h"
#include "design/DSTokens.h"
#include "labels/view_model/TagsmithViewModel.h"
#include "labels/views/TagsmithControls.h"
#include "labels/views/TagsmithZoomablePreview.h"
#include "platform/UserDefaults.h"
#include "design/DSStyle.h"

namespace reelkit {

QPointer<TagsmithPreviewWindow> TagsmithPreviewWindow::s_current;

TagsmithPreviewWindow* TagsmithPreviewWindow::current() {
    return s_current.data();
}

QSize TagsmithPreviewWindow::defaultContentSize(QSize screen) {
    return {static_cast<int>(screen.width() * 0.8), std::min(560, screen.height() / 2)};
}

TagsmithPreviewWindow* TagsmithPreviewWindow::open(TagsmithViewModel& model) {
    if (!s_current) {
        s_current = new TagsmithPreviewWindow(model);
        s_current->show();
    }
    s_current->raise();
    s_current->activateWindow();
    return s_current;
}

TagsmithPreviewWindow::TagsmithPreviewWindow(TagsmithViewModel& model)
    : QWidget(nullptr, Qt::Window)
    , m_model(model)
    , m_zoom(new TagsmithZoom(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Tagsmith Preview"));
    // Esc leaves full screen, then closes; Ctrl+W closes.
    DS::closeOnKeys(this);
    DS::keepLeastWithinScreen(this, QSize(640, 300));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, DS::Color::appBg());
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* toolbar = new QWidget(this);
    toolbar->setAutoFillBackground(true);
    QPalette panel = toolbar->palette();
    panel.setColor(QPalette::Window, DS::Color::panel());
    toolbar->setPalette(panel);
    auto* tools = new QHBoxLayout(toolbar);
    tools->setContentsMargins(16, 12, 16, 12);
    tools->setSpacing(12);
    m_previous = new TagsmithIconButton(QStringLiteral("chevron.left"),
                                        QStringLiteral("Previous label"), false, toolbar);
    m_next = new TagsmithIconButton(QStringLiteral("chevron.right"), QStringLiteral("Next label"),
                                    false, toolbar);
    connect(m_previous, &TagsmithIconButton::clicked, &m_model,
            [this] { m_model.stepFocusedLabel(-1); });
    connect(m_next, &TagsmithIconButton::clicked, &m_model,
            [this] { m_model.stepFocusedLabel(1); });
    m_menu = new QComboBox(toolbar);
    m_menu->setMaximumWidth(260);
    connect(m_menu, &QComboBox::activated, this, [this](int index) {
        m_model.setFocusedLabelID(m_menu->itemData(index).toString().toStdString());
    });
    m_fit = new TagsmithFitPill(toolbar);
    m_position = DS::makeLabel({}, DS::Font::monoSmall(), DS::Color::text3(), toolbar);
    tools->addWidget(m_previous);
    tools->addWidget(m_next);
    tools->addWidget(m_menu);
    tools->addWidget(m_fit);
    tools->addWidget(m_position);
    tools->addStretch(1);
    tools->addWidget(new TagsmithPreviewModePicker(m_model, toolbar));
    tools->addWidget(new TagsmithZoomControls(*m_zoom, toolbar));
    column->addWidget(toolbar);
    auto* rule = new QWidget(this);
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette line = rule->palette();
    line.setColor(QPalette::Window, DS::Color::border1());
    rule->setPalette(line);
    column->addWidget(rule);

    m_body = new QWidget(this);
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(16, 16, 16, 12);
    body->setSpacing(16);
    m_preview = new TagsmithZoomablePreview(*m_zoom, 16, m_body);
    m_caption = DS::makeLabel({}, DS::Font::monoMicro(), DS::Color::text3(), m_body);
    body->addWidget(m_preview, 1);
    body->addWidget(m_caption);
    column->addWidget(m_body, 1);
    m_empty = new DSMutedNote(QStringLiteral("No labels to preview. Add a drive with a copy role."),
                              this);
    m_empty->setAlignment(Qt::AlignCenter);
    column->addWidget(m_empty, 1);

    const QScreen* screen = QGuiApplication::primaryScreen();
    resize(defaultContentSize(screen ? screen->availableGeometry().size() : QSize(1440, 900)));
    if (screen) move(screen->availableGeometry().center() - rect().center());
    if (const auto frame = m_model.userDefaults().data(frameKey))
        restoreGeometry(QByteArray::fromStdString(*frame));

    for (auto signal :
         {&TagsmithViewModel::renderedLabelsChanged, &TagsmithViewModel::focusChanged,
          &TagsmithViewModel::previewModeChanged, &TagsmithViewModel::settingsChanged})
        connect(&m_model, signal, this, &TagsmithPreviewWindow::refresh);
    refresh();
}

void TagsmithPreviewWindow::refresh() {
    const auto& labels = m_model.renderedLabels();
    const auto focused = m_model.focusedLabel(m_model.focusedLabelID());
    std::size_t position = 0;
    if (focused)
        for (std::size_t i = 0; i < labels.size(); ++i)
            if (labels[i].id() == focused->id()) {
                position = i;
                break;
            }
    m_previous->setEnabled(focused && position > 0);
    m_next->setEnabled(focused && position + 1 < labels.size());

    m_menu->blockSignals(true);
    m_menu->clear();
    for (const auto& label : labels)
        m_menu->addItem(tagsmithQs(label.descriptor.title), tagsmithQs(label.id()));
    m_menu->setCurrentIndex(focused ? static_cast<int>(position) : -1);
    m_menu->setEnabled(!labels.empty());
    m_menu->blockSignals(false);

    m_fit->setVisible(focused.has_value());
    m_position->setVisible(focused.has_value());
    m_body->setVisible(focused.has_value());
    m_empty->setVisible(!focused);
    if (!focused) return;
    m_fit->setFit(focused->fit);
    m_position->setText(QStringLiteral("%1 of %2").arg(position + 1).arg(labels.size()));
    m_preview->setImages(tagsmithPreviewImages(*focused, m_model.previewMode()));
    m_caption->setText(
        tagsmithCaption(*focused, m_model.previewMode(), m_model.settings().tapeSize));
}

void TagsmithPreviewWindow::closeEvent(QCloseEvent* event) {
    const QByteArray frame = saveGeometry();
    m_model.userDefaults().setData(frameKey, std::string_view(frame.constData(), frame.size()));
    QWidget::closeEvent(event);
}

} // namespace reelkit
