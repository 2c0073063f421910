/*
 * Searches the interface log by time range, status, transmission type and identifying numbers, and
 * lets the user view an entry's HL7 text or mark the entry deleted. filter() gathers the controls
 * into an InterfaceLogFilter, and InterfaceLogWhere turns that into SQL with numbered values,
 * which fill_grdResults runs twice: once for the count, once for the rows. The rows stay in mRows,
 * where btnDelete_Click finds the values that show whether an entry has changed since. Form_Load
 * must run before the first search, since it defines the grid columns through which currentValue
 * finds its fields.
 */
#include "outbound/frmInterfaceLog.h"

#include "core/CodeKeys.h"
#include "core/ConfigItem.h"
#include "core/DataGrid.h"
#include "core/DateBox.h"
#include "core/TimeBox.h"
#include "core/Globals.h"
#include "core/InfantIdentifiers.h"
#include "core/modAuditRoutines.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/DbErrorNumbers.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"
#include "inbound/frmInterfaceFileViewer.h"
#include "platform/UiSeam.h"
#include "startup/modLogin.h"

#include <QCheckBox>
#include "core/MomentTyping.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {

// The name under which Form_Load asks for the access level that decides whether Delete is shown.
const QString kFeature = QStringLiteral("frmInterfaceLog");

// Twips to pixels at 96 per inch, fraction dropped: 2000 gives 133, and 0 stays 0, which marks a
// hidden column.
int twips(int value) { return value * 96 / 1440; }

// Appends the value first and then uses the new size as its number, because SQL parameters count
// from 1. With two values already in the list, the next one returns "$3". Number and value stay
// paired even if two calls within one expression are evaluated in either order.
QString placeholder(QVariantList& values, const QVariant& value) {
    values << value;
    return QStringLiteral("$%1").arg(values.size());
}

// Whole numbers with the workstation's digit grouping.
QString grouped(qlonglong value) {
    // The system locale may be set to leave out group separators, so that option is cleared. With
    // a comma as separator, 12345 becomes "12,345".
    QLocale locale = QLocale::system();
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(value);
}

// The aliases are the names that the grid columns and currentValue look up, so renaming one here
// means renaming it there. Status, UpdatedBy and UpdatedOn have no grid column of their own;
// btnDelete_Click reads them from mRows. A status or type outside the CASE lists comes back as
// null.
const QString kSelect = QStringLiteral(
    "SELECT MessageControlID, InterfaceLog.MedRecNum as tMedRecNum, InterfaceLog.HospitalID as tHospitalID, "
    "InterfaceLog.InterfaceLogId as LogID, TransactionDateTime, TriggerEvent, UpdatedBy, UpdatedOn, "
    "CASE WHEN Status = 5 THEN 'Deleted' WHEN Status = 1 THEN 'Error' WHEN Status = 2 THEN 'Ignored' "
    "WHEN Status = 4 THEN 'Resubmitted' WHEN Status = 3 THEN 'Resubmitting' WHEN Status = 7 THEN 'Purged' "
    "WHEN Status = 0 THEN 'Success' END As StatusStr, "
    "CASE WHEN TransmissionType = 1 THEN 'Admission' WHEN TransmissionType = 3 THEN 'Birth Data' "
    "WHEN TransmissionType = 2 THEN 'Lab' WHEN TransmissionType = 4 THEN 'Document' "
    "WHEN TransmissionType = 5 THEN 'Immunization' WHEN TransmissionType = 8 THEN 'Monitors' "
    "WHEN TransmissionType = 6 THEN 'Problem' END As TransType, Error, Status ");

} // namespace

// Returns the text from FROM onward, so the count and the row query can share it and cover the
// same entries. Values are appended to the caller's list, which must be passed along with the
// text.
QString InterfaceLogWhere(const InterfaceLogFilter& filter, QVariantList& values) {
    // Entries being resubmitted (3) are listed whatever is ticked, which also keeps the IN list
    // from being empty. Deleted entries (5) are never asked for. With only errors ticked the list
    // is "3,1".
    QStringList statuses{QStringLiteral("3")};
    if (filter.successful) statuses << QStringLiteral("0");
    if (filter.errors) statuses << QStringLiteral("1");
    if (filter.purged) statuses << QStringLiteral("7");
    if (filter.ignored) statuses << QStringLiteral("2");
    QString sql = QStringLiteral(" FROM InterfaceLog WHERE (Status IN (") + statuses.join(u',') + QStringLiteral("))");
    // Typed the same way as the statuses, but this list can end up empty and needs the separate
    // case below.
    QStringList types;
    if (filter.admissions) types << QStringLiteral("1");
    if (filter.labs) types << QStringLiteral("2");
    if (filter.outboundDocuments) types << QStringLiteral("4");
    if (filter.monitors) types << QStringLiteral("8");
    // With no type ticked, -1 stands in as a type that kSelect does not know, and entries without
    // a type are left out too. As soon as one type is ticked, entries whose type is null are
    // listed along with it.
    if (types.isEmpty())
        sql += QStringLiteral(" AND TransmissionType = -1");
    else
        sql += QStringLiteral(" AND (TransmissionType IN (") + types.join(QStringLiteral(", ")) +
               QStringLiteral(") OR TransmissionType IS NULL) ");
    // Both bounds are needed; if either is missing, the search has no time condition at all. An
    // entry exactly on a bound is included.
    if (filter.start.isValid() && filter.end.isValid())
        sql += QStringLiteral(" AND (TransactionDateTime >= ") + placeholder(values, filter.start) +
               QStringLiteral(" AND TransactionDateTime <= ") + placeholder(values, filter.end) + u')';
    // A number typed or pasted with blanks around it, or in another letter case, finds what the number
    // finds: the record number by the key of an infant's numbers, the account and control id by the code key.
    if (const QString number = InfantIdentifier(filter.medRecNum); !number.isEmpty())
        sql += QStringLiteral(" AND ") + SameInfantIdentifier(QStringLiteral("MedRecNum"), placeholder(values, number));
    // An empty number adds no condition. With both dates and a record number given, the account
    // becomes $4; with none of them it is $1, which is why the numbers are never written out by
    // hand.
    if (const QString account = TypedCode(filter.hospitalId); !account.isEmpty())
        sql += QStringLiteral(" AND ") + SameCodeKey(QStringLiteral("HospitalID"), placeholder(values, account));
    if (const QString controlId = TypedCode(filter.messageControlId); !controlId.isEmpty())
        sql += QStringLiteral(" AND ") + SameCodeKey(QStringLiteral("MessageControlID"), placeholder(values, controlId));
    return sql;
}

// Builds the controls and wires them up, but reads nothing from the database; defaults and the
// first search belong to Form_Load.
frmInterfaceLog::frmInterfaceLog(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmInterfaceLog"));
    setWindowTitle(QStringLiteral("Interface Log"));
    // Date and time boxes that keep what is typed until it is left, then take it or refuse it.
    txtStartDate = createControl<DateBox>("txtStartDate");
    dtStartTime = createControl<TimeBox>("dtStartTime");
    txtEndDate = createControl<DateBox>("txtEndDate");
    dtEndTime = createControl<TimeBox>("dtEndTime");
    for (DateBox* d : {txtStartDate, txtEndDate}) {
        d->setDisplayFormat(QStringLiteral("MM/dd/yyyy"));
        d->setCalendarPopup(true);
    }
    // The default times span the day from 00:00 to 23:59. They are set before the change signals
    // are connected, so no range check runs against boxes that are still unfilled.
    dtStartTime->setTime(QTime(0, 0));
    dtEndTime->setTime(QTime(23, 59));
    txtMedRecID = createControl<QLineEdit>("txtMedRecID");
    txtHospID = createControl<QLineEdit>("txtHospID");
    txtMessageID = createControl<QLineEdit>("txtMessageID");
    chkSuccessful = createControl<QCheckBox>("chkSuccessful", QStringLiteral("Show Successful"));
    chkErrors = createControl<QCheckBox>("chkErrors", QStringLiteral("Show Errors"));
    chkPurged = createControl<QCheckBox>("chkPurged", QStringLiteral("Show Purged Messages"));
    chkIgnored = createControl<QCheckBox>("chkIgnored", QStringLiteral("Show Ignored"));
    chkAdmit = createControl<QCheckBox>("chkAdmit", QStringLiteral("Show Admission Messages"));
    chkLab = createControl<QCheckBox>("chkLab", QStringLiteral("Show Lab Messages"));
    chkOutboundDocs = createControl<QCheckBox>("chkOutboundDocs", QStringLiteral("Show Outbound Documents"));
    chkMonitors = createControl<QCheckBox>("chkMonitors", QStringLiteral("Show Monitors"));
    grdResults = createControl<DataGrid>("grdResults");
    grdResults->setReadOnly(true);
    btnDelete = createControl<QPushButton>("btnDelete", QStringLiteral("Delete"));
    btnRefresh = createControl<QPushButton>("btnRefresh", QStringLiteral("Refresh"));
    btnViewHL7 = createControl<QPushButton>("btnViewHL7", QStringLiteral("View HL7"));
    btnOK = createControl<QPushButton>("btnOK", QStringLiteral("Close"));

    auto* search = new QGroupBox(this);
    search->setObjectName(QStringLiteral("pnlSearch"));
    search->setStyleSheet(QStringLiteral("QGroupBox#pnlSearch { background: rgb(245, 245, 220); color: black; }"));
    auto* grid = new QGridLayout(search);
    addLabelledRow(grid, 0, new QLabel(QStringLiteral("Start Date"), search), txtStartDate);
    addLabelledRow(grid, 1, new QLabel(QStringLiteral("Start Time"), search), dtStartTime);
    addLabelledRow(grid, 2, new QLabel(QStringLiteral("End Date"), search), txtEndDate);
    addLabelledRow(grid, 3, new QLabel(QStringLiteral("End Time"), search), dtEndTime);
    grid->addWidget(new QLabel(QStringLiteral("MRN:"), search), 0, 2);
    grid->addWidget(txtMedRecID, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Account Number:"), search), 1, 2);
    grid->addWidget(txtHospID, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Message Control ID:"), search), 2, 2);
    grid->addWidget(txtMessageID, 2, 3);
    int row = 0;
    // Statuses go in one column and transmission types in the next; the row counter starts again
    // for the second.
    for (QCheckBox* box : {chkSuccessful, chkErrors, chkPurged, chkIgnored}) grid->addWidget(box, row++, 4);
    row = 0;
    for (QCheckBox* box : {chkAdmit, chkLab, chkOutboundDocs, chkMonitors}) grid->addWidget(box, row++, 5);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(search);
    layout->addWidget(grdResults, 1);
    layout->addLayout(createButtonRow({btnDelete, btnRefresh, btnViewHL7, btnOK}));
    resize(1100, 600);

    // Refresh has no handler of its own: it runs the same search as Form_Load and the end of a
    // delete.
    connect(btnRefresh, &QPushButton::clicked, this,
            [this] { RunGuarded(objectName(), QStringLiteral("btnRefresh_Click"), [this] { fill_grdResults(); }); });
    connect(btnDelete, &QPushButton::clicked, this,
            [this] { RunGuarded(objectName(), QStringLiteral("btnDelete_Click"), [this] { btnDelete_Click(); }); });
    connect(btnViewHL7, &QPushButton::clicked, this,
            [this] { RunGuarded(objectName(), QStringLiteral("btnViewHL7_Click"), [this] { btnViewHL7_Click(); }); });
    connect(btnOK, &QPushButton::clicked, this, [this] { Unload(); });
    connect(grdResults, &DataGrid::headClick, this, &frmInterfaceLog::grdResults_HeadClick);
    // A change that leaves the range empty moves the bound just changed back beside the other.
    connect(txtStartDate, &DateBox::dateChanged, this, [this] {
        // With an end of 05/10, a start of 05/12 becomes 05/09. A day earlier is before the end
        // whatever the two times are, so the signal raised by this correction passes the check and
        // the chain stops.
        if (!mCorrecting && !check_DateTimeRange()) txtStartDate->setDate(txtEndDate->date().addDays(-1));
    });
    connect(txtEndDate, &DateBox::dateChanged, this, [this] {
        // The mirror case: with a start of 05/12, an end of 05/10 becomes 05/13.
        if (!mCorrecting && !check_DateTimeRange()) txtEndDate->setDate(txtStartDate->date().addDays(1));
    });
    connect(dtStartTime, &TimeBox::timeChanged, this, [this] {
        // Equal moments count as an empty range, so on a single day with an end of 10:00, a start
        // of 10:00 becomes 09:59. One minute is the smallest step filter() can tell apart.
        if (!mCorrecting && !check_DateTimeRange()) dtStartTime->setTime(dtEndTime->time().addSecs(-60));
    });
    connect(dtEndTime, &TimeBox::timeChanged, this, [this] {
        if (!mCorrecting && !check_DateTimeRange()) dtEndTime->setTime(dtStartTime->time().addSecs(60));
    });
}

frmInterfaceLog::~frmInterfaceLog() = default;

// Sets the default search, defines the columns and runs the search once. The columns have to be in
// place before the rows are bound.
void frmInterfaceLog::Form_Load() {
    try {
        // The two dates are set one after the other, so for a moment the start may lie after the
        // end. The flag keeps the change handlers from showing a message or moving a date in
        // between.
        mCorrecting = true;
        chkSuccessful->setChecked(false);
        // Successful entries are the only ones left out at first, so the list opens on what may
        // need attention.
        for (QCheckBox* box : {chkErrors, chkPurged, chkIgnored, chkAdmit, chkLab, chkOutboundDocs, chkMonitors})
            box->setChecked(true);
        const QDate today = GetServerDate().date();
        txtStartDate->setDate(today);
        txtEndDate->setDate(today);
        mCorrecting = false;
        const struct {
            const char* field;
            const char* caption;
            int width;
            const char* format;
        } kColumns[] = {
            {"MessageControlID", "Message Control ID", 2000, ""}, {"tMedRecNum", "MRN", 1100, ""},
            {"tHospitalID", "Account Num", 1100, ""},
            {"TransactionDateTime", "Received Date/Time", 1650, "MM/dd/yyyy HH:mm:ss"},
            {"TransType", "Msg Type", 1100, ""},            {"TriggerEvent", "Event", 500, ""},
            {"StatusStr", "Status", 800, ""},               {"Error", "Message", 6000, ""},
            {"LogID", "", 0, ""},
        };
        std::vector<DataGrid::Column> columns;
        for (const auto& c : kColumns) {
            DataGrid::Column column;
            column.dataField = QString::fromLatin1(c.field);
            column.caption = QString::fromLatin1(c.caption);
            column.width = twips(c.width);
            column.format = QString::fromLatin1(c.format);
            // LogID has width 0 and is therefore hidden, yet it stays bound, and both delete and
            // view identify the entry by it.
            column.visible = c.width > 0;
            columns.push_back(column);
        }
        grdResults->setColumns(std::move(columns));
        fill_grdResults();
        // Below level 4 the button is hidden rather than disabled. btnDelete_Click does not check
        // the level again, so this line is what keeps it out of reach.
        btnDelete->setVisible(GetAccessLevel(kFeature, true, false, true) >= 4);
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, objectName(), QStringLiteral("Form_Load"));
    }
}

// The base class handles the event first. Opening the screen can bring both a show and an
// activation, so Form_Activate has to cope with being called more than once.
bool frmInterfaceLog::event(QEvent* e) {
    const bool handled = Screen::event(e);
    if (e->type() == QEvent::Show || e->type() == QEvent::WindowActivate) Form_Activate();
    return handled;
}

// Closes the screen again when the interface is switched off in the configuration. Events that
// arrive while it is unloading or hidden are passed over, so the message is not repeated for a
// screen already on its way out.
void frmInterfaceLog::Form_Activate() {
    if (isUnloading() || !isVisible()) return;
    if (ConfigItemBool(QStringLiteral("UseCorvantaInterface"))) return;
    MsgBox(QStringLiteral("Please enable the Corvanta HL7 Interface to use this feature"));
    Unload();
}

// Takes the controls as they stand and checks nothing against the database. Both the search and
// the range check use it, so they judge the same moments.
InterfaceLogFilter frmInterfaceLog::filter() const {
    InterfaceLogFilter f;
    f.successful = chkSuccessful->isChecked();
    f.errors = chkErrors->isChecked();
    f.purged = chkPurged->isChecked();
    f.ignored = chkIgnored->isChecked();
    f.admissions = chkAdmit->isChecked();
    f.labs = chkLab->isChecked();
    f.outboundDocuments = chkOutboundDocs->isChecked();
    f.monitors = chkMonitors->isChecked();
    // Only hours and minutes are taken over, so 08:15:42 counts as 08:15:00.
    const QTime start = dtStartTime->time();
    const QTime end = dtEndTime->time();
    // A bound with an invalid date or time stays invalid, which InterfaceLogWhere reads as no time
    // condition and check_DateTimeRange as nothing to object to.
    if (txtStartDate->date().isValid() && start.isValid())
        f.start = makeDateTime(txtStartDate->date(), QTime(start.hour(), start.minute()));
    if (txtEndDate->date().isValid() && end.isValid())
        f.end = makeDateTime(txtEndDate->date(), QTime(end.hour(), end.minute()));
    f.medRecNum = txtMedRecID->text();
    f.hospitalId = txtHospID->text();
    f.messageControlId = txtMessageID->text();
    return f;
}

// Counts first, then loads at most kRowLimit rows into mRows and binds them. Leaving early keeps
// the previous result on screen.
void frmInterfaceLog::fill_grdResults() {
    // The log is read only for the moments typed: a refused box is told, nothing read.
    if (!CheckTypedMoments({txtStartDate, dtStartTime, txtEndDate, dtEndTime})) return;
    try {
        QVariantList values;
        // One text and one value list serve both queries, so the count shown to the user belongs
        // to the rows that follow.
        const QString where = InterfaceLogWhere(filter(), values);
        const PgResult count = DE1().CNN1.exec(QStringLiteral("SELECT COUNT(*) AS RecordCount ") + where, values);
        const qlonglong matches = count.rows() ? count.value(0, 0).toLongLong() : 0;
        // Exactly kRowLimit matches give no message, since nothing is cut off then.
        if (matches > kRowLimit)
            MsgBox(QStringLiteral("There were %1 records returned with this search query. However, only the first %2 "
                                  "records will be returned.\r\nAdjust your search filters to limit your results.")
                       .arg(grouped(matches), grouped(kRowLimit)));
        // Sorting ascending before the limit means the earliest entries are kept and later ones
        // cut. The rows are held in a member because the delete needs them after this method has
        // returned.
        mRows = OpenReadOnly(kSelect + where + QStringLiteral(" ORDER BY TransactionDateTime LIMIT %1").arg(kRowLimit),
                             values);
        grdResults->bindRecordset(*mRows);
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, objectName(), QStringLiteral("fill_grdResults"));
    }
}

// Shows the message itself and returns false; the caller then moves the box that was changed.
// Equal moments are refused as well.
bool frmInterfaceLog::check_DateTimeRange() {
    const InterfaceLogFilter f = filter();
    // A box still refused is told when it is left or searched by.
    if (!f.start.isValid() || !f.end.isValid() || f.start < f.end) return true;
    MsgBox(QStringLiteral("The end date/time cannot be before the start date/time."));
    return false;
}

// Looks up the column by its bound field, ignoring case, so hidden columns such as LogID are found
// too. A field without a column gives an invalid value. The row is not checked here; callers first
// make sure there is a current one.
QVariant frmInterfaceLog::currentValue(const QString& field) const {
    const int row = grdResults->currentRow();
    for (int col = 0; col < grdResults->columnCount(); ++col)
        if (grdResults->column(col).dataField.compare(field, Qt::CaseInsensitive) == 0)
            return grdResults->value(row, col);
    return {};
}

// Only answers a click on the heading of an empty grid; with rows present it does nothing.
void frmInterfaceLog::grdResults_HeadClick(int) {
    if (grdResults->rowCount() == 0)
        MsgBox(QStringLiteral("No records to sort"), vbOKOnly, QStringLiteral("Error Message"));
}

// Marks the current entry deleted, provided the stored row still holds what the last search read.
// Declining the question leaves both the entry and the list untouched.
void frmInterfaceLog::btnDelete_Click() {
    if (grdResults->currentRow() < 0) {
        MsgBox(QStringLiteral("No row selected to be deleted."));
        return;
    }
    if (MsgBox(QStringLiteral("Delete the highlighted interface log?"), vbYesNo) != vbYes) return;
    try {
        // The entry's columns as the search read them, also those the grid does not show.
        const QVariant logID = currentValue(QStringLiteral("LogID"));
        QVariantList read(6);
        // The entry is found by its id rather than by the grid's row number, so the two need not
        // be in the same order. If it is not found, the six values stay null.
        for (mRows->MoveFirst(); !mRows->eof(); mRows->MoveNext()) {
            if (NullToLong((*mRows)[QStringLiteral("LogID")].Value()) != NullToLong(logID)) continue;
            int i = 0;
            // The order is fixed by the UPDATE below: Status goes to $4, UpdatedBy to $5 and so on
            // up to Error in $9. A column added here needs its own condition there.
            for (const char* column : {"Status", "UpdatedBy", "UpdatedOn", "TransactionDateTime", "MessageControlID", "Error"})
                read[i++] = (*mRows)[QString::fromLatin1(column)].Value();
            break;
        }
        // The entry is kept, marked deleted with who and when. Only the entry as it was read is marked: one
        // gone or changed since the search (its status, its last change) is a conflict, not an overwrite.
        const long changed = DE1().CNN1.Execute(
            QStringLiteral("UPDATE InterfaceLog SET Status = 5, UpdatedBy = $1, UpdatedOn = $2 WHERE InterfaceLogID = $3 "
                           "and Status is not distinct from $4 and UpdatedBy is not distinct from $5::text and "
                           "UpdatedOn is not distinct from $6::timestamp(3) and "
                           "TransactionDateTime is not distinct from $7::timestamp(3) and "
                           "MessageControlID is not distinct from $8::text and Error is not distinct from $9::text"),
            {gUserID.isEmpty() ? QVariant() : QVariant(gUserID), GetServerDateTime(),
             NullToLong(logID), read[0], read[1], read[2], read[3], read[4], read[5]});
        // The conditions treat null as equal to null, so an entry that was never updated can still
        // match. No row changed therefore means the entry is gone or differs, and throwing sends
        // that down the same path as a database error.
        if (changed == 0)
            throw RuntimeError(dberr::ConcurrencyConflict,
                               QStringLiteral("Row cannot be located for updating. Some values may have been changed "
                                              "since it was last read."));
    } catch (const RuntimeError& e) {
        // A conflict gets no critical error box, as it only means that someone else was faster;
        // other errors do.
        if (!IsChangedElsewhereError(e)) ShowCriticalError(e, objectName(), QStringLiteral("btnDelete_Click"));
        // Told as the guard tells it; the list then shows the entry as it is stored.
        ReportToldError(e);
    }
    // Runs after success and failure alike. A marked entry now has status 5, which the search
    // never asks for, so it drops out of the list.
    fill_grdResults();
}

// Finds the message text, works out which patient it belongs to, writes the audit entry and then
// opens the viewer. It catches nothing itself; errors go to the RunGuarded call around it.
void frmInterfaceLog::btnViewHL7_Click() {
    if (grdResults->currentRow() < 0) {
        MsgBox(QStringLiteral("No row selected to be viewed."));
        return;
    }
    // Compares with the label that kSelect produces for status 7, so changing that label would let
    // purged entries through.
    if (NullToString(currentValue(QStringLiteral("StatusStr"))).toLower() == QLatin1String("purged")) {
        MsgBox(QStringLiteral("You cannot perform that operation with this type of log entry."));
        return;
    }
    Connection& cn = DE1().CNN1;
    // The search does not fetch the message text, so it is read now by id, together with the two
    // values needed to match another entry.
    const PgResult own =
        cn.exec(QStringLiteral("select HL7Data, MedRecNum, TransmissionType from InterfaceLog WHERE InterfaceLogID = $1"),
                {NullToLong(currentValue(QStringLiteral("LogID")))});
    // The entry may have been removed since the search.
    if (own.rows() == 0) {
        MsgBox(QStringLiteral("HL7 is not available for this message."));
        return;
    }
    // A null text and one made up only of blanks both lead to the fallback below.
    QString text = own.text(0, 0);
    if (text.trimmed().isEmpty()) {
        // An entry without the message shows the one stored with another entry of its control id, only
        // when that entry is of the same record number and transmission type: a control id alone may
        // belong to another patient's message.
        const QString controlId = NullToString(currentValue(QStringLiteral("MessageControlID")));
        // An empty control id is sent as null, and since = never matches null, no other entry is
        // found. Record number and type, in contrast, match when both sides are null. Of several
        // candidates, the one with the lowest id is taken.
        const PgResult other = cn.exec(
            QStringLiteral("SELECT HL7Data FROM InterfaceLog WHERE HL7Data IS NOT NULL AND MessageControlID = $1 "
                           "AND MedRecNum IS NOT DISTINCT FROM $2 AND TransmissionType IS NOT DISTINCT FROM $3 "
                           "ORDER BY InterfaceLogID LIMIT 1"),
            {controlId.isEmpty() ? QVariant() : QVariant(controlId), own.value(0, 1), own.value(0, 2)});
        text = other.rows() ? other.text(0, 0) : QString();
        if (text.trimmed().isEmpty()) {
            MsgBox(QStringLiteral("HL7 is not available for this message."));
            return;
        }
    }
    // The view is audited for the patient whose message it is, not whoever is current; a record
    // number that names no infant of this site leaves the patient untold, as a view of several.
    const PgResult patient =
        own.isNull(0, 1) ? PgResult()
                         : cn.exec(QStringLiteral("select PatientID from Infants where OrgID = $1 and ") +
                                       SameInfantIdentifier(QStringLiteral("MedicalRecordNumber"), 2) +
                                       QStringLiteral(" order by PatientID limit 1"),
                                   {gOrgID, own.value(0, 1)});
    // False both when the entry has no record number, where no query was run, and when the query
    // found no infant.
    const bool known = patient && patient.rows() > 0;
    frmInterfaceFileViewer viewer;
    // HL7 ends its segments with a bare carriage return; adding the line feed puts each segment on
    // its own line. The replacement works on a copy, because replace changes the string it is
    // called on.
    viewer.txtMsg->setPlainText(QString(text).replace(u'\r', QStringLiteral("\r\n")));
    viewer.setWindowTitle(QStringLiteral("HL7 Message"));
    // Written before the viewer opens, so the view is on record by the time the text can be read.
    // Without a known patient the id is 0 and the flag before it is true.
    WriteAuditToDatabase(QStringLiteral("V"), QStringLiteral("Interface Log - HL7"), !known,
                         known ? patient.value(0, 0).toInt() : 0, false);
    ui().ShowModal(viewer);
}

} // namespace tavrel
