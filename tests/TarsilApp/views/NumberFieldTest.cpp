#include <vector>

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "TarsilApp/views/NumberField.h"

namespace tarsil::app {
namespace {

/// Types `text` over the field's content and presses Return.
void numberFieldType(NumberField& field, const QString& text) {
    field.selectAll();
    QTest::keyClicks(&field, text);
    QTest::keyClick(&field, Qt::Key_Return);
}

TEST(TarsilAppNumberField, ShowsTheValueWithinItsFractionDigits) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(NumberField::format(36.0744, english, 0, 2), "36.07");
    EXPECT_EQ(NumberField::format(36.0, english, 0, 2), "36");
    EXPECT_EQ(NumberField::format(3.5, english, 0, 3), "3.5");
    EXPECT_EQ(NumberField::format(4096, english, 0, 0), "4,096");
    EXPECT_EQ(NumberField::format(-0.0001, english, 0, 2), "0");
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(NumberField::format(1.5, german, 0, 2), "1,5");
    EXPECT_EQ(NumberField::format(4096.25, german, 1, 2), "4.096,25");
}

TEST(TarsilAppNumberField, TextThatIsNoFiniteNumberIsNotCommitted) {
    NumberField field(0, 2);
    field.setValue(12);
    QSignalSpy committed(&field, &NumberField::valueCommitted);
    for (const QString& text : {QString("inf"), QString("nan"), QString("-inf"), QString("abc"), QString("")}) {
        numberFieldType(field, text);
        EXPECT_EQ(field.text(), "12") << text.toStdString();
    }
    EXPECT_EQ(committed.count(), 0);
}

TEST(TarsilAppNumberField, CommitsTheTypedNumberAndShowsWhatTheOwnerStored) {
    NumberField field(0, 0);
    field.setValue(100);
    std::vector<double> typed;
    // The owner holds the value to 1...400.
    QObject::connect(&field, &NumberField::valueCommitted, &field, [&](double value) {
        typed.push_back(value);
        field.setValue(std::min(std::max(value, 1.0), 400.0));
    });
    numberFieldType(field, "1000");
    EXPECT_EQ(field.text(), "400");
    numberFieldType(field, "400");
    EXPECT_EQ(field.text(), "400");
    EXPECT_EQ(typed, (std::vector<double>{1000, 400}));
}

TEST(TarsilAppNumberField, LeavingAnUneditedFieldCommitsNothing) {
    NumberField field(0, 2);
    field.setValue(36.0744);
    QSignalSpy committed(&field, &NumberField::valueCommitted);
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(committed.count(), 0);
}

TEST(TarsilAppNumberField, ARefreshWithTheSameValueKeepsTheTextBeingTyped) {
    NumberField field(0, 2);
    field.setValue(5);
    field.selectAll();
    QTest::keyClicks(&field, "7.2");
    field.setValue(5);
    EXPECT_EQ(field.text(), "7.2");
    EXPECT_EQ(field.cursorPosition(), 3);
}

} // namespace
} // namespace tarsil::app
