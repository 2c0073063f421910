/*
 * Runs three reports on infants, by diagnosis, by procedure or by medication, from one screen
 * class whose SelectionKind picks the texts, tables and conditions. The user builds a list of
 * codes, or asks for everything, and picks a period either of activity or of admission. A code
 * reaches the list by being looked up first: the lookup fills the description, and adding depends
 * on that description. cmdReport_Click checks the input, counts in the database what share of the
 * infants match the list, and passes that share to the report together with a selection formula.
 * The database conditions and the formula describe the same choices separately, so a change to one
 * usually needs the other changed too.
 */
#include "reports/rptInfantCodes.h"

#include "core/TypedWidths.h"
#include "core/AccessLevels.h"
#include "data/DateTimes.h"
#include "core/Globals.h"
#include "core/NullableDateBox.h"
#include "core/ScreenRegistry.h"
#include "core/SiteSettings.h"
#include "core/modErrorHandling.h"
#include "core/modReports.h"
#include "data/Recordset.h"
#include "data/modDBFunctions.h"
#include "patients/frmMedStaffFindID.h"
#include "platform/UiSeam.h"
#include "reports/MedicationFinder.h"
#include "reports/PerPatientCriteria.h"
#include "reports/rptReportScreens.h"
#include "shell/modCallForms.h"

#include <algorithm>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QLocale>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {

const QString kErrorTitle = QStringLiteral("Error Message");

// Shows the message, moves the focus when a widget is given, and returns false. Callers that
// return nothing discard the result with void(...).
bool refuse(const QString& message, QWidget* focus = nullptr) {
    MsgBox(message, vbOKOnly, kErrorTitle);
    if (focus) focus->setFocus();
    return false;
}

// Makes an empty table in which a click selects one whole row, which is what imgDelete_Click
// relies on to know the row meant.
QTableWidget* grid(QWidget* parent, const char* name, const QStringList& headers) {
    auto* t = new QTableWidget(0, int(headers.size()), parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setHorizontalHeaderLabels(headers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->horizontalHeader()->setStretchLastSection(true);
    t->verticalHeader()->hide();
    // Rows of one text line: the lists show more of themselves in the screen's height.
    t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 8);
    return t;
}

// A short list shows all its rows (up to a few) without a scroll bar and
// leaves the rest of the height to the lists beside it.
void fitHeightToRows(QTableWidget* t, int mostRows) {
    // An empty table still gets the height of one row, and a table of eight rows with a limit of
    // five gets the height of five and scrolls.
    const int rows = std::clamp(t->rowCount(), 1, mostRows);
    // The header, the rows and the frame's two edges. With a header of 24, rows of 22 and a frame
    // of 1, three rows give 24 + 66 + 2 = 92 pixels.
    t->setFixedHeight(t->horizontalHeader()->sizeHint().height() + rows * t->verticalHeader()->defaultSectionSize() +
                      2 * t->frameWidth());
}

// Tall enough for the diagnoses screen's lists, short enough for a 768-line
// screen with a window frame and a taskbar.
constexpr int kScreenHeight = 660;

// "$first, $first+1, ..." for n bound values.
QString placeholders(int first, int count) {
    // placeholders(4, 3) gives "$4, $5, $6"; a count of zero gives an empty text, which callers
    // must not put inside "in (...)".
    QStringList marks;
    for (int i = 0; i < count; ++i) marks << QStringLiteral("$%1").arg(first + i);
    return marks.join(QStringLiteral(", "));
}

// What the diagnoses, procedures and medications screens and runs differ in.
struct KindTexts {
    // The three tables in texts() fill these members by position. Nearly all are strings, so one
    // put in the wrong place still compiles; a new member has to be added at the same place in
    // each table. In duplicate, %1 stands for the code.
    QString screen, caption, useList, showAll, activity, frame, codeLabel, codeHeader, nameHeader, table, codeColumn,
        lookup, quoteMessage, missingMessage, duplicate, finder, blankTitle, emptyList, activityCount, reportFile,
        percentField, titlePhrase;
    int codeLength;
    int openFailureButtons;
    bool waitCursor;
};

// Returns a reference to a table that is built on the first call and lives until the program ends,
// so callers may keep the reference. Problems leaves the switch and shares the last return, which
// also serves any value not listed.
const KindTexts& texts(SelectionKind kind) {
    // In activityCount, p is the kind's own table, s the stay joined to it, and $2 and $3 the
    // first and last day. For 1 to 31 March, a diagnosis identified on 10 February counts if it
    // was resolved on 5 March. If it is unresolved, it counts only when its stay had no discharge
    // before 1 March; without a matching stay it does not count.
    static const KindTexts problems{
        QStringLiteral("rptInfantProblem"), QStringLiteral("Diagnoses by Infant Report"),
        QStringLiteral("Use diagnosis selection list"), QStringLiteral("Show all patients/diagnoses"),
        QStringLiteral("Diagnosis active during period:"), QStringLiteral("Selection List"),
        QStringLiteral("Diagnosis Code: "), QStringLiteral("Diagnosis Code"), QStringLiteral("Diagnosis Name"),
        QStringLiteral("InfantProblems"), QStringLiteral("ProblemCodeID"),
        QStringLiteral("select ProblemCodeID, Description from ProblemCodes where ProblemCodeID = $1"),
        QStringLiteral("Problem Code ID cannot contain the single quote character (')."),
        QStringLiteral("Problem Code ID does not exist."), QStringLiteral("Problem ID %1 is already on the list."),
        QStringLiteral("frmProblemFindID"), QStringLiteral("A report description must be entered."),
        QStringLiteral("You have selected to search for specific diagnoses yet none have been entered on the selection"
                       " list. At least one diagnosis must be entered if you select the 'Use diagnosis selection list"
                       " option'."),
        // Identified within the period; or before it and open while the stay
        // lasted into it; or before it and resolved on or after its start.
        QStringLiteral("((p.DateIdentified >= $2 and p.DateIdentified <= $3) or (p.DateIdentified < $2 and"
                       " p.DateResolved is null and s.AdmitID is not null and (s.DischargeDate is null or"
                       " s.DischargeDate >= $2)) or"
                       " (p.DateIdentified < $2 and p.DateResolved >= $2))"),
        QStringLiteral("\\problems by infant.rpt"), QStringLiteral("percent problems"),
        QStringLiteral(" (Diagnosis active during "), 9, vbOKOnly, true};
    // A procedure counts by its start date alone, so one started before the period is left out.
    // The condition does not use the stay, so a procedure without a matching stay can pass it.
    static const KindTexts procedures{
        QStringLiteral("rptInfantProcedure"), QStringLiteral("Procedures by Infant Report"),
        QStringLiteral("Use procedure selection list"), QStringLiteral("Show all patients with procedures"),
        QStringLiteral("Procedure performed during period:"), QStringLiteral("Procedure Selection"),
        QStringLiteral("Procedure Code: "), QStringLiteral("Procedure Code"), QStringLiteral("Procedure Name"),
        QStringLiteral("InfantProcedures"), QStringLiteral("ProcedureCodeID"),
        QStringLiteral("select ProcedureCodeID, Description from ProcedureCodes where ProcedureCodeID = $1"),
        QStringLiteral("Procedure Code ID cannot contain the single quote character (')."),
        QStringLiteral("Procedure Code ID does not exist."), QStringLiteral("Procedure ID %1 is already on the list."),
        QStringLiteral("frmProcedureFindID"), QStringLiteral("Report title must be entered ."),
        QStringLiteral("You have selected to search for specific procedures yet none have been entered on the selection"
                       " list. At least one procedure must be entered if you select the 'Use procedure selection list"
                       " option'."),
        QStringLiteral("(p.DateStarted >= $2 and p.DateStarted <= $3)"), QStringLiteral("\\procedures by infant.rpt"),
        QStringLiteral("percent procedures"), QStringLiteral(" (Procedure performed during "), 9, vbOKCancel, false};
    // A medication counts by its order date alone. The lookup and finder entries stay blank
    // because lookupStatement and imgCodeID_Click treat this kind separately and do not read them.
    static const KindTexts medications{
        QStringLiteral("rptInfantMedication"), QStringLiteral("Infants and Medications Report"),
        QStringLiteral("Use medication selection list"), QStringLiteral("Show all patients with medications"),
        QStringLiteral("Medication ordered during period:"), QStringLiteral("Medicaton Selection"),
        QStringLiteral("Medication Code: "), QStringLiteral("Medication Code"), QStringLiteral("Medication Name"),
        QStringLiteral("InfantMedications"), QStringLiteral("MedicationCodeID"),
        // The name column follows the display setting (medicationLookup).
        QString(), QStringLiteral("medication Code ID cannot contain the single quote character (')."),
        QStringLiteral("Medication Code ID does not exist."), QStringLiteral("Medication ID %1 is already on the list."),
        QString(), QStringLiteral("Report title must be entered ."),
        QStringLiteral("You have selected to search for specific medications yet none have been entered on the"
                       " selection list. At least one medication must be entered if you select the 'Use medication"
                       " selection list option'."),
        QStringLiteral("(p.OrderedDate >= $2 and p.OrderedDate <= $3)"), QStringLiteral("\\medications by infant.rpt"),
        QStringLiteral("percent infants"), QStringLiteral(" (Medication ordered during "), 20, vbOKOnly, true};
    switch (kind) {
    case SelectionKind::Procedures: return procedures;
    case SelectionKind::Medications: return medications;
    case SelectionKind::Problems: break;
    }
    return problems;
}

// The code lookup of the kind; a medication shows its brand name only when
// the setting is exactly "Brand".
QString lookupStatement(SelectionKind kind) {
    // Whatever the kind, the statement returns the code first and the description second;
    // txtCodeID_LostFocus reads the two by position. Only %1 is replaced here, while $1 remains
    // for the bound code.
    if (kind != SelectionKind::Medications) return texts(kind).lookup;
    return QStringLiteral("select MedicationCodeID, %1 from MedicationCodes where MedicationCodeID = $1")
        .arg(gMedicationDisplayType == QLatin1String("Brand") ? QStringLiteral("BrandName") : QStringLiteral("GenericName"));
}

} // namespace

// Builds one screen for any of the kinds. Differences that are mere wording come from texts(kind);
// the rest, such as the status table, are chosen here. Defaults and data are left to Form_Load.
rptInfantCodes::rptInfantCodes(SelectionKind kind, QWidget* parent) : Screen(parent), mKind(kind) {
    const KindTexts& t = texts(kind);
    setObjectName(t.screen);
    setWindowTitle(t.caption);
    optSelect[0] = createControl<QRadioButton>("optSelect0", t.useList);
    optSelect[1] = createControl<QRadioButton>("optSelect1", t.showAll);
    optDateRange[0] = createControl<QRadioButton>("optDateRange0", t.activity);
    optDateRange[1] = createControl<QRadioButton>("optDateRange1", QStringLiteral("Admitted during period:"));
    // The two pairs are independent choices, so each has its own group: picking a date option must
    // not uncheck a selection option.
    auto* selectGroup = new QButtonGroup(this);
    selectGroup->addButton(optSelect[0]);
    selectGroup->addButton(optSelect[1]);
    auto* rangeGroup = new QButtonGroup(this);
    rangeGroup->addButton(optDateRange[0]);
    rangeGroup->addButton(optDateRange[1]);
    fmeSelect = createControl<QGroupBox>("fmeSelect");
    fmeSelect->setTitle(t.frame);
    txtCodeID = createControl<QLineEdit>("txtCodeID");
    // No width: a longer code is looked up as typed and told not found, never cut to another code.
    imgCodeID = createControl<QToolButton>("imgCodeID", QStringLiteral("..."));
    imgCodeID->setToolTip(kind == SelectionKind::Medications  ? QStringLiteral("Search for Medication ID")
                          : kind == SelectionKind::Procedures ? QStringLiteral("Search for Procedure ID")
                                                              : QStringLiteral("Search for Problem ID"));
    lblDescription = createControl<QLabel>("lblDescription");
    cmdAdd = createControl<QPushButton>("cmdAdd", QStringLiteral("Add to List"));
    Tgrid1 = grid(fmeSelect, "Tgrid1", {t.codeHeader, t.nameHeader});
    imgDelete = createControl<QToolButton>("imgDelete", QStringLiteral("Delete"));
    imgDelete->setToolTip(QStringLiteral("Delete the selected item"));
    // Only diagnoses have a status. The other methods test this pointer instead of the kind, so it
    // has to be null on the other two screens.
    if (kind == SelectionKind::Problems)
        grdStatuses = grid(this, "grdStatuses", {QStringLiteral("Present"), QStringLiteral("Description"), QStringLiteral("CodeID")});
    dtFromActivity = createControl<NullableDateBox>("dtFromActivity");
    dtToActivity = createControl<NullableDateBox>("dtToActivity");
    dtFromAdmit = createControl<NullableDateBox>("dtFromAdmit");
    dtToAdmit = createControl<NullableDateBox>("dtToAdmit");
    txtReportTitle = createControl<QLineEdit>("txtReportTitle");
    // cmdReport_Click asks WiderThanTyped before it uses the title and shows the message that
    // comes back.
    SetTypedWidth(txtReportTitle, 75, QStringLiteral("Report Description"));
    cmdReport = createControl<QPushButton>("cmdReport", QStringLiteral("Print Preview"));
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Close"));
    createHelpButton();

    auto* menuBar = new QMenuBar(this);
    mnuFile = menuBar->addMenu(QStringLiteral("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    // Returns the new entry so that the caller can connect it in the way it needs: directly for
    // reading and leaving, through ConnectWriting for entries that change stored lists.
    const auto fileEntry = [this](const char* name, const QString& text) {
        QAction* entry = mnuFile->addAction(text);
        entry->setObjectName(QLatin1String(name));
        return entry;
    };
    connect(fileEntry("mnuOpen", QStringLiteral("&Open selection list")), &QAction::triggered, this,
            [this] { mnuOpen_Click(); });
    // The selection lists are the site's, shared by every user: storing or deleting one is maintenance.
    ConnectWriting(*fileEntry("mnuSave", QStringLiteral("&Save selection list")), *this, [this] { mnuSave_Click(); });
    ConnectWriting(*fileEntry("mnuDelete", QStringLiteral("&Delete selection list")), *this,
                   [this] { mnuDelete_Click(); });
    mnuFile->addSeparator();
    connect(fileEntry("mnuExit", QStringLiteral("E&xit")), &QAction::triggered, this, [this] { cmdCancel_Click(); });

    const QString heading = kind == SelectionKind::Medications  ? QStringLiteral("Infants and Medications Report")
                            : kind == SelectionKind::Procedures ? QStringLiteral("Infants and Procedures Report")
                                                                : QStringLiteral("Infants and Diagnoses Report");
    auto* Label2 = new QLabel(heading, this);
    Label2->setObjectName(QStringLiteral("Label2"));
    QFont headingFont = Label2->font();
    headingFont.setBold(true);
    // Scaled from the default font instead of fixed, so a 10 point default gives a 14 point
    // heading.
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.4);
    Label2->setFont(headingFont);
    auto* Frame2 = new QGroupBox(QStringLiteral("Selection Options"), this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    auto* Frame1 = new QGroupBox(QStringLiteral("Date Range Options"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));

    // Passing the box to the layout's constructor installs the layout on it, and the widgets added
    // below become children of that box. Hiding fmeSelect therefore hides the whole selection area
    // at once.
    auto* selectLayout = new QGridLayout(fmeSelect);
    selectLayout->addWidget(new QLabel(t.codeLabel, fmeSelect), 0, 0);
    selectLayout->addWidget(txtCodeID, 0, 1);
    selectLayout->addWidget(imgCodeID, 0, 2);
    selectLayout->addWidget(cmdAdd, 0, 3);
    selectLayout->addWidget(lblDescription, 1, 1, 1, 3);
    selectLayout->addWidget(new QLabel(kind == SelectionKind::Problems ? QStringLiteral("Diagnosis Selection List")
                                                                       : QStringLiteral("Selection List"),
                                       fmeSelect),
                            2, 0, 1, 4);
    selectLayout->addWidget(Tgrid1, 3, 0, 1, 4);
    selectLayout->addWidget(imgDelete, 4, 3);
    auto* options = new QVBoxLayout(Frame2);
    options->addWidget(optSelect[0]);
    options->addWidget(optSelect[1]);
    options->addWidget(fmeSelect);
    auto* dates = new QGridLayout(Frame1);
    dates->addWidget(optDateRange[0], 0, 0);
    dates->addWidget(dtFromActivity, 0, 1);
    dates->addWidget(dtToActivity, 0, 2);
    dates->addWidget(optDateRange[1], 1, 0);
    dates->addWidget(dtFromAdmit, 1, 1);
    dates->addWidget(dtToAdmit, 1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar);
    layout->addWidget(Label2);
    layout->addWidget(Frame2);
    // The table and its label are added together, so the screens without statuses show no label
    // over an empty space.
    if (grdStatuses) {
        layout->addWidget(new QLabel(QStringLiteral("Diagnosis Status"), this));
        layout->addWidget(grdStatuses);
    }
    layout->addWidget(Frame1);
    layout->addLayout(labelledRow(new QLabel(QStringLiteral("Report Description"), this), txtReportTitle));
    layout->addLayout(createButtonRow({cmdReport, cmdCancel}));
    // Its lists would ask for more than a 768-line screen holds under a window
    // frame; they scroll within this height instead.
    resize(std::max(sizeHint().width(), 600), kScreenHeight);

    // editingFinished is emitted on Enter and when the field loses focus, so a typed code is
    // looked up as the user moves on towards the Add button.
    connect(txtCodeID, &QLineEdit::editingFinished, this, [this] { txtCodeID_LostFocus(); });
    connect(imgCodeID, &QToolButton::clicked, this, [this] { imgCodeID_Click(); });
    connect(cmdAdd, &QPushButton::clicked, this, [this] { cmdAdd_Click(); });
    connect(imgDelete, &QToolButton::clicked, this, [this] { imgDelete_Click(); });
    // clicked is not emitted by setChecked, so code that checks an option must call the handler as
    // well, as Form_Load does.
    for (QRadioButton* option : optSelect) connect(option, &QRadioButton::clicked, this, [this] { optSelect_Click(); });
    // The index is captured by value, because i no longer exists when the option is clicked.
    for (int i = 0; i < 2; ++i)
        connect(optDateRange[i], &QRadioButton::clicked, this, [this, i] { optDateRange_Click(i); });
    connect(cmdReport, &QPushButton::clicked, this, [this] { cmdReport_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

// Starts with an empty list, the activity period and the use of a selection list. optSelect_Click
// reads the checked state and so must follow setChecked, while optDateRange_Click is told the
// option by its index.
void rptInfantCodes::Form_Load() {
    Tgrid1->setRowCount(0);
    if (grdStatuses) Get_Statuses();
    optDateRange[0]->setChecked(true);
    optDateRange_Click(0);
    optSelect[0]->setChecked(true);
    optSelect_Click();
}

// Loads the diagnosis statuses with "Active" and "Resolved" ticked beforehand. They are collected
// and sorted in memory before the table is filled, so that the ticked ones can come first.
void rptInfantCodes::Get_Statuses() {
    struct Status {
        bool ticked;
        QString description, code;
    };
    std::vector<Status> statuses;
    auto rows = OpenReadOnly(QStringLiteral("select DiagnosisStatusCodeID, DiagnosisStatusDescription from DiagnosisStatusCodes"));
    for (; !rows->eof(); rows->MoveNext()) {
        const QString code = NullToString((*rows)[0].Value());
        // The comparison is exact, including case: a code spelled "active" would start unticked.
        statuses.push_back({code == QLatin1String("Active") || code == QLatin1String("Resolved"),
                            NullToString((*rows)[1].Value()), code});
    }
    // Ticked rows come first, and within each part the description decides, ignoring case:
    // "Resolved" and "active", both ticked, are listed as "active", "Resolved", and an unticked
    // "Absent" comes after them. Equal descriptions keep the order the query gave.
    std::stable_sort(statuses.begin(), statuses.end(), [](const Status& a, const Status& b) {
        if (a.ticked != b.ticked) return a.ticked;
        return a.description.compare(b.description, Qt::CaseInsensitive) < 0;
    });
    grdStatuses->setRowCount(int(statuses.size()));
    for (int i = 0; i < int(statuses.size()); ++i) {
        auto* box = new QTableWidgetItem;
        box->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        box->setCheckState(statuses[i].ticked ? Qt::Checked : Qt::Unchecked);
        // cmdReport_Click takes the code from this cell, where it also finds the tick; the third
        // column only displays it.
        box->setData(Qt::UserRole, statuses[i].code);
        grdStatuses->setItem(i, 0, box);
        grdStatuses->setItem(i, 1, new QTableWidgetItem(statuses[i].description));
        grdStatuses->setItem(i, 2, new QTableWidgetItem(statuses[i].code));
    }
    // Has to follow the filling of the table, because the height is worked out from the number of
    // rows.
    fitHeightToRows(grdStatuses, 5);
}

// Checks the typed code against the database and shows its description. Each way of failing clears
// the description, and a blank description is what stops cmdAdd_Click from adding the code. The
// typed text itself stays in the field for correction.
void rptInfantCodes::txtCodeID_LostFocus() {
    RunGuarded(objectName(), QStringLiteral("txtCodeID_LostFocus"), [this] {
        const QString code = txtCodeID->text().trimmed();
        // A blank field is no error: the description goes and no message appears.
        if (code.isEmpty()) return lblDescription->clear();
        if (code.contains(u'\'')) {
            MsgBox(texts(mKind).quoteMessage, vbOKOnly);
            return lblDescription->clear();
        }
        auto row = OpenReadOnly(lookupStatement(mKind), {txtCodeID->text()});
        if (row->eof()) {
            MsgBox(texts(mKind).missingMessage, vbOKOnly);
            return lblDescription->clear();
        }
        lblDescription->setText(NullToString((*row)[1].Value()));
        // The stored spelling replaces the typed one, so the list holds codes as the database has
        // them and the exact comparison for duplicates in cmdAdd_Click works. setText does not
        // emit editingFinished, so this does not start another lookup.
        txtCodeID->setText(NullToString((*row)[0].Value()));
    });
}

// Lets the user search for a code. Medications have a finder object that returns its result; the
// other kinds open a registered screen that leaves its result in gFindResultID.
void rptInfantCodes::imgCodeID_Click() {
    RunGuarded(objectName(), QStringLiteral("imgCodeID_Click"), [this] {
        QString found;
        if (mKind == SelectionKind::Medications) {
            MedicationFinder finder;
            finder.ShowFinder(0);
            found = finder.SelectedID();
        } else {
            // Cleared beforehand, so that a result left by an earlier search is not taken for this
            // one's.
            gFindResultID.clear();
            ShowRegisteredScreen(texts(mKind).finder);
            found = gFindResultID;
        }
        // A search that ends without a result leaves a code that was already typed: with "A12" in
        // the field and nothing found, "A12" stays. A field of blanks is simply emptied.
        if (txtCodeID->text().trimmed().isEmpty() || !found.isEmpty()) txtCodeID->setText(found);
        // Setting the text from code triggers no lookup, so the description is fetched here.
        txtCodeID_LostFocus();
    });
}

// Adds the code only if its lookup left a description, and only once. The focus returns to the
// code field in every case, ready for the next code.
void rptInfantCodes::cmdAdd_Click() {
    if (!lblDescription->text().trimmed().isEmpty()) {
        const QString code = txtCodeID->text();
        if (selectionCodes().contains(code))
            MsgBox(texts(mKind).duplicate.arg(code), vbOKOnly, kErrorTitle);
        else
            appendRow(code, lblDescription->text());
    }
    txtCodeID->setFocus();
}

// Does not look for duplicates; cmdAdd_Click does that before calling, and a stored list is added
// just as it comes. Both cells are always set, which lets selectionCodes read them without a null
// test. The table takes ownership of the items.
void rptInfantCodes::appendRow(const QString& code, const QString& description) {
    const int row = Tgrid1->rowCount();
    Tgrid1->insertRow(row);
    Tgrid1->setItem(row, 0, new QTableWidgetItem(code));
    Tgrid1->setItem(row, 1, new QTableWidgetItem(description));
}

void rptInfantCodes::imgDelete_Click() {
    const int row = Tgrid1->currentRow();
    // currentRow is -1 when no row is current, for example in an empty list.
    if (row < 0 || row >= Tgrid1->rowCount())
        return void(MsgBox(QStringLiteral("You must select an item from the list before pressing the delete button."), vbOKOnly));
    Tgrid1->removeRow(row);
}

// Reads the codes from the table, top to bottom, each time it is called. The table is the only
// place where the list is kept, so there is no copy to update.
QStringList rptInfantCodes::selectionCodes() const {
    QStringList codes;
    for (int i = 0; i < Tgrid1->rowCount(); ++i) codes << Tgrid1->item(i, 0)->text();
    return codes;
}

// The File menu follows the list, since its entries open, save and delete selection lists. Hiding
// the area does not empty the table: switching back brings the same codes into view.
void rptInfantCodes::optSelect_Click() {
    const bool useList = optSelect[0]->isChecked();
    fmeSelect->setVisible(useList);
    mnuFile->setEnabled(useList);
}

// Index 0 is the activity period and 1 the admission period. Each click clears all four boxes, so
// dates already entered are lost even when the same option is clicked again. The end date starts
// as the server's current day; the start date is left for the user to enter.
void rptInfantCodes::optDateRange_Click(int index) {
    for (NullableDateBox* box : {dtFromActivity, dtToActivity, dtFromAdmit, dtToAdmit}) {
        box->clear();
        box->setVisible(false);
    }
    NullableDateBox* from = index == 0 ? dtFromActivity : dtFromAdmit;
    NullableDateBox* to = index == 0 ? dtToActivity : dtToAdmit;
    from->setVisible(true);
    to->setVisible(true);
    to->setDate(GetServerDate().date());
}

// Bundles what the stored selection lists need from this screen: the title field, a way to read
// the codes and a way to replace them. The functions capture this, so the result must not be used
// after the screen is gone.
SelectionListAccess rptInfantCodes::selectionAccess() {
    SelectionListAccess access;
    access.title = txtReportTitle;
    access.codes = [this] { return selectionCodes(); };
    access.replaceList = [this](const QVector<SelectionRow>& rows) {
        Tgrid1->setRowCount(0);
        txtCodeID->clear();
        // With the field just emptied, this takes the blank branch and clears the old description,
        // so that cmdAdd_Click cannot add a leftover.
        txtCodeID_LostFocus();
        for (const SelectionRow& row : rows) appendRow(row.code, row.description);
    };
    return access;
}

// Checks dates, title, code list and statuses in that order and stops at the first problem. Only
// then does it query the database, build the formula and open the report. The checks read only the
// pair of date boxes that belongs to the chosen option.
void rptInfantCodes::cmdReport_Click() {
    const bool activity = optDateRange[0]->isChecked();
    NullableDateBox* from = activity ? dtFromActivity : dtFromAdmit;
    NullableDateBox* to = activity ? dtToActivity : dtToAdmit;
    if (!NullableDateBox::checkBoxes({from, to})) return;
    if (activity) {
        if (from->isEmpty()) return void(refuse(QStringLiteral("Period start date must be entered ."), from));
        if (to->isEmpty()) return void(refuse(QStringLiteral("Period end date must be entered ."), to));
        // Equal dates pass and give a period of one day.
        if (from->date() > to->date())
            return void(refuse(QStringLiteral("The period start date must not be greater than the period end date."), from));
    } else {
        if (from->isEmpty()) return void(refuse(QStringLiteral("From admit date must be entered ."), from));
        if (to->isEmpty()) return void(refuse(QStringLiteral("To admit date must be entered ."), to));
        if (from->date() > to->date())
            return void(refuse(QStringLiteral("The from admit date must not be greater than the to admit date."), from));
    }
    const QString title = txtReportTitle->text();
    const KindTexts& t = texts(mKind);
    if (title.trimmed().isEmpty()) return void(refuse(t.blankTitle, txtReportTitle));
    // The call fills wide with the message to show when it reports a field as too wide.
    if (QString wide; WiderThanTyped(this, &wide)) return void(refuse(wide, txtReportTitle));
    if (title.contains(u'\''))
        return void(refuse(QStringLiteral("The report description cannot contain the single quote (') character."),
                           txtReportTitle));
    const bool useList = optSelect[0]->isChecked();
    // With "show all" the codes still in the hidden table are ignored.
    const QStringList codes = useList ? selectionCodes() : QStringList();
    // Also protects the count below, which would otherwise contain "in ()" with nothing between
    // the brackets.
    if (useList && codes.isEmpty()) return void(refuse(t.emptyList));
    QStringList statuses;
    // Testing the pointer in the loop condition skips the loop on screens without statuses, where
    // the list then stays empty and the check below does not apply.
    for (int i = 0; grdStatuses && i < grdStatuses->rowCount(); ++i)
        if (grdStatuses->item(i, 0)->checkState() == Qt::Checked)
            statuses << grdStatuses->item(i, 0)->data(Qt::UserRole).toString();
    if (grdStatuses && statuses.isEmpty()) return void(refuse(QStringLiteral("At least one diagnosis status must be selected.")));

    RunGuarded(objectName(), QStringLiteral("cmdReport_Click"), [&] {
        const QDateTime start = makeDateTime(from->date());
        const QDateTime end = makeDateTime(to->date());
        QString percent;
        // The share is worked out only for a selection list. The population is a query text that
        // is used twice: as the whole to divide by, and as a filter on the infants counted.
        if (useList) {
            // The infants on service in the period (or admitted in it): the share is taken of them.
            const QString population =
                activity ? QStringLiteral("select PatientID from ListInfantHospitalStays where OrgID = $1 and ((AdmitDate >= $2"
                                          " and AdmitDate <= $3) or (AdmitDate < $2 and (DischargeDate is null or"
                                          " DischargeDate >= $2)))")
                         : QStringLiteral("select PatientID from ListInfantHospitalStays where OrgID = $1 and AdmitDate >= $2"
                                          " and AdmitDate <= $3");
            // Counts infants, not stays: one with two stays in the period counts once. For an
            // activity period of 1 to 31 March, a stay from 20 February to 2 March qualifies, and
            // one that ended on 28 February does not.
            const long total = NullToLong(
                OpenReadOnly(QStringLiteral("select count(distinct PatientID) as totinfants from (%1) as onservice")
                                 .arg(population),
                             {gOrgID, start, end})
                    ->field(QStringLiteral("totinfants"))
                    .Value());
            // The values must be added in the order of their numbers: $1 to $3 are the
            // organisation and the two dates, then come the codes, then the statuses. With two
            // codes and two statuses, the codes are $4 and $5 and the statuses $6 and $7.
            QVariantList values{gOrgID, start, end};
            const QString codeList = placeholders(4, int(codes.size()));
            for (const QString& code : codes) values << code;
            const QString statusList = placeholders(4 + int(codes.size()), int(statuses.size()));
            for (const QString& status : statuses) values << status;
            const QString period = activity ? t.activityCount : QStringLiteral("(s.AdmitDate >= $2 and s.AdmitDate <= $3)");
            // Without statuses the condition is left out altogether, since an empty "in ()" would
            // not be valid.
            const QString statusTest =
                statuses.isEmpty() ? QString() : QStringLiteral(" and p.DiagnosisStatusCodeID in (%1)").arg(statusList);
            // With no infants in the population the second query is skipped and the count is 0.
            // Otherwise the count draws on the same infants as the total, and distinct keeps an
            // infant with several matching codes from counting more than once. The left join keeps
            // entries that have no matching stay, leaving it to the period condition whether they
            // count.
            const long count =
                total == 0 ? 0
                           : NullToLong(OpenReadOnly(QStringLiteral("select count(distinct p.PatientID) as ReportCount from"
                                                                    " %1 p left outer join ListInfantHospitalStays s"
                                                                    " on p.OrgID = s.OrgID and p.AdmitID = s.AdmitID where"
                                                                    " p.OrgID = $1 and %2 and p.%3 in (%4)%5 and"
                                                                    " p.PatientID in (%6)")
                                                         .arg(t.table, period, t.codeColumn, codeList, statusTest, population),
                                                     values)
                                            ->field(QStringLiteral("ReportCount"))
                                            .Value());
            percent = PercentFormulaText(mKind, !activity, total, PercentOfInfants(count, total));
        } else {
            // Without a list there is no share to show, so the field gets a formula consisting of
            // two double quotes.
            percent = QStringLiteral("\"\"");
        }
        // The parts are joined with nothing between them, so each helper's text has to begin with
        // its own "and". The code list and the statuses are added only where they apply; one of
        // the two period conditions is always there.
        const QString formula = QStringLiteral("({Infants.OrgID} = ") + QuoteForReportFormula(gOrgID) + u')'
                                + (useList ? FormulaCodeCriterion(mKind, codes) : QString())
                                + (activity ? FormulaActivityPeriod(mKind, from->date(), to->date())
                                            : FormulaAdmitPeriod(from->date(), to->date()))
                                + (grdStatuses ? FormulaStatusCriterion(statuses) : QString());
        if (t.waitCursor) QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto runner = openReportOrTell(reportsFolderFile(t.reportFile), t.openFailureButtons);
        // Mirrors the condition on setting the cursor, so that each one set is restored once. It
        // runs before the test of runner, so a report that did not open leaves no wait cursor
        // behind.
        if (t.waitCursor) QApplication::restoreOverrideCursor();
        if (!runner) return;
        runner->SetSelectionFormula(formula);
        // percent is already formula text, so unlike the strings below it is not quoted again.
        runner->SetFormula(t.percentField, percent);
        runner->SetFormula(QStringLiteral("HospitalName"), QuoteForReportFormula(gHospitalName));
        if (mKind == SelectionKind::Medications)
            runner->SetFormula(QStringLiteral("MedNameOption"), QuoteForReportFormula(gMedicationDisplayType));
        runner->SetFormula(QStringLiteral("OrgID"), QuoteForReportFormula(gOrgID));
        // Both phrases open a bracket that is closed at the end. With "March review" as the title
        // and an admission period, the result is "March review (Patient admitted during ... -
        // ...)", with the dates in the short form of the user's locale.
        const QString reportTitle = title
                                    + (activity ? t.titlePhrase
                                                : QStringLiteral(" (Patient admitted during "))
                                    + QLocale().toString(from->date(), QLocale::ShortFormat) + QStringLiteral(" - ")
                                    + QLocale().toString(to->date(), QLocale::ShortFormat) + u')';
        runner->SetReportTitle(reportTitle);
        runner->SetViewerOptions(2, reportTitle);
        ShowReportOrTell([&] { runner->ShowPreview(true, true); });
    });
}

// Registers the same class under three names, one for each kind. The names match the object names
// in the texts tables, and each factory builds a new screen when it is called.
void registerRptInfantCodes() {
    RegisterScreen(QStringLiteral("rptInfantProblem"),
                   [] { return std::make_unique<rptInfantCodes>(SelectionKind::Problems); });
    RegisterScreen(QStringLiteral("rptInfantProcedure"),
                   [] { return std::make_unique<rptInfantCodes>(SelectionKind::Procedures); });
    RegisterScreen(QStringLiteral("rptInfantMedication"),
                   [] { return std::make_unique<rptInfantCodes>(SelectionKind::Medications); });
}

} // namespace tavrel
