// What a screen reader is told of a control, as words the user sees: a
// '&' shown in a label is read as '&', a row's word is not said twice, and
// an example path in a field is not the field's name.
#include <QAccessible>
#include <QPushButton>
#include <QVBoxLayout>
#include <QToolButton>

#include "DesignTest.h"
#include "design/DSButton.h"
#include "design/DSCheck.h"
#include "design/DSInput.h"
#include "design/DSRow.h"
#include "design/DSStyle.h"
#include "design/DSTabBar.h"

namespace reelkit {
namespace {

using ReaderTextTest = test::DesignTest;

QString heard(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

TEST_F(ReaderTextTest, ShownTextUndoesTheButtonEscapes) {
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {{"Wording && Color", "Wording & Color"}, {"&Save", "Save"}, {"a&&&b", "a&b"},
                 {"end&", "end"},                         {"plain", "plain"}, {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(DS::shownText(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown)) << c.text;
    for (const char* typed : {"R&D", "Wording & Color", "&&", "& leading", "trailing &"})
        EXPECT_EQ(DS::shownText(DS::buttonText(QString::fromUtf8(typed))), QString::fromUtf8(typed)) << typed;
}

// Every kind of labelled control a page makes from a text holding '&'.
TEST_F(ReaderTextTest, AnAmpersandInALabelIsReadAsShown) {
    const QString text = QStringLiteral("Wording & Color");
    auto* page = show(new QWidget);
    auto* column = new QVBoxLayout(page);
    auto* tabs = new DSTabBar({{QVariant(0), QStringLiteral("Tape")}, {QVariant(1), text}}, false, page);
    auto* button = new DSButton(text, DSButton::Variant::ghost, {}, page);
    auto* check = new DSCheck(text, false, page);
    auto* push = new QPushButton(DS::buttonText(text), page);
    auto* tool = new QToolButton(page);
    tool->setText(DS::buttonText(text));
    for (QWidget* widget : std::initializer_list<QWidget*>{tabs, button, check, push, tool}) column->addWidget(widget);
    layoutNow();
    const QList<QWidget*> heardOnes{tabs->findChildren<QPushButton*>().value(1), button, check, push, tool};
    for (QWidget* widget : heardOnes) EXPECT_EQ(heard(widget), text) << widget->metaObject()->className();
}

// A row names its button by the button's title and the row's word, unless
// the title already says it.
TEST_F(ReaderTextTest, ARowsWordIsNotSaidTwice) {
    const struct {
        const char* row;
        const char* title;
        bool check;
        const char* name;
    } cases[] = {
        {"Logo", "Upload Custom Logo\u2026", false, "Upload Custom Logo"},
        {"Layout", "Reset Layout", false, "Reset Layout"},
        {"Layout", "Reset layout", false, "Reset layout"},
        {"Source", "Browse\u2026", false, "Browse Source"},
        // A word inside another is not the row's word.
        {"Log", "Upload Logo", false, "Upload Logo Log"},
        {"Slots", "A", true, "Slots: A"},
        {"Legend", "Show legend", true, "Show legend"},
    };
    for (const auto& c : cases) {
        auto* row = show(new DSRow(QString::fromUtf8(c.row), 132));
        QAbstractButton* control = nullptr;
        if (c.check)
            control = new DSCheck(QString::fromUtf8(c.title), false, row);
        else
            control = new DSButton(QString::fromUtf8(c.title), DSButton::Variant::ghost, {}, row);
        row->addWidget(control);
        layoutNow();
        EXPECT_EQ(heard(control), QString::fromUtf8(c.name)) << c.row << " / " << c.title;
    }
}

TEST_F(ReaderTextTest, AnExamplePathDoesNotNameAField) {
    auto* page = show(new QWidget);
    auto* column = new QVBoxLayout(page);
    auto* example = new DSInput(DSInput::Options{QStringLiteral("/path/to/directory"), true, false, {}}, page);
    auto* described = new DSInput(DSInput::Options{QStringLiteral("Search"), false, false, {}}, page);
    column->addWidget(example);
    column->addWidget(described);
    layoutNow();
    EXPECT_NE(heard(example), QStringLiteral("/path/to/directory"));
    EXPECT_EQ(heard(described), QStringLiteral("Search"));
}

} // namespace
} // namespace reelkit
