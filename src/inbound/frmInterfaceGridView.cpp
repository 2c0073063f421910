/*
 * Edits the hospital code translation tables in one grid whose query, columns and rules are picked
 * by TableType, which has to be set before Form_Load. The record set behind rows() holds the data
 * and the pending edit, and the grid mirrors it: an edit travels from ChoiceDelegate through
 * changeCell into a field and back by showCurrentRow. Leaving a row, adding, printing, closing or
 * pressing Enter first checks the pending row and writes it together with its audit entry in one
 * transaction. mShowing marks grid changes made by the screen itself, so that they are not taken
 * for the user's row moves.
 */
#include "inbound/frmInterfaceGridView.h"

#include "core/AccessLevels.h"
#include "core/CodeKeys.h"
#include "core/DataGrid.h"
#include "core/Globals.h"
#include "core/ScreenRegistry.h"
#include "inbound/GridColumnFit.h"
#include "core/modAuditRoutines.h"
#include "core/SiteSettings.h"
#include "core/modErrorHandling.h"
#include "core/modHelp.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "inbound/LabTransaction.h"
#include "inbound/modInterfaceLabs.h"
#include "platform/Printing.h"
#include "platform/UiSeam.h"
#include "startup/modLogin.h"

#include <QScopeGuard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPrinter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <optional>

namespace tavrel {
namespace interface_grid_detail {
namespace {

const QString kModule = QStringLiteral("frmInterfaceGridView");
const QString kCommand = QStringLiteral("InterfaceStandardLabs");
// DescriptionLinking cuts a looked-up description to this length: of 55 characters the first 40
// are stored.
constexpr int kDescriptionLength = 40;
// The width of the hospital code columns (LabNames.LabType, InterfaceLabNameTrans.ForeignLabID).
constexpr int kHospitalCodeLength = 50;

// The position in kTableTypes is the TableType, and kColumns and kRequired refer to the same
// numbers, so an entry can't be moved in one table alone.
struct TableTypeInfo {
    const char* title;
    const char* sql;
    const char* helpTopic;
};

// Types 1 and 3 read InterfaceLabNameTrans and the others LabNames. The code field, the audit key
// and the audited table name follow the same split through isNameTransTable().
constexpr TableTypeInfo kTableTypes[] = {
    {"Standard Labs Translate Table",
     "SELECT * FROM LabNames WHERE LabTable in ( SELECT DISTINCT Form FROM InterfaceStandardFields ) ORDER BY LabTable, LabType",
     "Setup_Translate_Table_for_Standard_Special_Labs_Screen.htm"},
    {"Blood Gas Type Translate Table",
     "SELECT * from InterfaceLabNameTrans where LabTable = 'frmBloodGas' ORDER BY ForeignLabID",
     "Setup_Blood_Gas_Types_Screen.htm"},
    {"Medication Level Translate Table", "SELECT * from labnames where LabTable = 'frmMedLevel' ORDER BY LabType",
     "Setup_Translate_Table_for_Medication_Level_Labs_Screen.htm"},
    {"Toxicology Source Translate Table",
     "SELECT * from InterfaceLabNameTrans where LabTable = 'frmDrugScreen' ORDER BY ForeignLabID",
     "Setup_Toxicology_Sources_Screen.htm"},
    {"Toxicology Translate Table", "SELECT * from LabNames where LabTable = 'frmDrugScreen' ORDER BY LabType",
     "Setup_Translate_Table_for_Toxicology_Labs_Screen.htm"},
    {"Ignored HIS Values", "SELECT * FROM LabNames WHERE labtable='Ignore' ORDER BY SpecType, LabType",
     "Ignore_Lab_Translate_Item_Screen.htm"},
};

// Tells where a column's drop-down gets its entries: from a fixed query in listSql, from three
// fixed words for Timings, or from the row's lab type for LabFields.
enum class ListKind { None, LabTypes, LabFields, BloodGasTypes, Medications, Timings, Sources, Substances };

struct ColumnSpec {
    int tableType;
    const char* field;
    const char* caption;   // nullptr: hidden
    int twips;
    ListKind list;
};

// Within a type this is the grid's column order. The hospital code has to stay first, because
// beforeColUpdate takes column 0 for the code. Hidden columns are listed too, which lets the grid
// carry the fields that LabTableLinking fills.
constexpr ColumnSpec kColumns[] = {
    {0, "LabType", "Hospital Code", 2000, ListKind::None},
    {0, "SpecType", "Lab Type", 2000, ListKind::LabTypes},
    {0, "LabName", "QXL Field", 2000, ListKind::LabFields},
    {0, "LabDescr", "Description on Transfer Screen", 4000, ListKind::None},
    {0, "LabTable", nullptr, 0, ListKind::None},
    {0, "Comments", nullptr, 0, ListKind::None},
    {1, "ForeignLabID", "Hospital Code", 2000, ListKind::None},
    {1, "PelidraFieldName", nullptr, 0, ListKind::None},
    {1, "PelidraValue", "Blood Gas Type", 2000, ListKind::BloodGasTypes},
    {1, "LabTable", nullptr, 0, ListKind::None},
    {2, "LabType", "Hospital Code", 2000, ListKind::None},
    {2, "SpecType", nullptr, 0, ListKind::None},
    {2, "LabName", nullptr, 0, ListKind::None},
    {2, "LabDescr", "Medication", 4000, ListKind::Medications},
    {2, "LabTable", nullptr, 0, ListKind::None},
    {2, "Comments", "Timing", 2000, ListKind::Timings},
    {3, "ForeignLabID", "Hospital Code", 2000, ListKind::None},
    {3, "PelidraFieldName", nullptr, 0, ListKind::None},
    {3, "PelidraValue", "Specimen Source", 2000, ListKind::Sources},
    {3, "LabTable", nullptr, 0, ListKind::None},
    {4, "LabType", "Hospital Code", 2000, ListKind::None},
    {4, "SpecType", nullptr, 0, ListKind::None},
    {4, "LabName", nullptr, 0, ListKind::None},
    {4, "LabDescr", "Substance", 4000, ListKind::Substances},
    {4, "LabTable", nullptr, 0, ListKind::None},
    {4, "Comments", nullptr, 0, ListKind::None},
    {5, "LabType", "Hospital Code", 2000, ListKind::None},
    {5, "SpecType", nullptr, 0, ListKind::None},
    {5, "LabName", nullptr, 0, ListKind::None},
    {5, "LabDescr", nullptr, 0, ListKind::None},
    {5, "LabTable", nullptr, 0, ListKind::None},
    {5, "Comments", nullptr, 0, ListKind::None},
};

// The sources of the database lists; the order is the one the lists show.
const char* listSql(ListKind kind) {
    switch (kind) {
    case ListKind::LabTypes: return "SELECT DISTINCT FormDescription FROM InterfaceStandardFields ORDER BY 1";
    case ListKind::BloodGasTypes:
        // The one list with two columns: the code is stored and its description is shown.
        return "SELECT DISTINCT Code, CodeDescription FROM NursingFlowSheetCodes "
               "WHERE CodeType = 'BloodGasType' and Code IS NOT NULL AND Active = 1 ORDER BY 1";
    case ListKind::Medications: return "SELECT DISTINCT CodeDescription FROM MedicationCodesGeneral Where Active = 1 ORDER BY 1";
    case ListKind::Sources: return "SELECT DISTINCT Description FROM ToxScreenSources Where Active = 1 ORDER BY 1";
    case ListKind::Substances:
        // SPECIMEN is no code of the table; LabTableLinking gives it the LabName "Source" instead
        // of looking it up.
        return "SELECT DISTINCT Description FROM ToxScreenCodes WHERE Active = 1 "
               "UNION SELECT 'SPECIMEN' as Description ORDER BY 1";
    // Null means that no fixed query exists: fill_LabName reads LabFields for the current row, and
    // RenderColumns builds Timings itself.
    default: return nullptr;
    }
}

// Required columns of each type, with the messages of the row check and of ValidateQXLFields.
struct Required {
    int tableType;
    const char* field;
    const char* rowMessage;
    const char* fieldsMessage;
};
// Type 5 has no entry, so an ignored code needs nothing but the code itself. Where a type has
// several entries, the first empty one is the one reported.
constexpr Required kRequired[] = {
    {0, "SpecType", "Please enter a valid Lab Type", "Please enter a valid Lab Type"},
    {0, "LabName", "Please enter a valid Notes Field", "Please enter a valid QXL Field"},
    {1, "PelidraValue", "Please enter a valid Blood Gas Type", "Please enter a valid Blood Gas Type"},
    {2, "LabDescr", "Please enter a valid Medication", "Please enter a valid Medication"},
    {3, "PelidraValue", "Please enter a valid Specimen Source", "Please enter a valid Specimen Source"},
    {4, "LabDescr", "Please enter a valid Substance", "Please enter a valid Substance"},
};

// beforeColUpdate keeps these codes from being edited in the LabNames types, and btnDelete_Click
// keeps them from being deleted in any type.
bool isReservedCode(const QString& code) {
    return SameCodeText(code, QStringLiteral("bgtype")) || SameCodeText(code, QStringLiteral("dssource"));
}

// The time stamp is written with every row and never listed as a change.
bool isStampField(const QString& name) {
    return name.compare(QLatin1String("UpdatedBy"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("UpdatedOn"), Qt::CaseInsensitive) == 0;
}

// Null and empty text count as the same, so clearing a cell that held null is no change for the
// audit.
bool isEmptyValue(const QVariant& v) { return v.isNull() || VbText(v).isEmpty(); }

// Booleans are spelled out here, so the trail reads True or False whatever VbText gives for them.
QString auditText(const QVariant& v) {
    if (v.typeId() == QMetaType::Bool) return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return VbText(v);
}

// The first column of the first row, or no value.
std::optional<QVariant> lookup(const QString& sql, const QVariant& value) {
    if (isEmptyValue(value)) return std::nullopt;   // compared with NULL, nothing matches
    const PgResult found = DE1().CNN1.exec(sql, {value});
    if (found.rows() == 0) return std::nullopt;
    return found.value(0, 0);
}

// Choice lists as drop-downs; the cell keeps the value, shows the entry's text.
class ChoiceDelegate : public QStyledItemDelegate {
public:
    ChoiceDelegate(frmInterfaceGridView& screen) : QStyledItemDelegate(&screen), mScreen(screen) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Hidden columns exist in the grid as well, so the model's column number is also the index
        // into mColumns.
        const auto& column = mScreen.columns()[size_t(index.column())];
        if (!column.hasList) return QStyledItemDelegate::createEditor(parent, option, index);
        auto* combo = new QComboBox(parent);
        // A list that doesn't bind, which is Timings, gets an editable box; the others can only be
        // picked from.
        combo->setEditable(!column.onlyListed);
        for (const auto& [value, text] : column.list) combo->addItem(text, value);
        return combo;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            // UserRole holds the stored value that showRow put there; the display text may be an
            // entry's description, which is not what the entries carry as data.
            const QString value = index.data(Qt::UserRole).toString();
            const int at = combo->findData(value);
            if (at >= 0) combo->setCurrentIndex(at);
            else if (combo->isEditable()) combo->setEditText(value);
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }
    // Leaves the model alone and hands the value to changeCell, which may refuse it. The cell is
    // then filled from the record set, not from the editor.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        QVariant value;
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            // Text that matches an entry gives that entry's value, and other text is taken as
            // typed: "RANDOM" comes from the list, while "2 H AFTER" is passed on as it stands.
            value = combo->isEditable() && combo->findText(combo->currentText()) < 0 ? QVariant(combo->currentText())
                                                                                       : combo->currentData();
        } else {
            // The stock editor for a text cell is a line edit, whose input can be read through its
            // text property without a cast.
            value = editor->property("text");
        }
        mScreen.changeCell(index.column(), value);
    }

private:
    frmInterfaceGridView& mScreen;
};

} // namespace
} // namespace interface_grid_detail

using namespace interface_grid_detail;

frmInterfaceGridView::frmInterfaceGridView(QWidget* parent) : Screen(parent) {
    setObjectName(kModule);
    grdResults = createControl<QTableWidget>("grdResults");
    grdResults->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdResults->setSelectionMode(QAbstractItemView::SingleSelection);
    // The view doesn't take ownership of a delegate; the screen passed as its parent deletes it.
    grdResults->setItemDelegate(new ChoiceDelegate(*this));
    grdResults->verticalHeader()->setVisible(true);   // the row selectors
    btnAdd = createControl<QPushButton>("btnAdd", QStringLiteral("Add"));
    btnDelete = createControl<QPushButton>("btnDelete", QStringLiteral("Delete"));
    btnPrint = createControl<QPushButton>("btnPrint", QStringLiteral("Print"));
    btnClose = createControl<QPushButton>("btnClose", QStringLiteral("Close"));
    btnHelp = createControl<QPushButton>("btnHelp", QStringLiteral("Help"));

    // Enter belongs to the grid; no button takes it.
    for (QPushButton* b : {btnAdd, btnDelete, btnPrint, btnClose, btnHelp}) b->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {btnAdd, btnDelete, btnPrint}) buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    buttons->addWidget(btnHelp);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grdResults, 1);
    layout->addLayout(buttons);
    resize(760, 480);

    connect(btnAdd, &QPushButton::clicked, this, &frmInterfaceGridView::btnAdd_Click);
    connect(btnDelete, &QPushButton::clicked, this, &frmInterfaceGridView::btnDelete_Click);
    connect(btnPrint, &QPushButton::clicked, this, &frmInterfaceGridView::btnPrint_Click);
    connect(btnClose, &QPushButton::clicked, this, &frmInterfaceGridView::btnClose_Click);
    connect(btnHelp, &QPushButton::clicked, this, &frmInterfaceGridView::cmdHelp_Click);
    // The grid sees key presses before its parent does, so Enter has to be caught by a filter on
    // the grid; see eventFilter.
    grdResults->installEventFilter(this);
    connect(grdResults, &QTableWidget::currentCellChanged, this, [this](int row, int, int previousRow, int) {
        // Changes made by the screen itself, sideways moves within a row and the loss of the
        // current cell are not row changes.
        if (mShowing || row == previousRow || row < 0) return;
        // Not moved (refused, or a read that failed): the grid stays on the row the record is on.
        bool moved = false;
        // A guard rather than a test after the call, because moveToRow may also leave by an
        // exception, and the grid has to go back then too.
        const auto stay = qScopeGuard([&] {
            if (moved) return;
            mShowing = true;
            grdResults->setCurrentCell(previousRow, grdResults->currentColumn());
            mShowing = false;
        });
        moved = moveToRow(row);
    });
}

// The record set is fetched from DE1 by its command name and not held by the screen, which is why
// fill_grdResults first deals with one that is already open.
Recordset& frmInterfaceGridView::rows() { return DE1().rs(kCommand); }

// Differs from codeField in the name translation tables: their audit key is LabEntryID, which the
// database assigns, while the user edits ForeignLabID. In LabNames both are LabType.
QString frmInterfaceGridView::auditKeyField() const {
    return isNameTransTable() ? QStringLiteral("LabEntryID") : QStringLiteral("LabType");
}

QString frmInterfaceGridView::codeField() const {
    return isNameTransTable() ? QStringLiteral("ForeignLabID") : QStringLiteral("LabType");
}

void frmInterfaceGridView::Form_Load() {
    RunGuarded(kModule, QStringLiteral("Form_Load"), [&] {
        setWindowTitle(WindowTitle);
        // The opener's check is not enough: this screen rewrites what every lab transfer relies on.
        if (GetAccessLevel(kModule, true, true, true) < 4) {
            RefuseByLevel(kModule);
            // Neither the query nor the columns are set up after a refusal. The edit paths test
            // this flag before they touch the record set, and showEvent closes the screen.
            mAccessDenied = true;
            return;
        }
        // The query has to come first, since RenderColumns ends by walking the open record set.
        fill_grdResults();
        RenderColumns();
    });
}

void frmInterfaceGridView::showEvent(QShowEvent* event) {
    Screen::showEvent(event);
    // Unloading waits for the event loop, so that the screen isn't closed from inside its own show
    // event.
    if (mAccessDenied) QTimer::singleShot(0, this, [this] { Unload(); });
}

void frmInterfaceGridView::fill_grdResults() {
    RunGuarded(kModule, QStringLiteral("fill_grdResults"), [&] {
        Recordset& rs = rows();
        if (rs.isOpen()) {
            // An edit still pending from before is dropped, not written, and has to be ended
            // before the record set is closed.
            if (rs.EditMode() != adEditNone) rs.CancelUpdate();
            rs.Close();
        }
        // Any TableType outside 0 to 4, with 5 among them, reads the list of ignored codes.
        const int type = TableType >= 0 && TableType <= 4 ? TableType : 5;
        DE1().Commands(kCommand).CommandText = QString::fromLatin1(kTableTypes[type].sql);
        DE1().Execute(kCommand);
    });
}

void frmInterfaceGridView::RenderColumns() {
    RunGuarded(kModule, QStringLiteral("RenderColumns"), [&] {
        mColumns.clear();
        for (const ColumnSpec& spec : kColumns) {
            if (spec.tableType != TableType) continue;
            GridColumn column;
            column.field = QString::fromLatin1(spec.field);
            column.shown = spec.caption != nullptr;
            column.caption = column.shown ? QString::fromLatin1(spec.caption) : QString();
            column.twips = spec.twips;
            column.hasList = spec.list != ListKind::None;
            // Has a meaning only together with hasList. Timing is the one list that also takes
            // typed text.
            column.onlyListed = spec.list != ListKind::Timings;
            // LabFields matches neither branch, so its list stays empty until fill_LabName runs at
            // the end of this method.
            if (spec.list == ListKind::Timings) {
                for (const char* timing : {"PRE-DOSE", "POST-DOSE", "RANDOM"})
                    column.list.emplace_back(QString::fromLatin1(timing), QString::fromLatin1(timing));
            } else if (const char* sql = listSql(spec.list)) {
                const PgResult entries = DE1().CNN1.exec(QString::fromLatin1(sql));
                // Each entry is a pair of stored value and shown text; outside the blood gas types
                // both are the same.
                const bool described = spec.list == ListKind::BloodGasTypes;
                for (int r = 0; r < entries.rows(); ++r)
                    column.list.emplace_back(NullToString(entries.value(r, 0)),
                                             NullToString(entries.value(r, described ? 1 : 0)));
            }
            mColumns.push_back(std::move(column));
        }
        // The stamp fields come after the columns of the type, so column 0 remains the hospital
        // code.
        for (const char* stamp : {"UpdatedBy", "UpdatedOn"}) {
            GridColumn column;
            column.field = QString::fromLatin1(stamp);
            mColumns.push_back(std::move(column));
        }

        mShowing = true;
        grdResults->clear();
        // The count is set before the captions, since labels reach only columns that exist.
        // clear() has removed the old headers along with the cells.
        grdResults->setColumnCount(int(mColumns.size()));
        QStringList captions;
        for (const GridColumn& c : mColumns) captions << c.caption;
        grdResults->setHorizontalHeaderLabels(captions);
        for (int c = 0; c < int(mColumns.size()); ++c) {
            grdResults->setColumnHidden(c, !mColumns[size_t(c)].shown);
            if (mColumns[size_t(c)].shown) grdResults->setColumnWidth(c, twipsToPixels(mColumns[size_t(c)].twips));
        }
        mShowing = false;
        showRows();
        // The choices for LabName depend on the lab type of the current row, so they can be read
        // only once showRows has settled which row that is.
        if (TableType == 0) fill_LabName();
    });
}

int frmInterfaceGridView::columnOf(const QString& field) const {
    for (int c = 0; c < int(mColumns.size()); ++c)
        if (mColumns[size_t(c)].field.compare(field, Qt::CaseInsensitive) == 0) return c;
    return -1;
}

// Gives the grid row of the current record, or -1 when the record set is closed, empty or past
// either end. AbsolutePosition counts from 1, so position 3 is row 2. A row being added is the
// last grid row, because btnAdd_Click appends it there.
int frmInterfaceGridView::currentRow() {
    Recordset& rs = rows();
    if (!rs.isOpen()) return -1;
    if (rs.EditMode() == adEditAdd) return grdResults->rowCount() - 1;
    if (rs.RecordCount() <= 0 || rs.eof() || rs.bof()) return -1;
    return int(rs.AbsolutePosition()) - 1;
}

QVariant frmInterfaceGridView::cellValue(const QString& field) {
    if (currentRow() < 0) return {};
    return rows().field(field).Value();
}

// Stores empty text as null, so that a missing value has one form. It runs neither the checks nor
// the links of changeCell, which lets the linking methods set fields without starting another
// round.
void frmInterfaceGridView::setCellValue(const QString& field, const QVariant& value) {
    rows().field(field).setValue(isEmptyValue(value) ? QVariant() : value);
}

// Copies the record set's current record into the given grid row; the caller has to make sure that
// the two belong together. The shown text may come from the column's list, while UserRole keeps
// the stored value.
void frmInterfaceGridView::showRow(int gridRow) {
    Recordset& rs = rows();
    for (int c = 0; c < int(mColumns.size()); ++c) {
        const GridColumn& column = mColumns[size_t(c)];
        const QVariant value = rs.field(column.field).Value();
        QString shown = VbText(value);
        if (column.hasList)
            for (const auto& [entry, text] : column.list)
                if (entry.compare(shown, Qt::CaseInsensitive) == 0) shown = text;
        // An item is updated in place: a cell editor may still be open on it.
        QTableWidgetItem* item = grdResults->item(gridRow, c);
        if (!item) {
            item = new QTableWidgetItem;
            grdResults->setItem(gridRow, c, item);
        }
        item->setText(shown);
        item->setData(Qt::UserRole, value);
    }
}

// mShowing is a plain flag, not a counter. Calling this while another method holds the flag would
// end that method's protection early.
void frmInterfaceGridView::showCurrentRow() {
    const int row = currentRow();
    if (row < 0) return;
    mShowing = true;
    showRow(row);
    mShowing = false;
}

void frmInterfaceGridView::showRows() {
    Recordset& rs = rows();
    mShowing = true;
    // Remembered because the loop below moves the record set past its last record. Without a
    // current record the first one is taken.
    const long position = rs.RecordCount() > 0 && !rs.eof() && !rs.bof() ? rs.AbsolutePosition() : 1;
    grdResults->setRowCount(0);
    if (rs.RecordCount() > 0) {
        grdResults->setRowCount(int(rs.RecordCount()));
        int r = 0;
        for (rs.MoveFirst(); !rs.eof(); rs.MoveNext()) showRow(r++);
        rs.setAbsolutePosition(std::min<long>(position, rs.RecordCount()));
        // The selection follows the record set, so that grid and record set are on the same row
        // before mShowing is released.
        grdResults->setCurrentCell(int(rs.AbsolutePosition()) - 1, 0);
    }
    mShowing = false;
}

bool frmInterfaceGridView::moveToRow(int row) {
    if (mAccessDenied || row == currentRow()) return true;
    // The pending row has to be written while the record set is still on it. A refusal ends the
    // move here, with nothing changed.
    if (!storeCurrentRow()) return false;
    Recordset& rs = rows();
    if (row < 0 || row >= rs.RecordCount()) return false;
    // Read after storing, as the row to return to if the new row's field list can't be read.
    const int from = currentRow();
    rs.setAbsolutePosition(row + 1);
    // The row's lab names could not be read: the grid stays on the row it was on.
    bool filled = true;
    // fill_LabName can fail in two ways: it returns false when its guarded body stopped short, or
    // it lets an exception through. Both put the record set back on the row it came from; the grid
    // has not been moved yet.
    try {
        if (TableType == 0) filled = fill_LabName();
    } catch (...) {
        if (from >= 0) rs.setAbsolutePosition(from + 1);
        throw;
    }
    if (!filled) {
        if (from >= 0) rs.setAbsolutePosition(from + 1);
        return false;
    }
    mShowing = true;
    grdResults->setCurrentCell(row, std::max(grdResults->currentColumn(), 0));
    mShowing = false;
    return true;
}

// ---- cell changes ----------------------------------------------------------------------

bool frmInterfaceGridView::beforeColUpdate(int col, const QVariant& value) {
    // On while btnDelete_Click cancels a pending edit: putting old values back is no input to
    // check.
    if (mSuppressColumnEvents) return true;
    mUpdateRefused = false;
    if (isNameTransTable()) {
        // In the name translation tables the code is the one thing checked here; the reserved
        // codes below concern the LabNames types.
        if (col == 0 && !ValidateHISCode(VbText(value))) return false;
        return true;
    }
    if (TableType < 0 || TableType > 5) return true;
    // When another column changes, the row's present code decides whether the row may be edited.
    const QString labType = col == 0 ? VbText(value) : VbText(cellValue(QStringLiteral("LabType")));
    if (col == 0 && !ValidateHISCode(labType)) return false;
    // A reserved row keeps its code too: it may neither be renamed nor edited.
    const QString stored = VbText(rows().field(QStringLiteral("LabType")).OriginalValue());
    const QString reserved = isReservedCode(labType) ? labType : isReservedCode(stored) ? stored : QString();
    if (!reserved.isEmpty()) {
        MsgBox(QStringLiteral("The HIS Code '") + reserved.trimmed() + QStringLiteral("' is reserved and can not be edited."),
               vbOKOnly);
        return false;
    }
    return true;
}

// Takes an editor's value into the record set: it brings the value into its stored form, checks
// it, sets the field, lets the dependent fields follow and redraws the row. It returns true only
// when the value was stored in the pending row; nothing is written to the database yet.
bool frmInterfaceGridView::changeCell(int col, const QVariant& value) {
    bool accepted = false;
    RunGuarded(kModule, QStringLiteral("grdResults_BeforeColUpdate"), [&] {
        if (mAccessDenied || col < 0 || col >= int(mColumns.size()) || currentRow() < 0) return;
        const GridColumn& column = mColumns[size_t(col)];
        QVariant newValue = isEmptyValue(value) ? QVariant() : value;
        // A typed hospital code is stored without the blanks around it.
        if (!newValue.isNull() && column.field.compare(codeField(), Qt::CaseInsensitive) == 0) {
            const QString code = TypedCode(VbText(newValue));
            newValue = code.isEmpty() ? QVariant() : QVariant(code);
        }
        // A binding list accepts its own entries only, whatever their letter case. Clearing the
        // cell passes here, and the check for required cells catches it when the row is stored.
        if (column.hasList && column.onlyListed && !newValue.isNull()) {
            const bool listed = std::any_of(column.list.begin(), column.list.end(), [&](const auto& entry) {
                return entry.first.compare(VbText(newValue), Qt::CaseInsensitive) == 0;
            });
            if (!listed) {
                showCurrentRow();
                return;
            }
        }
        if (!beforeColUpdate(col, newValue)) {
            // Set after the call, because beforeColUpdate resets the flag at its start.
            mUpdateRefused = true;
            showCurrentRow();
            return;
        }
        // The field is set before afterColUpdate runs, since the linking methods read the new
        // value from the record set.
        setCellValue(column.field, newValue);
        afterColUpdate(col);
        showCurrentRow();
        accepted = true;
    });
    return accepted;
}

void frmInterfaceGridView::afterColUpdate(int col) {
    if (mSuppressColumnEvents) return;
    const QString field = mColumns[size_t(col)].field;
    if (TableType == 0) {
        if (field.compare(QLatin1String("SpecType"), Qt::CaseInsensitive) == 0) {
            // The order matters. The new lab type decides the list, its first entry becomes the
            // LabName, and LabTableLinking may clear that again when the type has no form.
            // DescriptionLinking comes last because it looks up whatever LabName is left.
            fill_LabName();
            const auto& fields = mColumns[size_t(columnOf(QStringLiteral("LabName")))].list;
            setCellValue(QStringLiteral("LabName"), fields.empty() ? QVariant() : QVariant(fields.front().first));
            LabTableLinking();
            DescriptionLinking();
        } else if (field.compare(QLatin1String("LabName"), Qt::CaseInsensitive) == 0) {
            DescriptionLinking();
        }
    } else if (TableType >= 1 && TableType <= 5) {
        // Runs after a change in any column of these types, so the fixed fields are also set when
        // only the hospital code has been typed.
        LabTableLinking();
    }
}

bool frmInterfaceGridView::fill_LabName() {
    bool filled = false;
    RunGuarded(kModule, QStringLiteral("fill_LabName"), [&] {
        const int col = columnOf(QStringLiteral("LabName"));
        // Without a LabName column, or with a list that already fits the lab type, there is
        // nothing to read and the answer is true. It turns false again just before the queries, so
        // a read that breaks off reports a failure.
        filled = true;
        if (col < 0) return;
        const QString specType = NullToString(cellValue(QStringLiteral("SpecType")));
        if (specType == mLastLabNameSpecType) return;
        // Read before the list changes: a failed read keeps the list as it was.
        filled = false;
        std::vector<std::pair<QString, QString>> names;
        // Special labs offer the exam IDs and other types the fields of the form with that
        // description. A row without a lab type gets an empty list.
        if (specType.toLower() != QLatin1String("special lab")) {
            if (!specType.isEmpty()) {
                const PgResult fields = DE1().CNN1.exec(
                    QStringLiteral("SELECT Field FROM InterfaceStandardFields WHERE FormDescription = $1 ORDER BY Form, Field"),
                    {specType});
                for (int r = 0; r < fields.rows(); ++r)
                    names.emplace_back(NullToString(fields.value(r, 0)), NullToString(fields.value(r, 0)));
            }
        } else {
            const PgResult exams = DE1().CNN1.exec(
                QStringLiteral("SELECT SpecialExamID as Field FROM SpecialLabExamCodes ORDER BY SpecialExamID"));
            for (int r = 0; r < exams.rows(); ++r)
                names.emplace_back(NullToString(exams.value(r, 0)), NullToString(exams.value(r, 0)));
        }
        // List and remembered lab type change together, and only after a complete read; otherwise
        // the test above would take an old list for the right one.
        mColumns[size_t(col)].list = std::move(names);
        mLastLabNameSpecType = specType;
        filled = true;
    });
    return filled;
}

void frmInterfaceGridView::DescriptionLinking() {
    RunGuarded(kModule, QStringLiteral("DescriptionLinking"), [&] {
        const QString specType = NullToString(cellValue(QStringLiteral("SpecType")));
        if (specType.isEmpty()) return;
        const QVariant labName = cellValue(QStringLiteral("LabName"));
        // Special labs take their description from the exam codes, other types from the interface
        // fields. lookup also gives no value for an empty LabName.
        const std::optional<QVariant> description =
            specType.toLower() != QLatin1String("special lab")
                ? lookup(QStringLiteral("SELECT FieldDescription FROM InterfaceStandardFields WHERE Field = $1 "
                                        "ORDER BY Form LIMIT 1"),
                         labName)
                : lookup(QStringLiteral("SELECT SpecialExamName as FieldDescription FROM SpecialLabExamCodes "
                                        "WHERE SpecialExamID = $1"),
                         labName);
        // Without a matching field the description the row has stays.
        if (description) setCellValue(QStringLiteral("LabDescr"), NullToString(*description).left(kDescriptionLength));
    });
}

// Fills the fields that follow from the user's choice, most of them in hidden columns. The values
// go into the pending row and are written when it is stored.
void frmInterfaceGridView::LabTableLinking() {
    RunGuarded(kModule, QStringLiteral("LabTableLinking"), [&] {
        auto set = [&](const char* field, const QVariant& value) { setCellValue(QString::fromLatin1(field), value); };
        switch (TableType) {
        case 0: {
            const auto form = lookup(QStringLiteral("SELECT DISTINCT Form FROM InterfaceStandardFields WHERE FormDescription = $1"),
                                     cellValue(QStringLiteral("SpecType")));
            // A lab type without a form clears LabName, and because that field is required the row
            // then can't be stored.
            if (form) set("LabTable", *form);
            else set("LabName", {});
            break;
        }
        // Both values are fixed for this type. The type's query selects by LabTable, so a row
        // without it would not be listed at the next read.
        case 1:
            set("PelidraFieldName", QStringLiteral("BGType"));
            set("LabTable", QStringLiteral("frmBloodGas"));
            break;
        case 2: {
            // A medication that isn't found leaves LabName null rather than keeping the code of
            // the one chosen before.
            const auto code = lookup(QStringLiteral("SELECT DISTINCT Code FROM MedicationCodesGeneral WHERE CodeDescription = $1"),
                                     cellValue(QStringLiteral("LabDescr")));
            set("LabName", code ? *code : QVariant());
            set("LabTable", QStringLiteral("frmMedLevel"));
            set("SpecType", QStringLiteral("MedLevel"));
            break;
        }
        case 3:
            set("PelidraFieldName", QStringLiteral("DSSource"));
            set("LabTable", QStringLiteral("frmDrugScreen"));
            break;
        case 4: {
            const QString substance = NullToString(cellValue(QStringLiteral("LabDescr"))).trimmed();
            // The added list entry stands for the specimen's source and has no code to look up;
            // the other substances store their ToxScreenCodeID as LabName.
            if (substance.compare(QLatin1String("SPECIMEN"), Qt::CaseInsensitive) == 0) {
                set("LabName", QStringLiteral("Source"));
            } else {
                const auto code = lookup(QStringLiteral("SELECT DISTINCT ToxScreenCodeID FROM ToxScreenCodes WHERE Description = $1"),
                                         substance);
                set("LabName", code ? *code : QVariant());
            }
            set("LabTable", QStringLiteral("frmDrugScreen"));
            set("SpecType", QStringLiteral("Drug Screen"));
            break;
        }
        case 5:
            // All four fields get the same word; the one in LabTable is what the query for ignored
            // codes selects by.
            for (const char* field : {"LabTable", "LabName", "LabDescr", "SpecType"}) set(field, QStringLiteral("Ignore"));
            break;
        default: break;
        }
    });
}

// ---- checks ----------------------------------------------------------------------------

bool frmInterfaceGridView::ValidateHISCode(const QString& code) {
    // Turns true only for the row's own code or for a code found in neither table. A check that
    // breaks off therefore counts as a refusal.
    bool valid = false;
    RunGuarded(kModule, QStringLiteral("ValidateHISCode"), [&] {
        if (TypedCode(code).isEmpty()) {
            MsgBox(QStringLiteral("Please enter a valid Hospital Code"), vbOKOnly);
            return;
        }
        // The row keeps its own code, whatever blanks surround it and in whatever letter case.
        const QString stored = currentRow() >= 0 ? NullToString(rows().field(codeField()).OriginalValue()) : QString();
        if (!stored.isEmpty() && SameCodeText(stored, code)) {
            valid = true;
            return;
        }
        const QString typed = TypedCode(code);
        // Measured without the surrounding blanks: 50 characters pass and 51 are refused, before
        // the database is asked.
        if (typed.size() > kHospitalCodeLength) {
            MsgBox(QStringLiteral("The Hospital Code may be at most %1 characters long; '%2' has %3.")
                       .arg(kHospitalCodeLength)
                       .arg(typed.left(kHospitalCodeLength) + QStringLiteral("..."))
                       .arg(typed.size()),
                   vbOKOnly);
            return;
        }
        // A code may be used only once across both tables, whichever type is on screen. The left
        // joins keep codes whose LabTable has no entry in ListAllLabs; these come back without a
        // lab name.
        const PgResult used = DE1().CNN1.exec(
            QStringLiteral("select LabNames.LabType AS HISCODE, ListAllLabs.labname as LabName, ListAllLabs.formname as Form "
                           "from LabNames LEFT JOIN ListAllLabs on ListAllLabs.formname = LabNames.LabTable "
                           "WHERE ") +
                SameCodeKey(QStringLiteral("LabNames.LabType")) +
                QStringLiteral(" UNION select InterfacelabNameTrans.ForeignLabID as HISCODE, ListAllLabs.labname as "
                               "LabName, ListAllLabs.formname as Form from InterfaceLabNameTrans LEFT JOIN ListAllLabs on "
                               "ListAllLabs.formname = InterfaceLabNameTrans.LabTable WHERE ") +
                SameCodeKey(QStringLiteral("InterfacelabNameTrans.ForeignLabID")),
            {code});
        if (used.rows() == 0) {
            valid = true;
            return;
        }
        // Only the first match is named. One without a lab name is reported as "Ignored", unless
        // its form is the special exam form.
        QString kind;
        if (NullToString(used.value(0, 2)).trimmed().toLower() == QLatin1String("frmspecialexam"))
            kind = QStringLiteral("Special");
        else if (!NullToString(used.value(0, 1)).isEmpty())
            kind = NullToString(used.value(0, 1));
        else
            kind = QStringLiteral("Ignored");
        MsgBox(QStringLiteral("The HIS Code ") + typed + QStringLiteral(" has already been used to translate a ") +
                   kind + QStringLiteral(" Lab. Please choose a new Hospital Code."),
               vbOKOnly);
    });
    return valid;
}

// Returns the index in kRequired of the first required field that is empty or blank in the current
// row, or -1. The index lets each caller pick its own wording.
int frmInterfaceGridView::emptyRequiredCell() {
    for (int i = 0; i < int(std::size(kRequired)); ++i) {
        const Required& r = kRequired[i];
        if (r.tableType == TableType && NullToString(cellValue(QString::fromLatin1(r.field))).trimmed().isEmpty())
            return i;
    }
    return -1;
}

// The same test as requiredCellsFilled; the wording differs only for the LabName of type 0.
bool frmInterfaceGridView::ValidateQXLFields() {
    const int empty = emptyRequiredCell();
    if (empty >= 0) MsgBox(QString::fromLatin1(kRequired[empty].fieldsMessage), vbOKOnly);
    return empty < 0;
}

bool frmInterfaceGridView::requiredCellsFilled() {
    const int empty = emptyRequiredCell();
    if (empty >= 0) MsgBox(QString::fromLatin1(kRequired[empty].rowMessage), vbOKOnly);
    return empty < 0;
}

// The last step before a write: it checks the code and the required fields, then sets the stamps.
// The stamps are left alone on a refusal, so a refused row doesn't look updated.
bool frmInterfaceGridView::Edit_BeforeUpdate() {
    mUpdateRefused = false;
    Recordset& rs = rows();
    if (!rs.isOpen() || rs.EditMode() == adEditNone) return true;
    const bool ok = ValidateHISCode(NullToString(cellValue(codeField()))) && ValidateQXLFields();
    if (!ok) {
        grdResults->setFocus();
        mUpdateRefused = true;
        return false;
    }
    setCellValue(QStringLiteral("UpdatedBy"), gUserID);
    setCellValue(QStringLiteral("UpdatedOn"), GetServerDateTime());
    return true;
}

// ---- storing ----------------------------------------------------------------------------

bool frmInterfaceGridView::storeCurrentRow() {
    Recordset& rs = rows();
    // True means that nothing is pending and the caller may leave the row. False means that the
    // user has been told why and the edit is still there.
    if (mAccessDenied || !rs.isOpen() || rs.EditMode() == adEditNone) return true;
    mUpdateRefused = false;
    // Required cells are checked before the code here, so an empty cell is reported with the row
    // check's wording first.
    if (!requiredCellsFilled() || !Edit_BeforeUpdate()) {
        mUpdateRefused = true;
        return false;
    }
    return writeCurrentRow();
}

bool frmInterfaceGridView::writeCurrentRow() {
    bool written = false;
    RunGuarded(kModule, QStringLiteral("grdResults_BeforeUpdate"), [&] {
        Recordset& rs = rows();
        // Gathered before Update, while the edit mode and the original values still tell what has
        // changed.
        AuditRow audit = Audit_Change();
        std::optional<QString> refusal;
        {
            // The block ends the transaction before a refusal is shown. Row and audit entry are
            // committed together, so an error in writeAudit also keeps the row from being stored.
            LabTransaction transaction;
            refusal = databaseRefusal([&] { rs.Update(); });
            if (!refusal) {
                // A new translation gets its key from the database only now.
                if (audit.keyValues.isEmpty() && isNameTransTable()) {
                    const QString key = VbText(rs.field(QStringLiteral("LabEntryID")).Value());
                    audit.keyValues = key;
                    audit.keyLiterals = QStringLiteral("LabEntryID: ") + key + QLatin1Char(' ');
                }
                writeAudit(audit);
                transaction.commit();
            }
        }
        if (refusal) {
            tellRefusal(*refusal);
            return;
        }
        // Reached only after the commit, so a refused write doesn't mark the tables as updated.
        SetLastORUTransTableUpdate();
        showCurrentRow();
        written = true;
    });
    return written;
}

// Runs the write and turns two kinds of error into text for the user: a concurrency conflict, and
// SQLSTATE class 23, the integrity violations, such as 23505 for a duplicate key. Other errors go
// on to the caller.
std::optional<QString> frmInterfaceGridView::databaseRefusal(const std::function<void()>& write) {
    try {
        write();
        return std::nullopt;
    } catch (const RuntimeError& e) {
        // Another workstation changed, removed or took the row meanwhile: the
        // row stays with its edits and the user is told why.
        const bool refused = e.number() == dberr::ConcurrencyConflict || e.sqlState().startsWith(QLatin1String("23"));
        if (!refused) throw;
        return e.description();
    }
}

// Told only after the write's transaction has rolled back, so that no row
// stays held while the box is up.
void frmInterfaceGridView::tellRefusal(const QString& refusal) {
    MsgBox(refusal, vbOKOnly);
    grdResults->setFocus();
    mUpdateRefused = true;
}

// Collects the key and the changed fields of the pending row. Each change adds the field's name,
// the old value and the new value, each followed by kAuditSeparator.
frmInterfaceGridView::AuditRow frmInterfaceGridView::Audit_Change() {
    Recordset& rs = rows();
    const bool adding = rs.EditMode() == adEditAdd;
    AuditRow row;
    const QString keyField = auditKeyField();
    auto entry = [&](const QString& name, const QString& before, const QString& after) {
        row.listchanges += name + kAuditSeparator + before + kAuditSeparator + after + kAuditSeparator;
    };
    for (int i = 0; i < rs.FieldCount(); ++i) {
        Field f = rs.field(i);
        const QString name = f.Name();
        if (isStampField(name)) continue;
        const QVariant pending = f.Value();
        // A new row has nothing stored, so each field that has been filled counts as changed.
        const QVariant stored = adding ? QVariant() : f.OriginalValue();
        const bool changed = isEmptyValue(stored) != isEmptyValue(pending) ||
                             (!isEmptyValue(stored) && auditText(stored) != auditText(pending));
        // The key goes into its own audit columns. For a new translation it is still empty here,
        // and writeCurrentRow adds it after the update.
        if (name.compare(keyField, Qt::CaseInsensitive) == 0) {
            row.keyValues += VbText(pending);
            row.keyLiterals += name + QStringLiteral(": ") + VbText(pending) + QLatin1Char(' ');
            // A renamed code keeps its old name in the trail.
            if (!adding && !isEmptyValue(stored) && changed) entry(name, auditText(stored), auditText(pending));
            continue;
        }
        if (!changed) continue;
        // A null on either side reads as False here, so a True on a new row is listed as a change
        // from False to True.
        if (pending.typeId() == QMetaType::Bool || stored.typeId() == QMetaType::Bool)
            entry(name, stored.toBool() ? QStringLiteral("True") : QStringLiteral("False"),
                  pending.toBool() ? QStringLiteral("True") : QStringLiteral("False"));
        else if (isEmptyValue(stored))
            entry(name, QStringLiteral(" "), auditText(pending));
        else if (isEmptyValue(pending))
            entry(name, auditText(stored), QStringLiteral(" "));
        else
            entry(name, auditText(stored), auditText(pending));
    }
    // Without listed changes the type stays empty, which makes writeAudit skip the row.
    row.type = row.listchanges.trimmed().isEmpty() ? QString() : adding ? QStringLiteral("Ins") : QStringLiteral("Chg");
    return row;
}

// Works on the original values, so the trail shows the row as it was stored. Each entry has a name
// and one value, as a deleted row has no new one.
frmInterfaceGridView::AuditRow frmInterfaceGridView::Audit_Delete() {
    Recordset& rs = rows();
    AuditRow row;
    row.type = QStringLiteral("Del");
    const QString keyField = auditKeyField();
    for (int i = 0; i < rs.FieldCount(); ++i) {
        Field f = rs.field(i);
        const QString name = f.Name();
        if (isStampField(name)) continue;
        const QVariant stored = f.OriginalValue();
        if (name.compare(keyField, Qt::CaseInsensitive) == 0) {
            row.keyValues += VbText(stored);
            row.keyLiterals += name + QStringLiteral(": ") + VbText(stored) + QLatin1Char(' ');
            continue;
        }
        const QString text = stored.typeId() == QMetaType::Bool ? (stored.toBool() ? QStringLiteral("True") : QStringLiteral("False"))
                             : isEmptyValue(stored)              ? QStringLiteral(" ")
                                                                 : auditText(stored);
        row.listchanges += name + kAuditSeparator + text + kAuditSeparator;
    }
    return row;
}

// Both callers have a LabTransaction open, so the entry stands or falls with the row it describes.
void frmInterfaceGridView::writeAudit(const AuditRow& row) {
    if (!gAuditTrailOn || row.type.isEmpty()) return;
    DE1().CNN1.Execute(QStringLiteral("insert into AuditTrail (TableName, PatientID, updateDateTime, UpdateUser, UpdateType, "
                                      "listchanges, tableKey, TableKeyLiterals) values ($1, $2, $3, $4, $5, $6, $7, $8)"),
                       {isNameTransTable() ? QStringLiteral("InterfaceLabNameTrans") : QStringLiteral("LabNames"),
                        gCurrentPatientID, GetServerDateTime(), gUserID, row.type, row.listchanges, row.keyValues,
                        row.keyLiterals});
}

// ---- buttons -----------------------------------------------------------------------------

void frmInterfaceGridView::btnAdd_Click() {
    RunGuarded(kModule, QStringLiteral("btnAdd_Click"), [&] {
        if (mAccessDenied) return;
        mUpdateRefused = false;
        Recordset& rs = rows();
        // An unfinished new row skips requiredCellsFilled, so an empty code is reported before an
        // empty field, and the field message is the one from ValidateQXLFields.
        if (rs.EditMode() == adEditAdd) {
            if (!Edit_BeforeUpdate() || !writeCurrentRow()) return;
        } else if (!storeCurrentRow()) {
            return;
        }
        // The record set begins the new record first; then the grid gets one more row, which is
        // the row currentRow() gives while adding. showRow fills it from the new record.
        rs.AddNew();
        mShowing = true;
        const int row = grdResults->rowCount();
        grdResults->setRowCount(row + 1);
        showRow(row);
        grdResults->setCurrentCell(row, 0);
        mShowing = false;
        if (TableType == 0) fill_LabName();
        grdResults->setFocus();
    });
}

void frmInterfaceGridView::btnDelete_Click() {
    RunGuarded(kModule, QStringLiteral("btnDelete_Click"), [&] {
        if (mAccessDenied) return;
        Recordset& rs = rows();
        if (rs.EditMode() == adEditAdd) {
            // Never written: dropped without a question or an audit row.
            if (QTableWidgetItem* item = grdResults->currentItem()) grdResults->closePersistentEditor(item);
            // showRows rebuilds the grid from the record set, which removes the extra line that
            // btnAdd_Click appended.
            rs.CancelUpdate();
            showRows();
            return;
        }
        if (rs.RecordCount() <= 0) {
            MsgBox(QStringLiteral("The translation table is already empty"), vbOKOnly);
            return;
        }
        if (currentRow() < 0) {
            MsgBox(QStringLiteral("No translation map to delete.  Please select one"), vbOKOnly);
            return;
        }
        const QString code = TypedCode(NullToString(cellValue(codeField()))).toLower();
        if (isReservedCode(code)) {
            MsgBox(QStringLiteral("The HIS Code '") + code + QStringLiteral("' is reserved and can not be removed."), vbOKOnly);
            return;
        }
        if (MsgBox(QStringLiteral("Are you sure you want to delete this translation map?"), vbYesNo) != vbYes) return;
        // Pending edits are dropped only after the user has agreed. The column checks are off
        // meanwhile, so that they raise no messages about values being put back.
        if (rs.EditMode() != adEditNone) {
            mSuppressColumnEvents = true;
            rs.CancelUpdate();
            mSuppressColumnEvents = false;
        }
        // Taken before the delete, while the record's fields can still be read.
        const AuditRow audit = Audit_Delete();
        std::optional<QString> refusal;
        {
            LabTransaction transaction;
            // The audit entry is written ahead of the delete; when the delete is refused, the
            // missing commit discards the entry as well.
            writeAudit(audit);
            refusal = databaseRefusal([&] { rs.Delete(); });
            if (!refusal) transaction.commit();
        }
        if (refusal) {
            tellRefusal(*refusal);
            return;
        }
        SetLastORUTransTableUpdate();
        // The deleted record can't stay current, so the list starts again at its first row.
        if (rs.RecordCount() > 0) rs.MoveFirst();
        showRows();
    });
}

void frmInterfaceGridView::btnPrint_Click() {
    Recordset& rs = rows();
    if (!rs.isOpen() || rs.RecordCount() <= 0) {
        MsgBox(QStringLiteral("Nothing to print"), vbOKOnly);
        return;
    }
    mUpdateRefused = false;
    // Stored first, so that the sheet never shows an edit that the checks or the database would
    // refuse.
    if (!storeCurrentRow()) return;
    // The shown columns of every row, on pages with half-inch margins.
    DataGrid sheet;
    std::vector<DataGrid::Column> columns;
    std::vector<int> shown;
    for (int c = 0; c < int(mColumns.size()); ++c) {
        if (!mColumns[size_t(c)].shown) continue;
        DataGrid::Column column;
        column.caption = mColumns[size_t(c)].caption;
        column.width = twipsToPixels(mColumns[size_t(c)].twips);
        columns.push_back(column);
        shown.push_back(c);
    }
    sheet.setColumns(std::move(columns));
    std::vector<DataGrid::Row> lines;
    for (int r = 0; r < grdResults->rowCount(); ++r) {
        DataGrid::Row line;
        // Prints the texts as the grid shows them, so a blood gas type appears with its
        // description and not its code.
        for (int c : shown) line << (grdResults->item(r, c) ? grdResults->item(r, c)->text() : QString());
        lines.push_back(line);
    }
    sheet.setRows(std::move(lines));
    sheet.setPrintLayout(QPageLayout::Portrait, QMarginsF(36, 36, 36, 36));
    // A cancelled dialog and a failed print get the same one message.
    QPrinter& printer = RunPrinter();
    printer.setPageOrientation(QPageLayout::Portrait);
    bool printed = ui().ChoosePrinter(printer);
    if (printed) {
        printer.setDocName(windowTitle());
        // A run that paints no page counts as failed, just like a cancelled dialog.
        printed = sheet.paintPages(printer, windowTitle()) > 0;
    }
    if (!printed) MsgBox(QStringLiteral("There was a problem printing or the print job was cancelled"), vbOKOnly);
}

void frmInterfaceGridView::btnClose_Click() {
    mUpdateRefused = false;
    // The screen stays open while the pending row can't be stored, so the edit isn't lost.
    if (!storeCurrentRow()) return;
    Unload();
}

void frmInterfaceGridView::grdResults_EnterKey() {
    Recordset& rs = rows();
    if (rs.EditMode() == adEditNone) return;
    // Written first, then every row is read again as the database holds it.
    if (!Edit_BeforeUpdate() || !writeCurrentRow()) return;
    // The place in the list is kept, not the record: after a renamed code the sort order may put
    // another row there. The clamp covers a shorter list, so position 7 with 5 rows left becomes
    // 5.
    const long position = rs.AbsolutePosition();
    rs.Requery();
    if (rs.RecordCount() > 0) rs.setAbsolutePosition(std::clamp<long>(position, 1, rs.RecordCount()));
    // Forgotten so that fill_LabName reads the fields again for a row with a lab type, even when
    // the type is the same as before.
    mLastLabNameSpecType.clear();
    showRows();
    if (TableType == 0) fill_LabName();
}

bool frmInterfaceGridView::eventFilter(QObject* watched, QEvent* event) {
    // Enter in the grid itself; an Enter that an open cell editor passes on
    // has only finished that cell.
    if (watched == grdResults && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Open cell editors are direct children of the grid's viewport, so a visible child there
        // means that a cell is being edited.
        const QList<QWidget*> editors = grdResults->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        const bool editing = std::any_of(editors.begin(), editors.end(), [](QWidget* w) { return w->isVisible(); });
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !editing)
            RunGuarded(kModule, QStringLiteral("grdResults_KeyPress"), [&] { grdResults_EnterKey(); });
    }
    // The key press is not consumed here; the base class decides what happens to it.
    return Screen::eventFilter(watched, event);
}

void frmInterfaceGridView::cmdHelp_Click() {
    const QString topic = TableType >= 0 && TableType <= 5 ? QString::fromLatin1(kTableTypes[TableType].helpTopic) : QString();
    ShowHelpTopic(std::intptr_t(winId()), HelpFilePath(), 0, topic);
}

// Opens one translation table as a modal screen that lives only for this call. TableType and title
// are set before Form_Load, which reads both. After a refused access the screen is still shown,
// and its show event then closes it.
void ShowTranslationTable(std::int32_t tableType) {
    frmInterfaceGridView screen;
    screen.TableType = tableType;
    if (tableType >= 0 && tableType <= 5) screen.WindowTitle = QString::fromLatin1(kTableTypes[tableType].title);
    screen.Form_Load();
    ui().ShowModal(screen);
}

// A screen created through the registry gets the title of the first table; TableType keeps its
// default, and loading is left to whoever opens the screen.
void registerInterfaceGridView() {
    RegisterScreen(kModule, [] {
        auto screen = std::make_unique<frmInterfaceGridView>();
        screen->WindowTitle = QString::fromLatin1(kTableTypes[0].title);
        return screen;
    });
}

} // namespace tavrel
