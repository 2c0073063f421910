/*
 * Lists the staged admission messages of the current organisation and lets the user view, delete
 * or transfer the highlighted one. Form_Load sets up the columns and fill_grdResults runs the
 * query; the buttons then read the current grid row, including its invisible columns, instead of
 * querying again. The record set stays open behind the grid, so the grid must be cleared before
 * the record set is closed. A transfer reports its result through global variables, which keep the
 * patient and stay only when the screen closes to go on to that patient.
 */
#include "inbound/frmInterfaceAdmissions.h"

#include "core/AccessLevels.h"
#include "core/ConfigItem.h"
#include "core/DataGrid.h"
#include "core/Globals.h"
#include "core/ScreenRegistry.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/Recordset.h"
#include "data/modDBFunctions.h"
#include "inbound/ADTTransferLauncher.h"
#include "inbound/AdmissionInfoText.h"
#include "inbound/GridColumnFit.h"
#include "inbound/QuickAdmitLauncher.h"
#include "inbound/frmInterfaceFileViewer.h"
#include "inbound/modInterfaceAdmission.h"
#include "platform/UiSeam.h"
#include "shell/MainMenuCommands.h"
#include "startup/modLogin.h"

#include <QCheckBox>
#include <QDate>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

namespace tavrel {
namespace interface_admissions_detail {
namespace {

// Serves as the object name and the registered screen name as well as the source named to
// RunGuarded.
const QString kModule = QStringLiteral("frmInterfaceAdmissions");
// Goes into both the query's LIMIT and the notice about too many records, so the two agree.
constexpr int kMaxRows = 1000;

// Widths are in twips and become pixels when the columns are built and again when they are fitted.
// The position in the array below is also the grid's column number.
struct GridColumn {
    const char* field;
    const char* caption;
    int twips;
    const char* format;
};

// Shown, in this order; dates in the workstation's short form.
constexpr GridColumn kShownColumns[] = {
    {"MsgDate", "Msg Date", 1000, "MM/dd/yyyy"},
    {"MsgTime", "Msg Time", 1000, "hh:mm:ss"},
    {"Type", "Type", 1000, ""},
    {"LastName", "Last Name", 1800, ""},
    {"FirstName", "First Name", 1800, ""},
    {"Sex", "Sex", 400, ""},
    {"BirthOrder", "Birth Order", 1000, ""},
    {"MedRecID", "MRN", 1200, ""},
    {"HospitalID", "Account Num", 1200, ""},
    {"BirthDate", "Birth Date", 1000, "MM/dd/yyyy"},
    {"BirthTime", "Birth Time", 1000, "hh:mm:ss"},
    {"AdmissionDate", "Admit Date", 1000, "MM/dd/yyyy"},
    {"AdmissionTime", "Admit Time", 1000, "hh:mm:ss"},
};

// Carried with each row for the buttons.
constexpr const char* kHiddenColumns[] = {
    "ADTDataID", "SecondaryID", "MiddleName", "MultipleBirth", "MotherFirstName", "MotherLastName",
    "MotherMiddleName", "MotherAddress", "MotherAddress2", "MotherCity", "MotherState", "MotherZip",
    "MotherCountry", "MotherSSN", "MotherBirthDate", "MotherMRN", "MotherPhone", "MotherHospitalID",
    "Reviewed", "tTrigger", "AssignedLocation", "AssignedLocation1", "AssignedLocation2",
};

// Each field in the two column lists needs a column or alias of that name here. Because of
// DISTINCT, the database also demands that every ORDER BY column appears in this list. The trigger
// is carried twice: as the readable Type, where A08 becomes "Corrected" and an unlisted code
// "None", and unchanged as tTrigger for the transfer's closing message.
const QString kSelectPart = QStringLiteral(
    "SELECT DISTINCT ADTDataID, MsgDate, MsgTime, Trigger as tTrigger, MiddleName, MotherMiddleName, MotherCountry, "
    "MotherPhone, AssignedLocation, AssignedLocation1, AssignedLocation2, "
    " CASE WHEN Trigger = 'A01' THEN 'Original' WHEN Trigger = 'A08' THEN 'Corrected' WHEN Trigger = 'A02' "
    "THEN 'Transfer' ELSE 'None' END AS Type,"
    " LastName, FirstName, Sex, MultipleBirth, BirthOrder,"
    " MedRecID, HospitalID, SecondaryID, BirthDate, BirthTime, AdmissionDate, AdmissionTime, Reviewed, "
    "MotherFirstName, MotherLastName, MotherSSN, MotherAddress, MotherAddress2, MotherCity, MotherState, MotherZip, "
    "MotherBirthDate, MotherMRN, MotherHospitalID");


// The locale is fixed, so 1234 reads "1,234" whatever the workstation's settings.
QString grouped(long n) { return QLocale(QLocale::English, QLocale::UnitedStates).toString(qlonglong(n)); }

// Last name, then ", first" (the first name alone without a last name), then " middle".
QString personName(const QString& last, const QString& first, const QString& middle) {
    // "Doe", "Ann" and "Lee" give "Doe, Ann Lee"; without a last name the result is "Ann Lee",
    // with no leading comma.
    QString name = last.trimmed();
    if (!first.trimmed().isEmpty()) name = name.isEmpty() ? first.trimmed() : name + QStringLiteral(", ") + first.trimmed();
    if (!middle.trimmed().isEmpty()) name += QLatin1Char(' ') + middle.trimmed();
    return name;
}

} // namespace
} // namespace interface_admissions_detail

using namespace interface_admissions_detail;

// Builds and wires the controls without reading data, which is left to Form_Load. The record set
// object exists from here on but is still closed, so handlers must ask isOpen before they use its
// rows.
frmInterfaceAdmissions::frmInterfaceAdmissions(QWidget* parent) : Screen(parent), mResults(std::make_unique<Recordset>()) {
    setObjectName(kModule);
    setWindowTitle(QStringLiteral("Interface Admissions"));

    grdResults = new DataGrid(this);
    grdResults->setObjectName(QStringLiteral("grdResults"));
    // A heading click is handled by grdResults_HeadClick, which sorts the record set itself; the
    // grid's own sorting would compete with it.
    grdResults->setSortOnHeadClick(false);

    pnlGridBtn = createControl<QFrame>("pnlGridBtn");
    btnView = createControl<QPushButton>("btnView", QStringLiteral("View"));
    btnDelete = createControl<QPushButton>("btnDelete", QStringLiteral("Delete"));
    btnTransfer = createControl<QPushButton>("btnTransfer", QStringLiteral("Transfer"));
    btnRefresh = createControl<QPushButton>("btnRefresh", QStringLiteral("Refresh"));
    chkShowAll = createControl<QCheckBox>("chkShowAll", QStringLiteral("Show Transferred Entries"));
    chkGoToPatient = createControl<QCheckBox>("chkGoToPatient", QStringLiteral("Go to Patient Central Screen after Transfer"));
    btnOK = createControl<QPushButton>("btnOK", QStringLiteral("Close"));
    btnHelp = createControl<QPushButton>("btnHelp", QStringLiteral("Help"));

    auto* panel = new QHBoxLayout(pnlGridBtn);
    for (QPushButton* b : {btnView, btnDelete, btnTransfer, btnRefresh}) panel->addWidget(b);
    panel->addStretch();

    auto* checks = new QHBoxLayout;
    checks->addWidget(chkShowAll);
    checks->addWidget(chkGoToPatient);
    checks->addStretch();
    checks->addWidget(btnOK);
    checks->addWidget(btnHelp);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grdResults, 1);
    layout->addWidget(pnlGridBtn);
    layout->addLayout(checks);
    resize(1100, 560);

    connect(btnView, &QPushButton::clicked, this, &frmInterfaceAdmissions::btnView_Click);
    connect(btnDelete, &QPushButton::clicked, this, &frmInterfaceAdmissions::btnDelete_Click);
    connect(btnTransfer, &QPushButton::clicked, this, &frmInterfaceAdmissions::btnTransfer_Click);
    connect(btnRefresh, &QPushButton::clicked, this, &frmInterfaceAdmissions::btnRefresh_Click);
    connect(chkShowAll, &QCheckBox::clicked, this, &frmInterfaceAdmissions::chkShowAll_Click);
    connect(btnOK, &QPushButton::clicked, this, &frmInterfaceAdmissions::btnOK_Click);
    connect(btnHelp, &QPushButton::clicked, this, &frmInterfaceAdmissions::cmdHelp_Click);
    connect(grdResults, &DataGrid::headClick, this, &frmInterfaceAdmissions::grdResults_HeadClick);
}

// The grid reads its cells from the record set; it lets go first.
frmInterfaceAdmissions::~frmInterfaceAdmissions() { grdResults->clear(); }

// The columns must be in place before the first fill, because fitting and reading cells look them
// up. The access checks at the end only affect the buttons and the check box, not what is listed.
void frmInterfaceAdmissions::Form_Load() {
    std::vector<DataGrid::Column> columns;
    for (const GridColumn& c : kShownColumns) {
        DataGrid::Column column;
        column.dataField = QString::fromLatin1(c.field);
        column.caption = QString::fromLatin1(c.caption);
        column.width = twipsToPixels(c.twips);
        column.format = QString::fromLatin1(c.format);
        columns.push_back(column);
    }
    // Appended after the shown columns, so that those keep the numbers 0 to 12 that fitColumns
    // relies on. Invisible columns can still be read through cell and value.
    for (const char* field : kHiddenColumns) {
        DataGrid::Column column;
        column.dataField = QString::fromLatin1(field);
        column.width = 0;
        column.visible = false;
        columns.push_back(column);
    }
    // One entry for each column, invisible ones included. The size must be read before the vector
    // is moved into the grid on the next line.
    mHeadingStyles = QStringList(int(columns.size()), QStringLiteral("Heading"));
    grdResults->setColumns(std::move(columns));

    // Runs ahead of the first fill, so the list is read from the table as the purge leaves it.
    PurgeInternalADTTable(true);
    fill_grdResults();

    // Below level 2 the screen is for viewing only. From level 2 the Transfer button shows, but
    // btnTransfer_Click still demands level 4 for the features it uses.
    if (gSecurityLevel < 2) {
        btnTransfer->hide();
        btnDelete->hide();
    }
    // Without access to that screen the box is disabled and unticked, so a transfer always stays
    // on the list.
    const bool mayOpenPatient = GetAccessLevel(QStringLiteral("frmInitialEntry"), true, true, true) >= 1;
    chkGoToPatient->setEnabled(mayOpenPatient);
    chkGoToPatient->setChecked(mayOpenPatient);
}

// Each show queues one activation check. The screen is the timer's context object, so the call is
// dropped if the window is destroyed before it fires.
void frmInterfaceAdmissions::showEvent(QShowEvent* event) {
    Screen::showEvent(event);
    // After the window is up, as an activation comes after the load.
    QTimer::singleShot(0, this, &frmInterfaceAdmissions::Form_Activate);
}

void frmInterfaceAdmissions::Form_Activate() {
    // Both settings must be on; if either is off, the user gets the notice and the screen closes.
    if (ConfigItemBool(QStringLiteral("UseCorvantaInterface")) && ConfigItemBool(QStringLiteral("CorvantaADT"))) return;
    MsgBox(QStringLiteral("Please enable the Corvanta HL7 Interface to use this feature"), vbOKOnly);
    Unload();
}

void frmInterfaceAdmissions::fill_grdResults() {
    RunGuarded(kModule, QStringLiteral("frmInterfaceAdmissions_fill_grdResults"), [&] {
        // The count and the list share this condition and its values, so they select by the same
        // rules and the parameter numbers fit both statements.
        QString condition = QStringLiteral(" FROM ADTData AS Adt1 WHERE (ADTDataID > 0) AND (Adt1.OrgID = $1)");
        QVariantList values{gOrgID};
        const long viewDays = ConfigItemNumber(QStringLiteral("CorvantaADTViewDays"));
        // Zero days lifts the date limit only while CorvantaADT is on; with it off, zero means
        // from today on. Otherwise 7 days keeps admissions from a week before the server's date
        // onwards. The comparison also drops rows without an admission date.
        if (!(viewDays == 0 && ConfigItemBool(QStringLiteral("CorvantaADT")))) {
            values << GetServerDate().addDays(-viewDays);
            // The value was appended first, so the list's size is already its parameter number:
            // the second value becomes $2.
            condition += QStringLiteral("   AND (AdmissionDate >= $%1)").arg(values.size());
        }
        // The date is settled before the time. Of two messages at 23:00 one day and 01:00 the
        // next, the later day wins although its time is smaller; a plain maximum of the times
        // would find 23:00 and match no row of that day. Rows without a MedRecID equal nothing in
        // these subqueries and drop out in this mode.
        if (ConfigItemBool(QStringLiteral("CorvantaADTShowLatestOnly"))) {
            // Per infant the latest message date and, on it, the latest time; deleted messages never win.
            condition += QStringLiteral(
                "   AND (MsgDate = (SELECT MAX(MsgDate) FROM ADTData AS Adt2 WHERE (Adt2.MedRecID = Adt1.MedRecID "
                "and Adt2.OrgID = Adt1.OrgID and Adt2.Reviewed <> 3)))"
                "   AND (MsgTime = (SELECT MAX(MsgTime) FROM ADTData AS Adt3 WHERE (Adt3.MedRecID = Adt1.MedRecID "
                "and Adt3.OrgID = Adt1.OrgID and Adt3.Reviewed <> 3) AND (MsgDate = (SELECT MAX(MsgDate) FROM "
                "ADTData AS Adt4 WHERE Adt4.MedRecID = Adt1.MedRecID and Adt4.OrgID = Adt1.OrgID and "
                "Adt4.Reviewed <> 3))))");
        }
        // As btnTransfer_Click reads it, 0 and 1 are not yet transferred, 2 is transferred and 3
        // is deleted. The box therefore adds the transferred rows, while deleted ones stay out
        // either way.
        condition += chkShowAll->isChecked() ? QStringLiteral("   AND (Reviewed <= 2)") : QStringLiteral("   AND (Reviewed <= 1)");

        // Counted without the limit, since the limited list could not tell that more rows exist.
        const PgResult count = DE1().CNN1.exec(QStringLiteral("SELECT COUNT(*) AS RecordCount ") + condition, values);
        if (count.rows() > 0) {
            const long found = NullToLong(count.value(0, 0));
            // Exactly 1,000 rows bring no notice, as none is cut off.
            if (found > kMaxRows)
                MsgBox(QStringLiteral("There were ") + grouped(found) +
                           QStringLiteral(" records returned with this search query. However, only the first ") +
                           grouped(kMaxRows) + QStringLiteral(" records will be returned.") + QStringLiteral("\r\n") +
                           QStringLiteral("Adjust your search filters to limit your results."),
                       vbOKOnly);
        }

        // The grid lets go before the record set behind it is closed and opened with the new
        // query.
        grdResults->clear();
        if (mResults->isOpen()) mResults->Close();
        mResults->setActiveConnection(&DE1().CNN1);
        mResults->setCursorType(adOpenStatic);
        mResults->setLockType(adLockOptimistic);
        // Within one MedRecID the newest message comes first. The limit applies after sorting, so
        // the rows cut off are those last in MedRecID order, not the oldest messages.
        mResults->Open(kSelectPart + condition +
                           QStringLiteral(" ORDER BY MedRecID, MsgDate DESC, MsgTime DESC, LastName, FirstName, "
                                          "BirthOrder, Sex LIMIT %1")
                               .arg(kMaxRows),
                       values);
        grdResults->bindRecordset(*mResults);
        fitColumns();
    });
}

void frmInterfaceAdmissions::fitColumns() {
    // The list is back in the query's order.
    grdResults->tableView()->horizontalHeader()->setSortIndicatorShown(false);
    // The index serves both the array and the grid, which holds because the shown columns were
    // added first. Invisible columns are not fitted and keep their zero width.
    for (int c = 0; c < int(std::size(kShownColumns)); ++c)
        FitGridColumn(*grdResults, c, twipsToPixels(kShownColumns[c].twips));
}

// Gives -1 for a field that no column carries; cell turns that into an empty string.
int frmInterfaceAdmissions::columnOf(const QString& field) const {
    for (int c = 0; c < grdResults->columnCount(); ++c)
        if (grdResults->column(c).dataField.compare(field, Qt::CaseInsensitive) == 0) return c;
    return -1;
}

// Reads the highlighted row at the moment of the call, so callers must take what they need before
// a refill replaces the rows. With no row highlighted the text is empty, which toInt would turn
// into id 0; the buttons therefore check the row first.
QString frmInterfaceAdmissions::cell(const QString& field) const {
    const int row = grdResults->currentRow();
    const int col = columnOf(field);
    if (row < 0 || col < 0) return {};
    return grdResults->text(row, col);
}

void frmInterfaceAdmissions::btnView_Click() {
    RunGuarded(kModule, QStringLiteral("btnView_Click"), [&] {
        const int row = grdResults->currentRow();
        if (row < 0) {
            MsgBox(QStringLiteral("No row selected to be viewed."), vbOKOnly);
            return;
        }
        // The raw value is needed here instead of cell's text, because moment has to tell a null
        // from a filled date and applies its own format.
        auto value = [&](const char* field) { return grdResults->value(row, columnOf(QString::fromLatin1(field))); };
        auto text = [&](const char* field) { return NullToString(value(field)); };
        // The date with its time, when both are there; nothing without a date.
        auto moment = [&](const char* dateField, const char* timeField) {
            const QVariant date = value(dateField);
            if (date.isNull()) return QString();
            QString shown = date.toDateTime().toString(QStringLiteral("MM-dd-yyyy"));
            const QVariant time = value(timeField);
            if (!time.isNull()) shown += QLatin1Char(' ') + time.toDateTime().toString(QStringLiteral("hh:mm:ss"));
            return shown;
        };

        AdmissionInfoText info;
        info.MRNLabel = QStringLiteral("MRN");
        info.AccountNumberLabel = QStringLiteral("Account Number");
        info.SecondaryIDLabel = QStringLiteral("Secondary ID");
        // The department and location captions come from the site's configuration, unlike the
        // three fixed ones above.
        info.DeptLabel = NullToString(ConfigItem(QStringLiteral("DeptLabel")));
        info.Location1Label = NullToString(ConfigItem(QStringLiteral("Location1Label")));
        info.Location2Label = NullToString(ConfigItem(QStringLiteral("Location2Label")));
        info.MRN = text("MedRecID");
        info.AccountNumber = text("HospitalID");
        info.SecondaryID = text("SecondaryID");
        info.PatientName = personName(text("LastName"), text("FirstName"), text("MiddleName"));
        info.Sex = text("Sex");
        info.BirthDateTime = moment("BirthDate", "BirthTime");
        info.AdmitDateTime = moment("AdmissionDate", "AdmissionTime");
        info.BirthOrder = text("BirthOrder");
        info.Location = text("AssignedLocation");
        info.Location1 = text("AssignedLocation1");
        info.Location2 = text("AssignedLocation2");
        // Only "Y" in either case counts as a multiple birth; a null, an empty text or a
        // spelled-out "yes" gives false.
        info.MultipleBirth = text("MultipleBirth").toLower() == QLatin1String("y");
        info.MotherName = personName(text("MotherLastName"), text("MotherFirstName"), text("MotherMiddleName"));
        info.MotherMRN = text("MotherMRN");
        info.MotherAccountNumber = text("MotherHospitalID");
        // Taken over as text and not put through moment, so it does not get the format of the
        // infant's dates.
        info.MotherBirthDate = text("MotherBirthDate");
        info.MotherSSN = text("MotherSSN");
        info.MotherAddress = text("MotherAddress");
        info.MotherAddress2 = text("MotherAddress2");
        info.MotherCity = text("MotherCity");
        info.MotherState = text("MotherState");
        info.MotherZip = text("MotherZip");
        info.MotherCountry = text("MotherCountry");
        info.MotherPhone = text("MotherPhone");

        // The viewer lives on the stack and is gone when this block ends, so it gets its text
        // first and is then shown modally.
        frmInterfaceFileViewer viewer;
        viewer.txtMsg->setPlainText(info.Text());
        viewer.setWindowTitle(QStringLiteral("Admission Info"));
        ui().ShowModal(viewer);
    });
}

void frmInterfaceAdmissions::btnDelete_Click() {
    if (grdResults->currentRow() < 0) {
        MsgBox(QStringLiteral("No row selected to be deleted."), vbOKOnly);
        return;
    }
    // The second button, No, is the default, so pressing Enter by habit deletes nothing.
    if (MsgBox(QStringLiteral("Delete the highlighted admission information?"), vbYesNo | vbDefaultButton2) != vbYes) return;
    // The id is read while the row is still highlighted; the refill afterwards replaces the rows.
    Interface_Delete_Admission(cell(QStringLiteral("ADTDataID")).toInt());
    fill_grdResults();
}

void frmInterfaceAdmissions::btnTransfer_Click() {
    RunGuarded(kModule, QStringLiteral("btnTransfer_Click"), [&] {
        // Each of these features needs level 4, and the first one that falls short is named in the
        // refusal. This comes before any question, so a user without the rights is not asked to
        // confirm first.
        QStringList features{QStringLiteral("EnterNewPatient"), QStringLiteral("frmQuickEntry"),
                             QStringLiteral("frmInfantAdmitShort")};
        // Read once and used again below, so the rights checked belong to the path that is then
        // taken.
        const bool quickAdmit = ConfigItemBool(QStringLiteral("ADTUseQuickAdmit"));
        if (quickAdmit) features << QStringLiteral("frmQuickAdmit");
        for (const QString& feature : features) {
            if (GetAccessLevel(feature, true, true, true) < 4) {
                RefuseByLevel(feature);
                return;
            }
        }
        if (grdResults->currentRow() < 0) {
            MsgBox(QStringLiteral("No row selected to be transferred."), vbOKOnly);
            return;
        }
        // Compared as text, so an empty cell ends in the unknown branch; as a number it would pass
        // for 0 and be transferred.
        const QString reviewed = cell(QStringLiteral("Reviewed"));
        if (reviewed == QLatin1String("0") || reviewed == QLatin1String("1")) {
            if (MsgBox(QStringLiteral("You are about to transfer admission information for the highlighted patient.") +
                           QStringLiteral("\r\nDo you wish to proceed?"),
                       vbYesNo) != vbYes)
                return;
        } else if (reviewed == QLatin1String("2")) {
            if (MsgBox(QStringLiteral("This admission have already been transferred.") +
                           QStringLiteral("\r\nDo you wish to transfer it again?"),
                       vbYesNo) != vbYes)
                return;
        } else if (reviewed == QLatin1String("3")) {
            // The list's own filter leaves deleted messages out; this keeps the rule here as well.
            MsgBox(QStringLiteral("This admission has been deleted."), vbOKOnly);
            return;
        } else {
            MsgBox(QStringLiteral("Unknown Reviewed Type.  This should not have happened.  Please contact Corvanta for support"),
                   vbOKOnly);
            return;
        }

        // Cleared first, because the ids tell success from failure further down. A patient left
        // from earlier work would otherwise make a cancelled transfer look finished.
        gCurrentPatientID = 0;
        gCurrentAdmitID = 0;
        const std::int32_t adtDataId = cell(QStringLiteral("ADTDataID")).toInt();
        // Both launchers are used alike: their ids are taken over only when the call returns true.
        if (quickAdmit) {
            QuickAdmitLauncher launcher;
            if (launcher.ShowQuickAdmitForADT(adtDataId)) {
                gCurrentPatientID = launcher.PatientID();
                gCurrentAdmitID = launcher.AdmitID();
            }
        } else {
            ADTTransferLauncher launcher;
            if (launcher.TransferADT(adtDataId)) {
                gCurrentPatientID = launcher.PatientID();
                gCurrentAdmitID = launcher.AdmitID();
            }
        }
        // A transfer that was cancelled or refused ends here, without a completion message and
        // with the list read again.
        if (gCurrentPatientID < 1) {
            fill_grdResults();
            return;
        }
        gAdmissionTransferred = true;
        gGoToPatientAfterTransfer = chkGoToPatient->isChecked();
        // When going on to the patient, the screen closes as accepted and leaves both ids set for
        // the code that follows. The list is not refilled, as it is about to disappear.
        if (gGoToPatientAfterTransfer) {
            Unload(QDialog::Accepted);
            return;
        }
        // Staying on the list means no patient is being opened, so the ids must not linger as the
        // current ones.
        gCurrentPatientID = 0;
        gCurrentAdmitID = 0;
        // Must be read before the refill at the end, which replaces the highlighted row. An A08
        // message gets its own wording, as it corrects information; the other triggers share the
        // admission text.
        const QString trigger = cell(QStringLiteral("tTrigger")).trimmed().toUpper();
        MsgBox(trigger == QLatin1String("A08") ? QStringLiteral("Patient information/demographics processing completed successfully.")
                                               : QStringLiteral("Patient admission completed successfully."),
               vbOKOnly);
        fill_grdResults();
    });
}

void frmInterfaceAdmissions::btnRefresh_Click() { fill_grdResults(); }

// The query reads the box's new state itself, so a refill is enough.
void frmInterfaceAdmissions::chkShowAll_Click() { fill_grdResults(); }

void frmInterfaceAdmissions::btnOK_Click() {
    grdResults->clear();
    if (mResults->isOpen()) mResults->Close();
    Unload();
}

void frmInterfaceAdmissions::grdResults_HeadClick(int col) {
    RunGuarded(kModule, QStringLiteral("grdResults_HeadClick"), [&] {
        if (!mResults->isOpen() || mResults->RecordCount() <= 0) {
            MsgBox(QStringLiteral("No records to sort"), vbOKOnly, QStringLiteral("Error Message"));
            return;
        }
        // "HeadingRight" marks a column sorted ascending. The first click on a heading finds
        // "Heading" and sorts ascending, the second finds "HeadingRight" and sorts descending, and
        // the third finds "HeadingLeft" and sorts ascending again. Resetting the other columns
        // makes each of them start ascending when its turn comes.
        const bool descending = mHeadingStyles.value(col) == QLatin1String("HeadingRight");
        for (int c = 0; c < mHeadingStyles.size(); ++c) mHeadingStyles[c] = QStringLiteral("Heading");
        mHeadingStyles[col] = descending ? QStringLiteral("HeadingLeft") : QStringLiteral("HeadingRight");
        if (mResults->EditMode() != adEditNone) return;
        // Sorts the rows already loaded, without a new query, so rows beyond the limit do not come
        // in. Binding again makes the grid show the new order.
        mResults->setSort(grdResults->column(col).dataField + (descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC")));
        grdResults->bindRecordset(*mResults);
        // The heading shows which way its column is sorted.
        QHeaderView* heading = grdResults->tableView()->horizontalHeader();
        heading->setSortIndicatorShown(true);
        heading->setSortIndicator(col, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    });
}

void registerInterfaceAdmissions() {
    // Registers a maker and not a finished screen; each call of it creates a new one, owned by the
    // caller.
    RegisterScreen(kModule, [] { return std::make_unique<frmInterfaceAdmissions>(); });
}

} // namespace tavrel
