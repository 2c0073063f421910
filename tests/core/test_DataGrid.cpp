/*
 * Exercises a list grid that shows one set of rows in two table views: a scrolling one, and a
 * frozen one laid over its left edge. Rows come from setRows, from a bound record set or from a
 * row source. Sorting and removing rows change only what the grid shows, and a changed cell stays
 * in the grid without reaching the source. Tests that read positions or send mouse events first
 * size and show the grid and run the event loop, because the layout is not settled before that.
 * The print tests read the PDF back as text through the pdftotext program.
 */
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "core/DataGrid.h"
#include "data/DateTimes.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

namespace tavrel {
namespace {

// Gives the number of the RuntimeError that f raises, or 0 if it raises none. An exception of
// another type is not caught here and fails the test.
long gridErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const RuntimeError& e) {
        return e.number();
    }
    return 0;
}

// Delivers the event at once, so its effects can be checked on return. On a release the left
// button is the one that changed but is no longer held, hence NoButton in the second button
// argument.
void sendMouse(QWidget* target, QEvent::Type type, QPoint at) {
    QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Presses and releases in the middle of the heading, since a press near its edge would take hold
// of the resize handle. The events go to the viewport, which is where a scroll area receives its
// mouse input.
void clickHeading(QTableView* view, int col) {
    QHeaderView* header = view->horizontalHeader();
    const QPoint at(header->sectionViewportPosition(col) + header->sectionSize(col) / 2, header->height() / 2);
    sendMouse(header->viewport(), QEvent::MouseButtonPress, at);
    sendMouse(header->viewport(), QEvent::MouseButtonRelease, at);
}

// Sends the four events Qt delivers for a real double click, in which MouseButtonDblClick takes
// the place of the second press. The column must not be hidden, or visualRect has no area to aim
// at.
void doubleClickCell(QTableView* view, int row, int col) {
    const QPoint at = view->visualRect(view->model()->index(row, col)).center();
    QWidget* port = view->viewport();
    sendMouse(port, QEvent::MouseButtonPress, at);
    sendMouse(port, QEvent::MouseButtonRelease, at);
    sendMouse(port, QEvent::MouseButtonDblClick, at);
    sendMouse(port, QEvent::MouseButtonRelease, at);
}

// Reads from the top row down in the order shown, so comparing the result with a list checks the
// sort order as well as the values.
std::vector<QVariant> columnValues(const DataGrid& grid, int col) {
    std::vector<QVariant> out;
    for (int r = 0; r < grid.rowCount(); ++r) out.push_back(grid.value(r, col));
    return out;
}

DataGrid::Column gridColumn(const QString& caption, int width = 100, const QString& format = {},
                            GridSortKey key = GridSortKey::Auto) {
    DataGrid::Column c;
    c.caption = caption;
    c.width = width;
    c.format = format;
    c.sortKey = key;
    return c;
}

// A patient list: id hidden, name and record number frozen, the rest scrolling.
void fillPatientList(DataGrid& grid, int rows) {
    // Five named columns and eight extras make 13. The extras make the list wider than the test
    // windows, so there is something to scroll.
    std::vector<DataGrid::Column> columns = {
        gridColumn(QStringLiteral("Patient ID ")), gridColumn(QStringLiteral("    Name "), 160),
        gridColumn(QStringLiteral("Medical Record Number"), 140),
        gridColumn(QStringLiteral("Service Admit"), 90, QStringLiteral("MM/dd/yy")),
        gridColumn(QStringLiteral("Weight"), 70, QStringLiteral("0.00")),
    };
    columns[0].visible = false;
    columns[4].alignment = Qt::AlignRight | Qt::AlignVCenter;
    for (int i = 1; i <= 8; ++i) columns.push_back(gridColumn(QStringLiteral("Extra %1").arg(i), 110));
    grid.setColumns(columns);
    std::vector<DataGrid::Row> data;
    const QStringList names = {QStringLiteral("O'Neil, Baby Boy"), QStringLiteral("smith, Ava"),
                               QStringLiteral("Adams, Noah"), QStringLiteral("Baker, Mia")};
    // Names repeat every four rows and the row number keeps them apart. Row 2, for example, holds
    // id 3, "Adams, Noah 3", MRN1002, 7 March 2021 and 3.25.
    for (int r = 0; r < rows; ++r) {
        DataGrid::Row row = {r + 1, names[r % names.size()] + QStringLiteral(" %1").arg(r + 1),
                             QStringLiteral("MRN%1").arg(1000 + r), makeDateTime(QDate(2021, 3, 5).addDays(r)),
                             1.25 + r};
        for (int i = 1; i <= 8; ++i) row.append(QStringLiteral("r%1c%2").arg(r + 1).arg(i));
        data.push_back(row);
    }
    grid.setRows(std::move(data));
    // The count includes the hidden id column, so three frozen columns show only name and record
    // number.
    grid.setFrozenColumns(3);
}

TEST(DataGridTest, ColumnsAndRowsHoldValuesAndShowThemFormatted) {
    DataGrid grid;
    fillPatientList(grid, 3);
    EXPECT_EQ(grid.columnCount(), 13);
    EXPECT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.tableView()->model()->headerData(2, Qt::Horizontal).toString(),
              QStringLiteral("Medical Record Number"));
    EXPECT_TRUE(grid.tableView()->isColumnHidden(0));
    EXPECT_EQ(grid.tableView()->columnWidth(1), 160);

    // value gives the cell as stored, while text applies the column's format: the third weight,
    // 1.25 + 2, reads "3.25".
    EXPECT_EQ(grid.value(1, 2), QVariant(QStringLiteral("MRN1001")));
    EXPECT_EQ(grid.text(0, 3), QStringLiteral("03/05/21"));
    EXPECT_EQ(grid.text(2, 4), QStringLiteral("3.25"));
    EXPECT_EQ(grid.tableView()->model()->index(0, 3).data().toString(), QStringLiteral("03/05/21"));

    // Cells past the shown columns travel with the row, as the list's own values do.
    grid.setValue(0, 22, 0);
    grid.setValue(0, 21, QStringLiteral("N1"));
    EXPECT_EQ(grid.value(0, 21), QVariant(QStringLiteral("N1")));
    EXPECT_TRUE(grid.value(1, 21).isNull());

    // A row may be shorter than the column list. The call returns the index of the new row, here 3
    // after rows 0 to 2.
    EXPECT_EQ(grid.appendRow({99, QStringLiteral("Young, Eli"), QStringLiteral("MRN2000")}), 3);
    EXPECT_EQ(grid.rowCount(), 4);
    EXPECT_EQ(grid.findRow(2, QStringLiteral("MRN2000")), 3);
    // The id was stored as the whole number 99, so a search compares by value and not by type.
    EXPECT_EQ(grid.findRow(0, 99.0), 3);
    EXPECT_EQ(grid.findRow(2, QStringLiteral("MRN0")), -1);
    grid.removeRow(0);
    EXPECT_EQ(grid.rowCount(), 3);
    // The rows below a removed one move up, so the patient with id 2 is now in row 0.
    EXPECT_EQ(grid.value(0, 0), QVariant(2));

    grid.setColumnCaption(3, QStringLiteral("Last Svc Admit"));
    grid.setColumnVisible(4, false);
    EXPECT_EQ(grid.tableView()->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Last Svc Admit"));
    EXPECT_TRUE(grid.tableView()->isColumnHidden(4));
    // New rows keep the columns' layout.
    grid.setRows({{1, QStringLiteral("A")}});
    EXPECT_TRUE(grid.tableView()->isColumnHidden(4));
    EXPECT_TRUE(grid.tableView()->isColumnHidden(0));
    EXPECT_EQ(grid.tableView()->columnWidth(1), 160);

    // Only one row is left, so row 1 is already past the end. Column 13 is refused too, as the
    // last column is 12, although reading a cell beyond the columns just gives null.
    EXPECT_EQ(gridErrorOf([&] { (void)grid.value(1, 0); }), err::SubscriptOutOfRange);
    EXPECT_EQ(gridErrorOf([&] { grid.setValue(-1, 0, 1); }), err::SubscriptOutOfRange);
    EXPECT_EQ(gridErrorOf([&] { grid.setColumnVisible(13, true); }), err::SubscriptOutOfRange);
}

TEST(DataGridTest, TickBoxColumnHoldsMinusOneWhenTicked) {
    DataGrid grid;
    DataGrid::Column myPt = gridColumn(QStringLiteral("My Pt"), 40);
    myPt.checkBox = true;
    grid.setColumns({gridColumn(QStringLiteral("Patient ID ")), myPt});
    grid.setRows({{12, 0}, {15, -1}});
    QAbstractItemModel* model = grid.tableView()->model();
    // A tick is stored as -1, while Qt::Checked is 2, so the model has to translate in both
    // directions. Storing the role's value as it comes would leave 2 in the row.
    EXPECT_EQ(model->index(1, 1).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    // The display text is empty, so no number is drawn beside the box.
    EXPECT_TRUE(model->index(0, 1).data(Qt::DisplayRole).toString().isEmpty());
    EXPECT_TRUE(model->flags(model->index(0, 1)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model->flags(model->index(0, 0)) & Qt::ItemIsUserCheckable);

    EXPECT_TRUE(model->setData(model->index(0, 1), Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(model->setData(model->index(1, 1), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(grid.value(0, 1), QVariant(-1));
    EXPECT_EQ(grid.value(1, 1), QVariant(0));
}

TEST(DataGridTest, FrozenColumnsStayInPlaceWhileTheRestScroll) {
    DataGrid grid;
    fillPatientList(grid, 60);
    // Small enough for 60 rows and 13 columns to need scrolling both ways. Without that, the
    // scroll bars would have no range and the checks below would prove nothing.
    grid.resize(520, 260);
    grid.show();
    QApplication::processEvents();

    QTableView* main = grid.tableView();
    QTableView* frozen = grid.frozenView();
    ASSERT_TRUE(frozen->isVisible());
    // Column 0 is hidden, so the frozen part shows name and record number
    // (each as wide as its heading and values need).
    EXPECT_EQ(frozen->width(), grid.shownColumnWidth(1) + grid.shownColumnWidth(2));
    EXPECT_GE(grid.shownColumnWidth(1), 160);
    EXPECT_GE(grid.shownColumnWidth(2), 140);
    EXPECT_TRUE(frozen->isColumnHidden(0));
    EXPECT_FALSE(frozen->isColumnHidden(1));
    EXPECT_TRUE(frozen->isColumnHidden(3));

    // Only the main view is scrolled sideways. The frozen one must stay at 0, with its first
    // visible column at its left edge.
    main->horizontalScrollBar()->setValue(main->horizontalScrollBar()->maximum());
    QApplication::processEvents();
    ASSERT_GT(main->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(frozen->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(frozen->columnViewportPosition(1), 0);
    // The frozen part starts just right of the row headings and the frame, exactly over the
    // columns it repeats.
    EXPECT_EQ(frozen->x(), main->verticalHeader()->width() + main->frameWidth());
    EXPECT_LT(main->columnViewportPosition(3), frozen->width());   // slid under the frozen part

    // Set on the main view alone, so the frozen one has to follow. If row 10 sat at different
    // heights in the two views, names would stand beside another patient's values.
    main->verticalScrollBar()->setValue(200);
    QApplication::processEvents();
    EXPECT_EQ(frozen->verticalScrollBar()->value(), 200);
    EXPECT_EQ(frozen->rowViewportPosition(10), main->rowViewportPosition(10));

    // A resized frozen column widens the frozen part.
    main->horizontalHeader()->resizeSection(2, 100);
    EXPECT_EQ(frozen->width(), 160 + 100);

    grid.setFrozenColumns(0);
    EXPECT_FALSE(frozen->isVisible());
}

// One column of values, how it is to be compared, and the same values in the expected ascending
// order. The format also tells how dates held as text are to be read.
struct SortCase {
    const char* name;
    GridSortKey key;
    QString format;
    QVariantList values;
    QVariantList ascending;
};

TEST(DataGridTest, SortsByValueForNumbersAndDatesAndIgnoresCaseForText) {
    const QVariant none;
    // Each case has a trap. As text "10" would come before "9", and "12/31/99" after "03/05/21". A
    // comparison that minds case would put "Bravo2" and "Charlie" before "alpha". One date column
    // mixes plain dates with date-times. Null and empty values come first.
    const std::vector<SortCase> cases = {
        {"numbers", GridSortKey::Auto, {}, {10, 2, none, 1.5, 100}, {none, 1.5, 2, 10, 100}},
        {"numeric text", GridSortKey::Number, {}, {"10", "9", "", "100"}, {"", "9", "10", "100"}},
        {"dates", GridSortKey::Auto, QStringLiteral("MM/dd/yy"),
         {makeDateTime(QDate(2021, 3, 5)), makeDateTime(QDate(1999, 12, 31)), QDate(2020, 1, 15)},
         {makeDateTime(QDate(1999, 12, 31)), QDate(2020, 1, 15), makeDateTime(QDate(2021, 3, 5))}},
        {"date text", GridSortKey::Date, QStringLiteral("MM/dd/yy"),
         {"03/05/21", "12/31/99", "", "01/15/20"}, {"", "12/31/99", "01/15/20", "03/05/21"}},
        {"text", GridSortKey::Auto, {}, {"bravo", "Charlie", "alpha", "Bravo2"},
         {"alpha", "bravo", "Bravo2", "Charlie"}},
    };
    for (const SortCase& c : cases) {
        SCOPED_TRACE(c.name);
        DataGrid grid;
        grid.setColumns({gridColumn(QStringLiteral("Key")), gridColumn(QStringLiteral("Value"), 100, c.format, c.key)});
        std::vector<DataGrid::Row> rows;
        for (int i = 0; i < c.values.size(); ++i) rows.push_back({i, c.values[i]});
        grid.setRows(rows);

        grid.sortByColumn(1, Qt::AscendingOrder);
        std::vector<QVariant> expected(c.ascending.begin(), c.ascending.end());
        EXPECT_EQ(columnValues(grid, 1), expected);
        grid.sortByColumn(1, Qt::DescendingOrder);
        // Descending is the exact reverse, so empty values come last. This holds because no case
        // contains two equal values, whose order would otherwise be open.
        std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(columnValues(grid, 1), expected);
    }
}

TEST(DataGridTest, HeadingClickSortsAscendingThenDescendingAndRowsKeepTheirColoursAndCurrency) {
    DataGrid grid;
    fillPatientList(grid, 4);   // names: O'Neil 1, smith 2, Adams 3, Baker 4
    grid.resize(900, 300);
    grid.show();
    QApplication::processEvents();
    // Row 1 is smith, made both yellow and current. Both marks belong to the row and not to the
    // position, so they must move with it to index 3.
    grid.setRowBackColor(1, Qt::yellow);
    grid.setCurrentRow(1);
    std::vector<int> heads;
    QObject::connect(&grid, &DataGrid::headClick, [&](int col) { heads.push_back(col); });

    clickHeading(grid.frozenView(), 1);   // name, in the frozen part
    // Adams, Baker, O'Neil, smith: ids 3, 4, 1, 2.
    EXPECT_EQ(columnValues(grid, 0), (std::vector<QVariant>{3, 4, 1, 2}));
    EXPECT_EQ(grid.sortColumn(), 1);
    EXPECT_EQ(grid.sortOrder(), Qt::AscendingOrder);
    EXPECT_EQ(grid.rowBackColor(3), QColor(Qt::yellow));
    EXPECT_EQ(grid.currentRow(), 3);
    EXPECT_EQ(grid.value(grid.currentRow(), 0), QVariant(2));

    // A second click on the same heading turns the order round. The main view's header must show
    // it as well, though the click came in on the frozen one.
    clickHeading(grid.frozenView(), 1);
    EXPECT_EQ(columnValues(grid, 0), (std::vector<QVariant>{2, 1, 4, 3}));
    EXPECT_EQ(grid.sortOrder(), Qt::DescendingOrder);
    EXPECT_EQ(grid.tableView()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

    // A new column starts ascending even though the last sort was descending. Weights rise with
    // the id, so the order is 1 to 4.
    clickHeading(grid.tableView(), 4);   // weight, in the scrolling part: ascending again
    EXPECT_EQ(columnValues(grid, 0), (std::vector<QVariant>{1, 2, 3, 4}));
    EXPECT_EQ(grid.sortColumn(), 4);
    EXPECT_EQ(grid.tableView()->horizontalHeader()->sortIndicatorSection(), 4);
    EXPECT_EQ(heads, (std::vector<int>{1, 1, 4}));

    // A list that is not re-sorted by its headings still reports the click.
    grid.setSortOnHeadClick(false);
    // The event goes straight to the main header, so it arrives even where the frozen part lies
    // over column 1. The rows stay in the order of the weight sort, and the sort mark goes away.
    clickHeading(grid.tableView(), 1);
    EXPECT_EQ(columnValues(grid, 0), (std::vector<QVariant>{1, 2, 3, 4}));
    EXPECT_EQ(heads.back(), 1);
    EXPECT_FALSE(grid.tableView()->horizontalHeader()->isSortIndicatorShown());
}

TEST(DataGridTest, BindsTheRowsOfAStandAloneRecordsetInItsOrder) {
    Recordset rs;
    rs.AppendField(QStringLiteral("PatientID"), adInteger);
    rs.AppendField(QStringLiteral("LastName"), adVarWChar, 50);
    rs.AppendField(QStringLiteral("BirthDate"), adDBTimeStamp);
    rs.setCursorType(adOpenStatic);
    rs.setLockType(adLockOptimistic);
    rs.Open();
    const struct { int id; const char* name; QDate born; } infants[] = {
        {12, "Smith", {2021, 3, 5}}, {15, "Adams", {2021, 1, 2}}, {31, "Baker", {2020, 12, 1}}, {40, "Young", {2021, 2, 2}}};
    for (const auto& i : infants) {
        rs.AddNew();
        rs["PatientID"] = i.id;
        rs["LastName"] = QString::fromLatin1(i.name);
        rs["BirthDate"] = makeDateTime(i.born);
        rs.Update();
    }
    // The filter drops Young and the sort puts Adams first, so the grid must show 15, 31, 12 and
    // not the order in which the rows were added.
    rs.setFilter(QStringLiteral("PatientID <> 40"));
    rs.setSort(QStringLiteral("LastName"));
    rs.MoveFirst();
    // Placed on the second record before binding. The check on LastName further down shows that
    // reading all rows for the grid leaves the position alone.
    rs.MoveNext();   // on Baker

    DataGrid grid;
    grid.bindRecordset(rs);
    EXPECT_EQ(grid.columnCount(), 3);
    EXPECT_EQ(grid.column(1).caption, QStringLiteral("LastName"));
    EXPECT_TRUE(grid.column(0).alignment & Qt::AlignRight);
    EXPECT_EQ(columnValues(grid, 0), (std::vector<QVariant>{15, 31, 12}));
    EXPECT_EQ(rs["LastName"].toString(), QStringLiteral("Baker"));

    // Columns of a finder name their fields, in an order of their own.
    DataGrid finder;
    finder.setColumns({gridColumn(QStringLiteral("Last Name ")), gridColumn(QStringLiteral("Birth Date "), 90,
                                                                             QStringLiteral("MM/dd/yyyy"))});
    DataGrid::Column id = gridColumn(QStringLiteral("Patient ID "));
    // Field names match without regard to case: this one stands for PatientID.
    id.dataField = QStringLiteral("patientid");
    std::vector<DataGrid::Column> columns = {id, finder.column(0), finder.column(1)};
    columns[1].dataField = QStringLiteral("LastName");
    columns[2].dataField = QStringLiteral("BirthDate");
    finder.setColumns(columns);
    finder.bindRecordset(rs);
    EXPECT_EQ(finder.rowCount(), 3);
    // The record set's sort still applies, so row 2 is Smith with id 12.
    EXPECT_EQ(finder.value(2, 0), QVariant(12));
    EXPECT_EQ(finder.text(2, 2), QStringLiteral("03/05/2021"));
    // By birth date Baker (2020) comes first, then Adams (January 2021) and Smith (March 2021).
    // Sorting the shown text instead would put Adams's 01/02/2021 first.
    finder.sortByColumn(2, Qt::AscendingOrder);
    EXPECT_EQ(columnValues(finder, 1), (std::vector<QVariant>{QStringLiteral("Baker"), QStringLiteral("Adams"),
                                                               QStringLiteral("Smith")}));

    columns[1].dataField = QStringLiteral("Nickname");
    finder.setColumns(columns);
    // A column that names a field the record set lacks is an error and is not shown empty.
    EXPECT_EQ(gridErrorOf([&] { finder.bindRecordset(rs); }), err::ItemNotFound);
    Recordset closed;
    // The columns still name the missing field here, so this error also shows that a closed record
    // set is noticed before the fields are looked up.
    EXPECT_EQ(gridErrorOf([&] { finder.bindRecordset(closed); }), err::ObjectClosed);
}

// A site's departments read from the database; batch mode keeps edits in the rows.
class DataGridOverRecordsetTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // The row of site B must not get through the query. For site A the order by DepartmentID
        // is NICU, PICU, SCN with sort numbers 3, 1, 2, so the two orders differ.
        execute("insert into Departments (OrgID, DepartmentID, DeptName, OurService, SortOrder) values"
                " ('A', 'NICU', 'Neonatal ICU', 1, 3), ('A', 'PICU', 'Paediatric ICU', 0, 1),"
                " ('A', 'SCN', 'Special Care', 1, 2), ('B', 'X', 'Other site', 1, 4)");
        rs.setActiveConnection(&cn());
        rs.setCursorType(adOpenStatic);
        rs.setLockType(adLockBatchOptimistic);
        rs.Open(QStringLiteral("select DepartmentID, DeptName, SortOrder from Departments where OrgID = $1"
                               " order by DepartmentID"),
                {QStringLiteral("A")});
    }

    Recordset rs;
};

TEST_F(DataGridOverRecordsetTest, ShowsTheRowsWhereTheRecordsetHoldsThem) {
    // Sort numbers 3, 2, 1 give NICU, SCN, PICU, which differs from the order the query returned.
    rs.setSort(QStringLiteral("SortOrder DESC"));
    rs.MoveFirst();
    DataGrid grid;
    grid.bindRecordset(rs);
    ASSERT_EQ(grid.columnCount(), 3);
    EXPECT_EQ(grid.column(1).caption, QStringLiteral("DeptName"));
    EXPECT_EQ(columnValues(grid, 0), (std::vector<QVariant>{QStringLiteral("NICU"), QStringLiteral("SCN"),
                                                             QStringLiteral("PICU")}));
    EXPECT_EQ(grid.tableView()->model()->data(grid.tableView()->model()->index(2, 1)).toString(),
              QStringLiteral("Paediatric ICU"));
    EXPECT_EQ(rs["DepartmentID"].toString(), QStringLiteral("NICU"));

    // A value written to the record set's row is what the grid shows: it holds no copy.
    rs.MoveLast();
    rs["DeptName"] = QStringLiteral("Children's ICU");
    rs.Update();
    EXPECT_EQ(grid.text(2, 1), QStringLiteral("Children's ICU"));

    // The rows stay on show after the record set is closed or read again.
    rs.Close();
    rs.Open();
    ASSERT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.value(0, 0), QVariant(QStringLiteral("NICU")));
    EXPECT_EQ(grid.value(2, 2), QVariant(1));
}

TEST_F(DataGridOverRecordsetTest, SortsRemovesColoursAndEditsRowsWithoutTouchingTheRecordset) {
    DataGrid grid;
    grid.bindRecordset(rs);
    grid.setRowBackColor(0, QColor(255, 255, 192));   // NICU
    grid.setCurrentRow(1);                             // PICU
    // PICU (1), SCN (2), NICU (3): the coloured row moves from 0 to 2 and the current one from 1
    // to 0, while the record set stays on its first record.
    grid.sortByColumn(2, Qt::AscendingOrder);
    EXPECT_EQ(columnValues(grid, 0), (std::vector<QVariant>{QStringLiteral("PICU"), QStringLiteral("SCN"),
                                                             QStringLiteral("NICU")}));
    EXPECT_EQ(grid.rowBackColor(2), QColor(255, 255, 192));
    EXPECT_EQ(grid.currentRow(), 0);
    EXPECT_EQ(rs["DepartmentID"].toString(), QStringLiteral("NICU"));

    // Takes the row out of the grid only: the record set still counts three, and NICU moves up
    // from row 2 to row 1.
    grid.removeRow(0);
    EXPECT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(rs.RecordCount(), 3);
    EXPECT_EQ(grid.findRow(0, QStringLiteral("NICU")), 1);

    // A changed cell is the grid's own: the record set keeps what it read.
    grid.setValue(0, 1, QStringLiteral("Special Care Nursery"));
    EXPECT_EQ(grid.value(0, 1), QVariant(QStringLiteral("Special Care Nursery")));
    EXPECT_EQ(grid.value(1, 0), QVariant(QStringLiteral("NICU")));
    EXPECT_EQ(grid.rowBackColor(1), QColor(255, 255, 192));
    rs.Find(QStringLiteral("DepartmentID = 'SCN'"));
    EXPECT_EQ(rs["DeptName"].toString(), QStringLiteral("Special Care"));
    const std::vector<DataGrid::Row> rows = grid.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], (DataGrid::Row{QStringLiteral("NICU"), QStringLiteral("Neonatal ICU"), 3}));
}

// A column of whole numbers refuses a fraction, naming the column, and keeps
// what it held; a whole number goes in.
TEST_F(DataGridOverRecordsetTest, AWholeNumberColumnRefusesAFractionNamingItself) {
    test::scriptedUi().reset();
    DataGrid grid;
    grid.bindRecordset(rs);
    grid.setAllowEdit(true);
    // Text, text with a leading blank, and a number. The message quotes the value without its
    // blanks, so " 0.1" is reported as 0.1.
    for (const QVariant& fraction : {QVariant(QStringLiteral("2.5")), QVariant(QStringLiteral(" 0.1")), QVariant(1.5)}) {
        SCOPED_TRACE(fraction.toString().toStdString());
        // Cleared for each value, so that exactly one message belongs to each refusal.
        test::scriptedUi().reset();
        EXPECT_FALSE(grid.editCell(0, 2, fraction));
        ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
        EXPECT_EQ(test::scriptedUi().messages[0].text,
                  QStringLiteral("SortOrder must be a whole number, not %1.").arg(fraction.toString().trimmed()));
        EXPECT_FALSE(grid.cellChanged(0, 2));
        EXPECT_EQ(grid.value(0, 2), QVariant(3));
    }
    // A text column takes the same text as it is.
    test::scriptedUi().reset();
    EXPECT_TRUE(grid.editCell(0, 1, QStringLiteral("2.5")));
    // Text is accepted for a number column as long as it is whole: "7" goes in as 7.
    EXPECT_TRUE(grid.editCell(0, 2, QStringLiteral("7")));
    EXPECT_TRUE(test::scriptedUi().messages.empty());
    EXPECT_EQ(grid.value(0, 2), QVariant(7));
}

// Rows a screen keeps: the cell a row holds past the grid's columns is its
// number, and every cell asked for is counted.
class CountedRows final : public DataGrid::RowSource {
public:
    explicit CountedRows(int rows) : mRows(rows) {}
    int rowCount() const override { return mRows; }
    int cellCount() const override { return 3; }
    // Names count down while the other cells give the row's own index: of 10000 rows, row 0 is
    // "Infant 10000" and row 9999 is "Infant 1". Columns 1 and 2 therefore tell which kept row is
    // on show after sorting and removing.
    QVariant cell(int row, int col) const override {
        ++asked;
        return col == 0 ? QVariant(QStringLiteral("Infant %1").arg(mRows - row)) : QVariant(row);
    }
    mutable long asked = 0;

private:
    int mRows;
};

TEST(DataGridTest, ShowsKeptRowsAskingOnlyForTheCellsItShowsUntilOneChanges) {
    DataGrid grid;
    grid.setColumns({gridColumn(QStringLiteral("Name")), gridColumn(QStringLiteral("Row"))});
    grid.resize(400, 300);
    // The test holds on to the rows as well as the grid, so it can read the counter afterwards.
    auto kept = std::make_shared<CountedRows>(10000);
    grid.showRows(kept);
    grid.show();
    QApplication::processEvents();
    ASSERT_EQ(grid.rowCount(), 10000);
    // 10000 rows of 3 cells would take 30000 reads. Staying under 3000 leaves room for the visible
    // cells and the measuring of widths, but not for a pass over all rows.
    EXPECT_LT(kept->asked, 3000);   // no copy of 30,000 cells
    EXPECT_EQ(grid.text(9999, 0), QStringLiteral("Infant 1"));
    EXPECT_EQ(grid.value(2, 2), QVariant(2));   // a cell the grid does not show
    // The rows hold three cells, so index 3 lies past the end and reads as null.
    EXPECT_TRUE(grid.value(2, 3).isNull());

    grid.sortByColumn(1, Qt::DescendingOrder);
    EXPECT_EQ(grid.value(0, 1), QVariant(9999));
    // Removes kept row 9999, which the descending sort had put on top. Row 0 is now kept row 9998
    // and row 1 is 9997.
    grid.removeRow(0);
    // A changed cell makes the rows the grid's own, in the order shown.
    grid.setValue(0, 0, QStringLiteral("Changed"));
    // Taken after the change, which may itself read every cell. From here on the grid must answer
    // from its own rows, so the counter stands still.
    const long asked = kept->asked;
    EXPECT_EQ(grid.value(0, 0), QVariant(QStringLiteral("Changed")));
    EXPECT_EQ(grid.value(1, 2), QVariant(9997));
    EXPECT_EQ(kept->asked, asked);
    const std::vector<DataGrid::Row> rows = grid.rows();
    ASSERT_EQ(rows.size(), 9999u);
    // In descending order the last row is kept row 0, whose name is "Infant 10000". All three
    // cells were taken over, including the one the grid has no column for.
    EXPECT_EQ(rows.back(), (DataGrid::Row{QStringLiteral("Infant 10000"), 0, 0}));
}

TEST(DataGridTest, DraggingARowMakesItCurrentAndStartsOnlyWithATag) {
    DataGrid grid;
    fillPatientList(grid, 6);
    grid.resize(700, 300);
    grid.show();
    QApplication::processEvents();
    // The move goes four pixels beyond the distance at which Qt takes a press for a drag. A
    // shorter one would count as a click and never reach the callback.
    const auto drag = [&](QTableView* view, int row) {
        const QPoint at = view->visualRect(view->model()->index(row, 1)).center();
        sendMouse(view->viewport(), QEvent::MouseButtonPress, at);
        sendMouse(view->viewport(), QEvent::MouseMove, at + QPoint(0, QApplication::startDragDistance() + 4));
        sendMouse(view->viewport(), QEvent::MouseButtonRelease, at);
    };
    std::vector<int> dragged;
    // With an empty tag the callback must not be called at all.
    grid.setRowDrag(QString(), [&](int row) { return dragged.push_back(row), false; });
    drag(grid.frozenView(), 3);
    EXPECT_TRUE(dragged.empty());

    grid.setRowDrag(QStringLiteral("Tgrid1"), [&](int row) {
        dragged.push_back(row);
        return false;
    });
    // Makes row 0 current, so that row 3 can only have become current through the drag.
    grid.setCurrentRow(0);
    drag(grid.frozenView(), 3);
    EXPECT_EQ(dragged, std::vector<int>{3});
    EXPECT_EQ(grid.currentRow(), 3);
    // The same has to work from the scrolling part. Afterwards row 1 alone is selected, so a drag
    // replaces the selection and does not add to it.
    drag(grid.tableView(), 1);
    EXPECT_EQ(dragged, (std::vector<int>{3, 1}));
    EXPECT_EQ(grid.selectedRows(), std::vector<int>{1});
}

TEST(DataGridTest, DoubleClickReportsTheRowInEitherPart) {
    DataGrid grid;
    fillPatientList(grid, 5);
    grid.resize(700, 300);
    grid.show();
    QApplication::processEvents();
    std::vector<int> opened;
    QObject::connect(&grid, &DataGrid::rowDoubleClicked, [&](int row) { opened.push_back(row); });

    // Column 5 is in the scrolling part and column 1 in the frozen part. Each double click must be
    // reported once, although it includes an ordinary click first.
    doubleClickCell(grid.tableView(), 2, 5);
    doubleClickCell(grid.frozenView(), 4, 1);
    EXPECT_EQ(opened, (std::vector<int>{2, 4}));
    EXPECT_EQ(grid.currentRow(), 4);
    EXPECT_EQ(grid.selectedRows(), std::vector<int>{4});
}

// Runs pdftotext on the file and returns the text of each page. The "-" sends the text to standard
// output, and -layout keeps columns side by side. Each page ends with a form feed, so splitting
// leaves an empty piece at the end, which is dropped to keep the page count right.
QStringList pdfPages(const QString& pdf) {
    QProcess run;
    run.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(run.waitForFinished(30000));
    QStringList pages = QString::fromUtf8(run.readAllStandardOutput()).split(QChar(u'\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
    return pages;
}

TEST(DataGridTest, PrintsEveryRowOnPagesWithTitleAndPageFooter) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DataGrid grid;
    fillPatientList(grid, 130);
    grid.setPrintLayout(QPageLayout::Landscape, QMarginsF(25, 60, 25, 25));
    const QString pdf = dir.filePath(QStringLiteral("list.pdf"));
    ASSERT_TRUE(grid.PrintToPdf(pdf, QStringLiteral("Patient List\nSt. Elsewhere NICU\nList date: 03/05/2021")));

    const QStringList pages = pdfPages(pdf);
    ASSERT_GE(pages.size(), 3);
    // The pages are joined to count over the whole document. Rows 0, 64 and 129 are the first, one
    // from the middle and the last; a row lost or repeated at a page break would be one way for
    // such a count to go wrong.
    const QString all = pages.join(QString());
    // Title, headings and footer must be on each page. Finding both "Weight" and "Extra 8" there
    // shows that the columns are not spread over several sheets.
    for (int p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE(p + 1);
        EXPECT_TRUE(pages[p].contains(QStringLiteral("Page %1 of %2").arg(p + 1).arg(pages.size())));
        EXPECT_TRUE(pages[p].contains(QStringLiteral("Patient List")));
        // A title of several lines prints each of them.
        EXPECT_TRUE(pages[p].contains(QStringLiteral("St. Elsewhere NICU")));
        EXPECT_TRUE(pages[p].contains(QStringLiteral("List date: 03/05/2021")));
        EXPECT_TRUE(pages[p].contains(QStringLiteral("Weight")));
        EXPECT_TRUE(pages[p].contains(QStringLiteral("Extra 8")));
    }
    // Every row once, hidden columns left out.
    for (const int r : {0, 64, 129})
        EXPECT_EQ(all.count(QStringLiteral("MRN%1").arg(1000 + r)), 1) << r;
    EXPECT_TRUE(all.contains(QStringLiteral("Adams, Noah 3")));
    EXPECT_TRUE(all.contains(QStringLiteral("03/05/21")));
    EXPECT_FALSE(all.contains(QStringLiteral("Patient ID")));

    // A list without rows or title still prints one page, with its footer.
    DataGrid empty;
    empty.setColumns({gridColumn(QStringLiteral("Name"))});
    const QString blank = dir.filePath(QStringLiteral("empty.pdf"));
    ASSERT_TRUE(empty.PrintToPdf(blank, {}));
    const QStringList one = pdfPages(blank);
    ASSERT_EQ(one.size(), 1);
    EXPECT_TRUE(one[0].contains(QStringLiteral("Page 1 of 1")));
}

TEST(DataGridTest, PrintedValuesAndHeadingsAreWholeWhereTheScreenCutsThemShort) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DataGrid grid;
    // Narrow on the screen, and together wider than a page.
    std::vector<DataGrid::Column> columns = {gridColumn(QStringLiteral("Name"), 60),
                                             gridColumn(QStringLiteral("Medical Record Number"), 50),
                                             gridColumn(QStringLiteral("Room"), 40)};
    for (int i = 1; i <= 6; ++i) columns.push_back(gridColumn(QStringLiteral("Resident/NNP %1").arg(i), 150));
    grid.setColumns(columns);
    DataGrid::Row row = {QStringLiteral("Thompson, Benjamin James"), QStringLiteral("4000993"),
                         QStringLiteral("Neonatal Intensive Care")};
    for (int i = 1; i <= 6; ++i) row.append(QStringLiteral("Fitzgerald, William %1").arg(i));
    grid.setRows({row});
    grid.setPrintLayout(QPageLayout::Landscape, QMarginsF(60, 2.5, 25, 25));
    const QString pdf = dir.filePath(QStringLiteral("whole.pdf"));
    ASSERT_TRUE(grid.PrintToPdf(pdf, QStringLiteral("Patient List")));
    // The layout output fills the gaps between columns with runs of blanks. Reducing each run to
    // one blank lets a text of several words be found as it was entered.
    const QString text = pdfPages(pdf).join(QString()).simplified();
    for (const char* whole : {"Thompson, Benjamin James", "Medical Record Number", "Neonatal Intensive Care",
                              "Fitzgerald, William 6", "Resident/NNP 6"})
        EXPECT_TRUE(text.contains(QLatin1String(whole))) << whole << "\n" << text.toStdString();
    // U+2026 is the single-character ellipsis Qt puts at the end of text it cuts short.
    EXPECT_FALSE(text.contains(QChar(0x2026))) << text.toStdString();
}

TEST(DataGridTest, ColumnsWidenToTheirValuesAndHeadingsButNotWithoutLimit) {
    DataGrid grid;
    std::vector<DataGrid::Column> columns = {gridColumn(QStringLiteral("Name"), 40), gridColumn(QStringLiteral("Bed"), 90),
                                             gridColumn(QStringLiteral("Admitting Diagnosis Description"), 30),
                                             gridColumn(QStringLiteral("Comment"), 60)};
    grid.setColumns(columns);
    const QString name = QStringLiteral("Montgomery-Richardson, Baby Girl Twin B");
    // 300 wide letters need far more than the limit, so the column must stop at exactly 400.
    const QString longComment = QString(300, u'w');
    grid.setRows({{name, QStringLiteral("12"), QStringLiteral("RDS"), longComment}});
    // Widths are compared with what the views' own fonts need, since pixel numbers would change
    // with the fonts of the machine.
    const QFontMetrics cells(grid.tableView()->font());
    const QFontMetrics heads(grid.tableView()->horizontalHeader()->font());
    QTableView* view = grid.tableView();

    // A value or heading wider than the set width widens its column; a narrow one keeps the set width.
    EXPECT_GT(view->columnWidth(0), cells.horizontalAdvance(name));
    EXPECT_EQ(view->columnWidth(1), 90);
    EXPECT_GT(view->columnWidth(2), heads.horizontalAdvance(QStringLiteral("Admitting Diagnosis Description")));
    // One very long text does not take the whole width.
    EXPECT_EQ(view->columnWidth(3), 400);
    // The set width stays what the screen gave; the shown width is what the rows need.
    EXPECT_EQ(grid.column(0).width, 40);
    EXPECT_EQ(grid.shownColumnWidth(0), view->columnWidth(0));

    // New rows are measured anew.
    grid.setRows({{QStringLiteral("Doe"), QStringLiteral("1"), QStringLiteral("x"), QStringLiteral("y")}});
    // The column shrinks again for a shorter name, so the earlier width was not kept as a minimum.
    EXPECT_LT(view->columnWidth(0), cells.horizontalAdvance(name));
}

TEST(DataGridTest, PrintGoesToTheInstalledPrintHandler) {
    DataGrid grid;
    fillPatientList(grid, 2);
    QString printedTitle;
    // The handler is static and so serves every grid. Its result becomes the result of Print, here
    // true because the grid has two rows.
    DataGrid::setPrintHandler([&](DataGrid& g, const QString& title) {
        printedTitle = title;
        return g.rowCount() == 2;
    });
    EXPECT_TRUE(grid.Print(QStringLiteral("Find Infant ID")));
    // Must be taken out before the test ends, because the handler refers to the local
    // printedTitle.
    DataGrid::setPrintHandler({});
    EXPECT_EQ(printedTitle, QStringLiteral("Find Infant ID"));
}

TEST(DataGridTest, LooksLikeAListOnScreen) {
    DataGrid grid;
    fillPatientList(grid, 25);
    grid.setCaption(QStringLiteral("Patients"));
    grid.setRowBackColor(2, QColor(255, 255, 192));
    // Set before the sort, as is the row colour, so the picture shows both on the rows they moved
    // with.
    grid.setCurrentRow(4);
    grid.sortByColumn(1, Qt::AscendingOrder);
    grid.resize(640, 360);
    grid.show();
    grid.tableView()->horizontalScrollBar()->setValue(150);
    QApplication::processEvents();
    // The picture is kept so that a person can look at it. The test fails if it cannot be saved
    // there.
    QDir().mkpath(QStringLiteral("/tmp/shots"));
    const QPixmap shot = grid.grab();
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QStringLiteral("/tmp/shots/datagrid.png")));
    // What the picture shows: the caption above the list and the visible column headers.
    bool captionShown = false;
    for (const QLabel* label : grid.findChildren<QLabel*>())
        captionShown = captionShown || (label->isVisible() && label->text() == QStringLiteral("Patients"));
    EXPECT_TRUE(captionShown);
    const QAbstractItemModel* model = grid.tableView()->model();
    // Headings keep the blanks around their text exactly as the columns were given them.
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("    Name "));
    EXPECT_EQ(model->headerData(4, Qt::Horizontal).toString(), QStringLiteral("Weight"));
    // The sideways position was set before the event loop ran, so this shows that settling the
    // layout did not reset it.
    EXPECT_EQ(grid.tableView()->horizontalScrollBar()->value(), 150);
}

} // namespace
} // namespace tavrel
