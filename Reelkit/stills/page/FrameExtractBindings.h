#pragma once

// Controls of the stills page bound to one field of the settings record:
// the user's edits write that field at once; showing a value never writes.

#include <array>
#include <functional>
#include <string>

#include <QComboBox>
#include <QHBoxLayout>
#include <QObject>
#include <QSignalBlocker>

#include "design/DSCheck.h"
#include "design/DSInput.h"
#include "platform/QtText.h"
#include "stills/FrameExtractViewModel.h"

namespace reelkit::stillsBind {

inline void edit(FrameExtractViewModel& model, const std::function<void(FrameExtractSettings&)>& change) {
    FrameExtractSettings settings = model.settings();
    change(settings);
    model.setSettings(settings);
}

inline DSInput* textField(FrameExtractViewModel& model, std::string FrameExtractSettings::*field,
                          const DSInput::Options& options, QWidget* parent) {
    auto* input = new DSInput(options, parent);
    QObject::connect(input, &DSInput::edited, &model, [&model, field](const QString& text) {
        edit(model, [&](FrameExtractSettings& settings) { settings.*field = text.toStdString(); });
    });
    return input;
}

inline DSCheck* check(FrameExtractViewModel& model, bool FrameExtractSettings::*field, const QString& label,
                      bool muted, QWidget* parent) {
    auto* box = new DSCheck(label, muted, parent);
    QObject::connect(box, &DSCheck::edited, &model, [&model, field](bool on) {
        edit(model, [&](FrameExtractSettings& settings) { settings.*field = on; });
    });
    return box;
}

/// A pop-up over an enumeration, in the order of `values`.
template <typename Value, std::size_t count>
QComboBox* picker(FrameExtractViewModel& model, Value FrameExtractSettings::*field,
                  const std::array<Value, count>& values, QString (*label)(Value), int width, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setFixedWidth(width);
    for (const Value value : values) box->addItem(label(value), static_cast<int>(value));
    QObject::connect(box, &QComboBox::activated, &model, [&model, field, box](int index) {
        const auto value = static_cast<Value>(box->itemData(index).toInt());
        edit(model, [&](FrameExtractSettings& settings) { settings.*field = value; });
    });
    return box;
}

template <typename Value> void showChoice(QComboBox* box, Value value) {
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(box->findData(static_cast<int>(value)));
}

inline void showText(DSInput* input, const std::string& text) { input->setValue(qs(text)); }

/// A bare horizontal holder, 8 apart, for controls that sit on one line.
inline QWidget* line(QWidget* parent, QHBoxLayout*& layout, int spacing = 8) {
    auto* holder = new QWidget(parent);
    layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return holder;
}

} // namespace reelkit::stillsBind
