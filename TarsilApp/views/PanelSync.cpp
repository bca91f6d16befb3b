/*
 * Builds the rows of the editing panels and later writes fresh values into their controls. A
 * picker is filled with syncPickerItems before syncPickerValue can select anything, since a value
 * is found by searching the items. The helpers for combo boxes, line edits and buttons block the
 * control's signals while they write; those for segments, labels, visibility and the enabled state
 * write without a blocker.
 */
#include "TarsilApp/views/PanelSync.h"

#include <algorithm>

#include <QAbstractButton>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

#include "TarsilApp/views/AppTheme.h"
#include "TarsilApp/views/LabeledRow.h"
#include "TarsilApp/views/SegmentedPicker.h"
#include "design/FlowLayout.h"

namespace tarsil::app {
namespace {

// Picker values that are doubles (ratios, squeezes) match exactly, never
// within a tolerance.
bool panelSameValue(const QVariant& a, const QVariant& b) {
    // Taken only when both sides are doubles; an int against a double falls through to QVariant's
    // own comparison.
    if (a.typeId() == QMetaType::Double && b.typeId() == QMetaType::Double) return a.toDouble() == b.toDouble();
    return a == b;
}

} // namespace

LabeledRow* panelRow(const QString& label, std::initializer_list<QWidget*> controls, QWidget* parent) {
    auto* row = new LabeledRow(label, nullptr, parent);
    bool anyGrows = false;
    for (QWidget* control : controls) {
        // Tests the flag rather than one policy, so Expanding and MinimumExpanding both count.
        // Growing controls get stretch 1 and share the spare width.
        const bool grows = control->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag;
        row->addWidget(control, grows ? 1 : 0);
        anyGrows = anyGrows || grows;
    }
    // Pickers and labels keep their natural width against the leading edge
    // (an alignment, not a stretch, which would add a spacing to the row's
    // least width).
    if (!anyGrows) row->contentLayout()->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return row;
}

QWidget* panelIndentedRow(std::initializer_list<QWidget*> controls, int spacing, QWidget* parent) {
    auto* row = new QWidget(parent);
    // Wraps onto a second line rather than widen the narrowest column.
    auto* layout = new reelkit::FlowLayout(spacing, row);
    layout->setContentsMargins(Caption::indent, 0, 0, 0);
    for (QWidget* control : controls) layout->addWidget(control);
    return row;
}

Caption* panelCaption(const QString& text, QWidget* parent) {
    auto* caption = new Caption(text, parent);
    caption->setContentsMargins(0, 0, 0, 0);
    caption->setIndent(Caption::indent);
    return caption;
}

QLabel* panelHint(const QString& text, QWidget* parent) {
    auto* hint = new QLabel(text, parent);
    hint->setTextFormat(Qt::PlainText);
    hint->setFont(AppTheme::captionFont());
    QPalette palette = hint->palette();
    palette.setColor(QPalette::WindowText, AppTheme::secondaryText());
    hint->setPalette(palette);
    return hint;
}

QComboBox* panelPicker(QWidget* parent, int width) {
    auto* picker = new QComboBox(parent);
    if (width > 0) picker->setFixedWidth(width);
    else picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return picker;
}

void syncPickerItems(QComboBox* picker, const PickerItems& items) {
    // Comparing the counts first also keeps the index into items within range in the loop, which
    // stops at the first difference.
    bool same = picker->count() == static_cast<int>(items.size());
    for (int i = 0; same && i < picker->count(); ++i) {
        const auto& [text, value] = items[static_cast<std::size_t>(i)];
        same = picker->itemText(i) == text && panelSameValue(picker->itemData(i), value);
    }
    if (same) return;
    // Has to come before clear and addItem, because both can change the current index and so emit.
    const QSignalBlocker blocker(picker);
    // Read before clear discards it. If the value is missing from the new items, syncPickerValue
    // leaves nothing selected instead of the first item, which addItem makes current.
    const QVariant selected = picker->currentData();
    picker->clear();
    for (const auto& [text, value] : items) picker->addItem(text, value);
    syncPickerValue(picker, selected);
}

void syncPickerValue(QComboBox* picker, const QVariant& value) {
    // Stays -1 for an invalid value or no match; among duplicates the first item wins.
    int index = -1;
    if (value.isValid())
        for (int i = 0; i < picker->count(); ++i)
            if (panelSameValue(picker->itemData(i), value)) {
                index = i;
                break;
            }
    if (picker->currentIndex() == index) return;
    const QSignalBlocker blocker(picker);
    picker->setCurrentIndex(index);
}

void syncSegment(SegmentedPicker* picker, const QVariant& tag) {
    if (picker->currentTag() != tag) picker->setCurrentTag(tag);
}

void syncText(QLineEdit* field, const QString& text) {
    if (field->text() == text) return;
    const QSignalBlocker blocker(field);
    // A field being typed in keeps its cursor; another shows its start.
    const int cursor = field->hasFocus() ? field->cursorPosition() : 0;
    field->setText(text);
    // setText moves the cursor to the end, so it is put back, but not past the new text: position
    // 5 in a text of 3 characters becomes 3.
    field->setCursorPosition(std::min(cursor, static_cast<int>(text.size())));
}

void syncText(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

void syncLabel(LabeledRow* row, const QString& label) {
    if (row->label() != label) row->setLabel(label);
}

void syncChecked(QAbstractButton* button, bool on) {
    if (button->isChecked() == on) return;
    const QSignalBlocker blocker(button);
    button->setChecked(on);
}

void syncVisible(QWidget* widget, bool visible) {
    // isHidden reports the widget's own state. isVisible is also false while a parent is hidden,
    // so hiding a widget on a page not yet shown would seem done already, and it would appear with
    // the page.
    if (widget->isHidden() == visible) widget->setVisible(visible);
}

void syncEnabled(QWidget* widget, bool enabled) {
    if (widget->isEnabled() != enabled) widget->setEnabled(enabled);
}

void syncDimmed(QWidget* group, bool dimmed) {
    syncEnabled(group, !dimmed);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(group->graphicsEffect());
    if (!dimmed) {
        // The widget owns its effect, and setting null deletes it, so the pointer must not be used
        // afterwards.
        if (effect) group->setGraphicsEffect(nullptr);
        return;
    }
    // An effect already in place is kept, so repeated refreshes do not install a new one.
    if (!effect) {
        effect = new QGraphicsOpacityEffect(group);
        effect->setOpacity(0.45);
        group->setGraphicsEffect(effect);
    }
}

} // namespace tarsil::app
