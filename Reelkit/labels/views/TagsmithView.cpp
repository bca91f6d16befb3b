#include "labels/views/TagsmithView.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QScrollArea>
#include <algorithm>

#include "design/DSButton.h"
#include "design/DSElidedLabel.h"
#include "design/DSKeyboard.h"
#include "design/DSPage.h"
#include "design/DSStatePill.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "labels/view_model/TagsmithViewModel.h"
#include "labels/views/TagsmithControls.h"
#include "labels/views/TagsmithDrivesPanel.h"
#include "labels/views/TagsmithPreviewPanel.h"
#include "labels/views/TagsmithPrintBar.h"
#include "labels/views/TagsmithSetupPanel.h"

namespace reelkit {

namespace detail {

void tagsmithFill(QWidget* widget, const QColor& color) {
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
}

} // namespace detail

TagsmithView::TagsmithView(TagsmithViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model) {
    setWindowTitle(QStringLiteral("Tagsmith"));
    detail::tagsmithFill(this, DS::Color::appBg());
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* head = new DSPageHead(
        QStringLiteral("Tagsmith"),
        QStringLiteral("Author printer-label sets from the active Project module."), this);
    m_pill = new DSStatePill(QStringLiteral("0 DRIVES"), DSStatePill::State::idle, head);
    auto* refreshProject = new DSButton(QStringLiteral("Refresh Project"), DSButton::Variant::ghost,
                                        {QStringLiteral("arrow.clockwise"), true}, head);
    connect(refreshProject, &DSButton::clicked, &m_model,
            &TagsmithViewModel::refreshProjectBinding);
    head->addAction(m_pill);
    head->addAction(refreshProject);
    page->addWidget(head);

    // The project strip: what the labels are built from.
    auto* strip = new QWidget(this);
    detail::tagsmithFill(strip, DS::Color::panel());
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(28, 12, 28, 12);
    stripRow->setSpacing(24);
    // Each field is heard as its label and value together ("Project:
    // None"); the audio field as the project's default, so that a reader
    // does not hear "Audio" twice for a project with sound.
    const std::pair<QString, QString> fields[] = {{QStringLiteral("Project"), QStringLiteral("Project")},
                                                  {QStringLiteral("Date"), QStringLiteral("Date")},
                                                  {QStringLiteral("Codecs"), QStringLiteral("Codecs")},
                                                  {QStringLiteral("Audio"), QStringLiteral("Default audio")},
                                                  {QStringLiteral("OCN"), QStringLiteral("OCN")}};
    // The least the project's name is given, some ten characters a line;
    // the codecs keep a little more, so that each stays on a line of its own.
    const int nameWidth = QFontMetrics(DS::Font::mono()).horizontalAdvance(QString(10, QLatin1Char('M')));
    for (const auto& [label, heard] : fields) {
        auto* pair = new QWidget(strip);
        auto* field = new QVBoxLayout(pair);
        field->setContentsMargins(0, 0, 0, 0);
        field->setSpacing(2);
        auto* title = DS::makeLabel(label.toUpper(), DS::Font::micro(), DS::Color::text3(), pair);
        QFont spaced = title->font();
        spaced.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        title->setFont(spaced);
        // The spacing widens every letter; the label never gets less than
        // its whole word, however narrow the window.
        title->setMinimumWidth(QFontMetrics(spaced).horizontalAdvance(title->text()) + 1);
        // The project's name and the list of codecs wrap onto further
        // lines rather than lose their middles, a name typed without
        // spaces inside itself; the short values beside them stay on one
        // line.
        const bool wraps = label == QStringLiteral("Project") || label == QStringLiteral("Codecs");
        QLabel* value = wraps ? static_cast<QLabel*>(new DSWrappedText(
                                    DS::Font::mono(), label == QStringLiteral("Codecs") ? 160 : nameWidth, pair))
                              : new DSElidedLabel(pair);
        value->setFont(DS::Font::mono());
        DS::setTextColor(value, DS::Color::text1());
        field->addWidget(title);
        field->addWidget(value);
        stripRow->addWidget(pair, 0, Qt::AlignTop);
        DS::readAsPair(pair, heard, value);
        m_fields.emplace_back(label, value);
    }
    stripRow->addStretch(1);
    page->addWidget(strip);
    auto* rule = new QWidget(this);
    rule->setFixedHeight(1);
    detail::tagsmithFill(rule, DS::Color::border1());
    page->addWidget(rule);

    m_body = new QScrollArea(this);
    m_body->setFrameShape(QFrame::NoFrame);
    m_body->setWidgetResizable(true);
    m_body->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(m_body);
    detail::tagsmithFill(content, DS::Color::appBg());
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(28, 22, 28, 28);
    column->setSpacing(18);
    m_preview = new TagsmithPreviewPanel(m_model, content);
    m_setup = new TagsmithSetupPanel(m_model, content);
    m_topRow = new QBoxLayout(QBoxLayout::LeftToRight);
    m_topRow->setSpacing(24);
    m_topRow->addWidget(m_preview, 1, Qt::AlignTop);
    m_topRow->addWidget(m_setup, 0, Qt::AlignTop);
    column->addLayout(m_topRow);
    m_drives = new TagsmithDrivesPanel(m_model, true, content);
    column->addWidget(m_drives);
    column->addStretch(1);
    m_body->setWidget(content);
    m_body->viewport()->installEventFilter(this);
    page->addWidget(m_body, 1);

    m_printBar = new TagsmithPrintBar(m_model, this);
    page->addWidget(m_printBar);
    DSPageActions::of(this)->addMain(m_printBar->printButton());
    DSPageActions::of(this)->addStop(m_printBar->cancelButton());

    connect(&m_model, &TagsmithViewModel::settingsChanged, this, &TagsmithView::refresh);
    applyContentWidth(1200);
    refresh();
}

void TagsmithView::refresh() {
    const auto& set = m_model.settings().set;
    const auto count = set.drives.size();
    m_pill->setText(QStringLiteral("%1 DRIVE%2").arg(count).arg(count == 1 ? "" : "S"));
    m_pill->setState(count > 0 ? DSStatePill::State::ok : DSStatePill::State::idle);

    const auto& project = set.project;
    const auto orNone = [](const std::string& text) {
        return text.empty() ? QStringLiteral("None") : tagsmithQs(text);
    };
    QStringList codecs;
    for (const auto& codec : project.dailiesCodecs)
        codecs << tagsmithQs(codec);
    const QString audio = project.defaultAudio == AudioState::audio ? QStringLiteral("AUDIO")
                          : project.defaultAudio == AudioState::mos ? QStringLiteral("MOS")
                                                                    : QStringLiteral("NONE");
    const QString values[] = {orNone(project.name), orNone(project.date),
                              codecs.isEmpty() ? QStringLiteral("None") : codecs.join(", "), audio,
                              project.includesOCNByDefault ? QStringLiteral("Included")
                                                           : QStringLiteral("Not included")};
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        QLabel* value = m_fields[i].second;
        auto* elided = dynamic_cast<DSElidedLabel*>(value);
        if (!elided) {
            value->setText(values[i]);
            continue;
        }
        elided->setFullText(values[i]);
        // A date, AUDIO or "Not included" shortened to "I…d" says nothing:
        // these short values stay whole; the project's name and the codecs
        // give way by wrapping.
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance(values[i]));
    }
}

QString TagsmithView::projectField(const QString& label) const {
    for (const auto& [name, value] : m_fields) {
        if (name != label) continue;
        if (const auto* elided = dynamic_cast<const DSElidedLabel*>(value)) return elided->fullText();
        return value->text();
    }
    return {};
}

void TagsmithView::applyContentWidth(int width) {
    m_contentWidth = width;
    const bool sideBySide = width >= sideBySideWidth;
    if (sideBySide != m_sideBySide ||
        m_topRow->direction() != (sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom)) {
        m_sideBySide = sideBySide;
        m_topRow->setDirection(sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        m_topRow->setAlignment(m_preview, sideBySide ? Qt::AlignTop : Qt::Alignment());
        m_topRow->setAlignment(m_setup, sideBySide ? Qt::AlignTop : Qt::Alignment());
    }
    if (sideBySide)
        m_setup->setFixedWidth(setupWidth);
    else {
        m_setup->setMinimumWidth(0);
        m_setup->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    m_drives->setSingleLineRows(width >= singleLineRowsWidth);
}

bool TagsmithView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_body->viewport() && event->type() == QEvent::Resize)
        applyContentWidth(m_body->viewport()->width());
    return QWidget::eventFilter(watched, event);
}

void TagsmithView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each time the page comes on screen the project and volumes are read
    // afresh, so a project edited meanwhile shows at once.
    m_model.refreshProjectBinding();
    m_model.refreshMountedVolumes(false);
}

} // namespace reelkit
