/*
 * Shows a searchable patient list and opens the chosen patient's chart, with nurse assignment,
 * deletion of never-admitted infants, printing and bar-code lookup beside it. The constructor
 * builds the controls, Form_Load reads the settings and creates the recordsets, and the first
 * activation after it runs the first search, so Form_Load has to come before activation. A search
 * turns the controls into a PatientListCriteria, has a loader fill the member ListRows, and hands
 * the grid a copy through bindListRows; later code reads patients from ListRows by the grid's row
 * number. Opening a patient passes through openPatient and workingDateSettled, after which either
 * one row or the entire list is read again. The globals gCurrentPatientID, gCurrentDate,
 * gReadmitMode and gDateSelectCancelled carry the outcome between these steps and the screens they
 * call.
 */
#include "patients/frmNotesReview.h"
#include "core/AccessLevels.h"
#include "platform/WindowPlacement.h"
#include "core/NullableDateBox.h"
#include "core/ConfigItem.h"
#include "data/DE1.h"
#include "core/DataBoundControls.h"
#include "core/DataGrid.h"
#include "data/DateTimes.h"
#include "core/DialogGlobals.h"
#include "core/Globals.h"
#include "data/Recordset.h"
#include "core/ScreenRegistry.h"
#include "core/SiteSettings.h"
#include "data/VbText.h"
#include "core/frmDateSelect.h"
#include "data/modDBFunctions.h"
#include "core/modErrorHandling.h"
#include "host/PatientContext.h"
#include "patients/modDeleteInfant.h"
#include "data/RuntimeError.h"
#include "platform/UiSeam.h"
#include "startup/modLogin.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {

// One name serves as object name, registry key, module name for RunGuarded and caller name for
// DeleteInfant, so a change here reaches all four.
const QString kNotesReviewModule = QStringLiteral("frmNotesReview");
// The access check in openPatient asks for this feature, not for the patient list itself.
const QString kOpenPatientFeature = QStringLiteral("frmInitialEntry");
const QString kOpenPatientCaller = QStringLiteral("frmInitialEntry.Load_Patient_Info");
// These two captions are also the state of cmdAssign: while the button reads kAssigningCaption,
// assigning is in progress, and refreshing, opening and closing test for that text. Setting the
// button's text to anything else would break those tests.
const QString kAssigningCaption = QStringLiteral("Save Assignments");
const QString kListingCaption = QStringLiteral("Assign My Patients");
// The features the nurse assignment commands ask, each at the maintenance level.
const QString kAssignFeature = QStringLiteral("AssignMyPatients");
// Asked by cmdClear_Click in addition to mayClear(), so clearing needs both the role and the
// feature level.
const QString kClearFeature = QStringLiteral("ClearNurseAssignments");

// Shown by openPatient before the chart opens, for the organizations that DisclaimerSites() names.
const QString kDisclaimerText =
    QStringLiteral("THE DATA AND REPORTS FROM THIS SOFTWARE SHOULD NOT BE USED FOR THE DIAGNOSIS OR TREATMENT OF PATIENTS. ")
    + QStringLiteral("\r\n") + QStringLiteral("\r\n")
    + QStringLiteral("This software is intended to assist the physician in the clerical effort of developing patient "
                     "notes.  It is NOT intended for clinical use. ")
    + QStringLiteral(" By proceeding to use this software, the physician acknowledges that program errors or incorrect "
                     "usage may result in missing or incorrect data")
    + QStringLiteral(" and that the physician is totally responsible for ensuring the accuracy and completeness of the "
                     "data and documents produced by this software. ");

// A setting with the default the settings store would give when it has no row.
QString notesReviewSetting(const char* key, const char* fallback = "") {
    // Only a null value brings in the fallback. A setting that holds a non-null empty text comes
    // back empty, which Form_Load reads as "location level not in use".
    const QVariant v = ConfigItem(QString::fromLatin1(key));
    return v.isNull() ? QString::fromLatin1(fallback) : NullToString(v);
}

bool notesReviewSettingBool(const char* key) { return ConfigItemBool(QString::fromLatin1(key)); }

// Stands in for createControl for the date boxes: it gives the box its parent, which owns it, and
// the object name by which it can be found.
NullableDateBox* makeNotesReviewDateBox(QWidget* parent, const char* name) {
    auto* box = new NullableDateBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QDate boxDate(const NullableDateBox* box) { return box->date(); }

// Trimming makes an id padded with blanks equal to the bare id and turns one made of blanks only
// into empty text, so isEmpty() is a usable test for "nothing chosen", as in printTitle().
QString trimmedBound(const DataCombo* combo) { return NullToString(combo->BoundText()).trimmed(); }

} // namespace

// Reads the organization ids from a comma-separated environment variable, read afresh on each
// call. Blank parts are dropped, so "A1, ,B2" gives A1 and B2, and an unset variable gives an
// empty list, which means no disclaimer for anyone.
QStringList DisclaimerSites() {
    QStringList sites;
    // An unset variable reads as empty text, and splitting that still yields one empty part; the
    // test below keeps it out of the list.
    for (const QString& part : qEnvironmentVariable("TAVREL_DISCLAIMER_SITES").split(QLatin1Char(',')))
        if (!part.trimmed().isEmpty()) sites << part.trimmed();
    return sites;
}

// Creates the controls first, then the layouts, then the connections, and installs the event
// filter last. The filter loop covers the child widgets that exist at that moment, so a control
// created after it would miss the bar-code scan, Delete and drop handling.
frmNotesReview::frmNotesReview(QWidget* parent) : Screen(parent) {
    setObjectName(kNotesReviewModule);
    setWindowTitle(QStringLiteral("Patient List"));

    fmeCriteria = createControl<QGroupBox>("fmeCriteria");
    fmeCriteria->setTitle(QStringLiteral("Patient List Criteria"));
    fmeService = createControl<QGroupBox>("fmeService");
    fmeAttending = createControl<QGroupBox>("fmeAttending");
    fmeSingleDate = createControl<QGroupBox>("fmeSingleDate");
    fmeSingleDate->setTitle(QStringLiteral("Single Date Selections"));

    txtPatientLastName = createControl<QLineEdit>("txtPatientLastName");
    chkStartsWith = createControl<QCheckBox>("chkStartsWith", QStringLiteral("starts with..."));
    dtPatientBirthDate = makeNotesReviewDateBox(this, "dtPatientBirthDate");
    txtPatientMRN = createControl<QLineEdit>("txtPatientMRN");
    txtAccountNumber = createControl<QLineEdit>("txtAccountNumber");
    lblAlternateID = createControl<QLabel>("lblAlternateID", QStringLiteral("Alternate ID:"));
    txtAlternateID = createControl<QLineEdit>("txtAlternateID");
    lblDeptLabel = createControl<QLabel>("lblDeptLabel", QStringLiteral("Room:"));
    cmbDepartment = createControl<DataCombo>("cmbDepartment");
    cmbAttending = createControl<DataCombo>("cmbAttending");
    cmbResident = createControl<DataCombo>("cmbResident");
    lblNurse = createControl<QLabel>("lblNurse", QStringLiteral("Nurse Entered Vitals over Last 24 hours:"));
    cmbNurse = createControl<DataCombo>("cmbNurse");
    lblLocation1 = createControl<QLabel>("lblLocation1", QStringLiteral("Location1:"));
    cmbLocation1 = createControl<DataCombo>("cmbLocation1");
    lblLocation2 = createControl<QLabel>("lblLocation2", QStringLiteral("Location2:"));
    cmbLocation2 = createControl<DataCombo>("cmbLocation2");
    lblClassification = createControl<QLabel>("lblClassification", QStringLiteral("Classification:"));
    cmbClassification = createControl<DataCombo>("cmbClassification");
    dtServiceAdmitStart = makeNotesReviewDateBox(this, "dtServiceAdmitStart");
    dtServiceAdmitEnd = makeNotesReviewDateBox(this, "dtServiceAdmitEnd");
    dtServiceDischargeStart = makeNotesReviewDateBox(this, "dtServiceDischargeStart");
    dtServiceDischargeEnd = makeNotesReviewDateBox(this, "dtServiceDischargeEnd");
    dtSelectionDate = makeNotesReviewDateBox(this, "dtSelectionDate");
    chkNoteToBeSigned = createControl<QCheckBox>("chkNoteToBeSigned", QStringLiteral("Notes to be Signed"));
    chkBilling = createControl<QCheckBox>("chkBilling", QStringLiteral("Billing to be Done"));
    chkNoteToBeWritten =
        createControl<QCheckBox>("chkNoteToBeWritten", QStringLiteral("Attending Progress Note to be Written"));
    chkNeverAdmitted = createControl<QCheckBox>("chkNeverAdmitted", QStringLiteral("On Database but Never Admitted"));

    // The tips describe what eventFilter does on a double-click: it goes on to
    // chooseSelfIfStaffType, which acts only when the user's staff type fits the list.
    cmbAttending->setToolTip(QStringLiteral(
        "Hint: If you are an attending double click to select your name and automatically refresh list."));
    cmbResident->setToolTip(QStringLiteral("Hint: If you are a resident or nurse practitioner double click to select "
                                           "your name and automatically refresh list."));
    cmbNurse->setToolTip(
        QStringLiteral("Hint: If you are a nurse double click to select your name and automatically refresh list."));

    cmdList = createControl<QPushButton>("cmdList", QStringLiteral("Refresh List"));
    cmdClose = createControl<QPushButton>("cmdClose", QStringLiteral("Close"));
    cmdAssign = createControl<QPushButton>("cmdAssign", kListingCaption);
    cmdClear = createControl<QPushButton>("cmdClear", QStringLiteral("Clear Nurse Assignments for Listed Patients"));
    // Shown only once the mode set-up finds them the user's, in every mode of the list.
    cmdAssign->setVisible(false);
    // Form_Activate reaches setUpNurseMode, which decides on both buttons; until then neither can
    // be clicked.
    cmdClear->setVisible(false);
    cmdPrint = createControl<QPushButton>("cmdPrint", QStringLiteral("Print Grid"));
    imgDelete = createControl<QToolButton>("imgDelete");
    imgDelete->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    imgDelete->setIconSize(QSize(32, 32));
    // Without this Qt sends the button no drag events, and the DragEnter and Drop branches of
    // eventFilter would not run for it.
    imgDelete->setAcceptDrops(true);
    imgDelete->setToolTip(QStringLiteral("Delete"));
    lblMessage = createControl<QLabel>("lblMessage");
    txtBarCode = createControl<QLineEdit>("txtBarCode");
    txtBarCode->setMaximumWidth(120);
    createHelpButton();

    Tgrid1 = createControl<DataGrid>("Tgrid1");
    // The columns are made in the order of ListColumns, so a grid column number and a col...
    // constant mean the same thing throughout the screen. The constants, the table and this loop
    // have to stay in step.
    std::vector<DataGrid::Column> columns;
    for (int col = 0; col < ListGridColumnCount; ++col) {
        DataGrid::Column column;
        column.caption = QString::fromLatin1(ListColumns[static_cast<std::size_t>(col)].caption);
        column.format = QString::fromLatin1(ListColumns[static_cast<std::size_t>(col)].format);
        // The name column gets 200, the record number 160 and the others 110.
        column.width = col == colInfantName ? 200 : col == colMedicalRecordNumber ? 160 : 110;
        // The tick boxes of this column are what cmdAssign_Click reads back when assignments are
        // saved.
        column.checkBox = col == colMyPatient;
        columns.push_back(column);
    }
    Tgrid1->setColumns(std::move(columns));
    // Left part: name and record number (and "My Pt" while assigning); the
    // hidden columns before them keep their numbers.
    Tgrid1->setFrozenColumns(colMedicalRecordNumber + 1);
    // Hidden columns still carry data that the screen uses, such as the patient id for opening and
    // the last name for the same-name warning. The "My Pt" column appears only between the two
    // clicks of cmdAssign.
    for (int col : {colPatientID, colMyPatient, colLastName, colAdmitID, colInfantDepartmentStayID, colNotesSigned})
        Tgrid1->setColumnVisible(col, false);
    // Row numbers of the grid are used directly as row numbers of ListRows, in currentCell and
    // when the ticks are copied back. Sorting inside the grid would separate the two, and a
    // double-click could then open a different patient from the one shown.
    Tgrid1->setSortOnHeadClick(false);
    // A row dragged onto the delete picture deletes that row's infant.
    Tgrid1->setRowDrag(QStringLiteral("Tgrid1"));

    // Criteria frame: identifiers and staff on the left, service dates on the right.
    auto* ids = new QGridLayout;
    // Row counter of the identifier grid. Each r++ passes the current row and then moves on, so a
    // new row can be put in between without renumbering the others.
    int r = 0;
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(txtPatientLastName, 1);
    nameRow->addWidget(chkStartsWith);
    ids->addWidget(new QLabel(QStringLiteral("Last Name:"), fmeCriteria), r, 0);
    ids->addLayout(nameRow, r++, 1);
    addLabelledRow(ids, r++, new QLabel(QStringLiteral("Birth Date:"), fmeCriteria), dtPatientBirthDate);
    addLabelledRow(ids, r++, new QLabel(QStringLiteral("MRN:"), fmeCriteria), txtPatientMRN);
    addLabelledRow(ids, r++, new QLabel(QStringLiteral("Account Number:"), fmeCriteria), txtAccountNumber);
    addLabelledRow(ids, r++, lblAlternateID, txtAlternateID);

    // Kept as a member because SetupLocations places the location rows again once Form_Load knows
    // which levels are in use.
    mCriteriaGrid = new QGridLayout;
    addLabelledRow(mCriteriaGrid, 0, lblDeptLabel, cmbDepartment);
    addLabelledRow(mCriteriaGrid, 1, lblLocation1, cmbLocation1);
    addLabelledRow(mCriteriaGrid, 2, lblLocation2, cmbLocation2);
    addLabelledRow(mCriteriaGrid, 3, lblClassification, cmbClassification);
    // The location rows start out hidden; SetupLocations shows a level only when its label setting
    // is filled.
    for (QWidget* w : std::initializer_list<QWidget*>{lblLocation1, cmbLocation1, lblLocation2, cmbLocation2})
        w->hide();

    auto* staff = new QGridLayout(fmeAttending);
    addLabelledRow(staff, 0, new QLabel(QStringLiteral("Daily Attending:"), fmeAttending), cmbAttending);
    addLabelledRow(staff, 1, new QLabel(QStringLiteral("Resident /            Nurse Practitioner:"), fmeAttending),
                   cmbResident);
    addLabelledRow(staff, 2, lblNurse, cmbNurse);

    auto* service = new QGridLayout(fmeService);
    service->addWidget(new QLabel(QStringLiteral("Admitted to Service:"), fmeService), 0, 0);
    service->addWidget(dtServiceAdmitStart, 0, 1);
    service->addWidget(new QLabel(QStringLiteral("to"), fmeService), 0, 2);
    service->addWidget(dtServiceAdmitEnd, 0, 3);
    service->addWidget(new QLabel(QStringLiteral("Discharged from Service:"), fmeService), 1, 0);
    service->addWidget(dtServiceDischargeStart, 1, 1);
    service->addWidget(new QLabel(QStringLiteral("to"), fmeService), 1, 2);
    service->addWidget(dtServiceDischargeEnd, 1, 3);

    auto* single = new QGridLayout(fmeSingleDate);
    addLabelledRow(single, 0, new QLabel(QStringLiteral("On Service Date:"), fmeSingleDate), dtSelectionDate);
    // The check boxes span both columns, since they carry their own text and need no separate
    // label.
    single->addWidget(chkNoteToBeSigned, 1, 0, 1, 2);
    single->addWidget(chkBilling, 2, 0, 1, 2);
    single->addWidget(chkNoteToBeWritten, 3, 0, 1, 2);

    auto* left = new QVBoxLayout;
    left->addLayout(ids);
    left->addLayout(mCriteriaGrid);
    left->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(fmeAttending);
    right->addWidget(fmeService);
    right->addWidget(fmeSingleDate);
    right->addWidget(chkNeverAdmitted);
    right->addStretch();
    auto* criteriaLayout = new QHBoxLayout(fmeCriteria);
    criteriaLayout->addLayout(left, 1);
    criteriaLayout->addLayout(right, 1);

    auto* commands = new QVBoxLayout;
    commands->addWidget(cmdList);
    commands->addWidget(cmdAssign);
    commands->addWidget(cmdClear);
    commands->addStretch();
    commands->addWidget(imgDelete, 0, Qt::AlignHCenter);
    auto* top = new QHBoxLayout;
    top->addWidget(fmeCriteria, 1);
    top->addLayout(commands);

    auto* status = new QHBoxLayout;
    status->addWidget(lblMessage, 1);
    status->addWidget(txtBarCode);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(status);
    layout->addWidget(Tgrid1, 1);
    layout->addLayout(createButtonRow({cmdPrint, cmdClose}));
    // The starting height of 780 is more than a 768-pixel screen offers, which is the case
    // Form_Activate handles by moving the window to the top.
    resize(1180, 780);
    SetGrowsWithScreen(*this);   // the list shows as many rows as the screen has room for

    connect(cmdList, &QPushButton::clicked, this, &frmNotesReview::cmdList_Click);
    connect(cmdClose, &QPushButton::clicked, this, &frmNotesReview::cmdClose_Click);
    connect(cmdAssign, &QPushButton::clicked, this, &frmNotesReview::cmdAssign_Click);
    connect(cmdClear, &QPushButton::clicked, this, &frmNotesReview::cmdClear_Click);
    connect(cmdPrint, &QPushButton::clicked, this, &frmNotesReview::cmdPrint_Click);
    connect(imgDelete, &QToolButton::clicked, this, &frmNotesReview::imgDelete_Click);
    // The row number sent with the signal is dropped: the handler works on the grid's current row,
    // so that a bar-code scan can call it too after setting that row.
    connect(Tgrid1, &DataGrid::rowDoubleClicked, this, [this](int) { Tgrid1_DblClick(); });
    // QDialog emits finished for whatever result the screen ends with, so the globals are reset by
    // Close and by other ways of ending the dialog alike.
    connect(this, &QDialog::finished, this, [this](int) { Form_Unload(); });

    // The screen sees every typed character first (bar-code scan, Delete in
    // the choice lists, double-clicks on the staff lists, drops on the delete picture).
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
}

// Defined here because the recordsets are held by unique_ptr, which can delete them only where
// Recordset is a complete type.
frmNotesReview::~frmNotesReview() = default;

// Gives an empty box as a null variant and a filled one as a date-time made from the date alone.
// Callers test isNull() to tell "no date given" from a date.
QVariant frmNotesReview::dateBoxValue(const NullableDateBox* box) {
    const QDate d = boxDate(box);
    return d.isValid() ? QVariant(makeDateTime(d)) : QVariant();
}

// The counterpart of dateBoxValue: a null variant empties the box, and the time part of a
// date-time is dropped.
void frmNotesReview::setDateBox(NullableDateBox* box, const QVariant& date) {
    box->setDate(date.isNull() ? QDate() : date.toDateTime().date());
}

// Takes a copy of the search controls, so the loaders work on fixed values and not on widgets. A
// date left empty arrives as an invalid QDate. The "never admitted" box is not part of the copy,
// because cmdList_Click uses it to choose the loader.
PatientListCriteria frmNotesReview::criteria() const {
    PatientListCriteria c;
    c.departmentText = cmbDepartment->text();
    c.departmentID = trimmedBound(cmbDepartment);
    c.attendingText = cmbAttending->text();
    c.attendingID = trimmedBound(cmbAttending);
    c.residentText = cmbResident->text();
    c.residentID = trimmedBound(cmbResident);
    c.nurseText = cmbNurse->text();
    c.nurseID = trimmedBound(cmbNurse);
    c.classificationID = trimmedBound(cmbClassification);
    c.location1Text = cmbLocation1->text();
    c.location1ID = trimmedBound(cmbLocation1);
    c.location2Text = cmbLocation2->text();
    c.location2ID = trimmedBound(cmbLocation2);
    c.patientLastName = txtPatientLastName->text();
    c.startsWith = chkStartsWith->isChecked();
    c.birthDate = boxDate(dtPatientBirthDate);
    c.mrn = txtPatientMRN->text();
    c.accountNumber = txtAccountNumber->text();
    c.alternateID = txtAlternateID->text();
    c.serviceAdmitStart = boxDate(dtServiceAdmitStart);
    c.serviceAdmitEnd = boxDate(dtServiceAdmitEnd);
    c.serviceDischargeStart = boxDate(dtServiceDischargeStart);
    c.serviceDischargeEnd = boxDate(dtServiceDischargeEnd);
    c.onServiceDate = boxDate(dtSelectionDate);
    c.notesToBeSigned = chkNoteToBeSigned->isChecked();
    // The date the list was set up for, not the one in the On Service box; that one travels as
    // onServiceDate, and the two differ once the user changes the box.
    c.listWorkingDate = ListWorkingDate.date();
    c.location1InUse = Location1InUse;
    c.location2InUse = Location2InUse;
    return c;
}

// Prepares the screen from the settings but runs no search. It sets ActivationPending, and the
// next window activation then fills the lists and builds the patient list. openPatient and
// Refresh_Patient_Row use the recordsets made here without testing for null, so it has to run
// before them.
void frmNotesReview::Form_Load() {
    ReturnedPatientID = 0;
    ActivationPending = true;
    fmeService->setFlat(true);
    fmeAttending->setFlat(true);

    // The label setting doubles as the on/off switch for the level: blank means not in use. With
    // "Pod" as its value, the criteria row reads "Pod:" and the grid column is headed "Pod".
    const QString location1 = notesReviewSetting("Location1Label").trimmed();
    Location1InUse = !location1.isEmpty();
    if (Location1InUse) {
        lblLocation1->setText(location1 + QStringLiteral(":"));
        Tgrid1->setColumnCaption(colLocation1Description, location1);
    }
    const QString location2 = notesReviewSetting("Location2Label").trimmed();
    Location2InUse = !location2.isEmpty();
    if (Location2InUse) {
        lblLocation2->setText(location2 + QStringLiteral(":"));
        Tgrid1->setColumnCaption(colLocation2Description, location2);
    }
    // Needs Location1InUse and Location2InUse, so it comes after both settings are read; the same
    // holds for SetupLocations below.
    Make_Locations_Visible();
    Make_NotesAndBilling_Visible();
    SetupLocations();
    FirstActivationDone = false;

    // Each recordset is created anew on the shared connection, so loading the screen again starts
    // with closed ones.
    for (auto* rs : {&mListRecordset, &mFilterRecordset, &mOpenPatientRecordset, &mReadOnlyRecordset}) {
        *rs = std::make_unique<Recordset>();
        (*rs)->setActiveConnection(&DE1().CNN1);
        (*rs)->setCursorType(adOpenStatic);
        (*rs)->setLockType(adLockOptimistic);
    }
    // Set after the loop, which gave all four the optimistic lock; this one only fetches the row
    // for Refresh_Patient_Row.
    mReadOnlyRecordset->setLockType(adLockReadOnly);

    // Adds to the title the constructor set, as the break-glass note below does, so the wording
    // counts on one Form_Load for each screen object.
    setWindowTitle(windowTitle() + QStringLiteral("   -  LOGGED IN USERID: ") + gUserID);
    // The site's word for the department is used in both the criteria and the grid heading. With
    // no setting it is "Room", giving "Room:" as the label.
    const QString deptLabel = notesReviewSetting("DeptLabel", "Room");
    lblDeptLabel->setText(deptLabel + QStringLiteral(":"));
    lblAlternateID->setText(notesReviewSetting("AlternateIDLabel", "Alternate ID") + QStringLiteral(":"));
    Tgrid1->setColumnCaption(colDeptName, QStringLiteral("    ") + deptLabel);
    if (gBreakGlassActive) setWindowTitle(windowTitle() + QStringLiteral(" - BreakGlass Privileges Initiated"));
}

// The base class handles the event first, and its answer is returned unchanged; the activation
// work is an addition and does not consume the event.
bool frmNotesReview::event(QEvent* e) {
    const bool handled = Screen::event(e);
    if (e->type() == QEvent::WindowActivate) Form_Activate();
    return handled;
}

// Runs on each window activation, so two flags hold back its parts: FirstActivationDone for the
// one-time positioning and ActivationPending for the first list build. Form_Load resets both.
// Coming back from a dialog later therefore does not trigger another search.
void frmNotesReview::Form_Activate() {
    if (!FirstActivationDone) {
        // On a screen 768 pixels high the window is moved to the top edge, keeping its horizontal
        // place, as it would otherwise lose part of its height.
        if (const QScreen* s = screen(); s && s->geometry().height() == 768) move(x(), 0);
        FirstActivationDone = true;
    }
    if (ActivationPending) {
        // Cleared first: a message box shown by the list build activates the screen again.
        ActivationPending = false;
        setUpNurseMode();
        // In readmit mode no search is run and the On Service date is emptied, because a patient
        // to be readmitted is normally not on service on the current date. The user enters
        // criteria and refreshes the list.
        if (gReadmitMode) {
            lblMessage->clear();
            setDateBox(dtSelectionDate, QVariant());
        } else {
            setDateBox(dtSelectionDate, gCurrentDate);
            // Remembers the date of this listing. Tgrid1_DblClick compares it with the On Service
            // box to decide between refreshing one row and the whole list.
            ListWorkingDate = makeDateTime(gCurrentDate.date());
            // The lists are filled before the preselection below, so that the ids set there have
            // entries to refer to.
            Refresh_Combos();
            const QString staffType = gUserStaffTypeID.toLower();
            // Choosing the user by gUserID relies on the user id being the same value as the
            // MedicalStaffID the staff lists are bound to. With AutoNurse on, a nurse starts with
            // the list narrowed to her own name.
            if (notesReviewSettingBool("AutoNurse") && staffType == QLatin1String("nurse")) cmbNurse->setBoundText(gUserID);
            if (notesReviewSettingBool("AutoDept") && !gUserDepartmentID.trimmed().isEmpty())
                cmbDepartment->setBoundText(gUserDepartmentID.trimmed());
            cmdList->setFocus();
            // Called last, so that the date and the preselected nurse and department already count
            // in the first search.
            cmdList_Click();
        }
        // Takes off one override cursor if one is set; Qt ignores the call when there is none.
        QApplication::restoreOverrideCursor();
    }
}

// Leaves no patient selected and ends readmit mode, so the next use of the screen starts as an
// ordinary list.
void frmNotesReview::Form_Unload() {
    gCurrentPatientID = 0;
    gReadmitMode = false;
}

// Whose the nurse assignment commands are: assigning for a nurse, clearing
// for role 1, and only while assignments are made by hand.
bool frmNotesReview::mayAssign() const { return NurseAssignIsManual() && gUserStaffTypeID == QLatin1String("Nurse"); }
bool frmNotesReview::mayClear() const { return NurseAssignIsManual() && gUserRoleID == 1; }

// Fits the nurse label, the two assignment buttons and the assigned-nurse column to whether
// assignments are made by hand. In manual mode each button still depends on its own test, so a
// user may see one, both or neither.
void frmNotesReview::setUpNurseMode() {
    const bool manual = NurseAssignIsManual();
    if (manual) {
        lblNurse->setText(QStringLiteral("         Assigned Nurse:"));
        cmdAssign->setVisible(mayAssign());
        cmdClear->setVisible(mayClear());
    } else {
        lblNurse->setText(QStringLiteral("Nurse Entered Vitals over Last 24 hours:"));
        cmdAssign->setVisible(false);
        cmdClear->setVisible(false);
    }
    Tgrid1->setColumnVisible(colAssignedNurseName, manual);
}

void frmNotesReview::Make_Locations_Visible() {
    Tgrid1->setColumnVisible(colLocation1Description, Location1InUse);
    Tgrid1->setColumnVisible(colLocation2Description, Location2InUse);
}

// In spite of its name it hides the two columns and the two check boxes. cmdList_Click calls it
// again before each ordinary listing.
void frmNotesReview::Make_NotesAndBilling_Visible() {
    Tgrid1->setColumnVisible(colProgressNoteComplete, false);
    Tgrid1->setColumnVisible(colBillingComplete, false);
    chkNoteToBeWritten->hide();
    chkBilling->hide();
}

// Moves the rows of the levels in use into place and shows them. With both levels they take rows 1
// and 2; with only the second, it takes row 1, so no gap is left below the department.
void frmNotesReview::SetupLocations() {
    fmeService->setFlat(true);
    fmeAttending->setFlat(true);
    if (!Location1InUse && !Location2InUse) return;
    // The location rows stand directly below the department; a lone second
    // level takes the first row.
    int row = 1;
    if (Location1InUse) {
        addLabelledRow(mCriteriaGrid, row++, lblLocation1, cmbLocation1);
        lblLocation1->show();
        cmbLocation1->show();
    }
    if (Location2InUse) {
        addLabelledRow(mCriteriaGrid, row, lblLocation2, cmbLocation2);
        lblLocation2->show();
        cmbLocation2->show();
    }
}

// Refills one list from a query and puts the user's choice back. The bound value is read before
// fillCombo replaces the rows and set again afterwards; without that, each refresh after a visit
// to a chart would disturb the search criteria.
void frmNotesReview::refreshCombo(DataCombo* combo, const QString& command, const QString& sql,
                                  const QString& listField, const QString& boundField, const QVariantList& values) {
    Recordset& rows = DE1().Execute(command, sql, values);
    const QVariant kept = combo->BoundText();
    fillCombo(combo, rows, listField, boundField);
    combo->setBoundText(kept);
}

// Reloads the seven choice lists in one guarded block. A query that fails ends the block, so the
// lists after it keep their former rows.
void frmNotesReview::Refresh_Combos() {
    RunGuarded(kNotesReviewModule, QStringLiteral("Refresh_Combos"), [&] {
        // Shared by the resident and nurse queries, which read MedicalStaff directly. The
        // attending query builds the same "Last, First" text from its own view.
        const QString staffName = QStringLiteral("concat(MedicalStaff.LastName, ', ', MedicalStaff.FirstName) as \"StaffName\"");
        // Limited to the user's organization and to departments marked as our service. The site's
        // sort order comes first and the name decides between equals.
        refreshCombo(cmbDepartment, QStringLiteral("Departments"),
                     QStringLiteral("Select DepartmentID, DeptName from Departments  where OrgID = $1 and OurService <> 0 "
                                    " order by sortorder, DeptName "),
                     QStringLiteral("DeptName"), QStringLiteral("DepartmentID"), {gOrgID});
        refreshCombo(cmbLocation1, QStringLiteral("Locations1"),
                     QStringLiteral("Select Location1ID, Description from Locations1 ") + QStringLiteral(" order by Description "),
                     QStringLiteral("Description"), QStringLiteral("Location1ID"));
        refreshCombo(cmbLocation2, QStringLiteral("Locations2"),
                     QStringLiteral("Select Location2ID, Description from Locations2 ") + QStringLiteral(" order by Description "),
                     QStringLiteral("Description"), QStringLiteral("Location2ID"));
        // The condition on SecurityInfo.StaffTypeID drops staff without a SecurityInfo row, even
        // though the join is a left join. The types Res and NP are the ones cmbResident_DblClick
        // accepts.
        refreshCombo(cmbResident, QStringLiteral("ListResidents"),
                     QStringLiteral("Select MedicalStaffID, ") + staffName + QStringLiteral(", SecurityInfo.StaffTypeID ")
                         + QStringLiteral(" from MedicalStaff left join SecurityInfo on MedicalStaff.MedicalStaffID = "
                                          "SecurityInfo.MedStaffID ")
                         + QStringLiteral(" where SecurityInfo.StaffTypeID = 'Res' or SecurityInfo.StaffTypeID = 'NP' "
                                          "order by MedicalStaff.LastName"),
                     QStringLiteral("StaffName"), QStringLiteral("MedicalStaffID"));
        // The condition starts with a parenthesis because it is joined straight onto "WHERE" in
        // the query below, with no blank between them.
        const QString attendingCondition =
            notesReviewSettingBool("LimitAttendingListToNEOSpecialty")
                ? QStringLiteral("(ListMedicalStaffWithSpecialties.StaffTypeID = 'Attend' AND SpecialtyID = 'NEO')")
                : QStringLiteral("(ListMedicalStaffWithSpecialties.StaffTypeID = 'Attend')");
        // A member can occur several times, through several specialties or several SecurityInfo
        // rows; DISTINCT folds these into one entry. With DISTINCT the sort has to use a selected
        // column, hence the alias "StaffName".
        refreshCombo(cmbAttending, QStringLiteral("ListAttendings"),
                     QStringLiteral("Select DISTINCT MedicalStaffID, concat(ListMedicalStaffWithSpecialties.LastName, ', ', "
                                    "ListMedicalStaffWithSpecialties.FirstName) as \"StaffName\", "
                                    "ListMedicalStaffWithSpecialties.StaffTypeID ")
                         + QStringLiteral(" from ListMedicalStaffWithSpecialties left join SecurityInfo on "
                                          "ListMedicalStaffWithSpecialties.MedicalStaffID = SecurityInfo.MedStaffID WHERE")
                         + attendingCondition + QStringLiteral(" ORDER BY \"StaffName\""),
                     QStringLiteral("StaffName"), QStringLiteral("MedicalStaffID"));
        // Unlike the resident and attending lists, this one also asks for Active = 1, so inactive
        // nurses cannot be chosen.
        refreshCombo(cmbNurse, QStringLiteral("ListNurses"),
                     QStringLiteral("Select MedicalStaffID, ") + staffName + QStringLiteral(", SecurityInfo.StaffTypeID ")
                         + QStringLiteral(" from MedicalStaff left join SecurityInfo on MedicalStaff.MedicalStaffID = "
                                          "SecurityInfo.MedStaffID ")
                         + QStringLiteral(" where SecurityInfo.StaffTypeID = 'Nurse' and MedicalStaff.Active = 1 order by "
                                          "MedicalStaff.LastName, MedicalStaff.FirstName"),
                     QStringLiteral("StaffName"), QStringLiteral("MedicalStaffID"));
        // Only active classifiers meant for infants are offered.
        refreshCombo(cmbClassification, QStringLiteral("codeclassifiers"),
                     QStringLiteral("select codeclassifierid, description from codeclassifiers where infants = 1 and "
                                    "active = 1 order by description "),
                     QStringLiteral("Description"), QStringLiteral("CodeClassifierId"));
    });
}

namespace {

// The grid reads the list's rows where they lie, in a copy taken when they are
// shown: the screen's later changes reach the grid when it shows them again.
class ListRowsInGrid final : public DataGrid::RowSource {
public:
    // Takes the rows by value and moves them in, so the object owns its copy and later edits to
    // the screen's ListRows cannot change what the grid is reading.
    explicit ListRowsInGrid(tavrel::ListRows rows) : mRows(std::move(rows)) {}
    int rowCount() const override { return mRows.count(); }
    // The width of a stored row, counted by ListColumnCount, while the grid's columns are counted
    // by ListGridColumnCount; a row may thus carry cells that have no grid column.
    int cellCount() const override { return ListColumnCount; }
    QVariant cell(int row, int col) const override { return mRows.value(row, col); }

private:
    tavrel::ListRows mRows;
};

} // namespace

// Has to be called after ListRows changes, or the grid goes on showing the earlier copy.
void frmNotesReview::bindListRows() {
    Tgrid1->showRows(std::make_shared<const ListRowsInGrid>(ListRows));
}

// Checks the dates, warns about criteria that narrow each other, lets one of two loaders fill
// ListRows and fits the columns to the result. The loader depends on the "never admitted" box. On
// failure the list is emptied instead of keeping the former rows. A refused refresh, while
// assigning or with a wrong date, leaves the current list as it is.
void frmNotesReview::cmdList_Click() {
    // The ticks of an assignment in progress are in the grid's rows until they are saved; a
    // refresh would replace those rows.
    if (cmdAssign->text() == kAssigningCaption) {
        MsgBox(QStringLiteral("You cannot refresh the patient list while assigning patients."), vbOKOnly, QString());
        return;
    }
    // A date that is no date, or a reversed range, would list as if it were not given.
    if (!NullableDateBox::checkBoxes({dtPatientBirthDate, dtServiceAdmitStart, dtServiceAdmitEnd, dtServiceDischargeStart,
                                      dtServiceDischargeEnd, dtSelectionDate},
                                     {{dtServiceAdmitStart, dtServiceAdmitEnd, QStringLiteral("Admitted to Service")},
                                      {dtServiceDischargeStart, dtServiceDischargeEnd,
                                       QStringLiteral("Discharged from Service")}}))
        return;
    // These two outlive the guarded block and tell the code after it how far the block came:
    // waiting means the wait cursor is still set, listed means the block ran to its end.
    bool waiting = false;
    bool listed = false;
    RunGuarded(kNotesReviewModule, QStringLiteral("cmdList_Click"), [&] {
        NoSelectionDate = false;
        // The type is written with its namespace because the member of the same name hides it
        // here. fresh() supplies the empty start row that is removed further down if nothing was
        // found.
        ListRows = tavrel::ListRows::fresh();
        for (DataCombo* combo : {cmbDepartment, cmbAttending, cmbResident, cmbClassification, cmbLocation1, cmbLocation2})
            combo->setText(combo->text());

        const PatientListCriteria c = criteria();
        const auto dateText = [](const QDate& d) { return GeneralDateText(makeDateTime(d)); };
        const QString onService = c.onServiceDate.isValid() ? dateText(c.onServiceDate) : QString();
        // The search applies both the admit dates and the On Service date, so patients admitted in
        // the range but not on service that day are left out. The message only tells the user; the
        // search goes on.
        if ((c.serviceAdmitStart.isValid() || c.serviceAdmitEnd.isValid()) && c.onServiceDate.isValid()) {
            // With both ends given the message can name the range; with only one it speaks of "the
            // admit dates you selected", so no empty date is printed.
            if (c.serviceAdmitStart.isValid() && c.serviceAdmitEnd.isValid())
                MsgBox(QStringLiteral("You are searching by admit date, but you still have an \"On Service\" date selected.  "
                                      "This search will only show patients admitted between ")
                           + dateText(c.serviceAdmitStart) + QStringLiteral(" and ") + dateText(c.serviceAdmitEnd)
                           + QStringLiteral(" and on service on ") + onService
                           + QStringLiteral(".  If you want to see all patients admitted during that time period clear "
                                            "the On Service Date."),
                       vbOKOnly, QStringLiteral("Warning"));
            else
                MsgBox(QStringLiteral("You are searching by admit date, but you still have an \"On Service\" date selected.  "
                                      "This search will only show patients with the admit dates you selected and were on ")
                           + onService
                           + QStringLiteral(".  If you want to see all patients admitted during that time period clear "
                                            "the On Service Date."),
                       vbOKOnly, QStringLiteral("Warning"));
        } else if ((c.serviceDischargeStart.isValid() || c.serviceDischargeEnd.isValid()) && c.onServiceDate.isValid()) {
            // Reached only when no admit date is given, so a search shows at most one of these
            // warnings even if admit and discharge dates are both filled.
            if (c.serviceDischargeStart.isValid() && c.serviceDischargeEnd.isValid())
                MsgBox(QStringLiteral("You are searching by discharge date, but you still have an \"On Service\" date "
                                      "selected.  This search will only show patients discharged between ")
                           + dateText(c.serviceDischargeStart) + QStringLiteral(" and ") + dateText(c.serviceDischargeEnd)
                           + QStringLiteral(" and on service on ") + onService
                           + QStringLiteral(".  If you want to see all patients discharged during that time period clear "
                                            "the On Service Date."),
                       vbOKOnly, QStringLiteral("Warning"));
            else
                MsgBox(QStringLiteral("You are searching by discharge date, but you still have an \"On Service\" date "
                                      "selected.  This search will only show patients with the discharge dates you "
                                      "selected and were on service on ")
                           + onService
                           + QStringLiteral(".  If you want to see all patients discharged during that time period clear "
                                            "the On Service Date."),
                       vbOKOnly, QStringLiteral("Warning"));
        }
        if (mListRecordset && mListRecordset->isOpen()) mListRecordset->Close();

        // Paints the message at once, because the load that follows blocks the event loop and a
        // normal update would appear only after it. The flag is set once the cursor is, so the
        // failure path takes off only a cursor that was put on.
        const auto building = [&] {
            lblMessage->setText(QStringLiteral("Building patient list, please wait..."));
            repaint();
            QApplication::setOverrideCursor(Qt::WaitCursor);
            waiting = true;
        };
        // The counterpart of building(). It counts the rows before the empty start row is removed,
        // so a search without a match first says "1 patients listed." and is corrected below to
        // "No patients listed."
        const auto built = [&] {
            lblMessage->setText(QString::number(ListRows.count()) + QStringLiteral(" patients listed."));
            repaint();
            QApplication::restoreOverrideCursor();
            waiting = false;
        };
        if (chkNeverAdmitted->isChecked()) {
            MsgBox(QStringLiteral("Database will be searched for patients that have never been admitted.  "), vbOKOnly,
                   QStringLiteral("Status Message"));
            building();
            // Besides the rows, the loader fills NeverAdmittedListSnapshot, which imgDelete_Click
            // later hands to DeleteInfant. The snapshot therefore belongs to the latest
            // never-admitted listing.
            if (Load_Grid_From_Infants(ListRows, c, &NeverAdmittedListSnapshot)) {
                Tgrid1->setCaption(QStringLiteral("Patients With No Admission Records"));
                // Only the name, the record number and the birth date say anything here.
                for (int col : {colProgressNoteComplete, colBillingComplete, colAttendingName, colResidentName,
                                colAssignedNurseName, colAdmitDate, colDischargeDate, colDeptName,
                                colLocation1Description, colLocation2Description})
                    Tgrid1->setColumnVisible(col, false);
            }
            // Called whether or not the loader succeeded, since the wait cursor has to come off in
            // both cases.
            built();
            // Deleting is offered for never-admitted infants only; the other branch disables and
            // hides the picture, which also removes it as a drop target.
            imgDelete->setEnabled(true);
            imgDelete->show();
        } else {
            building();
            Make_NotesAndBilling_Visible();
            // A never-admitted listing hides these columns, so an ordinary one has to show them
            // again. This comes before the load, whose result may hide some of them once more.
            for (int col : {colAttendingName, colResidentName, colAdmitDate, colDischargeDate})
                Tgrid1->setColumnVisible(col, true);
            Tgrid1->setColumnVisible(colAssignedNurseName, NurseAssignIsManual());
            // The result says whether the load went through, whether the search had a service date
            // and whether the first row was filled; the headings and columns below follow from
            // these.
            const ListLoadResult result = Load_Grid_From_Department_Stays(ListRows, c);
            if (result.loaded) {
                NoSelectionDate = !result.hasServiceDate;
                // With no patient found, the headings keep the wording of the previous search.
                if (result.firstRowFilled) {
                    if (result.hasServiceDate) {
                        Tgrid1->setColumnCaption(colAdmitDate, QStringLiteral("Service Admit"));
                        Tgrid1->setColumnCaption(colDischargeDate, QStringLiteral("Service Discharge"));
                    } else {
                        // Relies on the column constants from colProgressNoteComplete to
                        // colAssignedNurseName being consecutive. A column added between them
                        // would be hidden here as well.
                        for (int col = colProgressNoteComplete; col <= colAssignedNurseName; ++col)
                            Tgrid1->setColumnVisible(col, false);
                        // Without a service date a row shows the patient's last stay, not a stay
                        // on a given day, and the headings say so.
                        Tgrid1->setColumnCaption(colAdmitDate, QStringLiteral("Last Svc Admit"));
                        Tgrid1->setColumnCaption(colDischargeDate, QStringLiteral("Last Svc Discharge"));
                    }
                }
                if (result.hasServiceDate) {
                    if (Location1InUse || Location2InUse) Make_Locations_Visible();
                } else {
                    // Location columns appear only for a search with a service date, even when the
                    // levels are in use.
                    Tgrid1->setColumnVisible(colLocation1Description, false);
                    Tgrid1->setColumnVisible(colLocation2Description, false);
                }
                if (!result.gridCaption.isEmpty()) Tgrid1->setCaption(result.gridCaption);
            }
            built();
            imgDelete->setEnabled(false);
            imgDelete->hide();
        }
        // Only the empty start row goes: an infant without a name stays listed.
        if (ListRows.count() == 1 && VbText(ListRows.value(0, colInfantName)).trimmed().isEmpty() &&
            NullToLong(ListRows.value(0, colPatientID)) == 0) {
            // Both tests are needed: a blank name alone could be a real infant, while a patient id
            // of 0 together with a blank name marks the start row. It goes before the rows are
            // bound, so the grid does not show a blank line that could be selected.
            ListRows.removeRow(0);
            lblMessage->setText(QStringLiteral("No patients listed."));
        }
        bindListRows();
        QApplication::restoreOverrideCursor();
        // Set as the last step, so an error at an earlier point leaves it false and the clean-up
        // below runs.
        listed = true;
    });
    if (listed) return;
    // A build the server broke off lists nothing: no row or selection is left
    // on show that the list does not hold.
    if (waiting) QApplication::restoreOverrideCursor();
    // A default-built ListRows and not fresh(), so that no start row is shown. With no rows,
    // currentCell returns null and nothing can be opened.
    ListRows = tavrel::ListRows();
    bindListRows();
    lblMessage->clear();
}

// While assigning, Yes saves through the second phase of cmdAssign_Click, and No drops the ticks.
// The screen is unloaded in either case.
void frmNotesReview::cmdClose_Click() {
    if (cmdAssign->text() == kAssigningCaption
        && MsgBox(QStringLiteral("Do you want to save your assignments?"), vbYesNo, QStringLiteral("Confirmation")) == vbYes)
        cmdAssign_Click();
    Unload();
}

// One button with two phases, told apart by its caption. The first click loads the assignments,
// ticks the user's own patients and shows the tick column; the second saves the ticks and rebuilds
// the list. The permission tests run for both phases, so saving is checked again and not only
// starting.
void frmNotesReview::cmdAssign_Click() {
    RunGuarded(kNotesReviewModule, QStringLiteral("cmdAssign_Click"), [&] {
        // Reached while not the user's, or below the feature's level, it writes nothing.
        if (!mayAssign()) {
            MsgBox(kViewOnlyMessage, vbOKOnly, QStringLiteral("Error Message"));
            return;
        }
        if (!MayWriteFeature(kAssignFeature, kMaintenanceLevel)) return;
        if (cmdAssign->text() == kListingCaption) {
            cmdAssign->setText(kAssigningCaption);
            // The order counts: the assignments are read, then the user's own patients are ticked
            // in ListRows, and only then does the grid get its copy.
            GetNurseAssignments(ListRows);
            MarkMyNursingPatients(ListRows);
            bindListRows();
            Tgrid1->setColumnVisible(colMyPatient, true);
            Tgrid1->setFocus();
            return;
        }
        // The ticks live in the grid's rows.
        const auto shown = Tgrid1->rows();
        // Copies each tick from grid row r to list row r, which is right because the grid does not
        // sort by itself. The double limit keeps the loop inside both row sets if their lengths
        // differ.
        for (int r = 0; r < ListRows.count() && r < static_cast<int>(shown.size()); ++r)
            ListRows.setValue(r, colMyPatient, shown[static_cast<std::size_t>(r)].value(colMyPatient));
        SaveMyNurseAssignments(ListRows);
        // Has to come before cmdList_Click, which refuses to refresh while the button still
        // carries the assigning caption.
        cmdAssign->setText(kListingCaption);
        Tgrid1->setColumnVisible(colMyPatient, false);
        cmdList_Click();
    });
}

// Removes the assignments of the listed patients for all nurses. The role, the feature level and
// the user's confirmation are asked in that order, and nothing is written until all three agree.
void frmNotesReview::cmdClear_Click() {
    RunGuarded(kNotesReviewModule, QStringLiteral("cmdClear_Click"), [&] {
        if (!mayClear()) {
            MsgBox(kViewOnlyMessage, vbOKOnly, QStringLiteral("Error Message"));
            return;
        }
        if (!MayWriteFeature(kClearFeature, kMaintenanceLevel)) return;
        if (MsgBox(QStringLiteral("Are you sure you want to remove ALL the nurse assignments for the patients currently "
                                  "listed on the screen?  This will clear everyone's assignments, not just yours."),
                   vbYesNo, QStringLiteral("Confirmation")) == vbNo)
            return;
        // With no patient in the list there is nothing to clear, so neither the delete nor the
        // refresh is run.
        if (PatientListFromArray(ListRows).isEmpty()) return;
        ClearNurseAssignments(ListRows);
        cmdList_Click();
    });
}

// Reads from ListRows and not from the grid, so it also reaches values in hidden columns. It
// returns a null variant when no row is selected or the selection lies beyond the list;
// openPatient takes that as "no patient selected".
QVariant frmNotesReview::currentCell(int col) const {
    const int row = Tgrid1->currentRow();
    if (row < 0 || row >= ListRows.count()) return {};
    return ListRows.value(row, col);
}

// Opens the patient and then brings the list up to date by the cheaper way that still gives a
// right answer. A bar-code scan ends here too, after selecting its row. When openPatient returns
// false, the list stays as it is.
void frmNotesReview::Tgrid1_DblClick() {
    RunGuarded(kNotesReviewModule, QStringLiteral("Tgrid1_DblClick"), [&] {
        if (!openPatient()) return;
        const QVariant onService = dateBoxValue(dtSelectionDate);
        // One row is enough only if the list was built for the date still in the On Service box, a
        // chart was really opened and the list is not the never-admitted one. If the user changed
        // the box from 3 May to 4 May after listing, the other rows would be out of date, so
        // everything is rebuilt. A cancelled date dialog leaves ReturnedPatientID at 0 and also
        // leads to the rebuild.
        if (!onService.isNull() && onService.toDateTime().date() == ListWorkingDate.date() && ReturnedPatientID != 0
            && !chkNeverAdmitted->isChecked()) {
            Refresh_Patient_Row();
        } else {
            cmdList_Click();
            Refresh_Combos();
        }
        // Cleared so that the next double-click cannot take this patient for the one it opened.
        ReturnedPatientID = 0;
    });
}

// The opening up to the chart; false when it stopped without a refresh.
bool frmNotesReview::openPatient() {
    // The refresh after a chart closes would collide with unsaved ticks, so opening is refused
    // until assigning has ended.
    if (cmdAssign->text() == kAssigningCaption) {
        MsgBox(QStringLiteral("You cannot select a patient while assigning patients."), vbOKOnly, QString());
        return false;
    }
    const QVariant id = currentCell(colPatientID);
    if (id.isNull()) {
        MsgBox(QStringLiteral("You must select a patient to open"), vbOKOnly, QString());
        return false;
    }
    // Set before the checks below because the patient context and the queries use it; the access
    // and readmission refusals put it back to 0.
    gCurrentPatientID = static_cast<std::int32_t>(id.toLongLong());
    {
        // The previous patient is closed before the new one is opened. The braces end the context
        // object here, before the access check.
        PatientContext context;
        context.ClosePatient();
        context.OpenPatient(gCurrentPatientID, kOpenPatientCaller);
    }
    // A level below 1 means no access to the feature. The refusal is reported here, and the zeroed
    // patient id leaves nothing selected.
    if (GetAccessLevel(kOpenPatientFeature, false, true, false) < 1) {
        ReportAccessDenied(kOpenPatientFeature);
        gCurrentPatientID = 0;
        return false;
    }

    // A readmission makes sense only after a discharge, so a hospital stay without a discharge
    // date stops it.
    if (gReadmitMode) {
        if (mOpenPatientRecordset->isOpen()) mOpenPatientRecordset->Close();
        mOpenPatientRecordset->Open(QStringLiteral("select * from ListInfantHospitalStays   where OrgID = $1 and "
                                                   "PatientID = $2 and DischargeDate is null "),
                                    {gOrgID, gCurrentPatientID});
        if (!mOpenPatientRecordset->eof()) {
            const QDateTime admitDate = NullToDate((*mOpenPatientRecordset)["AdmitDate"].Value());
            const QDateTime admitTime = NullToDate((*mOpenPatientRecordset)["AdmitTime"].Value());
            // The admission date and time are separate fields: the day comes from the first and
            // the clock time from the second. 4 March with 14:30 becomes one value for the
            // message.
            const QDateTime admitted = makeDateTime(admitDate.date(), admitTime.time());
            MsgBox(QStringLiteral("This infant was admitted on ") + admitted.toString(QStringLiteral("MM/dd/yy hh:mm"))
                       + QStringLiteral(" and has not been discharged.  Readmission is not allowed."),
                   vbOKOnly, QStringLiteral("Error Message"));
            gCurrentPatientID = 0;
            return false;
        }
    }

    // Upper and lower case count as equal, so "a1" in the variable matches the organization "A1".
    if (DisclaimerSites().contains(gOrgID, Qt::CaseInsensitive))
        MsgBox(kDisclaimerText, vbOKOnly, QStringLiteral("Warning Message"));

    // Set before the same-name question below, whose text shows this record number.
    gCurrentMRN = VbText(currentCell(colMedicalRecordNumber));

    if (mOpenPatientRecordset->isOpen()) mOpenPatientRecordset->Close();
    // Looks for other patients with the same last name whose department stay in one of our
    // services has not ended. The patient being opened is left out by id, so any row found is a
    // different person.
    mOpenPatientRecordset->Open(
        QStringLiteral("select PatientID, LastName, FirstName, MedicalRecordNumber, AdmitDate, AdmitID, "
                       "InfantDepartmentStayID, DeptName, BirthDate from ListInfantDepartmentStays where OurService <> 0  ")
            + QStringLiteral(" and OrgID = $1 and PatientID <> $2 and lastname = $3 and DateEnded is null "),
        {gOrgID, gCurrentPatientID, VbText(currentCell(colLastName))});
    // One match is enough for the question; the rows themselves are not used.
    if (!mOpenPatientRecordset->eof()) {
        const QString prompt = QStringLiteral("You have selected patient ") + VbText(currentCell(colInfantName))
                               + QStringLiteral(" with Medical Record Number ") + gCurrentMRN
                               + QStringLiteral(".   However, at least one other patient, on service as of ")
                               + GeneralDateText(GetServerDate())
                               + QStringLiteral(", has the same last name.   If you are sure you selected the correct "
                                                "patient, click Yes. Otherwise, click No.");
        // No returns false, so the list is not rebuilt and the user can pick the right row at
        // once.
        if (MsgBox(prompt, vbYesNo, QStringLiteral("WARNING")) == vbNo) return false;
    }

    DE1().Execute(QStringLiteral("Infants"), QStringLiteral("Select * from Infants where OrgID = $1 and PatientID = $2"),
                  {gOrgID, gCurrentPatientID});

    // False means the On Service date lies past the allowed range and the user has been told; the
    // opening ends without a refresh.
    if (!workingDateSettled()) return false;

    // The flag is reset as soon as it is read, so it cannot cancel the next opening. The return
    // value is true with ReturnedPatientID still 0, which makes the caller rebuild the list.
    if (gDateSelectCancelled) {
        gDateSelectCancelled = false;
        return true;
    }
    // Marks that a chart is being opened, and for whom; Refresh_Patient_Row finds its row by this
    // id.
    ReturnedPatientID = gCurrentPatientID;
    PatientChartLauncher launcher;
    if (gReadmitMode) launcher.ShowPatientChartForNotes(gCurrentDate);
    else launcher.ShowPatientChart(gCurrentDate);

    // Readmit mode serves one patient. The mode is ended, the screen is closed, and false keeps
    // Tgrid1_DblClick from refreshing a list that is going away.
    if (gReadmitMode) {
        gCurrentPatientID = 0;
        gReadmitMode = false;
        cmdClose_Click();
        return false;
    }
    return true;
}

// Sets gCurrentDate (or gDateSelectCancelled); false when a date past the
// allowed range stopped the opening before the dialog.
bool frmNotesReview::workingDateSettled() {
    const QDateTime serverDate = GetServerDate();
    const QVariant onService = dateBoxValue(dtSelectionDate);
    // Filled in by IsBeyondNoteDateRange. The lambda below holds it by reference, so the message
    // names the limit found by the check just made.
    QDateTime latest;
    const auto outsideRange = [&] {
        MsgBox(QStringLiteral("You cannot set the working date past ") + GeneralDateText(latest) + QStringLiteral("."),
               vbOKOnly, QStringLiteral("Working Date Outside Allowable Range"));
    };
    // Three ways to a working date: readmission takes the server's date, an On Service date of
    // today is accepted without asking, and any other case goes through the dialog. With a server
    // date of 5 May and 3 May in the box, the dialog opens on 3 May and asks for confirmation;
    // with an empty box it opens on 5 May.
    if (gReadmitMode) {
        gCurrentDate = serverDate;
    } else if (!onService.isNull() && onService.toDateTime().date() == serverDate.date()) {
        gCurrentDate = onService.toDateTime();
    } else {
        // The dialog is a shared instance, so its label, title, message and date are set afresh
        // here and do not carry over from an earlier use.
        frmDateSelect& dialog = frmDateSelect::instance();
        dialog.lblDateLabel->setText(QStringLiteral("Working Date"));
        dialog.setWindowTitle(QStringLiteral("Select or Confirm Working Date"));
        if (!onService.isNull()) {
            // Checked before the dialog is shown, so the user is not asked to confirm a date that
            // would be refused afterwards.
            if (IsBeyondNoteDateRange(onService.toDateTime(), latest)) {
                outsideRange();
                return false;
            }
            dialog.lblMessage->setText(
                QStringLiteral("Your working date of ") + GeneralDateText(onService.toDateTime())
                + QStringLiteral(" is different from todays date.  ")
                + QStringLiteral("  Press OK to confirm this working date or select a different date.  Press Cancel to "
                                 "cancel the patient selection."));
            dialog.dtDateSelection->setDate(onService.toDateTime().date());
        } else {
            dialog.lblMessage->setText(
                QStringLiteral("You need to select a Working Date in order to proceed to the Patient Screen. ")
                + QStringLiteral("  Please select the correct date and press OK to proceed.  Or, press Cancel to cancel "
                                 "the patient selection."));
            dialog.dtDateSelection->setDate(serverDate.date());
        }
        // Switched on for this call only and off again after it, because other users of the shared
        // dialog may not want the limit.
        dialog.CheckForMaxDate = true;
        dialog.ShowModal();
        dialog.CheckForMaxDate = false;
    }
    // A last check on the date that was settled. Here the refusal is recorded as a cancellation
    // and true is returned, so openPatient does not open the chart but the list is rebuilt; the
    // earlier check returns false and leaves the list alone.
    if (IsBeyondNoteDateRange(gCurrentDate, latest)) {
        gDateSelectCancelled = true;
        outsideRange();
    }
    return true;
}

// Reads one patient again and updates that row in place, which saves a full search after a visit
// to a chart. If the patient is no longer in the list or the query finds no stay, it falls back to
// rebuilding the list.
void frmNotesReview::Refresh_Patient_Row() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto rebuild = [&] {
        cmdList_Click();
        Refresh_Combos();
        QApplication::restoreOverrideCursor();
    };
    const int row = ListRows.findRow(colPatientID, static_cast<qlonglong>(ReturnedPatientID));
    if (row < 0) {
        rebuild();
        return;
    }
    // Finds the patient's newest hospital stay that is still open or ended on the list date. $1 is
    // the patient, $2 the list date and $3 the organization. T3 gives the attending and resident
    // recorded for exactly the list date, and L3 the latest location by date and time together.
    // The name expression is a macro joined to the text by literal concatenation, so it has to
    // expand to a string literal.
    const QString sql = QStringLiteral(
        "select ListInfantHospitalStays.PatientID,"
        " " TAVREL_LIST_INFANT_NAME(Infants) " as \"InfantName\","
        " Infants.LastName, Infants.MedicalRecordNumber,"
        " concat(T3.AttendingLastName, ', ', T3.AttendingFirstName) as \"AttendingName\","
        " concat(T3.ResidentLastName, ', ', T3.ResidentFirstName) as \"ResidentName\","
        " ListInfantHospitalStays.AdmitDate, ListInfantHospitalStays.DischargeDate, InfantLiveBirths.BirthDate,"
        " Departments.DeptName, ListLastDepartmentStay.InfantDepartmentStayID,"
        " L3.Loc1Desc as \"Loc1Desc\", L3.Loc2Desc as \"Loc2desc\", L3.Loc1ID as \"Loc1ID\", ListInfantHospitalStays.AdmitID"
        " from ListInfantHospitalStays"
        " left join Infants on ListInfantHospitalStays.OrgID = Infants.OrgID"
        " and ListInfantHospitalStays.PatientID = Infants.PatientID"
        " left join InfantLiveBirths on InfantLiveBirths.OrgID = Infants.OrgID"
        " and InfantLiveBirths.PatientID = Infants.PatientID"
        " left join ListLastDepartmentStay on ListLastDepartmentStay.OrgID = ListInfantHospitalStays.OrgID"
        " and ListLastDepartmentStay.PatientID = ListInfantHospitalStays.PatientID"
        " and ListLastDepartmentStay.AdmitID = ListInfantHospitalStays.AdmitID"
        " left join Departments on ListLastDepartmentStay.DepartmentID = Departments.DepartmentID"
        " and Departments.OrgID = ListLastDepartmentStay.OrgID"
        " left join (select T1.* from ListDailyAttendingAndResident T1 where T1.DataDate ="
        " (select max(T2.DataDate) from ListDailyAttendingAndResident T2 where T2.OrgID = T1.OrgID"
        " and T2.PatientID = T1.PatientID and T2.DataDate = $2)) as T3"
        " on T3.PatientID = ListInfantHospitalStays.PatientID and T3.OrgID = ListInfantHospitalStays.OrgID"
        " left join (select L1.*, Locations1.Description as Loc1Desc, Locations1.Location1ID as Loc1ID,"
        " Locations2.Description as Loc2Desc from LocationsHistory L1"
        " left join Locations1 on L1.CurrentLocation1ID = Locations1.Location1ID"
        " left join Locations2 on L1.CurrentLocation2ID = Locations2.Location2ID"
        " where dbo.CombineDateTime(L1.DataDate, L1.DataTime) ="
        " (select max(dbo.CombineDateTime(L2.DataDate, L2.DataTime)) from LocationsHistory L2"
        " where L2.OrgID = L1.OrgID and L2.PatientID = L1.PatientID)) as L3"
        " on L3.OrgID = ListInfantHospitalStays.OrgID and L3.PatientID = ListInfantHospitalStays.PatientID"
        " where ListInfantHospitalStays.OrgID = $3 and ListInfantHospitalStays.PatientID = $1"
        " and (ListInfantHospitalStays.DischargeDate is null or ListInfantHospitalStays.DischargeDate = $2)"
        " order by ListInfantHospitalStays.AdmitDate desc limit 1");
    if (mReadOnlyRecordset->isOpen()) mReadOnlyRecordset->Close();
    mReadOnlyRecordset->Open(sql, {static_cast<qlonglong>(ReturnedPatientID), makeDateTime(ListWorkingDate.date()), gOrgID});
    Recordset& rs = *mReadOnlyRecordset;
    // For instance, a discharge recorded for a day other than the list date gives no row; the
    // patient may then no longer belong in the list, which only a full search can settle.
    if (rs.eof()) {
        rebuild();
        return;
    }
    // Pairs each grid column with its query field. Columns that are not listed here or set just
    // below, such as the assigned nurse, keep the values of the last full search.
    const struct {
        int col;
        const char* field;
    } copied[] = {
        {colInfantName, "InfantName"},   {colLastName, "LastName"},         {colMedicalRecordNumber, "MedicalRecordNumber"},
        {colAttendingName, "AttendingName"}, {colResidentName, "ResidentName"}, {colAdmitDate, "AdmitDate"},
        {colDischargeDate, "DischargeDate"}, {colAdmitID, "AdmitID"}, {colInfantDepartmentStayID, "InfantDepartmentStayID"},
        {colBirthDate, "BirthDate"},     {colDeptName, "DeptName"},
    };
    for (const auto& c : copied) ListRows.setValue(row, c.col, rs[QString::fromLatin1(c.field)].Value());
    ListRows.setValue(row, colLocation1Description, NullToString(rs["Loc1Desc"].Value()).trimmed());
    ListRows.setValue(row, colLocation2Description, NullToString(rs["Loc2desc"].Value()).trimmed());
    ListRows.setValue(row, colCurrentLocation1ID, NullToString(rs["Loc1ID"].Value()).trimmed());
    bindListRows();
    // Set after the rows are bound again, so the patient just visited is the selected row in the
    // new copy.
    Tgrid1->setCurrentRow(row);
    QApplication::restoreOverrideCursor();
}

// Serves both a click on the picture and a row dropped on it, and in both cases takes the patient
// from the grid's current row. The snapshot of the never-admitted listing goes along, and the list
// is rebuilt only if DeleteInfant returns true.
void frmNotesReview::imgDelete_Click() {
    if (DeleteInfant(currentCell(colPatientID), kNotesReviewModule, NeverAdmittedListSnapshot)) cmdList_Click();
}

// The grid's caption is blanked while printing, because printTitle() supplies the heading, and is
// put back afterwards. The margins are in points, 20 twips to the point: 1200 becomes 60, 50
// becomes 2.5 and 500 becomes 25.
void frmNotesReview::cmdPrint_Click() {
    RunGuarded(kNotesReviewModule, QStringLiteral("cmdPrint_Click"), [&] {
        const QString caption = Tgrid1->caption();
        Tgrid1->setCaption(QString());
        // 1200 twips on the left, 50 at the top, 500 on the right and at the foot.
        Tgrid1->setPrintLayout(QPageLayout::Landscape, QMarginsF(60, 2.5, 25, 25));
        Tgrid1->Print(printTitle());
        Tgrid1->setCaption(caption);
    });
}

// Builds three lines: the fixed title, the hospital with the department if one is chosen, and the
// list date with the print time. A blank hospital name is replaced by the organization id.
QString frmNotesReview::printTitle() const {
    QString unit = gHospitalName.trimmed().isEmpty() ? gOrgID : gHospitalName.trimmed();
    if (!trimmedBound(cmbDepartment).isEmpty()) unit += QStringLiteral("  -  ") + cmbDepartment->text();
    // In readmit mode the activation does not set ListWorkingDate, so the current date stands in
    // when it is not valid.
    const QDate listDate = ListWorkingDate.isValid() ? ListWorkingDate.date() : gCurrentDate.date();
    return QStringLiteral("Patient List\n") + unit + QStringLiteral("\nList date: ") +
           listDate.toString(QStringLiteral("MM/dd/yyyy")) + QStringLiteral("    Printed: ") +
           GetServerDateTime().toString(QStringLiteral("MM/dd/yyyy hh:mm"));
}

// Selects the user in a staff list and refreshes at once, provided the user's staff type is one of
// those given. The user's type is put in lower case first, so the types passed in have to be lower
// case. For anyone else the double-click changes nothing.
void frmNotesReview::chooseSelfIfStaffType(DataCombo* combo, std::initializer_list<const char*> staffTypes) {
    const QString staffType = gUserStaffTypeID.toLower();
    for (const char* wanted : staffTypes) {
        if (staffType == QLatin1String(wanted)) {
            combo->setBoundText(gUserID);
            cmdList->setFocus();
            cmdList_Click();
            return;
        }
    }
}

// The types here match those that the queries in Refresh_Combos select for each list, so a user
// who passes the test is of the kind that list holds.
void frmNotesReview::cmbAttending_DblClick() { chooseSelfIfStaffType(cmbAttending, {"attend"}); }
void frmNotesReview::cmbResident_DblClick() { chooseSelfIfStaffType(cmbResident, {"res", "np"}); }
void frmNotesReview::cmbNurse_DblClick() { chooseSelfIfStaffType(cmbNurse, {"nurse"}); }

// Recognizes a bar-code scan among the keys typed: "^" starts it, a carriage return ends it, and
// what lies between is the record number. For "^12345" and a return, the buffer holds 12345 and
// that patient is opened. True means the key was used up. Whenever it returns false it has changed
// nothing, which matters because a key may pass through here twice.
bool frmNotesReview::Form_KeyPress(QChar character) {
    if (character == QLatin1Char('^')) {
        txtBarCode->clear();
        txtBarCode->setFocus();
        ScanInProgress = true;
        ScanBuffer.clear();
        return true;
    }
    if (character == QLatin1Char('\r')) {
        // Outside a scan the Enter key keeps its normal meaning for the control or the dialog.
        if (!ScanInProgress) return false;
        ScanInProgress = false;
        // Searches only the patients now listed. The buffer is used and not the text box, so
        // editing in the box has no influence on the lookup.
        const int row = ListRows.findRow(colMedicalRecordNumber, ScanBuffer);
        if (row < 0) {
            MsgBox(QStringLiteral("Scanned MRN could not be found on the patients listed on this screen."), vbOKOnly,
                   QStringLiteral("Error Message"));
            return true;
        }
        Tgrid1->setCurrentRow(0);
        Tgrid1->setCurrentRow(row);
        // Takes the same route as a double-click, so the checks for assigning mode, access and
        // equal last names apply to scanned patients too.
        Tgrid1_DblClick();
        return true;
    }
    if (!ScanInProgress) return false;
    // The scan's characters go to the bar-code box whichever control had the focus.
    ScanBuffer += character;
    // Only shows the scan to the user. insert() changes the text without a key event, so the
    // character does not come back to this method.
    txtBarCode->insert(QString(character));
    return true;
}

// Handles keys that reach the screen itself. A key that a child control left unused was already
// offered to Form_KeyPress by eventFilter; the second pass does no harm, since the first had no
// effect. Keys without text, such as the arrows, go straight to the base class.
void frmNotesReview::keyPressEvent(QKeyEvent* event) {
    if (!event->text().isEmpty() && Form_KeyPress(event->text().at(0))) return;
    Screen::keyPressEvent(event);
}

// Sees the events of the child controls before they do. Returning true keeps the event from the
// control; the other cases fall through to the base class.
bool frmNotesReview::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (auto* combo = qobject_cast<DataCombo*>(watched); combo && key->key() == Qt::Key_Delete) {
            // Delete empties the choice, which is how a user removes a list from the search
            // criteria. The key is used up, so the control does not handle it as well.
            combo->setBoundText(QVariant());
            return true;
        }
        if (!key->text().isEmpty() && Form_KeyPress(key->text().at(0))) return true;
        break;
    }
    // The double-click is not consumed: after the search it still goes on to the list as usual.
    case QEvent::MouseButtonDblClick:
        if (watched == cmbAttending) cmbAttending_DblClick();
        else if (watched == cmbResident) cmbResident_DblClick();
        else if (watched == cmbNurse) cmbNurse_DblClick();
        break;
    // Qt sends a Drop only to a widget that has accepted the drag on entry, so without this branch
    // the one below would not be reached.
    case QEvent::DragEnter:
        if (watched == imgDelete) {
            static_cast<QDragEnterEvent*>(event)->acceptProposedAction();
            return true;
        }
        break;
    case QEvent::Drop:
        if (watched == imgDelete) {
            static_cast<QDropEvent*>(event)->acceptProposedAction();
            // Deletes through the same method as a click, with the same DeleteInfant call and
            // refresh.
            imgDelete_Click();
            return true;
        }
        break;
    default:
        break;
    }
    return Screen::eventFilter(watched, event);
}

// Registers a factory and not a screen: each call of it makes a new object, owned by the caller
// through the unique_ptr.
void registerNotesReview() {
    RegisterScreen(kNotesReviewModule, [] { return std::make_unique<frmNotesReview>(); });
}

} // namespace tavrel
