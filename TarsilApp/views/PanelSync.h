#pragma once

#include <initializer_list>
#include <utility>
#include <vector>

#include <QString>
#include <QVariant>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace tarsil::app {

class Caption;
class LabeledRow;
class SegmentedPicker;

// Small builders shared by the editing panels, and the refresh helpers that
// touch a control only when what it shows has changed, so that a field being
// typed in keeps its cursor and no refresh re-emits an edit.

/// A labelled row holding `controls` in order.
LabeledRow* panelRow(const QString& label, std::initializer_list<QWidget*> controls, QWidget* parent);
/// Controls under the rows' label column, with no label, `spacing` apart.
QWidget* panelIndentedRow(std::initializer_list<QWidget*> controls, int spacing, QWidget* parent);
/// A wrapping caption under the rows, indented to their controls.
Caption* panelCaption(const QString& text, QWidget* parent);
/// A short caption-size text in the dimmed colour, beside controls.
QLabel* panelHint(const QString& text, QWidget* parent);
/// A pop-up picker, `width` px wide (its natural width when 0).
QComboBox* panelPicker(QWidget* parent, int width = 0);

/// Items of a picker as (text, value).
using PickerItems = std::vector<std::pair<QString, QVariant>>;

/// Replaces the picker's items only when they differ from `items`.
void syncPickerItems(QComboBox* picker, const PickerItems& items);
/// Selects the item whose value equals `value` (doubles exactly); none
/// (index -1) when no item does or `value` is null.
void syncPickerValue(QComboBox* picker, const QVariant& value);
void syncSegment(SegmentedPicker* picker, const QVariant& tag);
void syncText(QLineEdit* field, const QString& text);
void syncText(QLabel* label, const QString& text);
void syncLabel(LabeledRow* row, const QString& label);
void syncChecked(QAbstractButton* button, bool on);
void syncVisible(QWidget* widget, bool visible);
void syncEnabled(QWidget* widget, bool enabled);
/// Dims a group to 45 % and makes it inert, or shows it normally.
void syncDimmed(QWidget* group, bool dimmed);

} // namespace tarsil::app
