/*
 * Edits one problem or procedure code, its flags and its classifier links, on the row the finder
 * left in the shared record set. showRow() copies the row into the boxes and storeRow() copies
 * differences back. save() runs storeRow(), Validate_All_Fields(), the row's transaction and then
 * Save_Classifications() in a second one. Results travel in members: mApplyFailed keeps the screen
 * open after a refusal, mErrorOccurred goes with closing it. gFindMode and the row must be set
 * before Form_Load; Form_Unload drops what is pending, closes the record set and clears the mode.
 */
#include "codes/frmCodeMaintenance.h"
#include "core/TypedWidths.h"
#include "core/CodeKeys.h"
#include "codes/CodeTableDelete.h"
#include "data/TypedNumbers.h"
#include "data/VbText.h"

#include "core/AuditTrailRow.h"
#include "core/DataGrid.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "core/modAuditRoutines.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/RuntimeError.h"
#include "data/TransactionScope.h"
#include "data/modDBFunctions.h"
#include "notes/frmProcedureText.h"
#include "patients/frmMedStaffFindID.h"
#include "platform/UiSeam.h"
#include "startup/modLogin.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace tavrel {

namespace {

// Whether a column other than the stamps differs from what is stored.
bool changedBeyondStamps(Recordset& r) {
    if (r.EditMode() == adEditNone) return false;
    for (int i = 0; i < r.FieldCount(); ++i) {
        Field f = r.field(i);
        if (f.Name().compare(QLatin1String("UpdatedBy"), Qt::CaseInsensitive) == 0 ||
            f.Name().compare(QLatin1String("UpdatedOn"), Qt::CaseInsensitive) == 0)
            continue;
        const QVariant before = f.OriginalValue();
        const QVariant after = f.Value();
        // A value against null is a change, null against null is not. Two values that compare
        // unequal but read the same, such as the number 1 and the text "1", count as unchanged.
        if (before.isNull() != after.isNull() || (!before.isNull() && before != after && before.toString() != after.toString()))
            return true;
    }
    return false;
}

const QString kErrorTitle = QStringLiteral("Error Message");
const QString kConflictText = QStringLiteral(
    "Your changes were not made.\r\n\r\nSomeone else has made changes to the same information; requiring your "
    "changes to be cancelled.\r\n\r\nWhen you press OK you will exit from the screen.  Come back to this screen to "
    "see the most current information.");
const QString kDuplicateText = QStringLiteral(
    "Information with the same key you entered has already been added by someone else.\r\n\r\nWhen you press OK you "
    "will exit from the screen.  Come back to this screen to see the most current information.");
// Lowest access level that may add, save or delete here; openProcedureText() also uses it to
// decide whether to save first.
constexpr std::int16_t kMaintenanceLevel = 3;

// The audit methods skip these columns, so a difference in them alone writes no change row.
bool isVerifiedColumn(const QString& name) {
    return name == QLatin1String("VerifiedOn") || name == QLatin1String("VerifiedBy");
}

// Null equals only null, so null against "" is a difference. When either side is text both are
// compared as text: the number 10 and the text "10" are equal.
bool valuesDiffer(const QVariant& before, const QVariant& after) {
    if (before.isNull() || after.isNull()) return before.isNull() != after.isNull();
    if (before.typeId() == QMetaType::QString || after.typeId() == QMetaType::QString)
        return before.toString() != after.toString();
    return before != after;
}

QString fieldText(const QVariant& value) { return value.isNull() ? QString() : value.toString(); }

} // namespace

// Gives the finder and the maintenance screen the same two columns. Both read the tick from column
// 0 and write the label to column 1, so the order of the columns is part of the contract.
void SetClassifierGridColumns(DataGrid& grid) {
    DataGrid::Column present;
    present.caption = QStringLiteral("Present");
    present.width = 60;
    present.checkBox = true;
    DataGrid::Column classification;
    classification.caption = QStringLiteral("Classification");
    classification.width = 360;
    grid.setColumns({present, classification});
    // Rows are matched to the classifier lists by position alone. A sort by a click on the heading
    // would reorder the grid but not the lists and attach ticks to the wrong classifiers.
    grid.setSortOnHeadClick(false);
}

// Sorts database errors into those another user's work can cause and the rest. A concurrency
// conflict or deadlock gives the conflict text, a unique or duplicate key the duplicate text.
// Anything else gives "", which callers take as the sign to treat the error as critical. A
// deadlock is also recognised by its description, in case its number is a different one.
QString CodeConflictMessage(const RuntimeError& error) {
    if (error.number() == dberr::ConcurrencyConflict || error.number() == dberr::Deadlock ||
        error.description().contains(QLatin1String("deadlock"), Qt::CaseInsensitive))
        return kConflictText;
    if (error.isUniqueViolation() || error.number() == dberr::DuplicateKey) return kDuplicateText;
    return {};
}

// The checks get a read-only record set of their own, so that a lookup does not move or replace
// the row being edited in the shared one. The family is kept by reference and has to outlive the
// screen.
frmCodeMaintenance::frmCodeMaintenance(const CodeFamily& family, QWidget* parent) : Screen(parent), mFamily(family) {
    setObjectName(QString::fromLatin1(family.screen));
    setWindowTitle(QString::fromLatin1(family.screenCaption));
    mCheckRecordset.setActiveConnection(&DE1().CNN1);
    mCheckRecordset.setCursorType(adOpenStatic);
    mCheckRecordset.setLockType(adLockReadOnly);
    buildLayout();
}

frmCodeMaintenance::~frmCodeMaintenance() = default;

// Looks the shared record set up by table name at each call. The finder uses the same name, so a
// statement either of them runs under it changes what this returns.
Recordset& frmCodeMaintenance::rs() const { return DE1().rs(QString::fromLatin1(mFamily.table)); }

// The screen's name serves both as the module in error reports and as the feature whose access
// level Form_Load asks for.
QString frmCodeMaintenance::module() const { return QString::fromLatin1(mFamily.screen); }

// Finds the box by its object name and gives null for an unknown one. Most callers use the result
// without a test, so a control named in the family's tables must have been created in
// buildLayout().
QLineEdit* frmCodeMaintenance::textBox(const QString& control) const { return findChild<QLineEdit*>(control); }

QCheckBox* frmCodeMaintenance::checkBox(const QString& control) const { return findChild<QCheckBox*>(control); }

// The first text column of a family has to be its key; storeRow() and the validation rely on the
// same position.
QLineEdit* frmCodeMaintenance::idBox() const { return textBox(QString::fromLatin1(mFamily.textColumns[0].control)); }

// Tells the audit methods which columns to write as flags even though their type is not boolean.
// Names are matched without regard to case.
bool frmCodeMaintenance::isFlag(const QString& column) const {
    const auto in = [&](std::span<const CodeColumn> columns) {
        return std::any_of(columns.begin(), columns.end(),
                           [&](const CodeColumn& c) { return column.compare(QLatin1String(c.column), Qt::CaseInsensitive) == 0; });
    };
    return in(mFamily.shownFlags) || in(mFamily.hiddenFlags) || in(clinicalCategories()) || in(mFamily.finderUses);
}

// Creates the controls from the family's tables, under the names by which showRow(), storeRow()
// and the validation later find them.
void frmCodeMaintenance::buildLayout() {
    Label1 = createControl<QLabel>("Label1", QString::fromLatin1(mFamily.title));
    Label1->setStyleSheet(QStringLiteral("color: darkblue; font-weight: bold"));
    Image1 = createControl<QPushButton>("Image1");
    Image1->setFlat(true);
    Image1->setFixedSize(24, 24);
    connect(Image1, &QPushButton::clicked, this, &frmCodeMaintenance::Image1_Click);
    auto* title = new QHBoxLayout;
    title->addWidget(Image1);
    title->addWidget(Label1);
    title->addStretch();

    SSTab1 = createControl<QTabWidget>("SSTab1");
    auto* basic = new QWidget;
    auto* basicGrid = new QGridLayout(basic);
    int row = 0;
    for (const CodeTextColumn& column : mFamily.textColumns) {
        auto* box = createControl<QLineEdit>(column.control);
        // A number box keeps what is typed; the save reads it or refuses it, naming the box.
        if (column.maxLength > 0) SetTypedWidth(box, column.maxLength, QString::fromLatin1(column.caption));
        // The colour only marks the box for the user; a blank is refused in Validate_All_Fields(),
        // which has its own list of required boxes.
        if (column.required) box->setStyleSheet(QStringLiteral("background-color: rgb(0, 255, 255)"));
        addLabelledRow(basicGrid, row++, new QLabel(QString::fromLatin1(column.caption)), box);
    }
    for (const CodeColumn& flag : mFamily.shownFlags) {
        auto* box = createControl<QCheckBox>(flag.control, QString::fromLatin1(flag.caption));
        basicGrid->addWidget(box, row++, 1);
    }
    // Hidden flags get boxes as well, placed in no layout, so that their values pass through
    // showRow() and storeRow() like those of the visible ones.
    for (const CodeColumn& flag : mFamily.hiddenFlags) {
        auto* box = createControl<QCheckBox>(flag.control, QString::fromLatin1(flag.caption));
        box->setVisible(false);
    }
    // The look-up icon and the two text buttons are created for procedures alone. Other methods
    // test mFamily.problem before they touch cmdProcedureText or cmdAllProcedureText.
    if (!mFamily.problem) {
        auto* lookUp = createControl<QPushButton>("Image1_1");
        lookUp->setFlat(true);
        lookUp->setFixedSize(24, 24);
        lookUp->setToolTip(QStringLiteral("Look-up ICD9 or CPT code in external software."));
        connect(lookUp, &QPushButton::clicked, this, &frmCodeMaintenance::Image1_Click);
        basicGrid->addWidget(lookUp, 1, 2);
        cmdProcedureText =
            createControl<QPushButton>("cmdProcedureText", QStringLiteral("Maintain Your Personal Text for This Procedure"));
        cmdAllProcedureText =
            createControl<QPushButton>("cmdAllProcedureText", QStringLiteral("Maintain Global Text for This Procedure"));
        basicGrid->addWidget(cmdProcedureText, row++, 1);
        basicGrid->addWidget(cmdAllProcedureText, row++, 1);
        connect(cmdProcedureText, &QPushButton::clicked, this, &frmCodeMaintenance::cmdProcedureText_Click);
        connect(cmdAllProcedureText, &QPushButton::clicked, this, &frmCodeMaintenance::cmdAllProcedureText_Click);
    }
    SSTab1->addTab(basic, QStringLiteral("Basic"));
    // The boxes are found once their page is on the screen.
    if (!mFamily.problem)
        connect(checkBox(QStringLiteral("chkEventFlowsheetAllowed")), &QCheckBox::clicked, this,
                &frmCodeMaintenance::chkEventFlowsheetAllowed_Click);

    auto* categories = new QWidget;
    auto* frame = new QGroupBox(QStringLiteral("Clinical Categories"), categories);
    frame->setObjectName(QStringLiteral("Frame3"));
    auto* frameGrid = new QGridLayout(frame);
    int index = 0;
    for (const CodeColumn& category : clinicalCategories()) {
        auto* box = createControl<QCheckBox>(category.control, QString::fromLatin1(category.caption));
        // Seven boxes to a column: index 6 is row 6 of column 0, index 7 is row 0 of column 1, and
        // index 16 is row 2 of column 2. The row formula covers three columns, so it suits indexes
        // up to 20.
        frameGrid->addWidget(box, index < 7 ? index : (index < 14 ? index - 7 : index - 14), index / 7);
        ++index;
    }
    (new QVBoxLayout(categories))->addWidget(frame);
    SSTab1->addTab(categories, QStringLiteral("Clinical Categories"));

    grdClassifications = createControl<DataGrid>("grdClassifications");
    grdClassifications->setCaption(QStringLiteral("Other Classifications"));
    SetClassifierGridColumns(*grdClassifications);
    auto* other = new QWidget;
    (new QVBoxLayout(other))->addWidget(grdClassifications);
    SSTab1->addTab(other, QStringLiteral("Other Classifications"));

    lblUpdatedBy = createControl<QLabel>("lblUpdatedBy");
    lblUpdatedOn = createControl<QLabel>("lblUpdatedOn");
    lblUpdatedBy->setStyleSheet(QStringLiteral("color: blue"));
    lblUpdatedOn->setStyleSheet(QStringLiteral("color: blue"));
    auto* updated = new QHBoxLayout;
    updated->addWidget(new QLabel(QStringLiteral("Last Updated By:")));
    updated->addWidget(lblUpdatedBy);
    updated->addWidget(new QLabel(QStringLiteral("on:")));
    updated->addWidget(lblUpdatedOn);
    updated->addStretch();

    cmdAddNew = createControl<QPushButton>("cmdAddNew", QStringLiteral("New"));
    cmdApply = createControl<QPushButton>("cmdApply", QStringLiteral("Save"));
    cmdDelete = createControl<QPushButton>("cmdDelete", QStringLiteral("Delete"));
    cmdOK = createControl<QPushButton>("cmdOK", QStringLiteral("Save and Close"));
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Cancel and Close"));
    connect(cmdAddNew, &QPushButton::clicked, this, &frmCodeMaintenance::cmdAddNew_Click);
    connect(cmdApply, &QPushButton::clicked, this, &frmCodeMaintenance::cmdApply_Click);
    connect(cmdDelete, &QPushButton::clicked, this, &frmCodeMaintenance::cmdDelete_Click);
    connect(cmdOK, &QPushButton::clicked, this, &frmCodeMaintenance::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmCodeMaintenance::cmdCancel_Click);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(title);
    layout->addWidget(SSTab1);
    layout->addLayout(updated);
    layout->addLayout(createButtonRow({cmdAddNew, cmdApply, cmdDelete, cmdOK, cmdCancel}));
}

// ---------------------------------------------------------------- the bound row

void frmCodeMaintenance::showRow() {
    // Without a current row the boxes, flags and labels are emptied instead of keeping the values
    // of an earlier code.
    Recordset& r = rs();
    const bool current = r.isOpen() && !r.eof() && !r.bof();
    for (const CodeTextColumn& column : mFamily.textColumns) {
        QLineEdit* box = textBox(QString::fromLatin1(column.control));
        box->setText(current ? fieldText(r[QString::fromLatin1(column.column)].Value()) : QString());
    }
    const auto showFlags = [&](std::span<const CodeColumn> flags) {
        // A null flag reads as 0 and shows unticked; any other number, such as 1 or -1, shows
        // ticked.
        for (const CodeColumn& flag : flags)
            checkBox(QString::fromLatin1(flag.control))
                ->setChecked(current && r[QString::fromLatin1(flag.column)].Value().toInt() != 0);
    };
    showFlags(mFamily.shownFlags);
    showFlags(mFamily.hiddenFlags);
    showFlags(clinicalCategories());
    lblUpdatedBy->setText(current ? fieldText(r[QStringLiteral("UpdatedBy")].Value()) : QString());
    const QVariant on = current ? r[QStringLiteral("UpdatedOn")].Value() : QVariant();
    lblUpdatedOn->setText(on.isNull() ? QString() : on.toDateTime().toString(QStringLiteral("M/d/yyyy h:mm:ss AP")));
}

// The boxes are bound to the row: every value that differs from the row's is written into it.
void frmCodeMaintenance::storeRow() {
    // Needs a current row. Only differences are written, because a write starts an edit and
    // pendingChanges() takes the edit mode afterwards as its answer; writing equal values would
    // make an untouched code look changed.
    Recordset& r = rs();
    for (const CodeTextColumn& column : mFamily.textColumns) {
        QString text = textBox(QString::fromLatin1(column.control))->text();
        // A new code is stored without the blanks around it; a stored one keeps its form.
        if (&column == &mFamily.textColumns[0] && r.EditMode() == adEditAdd) text = TypedCode(text);
        Field field = r[QString::fromLatin1(column.column)];
        const QVariant stored = field.Value();
        // A maximum length of 0 marks a number column. Its text is compared as a number, so "12.0"
        // over a stored 12 writes nothing, while an emptied box over 12 writes null.
        if (column.maxLength == 0) {
            const std::optional<double> number = NumberFromText(text);
            const QVariant wanted = number ? QVariant(*number) : QVariant();
            if (wanted.isNull() != stored.isNull() || (number && stored.toDouble() != *number)) field = wanted;
        } else if (stored.isNull() ? !text.isEmpty() : stored.toString() != text) {
            // Reached only when the text differs. An empty box over a null column does not get
            // here, so the null is kept and not turned into empty text.
            field = text;
        }
    }
    const auto storeFlags = [&](std::span<const CodeColumn> flags) {
        for (const CodeColumn& flag : flags) {
            // Flags are stored as 1 or 0. A null flag is written even when its box is unticked,
            // and a stored -1 with a ticked box becomes 1.
            const int wanted = checkBox(QString::fromLatin1(flag.control))->isChecked() ? 1 : 0;
            Field field = r[QString::fromLatin1(flag.column)];
            if (field.Value().isNull() || field.Value().toInt() != wanted) field = wanted;
        }
    };
    storeFlags(mFamily.shownFlags);
    storeFlags(mFamily.hiddenFlags);
    storeFlags(clinicalCategories());
}

// Answers whether anything is unsaved, but is no pure question: storeRow() moves the boxes' values
// into the row on the way. The links are looked at only when the row itself has no edit pending.
bool frmCodeMaintenance::pendingChanges() {
    Recordset& r = rs();
    if (!r.isOpen() || r.eof() || r.bof()) return false;
    storeRow();
    if (r.EditMode() != adEditNone) return true;
    readTicks();
    // codeValue is filled for a link that is stored, yesFlag is the tick now. A tick without a
    // stored link gives true == true, a link without its tick false == false, and both are
    // pending. A ticked stored link gives true == false and is not.
    return std::any_of(mClassifierList.begin(), mClassifierList.end(),
                       [](const CodeClassifierRow& c) { return c.yesFlag == c.codeValue.isEmpty(); });
}

// ---------------------------------------------------------------- load and close

void frmCodeMaintenance::Form_Load() {
    RunGuarded(module(), QStringLiteral("Form_Load"), [&] {
        mErrorOccurred = false;
        SSTab1->setCurrentIndex(0);
        if (mFamily.problem) gNewProblemCodeID.clear();
        // Comes before the defaults of add mode, since it sets each box from the row and would
        // untick Active again. The defaults reach the row at the next storeRow().
        showRow();
        // The key of a stored code is locked, because the links and the reread in save() go by it.
        // It is opened just for a new code.
        idBox()->setEnabled(false);
        if (gFindMode == QLatin1String("add")) {
            checkBox(QStringLiteral("chkActive"))->setChecked(true);
            if (!mFamily.problem) checkBox(QStringLiteral("chkNICUShortList"))->setChecked(true);
            idBox()->setEnabled(true);
            cmdDelete->setEnabled(false);
            cmdAddNew->setEnabled(false);
        }
        if (!mFamily.problem) {
            cmdProcedureText->setVisible(gAllowPersonalProcedureText);
            cmdAllProcedureText->setVisible(gAllowGlobalProcedureText);
        }
        // Both screens ask their own feature, so that a level left by another screen never opens this one.
        mAccessLevel = GetAccessLevel(module(), true, true, false);
        // Comes after the add branch, so a user below the level, or a screen with
        // mFromCommentScreen set, cannot save in add mode either. Cancel stays available.
        if (mAccessLevel < kMaintenanceLevel || mFromCommentScreen) {
            for (QPushButton* button : {cmdOK, cmdDelete, cmdAddNew, cmdApply}) button->setEnabled(false);
        }
        setWindowTitle(windowTitle() + QStringLiteral("   -  LOGGED IN USERID: ") + gUserID);
        // Needs the row's edit mode: a new row lists active classifiers alone, a stored one gets
        // its links ticked.
        Get_Classifications();
        if (!mFamily.problem) chkEventFlowsheetAllowed_Click();
    });
}

void frmCodeMaintenance::done(int result) {
    // Runs Form_Unload() once, however the dialog is closed and even if closing is asked for
    // again. The flag is set before the call, and cmdOK_Click() reads it to learn whether save()
    // has closed the screen already.
    if (!mUnloaded) {
        mUnloaded = true;
        Form_Unload();
    }
    Screen::done(result);
}

void frmCodeMaintenance::Form_Unload() {
    // Runs outside RunGuarded, so it reports its own database errors. A pending edit is cancelled
    // before the close, which drops a new row that was not saved.
    try {
        Recordset& r = rs();
        if (r.isOpen()) {
            if (r.EditMode() != adEditNone && !r.eof() && !r.bof()) r.CancelUpdate();
            r.Close();
        }
        if (mCheckRecordset.isOpen()) mCheckRecordset.Close();
    } catch (const RuntimeError& e) {
        ReportScreenError(e, module(), QStringLiteral("Form_Unload"));
    }
    // Stands outside the try block, so that a failed close that was reported still ends the add or
    // edit mode.
    gFindMode.clear();
}

void frmCodeMaintenance::cmdCancel_Click() {
    RunGuarded(module(), QStringLiteral("cmdCancel_Click"), [&] {
        Recordset& r = rs();
        if (r.isOpen() && !r.eof() && !r.bof() && r.EditMode() != adEditNone) r.CancelUpdate();
        Unload();
    });
}

// Both icon buttons lead here, and the family supplies the message shown.
void frmCodeMaintenance::Image1_Click() {
    MsgBox(QString::fromLatin1(mFamily.iconMessage), vbOKOnly, QStringLiteral("Status Message"));
}

// The print box can be changed only while its parent flag is ticked. Disabling it does not untick
// it, so storeRow() still stores its last state.
void frmCodeMaintenance::chkEventFlowsheetAllowed_Click() {
    if (mFamily.problem) return;
    checkBox(QStringLiteral("chkPrintEventFlowsheet"))
        ->setEnabled(checkBox(QStringLiteral("chkEventFlowsheetAllowed"))->isChecked());
}

// ---------------------------------------------------------------- New, Save

void frmCodeMaintenance::cmdAddNew_Click() {
    RunGuarded(module(), QStringLiteral("cmdAddNew_Click"), [&] {
        // Unsaved changes of the code shown are saved whole, with their audit row and links, or not at all.
        if (pendingChanges()) {
            save();
            // A refused value leaves the screen open with the changes in their boxes, and a
            // failure has closed it. In neither case may a new row be started.
            if (mErrorOccurred || mApplyFailed) return;
        } else if (mFamily.problem) {
            // save() would have recorded this id; with nothing to save it is set here, so the
            // finder hears of the code shown before the screen moves on to a new one.
            gNewProblemCodeID = fieldText(rs()[QString::fromLatin1(mFamily.key)].Value());
        }
        Recordset& r = rs();
        r.AddNew();
        cmdDelete->setEnabled(false);
        cmdAddNew->setEnabled(false);
        idBox()->setEnabled(true);
        for (const CodeTextColumn& column : mFamily.textColumns) textBox(QString::fromLatin1(column.control))->clear();
        for (auto flags : {mFamily.shownFlags, mFamily.hiddenFlags, clinicalCategories()})
            for (const CodeColumn& flag : flags) checkBox(QString::fromLatin1(flag.control))->setChecked(false);
        checkBox(QStringLiteral("chkActive"))->setChecked(true);
        if (!mFamily.problem) checkBox(QStringLiteral("chkNICUShortList"))->setChecked(true);
        chkEventFlowsheetAllowed_Click();
        // Writes the cleared boxes into the new row at once: flags without a value become 0,
        // Active becomes 1, and empty text columns stay null.
        storeRow();
        lblUpdatedBy->clear();
        lblUpdatedOn->clear();
        // The row is now in add mode, so this lists the active classifiers afresh, all unticked.
        Get_Classifications();
    });
}

void frmCodeMaintenance::cmdApply_Click() { RunGuarded(module(), QStringLiteral("cmdApply_Click"), [&] { save(); }); }

void frmCodeMaintenance::cmdOK_Click() {
    RunGuarded(module(), QStringLiteral("cmdOK_Click"), [&] {
        save();
        // mApplyFailed keeps the screen open for a correction. mUnloaded is true when save() has
        // closed it after an error, and then it must not be closed twice.
        if (!mApplyFailed && !mUnloaded) Unload(QDialog::Accepted);
    });
}

// Returns nothing; callers read the members afterwards. A refused value sets mApplyFailed and
// leaves the screen open, while a failed write sets mErrorOccurred and closes it. Success writes
// the code and its links, reads the row again and resets mApplyFailed.
void frmCodeMaintenance::save() {
    Recordset& r = rs();
    // A save whose COMMIT's answer was lost may be stored: then the code is no
    // longer new, and only what changed since is written.
    const bool wasAdding = r.isOpen() && !r.eof() && !r.bof() && r.EditMode() == adEditAdd;
    if (r.isOpen()) r.SettleLostWrites();
    // True when the row was new before the lost write was settled and is not any more: it did
    // reach the database. The code below then treats it as a stored one.
    const bool storedBefore = wasAdding && r.EditMode() != adEditAdd;
    // Runs after the settling, so that the boxes are compared with what is known to be stored.
    storeRow();
    Validate_All_Fields();
    if (mErrorOccurred) {
        Unload();
        return;
    }
    if (mValidationFailed) {
        // Stays set until a save succeeds, whereas mValidationFailed is used up here and is reset
        // by the next validation.
        mApplyFailed = true;
        mValidationFailed = false;
        return;
    }
    const bool adding = r.EditMode() == adEditAdd;
    // Read from the row and not from the box, because storeRow() strips the blanks around a new
    // code. The finder's globals and the reread below get the form that is stored.
    const QString id = fieldText(r[QString::fromLatin1(mFamily.key)].Value());
    try {
        // The change audit row lives and dies with the change.
        TransactionScope transaction(DE1().CNN1, QStringLiteral("code_save"));
        // If the earlier save is stored and nothing but the stamps differs, there is nothing left
        // to write. Dropping the edit avoids a second write and a change audit row for it.
        if (storedBefore && !changedBeyondStamps(r)) {
            r.CancelUpdate();
        } else {
            // The stamps are set only when something else is pending. Setting them on an untouched
            // row would itself start an edit and claim a change that nobody made.
            if (r.EditMode() != adEditNone) {
                r[QStringLiteral("UpdatedBy")] = gUserID;
                r[QStringLiteral("UpdatedOn")] = GetServerDateTime();
            }
            // Runs before Update(), because it compares each column's original value with its
            // pending one. A new code has no earlier values and gets no change row.
            if (!adding) Audit_Change_Code(r);
            r.Update();
        }
        transaction.commit();
    } catch (const RuntimeError& e) {
        const QString message = CodeConflictMessage(e);
        if (message.isEmpty()) ShowCriticalError(e, module(), QStringLiteral("cmdApply_Click"));
        MsgBox(message, vbOKOnly, kErrorTitle);
        // The refused values are dropped before the screen closes, so they cannot be written by a
        // later use of the shared record set.
        if (r.isOpen() && !r.eof() && !r.bof() && r.EditMode() != adEditNone) r.CancelUpdate();
        mErrorOccurred = true;
        Unload();
        return;
    }
    // Only a code that was written is handed to the finder.
    if (mFamily.problem) gNewProblemCodeID = id;
    else if (adding || storedBefore) gFindResultID = id;

    // The links go in a transaction of their own after the code's commit. If they fail, the code
    // itself stays saved, which is why the finder's global is set before this.
    Save_Classifications();
    if (mErrorOccurred) {
        Unload();
        return;
    }
    try {
        // Reads the code again by its key, so the row, boxes and stamp labels show what is stored.
        // From here on the shared record set holds this one code.
        DE1().Execute(QString::fromLatin1(mFamily.table),
                      QStringLiteral("select * from %1 where %2 = $1").arg(QLatin1String(mFamily.table), QLatin1String(mFamily.key)),
                      {id});
        showRow();
    } catch (const RuntimeError& e) {
        if (!ReportScreenError(e, module(), QStringLiteral("cmdApply_Click"))) return;
    }
    // The stored marks follow the links just written, so that a later untick is stored too.
    Get_Classifications();
    // The code is a stored one now, so New and Delete become available and its id is locked again.
    cmdAddNew->setEnabled(!mFromCommentScreen);
    cmdDelete->setEnabled(!mFromCommentScreen);
    idBox()->setEnabled(false);
    mApplyFailed = false;
}

// ---------------------------------------------------------------- validation

bool frmCodeMaintenance::refuse(const QString& message, const QString& control, bool tabFirst) {
    // Shows the message, moves the focus to the box and sets mValidationFailed for save().
    // tabFirst decides whether the Basic page is already in view behind the message or is brought
    // up afterwards. The result is true in every case, and a name without a text box just leaves
    // the focus alone.
    if (tabFirst) SSTab1->setCurrentIndex(0);
    MsgBox(message, vbOKOnly, kErrorTitle);
    SSTab1->setCurrentIndex(0);
    if (QLineEdit* box = textBox(control)) box->setFocus();
    mValidationFailed = true;
    return true;
}

// Stops at the first refusal, in this order: id, text widths, duplicate id, required code,
// description, then the rules of the family. It reads the boxes, but takes from the shared row
// whether the code is new. Database errors are handled here, since nothing can be concluded from a
// check that failed.
void frmCodeMaintenance::Validate_All_Fields() {
    mValidationFailed = false;
    try {
        const QString idControl = QString::fromLatin1(mFamily.textColumns[0].control);
        const QString word = QString::fromLatin1(mFamily.idWord);
        const QString id = idBox()->text();
        const bool problem = mFamily.problem;
        const auto text = [&](const char* control) { return textBox(QString::fromLatin1(control))->text(); };
        if (id.trimmed().isEmpty()) {
            refuse(word + QStringLiteral(" Code ID cannot be blank."), idControl, problem);
            return;
        }
        if (id.contains(u'\'')) {
            refuse(word + QStringLiteral(" Code ID cannot contain the single quote (') character."), idControl, problem);
            return;
        }
        // Every key typed stays in its box; a text longer than its column is told here.
        if (QString wide; QLineEdit* box = WiderThanTyped(this, &wide)) {
            refuse(wide, box->objectName(), true);
            return;
        }
        // Only a new code can collide, as the id box of a stored one is locked. Checking a stored
        // code would find its own row.
        if (rs().EditMode() == adEditAdd) {
            // Blanks around a code and its letter case make no other code.
            mCheckRecordset.Open(QStringLiteral("Select %1 from %2 where ")
                                         .arg(QLatin1String(mFamily.key), QLatin1String(mFamily.table)) +
                                     SameCodeKey(QLatin1String(mFamily.key)),
                                 {id});
            const bool exists = !mCheckRecordset.eof();
            // Closed before any message, as later checks open the same record set again.
            mCheckRecordset.Close();
            if (exists) {
                refuse(word + QStringLiteral(" ID ") + TypedCode(id) + QStringLiteral(" already exists."), idControl, true);
                return;
            }
        }
        const QString codeControl = problem ? QStringLiteral("txtICD9Code") : QStringLiteral("txtCPTCode");
        if (textBox(codeControl)->text().trimmed().isEmpty()) {
            refuse(QString::fromLatin1(mFamily.requiredCodeMessage), codeControl, problem);
            return;
        }
        if (text("txtDescription").trimmed().isEmpty()) {
            refuse(QStringLiteral("Description cannot be blank."), QStringLiteral("txtDescription"), true);
            return;
        }
        if (problem) {
            // An age limit is a number as typed, and no age is negative.
            for (const auto& [control, name] : {std::pair{"TDBNumLite1", "Age Lower Limit"},
                                                std::pair{"TDBNumLite2", "Age Upper Limit"}}) {
                const QString typed = text(control);
                QString refusal = TypedNumberRefusal(QString::fromLatin1(name), typed, false);
                // A box that holds no number counts as 0 and passes the sign test, so a blank
                // limit is not called negative; -3 is refused.
                if (refusal.isEmpty() && ReadTypedNumber(typed).value_or(0) < 0)
                    refusal = QStringLiteral("%1 cannot be negative.").arg(QLatin1String(name));
                if (!refusal.isEmpty()) {
                    refuse(refusal, QString::fromLatin1(control), true);
                    return;
                }
            }
            // An age range runs from its lower limit up to its upper one.
            const std::optional<double> low = NumberFromText(text("TDBNumLite1"));
            const std::optional<double> high = NumberFromText(text("TDBNumLite2"));
            // The limits are compared only when both are given, so a range may be open at either
            // end. 5 to 5 passes, 10 to 5 is refused.
            if (low && high && *low > *high) {
                refuse(QStringLiteral("Age Lower Limit (%1) cannot be above Age Upper Limit (%2).")
                           .arg(text("TDBNumLite1").trimmed(), text("TDBNumLite2").trimmed()),
                       QStringLiteral("TDBNumLite1"), true);
                return;
            }
            // The ticks live in the grid until they are copied into mClassifierList, so this has
            // to come before ticked() searches the list.
            readTicks();
            const auto ticked = [&](const char* classifier) {
                return std::any_of(mClassifierList.begin(), mClassifierList.end(), [&](const CodeClassifierRow& c) {
                    return c.codeClassifierID.compare(QLatin1String(classifier), Qt::CaseInsensitive) == 0 && c.yesFlag;
                });
            };
            // The rule runs one way: the tick demands the code, while a code without the tick
            // passes. The same holds for the congenital infection below.
            if (text("txtVONBirthDefectCode").trimmed().isEmpty() && ticked("VONCMAL")) {
                refuse(QStringLiteral("VON Congenital Anomaly Code cannot be blank if this is classified as a VON "
                                      "Congenital Anomaly."),
                       QStringLiteral("txtVONBirthDefectCode"), true);
                return;
            }
            if (text("txtVONCongenInfCode").trimmed().isEmpty() && ticked("VONCONGENINF")) {
                refuse(QStringLiteral("VON Congenital Infection Code cannot be blank if this is classified as a VON "
                                      "Congenital Infection."),
                       QStringLiteral("txtVONCongenInfCode"), true);
            }
            return;
        }
        const QString von = text("txtVonSurgeryCode");
        // From here on the code is a procedure. Without a surgery code there is nothing to
        // compare, and the save may go ahead.
        if (von.isEmpty()) return;
        // The second condition leaves out the procedure being edited, which would otherwise be
        // found as a user of its own surgery code.
        mCheckRecordset.Open(QStringLiteral("Select ProcedureCodeID, Description from ProcedureCodes where "
                                            "VONSurgeryCode = $1 AND ProcedureCodeID <> $2"),
                             {von, id});
        QString others;
        for (; !mCheckRecordset.eof(); mCheckRecordset.MoveNext())
            others += QStringLiteral(" - ") + fieldText(mCheckRecordset[QStringLiteral("ProcedureCodeID")].Value()) +
                      QStringLiteral(" : ") + fieldText(mCheckRecordset[QStringLiteral("Description")].Value()) +
                      QStringLiteral("\r\n");
        mCheckRecordset.Close();
        if (others.isEmpty()) return;
        SSTab1->setCurrentIndex(0);
        const QString message =
            QStringLiteral("The VON Surgery Code is already in use by Procedure(s): \r\n") + others +
            QStringLiteral("\r\n\r\nCAUTION: Having more than one procedure entered for a patient with identical VON "
                           "Surgery Codes could result in errors in eNICQ.\r\n\r\nWould you like to proceed with saving?");
        // A shared surgery code is a warning and not a refusal: Yes lets the save go on, and any
        // other answer counts as a failed validation and returns to the box.
        if (MsgBox(message, vbYesNo, QStringLiteral("VON code exists")) == vbYes) return;
        textBox(QStringLiteral("txtVonSurgeryCode"))->setFocus();
        mValidationFailed = true;
    } catch (const RuntimeError& e) {
        // An error while reading can leave the record set open, so it is closed before the next
        // check opens it.
        if (mCheckRecordset.isOpen()) mCheckRecordset.Close();
        ShowCriticalError(e, module(), QStringLiteral("Validate_All_Fields"));
    }
}

// ---------------------------------------------------------------- classifier links

void frmCodeMaintenance::Get_Classifications() {
    try {
        // Rebuilds the list and the grid from the database, so ticks not yet saved are lost. It
        // belongs after a load, a save or the start of a new code.
        mClassifierList.clear();
        Recordset& r = rs();
        // A new code is offered active classifiers alone. For a stored code the inactive ones are
        // read too, because it may still have a link to one, and those it does not use are removed
        // below.
        const bool adding = r.EditMode() == adEditAdd;
        // The family's flag column of CodeClassifiers has the name of its table.
        const QString flag = QString::fromLatin1(mFamily.table);
        mCheckRecordset.Open(QStringLiteral("select * from CodeClassifiers where %1 <> 0%2 order by Description")
                                 .arg(flag, adding ? QStringLiteral(" and Active <> 0") : QString()));
        for (; !mCheckRecordset.eof(); mCheckRecordset.MoveNext()) {
            CodeClassifierRow row;
            row.codeClassifierID = fieldText(mCheckRecordset[QStringLiteral("CodeClassifierID")].Value());
            row.description = fieldText(mCheckRecordset[QStringLiteral("Description")].Value()) + QStringLiteral("  (") +
                              row.codeClassifierID.toUpper() + u')';
            row.active = mCheckRecordset[QStringLiteral("Active")].Value().toInt() != 0;
            mClassifierList.push_back(row);
        }
        mCheckRecordset.Close();
        if (!adding && r.isOpen() && !r.eof() && !r.bof()) {
            const QString code = fieldText(r[QString::fromLatin1(mFamily.key)].Value());
            mCheckRecordset.Open(
                QStringLiteral("select * from CodeClassifications where CodeType = $1 and CodeValue = $2"),
                {flag, code});
            for (; !mCheckRecordset.eof(); mCheckRecordset.MoveNext()) {
                const QString classifier = fieldText(mCheckRecordset[QStringLiteral("CodeClassifierID")].Value());
                // Marks the classifier of each stored link. Ids are compared without regard to
                // case, and a link whose classifier is not in the list is passed over.
                for (CodeClassifierRow& row : mClassifierList) {
                    if (row.codeClassifierID.compare(classifier, Qt::CaseInsensitive) != 0) continue;
                    // The two fields mean different things from here on: yesFlag follows the
                    // user's tick, while codeValue stays as the record that the link was stored.
                    row.yesFlag = true;
                    row.codeValue = code;
                    break;
                }
            }
            mCheckRecordset.Close();
            // An inactive classifier stays in the list only while the code is linked to it, so the
            // link can be seen and unticked but no new one be made.
            std::erase_if(mClassifierList, [](const CodeClassifierRow& row) { return !row.active && !row.yesFlag; });
        }
        // Ticked classifiers come first and each group runs by label without regard to case: a
        // ticked "Renal" stands above an unticked "Cardiac".
        std::stable_sort(mClassifierList.begin(), mClassifierList.end(),
                         [](const CodeClassifierRow& a, const CodeClassifierRow& b) {
                             if (a.yesFlag != b.yesFlag) return a.yesFlag;
                             return a.description.compare(b.description, Qt::CaseInsensitive) < 0;
                         });
        std::vector<DataGrid::Row> rows;
        // The grid gets its rows in the sorted order, so row i is mClassifierList[i]; readTicks()
        // depends on it.
        for (const CodeClassifierRow& row : mClassifierList) rows.push_back({row.yesFlag ? -1 : 0, row.description});
        grdClassifications->setRows(std::move(rows));
    } catch (const RuntimeError& e) {
        if (mCheckRecordset.isOpen()) mCheckRecordset.Close();
        ShowCriticalError(e, module(), QStringLiteral("Get_Classifications"));
    }
}

// Copies the ticks by position into yesFlag and leaves codeValue alone, so that the pair shows
// which links to add and which to remove. A tick may read as a number or a truth value, so both
// are tried.
void frmCodeMaintenance::readTicks() {
    for (size_t i = 0; i < mClassifierList.size() && int(i) < grdClassifications->rowCount(); ++i)
        mClassifierList[i].yesFlag = grdClassifications->value(int(i), 0).toInt() != 0 ||
                                     grdClassifications->value(int(i), 0).toBool();
}

// Compares tick and stored link for each classifier: unticked with a link is removed, ticked
// without one is added, and the two matching cases are left alone. It runs after the code itself
// has been committed.
void frmCodeMaintenance::Save_Classifications() {
    readTicks();
    const QString codeType = QString::fromLatin1(mFamily.table);
    const QString code = fieldText(rs()[QString::fromLatin1(mFamily.key)].Value());
    const QString linkWhere = QStringLiteral(" where CodeType = $1 and CodeValue = $2 and CodeClassifierID = $3");
    try {
        TransactionScope transaction(DE1().CNN1, QStringLiteral("code_links"));
        for (const CodeClassifierRow& row : mClassifierList) {
            const QVariantList link{codeType, code, row.codeClassifierID};
            if (!row.yesFlag && !row.codeValue.isEmpty()) {
                Recordset& stored = DE1().Execute(QStringLiteral("CodeClassifications"),
                                                  QStringLiteral("select * from CodeClassifications") + linkWhere, link);
                // Someone else removed it already.
                if (stored.eof()) continue;
                // The audit row is written from the stored link, so it has to come before the
                // delete.
                Audit_Delete_CodeClassifications(stored);
                DE1().CNN1.Execute(QStringLiteral("Delete from CodeClassifications") + linkWhere, link);
            } else if (row.yesFlag && row.codeValue.isEmpty()) {
                // Another user may have added the same link since the list was read. Deleting it
                // first lets the insert go through without meeting a duplicate.
                DE1().CNN1.Execute(QStringLiteral("Delete from CodeClassifications") + linkWhere, link);
                DE1().CNN1.Execute(QStringLiteral("insert into CodeClassifications (CodeType, CodeValue, "
                                                  "CodeClassifierID, UpdatedBy, UpdatedOn) values ($1, $2, $3, $4, $5)"),
                                   {codeType, code, row.codeClassifierID, gUserID, GetServerDateTime()});
            }
        }
        // The links are committed together; an error at any of them leaves without this line and
        // none of the changes is kept.
        transaction.commit();
    } catch (const RuntimeError& e) {
        const QString message = CodeConflictMessage(e);
        if (message.isEmpty()) ShowCriticalError(e, module(), QStringLiteral("Save_Classifications"));
        MsgBox(kConflictText, vbOKOnly, kErrorTitle);
        // Tells save() to close the screen, since the ticks shown no longer match what is stored.
        mErrorOccurred = true;
    }
}

// ---------------------------------------------------------------- audit rows

void frmCodeMaintenance::Audit_Change_Code(Recordset& code) {
    // With the audit trail off no row is built and mAuditKey keeps its value.
    if (!gAuditTrailOn) return;
    QString key;
    QString literals;
    QString changes;
    for (int i = 0; i < code.FieldCount(); ++i) {
        Field field = code.field(i);
        const QString name = field.Name();
        if (isVerifiedColumn(name)) continue;
        if (name.compare(QLatin1String(mFamily.key), Qt::CaseInsensitive) == 0) {
            // The key goes into two texts, the bare value and a labelled one such as "Name:  12
            // ", and is not listed among the changes.
            key += fieldText(field.Value());
            literals += name + QStringLiteral(":  ") + fieldText(field.Value()) + QStringLiteral("   ");
            continue;
        }
        const QVariant before = field.OriginalValue();
        const QVariant after = field.Value();
        if (!valuesDiffer(before, after)) continue;
        const bool flag = field.Type() == adBoolean || isFlag(name);
        // Each change adds the name, the old and the new value, each followed by the separator. A
        // description changed from "A" to "B" gives Description, A and B in that order; unchanged
        // columns add nothing.
        changes += name + kAuditSeparator + AuditValueText(before, flag) + kAuditSeparator +
                   AuditValueText(after, flag) + kAuditSeparator;
    }
    // No row is written when no audited column differs, for instance when nothing was pending at
    // the save.
    if (changes.trimmed().isEmpty()) return;
    mAuditKey = WriteAuditTrailRow(QString::fromLatin1(mFamily.table), QStringLiteral("Chg"), changes, key, literals);
}

void frmCodeMaintenance::Audit_Delete_Code(Recordset& code) {
    // Lists each column's value instead of old and new pairs, because after the delete this row is
    // the record of what the code held. It has to run while the row can still be read.
    if (!gAuditTrailOn) return;
    QString key;
    QString literals;
    QString changes;
    for (int i = 0; i < code.FieldCount(); ++i) {
        Field field = code.field(i);
        const QString name = field.Name();
        if (isVerifiedColumn(name)) continue;
        const QString value = AuditValueText(field.Value(), field.Type() == adBoolean || isFlag(name));
        if (name.compare(QLatin1String(mFamily.key), Qt::CaseInsensitive) == 0) {
            key += fieldText(field.Value());
            literals += name + QStringLiteral(":  ") + fieldText(field.Value()) + QStringLiteral("   ");
        } else {
            changes += name + kAuditSeparator + value + kAuditSeparator;
        }
    }
    mAuditKey = WriteAuditTrailRow(QString::fromLatin1(mFamily.table), QStringLiteral("Del"), changes, key, literals);
}

void frmCodeMaintenance::Audit_Delete_CodeClassifications(Recordset& link) {
    if (!gAuditTrailOn) return;
    QString key;
    QString literals;
    QString changes;
    for (int i = 0; i < link.FieldCount(); ++i) {
        Field field = link.field(i);
        const QString name = field.Name();
        if (isVerifiedColumn(name)) continue;
        // A link's key may span several columns, named by the family. Their values are joined
        // without a separator, so "A" and "B" give "AB"; the labelled text keeps them apart.
        const bool isKey = std::any_of(mFamily.linkAuditKeys.begin(), mFamily.linkAuditKeys.end(),
                                       [&](const char* k) { return name == QLatin1String(k); });
        if (isKey) {
            key += fieldText(field.Value());
            literals += name + QStringLiteral(": ") + fieldText(field.Value()) + u' ';
        } else {
            changes += name + kAuditSeparator + AuditValueText(field.Value(), field.Type() == adBoolean) + kAuditSeparator;
        }
    }
    mAuditKey = WriteAuditTrailRow(QStringLiteral("CodeClassifications"), QStringLiteral("Del"), changes, key, literals);
}

// ---------------------------------------------------------------- Delete

QString frmCodeMaintenance::useRefusal(const QString& code) {
    // Despite its name, the column of a delete check holds a whole query that takes the code as
    // its one bound value; the caption names the table for the message. The search stops at the
    // first use found, and an empty result means none was found.
    for (const CodeColumn& check : mFamily.deleteChecks) {
        mCheckRecordset.Open(QString::fromLatin1(check.column), {code});
        const bool used = !mCheckRecordset.eof();
        mCheckRecordset.Close();
        if (!used) continue;
        const QString word = QString::fromLatin1(mFamily.deleteRecordWord);
        return QStringLiteral("The ") + word +
               QStringLiteral(" you are attempting to delete is being used in one or more records in the ") +
               QString::fromLatin1(check.caption) +
               QStringLiteral(" table.\r\n\r\nYou must delete those records before you can delete this ") + word +
               QStringLiteral(" record.   You could also deactivate this ") + word +
               QStringLiteral(" record which will keep it in the database but will not allow it to be used in "
                              "the future.");
    }
    return {};
}

void frmCodeMaintenance::Check_Delete(const QString& code) {
    // Allowed only once every use has been looked for.
    mDeleteAllowed = false;
    // Leaves its answer in mDeleteAllowed. A use found or an error leaves it false, so a check
    // that could not finish counts as a refusal.
    try {
        if (const QString refusal = useRefusal(code); !refusal.isEmpty()) {
            MsgBox(refusal, vbOKOnly, QStringLiteral("Delete Error Message"));
            return;
        }
        mDeleteAllowed = true;
    } catch (const RuntimeError& e) {
        if (mCheckRecordset.isOpen()) mCheckRecordset.Close();
        // An error reported here as a passing one ends the check without the critical error path;
        // the code stays undeleted and the screen open.
        if (ReportPassingDbError(e)) return;
        ShowCriticalError(e, module(), QStringLiteral("Check_Delete"));
    }
}

void frmCodeMaintenance::cmdDelete_Click() {
    RunGuarded(module(), QStringLiteral("cmdDelete_Click"), [&] {
        const QString shown = idBox()->text();
        const QString prompt = QStringLiteral("Are you sure you want to delete ") + QString::fromLatin1(mFamily.idWord) +
                               QStringLiteral(" ID ") + shown + u'?';
        if (MsgBox(prompt, vbYesNo | vbQuestion | vbDefaultButton1, QStringLiteral("Delete Confirmation")) != vbYes)
            return;
        Recordset& r = rs();
        // Unsaved edits are dropped first, so that the row compared, audited and deleted is the
        // one that was read and not the half-edited one.
        if (r.EditMode() != adEditNone) r.CancelUpdate();
        // Taken from the row after the edits are dropped, so the checks and the delete of the
        // links use the stored key.
        const QString code = fieldText(r[QString::fromLatin1(mFamily.key)].Value());
        // A code without an id is checked like any other.
        Check_Delete(code);
        // This first check runs outside the transaction, so its message does not hold a lock while
        // the user reads it.
        if (!mDeleteAllowed) return;
        try {
            // Declared outside the inner block so that it outlives the transaction, which ends at
            // that block's closing brace. When a use was found there is no commit, and the refusal
            // is shown after the lock is gone.
            QString inUse;
            {
                // The code, its links and its audit row go together or not at all.
                TransactionScope transaction(DE1().CNN1, QStringLiteral("code_delete"));
                // A code changed since it was read is refused as an edit is; the audit row holds what is deleted.
                LockCodeRowAsRead(r, QString::fromLatin1(mFamily.table), QString::fromLatin1(mFamily.key));
                // A use stored since the check keeps the code.
                inUse = useRefusal(code);
                if (inUse.isEmpty()) {
                    // The audit row is built from the fields of the current row, so it comes
                    // before Delete().
                    Audit_Delete_Code(r);
                    r.Delete();
                    DE1().CNN1.Execute(
                        QStringLiteral("Delete from CodeClassifications where CodeType = $1 and CodeValue = $2"),
                        {QString::fromLatin1(mFamily.table), code});
                    transaction.commit();
                }
            }
            // Told once the transaction has ended.
            if (!inUse.isEmpty()) {
                MsgBox(inUse, vbOKOnly, QStringLiteral("Delete Error Message"));
                return;
            }
            // The finder hears of the delete only once it stands.
            if (!shown.trimmed().isEmpty()) {
                // The flag is set only if the code deleted is the one the finder had chosen. For a
                // procedure the finder's id is cleared too, as it would name a code that no longer
                // exists.
                gRecordDeleted = gFindResultID == shown;
                if (gRecordDeleted && !mFamily.problem) gFindResultID.clear();
            }
        } catch (const RuntimeError& e) {
            const QString message = CodeConflictMessage(e);
            if (message.isEmpty()) ShowCriticalError(e, module(), QStringLiteral("cmdDelete_Click"));
            MsgBox(message, vbOKOnly, kErrorTitle);
            mErrorOccurred = true;
        }
        // Reached after a delete and after a failed one, since in both cases the row on the screen
        // is no longer usable. The refusals above return earlier and leave the screen open.
        Unload();
    });
}

// ---------------------------------------------------------------- procedure texts

void frmCodeMaintenance::cmdProcedureText_Click() { openProcedureText(false, QStringLiteral("cmdProcedureText_Click")); }

void frmCodeMaintenance::cmdAllProcedureText_Click() {
    openProcedureText(true, QStringLiteral("cmdAllProcedureText_Click"));
}

void frmCodeMaintenance::openProcedureText(bool allUsers, const QString& procedure) {
    RunGuarded(module(), procedure, [&] {
        // The personal text needs the first feature alone, and the loop ends before the second.
        // The global text needs both, and the first one missing is reported and ends the call.
        for (const QString& feature : {QStringLiteral("frmProcedureText"), QStringLiteral("ProcedureCommentsAll")}) {
            if (!allUsers && feature == QLatin1String("ProcedureCommentsAll")) break;
            if (GetAccessLevel(feature, false, true, false) < 1) {
                ReportAccessDenied(feature);
                return;
            }
        }
        // A user who may save has the code stored first, so that a new procedure exists before
        // text is attached to it. A view without save rights skips this and opens the text for the
        // code as shown.
        if (mAccessLevel >= kMaintenanceLevel && !mFromCommentScreen) {
            save();
            if (mApplyFailed || mErrorOccurred) return;
        }
        try {
            Open_Procedure_Text(idBox()->text(), allUsers);
        } catch (const RuntimeError& e) {
            const QString message = CodeConflictMessage(e);
            // An error that is no conflict with another user is passed on to RunGuarded around
            // this block.
            if (message.isEmpty()) throw;
            MsgBox(message, vbOKOnly, kErrorTitle);
            Recordset& text = DE1().rs(QStringLiteral("ProcedureText"));
            // The refused text is still pending in its own record set and is dropped before the
            // screen closes.
            if (text.isOpen() && text.EditMode() != adEditNone) text.CancelUpdate();
            Unload();
        }
    });
}

} // namespace tavrel
