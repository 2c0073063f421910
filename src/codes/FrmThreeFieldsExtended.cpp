/*
 * Edits the code table named by gCodeTableName in a six-column grid over the DE1 record set kept
 * under kCommand. Building the screen runs Form_Load, so the gCodeTable globals must be set
 * beforehand; it opens the query and binds the grid. A typed cell is checked by
 * Tgrid1_BeforeColUpdate, and the whole row then goes through storePendingRow, which checks,
 * audits, stamps and writes it in one transaction before the rows are read again. Sorting and
 * adding store the pending row first. Deleting confirms, looks for uses of a language, then locks,
 * audits and deletes in one transaction. The steps signal refusals to one another through
 * gValidationFailed, mRowCheckFailed and mDeleteAllowed.
 */
#include "codes/FrmThreeFieldsExtended.h"

#include "codes/CodeTableDelete.h"
#include "codes/ValidateThreeFields.h"
#include "core/CodeKeys.h"
#include "core/AuditTrailRow.h"
#include "core/DataGrid.h"
#include "core/DispatchedScreen.h"
#include "core/GridDrag.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "core/modAuditRoutines.h"
#include "core/modErrorHandling.h"
#include "data/Connection.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/LostEdit.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "platform/UiSeam.h"
#include "platform/WindowsColor.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace tavrel {

namespace {

const QString kModule = QStringLiteral("FrmThreeFieldsExtended");
const QString kCommand = QStringLiteral("ThreeFields");
const QString kCrLf2 = QStringLiteral("\r\n\r\n");
const QString kError = QStringLiteral("Error Message");
const QString kConflict = QStringLiteral("Your changes were not made.") + kCrLf2 +
                          QStringLiteral("Someone else has made changes to the same information; requiring your "
                                         "changes to be cancelled.") +
                          kCrLf2;
const QString kReloadEnding = QStringLiteral("When you press OK, your screen will be updated with the most current information.");
const QString kExitEnding =
    QStringLiteral("When you press OK you will exit from the screen.  Come back to this screen to see the most current "
                   "information.");
const QString kRowDragTag = QStringLiteral("ThreeFieldsRow");

// Grid positions, which are also field positions in the query because bindGrid pairs the two by
// number. A change to the order of the SELECT or of the columns in Form_Load has to be matched
// here.
constexpr int kKeyColumn = 0;
constexpr int kActiveColumn = 3;
constexpr int kUpdatedByColumn = 4;
constexpr int kUpdatedOnColumn = 5;

// languageCodes splits this on bare commas and trims nothing, so an entry must not have a blank
// beside it. The adjoining literals form one string: each line but the last needs its closing
// comma, or two codes would run together into one.
const char* const kIsoCodes =
    "aar,abk,afr,aka,amh,ara,arg,asm,ava,ave,aym,aze,bak,bam,baq,bel,ben,bih,bis,bod,bos,bre,bul,cat,ces,cha,che,chu,"
    "chv,cor,cos,cre,cym,cze,dan,deu,div,dzo,ell,eng,epo,est,eus,ewe,fao,fas,fij,fin,fra,fry,ful,gla,gle,glg,glv,grn,"
    "guj,hat,hau,heb,her,hin,hmo,hrv,hun,hye,ibo,ido,iii,iku,ile,ina,ind,ipk,isl,ita,jav,jpn,kal,kan,kas,kat,kau,kaz,"
    "khm,kik,kin,kir,kom,kon,kor,kua,kur,lao,lat,lav,lim,lin,lit,ltz,lub,lug,mah,mal,mar,mkd,mkd,mlg,mlt,mon,mri,mri,"
    "msa,msa,mya,nau,nav,nbl,nde,ndo,nep,nld,nno,nob,nor,nya,oci,oji,ori,orm,oss,pan,pli,pol,por,pus,que,roh,ron,run,"
    "rus,sag,san,sin,slk,slv,sme,smo,sna,snd,som,sot,spa,sqi,srd,srp,ssw,sun,swa,swe,tah,tam,tat,tel,tgk,tgl,tha,tir,"
    "ton,tsn,tso,tuk,tur,twi,uig,ukr,und,urd,uzb,ven,vie,vol,wln,wol,xho,yid,yor,zha,zho,zul";

// Besides the two error numbers, the text of the error is searched, so a deadlock reported under
// another number is still handled as a conflict: the user is told and the rows are read again.
bool isConflict(const RuntimeError& e) {
    return e.number() == dberr::ConcurrencyConflict || e.number() == dberr::Deadlock ||
           e.description().contains(QLatin1String("deadlock"), Qt::CaseInsensitive);
}

// The database refused the statement for the data it holds (a key, a
// reference or a required value), as opposed to failing to run it.
bool isRefusedByData(const RuntimeError& e) { return e.sqlState().startsWith(QLatin1String("23")); }

// Null becomes an empty string, so checks, key comparisons and audit entries can treat a null cell
// and an empty one alike. Where the difference matters, as in Audit_Row_Change, the variant itself
// is tested.
QString cellText(const QVariant& value) { return value.isNull() ? QString() : VbText(value); }

} // namespace

// The list is split once, at the first call, and lives until the program ends, so the returned
// reference stays valid.
const QStringList& FrmThreeFieldsExtended::languageCodes() {
    static const QStringList codes = QString::fromLatin1(kIsoCodes).split(u',');
    return codes;
}

// The controls are created and connected before Form_Load runs as the last step, because that
// fills in captions, tips and locks on controls that must already exist.
FrmThreeFieldsExtended::FrmThreeFieldsExtended(QWidget* parent) : Screen(parent) {
    setObjectName(kModule);
    Toolbar1 = createControl<QToolBar>("Toolbar1");
    for (const char* caption : {"Print", "Add", "Delete"}) {
        QAction* button = Toolbar1->addAction(QString::fromLatin1(caption));
        // Counted from 1 before the button is added: with none stored yet Print gets 1, then Add 2
        // and Delete 3. toolbar1_ButtonClick switches on these numbers, so a new or moved caption
        // needs a matching case there.
        const int index = int(ToolbarButtons.size()) + 1;
        connect(button, &QAction::triggered, this, [this, index] { toolbar1_ButtonClick(index); });
        ToolbarButtons.push_back(button);
    }
    ToolbarButtons[0]->setToolTip(QStringLiteral("Print grid "));
    Label1 = createControl<QLabel>("Label1");
    QFont titleFont = Label1->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    Label1->setFont(titleFont);
    Tgrid1 = createControl<DataGrid>("Tgrid1");
    // The grid's own sorting is off because Tgrid1_HeadClick must store the pending row before it
    // reorders the record set.
    Tgrid1->setSortOnHeadClick(false);
    Tgrid1->setMinimumSize(640, 360);
    cmdAdd = createControl<QPushButton>("cmdAdd", QStringLiteral("Add"));
    cmdDelete = createControl<QPushButton>("cmdDelete", QStringLiteral("Delete"));
    cmdClose = createControl<QPushButton>("cmdClose", QStringLiteral("Close"));
    imgDelete = createControl<DropButton>("imgDelete");
    imgDelete->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    imgDelete->setFlat(true);
    createHelpButton();

    connect(cmdAdd, &QPushButton::clicked, this, [this] { cmdAdd_Click(); });
    connect(cmdDelete, &QPushButton::clicked, this, [this] { cmdDelete_Click(); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdclose_Click(); });
    connect(imgDelete, &QPushButton::clicked, this, [this] { imgDelete_Click(); });
    // Whatever is dropped on the picture deletes the current row.
    connect(imgDelete, &DropButton::dropped, this, [this](const QString&) { imgDelete_Click(); });
    connect(Tgrid1, &DataGrid::headClick, this, [this](int col) { Tgrid1_HeadClick(col); });
    // Shift and a press drag the grid towards the delete picture.
    Tgrid1->setRowDrag(kRowDragTag, [](int) { return QApplication::keyboardModifiers() == Qt::ShiftModifier; });
    // The two handlers that return a bool answer whether the step was accepted: false for a cell
    // value that failed its check, or for a pending row that could not be stored.
    Tgrid1->setEditHandlers({
        .beforeColEdit = [this](int col) { TGrid1_BeforeColEdit(col); },
        .beforeColUpdate = [this](int row, int col, const QVariant& v) { return Tgrid1_BeforeColUpdate(row, col, v); },
        .beforeRowChange = [this](int) { return Tgrid1_BeforeUpdate(); },
    });

    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(Toolbar1);
    layout->addWidget(Label1);
    layout->addWidget(Tgrid1, 1);
    auto* buttons = createButtonRow({cmdAdd, cmdDelete, cmdClose});
    buttons->insertWidget(0, imgDelete);
    layout->addLayout(buttons);
    Form_Load();
}

FrmThreeFieldsExtended::~FrmThreeFieldsExtended() {
    // The shared record set was this screen's while it was open.
    gSharedRecordset.reset();
}

// The record set belongs to DE1, not to this screen, so it may still be open from earlier use when
// Form_Load runs. That is why Form_Load closes it before executing the command again.
Recordset& FrmThreeFieldsExtended::rows() const { return DE1().rs(kCommand); }

bool FrmThreeFieldsExtended::isLanguages() const { return gCodeTableName == QLatin1String("Languages"); }

QString FrmThreeFieldsExtended::helpKey() const { return objectName() + u'-' + gCodeTableName; }

// The columns are set before bindGrid, which walks the grid's columns to give them field names.
// The locks for low security levels come after the binding, so they apply to the finished grid.
void FrmThreeFieldsExtended::Form_Load() {
    RunGuarded(kModule, QStringLiteral("Form_Load"), [this] {
        mDeleteFailed = false;
        Recordset& rs = rows();
        if (rs.isOpen()) rs.setSort(QString());
        mLookupRecordset = std::make_unique<Recordset>();
        mLookupRecordset->setActiveConnection(&DE1().CNN1);

        setWindowTitle(gCodeTableFormCaption);
        Label1->setText(gCodeTableTitle);
        Tgrid1->setCaption(gCodeTableHeading);

        const bool languages = isLanguages();
        std::vector<DataGrid::Column> columns(6);
        columns[0].caption = gCodeTableIDCaption;
        columns[0].dataWidth = languages ? 26 : 9;
        columns[1].caption = gCodeTableDescCaption;
        columns[1].dataWidth = 30;
        columns[1].width = 220;
        columns[2].caption = languages ? QStringLiteral("Language Code") : QString();
        columns[2].dataWidth = languages ? 26 : 9;
        if (languages) columns[2].dropDown = languageCodes();
        columns[3].caption = QStringLiteral("Active");
        columns[3].checkBox = true;
        columns[4].caption = QStringLiteral("Updated By");
        columns[5].caption = QStringLiteral("Date Updated");
        columns[5].format = QStringLiteral("M/d/yyyy h:mm:ss AP");
        for (int c = 0; c < 6; ++c) {
            columns[size_t(c)].headingTip = c == kActiveColumn
                ? QStringLiteral("Click the box to check or uncheck.")
                : QStringLiteral("Enter maximum of %1 characters.").arg(columns[size_t(c)].dataWidth);
        }
        Tgrid1->setColumns(std::move(columns));
        // One style for each of the six columns, indexed by column number in Tgrid1_HeadClick; the
        // count must grow with the columns.
        mHeadingStyles = QStringList(6, QStringLiteral("Heading"));

        ToolbarButtons[1]->setToolTip(QStringLiteral("Add ") + gCodeTableKey);
        ToolbarButtons[2]->setToolTip(QStringLiteral("Delete ") + gCodeTableKey);
        Tgrid1->setBackColor(WindowsColor(gGridHighlightColor));

        gSharedRecordset = std::make_unique<Recordset>();
        gSharedRecordset->setActiveConnection(&DE1().CNN1);

        if (rs.isOpen()) rs.Close();
        NamedCommand& command = DE1().Commands(kCommand);
        // Only the languages query is set here. For another table the command runs with the text
        // it already holds, which has to deliver its fields in the same order: key, description,
        // third field, active flag, user and time.
        if (gCodeTableName.toLower() == QLatin1String("languages"))
            command.CommandText =
                QStringLiteral("SELECT LanguageID, Description, LanguageCode, Active, UpdatedBy, UpdatedOn FROM Languages");
        DE1().Execute(kCommand);
        Tgrid1->setAllowEdit(true);
        bindGrid();

        // Below level 3 the screen is for viewing and printing. TGrid1_BeforeColEdit tests the
        // same level before it touches the key column's lock, otherwise starting an edit could
        // undo the lock set here.
        if (gSecurityLevel < 3) {
            for (QWidget* w : std::initializer_list<QWidget*>{cmdAdd, cmdDelete, imgDelete}) w->setEnabled(false);
            ToolbarButtons[1]->setEnabled(false);
            ToolbarButtons[2]->setEnabled(false);
            for (int c = 0; c < Tgrid1->columnCount(); ++c) Tgrid1->setColumnLocked(c, true);
        }
        setWindowTitle(windowTitle() + QStringLiteral("   -  LOGGED IN USERID: ") + gUserID);
    });
}

void FrmThreeFieldsExtended::bindGrid() {
    // Columns take the query's fields by position.
    Recordset& rs = rows();
    std::vector<DataGrid::Column> columns;
    for (int c = 0; c < Tgrid1->columnCount(); ++c) {
        DataGrid::Column column = Tgrid1->column(c);
        column.dataField = c < rs.FieldCount() ? rs.field(c).Name() : QString();
        columns.push_back(std::move(column));
    }
    // Field names are given only while the first column has none, which is the case after
    // Form_Load has set fresh columns. Later calls leave the columns as they are and just bind the
    // rows again. A column beyond the query's last field gets an empty name, and rowCheck skips
    // it.
    if (Tgrid1->column(0).dataField.isEmpty()) Tgrid1->setColumns(std::move(columns));
    Tgrid1->bindRecordset(rs);
}

// Any unsaved edit is thrown away, so a caller that wants to keep it must store it first. Clearing
// gFindMode ends add mode, since after the new read no row is a new one.
void FrmThreeFieldsExtended::reloadRows() {
    Recordset& rs = rows();
    if (rs.isOpen() && rs.EditMode() != adEditNone) rs.CancelUpdate();
    rs.Requery();
    gFindMode.clear();
    bindGrid();
}

void FrmThreeFieldsExtended::reopenAfterLoss() {
    // The sort, add and delete handlers call this first, so that their own tests of isOpen and
    // RecordCount see the rows read again rather than a closed record set.
    if (!rows().closedByLoss()) return;
    rows().RecordCount();   // reads the rows again, or raises the server's error
    bindGrid();
}

QString FrmThreeFieldsExtended::Tgrid1_FetchCellTips(int col) const { return Tgrid1->column(col).headingTip; }

// Gives -1 for a field the grid does not show; the audit writers leave such a field out of their
// entries unless it belongs to the key.
int FrmThreeFieldsExtended::columnOfField(const QString& name) const {
    for (int c = 0; c < Tgrid1->columnCount(); ++c)
        if (Tgrid1->column(c).dataField.compare(name, Qt::CaseInsensitive) == 0) return c;
    return -1;
}

// ---------------------------------------------------------------- sorting, adding, printing, closing

void FrmThreeFieldsExtended::Tgrid1_HeadClick(int col) {
    RunGuarded(kModule, QStringLiteral("Tgrid1_HeadClick"), [&] {
        reopenAfterLoss();
        Recordset& rs = rows();
        if (!rs.isOpen() || rs.RecordCount() == 0) {
            MsgBox(QStringLiteral("No records to sort"), vbOKOnly, kError);
            return;
        }
        // HeadingRight marks a column last sorted upwards. A first click finds Heading and sorts
        // ASC, a second finds HeadingRight and sorts DESC, a third finds HeadingLeft and sorts ASC
        // again. Resetting the other columns makes each of them start with ASC.
        const bool descending = mHeadingStyles[col] == QLatin1String("HeadingRight");
        for (QString& style : mHeadingStyles) style = QStringLiteral("Heading");
        mHeadingStyles[col] = descending ? QStringLiteral("HeadingLeft") : QStringLiteral("HeadingRight");
        // An edit must be settled before the order changes. Validate_Grid_Row shows what is wrong
        // and sets gValidationFailed; storePendingRow then writes the row, and its false covers a
        // refusal by the database.
        if (rs.EditMode() != adEditNone) {
            bool cancel = false;
            Validate_Grid_Row(cancel);
            if (gValidationFailed) return;
            if (!storePendingRow(false)) return;
        }
        rs.setSort(Tgrid1->column(col).dataField + (descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC")));
        bindGrid();
    });
}

void FrmThreeFieldsExtended::cmdAdd_Click() {
    RunGuarded(kModule, QStringLiteral("cmdAdd_Click"), [this] {
        reopenAfterLoss();
        // TGrid1_BeforeColEdit may have left the key column locked after a try at a stored key,
        // and the new row's key has to be typed.
        Tgrid1->setColumnLocked(kKeyColumn, false);
        Recordset& rs = rows();
        bool added = false;
        bool cancel = false;
        if (rs.RecordCount() > 0) Validate_Grid_Row(cancel);
        // The row being edited has to be stored before AddNew starts another one. If it is
        // refused, no row is added and the user stays with the refused one.
        if (!gValidationFailed && storePendingRow(false)) {
            rs.setSort(QString());
            rs.AddNew();
            rs.field(kActiveColumn) = true;
            gFindMode = QStringLiteral("add");
            bindGrid();
            added = true;
        }
        for (QString& style : mHeadingStyles) style = QStringLiteral("Heading");
        gFindMode = QStringLiteral("add");
        if (added) {
            // The grid is asked where the new row stands after binding, and the cursor goes to its
            // key cell. A negative row means there is no edit row to go to.
            const int row = Tgrid1->editRow();
            Tgrid1->setCurrentRow(row);
            if (row >= 0) Tgrid1->tableView()->setCurrentIndex(Tgrid1->tableView()->model()->index(row, kKeyColumn));
        }
        Tgrid1->setFocus();
    });
}

void FrmThreeFieldsExtended::toolbar1_ButtonClick(int index) {
    RunGuarded(kModule, QStringLiteral("toolbar1_ButtonClick"), [&] {
        switch (index) {
        case 1:
            // The highlight colour is taken off for the printout and put back afterwards.
            Tgrid1->setBackColor(Qt::white);
            // Half an inch left and right.
            Tgrid1->setPrintLayout(QPageLayout::Portrait, QMarginsF(36, 36, 36, 36));
            Tgrid1->Print(gCodeTableHeading.trimmed());
            Tgrid1->setBackColor(WindowsColor(gGridHighlightColor));
            break;
        case 2: cmdAdd_Click(); break;
        case 3: cmdDelete_Click(); break;
        default: break;
        }
    });
}

void FrmThreeFieldsExtended::cmdclose_Click() {
    RunGuarded(kModule, QStringLiteral("cmdclose_Click"), [this] {
        gValidationFailed = 0;
        Recordset& rs = rows();
        if (!rs.isOpen() || rs.RecordCount() == 0) {
            if (rs.isOpen()) rs.Close();
            Unload();
            return;
        }
        bool cancel = false;
        // rowCheck reads this flag to tell the user how to leave without an unfinished new row.
        // The scope guard clears it on every way out, including an exception, so a later check
        // does not show the closing hint.
        mClosing = true;
        const auto closed = qScopeGuard([this] { mClosing = false; });
        Validate_Grid_Row(cancel);
        if (cancel) return;
        // The result is not tested. Validate_Grid_Row has already stopped the close for a row with
        // bad values, and with closing set the conflict and duplicate key messages tell the user
        // that the screen exits.
        storePendingRow(true);
        if (rs.isOpen()) rs.Close();
        Unload();
    });
}

// ---------------------------------------------------------------- the row update cycle

void FrmThreeFieldsExtended::rowCheck(bool& cancel) {
    // Checks the bound columns from left to right and stops at the first refusal, leaving the
    // cursor on that cell. Callers must clear mRowCheckFailed first, or the loop does not run at
    // all, and must pass cancel as false, since it is only ever set to true here.
    Recordset& rs = rows();
    for (int c = 0; c < Tgrid1->columnCount() && !mRowCheckFailed; ++c) {
        const QString field = Tgrid1->column(c).dataField;
        if (field.isEmpty()) continue;
        Validate_Three_Fields(field, cellText(rs[field].Value()), gFindMode);
        // A refusal is -1, and it is left standing after the message so that Tgrid1_HeadClick and
        // cmdAdd_Click can stop on it.
        if (gValidationFailed != -1) continue;
        cancel = true;
        // Close refused over a new row: say how to leave without it.
        const bool newRowKeepsOpen = mClosing && rs.EditMode() == adEditAdd;
        MsgBox(gValidationMessage + (newRowKeepsOpen ? QStringLiteral("\r\n\r\nTo close without this new row, press "
                                                                      "Delete first.")
                                                     : QString()),
               vbOKOnly, kError);
        if (gApostrophePos != 0) rs.field(Tgrid1->column(kKeyColumn).dataField) = QString();
        mRowCheckFailed = true;
        Tgrid1->refresh();
        Tgrid1->setFocus();
        const int row = Tgrid1->editRow();
        if (row >= 0) Tgrid1->tableView()->setCurrentIndex(Tgrid1->tableView()->model()->index(row, c));
    }
}

// Writes the user and the server's time into the pending row without saving it. Only a new row's
// key is touched, because the key of a stored row is what identifies it.
void FrmThreeFieldsExtended::stampPendingRow() {
    Recordset& rs = rows();
    // A new key is stored without the blanks around it.
    if (rs.EditMode() == adEditAdd) {
        Field key = rs.field(Tgrid1->column(kKeyColumn).dataField);
        const QString typed = cellText(key.Value());
        if (TypedCode(typed) != typed) key = TypedCode(typed);
    }
    rs.field(Tgrid1->column(kUpdatedByColumn).dataField) = gUserID;
    rs.field(Tgrid1->column(kUpdatedOnColumn).dataField) = GetServerDateTime();
    Tgrid1->refresh();
}

// Checks and stamps the pending row but does not write it; storePendingRow does that. Both flags
// are cleared before the early return, so with nothing pending the caller sees no failure left
// over from an earlier check.
void FrmThreeFieldsExtended::Validate_Grid_Row(bool& Cancel) {
    gValidationFailed = 0;
    mRowCheckFailed = false;
    Recordset& rs = rows();
    if (rs.EditMode() == adEditNone || rs.RecordCount() <= 0) return;
    rowCheck(Cancel);
    if (!mRowCheckFailed) stampPendingRow();
}

void FrmThreeFieldsExtended::TGrid1_BeforeColEdit(int col) {
    // The key of a stored row never changes; a new row's key is typed.
    const bool adding = rows().EditMode() == adEditAdd && Tgrid1->editRow() == Tgrid1->currentRow();
    // The lock is set only when the edit starts on the key of a stored row. Starting on another
    // column, or on the new row, gives false and unlocks the key column again.
    if (gSecurityLevel >= 3) Tgrid1->setColumnLocked(kKeyColumn, !adding && col == kKeyColumn);
}

bool FrmThreeFieldsExtended::Tgrid1_BeforeColUpdate(int row, int col, const QVariant& value) {
    // Starts as false, so an error raised before the end leaves the value refused.
    bool accepted = false;
    RunGuarded(kModule, QStringLiteral("Tgrid1_BeforeColUpdate"), [&] {
        // After a refused row check the next cell update passes once, without a check or a stamp.
        // Nothing unchecked is stored by this, because storePendingRow runs rowCheck over the
        // whole row again.
        if (mRowCheckFailed) {
            mRowCheckFailed = false;
            accepted = true;
            return;
        }
        gValidationFailed = 0;
        Validate_Three_Fields(Tgrid1->column(col).dataField, cellText(value), gFindMode);
        if (gValidationFailed == -1) {
            MsgBox(gValidationMessage, vbOKOnly, kError);
            // Cleared once the user has been told, so that a refused cell is not taken later for a
            // refused row.
            gValidationFailed = 0;
            return;
        }
        // The stamp is read before the row changes: a failed read leaves the row as it was.
        const QDateTime now = GetServerDateTime();
        Tgrid1->setValue(row, kUpdatedByColumn, gUserID);
        Tgrid1->setValue(row, kUpdatedOnColumn, now);
        accepted = true;
    });
    return accepted;
}

bool FrmThreeFieldsExtended::Tgrid1_BeforeUpdate() {
    bool stored = false;
    RunGuarded(kModule, QStringLiteral("Tgrid1_BeforeUpdate"), [&] { stored = storePendingRow(false); });
    return stored;
}

// Returns true when the row was written or there was nothing to write, and false when a check or
// the database refused it. Callers go on to sort, add or delete only after true; the close alone
// passes closing as true, which changes the messages and skips the reload.
bool FrmThreeFieldsExtended::storePendingRow(bool closing) {
    Recordset& rs = rows();
    if (!rs.isOpen() || rs.EditMode() == adEditNone) return true;
    gValidationFailed = 0;
    mRowCheckFailed = false;
    if (rs.RecordCount() <= 0) return true;
    // A row whose save lost its COMMIT's answer may be stored: then it is no
    // longer new, and its key is not checked against itself.
    const bool wasAdding = rs.EditMode() == adEditAdd;
    rs.SettleLostWrites();
    if (wasAdding && rs.EditMode() != adEditAdd) gFindMode.clear();
    // A stored row given back what it holds is no change: nothing is
    // checked, stamped, audited or written.
    if (rs.EditMode() == adEditInProgress &&
        EditHoldsStored(rs, {Tgrid1->column(kUpdatedByColumn).dataField, Tgrid1->column(kUpdatedOnColumn).dataField})) {
        // Tgrid1_BeforeColUpdate stamps the row at each accepted cell, so the two stamp columns
        // differ even when a description went from A to B and back to A. They are named in the
        // test above for that reason.
        rs.CancelUpdate();
        Tgrid1->clearChanges();
        Tgrid1->refresh();
        return true;
    }
    bool cancel = false;
    rowCheck(cancel);
    if (cancel) return false;
    // Read again rather than taken from wasAdding, because settling the lost write may have turned
    // the new row into a stored one.
    const bool adding = rs.EditMode() == adEditAdd;
    Connection& cn = DE1().CNN1;
    mAuditKey = 0;
    try {
        // The audit row lives and dies with the write it records.
        cn.BeginTrans();
        // A new row is written without a change audit row. For an edit this has to come before
        // Update, as it compares each field's original value with its present one.
        if (!adding) Audit_Row_Change();
        stampPendingRow();
        rs.Update();
        cn.CommitTrans();
    } catch (const RuntimeError& e) {
        // The transaction may not be open here: BeginTrans itself can have failed, or the commit
        // can have ended it. The rollback comes before TGrid1_Error, so no transaction stays open
        // while a message waits for the user.
        if (cn.inTransaction()) cn.RollbackTrans();
        mAuditKey = 0;
        TGrid1_Error(e, closing);
        return false;
    }
    // Called outside the try block: the row is committed by now, and a failure to read the rows
    // again must not be reported as a failed save.
    Tgrid1_AfterUpdate();
    return true;
}

// Tells the user why the save failed and settles the edit, after the caller has rolled back. While
// closing, a conflict or duplicate key only drops the edit; otherwise the rows are read again so
// the screen shows what is stored.
void FrmThreeFieldsExtended::TGrid1_Error(const RuntimeError& error, bool closing) {
    Recordset& rs = rows();
    const QString keyCaption = Tgrid1->column(kKeyColumn).caption;
    if (isConflict(error)) {
        MsgBox(kConflict + (closing ? kExitEnding : kReloadEnding), vbOKOnly, kError);
        if (closing) {
            if (rs.EditMode() != adEditNone) rs.CancelUpdate();
            return;
        }
        reloadRows();
        return;
    }
    if (error.isUniqueViolation()) {
        if (closing) {
            MsgBox(QStringLiteral("Information with the same key you entered has already been added by someone else.") +
                       kCrLf2 + kExitEnding,
                   vbOKOnly, kError);
            if (rs.EditMode() != adEditNone) rs.CancelUpdate();
            return;
        }
        MsgBox(keyCaption + QStringLiteral(" has already been added by someone else.") + kCrLf2 +
                   QStringLiteral("When you press OK your screen will be updated with the current information."),
               vbOKOnly, kError);
        // Only the refused new row is dropped; a stored row keeps its place and loses the edit.
        reloadRows();
        return;
    }
    // SQLSTATE 23502 is a missing required value. The edit is neither cancelled nor reloaded, so
    // the user can fill in the value and save again.
    if (error.sqlState() == QLatin1String("23502")) {
        MsgBox(keyCaption + QStringLiteral(" cannot be blank."), vbOKOnly, kError);
        return;
    }
    ShowCriticalError(error, kModule, QStringLiteral("Tgrid1_BeforeUpdate"));
}

// Reads the rows again after a commit and ends add mode. It handles its own errors, so
// storePendingRow still returns true for the write that succeeded.
void FrmThreeFieldsExtended::Tgrid1_AfterUpdate() {
    try {
        Recordset& rs = rows();
        rs.Requery();
        bindGrid();
        gFindMode.clear();
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kModule, QStringLiteral("Tgrid1_AfterUpdate"));
    }
}

// ---------------------------------------------------------------- deleting

void FrmThreeFieldsExtended::imgDelete_Click() { cmdDelete_Click(); }

// Handles three cases: a new row not yet stored is just dropped, a stored row with a pending edit
// loses the edit and is then deleted, and a pending edit on another row is stored first. Whatever
// the case, nothing is dropped or deleted before the user has said yes.
void FrmThreeFieldsExtended::cmdDelete_Click() {
    RunGuarded(kModule, QStringLiteral("cmdDelete_Click"), [this] {
        reopenAfterLoss();
        Recordset& rs = rows();
        if (!rs.isOpen() || rs.RecordCount() == 0) return;
        int row = Tgrid1->currentRow();
        if (row < 0) return;
        const QString key = cellText(Tgrid1->value(row, kKeyColumn));
        QVariant mark = Tgrid1->rowBookmark(row);
        const bool onPending = rs.EditMode() != adEditNone && rs.Bookmark() == mark;
        const bool addedRow = onPending && rs.EditMode() == adEditAdd;
        if (!onPending && rs.EditMode() != adEditNone) {
            // Another row's pending edit is stored (or refused) before anything is deleted.
            if (!storePendingRow(false)) return;
            // Storing the other row read all rows again, so the old row number and bookmark no
            // longer hold. The row is found again by its key; if it has gone, nothing is deleted.
            row = Tgrid1->findRow(kKeyColumn, key);
            if (row < 0) return;
            mark = Tgrid1->rowBookmark(row);
        }
        const QString question = addedRow
            ? QStringLiteral("Are you sure you want to delete the record you were intending to add?")
            : QStringLiteral("Are you sure you want to delete ") + gCodeTableIDCaption + u' ' + key + u'?';
        if (MsgBox(question, vbYesNo, QStringLiteral("Delete Confirmation")) != vbYes) return;

        // Position counted from 1, with 0 for none: an apostrophe at index 1 gives 2, and a key
        // without one gives -1 + 1 = 0.
        gApostrophePos = std::int16_t(key.indexOf(u'\'') + 1);
        if (!addedRow) {
            // A pending edit of the row to delete is dropped, never stored on the way.
            if (onPending) rs.CancelUpdate();
            rs.setBookmark(mark);
        }
        // An added row without a usable key is only dropped; a stored row, whatever its key,
        // is checked and audited like any other (its key travels as a bound value).
        if (addedRow && (gApostrophePos != 0 || key.trimmed().isEmpty())) {
            rs.CancelUpdate();
            reloadRows();
            mRowCheckFailed = false;
            return;
        }
        if (isLanguages()) {
            Check_Delete_Languages();
            if (mDeleteFailed) {
                Unload();
                return;
            }
        }
        if (!mDeleteAllowed) return;
        // The new row was never stored, so dropping it needs no transaction and no audit row.
        if (addedRow) {
            rs.CancelUpdate();
            reloadRows();
            mRowCheckFailed = false;
            return;
        }
        if (rs.EditMode() != adEditNone) rs.CancelUpdate();
        Connection& cn = DE1().CNN1;
        try {
            cn.BeginTrans();
            // A row changed since it was read is refused as an edit is; the audit row holds what is deleted.
            LockCodeRowAsRead(rs, gCodeTableName, gCodeTableIDColumn);
            // A use stored since the check keeps the language, told once the transaction has ended.
            if (isLanguages()) {
                if (const QString table = languageUseTable(rs.field(0).Value()); !table.isEmpty()) {
                    cn.RollbackTrans();
                    mUsedInTable = table;
                    Show_Delete_Error();
                    reloadRows();
                    return;
                }
            }
            // The audit row is built from the record set's current row, so it must be written
            // before Delete removes that row. Both share the transaction, so neither is kept
            // without the other.
            Audit_Row_Delete();
            rs.Delete();
            cn.CommitTrans();
        } catch (const RuntimeError& e) {
            // The delete audit row goes with the refused delete.
            if (cn.inTransaction()) cn.RollbackTrans();
            mAuditKey = 0;
            if (isConflict(e)) {
                MsgBox(kConflict + kReloadEnding, vbOKOnly, kError);
                mDeleteFailed = true;
            } else if (isRefusedByData(e)) {
                MsgBox(QStringLiteral("The database did not allow this row to be deleted.") + kCrLf2 + e.description(),
                       vbOKOnly, kError);
            } else {
                // Other errors go on to RunGuarded after the rollback, and the rows are not read
                // again on that path.
                throw;
            }
            reloadRows();
            return;
        }
        reloadRows();
        mRowCheckFailed = false;
    });
}

// Returns the display name of the first table that uses the language, or an empty string when none
// does: a language used by infants and mothers gives Infants. The look-up runs on CNN1, the
// connection cmdDelete_Click opens its transaction on, so the second call there runs inside that
// transaction and under the row's lock.
QString FrmThreeFieldsExtended::languageUseTable(const QVariant& key) {
    Recordset& lookup = *mLookupRecordset;
    if (lookup.isOpen()) lookup.Close();
    struct Use {
        const char* sql;
        const char* table;
    };
    static constexpr Use kUses[] = {
        {"SELECT InfantLanguageID FROM Infants WHERE InfantLanguageID = $1", "Infants"},
        {"Select MotherPrimaryLanguageID from PregnancyMotherDemog where MotherPrimaryLanguageID = $1",
         "Mother Demographics"},
        {"Select MotherSecondLanguageID from PregnancyMotherDemog where MotherSecondLanguageID = $1",
         "Mother Demographics"},
    };
    for (const Use& use : kUses) {
        // One row is enough to prove a use, hence the limit. The key is passed as a bound value,
        // so an apostrophe in it cannot break the statement.
        lookup.Open(QString::fromLatin1(use.sql) + QStringLiteral(" limit 1"), {key});
        const bool used = !lookup.eof();
        lookup.Close();
        if (used) return QString::fromLatin1(use.table);
    }
    return {};
}

// Hands its answer back in mDeleteAllowed. It also sets the record kind and the offer to
// deactivate, which Show_Delete_Error needs now and again if cmdDelete_Click finds a use later,
// under the lock.
void FrmThreeFieldsExtended::Check_Delete_Languages() {
    RunGuarded(kModule, QStringLiteral("Check_Delete_Languages"), [this] {
        mRecordKind = QStringLiteral("Language");
        mOfferDeactivate = true;
        // Allowed only once every use has been looked for: a look-up that fails refuses.
        mDeleteAllowed = false;
        if (const QString table = languageUseTable(rows().field(0).Value()); !table.isEmpty()) {
            mUsedInTable = table;
            Show_Delete_Error();
            return;
        }
        mDeleteAllowed = true;
    });
}

// Needs mRecordKind, mUsedInTable and mOfferDeactivate to be set beforehand. With Language and
// Infants the text opens with: The Language you are attempting to delete is being used in one or
// more records in the Infants table. It also withdraws the permission to delete.
void FrmThreeFieldsExtended::Show_Delete_Error() {
    mDeleteMessage = QStringLiteral("The ") + mRecordKind +
                     QStringLiteral(" you are attempting to delete is being used in one or more records in the ") +
                     mUsedInTable + QStringLiteral(" table.") + kCrLf2 +
                     QStringLiteral("You must delete those records before you can delete this ") + mRecordKind +
                     QStringLiteral(" record.  ");
    if (mOfferDeactivate)
        mDeleteMessage += QStringLiteral(" You could also deactivate this ") + mRecordKind +
                          QStringLiteral(" record which will keep it in the database but will not allow it to be used "
                                         "in the future.");
    MsgBox(mDeleteMessage, vbOKOnly, QStringLiteral("Delete Error Message"));
    mDeleteAllowed = false;
    if (mLookupRecordset->isOpen()) mLookupRecordset->Close();
}

// ---------------------------------------------------------------- audit writers

bool FrmThreeFieldsExtended::isKeyField(const QString& name) const {
    // The database's names ignore letter case; the schema may spell a column two ways.
    if (gDatabaseType != QLatin1String("Access")) return name.compare(gCodeTableIDColumn, Qt::CaseInsensitive) == 0;
    // For Access a list of columns decides, so more than one field can count as part of the key;
    // for other databases it is the one column in gCodeTableIDColumn.
    return AuditKeyColumns(gCodeTableName).contains(name);
}

bool FrmThreeFieldsExtended::isBooleanField(Recordset& rs, int field) const {
    // A flag kept as a number is still a tick box to the user.
    if (rs.field(field).Type() == adBoolean) return true;
    const int col = columnOfField(rs.field(field).Name());
    return col >= 0 && Tgrid1->column(col).checkBox;
}

// Returns true when the field was taken as a key, which tells the audit writers not to list it
// among the other values. LanguageID with ENG adds ENG to tableKey and the name, a colon and the
// value to keyLiterals. Several key values are joined in tableKey with nothing between them: A1
// and B2 give A1B2.
bool FrmThreeFieldsExtended::appendKeyField(const QString& name, const QVariant& value, QString& tableKey,
                                            QString& keyLiterals) const {
    if (!isKeyField(name)) return false;
    tableKey += cellText(value);
    keyLiterals += name + QStringLiteral(":  ") + cellText(value) + QStringLiteral("   ");
    return true;
}

// Lists each changed field as name, old value and new value, each followed by the separator. A
// cell marked as changed whose text is the same as before adds nothing, unless it is a flag or one
// of the values is null.
void FrmThreeFieldsExtended::Audit_Row_Change() {
    if (!gAuditTrailOn) return;
    Recordset& rs = rows();
    const int row = Tgrid1->editRow();
    QString tableKey, keyLiterals, changes;
    const QChar s = kAuditSeparator;
    for (int f = 0; f < rs.FieldCount(); ++f) {
        Field field = rs.field(f);
        const QString name = field.Name();
        if (name == QLatin1String("VerifiedOn") || name == QLatin1String("VerifiedBy")) continue;
        // Key fields are collected before the test for changed cells, because the audit row must
        // name its record even though the key itself did not change.
        if (appendKeyField(name, field.Value(), tableKey, keyLiterals)) continue;
        const int col = columnOfField(name);
        if (col < 0 || row < 0 || !Tgrid1->cellChanged(row, col)) continue;
        const QString shownName = Tgrid1->column(col).dataField;
        const QVariant before = field.OriginalValue();
        const QVariant now = field.Value();
        if (isBooleanField(rs, f)) {
            changes += shownName + s + AuditValueText(before, true) + s + AuditValueText(now, true) + s;
        } else if (before.isNull() || now.isNull()) {
            // An old null is written as one blank and a new null as nothing. With a bar as
            // separator, an empty Description changed to English reads: Description| |English|.
            changes += shownName + s + (before.isNull() ? QStringLiteral(" ") : cellText(before)) + s + cellText(now) + s;
        } else if (cellText(before) != cellText(now)) {
            changes += shownName + s + cellText(before) + s + cellText(now) + s;
        }
    }
    // When no entry was made, no audit row is written and mAuditKey keeps the 0 that
    // storePendingRow gave it.
    if (changes.trimmed().isEmpty()) return;
    mAuditKey = WriteAuditTrailRow(gCodeTableName, QStringLiteral("Chg"), changes, tableKey, keyLiterals);
}

// Writes name and value pairs for the current row, whether or not a cell was edited, since after
// the delete this is the record of what the row held. It must run while the row is still current.
void FrmThreeFieldsExtended::Audit_Row_Delete() {
    if (!gAuditTrailOn) return;
    Recordset& rs = rows();
    QString tableKey, keyLiterals, entries;
    const QChar s = kAuditSeparator;
    for (int f = 0; f < rs.FieldCount(); ++f) {
        Field field = rs.field(f);
        const QString name = field.Name();
        if (name == QLatin1String("VerifiedOn") || name == QLatin1String("VerifiedBy")) continue;
        if (appendKeyField(name, field.Value(), tableKey, keyLiterals)) continue;
        const int col = columnOfField(name);
        // A field the grid does not show is left out of the entries; a key field has already been
        // taken by then, shown or not.
        if (col < 0) continue;
        entries += Tgrid1->column(col).dataField + s + AuditValueText(field.Value(), isBooleanField(rs, f)) + s;
    }
    mAuditKey = WriteAuditTrailRow(gCodeTableName, QStringLiteral("Del"), entries, tableKey, keyLiterals);
}

} // namespace tavrel
