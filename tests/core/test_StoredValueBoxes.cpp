// A box filled from a stored value holds it while it shows what it was filled
// with; a grid's number cell given back its own text keeps its value.
#include "core/DataBoundControls.h"
#include "core/DataGrid.h"
#include "data/TypedNumbers.h"
#include "data/VbText.h"

#include <QLineEdit>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

TEST(StoredValueBoxes, ABoxHoldsItsStoredValueUntilTypedIn) {
    const struct {
        const char* name;
        double stored;
        const char* format;   // nullptr: the general text form
        const char* shown;
        const char* typed;   // nullptr: left as shown
        QVariant held;
    } cases[] = {
        {"1e15, untouched", 1e15, nullptr, "1000000000000000", nullptr, 1e15},
        {"sixteen digits, untouched", 1234567890123456.0, nullptr, "1234567890123460", nullptr, 1234567890123456.0},
        {"a limit to three places, untouched", 0.0004, "%.3f", "0.000", nullptr, 0.0004},
        {"tiny and negative, untouched", -1e-7, nullptr, "-0.0000001", nullptr, -1e-7},
        {"typed back as shown", 0.0004, "%.3f", "0.000", "0.000", 0.0004},
        {"typed in another form", 0.0004, "%.3f", "0.000", "0", QStringLiteral("0")},
        {"emptied", 7.5, nullptr, "7.5", "", QVariant()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QLineEdit box;
        if (c.format) ShowStoredValue(&box, c.stored, QString::asprintf(c.format, c.stored));
        else ShowStoredValue(&box, c.stored);
        EXPECT_EQ(box.text(), QLatin1String(c.shown));
        if (c.typed) box.setText(QLatin1String(c.typed));
        EXPECT_EQ(BoxTyped(&box), c.typed && QLatin1String(c.typed) != QLatin1String(c.shown));
        EXPECT_EQ(BoxValue(&box), c.held);
        EXPECT_EQ(BoxNumber(&box), NumberFromValue(c.held));
    }
    // A box never filled holds what is typed, and a bound box holds its stored value.
    QLineEdit plain;
    EXPECT_TRUE(BoxValue(&plain).isNull());
    plain.setText(QStringLiteral("5"));
    EXPECT_EQ(BoxNumber(&plain), 5.0);
    DataTextBox bound;
    bound.setValue(QVariant());
    EXPECT_TRUE(bound.Value().isNull());
    bound.showStored(7.5, QStringLiteral("8"));
    EXPECT_EQ(bound.Value(), QVariant(7.5));
}

TEST(StoredValueBoxes, AGridNumberCellGivenBackItsOwnTextKeepsItsValue) {
    DataGrid grid;
    DataGrid::Column column;
    column.caption = QStringLiteral("Points");
    grid.setColumns({column});
    grid.setRows({{1234567890123456.0}, {0.1 + 0.2}});
    grid.setAllowEdit(true);
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        const QVariant stored = grid.value(row, 0);
        EXPECT_TRUE(grid.editCell(row, 0, VbText(stored)));
        EXPECT_EQ(grid.value(row, 0), stored);
    }
    EXPECT_TRUE(grid.editCell(0, 0, QStringLiteral("12")));
    EXPECT_EQ(grid.value(0, 0).toString(), QStringLiteral("12"));
}

} // namespace
} // namespace tavrel
