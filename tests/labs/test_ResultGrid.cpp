/*
 * Tests a list of rows with sized columns and the grid widget that shows and edits it. The two
 * helpers supply the same rows and column definitions, and each test builds its own objects from
 * them. The grid works on the list bound to it, so edits made through the grid are read back from
 * the list, while values written straight into the list are followed by refresh() before the grid
 * is read.
 */
#include "data/RuntimeError.h"
#include "labs/ResultGrid.h"
#include "labs/ResultList.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <gtest/gtest.h>

using namespace tavrel;

namespace {

// The rows are out of order by description, so a sort can be seen to work. None sets Result, which
// then reads as an empty text.
ResultList substances() {
    ResultList list({{QStringLiteral("Code"), 9}, {QStringLiteral("Description"), 30}, {QStringLiteral("Result"), 9}});
    list.appendRow({{QStringLiteral("Code"), QStringLiteral("COC")}, {QStringLiteral("Description"), QStringLiteral("cocaine")}});
    list.appendRow({{QStringLiteral("Code"), QStringLiteral("AMP")}, {QStringLiteral("Description"), QStringLiteral("Amphetamine")}});
    list.appendRow({{QStringLiteral("Code"), QStringLiteral("THC1")}, {QStringLiteral("Description"), QStringLiteral("Cannabis")}});
    return list;
}

// Each entry gives a header, a field, pairs of stored value and shown text, then two flags. The
// first flag locks the column against edits; the second, false for Code, hides it.
std::vector<ResultGrid::Column> columns() {
    return {{QStringLiteral("   Screen"), QStringLiteral("Description"), {}, true},
            {QStringLiteral("Results"),
             QStringLiteral("Result"),
             {{QStringLiteral("Positive"), QStringLiteral("Positive")},
              {QStringLiteral("None Det"), QStringLiteral("None Detected")}}},
            {QStringLiteral("Code"), QStringLiteral("Code"), {}, true, false}};
}

TEST(ResultList, RowsAreFoundByValueSortedIgnoringCaseAndCutToTheirSize) {
    ResultList list = substances();
    // The field is found although its name is in lower case here.
    list.sortBy(QStringLiteral("description"));
    EXPECT_EQ(list.value(0, QStringLiteral("Code")).toString(), QStringLiteral("AMP"));
    EXPECT_EQ(list.value(1, QStringLiteral("Code")).toString(), QStringLiteral("THC1"));
    EXPECT_EQ(list.value(2, QStringLiteral("Code")).toString(), QStringLiteral("COC"));
    // A value that looks like criteria is just a value.
    EXPECT_EQ(list.findRow(QStringLiteral("Code"), QStringLiteral("THC1")), 1);
    EXPECT_EQ(list.findRow(QStringLiteral("Code"), QStringLiteral("x' or Code <> '")), -1);
    // Looking up a value does heed case.
    EXPECT_EQ(list.findRow(QStringLiteral("Code"), QStringLiteral("thc1")), -1);
    EXPECT_EQ(list.value(0, QStringLiteral("Result")).toString(), QString());
    // Result has size 9, so these 17 characters are cut to "Positive " with the space kept.
    list.setValue(0, QStringLiteral("Result"), QStringLiteral("Positive and more"));
    EXPECT_EQ(list.value(0, QStringLiteral("Result")).toString(), QStringLiteral("Positive "));
    try {
        // Three rows give the indexes 0 to 2, so 3 is the first one past the end.
        list.value(3, QStringLiteral("Code"));
        FAIL();
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), err::SubscriptOutOfRange);
    }
    EXPECT_THROW(list.value(0, QStringLiteral("Nope")), RuntimeError);
}

TEST(ResultGrid, ShowsStoredValuesByTheirTextAndStoresWhatTheUserChooses) {
    ResultList list = substances();
    ResultGrid grid;
    grid.setColumns(columns());
    grid.bind(&list);
    ASSERT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("   Screen"));
    EXPECT_TRUE(grid.isColumnHidden(2));
    // Header lookup ignores case and outer spaces, so "screen " matches "   Screen".
    EXPECT_EQ(grid.columnIndex(QStringLiteral("screen ")), 0);
    EXPECT_EQ(grid.columnIndex(QStringLiteral("Value")), -1);

    list.setValue(0, QStringLiteral("Result"), QStringLiteral("None Det"));
    list.setValue(1, QStringLiteral("Result"), QStringLiteral("odd"));
    grid.refresh();
    EXPECT_EQ(grid.text(0, 1), QStringLiteral("None Detected"));
    EXPECT_EQ(grid.model()->data(grid.model()->index(0, 1)).toString(), QStringLiteral("None Detected"));
    EXPECT_EQ(grid.text(1, 1), QStringLiteral("odd"));   // no item: the value as it is

    grid.editCell(2, 1, QStringLiteral("Positive"));
    EXPECT_EQ(list.value(2, QStringLiteral("Result")).toString(), QStringLiteral("Positive"));
    grid.editCell(0, 1, QString());
    EXPECT_EQ(list.value(0, QStringLiteral("Result")).toString(), QString());
    // The search goes from shown text to stored value and heeds case unless told otherwise. "None
    // Det" is a stored value, not a shown text, so it finds nothing.
    EXPECT_EQ(grid.storedValueFor(1, QStringLiteral("none detected"), Qt::CaseInsensitive), QStringLiteral("None Det"));
    EXPECT_EQ(grid.storedValueFor(1, QStringLiteral("none detected")), std::nullopt);
    EXPECT_EQ(grid.storedValueFor(1, QStringLiteral("None Det"), Qt::CaseInsensitive), std::nullopt);

    grid.bind(nullptr);
    EXPECT_EQ(grid.rowCount(), 0);
    EXPECT_EQ(grid.model()->rowCount(), 0);
}

TEST(ResultGrid, LockedColumnsRefuseEditsAndAnOpenEditorIsCommittedOnRequest) {
    ResultList list = substances();
    ResultGrid grid;
    grid.setColumns(columns());
    grid.bind(&list);
    const QModelIndex result = grid.model()->index(1, 1);
    EXPECT_FALSE(grid.model()->flags(grid.model()->index(1, 0)) & Qt::ItemIsEditable);
    EXPECT_TRUE(grid.model()->flags(result) & Qt::ItemIsEditable);
    grid.setColumnLocked(1, true);
    EXPECT_FALSE(grid.model()->flags(result) & Qt::ItemIsEditable);
    grid.setColumnLocked(1, false);

    grid.show();
    grid.setCurrentIndex(result);
    grid.edit(result);
    auto* combo = grid.findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 3);   // an empty choice clears the result
    // Index 0 is the empty choice and 1 is Positive, so 2 picks None Detected. The list stays
    // unchanged until commitPendingEdit() writes the stored form.
    combo->setCurrentIndex(2);
    EXPECT_EQ(list.value(1, QStringLiteral("Result")).toString(), QString());
    grid.commitPendingEdit();
    EXPECT_EQ(list.value(1, QStringLiteral("Result")).toString(), QStringLiteral("None Det"));
    EXPECT_EQ(grid.currentColumn(), 1);

    // Rebinding drops an open editor: its value belongs to rows that are gone.
    const QModelIndex last = grid.model()->index(2, 1);
    grid.setCurrentIndex(last);
    grid.edit(last);
    grid.findChild<QComboBox*>()->setCurrentIndex(1);
    // This list has one row while the open editor stood on row 2, so a late commit has no row to
    // go to. Neither list may receive Positive.
    ResultList shorter({{QStringLiteral("Code"), 9}, {QStringLiteral("Description"), 30}, {QStringLiteral("Result"), 9}});
    shorter.appendRow({{QStringLiteral("Code"), QStringLiteral("AMP")}});
    grid.bind(&shorter);
    grid.commitPendingEdit();
    EXPECT_EQ(shorter.value(0, QStringLiteral("Result")).toString(), QString());
    EXPECT_EQ(list.value(2, QStringLiteral("Result")).toString(), QString());

    // Every key press is told before the grid acts on it.
    QList<int> keys;
    QObject::connect(&grid, &ResultGrid::keyDown, [&](int key, Qt::KeyboardModifiers) { keys << key; });
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // sendEvent() delivers before it returns, so keys is already filled when it is compared.
    QCoreApplication::sendEvent(&grid, &press);
    EXPECT_EQ(keys, QList<int>{int(Qt::Key_A)});
}

} // namespace
