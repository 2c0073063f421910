/*
 * Lists the rows of the code table that gCodeTableKey names and passes add, edit and delete on to
 * an editor or to the delete routine. Loading finds the table's catalogue entry, builds the grid
 * columns and the select statement from it, runs the statement into the shared record set of the
 * table's command and binds the grid to that. Editors and deletes work on the current row of this
 * same record set, so edit and delete first move it to the row chosen in the grid. Afterwards the
 * list is read again with the kept statement and sort.
 */
#include "codes/frmCodesHeader.h"

#include "codes/frmCodeRowDetail.h"

#include "codes/CodeDeleteChecks.h"
#include "codes/CodeTableDelete.h"
#include "codes/frmCodeRowDetail.h"
#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/ScreenRegistry.h"
#include "core/SiteSettings.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"
#include "host/HostScreens.h"
#include "platform/UiSeam.h"
#include "platform/WindowsColor.h"
#include "shell/modCallForms.h"
#include "startup/modLogin.h"

#include <QSignalBlocker>
#include <QScopeGuard>
#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace tavrel {

namespace {

const QString kModule = QStringLiteral("frmCodesHeader");
const QString kHeading = QStringLiteral("Heading");
const QString kHeadingAscending = QStringLiteral("HeadingRight");
const QString kHeadingDescending = QStringLiteral("HeadingLeft");
constexpr int kTwipsPerPixel = 15;
// Designed sizes, in twips.
constexpr int kScreenWidth = 15240;
constexpr int kGridWidth = 14940;
constexpr int kDefaultColumnWidth = 1500;
// The running total of column widths starts here and not at zero; fitWidth compares the total with
// kGridWidth.
constexpr int kColumnTotalStart = 700;
// The Windows virtual key code of Delete; eventFilter turns Qt's own key value into it.
constexpr int kDeleteKey = 46;

// Whole pixels only, the remainder is dropped: 4215 twips give 281 pixels.
int pixels(int twips) { return twips / kTwipsPerPixel; }

QString concurrencyMessage() {
    return QStringLiteral("Your changes were not made.\r\n\r\n"
                          "Someone else has made changes to the same information; requiring your changes to be "
                          "cancelled.\r\n\r\n"
                          "When you press OK, your screen will be updated with the most current information.");
}

} // namespace

frmCodesHeader::frmCodesHeader(QWidget* parent) : Screen(parent) {
    setObjectName(kModule);
    setWindowTitle(QStringLiteral("Codes"));
    // The controls must exist before the load, which sets tool tips, hides buttons and fills the
    // grid through the pointers assigned here.
    buildControls();
    Form_Load();
}

frmCodesHeader::~frmCodesHeader() = default;

void frmCodesHeader::buildControls() {
    Toolbar1 = createControl<QToolBar>("Toolbar1");
    for (const char* tip : {"Print grid", "Add", "Delete"}) {
        QAction* button = Toolbar1->addAction(QString::fromLatin1(tip));
        button->setToolTip(QString::fromLatin1(tip));
        // Taken before the button is appended, so the numbers run from 1: print is 1, add 2,
        // delete 3, as Toolbar1_ButtonClick expects. The vector itself counts from zero, so add is
        // ToolbarButtons[1].
        const int index = int(ToolbarButtons.size()) + 1;
        connect(button, &QAction::triggered, this, [this, index] { Toolbar1_ButtonClick(index); });
        ToolbarButtons.push_back(button);
    }

    Frame1 = createControl<QFrame>("Frame1");
    lblHeader = createControl<QLabel>("lblHeader", QStringLiteral("Header Text"));
    QFont headerFont = lblHeader->font();
    headerFont.setPointSizeF(headerFont.pointSizeF() * 1.4);
    headerFont.setBold(true);
    lblHeader->setFont(headerFont);
    lblHeader->setAlignment(Qt::AlignCenter);
    lblClassificationsSearch = createControl<QLabel>("lblClassificationsSearch", QStringLiteral("Classifier:"));
    cmbClassificationsSearch = createControl<QComboBox>("cmbClassificationsSearch");
    cmbClassificationsSearch->setMinimumWidth(pixels(4215));
    // Lets eventFilter see the Delete key, with which the user clears the chosen classifier.
    cmbClassificationsSearch->installEventFilter(this);
    auto* frame1Layout = new QVBoxLayout(Frame1);
    frame1Layout->addWidget(lblHeader);
    auto* searchRow = new QHBoxLayout;
    searchRow->addStretch();
    searchRow->addWidget(lblClassificationsSearch);
    searchRow->addWidget(cmbClassificationsSearch);
    searchRow->addStretch();
    frame1Layout->addLayout(searchRow);

    Tgrid1 = createControl<DataGrid>("Tgrid1");
    Tgrid1->setReadOnly(true);
    // A heading click is answered by Tgrid1_HeadClick, which sorts the record set and binds the
    // grid to it again.
    Tgrid1->setSortOnHeadClick(false);
    Tgrid1->setMinimumHeight(pixels(6030));
    connect(Tgrid1, &DataGrid::headClick, this, [this](int col) { Tgrid1_HeadClick(col); });
    connect(Tgrid1, &DataGrid::rowDoubleClicked, this, [this](int) { Tgrid1_DblClick(); });

    Frame2 = createControl<QFrame>("Frame2");
    cmdAdd = createControl<QPushButton>("cmdAdd", QStringLiteral("New"));
    cmdEdit = createControl<QPushButton>("cmdEdit", QStringLiteral("Edit"));
    cmdDelete = createControl<QPushButton>("cmdDelete", QStringLiteral("Delete"));
    cmdClose = createControl<QPushButton>("cmdClose", QStringLiteral("Close"));
    auto* frame2Layout = new QHBoxLayout(Frame2);
    frame2Layout->setContentsMargins(0, 0, 0, 0);
    for (QPushButton* button : {cmdAdd, cmdEdit, cmdDelete, cmdClose}) {
        button->setMinimumWidth(pixels(1335));
        frame2Layout->addWidget(button);
    }
    cmdPrintClassifications =
        createControl<QPushButton>("cmdPrintClassifications", QStringLiteral("Print Classifications"));
    connect(cmdAdd, &QPushButton::clicked, this, [this] { cmdAdd_Click(); });
    connect(cmdEdit, &QPushButton::clicked, this, [this] { cmdEdit_Click(); });
    connect(cmdDelete, &QPushButton::clicked, this, [this] { cmdDelete_Click(); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
    connect(cmdPrintClassifications, &QPushButton::clicked, this, [this] { cmdPrintClassifications_Click(); });
    // This signal also comes when code changes the index. Filling or resetting the box therefore
    // blocks signals, or the list would be read again each time; the Delete key relies on the
    // signal to do just that.
    connect(cmbClassificationsSearch, &QComboBox::currentIndexChanged, this,
            [this](int) { cmbClassificationsSearch_Change(); });

    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(Toolbar1);
    auto* top = new QHBoxLayout;
    top->addStretch();
    top->addWidget(Frame1);
    top->addStretch();
    layout->addLayout(top);
    layout->addWidget(Tgrid1, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(Frame2);
    bottom->addStretch();
    bottom->addWidget(cmdPrintClassifications);
    layout->addLayout(bottom);
}

// ---------------------------------------------------------------- load

void frmCodesHeader::Form_Load() {
    RunGuarded(kModule, QStringLiteral("Form_Load"), [this] {
        // The delete checks get a read-only record set of their own, so that looking for uses of a
        // code does not move or replace the listed rows.
        mCheckRecordset = std::make_unique<Recordset>();
        mCheckRecordset->setActiveConnection(&DE1().CNN1);
        mCheckRecordset->setCursorType(adOpenStatic);
        mCheckRecordset->setLockType(adLockReadOnly);
        ToolbarButtons[1]->setToolTip(QStringLiteral("Add "));
        ToolbarButtons[2]->setToolTip(QStringLiteral("Delete "));
        Tgrid1->setBackColor(WindowsColor(gGridHighlightColor));
        // Reset before applyLayout, because AddGridColumn adds each column's width to it.
        mColumnWidthTotal = kColumnTotalStart;
        ClearGridColumns();

        // Null for an unknown key. The command name then stays empty too, and the handlers test
        // one or the other before they touch a record set.
        mTable = findCodeTable(gCodeTableKey);
        if (!mTable) {
            // Nothing to list: only Close stays.
            MsgBox(QStringLiteral("The code table ") + gCodeTableKey + QStringLiteral(" is not available in this version."),
                   vbOKOnly, QStringLiteral("Error Message"));
            for (QWidget* w : std::initializer_list<QWidget*>{cmdAdd, cmdEdit, cmdDelete, cmdPrintClassifications,
                                                              cmbClassificationsSearch, lblClassificationsSearch})
                w->setVisible(false);
            Toolbar1->setVisible(false);
            return;
        }
        cmdPrintClassifications->setVisible(QLatin1String(mTable->key) == QLatin1String("codeclassifiers"));
        mCommandName = QString::fromLatin1(mTable->command);
        mStaffType = mTable->staffType ? QString::fromLatin1(mTable->staffType) : QString();
        // Edit stays for these tables, as the way to open a row. cmdDelete_Click tests the same
        // flag again.
        if (mTable->viewOnlyTable) {
            cmdAdd->setVisible(false);
            cmdDelete->setVisible(false);
            Toolbar1->setVisible(false);
        }
        // Statement and values are kept in members because reloadList runs them again after each
        // command; choosing a classifier replaces them.
        const CodeTableStatement statement = codeTableStatement(*mTable, gOrgID);
        mSourceSQL = statement.sql;
        mSourceValues = statement.values;
        applyLayout();
        SetupClassifiersSearch();

        Recordset& rs = tableRecordset();
        // The record set is shared by command name and may still be open from earlier use.
        if (rs.isOpen()) rs.Close();
        DE1().Execute(mCommandName, mSourceSQL, mSourceValues);
        if (mTable->recordsetSort) rs.setSort(QString::fromLatin1(mTable->recordsetSort));
        bindGrid();
        // Comes after the binding, since the widths measured depend on the values shown.
        fitWidth();
        if (rs.RecordCount() == 0) {
            cmdDelete->setEnabled(false);
            cmdEdit->setEnabled(false);
        }

        // The editor asks the level of its own table rather than trusting what
        // the last question left behind.
        mAccessLevel = std::int16_t(GetAccessLevel(QString::fromLatin1(mTable->feature), true, true, false));
        // Below level 3 a row can still be opened, so the Edit button is renamed and keeps the
        // state the row count gave it.
        if (mAccessLevel < 3) {
            cmdAdd->setEnabled(false);
            cmdDelete->setEnabled(false);
            cmdEdit->setText(QStringLiteral("View"));
            ToolbarButtons[1]->setEnabled(false);
            ToolbarButtons[2]->setEnabled(false);
        }
        setWindowTitle(windowTitle() + QStringLiteral("   -  LOGGED IN USERID: ") + gUserID);
        // The screen opens with no classifier chosen. Unblocked, a change of index here would read
        // the list a second time.
        cmbClassificationsSearch->blockSignals(true);
        cmbClassificationsSearch->setCurrentIndex(-1);
        cmbClassificationsSearch->blockSignals(false);
    });
}

void frmCodesHeader::applyLayout() {
    setWindowTitle(QString::fromLatin1(mTable->caption));
    lblHeader->setText(QString::fromLatin1(mTable->header));
    for (const CodeGridColumn& column : mTable->columns)
        AddGridColumn(QString::fromLatin1(column.dataField), QString::fromLatin1(column.caption), column.presentation,
                      column.alignment, column.width);
    // The stored feeding type "NG" reads "NG/GT" in every table's third column.
    if (mColumns.size() > 2) mColumns[2].shownAs = {{QStringLiteral("NG"), QStringLiteral("NG/GT")},
                                                    {QStringLiteral("PO"), QStringLiteral("PO")}};
    Tgrid1->setColumns(mColumns);
    // The classifiers keep their id and description in view beside the scrolling flags.
    Tgrid1->setFrozenColumns(mTable->codeClassifiersLayout ? 2 : 0);
    Tgrid1->tableView()->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter | Qt::Alignment::fromInt(Qt::TextWordWrap));
    Tgrid1->tableView()->horizontalHeader()->setMinimumHeight(3 * fontMetrics().height() + 6);
    if (mTable->detailEditorStyle) Tgrid1->tableView()->setAlternatingRowColors(true);
}

void frmCodesHeader::ClearGridColumns() {
    mColumns.clear();
    mHeadingStyles.clear();
    Tgrid1->setColumns({});
}

void frmCodesHeader::AddGridColumn(const QString& DataField, const QString& Caption, int Presentation, int Alignment,
                                   double Width) {
    DataGrid::Column column;
    column.dataField = DataField;
    column.caption = Caption;
    column.checkBox = Presentation == kPresentationCheckBox;
    column.alignment = (Alignment == kAlignCentre ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter;
    // A width of zero in the catalogue means the default, 1500 twips or 100 pixels.
    const int twips = Width != 0 ? int(std::lround(Width)) : kDefaultColumnWidth;
    // Headings wrap onto three lines; the longest word must still fit.
    const QFontMetrics heading(Tgrid1->tableView()->horizontalHeader()->font());
    int longestWord = 0;
    for (const QString& word : Caption.split(u' ', Qt::SkipEmptyParts))
        longestWord = std::max(longestWord, heading.horizontalAdvance(word));
    // A column of 900 twips is 60 pixels wide, but a heading word of 70 pixels raises it to 82.
    column.width = std::max(pixels(twips), longestWord + 12);
    mColumns.push_back(column);
    // Runs parallel to mColumns, so that one column index serves both in Tgrid1_HeadClick.
    mHeadingStyles.append(kHeading);
    // Adds the designed width, not the one widened for the heading; fitWidth measures the widened
    // columns separately.
    mColumnWidthTotal += twips;
}

void frmCodesHeader::SetupClassifiersSearch() {
    RunGuarded(kModule, QStringLiteral("SetupClassifiersSearch"), [this] {
        // Without a flag column there is nothing to select classifiers by, so the search is hidden
        // before the query below needs the name.
        if (mTable->search == ClassifierSearch::Hidden || !mTable->classifierFlag) {
            lblClassificationsSearch->setVisible(false);
            cmbClassificationsSearch->setVisible(false);
            return;
        }
        // The flag is a column name, which cannot be passed as a bound value; it comes from the
        // catalogue entry and is put into the text of the statement.
        Recordset& classifiers = DE1().Execute(
            QStringLiteral("FormCodes1"),
            QStringLiteral("select * from CodeClassifiers where %1 = 1 order by Description")
                .arg(QString::fromLatin1(mTable->classifierFlag)),
            {});
        cmbClassificationsSearch->blockSignals(true);
        fillCombo(cmbClassificationsSearch, classifiers, QStringLiteral("Description"),
                  QStringLiteral("CodeClassifierID"));
        cmbClassificationsSearch->blockSignals(false);
    });
}

void frmCodesHeader::fitWidth() {
    // The unused part of the designed grid width. Three default columns total 700 + 4500 = 5200
    // twips, which leaves 9740 to take off the screen; columns wider than the grid take off
    // nothing.
    mShrinkWidth = kGridWidth > mColumnWidthTotal ? kGridWidth - mColumnWidthTotal : 0;
    // The grid shows its columns at least as wide as their headings and values
    // need, so the screen keeps room for what it shows, up to its designed width.
    QTableView* view = Tgrid1->tableView();
    // Starts with what surrounds the columns: the row headings, room for the scroll bar and the
    // frames.
    int shown = view->verticalHeader()->width() + view->verticalScrollBar()->sizeHint().width() + 4 * view->frameWidth();
    for (int c = 0; c < Tgrid1->columnCount(); ++c)
        if (Tgrid1->columnVisible(c)) shown += Tgrid1->shownColumnWidth(c);
    const int margins = layout()->contentsMargins().left() + layout()->contentsMargins().right();
    // With 9740 twips to take off, the screen is at least 5500 twips or 366 pixels wide. Content
    // needing 450 pixels widens it to 450, and nothing takes it past 1016 pixels, the designed
    // 15240 twips.
    const int width = std::min(pixels(kScreenWidth), std::max(pixels(kScreenWidth - mShrinkWidth), shown + margins));
    resize(width, sizeHint().height());
}

// The record set belongs to DE1 and is looked up by name at each use, so mCommandName must be set
// before this is called.
Recordset& frmCodesHeader::tableRecordset() const { return DE1().rs(mCommandName); }

QStringList frmCodesHeader::gridFields() const {
    QStringList fields;
    for (const DataGrid::Column& column : mColumns) fields.append(column.dataField);
    return fields;
}

void frmCodesHeader::bindGrid() {
    Recordset& rs = tableRecordset();
    Tgrid1->bindRecordset(rs);
    // Chooses the first row, so that Edit and Delete have a target. A reload therefore does not
    // keep the row that was chosen before.
    if (Tgrid1->rowCount() > 0) Tgrid1->setCurrentRow(0);
}

void frmCodesHeader::reloadList() {
    Recordset& rs = tableRecordset();
    // Read before the close and set again after the statement has run, so that an order chosen by
    // a heading click survives the reload. With no sort the rows keep the order of the statement.
    const QString sort = rs.Sort();
    if (rs.isOpen()) rs.Close();
    DE1().Execute(mCommandName, mSourceSQL, mSourceValues);
    if (!sort.isEmpty()) rs.setSort(sort);
    bindGrid();
}

void frmCodesHeader::reopenAfterLoss() {
    // An empty command name means no table was found at load, and there is no record set to ask.
    if (mCommandName.isEmpty() || !tableRecordset().closedByLoss()) return;
    tableRecordset().RecordCount();   // reads the rows again, or raises the server's error
    bindGrid();
}

bool frmCodesHeader::syncCurrentRow() {
    Recordset& rs = tableRecordset();
    // False tells the caller to stop: it would otherwise read or delete whichever row the record
    // set happens to stand on.
    if (rs.RecordCount() <= 0) return false;
    if (Tgrid1->currentRow() < 0) Tgrid1->setCurrentRow(0);
    return Tgrid1->moveToChosenRecord();
}

// ---------------------------------------------------------------- tool bar, print, close

void frmCodesHeader::Toolbar1_ButtonClick(int index) {
    RunGuarded(kModule, QStringLiteral("toolbar1_ButtonClick"), [&] {
        switch (index) {
        case 1: {
            // The grid is printed on white and gets its highlight colour back afterwards.
            Tgrid1->setBackColor(Qt::white);
            Tgrid1->setPrintLayout(QPageLayout::Landscape, QMarginsF(36, 36, 36, 36));
            Tgrid1->Print(lblHeader->text());
            Tgrid1->setBackColor(WindowsColor(gGridHighlightColor));
            break;
        }
        // The tool bar goes through the same handlers as the buttons, so the same tests apply to
        // both.
        case 2: cmdAdd_Click(); break;
        case 3: cmdDelete_Click(); break;
        default: break;
        }
    });
}

void frmCodesHeader::cmdPrintClassifications_Click() {
    const QString name = QStringLiteral("frmPrintClassifications");
    // The screen created below is used at once, so a name that is not registered has to be turned
    // away first.
    if (!IsScreenRegistered(name)) {
        ReportScreenNotAvailable(name);
        return;
    }
    CreateHostScreen(name)->Open({QString()});
}

void frmCodesHeader::cmdClose_Click() {
    RunGuarded(kModule, QStringLiteral("cmdClose_Click"), [this] {
        // Must come before the close, because the sort is cleared only while the record set is
        // open.
        Form_Unload();
        if (!mCommandName.isEmpty() && tableRecordset().isOpen()) tableRecordset().Close();
        Unload();
    });
}

void frmCodesHeader::Form_Unload() {
    RunGuarded(kModule, QStringLiteral("Form_Unload"), [this] {
        // The record set outlives the screen; its sort must not.
        if (!mCommandName.isEmpty() && tableRecordset().isOpen()) tableRecordset().setSort(QString());
    });
}

// ---------------------------------------------------------------- commands

bool frmCodesHeader::passesSystemUseTest(bool deleting) {
    Recordset& rs = tableRecordset();
    if (rs.fieldIndex(QStringLiteral("SystemUse")) < 0) return true;
    const QVariant systemUse = rs[QStringLiteral("SystemUse")].Value();
    // Only a stored zero frees a row here; a Null counts as system use.
    if (!systemUse.isNull() && systemUse.toDouble() == 0) return true;
    // A table without VONClassifier counts as if it were true.
    const bool vonClassifier = rs.fieldIndex(QStringLiteral("VONClassifier")) < 0 ||
                               NullToBool(rs[QStringLiteral("VONClassifier")].Value());
    // A system code whose VONClassifier is true, or whose table has no such column, may be edited
    // but not deleted. With VONClassifier false both are refused, and the message says so.
    if (vonClassifier && !deleting) return true;
    MsgBox(vonClassifier ? QStringLiteral("This code is for system use and cannot be deleted by the user.")
                         : QStringLiteral("This code is for system use and cannot be deleted or changed by the user."),
           vbOKOnly, QStringLiteral("Warning Message"));
    return false;
}

void frmCodesHeader::cmdDelete_Click() {
    RunGuarded(kModule, QStringLiteral("cmdDelete_Click"), [this] {
        // After a lost connection the rows are read again first, so that the row tested and
        // deleted is one the grid shows.
        reopenAfterLoss();
        if (!mTable || mTable->viewOnlyTable) return;
        mDeleteAllowed = true;
        Recordset& rs = tableRecordset();
        if (rs.RecordCount() <= 0) return;
        if (!syncCurrentRow()) return;
        if (!passesSystemUseTest(true)) return;
        const QString code = NullToString(rs[QString::fromLatin1(mTable->keyColumn)].Value());
        if (MsgBox(QStringLiteral("Are you sure you want to delete Code with ID ") + code + QStringLiteral("?"),
                   vbYesNo, QStringLiteral("Delete Confirmation")) != vbYes)
            return;
        deleteCode();
    });
}

// Expects the confirmed row to be current. It runs the table's delete check, deletes when the
// verdict allows it, and reads the list again even when the code was refused.
void frmCodesHeader::deleteCode() {
    Recordset& rs = tableRecordset();
    const QString code = NullToString(rs[QString::fromLatin1(mTable->keyColumn)].Value());
    CodeDeleteVerdict verdict;
    if (mTable->check != DeleteCheck::None) {
        // A check that could not look (a time-out, a lock held elsewhere) refuses.
        verdict.allowed = false;
        mDeleteAllowed = false;
        // The verdict is assigned only if the check returns. When it raises an error, the refusal
        // set above stands and nothing is deleted.
        RunGuarded(kModule, deleteCheckName(mTable->check), [&] {
            verdict = RunDeleteCheck(mTable->check, *mCheckRecordset, code, gOrgID);
        });
    }
    mDeleteAllowed = verdict.allowed;
    if (mDeleteAllowed) {
        try {
            // A text that comes back is a refusal to show to the user; an empty one means there is
            // nothing to report. Database errors arrive as exceptions instead.
            const QString inUse = DeleteCode(*mTable, rs, code, verdict.deleteTranslations, gridFields(),
                                             verdict.classifications);
            if (!inUse.isEmpty()) MsgBox(inUse, vbOKOnly, QStringLiteral("Delete"));
        } catch (const RuntimeError& e) {
            // Another user changed the row since it was read, so the listed values are out of date
            // and are read again before the user goes on.
            if (e.number() == dberr::ConcurrencyConflict) {
                MsgBox(concurrencyMessage(), vbOKOnly, QStringLiteral("Error Message"));
                reloadList();
                return;
            }
            // These errors are left to the guard in cmdDelete_Click, so they must be sorted out
            // before the message below tells the user of a refusal.
            if (IsPassingDbError(e)) throw;
            // The database refused the delete: nothing of it was kept, and the user is told so.
            MsgBox(QStringLiteral("The code with ID ") + code + QStringLiteral(" was not deleted.") +
                       QStringLiteral("\r\n\r\n") + e.description(),
                   vbOKOnly, QStringLiteral("Error Message"));
        }
    }
    reloadList();
    const bool stillHasRows = tableRecordset().RecordCount() > 0;
    // The level is tested again, because enabling by row count alone would give the button back to
    // a user whom Form_Load denied it.
    cmdDelete->setEnabled(stillHasRows && mAccessLevel >= 3);
    cmdEdit->setEnabled(stillHasRows);
}

void frmCodesHeader::cmdAdd_Click() {
    RunGuarded(kModule, QStringLiteral("cmdAdd_Click"), [this] {
        reopenAfterLoss();
        if (!mTable) return;
        if (QLatin1String(mTable->key) == QLatin1String("labpanelsetup")) {
            const QString editor = QString::fromLatin1(mTable->detailEditor);
            if (!IsScreenRegistered(editor)) {
                ReportScreenNotAvailable(editor);
            } else {
                // The row is added only once the editor is known to exist, so a missing screen
                // leaves no pending row. Its three columns start as empty texts instead of Null.
                Recordset& rs = tableRecordset();
                rs.AddNew();
                rs[QStringLiteral("LabPanelID")] = QString();
                rs[QStringLiteral("Description")] = QString();
                rs[QStringLiteral("LOINC")] = QString();
                gSecurityLevel = mAccessLevel;
                ShowRegisteredScreen(editor);
                // A row still in edit mode was not saved by the editor and is dropped before the
                // list is read again.
                if (rs.EditMode() != adEditNone) rs.CancelUpdate();
            }
        } else if (codeTableHasRowEditor(*mTable)) {
            Recordset& rs = tableRecordset();
            rs.AddNew();
            // The row editor fills its boxes from the row while it is being built, so the starting
            // values have to be there first.
            startNewRow(rs);
            openRowEditor();
        }
        reloadList();
        const bool hasRows = tableRecordset().RecordCount() > 0;
        cmdDelete->setEnabled(hasRows && mAccessLevel >= 3);
        cmdEdit->setEnabled(hasRows);
    });
}

void frmCodesHeader::startNewRow(Recordset& rs) {
    // A new code is active; its other flags start off.
    for (const CodeGridColumn& column : mTable->columns) {
        // Text and number columns are left as AddNew made them, for the user to fill.
        if (column.presentation != kPresentationCheckBox) continue;
        Field field = rs[QString::fromLatin1(column.dataField)];
        const bool on = QLatin1String(column.dataField) == QLatin1String("Active");
        // Flag columns are boolean in some tables and numeric in others, so the value follows the
        // column's type: true or 1 for Active, false or 0 for the rest.
        field = field.Type() == adBoolean ? QVariant(on) : QVariant(on ? 1 : 0);
    }
    // The rows the list shows are the site's and the staff type's; so is a new one.
    if (mTable->siteScoped) rs[QStringLiteral("OrgID")] = gOrgID;
    if (mTable->staffType) rs[QStringLiteral("StaffType")] = QString::fromLatin1(mTable->staffType);
}

void frmCodesHeader::openRowEditor() {
    Recordset& rs = tableRecordset();
    // The editor stores nothing below level 3.
    gSecurityLevel = mAccessLevel;
    {
        // The editor finds its table through gCodeTableKey and its row in the shared record set,
        // so nothing is handed over. The block destroys it before the row is looked at again.
        frmCodeRowDetail editor;
        ui().ShowModal(editor);
    }
    // A row still being edited was not saved, and its pending values are dropped. Edit mode is
    // asked only when the record set is open and stands on a row.
    if (rs.isOpen() && !rs.eof() && !rs.bof() && rs.EditMode() != adEditNone) rs.CancelUpdate();
}

void frmCodesHeader::cmdEdit_Click() {
    RunGuarded(kModule, QStringLiteral("cmdEdit_Click"), [this] {
        reopenAfterLoss();
        if (!mTable) return;
        Recordset& rs = tableRecordset();
        if (rs.RecordCount() <= 0) return;
        if (!syncCurrentRow()) return;
        if (!passesSystemUseTest(false)) return;
        // A detail editor named in the catalogue goes before the general row editor; a table with
        // neither opens nothing.
        if (mTable->detailEditor) {
            // The editor opens for viewing only below level 3.
            gSecurityLevel = mAccessLevel;
            ShowRegisteredScreen(QString::fromLatin1(mTable->detailEditor));
            if (rs.isOpen() && rs.EditMode() != adEditNone) rs.CancelUpdate();
        } else if (codeTableHasRowEditor(*mTable)) {
            openRowEditor();
        }
        reloadList();
    });
}

// ---------------------------------------------------------------- sort and filter

void frmCodesHeader::Tgrid1_HeadClick(int colIndex) {
    RunGuarded(kModule, QStringLiteral("Tgrid1_HeadClick"), [&] {
        reopenAfterLoss();
        if (colIndex < 0 || colIndex >= int(mColumns.size())) return;
        Recordset& rs = tableRecordset();
        if (rs.RecordCount() == 0) {
            MsgBox(QStringLiteral("No records to sort"), vbOKOnly, QStringLiteral("Error Message"));
            return;
        }
        // Read before the loop clears the styles. A first click on a heading sorts ascending, a
        // second descending, a third ascending again; a click on another heading starts that one
        // at ascending.
        const bool descending = mHeadingStyles[colIndex] == kHeadingAscending;
        for (QString& style : mHeadingStyles) style = kHeading;
        mHeadingStyles[colIndex] = descending ? kHeadingDescending : kHeadingAscending;
        // The sort is set on the record set, where reloadList finds it and keeps it.
        rs.setSort(mColumns[size_t(colIndex)].dataField + (descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC")));
        bindGrid();
        QHeaderView* header = Tgrid1->tableView()->horizontalHeader();
        header->setSortIndicatorShown(true);
        header->setSortIndicator(colIndex, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    });
}

// Goes through the Edit command, so the system-use test and the access level hold for a double
// click as well.
void frmCodesHeader::Tgrid1_DblClick() { cmdEdit_Click(); }

void frmCodesHeader::cmbClassificationsSearch_Change() {
    RunGuarded(kModule, QStringLiteral("cmbClassificationsSearch_Change"), [this] {
        if (!mTable) return;
        if (mTable->codeClassifiersLayout) {
            lblClassificationsSearch->setVisible(false);
            cmbClassificationsSearch->setVisible(false);
            return;
        }
        // A failed read leaves the classification whose codes are listed chosen, and its statement.
        auto keepListed = qScopeGuard([this, sql = mSourceSQL, values = mSourceValues] {
            mSourceSQL = sql;
            mSourceValues = values;
            // Putting the old index back would otherwise raise this same handler again.
            const QSignalBlocker quiet(cmbClassificationsSearch);
            cmbClassificationsSearch->setCurrentIndex(mListedClassification);
        });
        if (mTable->classifierFlag) {
            // With nothing chosen, currentData gives an invalid QVariant.
            const CodeTableStatement statement =
                codeTableStatement(*mTable, gOrgID, cmbClassificationsSearch->currentData());
            mSourceSQL = statement.sql;
            mSourceValues = statement.values;
        }
        reloadList();
        // Recorded only after the read succeeded. If classification 2 is listed and reading 5
        // fails, this line is not reached, and the guard puts the box back to 2 with the statement
        // that belongs to it.
        mListedClassification = cmbClassificationsSearch->currentIndex();
        keepListed.dismiss();
    });
}

void frmCodesHeader::cmbClassificationsSearch_KeyDown(int keyCode, int) {
    // The change of index raises the change handler, which reads the list anew; if nothing was
    // chosen, the index stays the same and nothing is read.
    if (keyCode == kDeleteKey) cmbClassificationsSearch->setCurrentIndex(-1);
}

bool frmCodesHeader::eventFilter(QObject* watched, QEvent* event) {
    if (watched == cmbClassificationsSearch && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete) {
            cmbClassificationsSearch_KeyDown(kDeleteKey, int(key->modifiers()));
            // The key is used up here and does not reach the combo box; other keys go on to the
            // base class.
            return true;
        }
    }
    return Screen::eventFilter(watched, event);
}

} // namespace tavrel
