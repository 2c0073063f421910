#include "core/NullableDateBox.h"

#include <QCalendarWidget>
#include <QLineEdit>
#include <gtest/gtest.h>

using namespace tavrel;

namespace {

TEST(NullableDateBox, ReadsTypedDatesAndRefusesOthers) {
    const struct {
        const char* typed;
        QDate expected;
    } cases[] = {
        {"03/08/21", QDate(2021, 3, 8)},  {"3/8/2021", QDate(2021, 3, 8)}, {"12/31/49", QDate(2049, 12, 31)},
        {"01/01/50", QDate(1950, 1, 1)},  {"2021-03-08", QDate(2021, 3, 8)}, {" 3/8/21 ", QDate(2021, 3, 8)},
        {"02/30/21", QDate()},            {"03/08", QDate()},                {"", QDate()},
        {"tomorrow", QDate()},
    };
    for (const auto& c : cases) {
        NullableDateBox box;
        box.lineEdit()->setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(box.date(), c.expected) << c.typed;
    }
}

TEST(NullableDateBox, ClearingStaysEmptyAndLeavingShowsTheUsualForm) {
    NullableDateBox box;
    int changes = 0;
    QObject::connect(&box, &NullableDateBox::dateChanged, [&](const QDate&) { ++changes; });
    box.setDate(QDate(2021, 3, 8));
    EXPECT_EQ(box.lineEdit()->text(), QStringLiteral("03/08/21"));

    box.lineEdit()->clear();
    emit box.lineEdit()->editingFinished();
    EXPECT_TRUE(box.lineEdit()->text().isEmpty());
    EXPECT_FALSE(box.date().isValid());

    box.lineEdit()->setText(QStringLiteral("3/9/2021"));
    emit box.lineEdit()->editingFinished();
    EXPECT_EQ(box.lineEdit()->text(), QStringLiteral("03/09/21"));
    EXPECT_EQ(box.date(), QDate(2021, 3, 9));
    EXPECT_EQ(changes, 3);   // set, cleared, typed

    // Text that is no date goes when the box is left.
    box.lineEdit()->setText(QStringLiteral("3/9/"));
    emit box.lineEdit()->editingFinished();
    EXPECT_TRUE(box.lineEdit()->text().isEmpty());

    NullableDateBox longForm(nullptr, QStringLiteral("MM/dd/yyyy"));
    longForm.setDate(QDate(2021, 3, 8));
    EXPECT_EQ(longForm.lineEdit()->text(), QStringLiteral("03/08/2021"));
}

TEST(NullableDateBox, TheCalendarOpensAtTheDateOrAtTodayAndPicks) {
    NullableDateBox box;
    box.showCalendar();
    ASSERT_NE(box.calendar(), nullptr);
    EXPECT_EQ(box.calendar()->selectedDate(), QDate::currentDate());
    EXPECT_EQ(box.calendar()->monthShown(), QDate::currentDate().month());
    EXPECT_EQ(box.calendar()->yearShown(), QDate::currentDate().year());

    emit box.calendar()->clicked(QDate(2020, 2, 29));
    EXPECT_EQ(box.date(), QDate(2020, 2, 29));
    EXPECT_EQ(box.lineEdit()->text(), QStringLiteral("02/29/20"));
    box.showCalendar();
    EXPECT_EQ(box.calendar()->selectedDate(), QDate(2020, 2, 29));
    EXPECT_EQ(box.calendar()->yearShown(), 2020);
}

} // namespace
