#pragma once

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include "../ViewModelHarness.h"
#include "TarsilApp/views/LabeledRow.h"
#include "TarsilApp/views/NumberField.h"
#include "ViewsTest.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace tarsil::app::test {

/// A panel under test with its own view model on a manual clock.
class PanelsTest : public ViewsTest {
public:
    ViewModelHarness harness;

    std::unique_ptr<ProjectViewModel> makeModel(std::optional<ProjectState> initial = defaultSetup()) {
        return harness.make(std::move(initial));
    }
};

/// The shown row of `panel` with this label; nullptr when there is none.
inline LabeledRow* panelsTestRow(QWidget* panel, const QString& label) {
    for (auto* row : panel->findChildren<LabeledRow*>())
        if (row->label() == label && row->isVisibleTo(panel)) return row;
    return nullptr;
}

/// The `index`th control of type T in the shown row `label`.
template <class T> T* panelsTestControl(QWidget* panel, const QString& label, int index = 0) {
    LabeledRow* row = panelsTestRow(panel, label);
    if (!row) return nullptr;
    const auto controls = row->findChildren<T*>();
    return index < controls.size() ? controls[index] : nullptr;
}

/// The texts of a picker's items.
inline QStringList panelsTestItems(const QComboBox* picker) {
    QStringList texts;
    for (int i = 0; i < picker->count(); ++i) texts << picker->itemText(i);
    return texts;
}

/// Chooses the item as a user would.
inline void panelsTestChoose(QComboBox* picker, const QString& text) {
    const int index = picker->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    picker->setCurrentIndex(index);
    Q_EMIT picker->activated(index);
}

/// Replaces the field's text and presses Return.
inline void panelsTestType(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

/// Saves a picture of `widget` into the build folder and returns its path.
inline QString panelsTestSnapshot(QWidget* widget, const QString& name) {
    QImage image(widget->size() * 2, QImage::Format_ARGB32);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    widget->render(&image);
    const QString path = QDir(QStringLiteral(TARSIL_VIEWS_TEST_OUTPUT_DIR)).filePath(name);
    image.save(path);
    return path;
}

} // namespace tarsil::app::test
