/*
 * Builds a panel whose tabs pick the view model's selected line and whose body is an editor for
 * that line. A clicked tab only changes the model; selectedFrameLineChanged then brings the tabs
 * and the editor into step, so a selection made elsewhere takes the same path.
 */
#include "TarsilApp/views/FrameLineTabsPanel.h"

#include <QVBoxLayout>

#include "TarsilApp/ProjectViewModel.h"
#include "TarsilApp/views/FrameLineEditor.h"
#include "platform/QtText.h"
#include "TarsilApp/views/AppCheckbox.h"
#include "TarsilApp/views/AppTheme.h"
#include "TarsilApp/views/LabeledRow.h"
#include "TarsilApp/views/PanelSync.h"
#include "TarsilApp/views/Section.h"
#include "TarsilApp/views/SegmentedPicker.h"

namespace tarsil::app {

FrameLineTabsPanel::FrameLineTabsPanel(ProjectViewModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* section = new Section(QStringLiteral("Frame Lines"), [this] { resetSelectedLine(); }, this);
    outer->addWidget(section);
    m_content = section->contentLayout();

    m_tabs = new SegmentedPicker(section);
    for (const FrameLineID id : allFrameLineIDs)
        m_tabs->addSegment(QStringLiteral("Line ") + reelkit::qs(toString(id)), static_cast<int>(id));
    m_content->addWidget(m_tabs, 0, Qt::AlignHCenter);
    // The tag holds the line's ID, so the segment's position is never taken for one.
    connect(m_tabs, &SegmentedPicker::activated, this, [this](int index) {
        m_model.setSelectedFrameLine(static_cast<FrameLineID>(m_tabs->tag(index).toInt()));
    });

    m_content->addWidget(
        panelRow(QStringLiteral("Lens Circle"), {new LensCircleControls(m_model, section)}, section));

    connect(&m_model, &ProjectViewModel::selectedFrameLineChanged, this, &FrameLineTabsPanel::showSelectedLine);
    // The signal reports later changes only, so the first editor is made here.
    showSelectedLine();
}

void FrameLineTabsPanel::resetSelectedLine() {
    const FrameLineID id = m_model.selectedFrameLine();
    ProjectState state = m_model.state();
    state.setFrameLine(FrameLine(id));
    // The default line must be stored before recomputeFrameSize is asked to refit it by ID.
    m_model.setState(state);
    m_model.recomputeFrameSize(id, {});
}

void FrameLineTabsPanel::showSelectedLine() {
    const FrameLineID id = m_model.selectedFrameLine();
    syncSegment(m_tabs, static_cast<int>(id));
    // Keeps the editor when the line is the same; on the first call m_editor is still null.
    if (m_editor && m_editor->lineID() == id) return;
    // A new editor per line, as nothing of the old one applies to the next.
    delete m_editor;
    m_editor = new FrameLineEditor(m_model, id, m_content->parentWidget());
    m_content->addWidget(m_editor);
}

} // namespace tarsil::app
