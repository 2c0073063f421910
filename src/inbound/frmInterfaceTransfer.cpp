/*
 * Lists staged lab results in a grid beside a text report of the chosen specimen, and lets the
 * user transfer or delete that specimen. A filter change runs applyFilterRules and fillResults,
 * which keeps its query so that requeryGrid can run it again; a row change then either stamps the
 * specimen as viewed and rereads the grid, or goes straight to the report. Transfer and Delete
 * work from a copy of the current row and refill the list afterwards. mFilling, mDetailsBusy and
 * mLoading keep grid changes made by code from being taken for the user's, and mCurrentPosition is
 * the one-based grid row last dealt with, 0 for none.
 */
#include "inbound/frmInterfaceTransfer.h"

#include "core/InfantIdentifiers.h"
#include "core/ConfigItem.h"
#include "core/DataGrid.h"
#include "core/Globals.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/LostCommit.h"
#include "data/DateTimes.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "inbound/GridColumnFit.h"
#include "inbound/LabTransfer.h"
#include "inbound/LabTransmissionReport.h"
#include "platform/UiSeam.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {
const QString kScreen = QStringLiteral("frmInterfaceTransfer");

// Grid columns; the hidden ones carry what the details and actions read.
struct GridColumnSpec {
    const char* field;
    const char* caption;
    // Twentieths of a point, so 1200 is five sixths of an inch. Columns with 0 are left out when
    // requeryGrid fits the widths.
    int twips;
    bool visible;
    const char* format;
};
// The order matters: the two index constants below point into this table, and so does the loop
// that fits the column widths. A column added in front of the identifiers shifts both constants.
constexpr GridColumnSpec kGridColumns[] = {
    {"tLastName", "Last Name", 1200, true, ""},
    {"tSex", "Sx", 300, true, ""},
    {"tMedRecNum", "MRN", 1000, true, ""},
    {"tHospitalID", "Account Num", 1100, false, ""},
    {"tSpecType", "Lab Type", 1000, true, ""},
    {"tLabDate", "Date", 1000, true, "MM/dd/yyyy"},
    {"tLabTime", "Time", 700, true, "HH:mm:ss"},
    {"tSessionNum", "", 0, false, ""},
    {"tPtMedRecNum", "", 0, false, ""},
    {"tPtHospitalID", "", 0, false, ""},
    {"tFirstName", "", 0, false, ""},
    {"tFirstViewedDate", "", 0, false, ""},
    {"tFirstViewedTime", "", 0, false, ""},
    {"tLabTable", "", 0, false, ""},
    {"tReviewed", "", 0, false, ""},
    {"ldPatientID", "", 0, false, ""},
    {"tPatientID", "", 0, false, ""},
};
// Zero-based places in kGridColumns: tLastName is 0, tSex 1, tMedRecNum 2 and tHospitalID 3.
// setGridColumnsForMatch shows one of these two and hides the other.
constexpr int kColMedRecNum = 2;
constexpr int kColHospitalID = 3;

// A typed filter matches the start of the value; "%" and "_" match themselves.
QString likePrefix(const QString& text) {
    // The backslash has to be doubled first, otherwise the ones put before "%" and "_" would be
    // doubled too and stop escaping. Typing 5%_ gives 5\%\_ and then the closing wildcard, 5\%\_%.
    QString escaped = text;
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'%', QStringLiteral("\\%")).replace(u'_', QStringLiteral("\\_"));
    return escaped + u'%';
}

// A database Null becomes an empty string here, so the checks on row values test isEmpty.
// textOrNull goes the other way for values that are bound to a statement.
QString text(const QVariant& value) { return NullToString(value); }
// In SQL an equality test against NULL matches no row, so an empty key bound this way selects
// nothing instead of matching rows that hold an empty string.
QVariant textOrNull(const QString& value) { return value.isEmpty() ? QVariant() : QVariant(value); }

const QString kStaleRow = QStringLiteral("The row was updated by another user.  ");
} // namespace

// A copy of one grid row's fields, so a caller can go on using them after requeryGrid has closed
// and reopened the record set. While present is false the other members are empty and must not be
// used.
struct frmInterfaceTransfer::RowValues {
    bool present = false;
    QString sessionNum, labTable, specType, medRecNum, hospitalID, ptMedRecNum, ptHospitalID, lastName, firstName,
        sex, ldPatientID, tPatientID, reviewed;
    // Kept as variants because Null has a meaning here: no firstViewedDate means the specimen
    // still needs its stamp, and no labDate means there is nothing to report. firstLabDataID is
    // the lowest LabDataID of the group and finds the same specimen again after a requery, when
    // its row number may have changed.
    QVariant labDate, labTime, firstViewedDate, firstViewedTime, firstLabDataID;
};

// Builds the controls, connects them and prepares the record set before it calls Form_Load, which
// already runs the first query and so needs all of them in place.
frmInterfaceTransfer::frmInterfaceTransfer(QWidget* parent) : Screen(parent) {
    setObjectName(kScreen);
    setWindowTitle(QStringLiteral("Transfer Lab Results"));

    pnlSearch = createControl<QFrame>("pnlSearch");
    txtLName = createControl<QLineEdit>("txtLName");
    txtMedRecID = createControl<QLineEdit>("txtMedRecID");
    txtHospID = createControl<QLineEdit>("txtHospID");
    rbMedRecID = createControl<QRadioButton>("rbMedRecID", QStringLiteral("Match On MRN"));
    rbHospitalID = createControl<QRadioButton>("rbHospitalID", QStringLiteral("Match On Account Number"));
    chkOld = createControl<QCheckBox>("chkOld", QStringLiteral("Show Old Results"));
    chkAll = createControl<QCheckBox>("chkAll", QStringLiteral("Show All Results"));
    chkTransferred = createControl<QCheckBox>("chkTransferred", QStringLiteral("Show Only Transferred Results"));
    chkDischarged = createControl<QCheckBox>("chkDischarged", QStringLiteral("Show Discharged Patients"));
    chkUnmatched = createControl<QCheckBox>("chkUnmatched", QStringLiteral("Show Only Unmatched Results"));
    grdResults = createControl<DataGrid>("grdResults");
    pnlGridBtn = createControl<QFrame>("pnlGridBtn");
    btnDelete = createControl<QPushButton>("btnDelete", QStringLiteral("Delete"));
    btnTransfer = createControl<QPushButton>("btnTransfer", QStringLiteral("Transfer"));
    btnRefresh = createControl<QPushButton>("btnRefresh", QStringLiteral("Refresh"));
    txtReport = createControl<QPlainTextEdit>("txtReport");
    btnOK = createControl<QPushButton>("btnOK", QStringLiteral("Close"));
    btnHelp = createControl<QPushButton>("btnHelp", QStringLiteral("Help"));
    // In a Qt dialog an auto-default button answers the Enter key. Turned off, Enter in a filter
    // box finishes the edit without also pressing a button.
    for (QPushButton* b : {btnDelete, btnTransfer, btnRefresh, btnOK, btnHelp}) b->setAutoDefault(false);

    txtReport->setReadOnly(true);
    txtReport->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(9);
    txtReport->setFont(fixed);
    // stampFirstViewed pairs grid row i with record i + 1, which holds only while the grid keeps
    // the query's order.
    grdResults->setSortOnHeadClick(false);

    auto* search = new QGridLayout(pnlSearch);
    search->addWidget(new QLabel(QStringLiteral("Last Name:")), 0, 0);
    search->addWidget(txtLName, 0, 1);
    search->addWidget(new QLabel(QStringLiteral("MRN:")), 1, 0);
    search->addWidget(txtMedRecID, 1, 1);
    search->addWidget(new QLabel(QStringLiteral("Account Number:")), 2, 0);
    search->addWidget(txtHospID, 2, 1);
    search->addWidget(rbMedRecID, 0, 2);
    search->addWidget(rbHospitalID, 1, 2);
    search->addWidget(chkOld, 0, 3);
    search->addWidget(chkAll, 1, 3);
    search->addWidget(chkTransferred, 2, 3);
    search->addWidget(chkDischarged, 0, 4);
    search->addWidget(chkUnmatched, 1, 4);

    auto* gridButtons = new QHBoxLayout(pnlGridBtn);
    gridButtons->setContentsMargins(0, 0, 0, 0);
    gridButtons->addWidget(btnDelete);
    gridButtons->addWidget(btnTransfer);
    gridButtons->addStretch();
    gridButtons->addWidget(btnRefresh);

    auto* left = new QVBoxLayout;
    left->addWidget(grdResults, 1);
    left->addWidget(pnlGridBtn);
    auto* middle = new QHBoxLayout;
    middle->addLayout(left, 2);
    middle->addWidget(txtReport, 3);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(btnOK);
    bottom->addWidget(btnHelp);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pnlSearch);
    layout->addLayout(middle, 1);
    layout->addLayout(bottom);
    resize(1180, 700);

    connect(btnOK, &QPushButton::clicked, this, [this] { btnOK_Click(); });
    connect(btnHelp, &QPushButton::clicked, this, [this] { cmdHelp_Click(); });
    connect(btnRefresh, &QPushButton::clicked, this, [this] { btnRefresh_Click(); });
    connect(btnTransfer, &QPushButton::clicked, this, [this] { btnTransfer_Click(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { btnDelete_Click(); });
    // The list is refilled when Enter is pressed or the box is left, not at each keystroke, so a
    // half-typed filter runs no query.
    for (QLineEdit* filter : {txtLName, txtMedRecID, txtHospID})
        connect(filter, &QLineEdit::editingFinished, this, [this] { fill_grdResults(); });
    // The clicked signal comes from the user and not from setChecked. Form_Load and
    // applyFilterRules can therefore set these buttons and boxes without starting a refill or
    // calling themselves through the signal.
    connect(rbMedRecID, &QRadioButton::clicked, this, [this] { rbMedRecID_Click(); });
    connect(rbHospitalID, &QRadioButton::clicked, this, [this] { rbHospitalID_Click(); });
    for (QCheckBox* box : {chkAll, chkOld, chkDischarged, chkUnmatched})
        connect(box, &QCheckBox::clicked, this, [this] { SetFilterControls(); });
    connect(chkTransferred, &QCheckBox::clicked, this, [this] { chkTransferred_Click(); });
    // The handler gets the position it last dealt with, not the row number the signal carries,
    // because it compares the two to see whether the row really changed. Selections made by code
    // under mFilling are ignored here.
    connect(grdResults, &DataGrid::currentRowChanged, this, [this](int) {
        if (!mFilling) grdResults_RowColChange(mCurrentPosition);
    });

    // One read-only record set serves the screen for its whole life; requeryGrid closes and
    // reopens it for each query, and the grid's rows are looked up in it by bookmark.
    mRows = std::make_unique<Recordset>();
    mRows->setActiveConnection(&DE1().CNN1);
    mRows->setCursorType(adOpenStatic);
    mRows->setLockType(adLockReadOnly);

    Form_Load();
}

frmInterfaceTransfer::~frmInterfaceTransfer() {
    if (mRows && mRows->isOpen()) mRows->Close();
}

// The base class handles the event first and its answer is kept, since Form_Activate may show a
// message box or unload the screen.
bool frmInterfaceTransfer::event(QEvent* e) {
    const bool handled = Screen::event(e);
    if (e->type() == QEvent::WindowActivate) Form_Activate();
    return handled;
}

// Sets up the grid columns and the match choice before the first fill, because the query and the
// visible identifier column both depend on them.
void frmInterfaceTransfer::Form_Load() {
    RunGuarded(kScreen, QStringLiteral("Form_Load"), [this] {
        // Makes fill_grdResults return at once until the set-up is done, so the list is read once,
        // by the call further down.
        mLoading = true;
        QPalette palette = pnlSearch->palette();
        palette.setColor(QPalette::Window, QColor(245, 245, 220));
        palette.setColor(QPalette::WindowText, Qt::black);
        pnlSearch->setPalette(palette);
        pnlSearch->setAutoFillBackground(true);

        std::vector<DataGrid::Column> columns;
        for (const GridColumnSpec& spec : kGridColumns) {
            DataGrid::Column column;
            column.dataField = QString::fromLatin1(spec.field);
            column.caption = QString::fromLatin1(spec.caption);
            column.width = twipsToPixels(spec.twips);
            column.visible = spec.visible;
            column.format = QString::fromLatin1(spec.format);
            columns.push_back(column);
        }
        grdResults->setColumns(std::move(columns));

        // A save whose outcome is not learned yet stops every write, but not
        // the screen: the clean-up of old staged rows waits for the next opening.
        if (!unsettledCommit(DE1().CNN1)) PurgeInternalLabTable(true);

        // Matching on the MRN is the default: a setting that is absent or true selects it, and
        // only one that is present and false selects the account number.
        const QVariant onMRN = ConfigItem(QStringLiteral("CorvantaLabMatchOnMRN"));
        if (onMRN.isNull() || ConfigItemBool(QStringLiteral("CorvantaLabMatchOnMRN"))) rbMedRecID->setChecked(true);
        else rbHospitalID->setChecked(true);
        setGridColumnsForMatch();

        mLoading = false;
        mDetailsBusy = false;
        fill_grdResults();
        // Below level 2 the screen is for reading only. applyFilterRules repeats the level test
        // for Transfer, as it sets that button's visibility anew at each filter change; Delete is
        // set only here.
        if (gSecurityLevel < 2) {
            btnTransfer->setVisible(false);
            btnDelete->setVisible(false);
        }
    });
}

// On the first activation it checks that the lab interface is switched on and shows the notice
// about incomplete reporting. With either of the two settings off, the screen closes after one
// message and the notice is not shown.
void frmInterfaceTransfer::Form_Activate() {
    // Once per opening: closing the notice activates the screen again.
    if (mActivated) return;
    mActivated = true;
    if (!(ConfigItemBool(QStringLiteral("UseCorvantaInterface")) && ConfigItemBool(QStringLiteral("CorvantaLabs")))) {
        MsgBox(QStringLiteral("Please enable the Corvanta HL7 Interface to use this feature"), vbOKOnly);
        Unload();
        return;
    }
    // An absent setting counts as yes, so the notice appears unless it has been switched off
    // explicitly.
    const QVariant warn = ConfigItem(QStringLiteral("CorvantaLabShowWarning"));
    if (warn.isNull() || ConfigItemBool(QStringLiteral("CorvantaLabShowWarning")))
        MsgBox(QStringLiteral("Note that not all lab results are reported by the Lab Results Interface. You should check "
                              "your hospital lab reporting system regularly for any results not included here."),
               vbOKOnly, QStringLiteral("Notice"));
}

void frmInterfaceTransfer::btnOK_Click() { Unload(); }

// Asks the account number button, so the MRN also applies while neither button is chosen. The
// query, the visible column, the viewed stamp and both actions all take their identifier from this
// answer, so they must agree on it.
bool frmInterfaceTransfer::matchOnMRN() const { return !rbHospitalID->isChecked(); }

void frmInterfaceTransfer::setGridColumnsForMatch() {
    grdResults->setColumnVisible(kColMedRecNum, matchOnMRN());
    grdResults->setColumnVisible(kColHospitalID, !matchOnMRN());
}

void frmInterfaceTransfer::rbMedRecID_Click() {
    setGridColumnsForMatch();
    fill_grdResults();
}

void frmInterfaceTransfer::rbHospitalID_Click() {
    setGridColumnsForMatch();
    fill_grdResults();
}

// The notice comes only when the box is ticked. Under this filter fillResults drops its condition
// on LastName, so a transferred lab whose infant no longer matches is still listed, with a blank
// name.
void frmInterfaceTransfer::chkTransferred_Click() {
    if (chkTransferred->isChecked()) {
        const QString label = matchOnMRN() ? QStringLiteral("Medical Record Number") : QStringLiteral("Account Number");
        MsgBox(QStringLiteral("The patient name displayed for a transferred lab may not be the same name that was "
                              "displayed at the time of the transfer.\r\n\r\nIf the ") +
                   label +
                   QStringLiteral(" was changed after a lab transaction was transferred, the name you see now could be "
                                  "different than when the transaction was transferred, or it could be blank.\r\n"),
               vbOKOnly, QStringLiteral("Tavrel"));
    }
    SetFilterControls();
}

// Settles which filters can be combined, by greying some boxes and clearing others. Whenever it
// clears a box that was ticked it starts again from the top, so that controls greyed on account of
// that box are enabled again. It never ticks a box, so each restart leaves one tick fewer and the
// recursion ends.
void frmInterfaceTransfer::applyFilterRules() {
    const bool all = chkAll->isChecked();
    // Show All only greys the other filters; their ticks and texts stay and apply again once it is
    // cleared. That is why the query and GetWhereClause test chkAll or isEnabled before they trust
    // a tick or a text.
    for (QWidget* w : std::initializer_list<QWidget*>{chkTransferred, chkUnmatched, chkOld, chkDischarged, txtLName,
                                                      txtMedRecID, txtHospID})
        w->setEnabled(!all);
    if (chkUnmatched->isChecked()) {
        const bool wasTicked = chkTransferred->isChecked();
        chkTransferred->setChecked(false);
        for (QWidget* w : std::initializer_list<QWidget*>{chkTransferred, chkDischarged, txtLName, txtMedRecID, txtHospID})
            w->setEnabled(false);
        if (wasTicked) applyFilterRules();
    }
    if (chkTransferred->isChecked()) {
        const bool wasTicked = chkUnmatched->isChecked();
        chkUnmatched->setChecked(false);
        chkUnmatched->setEnabled(false);
        if (wasTicked) applyFilterRules();
    }
    // Discharged wins over Unmatched. Were both ticked, the block for Unmatched would first grey
    // the text boxes; this one then clears Unmatched, and the second pass enables the boxes again.
    if (chkDischarged->isChecked()) {
        const bool wasTicked = chkUnmatched->isChecked();
        chkUnmatched->setChecked(false);
        chkUnmatched->setEnabled(false);
        if (wasTicked) applyFilterRules();
    }
    // Unmatched labs have no infant to go to, and under Show All the list mixes waiting and
    // transferred labs, so Transfer is offered in neither view.
    btnTransfer->setVisible(gSecurityLevel >= 2 && !chkUnmatched->isChecked() && !chkAll->isChecked());
}

void frmInterfaceTransfer::SetFilterControls() {
    applyFilterRules();
    fill_grdResults();
}

void frmInterfaceTransfer::fill_grdResults() {
    // Form_Load clears this flag just before its own call.
    if (mLoading) return;
    RunGuarded(kScreen, QStringLiteral("fill_grdResults"), [this] {
        try {
            fillResults();
        } catch (const RuntimeError& e) {
            // A save lost midway (the viewed stamp, or the last press's,
            // settled here) is no change of the user's that "can be saved
            // again": the list was not refreshed, and Refresh does it.
            if (e.sqlState() != kCommitUndoneState && e.sqlState() != kCommitOutcomeUnlearnedState &&
                e.sqlState() != kCommitOutcomeNotYetKnownState)
                throw;
            // The three states about a lost or unknown save all leave as this one error with a
            // text about the list; every other error passes through unchanged.
            throw RuntimeError(dberr::ConnectionFailed,
                               QStringLiteral("The list was not refreshed: the connection to the database server broke "
                                              "meanwhile.  Press Refresh to show it again."),
                               e.source(), kCommitUndoneState);
        }
    });
}

// Builds the query in two steps: a staged part named LabData, which from there on stands in place
// of the table of that name, and an outer part that joins the infants and makes one row of each
// specimen. It then runs the query, warns when rows were cut off, and shows the first row.
void frmInterfaceTransfer::fillResults() {
    {
        const bool onMRN = matchOnMRN();
        // The organization is always $1, because the infant join names that number literally.
        // Everything else must be added through bind, after it.
        QVariantList values{gOrgID};
        // Appends the value and returns its placeholder, so numbers follow the order of the calls:
        // with the day limit active its date becomes $2 and a typed last name $3; without the
        // limit the last name is $2.
        const auto bind = [&values](const QVariant& value) {
            values << value;
            return QStringLiteral("$") + QString::number(values.size());
        };
        // The staged rows with their translation, read first and kept: the
        // translation compares code keys, which no plan may repeat for every
        // pair of rows, whatever the planner expects of the infant join.
        QString staged = QStringLiteral(
            "WITH LabData AS MATERIALIZED (SELECT LabData.LabDataID, LabData.SessionNum, LabData.MedRecID,"
            " LabData.HospitalID, LabData.LabTable, LabData.LabDate, LabData.LabTime, LabData.Reviewed,"
            " LabData.PatientID, LabData.FirstViewedDate, LabData.FirstViewedTime, LabNames.SpecType"
            " FROM LabData") +
            TranslatedLabNamesJoin() +
            QStringLiteral(" WHERE (LabData.SessionNum IS NOT NULL) AND (LabNames.SpecType IS NOT NULL)");
        // Zero or less means no limit. With 7 on the 15th of a month, results dated from the 8th
        // on are listed. Show All and Show Old Results lift the limit.
        const std::int32_t viewDays = ConfigItemNumber(QStringLiteral("CorvantaLabViewDays"));
        if (!chkAll->isChecked() && !chkOld->isChecked() && viewDays > 0)
            staged += QStringLiteral(" AND (LabData.LabDate >= ") + bind(GetServerDate().addDays(-viewDays)) +
                      QStringLiteral(")");
        // Show All is tested first because a greyed Transferred box may still be ticked. Waiting
        // labs have Reviewed up to 1 and transferred ones 2; deleted labs, with 3, fall outside
        // all three conditions and are not listed.
        if (chkAll->isChecked())
            staged += QStringLiteral(" AND ((LabData.Reviewed IS NULL) OR (LabData.Reviewed <= 2))");
        else if (chkTransferred->isChecked())
            staged += QStringLiteral(" AND ((LabData.Reviewed IS NULL) OR (LabData.Reviewed = 2))");
        else
            staged += QStringLiteral(" AND ((LabData.Reviewed IS NULL) OR (LabData.Reviewed <= 1))");
        // The left joins keep a lab that has no infant, with Null names, which is how unmatched
        // labs are recognized later. One lab can meet several supplemental or admission rows, so
        // MIN over the group brings it back to a single grid row.
        QString sql = staged + QStringLiteral(
            ") SELECT MIN(LastName) AS tLastName, MIN(FirstName) AS tFirstName, MIN(GenderCodeID) AS tSex,"
            " min(LabData.LabDataID) as FirstLabDataID, min(LabData.MedRecID) as tMedRecNum,"
            " MIN(LabData.HospitalID) as tHospitalID, MIN(Infants.MedicalRecordNumber) as tPtMedRecNum,"
            " MIN(InfantAdmits.AccountNumber) as tPtHospitalID, MIN(LabData.SpecType) as tSpecType,"
            " MIN(LabData.LabTable) AS tLabTable, MIN(LabData.LabDate) AS tLabDate, MIN(LabData.LabTime) AS tLabTime,"
            " MIN(LabData.Reviewed) AS tReviewed, MIN(InfantAdmits.PatientID) AS tPatientID,"
            " MIN(LabData.PatientID) as ldPatientID, MIN(LabData.FirstViewedDate) as tFirstViewedDate,"
            " MIN(LabData.FirstViewedTime) as tFirstViewedTime, MIN(InfantAdmits.AdmitID) AS tAdmitID,"
            " MIN(LabData.SessionNum) as tSessionNum,"
            " MIN(LabDataSupplemental.TestingLabName) As tTestingLabName,"
            " MIN(LabDataSupplemental.TestingLabMnemonic) as tTestingLabMnemonic,"
            " MIN(LabDataSupplemental.TestingLabAddress1) as tTestingLabAddress1,"
            " MIN(LabDataSupplemental.TestingLabAddress2) as tTestingLabAddress2,"
            " MIN(LabDataSupplemental.TestingLabCity) as tTestingLabCity,"
            " MIN(LabDataSupplemental.TestingLabState) as tTestingLabState,"
            " MIN(LabDataSupplemental.TestingLabZip) as tTestingLabZip,"
            " MIN(LabDataSupplemental.TestingLabPhone) as tTestingLabPhone,"
            " MIN(LabDataSupplemental.PhysicianName) as tPhysicianName,"
            " MIN(LabDataSupplemental.ReportReleaseDate) as tReportReleaseDate,"
            " MIN(LabDataSupplemental.SpecimenCollectDate) as tSpecimenCollectDate,"
            " MIN(LabDataSupplemental.SpecimenSource) as tSpecimenSource"
            " FROM ((LabData"
            " LEFT JOIN LabDataSupplemental ON LabData.SessionNum = LabDataSupplemental.SessionNum)"
            " LEFT JOIN (InfantAdmits INNER JOIN Infants ON InfantAdmits.PatientID = Infants.PatientID"
            " AND Infants.OrgID = $1)");
        // The lab's record number names its infant as the transfer's match reads it: blanks around either left out.
        sql += onMRN ? QStringLiteral(" ON ") +
                           SameInfantIdentifier(QStringLiteral("Infants.MedicalRecordNumber"),
                                                QStringLiteral("LabData.MedRecID")) +
                           QStringLiteral(")")
                     : QStringLiteral(" ON LabData.HospitalID = InfantAdmits.AccountNumber)");
        // WHERE TRUE lets each optional condition below start with AND, whichever of them are
        // present.
        sql += QStringLiteral(" LEFT JOIN InfantDischarges ON InfantAdmits.AdmitID = InfantDischarges.AdmitID"
                              " WHERE TRUE");
        // An admission without a discharge row has a Null date through the left join and so
        // passes, as does a lab without an infant.
        if (!chkDischarged->isChecked() && !chkAll->isChecked()) sql += QStringLiteral(" AND (DischargeDate IS NULL)");
        // A Null LastName means the join found no infant. Show All and Transferred take labs with
        // and without one.
        if (!chkAll->isChecked() && !chkTransferred->isChecked())
            sql += chkUnmatched->isChecked() ? QStringLiteral(" AND (LastName IS NULL)")
                                             : QStringLiteral(" AND (LastName IS NOT NULL)");
        // The text of a greyed box stays visible but must not filter, hence the isEnabled test
        // here and on the two boxes below.
        if (txtLName->isEnabled() && !txtLName->text().isEmpty())
            sql += QStringLiteral(" AND (LastName LIKE ") + bind(likePrefix(txtLName->text())) + QStringLiteral(")");
        // InfantIdentifier works on what was typed, before likePrefix adds its escapes and
        // wildcard; the other order would hand it characters the user never entered.
        if (txtMedRecID->isEnabled() && !txtMedRecID->text().isEmpty())
            sql += QStringLiteral(" AND (dbo.InfantIdentifierKey(Infants.MedicalRecordNumber::text) LIKE lower(") +
                   bind(likePrefix(InfantIdentifier(txtMedRecID->text()))) + QStringLiteral("))");
        if (txtHospID->isEnabled() && !txtHospID->text().isEmpty())
            sql += QStringLiteral(" AND (InfantAdmits.AccountNumber LIKE ") + bind(likePrefix(txtHospID->text())) +
                   QStringLiteral(")");
        // Reviewed and PatientID belong to the group, so a specimen whose rows are partly waiting
        // and partly transferred takes two grid rows under Show All, each with its own state.
        sql += onMRN ? QStringLiteral(" GROUP BY LabData.SessionNum, SpecType, LabDate, LabTime, LabData.MedRecID,"
                                      " LabData.Reviewed, LabData.PatientID")
                     : QStringLiteral(" GROUP BY LabData.SessionNum, SpecType, LabDate, LabTime, LabData.HospitalID,"
                                      " LabData.Reviewed, LabData.PatientID");
        // Oldest first, so a cut list loses the newest labs. The lowest LabDataID settles ties and
        // keeps the order the same when the query is run again.
        sql += QStringLiteral(" ORDER BY MAX(LabDate), MAX(LabTime), MIN(LabData.LabDataID) LIMIT ") +
               QString::number(kRowLimit + 1);

        // Kept so that requeryGrid can repeat exactly this query after a stamp or a stale row,
        // whatever the filter boxes hold by then.
        mQuery = sql;
        mQueryValues = values;
        requeryGrid();
        if (mRows->RecordCount() > kRowLimit) {
            const QString limit = QLocale().toString(kRowLimit);
            MsgBox(QStringLiteral("There were over ") + limit +
                       QStringLiteral(" records returned with this search query. Only the first ") + limit +
                       QStringLiteral(" records will be returned.\r\nAdjust your search filters to limit your results."),
                   vbOKOnly);
        }
        // Selecting the first row under mFilling sends nothing to the handler, which is then
        // called once by hand. Relying on the signal could leave the report empty if row 0 was
        // current already. The 0 passed differs from position 1, so the row counts as new.
        mFilling = true;
        txtReport->clear();
        mCurrentPosition = 0;
        if (grdResults->rowCount() > 0) grdResults->setCurrentRow(0);
        mFilling = false;
        if (grdResults->rowCount() > 0) grdResults_RowColChange(0);
    }
}

// Runs the kept query again and binds the grid to the result. It chooses no row and leaves
// mCurrentPosition alone, so callers set both, and they must raise mFilling again, because it is
// off on return.
void frmInterfaceTransfer::requeryGrid() {
    if (mRows->isOpen()) mRows->Close();
    mRows->Open(mQuery, mQueryValues);
    mFilling = true;
    grdResults->bindRecordset(*mRows);
    // The query reads one row past the limit to tell whether it cut anything off.
    while (grdResults->rowCount() > kRowLimit) grdResults->removeRow(grdResults->rowCount() - 1);
    for (int c = 0; c < int(std::size(kGridColumns)); ++c)
        if (kGridColumns[c].twips > 0) FitGridColumn(*grdResults, c, twipsToPixels(kGridColumns[c].twips));
    mFilling = false;
}

// Returns an empty set, with present false, when no valid row is current. Otherwise it moves the
// shared record set to that row, so a caller must not count on the record set's earlier position.
frmInterfaceTransfer::RowValues frmInterfaceTransfer::currentRowValues() const {
    RowValues v;
    const int row = grdResults->currentRow();
    // The grid's row number is also checked against the record set, since the two can differ while
    // a query is being replaced.
    if (row < 0 || !mRows->isOpen() || row >= mRows->RecordCount()) return v;
    if (!grdResults->moveToChosenRecord()) return v;
    Recordset& r = *mRows;
    v.present = true;
    v.sessionNum = text(r["tSessionNum"].Value());
    v.labTable = text(r["tLabTable"].Value());
    v.specType = text(r["tSpecType"].Value());
    v.medRecNum = text(r["tMedRecNum"].Value());
    v.hospitalID = text(r["tHospitalID"].Value());
    v.ptMedRecNum = text(r["tPtMedRecNum"].Value());
    v.ptHospitalID = text(r["tPtHospitalID"].Value());
    v.lastName = text(r["tLastName"].Value());
    v.firstName = text(r["tFirstName"].Value());
    v.sex = text(r["tSex"].Value());
    v.ldPatientID = text(r["ldPatientID"].Value());
    v.tPatientID = text(r["tPatientID"].Value());
    v.reviewed = text(r["tReviewed"].Value());
    v.labDate = r["tLabDate"].Value();
    v.labTime = r["tLabTime"].Value();
    v.firstViewedDate = r["tFirstViewedDate"].Value();
    v.firstViewedTime = r["tFirstViewedTime"].Value();
    v.firstLabDataID = r["FirstLabDataID"].Value();
    return v;
}

// Decides what a newly chosen row needs. previousRow is one-based with 0 for none: going from grid
// row 0 to grid row 2 arrives with 1 and gives position 3.
void frmInterfaceTransfer::grdResults_RowColChange(int previousRow) {
    // Set while stampFirstViewed rereads the grid; the row changes that causes are not the user's.
    if (mDetailsBusy) return;
    RunGuarded(kScreen, QStringLiteral("grdResults_RowColChange"), [&] {
        const RowValues row = currentRowValues();
        if (!row.present || row.labDate.isNull()) {
            txtReport->clear();
            mCurrentPosition = 0;
            return;
        }
        const int position = grdResults->currentRow() + 1;
        if (position == previousRow) return;
        // The specimen whose report is shown: a read that fails chooses it
        // again, so the row chosen is always the report's (Transfer takes it).
        const QVariant shown = specimenAt(previousRow - 1);
        try {
            mCurrentPosition = position;
            // stampFirstViewed shows the report itself after rereading the grid, so only a row
            // that is already stamped goes straight to showDetails.
            if (row.firstViewedDate.isNull()) stampFirstViewed(row);
            else showDetails(row);
        } catch (...) {
            // With no earlier report the value is empty and no row stays selected. The error is
            // passed on after that, so the user is still told.
            chooseSpecimen(shown);
            throw;
        }
    });
}

// Reads the LabDataID that identifies a grid row, or an empty value when the row has no bookmark.
// It moves the shared record set, so read any field needed from the current record beforehand.
QVariant frmInterfaceTransfer::specimenAt(int gridRow) const {
    const QVariant bookmark = grdResults->rowBookmark(gridRow);
    if (bookmark.isNull() || !mRows->isOpen()) return {};
    mRows->setBookmark(bookmark);
    return (*mRows)["FirstLabDataID"].Value();
}

// Selects the row of the given specimen by its LabDataID, because a requery may have moved it to
// another row. An empty or no longer listed ID leaves no row selected and the position at 0.
void frmInterfaceTransfer::chooseSpecimen(const QVariant& firstLabDataID) {
    int found = -1;
    for (int i = 0; !firstLabDataID.isNull() && found < 0 && i < grdResults->rowCount(); ++i)
        if (specimenAt(i) == firstLabDataID) found = i;
    // An error inside stampFirstViewed can arrive here with this flag still raised; left so, every
    // later row change would be ignored.
    mDetailsBusy = false;
    mFilling = true;
    grdResults->setCurrentRow(found);
    mFilling = false;
    mCurrentPosition = found + 1;
    // A click goes on to highlight the row it pressed once its current row is
    // set: the row chosen is highlighted again after it.
    QMetaObject::invokeMethod(
        this,
        [this, found] {
            // By the time this queued call runs the user may have chosen another row, which must
            // then be left alone.
            if (found < 0 || grdResults->currentRow() != found) return;
            mFilling = true;
            grdResults->setCurrentRow(found);
            mFilling = false;
        },
        Qt::QueuedConnection);
}

// Marks the specimen as viewed now, rereads the grid so that it carries the stamp, finds the
// specimen again and shows its report. Another user may have changed the rows meanwhile, so the
// list can come back empty or without the specimen, and each case has its own message.
void frmInterfaceTransfer::stampFirstViewed(const RowValues& row) {
    const QDateTime now = GetServerDateTime();
    try {
        // The test for a Null FirstViewedDate keeps an earlier stamp when another workstation
        // viewed the specimen first. $7 is the MRN or the account number, following the current
        // match, and the condition and the value must switch together.
        DE1().CNN1.Execute(
            QStringLiteral("UPDATE LabData SET FirstViewedDate = $1, FirstViewedTime = $2 WHERE SessionNum = $3"
                           " AND LabTable = $4 AND LabDate = $5 AND LabTime = $6 AND (FirstViewedDate IS NULL) AND ") +
                (matchOnMRN() ? SameInfantIdentifier(QStringLiteral("MedRecID"), 7) : QStringLiteral("HospitalID = $7")),
            {makeDateTime(now.date()), timeOnZeroDate(now.time()), textOrNull(row.sessionNum), textOrNull(row.labTable),
             row.labDate, row.labTime, textOrNull(matchOnMRN() ? row.medRecNum : row.hospitalID)});
    } catch (const RuntimeError& e) {
        // The stamp is the screen's own, not a change of the user's: its save
        // lost and undone (or its outcome unknown) is no "change not stored"
        // to tell. An unstamped row is stamped when it is viewed next.
        if (e.sqlState() != kCommitUndoneState && e.sqlState() != kCommitOutcomeUnlearnedState &&
            e.sqlState() != kCommitOutcomeNotYetKnownState)
            throw;
    }

    const QVariant firstID = row.firstLabDataID;
    // Closing and rebinding can change the current row; without this flag the handler would start
    // another stamp in the middle of this one.
    mDetailsBusy = true;
    requeryGrid();
    mFilling = true;
    if (mRows->RecordCount() == 0) {
        // The flags and the position are settled before the message box opens, as the screen can
        // receive events while the box is up.
        mFilling = false;
        txtReport->clear();
        mDetailsBusy = false;
        mCurrentPosition = 0;
        MsgBox(kStaleRow + QStringLiteral("Because of that change, no records meet the search criteria."), vbOKOnly);
        return;
    }
    // Record positions start at 1 and grid rows at 0, so grid row 4 is record 5.
    int found = -1;
    for (int i = 0; i < grdResults->rowCount(); ++i) {
        mRows->setAbsolutePosition(i + 1);
        if ((*mRows)["FirstLabDataID"].Value() == firstID) {
            found = i;
            break;
        }
    }
    if (found < 0) {
        grdResults->setCurrentRow(0);
        mFilling = false;
        txtReport->clear();
        mDetailsBusy = false;
        mCurrentPosition = 1;
        MsgBox(kStaleRow + QStringLiteral("Because of the change, the record no longer meets the search criteria."),
               vbOKOnly);
        return;
    }
    grdResults->setCurrentRow(found);
    mFilling = false;
    mDetailsBusy = false;
    mCurrentPosition = found + 1;
    // The row is read again because the copy passed in predates the stamp and has no first-viewed
    // date to print.
    showDetails(currentRowValues());
}

// Builds the condition for all result rows behind the current grid row, beginning with WHERE so
// that it can follow the joins directly. The Reviewed test adds no placeholder, so the values stay
// as SpecimenGroupCondition numbered them.
SpecimenCondition frmInterfaceTransfer::GetWhereClause() const {
    SpecimenCondition c;
    RunGuarded(kScreen, QStringLiteral("GetWhereClause"), [&] {
        const RowValues row = currentRowValues();
        c = SpecimenGroupCondition(row.sessionNum, row.specType, row.labDate.toDateTime(), row.labTime.toDateTime(),
                                   matchOnMRN() ? row.medRecNum : row.hospitalID, matchOnMRN());
        c.sql = QStringLiteral(" WHERE ") + c.sql;
        if (!chkAll->isChecked() && chkTransferred->isEnabled() && chkTransferred->isChecked())
            c.sql += QStringLiteral(" AND (LabData.Reviewed = 2)");
        else
            c.sql += chkAll->isChecked() ? QStringLiteral(" AND ((LabData.Reviewed IS NULL) OR (LabData.Reviewed <= 2))")
                                         : QStringLiteral(" AND ((LabData.Reviewed IS NULL) OR (LabData.Reviewed <= 1))");
    });
    return c;
}

// Fills a report from three sources: the grid row for the heading, AddSpecimenDetails for the
// supplemental data, and the result rows for the observations. Nothing is displayed until the last
// of them has been read.
void frmInterfaceTransfer::showDetails(const RowValues& row) {
    LabTransmissionReport report;
    report.AlwaysShowMessageControlID = ConfigItemBool(QStringLiteral("CorvantaLabAlwaysShowMCID"));
    report.PatientMRN = row.ptMedRecNum;
    report.PatientAccountNumber = row.ptHospitalID;
    report.MessageMedRecID = row.medRecNum;
    report.MessageHospitalID = row.hospitalID;
    report.ApplicationName = QStringLiteral("Tavrel");
    // Last name A, first name B and sex F give "A, B F"; without a first name it is "A F". A first
    // name is left out when the last name is empty.
    QString name = row.lastName;
    if (!name.isEmpty() && !row.firstName.isEmpty()) name += QStringLiteral(", ") + row.firstName;
    report.PatientName = name + u' ' + row.sex;
    report.MRNLabel = QStringLiteral("Med Rec ID");
    report.AccountLabel = QStringLiteral("Account Num");
    // Marked by what the row holds: a box greyed under Show All filters nothing.
    report.Unmatched = row.tPatientID.isEmpty();
    report.SpecimenType = row.specType;
    report.SpecimenID = row.sessionNum;
    // Dates as the program writes them everywhere else, the grid's included.
    report.LabDateTime = VbText(makeDateTime(row.labDate.toDate())) + QStringLiteral("  ") +
                         row.labTime.toDateTime().toString(QStringLiteral("HH:mm"));
    const QVariant showFirst = ConfigItem(QStringLiteral("CorvantaShowFirstViewedDate"));
    report.ShowFirstViewed = showFirst.isNull() || ConfigItemBool(QStringLiteral("CorvantaShowFirstViewedDate"));
    if (report.ShowFirstViewed)
        report.FirstViewed = VbText(makeDateTime(row.firstViewedDate.toDate())) +
                             QStringLiteral("  ") +
                             row.firstViewedTime.toDateTime().toString(QStringLiteral("HH:mm:ss"));

    // Before any transfer the specimen's waiting rows; afterwards the rows of the patient it went to.
    QString patientCondition;
    // The session is $1 in both cases; $2 exists only when the lab already has a patient, so
    // condition and values are built together.
    QVariantList values{textOrNull(row.sessionNum)};
    if (!row.ldPatientID.isEmpty()) {
        patientCondition = QStringLiteral(" AND LabDataSupplemental.PatientID = $2");
        values << row.ldPatientID.toInt();
    } else {
        patientCondition = QStringLiteral(" AND (LabDataSupplemental.Reviewed = 1 OR LabDataSupplemental.Reviewed = 5)");
    }
    AddSpecimenDetails(report, patientCondition, values);

    Recordset details;
    details.setActiveConnection(&DE1().CNN1);
    details.setLockType(adLockReadOnly);
    // This reads the grid's current row, not the row passed in, so callers must have made that row
    // current first; otherwise the heading and the results would belong to different specimens.
    const SpecimenCondition where = GetWhereClause();
    details.Open(QStringLiteral("SELECT LabDataID, LabData.MessageControlID, LabData.DateTimeReceived, "
                                "LabNames.LabType, LabDescr, Result, Units, AbnormalFlags, ReferenceRange, "
                                "PerformingLabMnemonic, ResultStatus, LabData.Comments"
                                " FROM LabData") +
                     TranslatedLabNamesJoin() +
                     where.sql + QStringLiteral(" ORDER BY LabDataID ASC"),
                 where.values);
    if (details.eof()) {
        details.Close();
        txtReport->clear();
        // The rows are read again without selecting one, so a row that stays
        // listed does not bring the message back by itself.
        requeryGrid();
        // Position 0 with no selection means that the next row clicked counts as a change, even if
        // it is the same one.
        mFilling = true;
        grdResults->setCurrentRow(-1);
        mFilling = false;
        mCurrentPosition = 0;
        MsgBox(QStringLiteral("This lab does not contain any values.  This could because this lab was recently "
                              "transfered to the patient records by another user and you are viewing a stale "
                              "record.\r\nThe grid will be refreshed to remove any stale records."),
               vbOKOnly);
        return;
    }
    AddReportObservations(report, details);
    details.Close();
    txtReport->setPlainText(report.GenerateText());
}

// Refuses rows that are incomplete, unmatched, deleted or dated in the future, asks for
// confirmation, and then hands the specimen to Process_Lab. The simple checks come first so that
// the user is not asked about a lab that cannot go.
void frmInterfaceTransfer::btnTransfer_Click() {
    RunGuarded(kScreen, QStringLiteral("btnTransfer_Click"), [this] {
        const RowValues row = currentRowValues();
        const QString label = matchOnMRN() ? QStringLiteral("Medical Record Number") : QStringLiteral("Account Number");
        // Returns nothing, so the checks below can show the message and leave the handler in one
        // statement.
        const auto incomplete = [](const char* what) {
            MsgBox(QStringLiteral("The ") + QString::fromLatin1(what) +
                       QStringLiteral(" is empty.  Please select a complete lab to transfer."),
                   vbOKOnly);
        };
        if (!row.present) {
            MsgBox(QStringLiteral("No row selected to be transferred."), vbOKOnly);
            return;
        }
        if (row.sessionNum.trimmed().isEmpty()) return incomplete("Session Number");
        if (row.specType.trimmed().isEmpty()) return incomplete("Lab Type");
        if (row.labDate.isNull()) return incomplete("Date");
        if (row.labTime.isNull()) return incomplete("Time");
        if (matchOnMRN() && row.medRecNum.trimmed().isEmpty()) return incomplete("MRN");
        if (!matchOnMRN() && row.hospitalID.trimmed().isEmpty()) return incomplete("Account Number");
        // A blank last name is how an unmatched lab appears in the list: its infant columns came
        // back Null from the join.
        if (row.lastName.trimmed().isEmpty()) {
            MsgBox(QStringLiteral("There is no patient that matches the ") + label +
                       QStringLiteral(" of the lab so results cannot be transferred."),
                   vbOKOnly, QStringLiteral("Error Message"));
            return;
        }
        if (!row.reviewed.isEmpty() && NullToLong(QVariant(row.reviewed)) == 3) {
            MsgBox(QStringLiteral("This lab has been deleted."), vbOKOnly);
            return;
        }
        const QDateTime labDate = row.labDate.toDateTime();
        const QDateTime labTime = row.labTime.toDateTime();
        if (!labDate.isValid()) {
            MsgBox(QStringLiteral("This lab does not have a valid date."), vbOKOnly);
            return;
        }
        if (!labTime.isValid()) {
            MsgBox(QStringLiteral("This lab does not have a valid time."), vbOKOnly);
            return;
        }
        // Date and time are stored apart, the time on a zero date, so the day of one is joined
        // with the clock time of the other before comparing. A lab dated exactly now is accepted;
        // only a later one is refused.
        const QDateTime moment = makeDateTime(labDate.date(), labTime.time());
        if (moment > GetServerDateTime()) {
            MsgBox(QStringLiteral("This lab is dated for the future. You cannot transfer it until ") +
                       moment.toString(QStringLiteral("MM/dd/yyyy HH:mm")) + QStringLiteral("."),
                   vbOKOnly);
            return;
        }
        // The highest Reviewed value Process_Lab is given for this transfer: 1 for a lab still
        // waiting, 2 for one that is transferred again.
        std::int32_t maxReviewed = 0;
        if (row.reviewed == QLatin1String("0") || row.reviewed == QLatin1String("1")) {
            if (MsgBox(QStringLiteral("You are about to transfer this lab result.\r\nDo you wish to proceed?"), vbYesNo) !=
                vbYes)
                return;
            maxReviewed = 1;
        } else if (row.reviewed == QLatin1String("2")) {
            if (MsgBox(QStringLiteral("These results have already been transferred.\r\nDo you wish to transfer them "
                                      "again?"),
                       vbYesNo) != vbYes)
                return;
            // A repeat transfer can land on another infant if the identifiers were changed since.
            // When the infant matched now differs from the one stored with the lab, a second
            // question is asked before going on.
            if (NullToLong(textOrNull(row.tPatientID)) != NullToLong(textOrNull(row.ldPatientID)) &&
                MsgBox(QStringLiteral("The patient record that currently matches the ") + label +
                           QStringLiteral(" is different from the patient record of the previous transfer.\r\n\r\n"
                                          "If you proceed, the lab results will be transferred to the currently "
                                          "matched patient record.  Do you wish to proceed?\r\n"),
                       vbYesNo) != vbYes)
                return;
            maxReviewed = 2;
        } else {
            MsgBox(QStringLiteral("Unknown Reviewed Type.  This should not have happened.  Please contact Corvanta for "
                                  "support"),
                   vbOKOnly);
            return;
        }
        gLabTransferActive = true;
        // The identifier passed is the matched infant's own, not the one in the lab message;
        // btnDelete_Click passes the lab's, because a lab without an infant can be deleted too.
        Process_Lab(row.sessionNum, row.specType, labDate, labTime, matchOnMRN() ? row.ptMedRecNum : row.ptHospitalID,
                       matchOnMRN(), maxReviewed);
        gLabTransferActive = false;
        fill_grdResults();
    });
}

// Marks the specimen as deleted once the user confirms. The list is read again whether or not that
// worked, so a row another user has dealt with disappears as well.
void frmInterfaceTransfer::btnDelete_Click() {
    RunGuarded(kScreen, QStringLiteral("btnDelete_Click"), [this] {
        const RowValues row = currentRowValues();
        if (!row.present) {
            MsgBox(QStringLiteral("No row selected to be deleted."), vbOKOnly);
            return;
        }
        // Stops 2, already transferred, and 3, already deleted. The grid may be out of date, so a
        // False from Delete_LabData is reported as well.
        if (NullToLong(textOrNull(row.reviewed)) >= 2) {
            MsgBox(QStringLiteral("This lab has already been transferred or deleted."), vbOKOnly);
            return;
        }
        // No is the default button, so pressing Enter without reading does not delete.
        if (MsgBox(QStringLiteral("You are about to mark these results as deleted. They will no longer be available for "
                                  "review and they will not be transferred.\r\nDo you wish to proceed?"),
                   vbYesNo | vbDefaultButton2) != vbYes)
            return;
        const bool onMRN = matchOnMRN();
        if (!Delete_LabData(row.sessionNum, row.specType, row.labDate.toDateTime(), row.labTime.toDateTime(),
                            onMRN ? row.medRecNum : row.hospitalID, onMRN))
            MsgBox(QStringLiteral("Failed to delete the lab record.\r\n\r\nThis could be because another user has "
                                  "already transferred or deleted the record."),
                   vbOKOnly, QStringLiteral("Delete Error"));
        fill_grdResults();
    });
}

} // namespace tavrel
