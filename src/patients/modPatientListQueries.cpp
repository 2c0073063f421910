/*
 * Builds and runs the queries behind the patient list and fills a ListRows grid from them, for
 * admitted infants or for infants without any admission. Search criteria become small SQL
 * fragments numbered from $1, which are renumbered and appended to one of several base statements
 * chosen by date and doctor criteria. Admitted rows point into the stored query result and get
 * cells of their own only when one is changed. With a service date, further steps add locations,
 * nurses and note status, mark unwanted rows in colRemoveRow and drop them together at the end, so
 * the loading steps have to run before the filters that read their columns. Nurse assignments
 * ticked in the same grid are written back to Infants.
 */
#include "patients/modPatientListQueries.h"

#include "core/ConfigItem.h"
#include "core/InfantIdentifiers.h"
#include "data/Connection.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/DbErrorNumbers.h"
#include "core/Globals.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "data/RuntimeError.h"
#include "data/TransactionScope.h"
#include "platform/UiSeam.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <functional>

namespace tavrel {

// Entries are found by position, so a new column has to be put at the place its col constant
// names. An entry too many fails to compile, but one too few just leaves the last ones empty,
// without an error.
const std::array<ListColumnInfo, ListColumnCount> ListColumns = {{
    {"PatientID", "Patient ID ", ""},
    {"MyPatient", "My Pt", ""},
    {"InfantName", "    Name ", ""},
    {"LastName", "Last Name ", ""},
    {"MedicalRecordNumber", "Medical Record Number", ""},
    {"ProgressNoteComplete", "Progress Note Complete", ""},
    {"BillingComplete", "Billing Complete", ""},
    {"AttendingName", "    Attending ", ""},
    {"ResidentName", "    Resident/NNP ", ""},
    {"AssignedNurseName", "    Assigned Nurse", ""},
    {"AdmitDate", "Service Admit", "MM/dd/yy"},
    {"DischargeDate", "Service Discharge", "MM/dd/yy"},
    {"AdmitID", "AdmitID", ""},
    {"InfantDepartmentStayID", "DepartmentStayID", ""},
    {"NotesSigned", "Notes Signed", ""},
    {"BirthDate", "Birth Date", "MM/dd/yy"},
    {"DeptName", "    Room", ""},
    {"Location1Description", "Location1", ""},
    {"Location2Description", "Location2", ""},
    {"CurrentLocation1ID", "", ""},
    {"CurrentLocation2ID", "", ""},
    {"AssignedNurseID", "", ""},
    {"RemoveRow", "", ""},
}};

// ListRows --------------------------------------------------------------------

ListRows ListRows::fresh() {
    // A fresh list holds one row whose patient ID is the number 0. isStartRow recognises it by
    // that value, and the loaders replace or fill it with the first infant they find.
    ListRows rows;
    rows.setValue(rows.appendRow(), colPatientID, 0);
    return rows;
}

// Turns a list column into a field of the stored result. A negative field means the statement does
// not deliver the column, and the layout's fixed value is given for every record instead.
QVariant ListRows::Read::cell(int record, int col) const {
    const int field = layout.fieldOf[size_t(col)];
    if (field < 0) return layout.fixed[size_t(col)];
    QVariant v = result.value(record, field);
    // Joining a missing last and first name with ", " leaves just the comma, which is shown as no
    // name at all. For example ", " trims to "," and becomes null, while "Smith, " stays as it is.
    if (layout.commaIsNull[size_t(col)] && NullToString(v).trimmed() == QLatin1String(",")) return {};
    return v;
}

// A row lives in one of two forms: a non-negative result index means the cell is read from that
// stored result, otherwise the row has its own cells. Readers should come through here, since the
// cells of a row still in a result are empty.
QVariant ListRows::value(int r, int col) const {
    const Entry& e = mRows.at(static_cast<size_t>(r));
    if (e.result >= 0) return mResults[size_t(e.result)]->cell(e.record, col);
    return e.cells.at(col);
}

// Decodes all the columns of a row into a new list, whichever form the row has. setValue and
// rows() use it to turn a result-backed row into plain cells.
ListRows::Row ListRows::cellsOf(int r) const {
    Row cells;
    cells.reserve(ListColumnCount);
    for (int c = 0; c < ListColumnCount; ++c) cells.append(value(r, c));
    return cells;
}

// Changing one cell of a result-backed row copies the whole row first, because the stored result
// is shared by the other rows read from it and is held as const.
void ListRows::setValue(int r, int col, const QVariant& v) {
    Entry& e = mRows.at(static_cast<size_t>(r));
    if (e.result >= 0) {
        // The row holds its own cells from its first change on.
        e.cells = cellsOf(r);
        // Reset only after the copy: cellsOf reads through value(), which looks in the stored
        // result as long as this index is not negative.
        e.result = e.record = -1;
    }
    e.cells[col] = v;
}

// The new row has a full set of null cells and no stored result, so any column can be set at once.
// The return value is its index.
int ListRows::appendRow() {
    mRows.push_back(Entry{-1, -1, Row(ListColumnCount)});
    return count() - 1;
}

// The row is brought to exactly ListColumnCount cells: a shorter one is padded with null values, a
// longer one loses its tail. Later reads by column number depend on that length.
int ListRows::appendRow(Row row) {
    row.resize(ListColumnCount);
    mRows.push_back(Entry{-1, -1, std::move(row)});
    return count() - 1;
}

// Keeps a query result together with its column layout and returns the index that appendRead
// expects. Results are added at the end, so the indexes held by earlier rows stay valid.
int ListRows::addResult(PgResult result, ResultLayout layout) {
    mResults.push_back(std::make_shared<const Read>(Read{std::move(result), std::move(layout)}));
    return static_cast<int>(mResults.size()) - 1;
}

// Adds a row that only remembers which record of which result it shows. No cell is decoded here,
// which keeps loading a long list cheap.
int ListRows::appendRead(int result, int record) {
    mRows.push_back(Entry{result, record, Row()});
    return count() - 1;
}

// Keeps the remaining rows in their order. The predicate is asked about row r before that row is
// moved, but kept rows before it have already been moved out, so it may look at row r only.
void ListRows::removeRowsWhere(const std::function<bool(int)>& remove) {
    std::vector<Entry> kept;
    kept.reserve(mRows.size());
    for (int r = 0; r < count(); ++r)
        if (!remove(r)) kept.push_back(std::move(mRows[size_t(r)]));
    mRows = std::move(kept);
}

// Compares the text forms of the values, so that a number and the same number held as text can
// match. The first match from the top is returned, or -1 when there is none.
int ListRows::findRow(int col, const QVariant& value) const {
    const QString wanted = VbText(value);
    for (int r = 0; r < count(); ++r)
        if (VbText(this->value(r, col)) == wanted) return r;
    return -1;
}

// An ID that is null or was never set does not make a start row; the cell has to hold a value that
// reads as 0.
bool ListRows::isStartRow(int r) const {
    const QVariant id = value(r, colPatientID);
    return id.isValid() && !id.isNull() && id.toLongLong() == 0;
}

// Hands out full copies of the rows. Result-backed rows are decoded for the copy but stay
// result-backed in the list itself.
std::vector<ListRows::Row> ListRows::rows() const {
    std::vector<Row> out;
    out.reserve(mRows.size());
    for (int r = 0; r < count(); ++r) out.push_back(mRows[size_t(r)].result < 0 ? mRows[size_t(r)].cells : cellsOf(r));
    return out;
}

// Fragments -------------------------------------------------------------------

void AppendFragment(QString& sql, QVariantList& values, const SqlFragment& fragment) {
    // Each fragment numbers its placeholders from $1 and is shifted here by the count of values
    // already bound. With two values bound, " and AdmitDate >= $1 and AdmitDate <= $2" becomes $3
    // and $4.
    static const QRegularExpression placeholder(QStringLiteral("\\$(\\d+)"));
    // Taken before the fragment's own values are added below. Counted afterwards, each placeholder
    // would point past its value.
    const int offset = static_cast<int>(values.size());
    QString text;
    qsizetype last = 0;
    for (auto it = placeholder.globalMatch(fragment.text); it.hasNext();) {
        const auto m = it.next();
        // Copies the text between the previous placeholder and this one unchanged. Going through
        // the matches once also means that a number just written is not shifted a second time.
        text += QStringView(fragment.text).mid(last, m.capturedStart() - last);
        text += u'$' + QString::number(m.captured(1).toInt() + offset);
        last = m.capturedEnd();
    }
    text += QStringView(fragment.text).mid(last);
    sql += text;
    values += fragment.values;
}

namespace {

QDateTime listDay(const QDate& d) { return makeDateTime(d); }

// The column name is pasted into the SQL and must be a name written in the code; what the user
// entered goes in as a bound value.
SqlFragment textCondition(const QString& column, const QString& value) {
    return {QStringLiteral(" and %1 = $1").arg(column), {value}};
}

bool blank(const QString& text) { return text.trimmed().isEmpty(); }

// Both ends are inclusive and either may be missing. The counter numbers only the bounds in use:
// with just an end date the text is " and AdmitDate <= $1", with both it uses $1 and $2, and with
// neither the fragment stays empty.
SqlFragment dateRange(const QString& column, const QDate& start, const QDate& end) {
    SqlFragment f;
    int n = 0;
    if (start.isValid()) {
        f.text += QStringLiteral(" and %1 >= $%2").arg(column).arg(++n);
        f.values << listDay(start);
    }
    if (end.isValid()) {
        f.text += QStringLiteral(" and %1 <= $%2").arg(column).arg(++n);
        f.values << listDay(end);
    }
    return f;
}

// A number that names an infant is found whatever blanks surround it, typed or stored.
SqlFragment identifierCondition(const QString& column, const QString& value) {
    // The 1 passed to SameInfantIdentifier is the fragment's own placeholder number, which
    // AppendFragment shifts later like the others. The typed value goes through InfantIdentifier
    // before it is bound.
    return {QStringLiteral(" and ") + SameInfantIdentifier(column, 1), {InfantIdentifier(value)}};
}

} // namespace

// The text shown in the field decides whether the criterion applies, while the ID behind it is
// what gets compared. An empty fragment stands for no criterion and adds neither text nor values.
SqlFragment Build_DepartmentSQL(const PatientListCriteria& c) {
    if (blank(c.departmentText)) return {};
    return textCondition(QStringLiteral("DepartmentID"), c.departmentID);
}

// The A3 prefix is needed: in the statements that join the latest daily row, L, Earlier and A3
// each have a DoctorIDPrimary. Each join text that can receive this fragment therefore has to
// supply an alias A3.
SqlFragment Build_AttendingSQL(const PatientListCriteria& c) {
    if (c.attendingText.isEmpty()) return {};
    return textCondition(QStringLiteral("A3.DoctorIDPrimary"), c.attendingID);
}

// Uses the same alias A3 as the attending criterion. When both are given, one and the same daily
// row has to carry both doctors; a match spread over two days does not count.
SqlFragment Build_ResidentSQL(const PatientListCriteria& c) {
    if (c.residentText.isEmpty()) return {};
    return textCondition(QStringLiteral("A3.ResidentID"), c.residentID);
}

// With startsWith the percent sign is added to the bound value and not to the SQL, so "Smi" is
// sent as "Smi%". Otherwise the whole last name has to be equal. LastName is unqualified because
// both the admitted and the never-admitted statement use this fragment.
SqlFragment Build_PatientNameSQL(const PatientListCriteria& c) {
    if (blank(c.patientLastName)) return {};
    if (c.startsWith) return {QStringLiteral(" and LastName like $1"), {c.patientLastName + u'%'}};
    return textCondition(QStringLiteral("LastName"), c.patientLastName);
}

SqlFragment Build_BirthDateSQL(const PatientListCriteria& c) {
    if (!c.birthDate.isValid()) return {};
    return {QStringLiteral(" and BirthDate = $1"), {listDay(c.birthDate)}};
}

SqlFragment Build_MRNSQL(const PatientListCriteria& c) {
    if (blank(c.mrn)) return {};
    return identifierCondition(QStringLiteral("MedicalRecordNumber"), c.mrn);
}

SqlFragment Build_AccountNumberSQL(const PatientListCriteria& c) {
    if (blank(c.accountNumber)) return {};
    return textCondition(QStringLiteral("AccountNumber"), c.accountNumber);
}

SqlFragment Build_AlternateIDSQL(const PatientListCriteria& c) {
    if (blank(c.alternateID)) return {};
    return identifierCondition(QStringLiteral("AlternateID"), c.alternateID);
}

SqlFragment Build_ServiceAdmitSQL(const PatientListCriteria& c) {
    return dateRange(QStringLiteral("AdmitDate"), c.serviceAdmitStart, c.serviceAdmitEnd);
}

SqlFragment Build_ServicedischargeSQL(const PatientListCriteria& c) {
    return dateRange(QStringLiteral("DischargeDate"), c.serviceDischargeStart, c.serviceDischargeEnd);
}

// The order of the fragments has no effect on the result, since each starts with " and " and they
// are simply joined. The statement that receives them must therefore already have a where clause.
std::vector<SqlFragment> BuildAdmittedListFragments(const PatientListCriteria& c) {
    return {Build_DepartmentSQL(c), Build_AttendingSQL(c),    Build_ResidentSQL(c),     Build_PatientNameSQL(c),
            Build_BirthDateSQL(c),  Build_MRNSQL(c),          Build_AccountNumberSQL(c), Build_AlternateIDSQL(c),
            Build_ServiceAdmitSQL(c), Build_ServicedischargeSQL(c)};
}

// Statements ------------------------------------------------------------------

ListStatement ChooseListStatement(const PatientListCriteria& c, bool allFragmentsEmpty) {
    // A service date takes precedence over the doctor criteria. The current-stays statement has no
    // place for fragments, so it is chosen only when all are empty and the date is the working
    // date; a department chosen for that same date already leads to DepartmentForDate.
    if (c.onServiceDate.isValid())
        return allFragmentsEmpty && c.onServiceDate == c.listWorkingDate ? ListStatement::CurrentStays
                                                                          : ListStatement::DepartmentForDate;
    // Without a date, a named doctor should match on any day of the stay, which needs every daily
    // row. Without a doctor, the latest daily row up to today is enough.
    if (!c.attendingText.isEmpty() || !c.residentText.isEmpty()) return ListStatement::DepartmentAllDays;
    return ListStatement::DepartmentAsOfToday;
}

namespace {

// Column positions shared by every admitted-list statement.
enum AdmittedField { afPatientID, afLastName, afInfantName, afMRN, afAttendingName, afResidentName,
                     afAdmitDate, afDischargeDate, afAdmitID, afDeptStayID, afDeptName, afBirthDate };

// Where each column of an admitted list row comes from.
ListRows::ResultLayout admittedLayout() {
    // Maps list columns to fields by the positions in AdmittedField. Each admitted-list statement
    // has to select its columns in exactly that order, because nothing checks the names when a
    // cell is read.
    ListRows::ResultLayout l;
    for (const auto& [col, field] : {std::pair{colPatientID, afPatientID}, {colInfantName, afInfantName},
                                     {colLastName, afLastName}, {colMedicalRecordNumber, afMRN},
                                     {colAttendingName, afAttendingName}, {colResidentName, afResidentName},
                                     {colAdmitDate, afAdmitDate}, {colDischargeDate, afDischargeDate},
                                     {colAdmitID, afAdmitID}, {colInfantDepartmentStayID, afDeptStayID},
                                     {colBirthDate, afBirthDate}, {colDeptName, afDeptName}})
        l.fieldOf[size_t(col)] = field;
    // These flags use 0 for off and -1 for on, the same values that the marking and ticking steps
    // further down write and test.
    for (const auto col : {colMyPatient, colProgressNoteComplete, colBillingComplete, colRemoveRow}) l.fixed[size_t(col)] = 0;
    // Notes count as signed until Update_NotesSigned_Status finds an unsigned one for the infant
    // and sets 0.
    l.fixed[colNotesSigned] = -1;
    l.fixed[colLocation1Description] = l.fixed[colLocation2Description] = QString();
    // The current-stays statement joins names without checking that the doctor exists, so a stay
    // without one yields ", ". The other statements return null in that case and are not affected.
    l.commaIsNull[colAttendingName] = l.commaIsNull[colResidentName] = true;
    return l;
}

// The argument is the SQL alias whose name columns are read, such as Infants or X. Being a macro,
// it is merged into the surrounding string literals at compile time; it is undefined again after
// its last use.
#define TAVREL_INFANT_NAME(T) TAVREL_LIST_INFANT_NAME(T) " as InfantName"

// The stays open on the working date or discharged on it, with the attending
// and resident of the infant's latest daily row from the day before on. The
// open stays are read from InfantOpenStays and the discharged ones by their
// date, so the statement does not read every stay ever recorded.
const char* const kCurrentStaysSql =
    "select S.PatientID, Infants.LastName, " TAVREL_INFANT_NAME(Infants) ", Infants.MedicalRecordNumber,"
    " concat(T3.AttendingLastName, ', ', T3.AttendingFirstName) as AttendingName,"
    " concat(T3.ResidentLastName, ', ', T3.ResidentFirstName) as ResidentName,"
    " S.AdmitDate, S.DischargeDate, S.AdmitID, ListLastDepartmentStay.InfantDepartmentStayID, Departments.DeptName,"
    " InfantLiveBirths.BirthDate"
    " from (select A.OrgID, A.PatientID, A.AdmitID, A.AdmitDate, null::timestamp(3) as DischargeDate"
    "       from InfantOpenStays O join InfantAdmits A on A.OrgID = O.OrgID and A.AdmitID = O.AdmitID"
    "       where O.OrgID = $1"
    "       union all"
    "       select A.OrgID, A.PatientID, A.AdmitID, A.AdmitDate, Dc.DischargeDate"
    "       from InfantDischarges Dc join InfantAdmits A on A.OrgID = Dc.OrgID and A.AdmitID = Dc.AdmitID"
    "       where Dc.OrgID = $1 and (Dc.DischargeDate is null or Dc.DischargeDate = $3)) S"
    " left join Infants on S.OrgID = Infants.OrgID and S.PatientID = Infants.PatientID"
    " left join InfantLiveBirths on InfantLiveBirths.OrgID = Infants.OrgID and InfantLiveBirths.PatientID = Infants.PatientID"
    " left join ListLastDepartmentStay on ListLastDepartmentStay.OrgID = S.OrgID"
    "  and ListLastDepartmentStay.PatientID = S.PatientID and ListLastDepartmentStay.AdmitID = S.AdmitID"
    " left join Departments on Departments.OrgID = ListLastDepartmentStay.OrgID"
    "  and Departments.DepartmentID = ListLastDepartmentStay.DepartmentID"
    " left join (select T1.* from ListDailyAttendingAndResident T1 where T1.DataDate ="
    "  (select max(T2.DataDate) from ListDailyAttendingAndResident T2"
    "   where T2.OrgID = T1.OrgID and T2.PatientID = T1.PatientID and T2.DataDate >= $2)) T3"
    "  on T3.PatientID = S.PatientID and T3.OrgID = S.OrgID"
    " order by Infants.LastName, S.AdmitDate desc, S.AdmitID desc";

// The department statements pick the stays and their daily doctors' ids inside
// (where the criteria name the stay's columns unqualified); the doctors' names
// are joined once outside. "offset 0" keeps the planner from moving those
// joins into the per-stay loop.
const char* const kAdmittedColumns =
    "select X.PatientID, X.LastName, " TAVREL_INFANT_NAME(X) ","
    " X.MedicalRecordNumber,"
    " case when Attending.MedicalStaffID is not null then concat(Attending.LastName, ', ', Attending.FirstName) end"
    " as AttendingName,"
    " case when Resident.MedicalStaffID is not null then concat(Resident.LastName, ', ', Resident.FirstName) end"
    " as ResidentName,"
    " X.AdmitDate, X.DischargeDate, X.AdmitID, X.InfantDepartmentStayID, X.DeptName, X.BirthDate";
// Both are left joins, so a stay without a doctor, or with an ID that has no staff row, stays in
// the list with an empty name.
const char* const kAdmittedStaffJoins =
    " left join MedicalStaff Attending on Attending.MedicalStaffID = X.DoctorIDPrimary"
    " left join MedicalStaff Resident on Resident.MedicalStaffID = X.ResidentID";
// Opens the subqueries X and Y that kDepartmentTail closes, so the two must be used as a pair.
// "distinct on" keeps the first row for each infant in the order the tail gives.
const char* const kDepartmentOuterHead = " from (select distinct on (Y.PatientID) Y.* from (";

// The stays with the columns of ListInfantDepartmentStays that the list and
// its criteria use. Every table is limited to the site ($1) and joined on its
// number keys: rows of one site match on the site's text key anyway, and
// hashing and comparing that case-blind text for every row and join was most
// of the statement's time.
const char* const kDepartmentHead =
    "select D.PatientID, D.LastName, D.FirstName, D.MiddleName, D.MedicalRecordNumber,"
    " A3.DoctorIDPrimary, A3.ResidentID,"
    " D.AdmitDate, D.DischargeDate, D.AdmitID, D.InfantDepartmentStayID, D.DeptName, D.BirthDate, D.StartedAt"
    " from (select S.OrgID, S.InfantDepartmentStayID, S.PatientID, S.AdmitID, S.DepartmentID, S.DateStarted,"
    "       S.DateEnded, dbo.CombineDateTime(S.DateStarted, S.TimeStarted) as StartedAt,"
    "       Dp.DeptName, coalesce(Dp.OurService, 0) as OurService, I.LastName, I.FirstName, I.MiddleName,"
    "       I.MedicalRecordNumber, I.AlternateID, B.BirthDate, A.AccountNumber, A.AdmitDate, Dc.DischargeDate"
    "       from InfantDepartmentStays S"
    "       left join Departments Dp on Dp.OrgID = $1 and Dp.DepartmentID = S.DepartmentID"
    "       left join Infants I on I.OrgID = $1 and I.PatientID = S.PatientID"
    "       left join InfantLiveBirths B on B.OrgID = $1 and B.PatientID = S.PatientID"
    "       left join InfantAdmits A on A.OrgID = $1 and A.AdmitID = S.AdmitID"
    "       left join InfantDischarges Dc on Dc.OrgID = $1 and Dc.AdmitID = S.AdmitID"
    "       where S.OrgID = $1) D";

// The day's attending and resident of each stay: the latest daily row not after the bound $2.
// AdmissionDataLatest holds each stay's latest row and is joined in one pass;
// only a stay whose latest row lies after the bound looks its row up.
const char* const kLatestDailyJoin =
    " left join AdmissionDataLatest L on L.OrgID = $1 and L.PatientID = D.PatientID and L.AdmitID = D.AdmitID"
    " left join lateral (select A1.DoctorIDPrimary, A1.ResidentID"
    "   from AdmissionDataForDate A1"
    "   where L.DataDate > $2 and A1.OrgID = $1 and A1.PatientID = D.PatientID and A1.AdmitID = D.AdmitID"
    "   and A1.DataDate <= $2"
    "   order by A1.DataDate desc limit 1) Earlier on true"
    " cross join lateral (select case when L.DataDate <= $2 then L.DoctorIDPrimary else Earlier.DoctorIDPrimary end"
    "   as DoctorIDPrimary, case when L.DataDate <= $2 then L.ResidentID else Earlier.ResidentID end as ResidentID) A3";

// Every day's row of the stay, so that a staff criterion matches any day served.
const char* const kAllDaysJoin =
    " left join (select OrgID, PatientID, AdmitID, DoctorIDPrimary, ResidentID from AdmissionDataForDate) A3"
    " on D.PatientID = A3.PatientID and D.AdmitID = A3.AdmitID and D.OrgID = A3.OrgID";

// One row per infant, its latest department stay (the row that would come
// first in the list's order), so that only the rows listed are sent, named
// and sorted. A citext column orders as its lower-case text does; sorting that
// text is much quicker.
const char* const kDepartmentTail =
    " offset 0) Y order by Y.PatientID, Y.StartedAt desc nulls last, Y.InfantDepartmentStayID desc) X";
// The inner query has to sort by PatientID for "distinct on", so the list's own order by last name
// must be set again out here.
const char* const kDepartmentOrder = " order by lower(X.LastName::text), X.StartedAt desc nulls last, X.InfantDepartmentStayID desc";

// Every admitted infant without criteria: the row kept for each infant in
// ListAdmittedStays (its latest stay in a department of our service, as the
// statements above pick it), read in the list's order through its index. The
// doctors kept are those of the stay's latest daily row; only a stay whose
// latest row lies after the bound $2 looks up its row from before.
QString storedRowsStatement() {
    // Yields the second branch of a case expression and its closing "end", so it has to follow
    // directly after an open "case when ... then ...". The column name is pasted in and comes from
    // the two literals below. A stay without any daily row meets neither condition and gets a null
    // name.
    const auto earlier = [](const char* column) {
        return QStringLiteral(" when X.LatestDataDate > $2 then (select case when M.MedicalStaffID is not null"
                              " then concat(M.LastName, ', ', M.FirstName) end"
                              " from (select A1.%1 as StaffID from AdmissionDataForDate A1"
                              " where A1.OrgID = $1 and A1.PatientID = X.PatientID and A1.AdmitID = X.AdmitID"
                              " and A1.DataDate <= $2 order by A1.DataDate desc limit 1) E"
                              " left join MedicalStaff M on M.MedicalStaffID = E.StaffID) end")
            .arg(QLatin1String(column));
    };
    // Expects $1 as the site and $2 as the last day to consider. For a bound of 10 March, a stay
    // whose latest daily row is dated 9 March uses the stored names, and one dated 12 March looks
    // up its latest row up to the 10th.
    return QStringLiteral("select X.PatientID, X.LastName, " TAVREL_INFANT_NAME(X) ","
                          " X.MedicalRecordNumber, case when X.LatestDataDate <= $2 then X.AttendingName") +
           earlier("DoctorIDPrimary") + QStringLiteral(" as AttendingName, case when X.LatestDataDate <= $2 then X.ResidentName") +
           earlier("ResidentID") +
           QStringLiteral(" as ResidentName, X.AdmitDate, X.DischargeDate, X.AdmitID, X.InfantDepartmentStayID, X.DeptName,"
                          " X.BirthDate from ListAdmittedStays X where X.OrgID = $1"
                          " order by X.SortName, X.StartedAt desc nulls last, X.InfantDepartmentStayID desc");
}

} // namespace

// Builds the SQL and its values side by side. The site is bound first as $1, the chosen statement
// adds its dates next, and the criteria come last, so each value's place in the list has to agree
// with the number in the text.
BoundStatement AdmittedListStatement(const PatientListCriteria& c) {
    const auto fragments = BuildAdmittedListFragments(c);
    const bool allEmpty = std::all_of(fragments.begin(), fragments.end(), [](const SqlFragment& f) { return f.isEmpty(); });
    BoundStatement st;
    st.values << gOrgID;
    switch (ChooseListStatement(c, allEmpty)) {
    case ListStatement::CurrentStays:
        st.sql = QString::fromLatin1(kCurrentStaysSql);
        // These become $2 and $3 of the current-stays statement. For a working date of 10 March,
        // doctors are taken from daily rows dated 9 March or later, and discharged stays are those
        // discharged on the 10th.
        st.values << listDay(c.listWorkingDate.addDays(-1)) << listDay(c.listWorkingDate);
        return st;
    case ListStatement::DepartmentForDate:
        // The single date $2 serves twice: it limits which daily row names the doctors, and it
        // picks the stays that had started by that day and had not ended before it. A stay ending
        // on the date itself is still listed.
        st.sql = QString::fromLatin1(kDepartmentHead) + QString::fromLatin1(kLatestDailyJoin) +
                 QStringLiteral(" where D.OurService <> 0 and D.OrgID = $1 and D.DateStarted <= $2"
                                " and (D.DateEnded is null or D.DateEnded >= $2)");
        st.values << listDay(c.onServiceDate);
        break;
    case ListStatement::DepartmentAllDays:
        // No date is bound here, so the first criterion's value becomes $2. The join repeats a
        // stay for each of its daily rows; the "distinct on" wrapped around it later brings that
        // back to one row per infant.
        st.sql = QString::fromLatin1(kDepartmentHead) + QString::fromLatin1(kAllDaysJoin) +
                 QStringLiteral(" where D.OurService <> 0 and D.OrgID = $1");
        break;
    case ListStatement::DepartmentAsOfToday:
        // Today is taken from the server's clock and becomes $2 for both the stored rows and the
        // full statement below.
        st.values << makeDateTime(GetServerDate().date());
        // The kept rows are brought up to date when a transaction commits, so
        // one still open reads the stays themselves and sees its own changes.
        if (allEmpty && !DE1().CNN1.inTransaction()) {
            st.sql = storedRowsStatement();
            return st;
        }
        st.sql = QString::fromLatin1(kDepartmentHead) + QString::fromLatin1(kLatestDailyJoin) +
                 QStringLiteral(" where D.OurService <> 0 and D.OrgID = $1");
        break;
    }
    // Must happen before the wrapping below: the text still ends in the inner where clause, where
    // D and A3 can be named. With the site and a service date bound, an attending criterion
    // written as $1 turns into $3.
    for (const auto& f : fragments) AppendFragment(st.sql, st.values, f);
    // Puts the finished inner query between the opening and closing parts, then adds the staff
    // names and the final order. The placeholder numbers are not touched by this.
    st.sql = QString::fromLatin1(kAdmittedColumns) + QString::fromLatin1(kDepartmentOuterHead) + st.sql +
             QString::fromLatin1(kDepartmentTail) + QString::fromLatin1(kAdmittedStaffJoins) +
             QString::fromLatin1(kDepartmentOrder);
    return st;
}

namespace {

// Runs the admitted list's statement without the server's just-in-time
// compiling (on a long history it costs more than it saves, and grows faster
// than the rows do) and with room to sort every stay in memory.
PgResult execWithoutJit(const QString& sql, const QVariantList& values) {
    Connection& cn = DE1().CNN1;
    // Inside a caller's transaction the settings would outlive the statement.
    if (cn.inTransaction()) return cn.exec(sql, values);
    // The settings below are made local to a transaction, so one has to be open around both calls.
    // Outside it they would be gone before the list statement runs.
    TransactionScope transaction(cn, QStringLiteral("list_without_jit"));
    // The last argument true limits each setting to this transaction, so other statements on the
    // same connection keep their usual values after the commit.
    cn.exec(QStringLiteral("select set_config('jit', 'off', true), set_config('work_mem', '64MB', true)"));
    PgResult rows = cn.exec(sql, values);
    transaction.commit();
    return rows;
}

// Runs a list statement; a deadlock or a time-out runs it again, a few times.
PgResult runListStatement(const QString& sql, const QVariantList& values, bool withoutJit = false) {
    // The loop ends by returning or by throwing. Errors other than a deadlock or time-out are
    // passed on at once, and a transient one is passed on when the third attempt fails too.
    for (int attempt = 1;; ++attempt) {
        try {
            return withoutJit ? execWithoutJit(sql, values) : DE1().CNN1.exec(sql, values);
        } catch (const RuntimeError& e) {
            const bool transient = e.number() == dberr::Deadlock || e.number() == dberr::Timeout;
            if (!transient || attempt == 3) throw;
        }
    }
}

// The row to fill next: the empty start row when it is still there, else a new one.
int nextListRow(ListRows& rows, bool& filledStartRow) {
    // Looks at the last row only. Once the caller has put a real patient ID into the start row it
    // no longer counts as one, so with three records the first fills the start row and the other
    // two are appended. The flag is only ever set to true here; the caller has to initialise it.
    if (!rows.empty() && rows.isStartRow(rows.count() - 1)) {
        filledStartRow = true;
        return rows.count() - 1;
    }
    return rows.appendRow();
}

QString dateText(const QDate& d) { return VbText(makeDateTime(d)); }

QString trimmedSetting(const char* key) { return NullToString(ConfigItem(QString::fromLatin1(key))).trimmed(); }

} // namespace

// Decides where nurse information comes from. The comparison is exact and in lower case after
// trimming; with any other setting, the vitals entered over the last day are used instead of the
// assigned nurse.
bool NurseAssignIsManual() {
    return trimmedSetting("NurseAssign") == QLatin1String("manual");
}

// Adds to the rows it is given and does not clear them. The result is marked as loaded only once
// the query has run, so a refused criterion or a "No" to the warning leaves both the rows and that
// mark untouched.
ListLoadResult Load_Grid_From_Department_Stays(ListRows& rows, const PatientListCriteria& c) {
    ListLoadResult result;
    result.hasServiceDate = c.onServiceDate.isValid();

    // The note status is looked up for one particular day, so this filter cannot work without a
    // service date.
    if (c.notesToBeSigned && !result.hasServiceDate) {
        MsgBox(QStringLiteral("Selection date must be entered when using single date selection criteria."), vbOKOnly,
               QStringLiteral("Error Message"));
        return result;
    }

    const auto fragments = BuildAdmittedListFragments(c);
    const bool allEmpty = std::all_of(fragments.begin(), fragments.end(), [](const SqlFragment& f) { return f.isEmpty(); });
    // Nurse and location are not SQL fragments, so allEmpty says nothing about them and they are
    // tested separately before the user is warned.
    if (allEmpty && !result.hasServiceDate && c.nurseText.isEmpty() && c.location1Text.isEmpty() &&
        c.location2Text.isEmpty()) {
        const auto answer = MsgBox(QStringLiteral("You have not entered any selection criteria.  All patients who were "
                                                  "ever admitted will be listed. This could take a long time and slow "
                                                  "the system for other users.  Do you want to proceed?"),
                                   vbYesNo, QStringLiteral("WARNING MESSAGE"));
        if (answer == vbNo) return result;
    }

    // AdmittedListStatement makes the same choice again from the same criteria, so this value
    // matches the SQL that is run. It is needed here for the result and for deciding how to run
    // the statement.
    result.statement = ChooseListStatement(c, allEmpty);
    const BoundStatement st = AdmittedListStatement(c);
    const PgResult rs = runListStatement(st.sql, st.values, result.statement != ListStatement::CurrentStays);

    // One row per infant: the first record of an infant wins. The rows stay
    // in the result and each cell is decoded when it is read.
    QSet<qint64> listed;
    listed.reserve(rows.count() + rs.rows());
    // Infants already in the grid count as listed, so loading into a filled list does not repeat
    // them. The start row is left out because its 0 is not an infant.
    for (int r = 0; r < rows.count(); ++r)
        if (!rows.isStartRow(r)) listed.insert(rows.value(r, colPatientID).toLongLong());
    rows.reserve(rows.count() + rs.rows());
    // The whole result is stored once and the rows added below refer to it by this index.
    const int read = rows.addResult(rs, admittedLayout());
    // The empty start row, when it is still there, gives way to the first infant.
    bool startRowLeft = !rows.empty() && rows.isStartRow(rows.count() - 1);
    for (int rec = 0; rec < rs.rows(); ++rec) {
        const qint64 id = rs.value(rec, afPatientID).toLongLong();
        // An infant can come back more than once, for instance with two stays in the current-stays
        // statement. That one sorts later admissions of the same infant first, so the record kept
        // is the latest admission.
        if (listed.contains(id)) continue;
        listed.insert(id);
        // The start row is removed and not filled, because a row written through setValue would
        // hold decoded cells. It goes only when the first new infant turns up, so a search without
        // a match leaves it in place.
        if (startRowLeft) {
            rows.removeRow(rows.count() - 1);
            result.firstRowFilled = true;
            startRowLeft = false;
        }
        rows.appendRead(read, rec);
    }

    result.loaded = true;
    if (result.hasServiceDate) {
        result.gridCaption = QStringLiteral("Admitted Patient List for Working Date: ") + dateText(c.onServiceDate);
        // The locations and assigned nurses are read first, because the filters below compare the
        // columns filled here.
        Load_Location_Columns(rows, c);
        GetNurseAssignments(rows);
        if (c.notesToBeSigned) {
            // Has to come before the next call: until this runs, each row just loaded still says
            // its notes are signed, and all of them would be marked for removal.
            Update_NotesSigned_Status(rows, c.onServiceDate);
            Remove_NotesSigned_Patients(rows);
        }
        // Each filter only marks rows, so their effects add up: an infant stays in the list only
        // if no filter in use has marked it.
        if (!c.nurseID.trimmed().isEmpty()) Remove_OtherNurse_Patients(rows, c.nurseID);
        if (!c.classificationID.trimmed().isEmpty()) Remove_OtherClassification_Patients(rows, c.classificationID);
        if (!c.location1ID.trimmed().isEmpty()) Remove_OtherLocation1_Patients(rows, c.location1ID);
        if (!c.location2ID.trimmed().isEmpty()) Remove_OtherLocation2_Patients(rows, c.location2ID);
        // The marked rows are dropped in one go after the last filter, which keeps row numbers
        // steady while the filters work.
        Delete_Marked_Rows(rows);
        return result;
    }

    QString locations;
    if (c.location1InUse) locations += trimmedSetting("Location1Label") + QStringLiteral(" or ");
    if (c.location2InUse) locations += trimmedSetting("Location2Label");
    // Removes the joining word when no second label follows. With only the first location in use,
    // "Room or " becomes "Room"; with both, "Room or Bed" is left alone.
    if (locations.endsWith(QLatin1String(" or "))) locations.chop(4);
    if (!blank(locations))
        MsgBox(QStringLiteral("Since no On Service Date has been entered, no current ") + locations +
               QStringLiteral(" will be displayed for patients. "));

    QString ignored;
    // These criteria are applied in the service-date branch above only, so the user is told which
    // of them had no effect. The wording of the nurse line follows the source that
    // NurseAssignIsManual selects.
    if (!c.nurseID.trimmed().isEmpty())
        ignored += (NurseAssignIsManual() ? QStringLiteral("Assigned Nurse") : QStringLiteral("Nurse Entered Vitals over Last 24 hours")) + u'\n';
    if (!c.classificationID.trimmed().isEmpty()) ignored += QStringLiteral("Classification\n");
    if (!c.location1ID.trimmed().isEmpty()) ignored += trimmedSetting("Location1Label") + u'\n';
    if (!c.location2ID.trimmed().isEmpty()) ignored += trimmedSetting("Location2Label") + u'\n';
    if (!ignored.isEmpty())
        MsgBox(QStringLiteral("Since no On Service Date has been entered, the following selection criteria will be ignored: \n\n") +
               ignored);
    result.gridCaption = QStringLiteral("Admitted Patients List");
    return result;
}

// Lists infants without any admission row. Returns false only when the user declines the
// unrestricted search; a search that finds nothing still returns true. The rows get cells of their
// own, unlike those of the admitted list.
bool Load_Grid_From_Infants(ListRows& rows, const PatientListCriteria& c, QString* listSnapshot) {
    const std::vector<SqlFragment> fragments = {Build_PatientNameSQL(c), Build_BirthDateSQL(c), Build_MRNSQL(c),
                                                Build_AccountNumberSQL(c), Build_AlternateIDSQL(c)};
    if (std::all_of(fragments.begin(), fragments.end(), [](const SqlFragment& f) { return f.isEmpty(); })) {
        QString label = NullToString(ConfigItem(QStringLiteral("AlternateIDLabel")));
        // The default label applies only when the setting is null. A label that is set but empty
        // is used as it is.
        if (ConfigItem(QStringLiteral("AlternateIDLabel")).isNull()) label = QStringLiteral("Alternate ID");
        const auto answer = MsgBox(QStringLiteral("You have not entered any relevant selection criteria (Name, "
                                                  "Birthdate, MRN, Account Number or ") +
                                       label +
                                       QStringLiteral(").  All patients that have never been admitted will be listed "
                                                      "This could take a long time and slow the system for other "
                                                      "users.  Do you want to proceed?"),
                                   vbYesNo, QStringLiteral("WARNING MESSAGE"));
        if (answer == vbNo) return false;
    }

    QString sql = QStringLiteral(
        "select Infants.PatientID, Infants.LastName, " TAVREL_INFANT_NAME(Infants) ", Infants.MedicalRecordNumber,"
        " InfantLiveBirths.BirthDate, pg_current_snapshot()::text"
        " from Infants"
        " left outer join InfantAdmits on Infants.OrgID = InfantAdmits.OrgID and Infants.PatientID = InfantAdmits.PatientID"
        " left outer join InfantLiveBirths on Infants.OrgID = InfantLiveBirths.OrgID"
        "  and Infants.PatientID = InfantLiveBirths.PatientID"
        // Any admission row counts, whatever its dates hold: the join finds none at all.
        " where Infants.OrgID = $1 and InfantAdmits.PatientID is null");
    QVariantList values{gOrgID};
    // The site is already bound as $1, so the criteria start at $2.
    for (const auto& f : fragments) AppendFragment(sql, values, f);
    sql += QStringLiteral(" order by Infants.LastName");
    const PgResult rs = runListStatement(sql, values);
    // The snapshot is one value for the whole statement, so the first record's copy speaks for all
    // rows. It records which transactions this reading saw as committed; without any rows the
    // caller gets an empty string.
    if (listSnapshot) *listSnapshot = rs.rows() ? rs.text(0, 5) : QString();

    for (int rec = 0; rec < rs.rows(); ++rec) {
        bool filledStart = false;
        const int r = nextListRow(rows, filledStart);
        rows.setValue(r, colPatientID, rs.value(rec, 0));
        rows.setValue(r, colInfantName, rs.value(rec, 2));
        rows.setValue(r, colLastName, rs.value(rec, 1));
        rows.setValue(r, colMedicalRecordNumber, rs.value(rec, 3));
        rows.setValue(r, colProgressNoteComplete, 0);
        rows.setValue(r, colBillingComplete, 0);
        // An infant that was never admitted has no stay, doctor or location, so these columns are
        // set to empty text and not left null.
        for (int col : {colAttendingName, colResidentName, colAdmitDate, colDischargeDate, colAdmitID,
                        colInfantDepartmentStayID, colDeptName, colLocation1Description, colLocation2Description})
            rows.setValue(r, col, QString());
        rows.setValue(r, colBirthDate, rs.value(rec, 4));
        rows.setValue(r, colRemoveRow, 0);
    }
    return true;
}
#undef TAVREL_INFANT_NAME

// Post-steps ------------------------------------------------------------------

void Load_Location_Columns(ListRows& rows, const PatientListCriteria& c) {
    // Without a date there is no moment for which a location could be looked up, and without a
    // location in use there is nothing to show. In both cases the columns stay as they are.
    if (!(c.location1InUse || c.location2InUse) || !c.onServiceDate.isValid()) return;
    const QString ids = PatientListFromArray(rows);
    if (ids.isEmpty()) return;
    // The id list holds only numbers taken from the rows, so it is safe to splice.
    const QString sql = QStringLiteral(
        "select L.PatientID, Locations1.Description, Locations2.Description, L.CurrentLocation1ID, L.CurrentLocation2ID"
        " from LocationsHistory L"
        " inner join (select OrgID, PatientID, max(dbo.CombineDateTime(DataDate, DataTime)) as DataDateTime"
        "   from LocationsHistory where OrgID = $1 and dbo.CombineDateTime(DataDate, DataTime) <= $2"
        "   and PatientID in %1 group by OrgID, PatientID) M"
        "  on L.OrgID = M.OrgID and L.PatientID = M.PatientID and dbo.CombineDateTime(L.DataDate, L.DataTime) = M.DataDateTime"
        " left join Locations1 on L.CurrentLocation1ID = Locations1.Location1ID"
        " left join Locations2 on L.CurrentLocation2ID = Locations2.Location2ID"
        " order by L.PatientID, L.LocationsHistoryID").arg(ids);
    // The bound is 23:59 on the service date, so each infant gets its last location recorded by
    // the end of that day. A move at 14:00 counts, a move the next morning does not.
    const PgResult rs = runListStatement(sql, {gOrgID, makeDateTime(c.onServiceDate, QTime(23, 59))});
    QHash<qint64, int> first;
    // Runs backwards so that the earliest record of an infant is inserted last and replaces the
    // others. If records 4 and 5 share an infant and a time, 4 remains, the one with the lower
    // LocationsHistoryID.
    for (int rec = rs.rows() - 1; rec >= 0; --rec) first.insert(rs.value(rec, 0).toLongLong(), rec);
    for (int r = 0; r < rows.count(); ++r) {
        const auto it = first.constFind(rows.value(r, colPatientID).toLongLong());
        // An infant without a location up to that day gets blank descriptions, and its location
        // IDs are not set. The location filters later treat it as being elsewhere.
        if (it == first.constEnd()) {
            rows.setValue(r, colLocation1Description, QString());
            rows.setValue(r, colLocation2Description, QString());
            continue;
        }
        rows.setValue(r, colLocation1Description, rs.text(*it, 1).trimmed());
        rows.setValue(r, colLocation2Description, rs.text(*it, 2).trimmed());
        rows.setValue(r, colCurrentLocation1ID, rs.text(*it, 3).trimmed());
        rows.setValue(r, colCurrentLocation2ID, rs.text(*it, 4).trimmed());
    }
}

namespace {

// Sets the removal flag without deleting anything, so row numbers stay valid for the steps that
// follow. A mark set by an earlier filter is not taken back.
void markRowsWhere(ListRows& rows, const std::function<bool(int)>& remove) {
    for (int r = 0; r < rows.count(); ++r)
        if (remove(r)) rows.setValue(r, colRemoveRow, -1);
}

// Expects the patient ID in the first column of the result, whatever else the statement selects.
QSet<qint64> patientIdSet(const PgResult& rs) {
    QSet<qint64> ids;
    for (int rec = 0; rec < rs.rows(); ++rec) ids.insert(rs.text(rec, 0).toLongLong());
    return ids;
}

} // namespace

// Marks the infants whose location differs from the wanted one, including those without a known
// location. Relies on Load_Location_Columns having filled the ID column; letter case is ignored.
void Remove_OtherLocation1_Patients(ListRows& rows, const QString& location1ID) {
    markRowsWhere(rows, [&](int r) { return NullToString(rows.value(r, colCurrentLocation1ID)).compare(location1ID, Qt::CaseInsensitive) != 0; });
}

void Remove_OtherLocation2_Patients(ListRows& rows, const QString& location2ID) {
    markRowsWhere(rows, [&](int r) { return NullToString(rows.value(r, colCurrentLocation2ID)).compare(location2ID, Qt::CaseInsensitive) != 0; });
}

// Only lowers the flag to 0 for infants with an unsigned note on that date. An infant without any
// note that day keeps -1, just like one whose notes are all signed.
void Update_NotesSigned_Status(ListRows& rows, const QDate& noteDate) {
    const PgResult rs = runListStatement(
        QStringLiteral("select PatientID, count(*) as num from PatientNotes"
                       " where OrgID = $1 and NoteDate = $2 and SignedDate is null group by PatientID"),
        {gOrgID, makeDateTime(noteDate)});
    const QSet<qint64> unsigned_ = patientIdSet(rs);
    for (int r = 0; r < rows.count(); ++r)
        if (unsigned_.contains(rows.value(r, colPatientID).toLongLong())) rows.setValue(r, colNotesSigned, 0);
}

// Leaves only infants with an unsigned note: both those with everything signed and those with no
// note on the date are still at -1 and get marked.
void Remove_NotesSigned_Patients(ListRows& rows) {
    markRowsWhere(rows, [&](int r) { return rows.value(r, colNotesSigned).toInt() == -1; });
}

// The linked infants are stored as text in CodeValue, so the patient IDs are compared as text too.
// When nothing is linked to the classifier, all rows are marked.
void Remove_OtherClassification_Patients(ListRows& rows, const QString& codeClassifierID) {
    const PgResult rs = runListStatement(
        QStringLiteral("select distinct CodeValue from CodeClassifications"
                       " where CodeClassifierID = $1 and CodeType = 'Infants'"),
        {codeClassifierID});
    QSet<QString> linked;
    for (int rec = 0; rec < rs.rows(); ++rec) linked.insert(rs.text(rec, 0).trimmed());
    markRowsWhere(rows, [&](int r) { return !linked.contains(VbText(rows.value(r, colPatientID))); });
}

// Last step of the filtering. Row numbers taken before this call no longer fit the list
// afterwards.
void Delete_Marked_Rows(ListRows& rows) {
    rows.removeRowsWhere([&](int r) { return rows.value(r, colRemoveRow).toInt() == -1; });
}

// Nurse assignment ------------------------------------------------------------

QString PatientListFromArray(const ListRows& rows) {
    QStringList ids;
    for (int r = 0; r < rows.count(); ++r) {
        const qint64 id = rows.value(r, colPatientID).toLongLong();
        // Skips the start row and rows without an ID, both of which read as 0.
        if (id != 0) ids << QString::number(id);
    }
    // An empty pair of brackets would be invalid SQL, so an empty string is returned and callers
    // have to test for it before building their statement.
    if (ids.isEmpty()) return {};
    return u'(' + ids.join(QStringLiteral(", ")) + u')';
}

// Fills the nurse columns only when assignment is manual. In the other mode they are left alone,
// and the nurse filter asks the vitals instead.
void GetNurseAssignments(ListRows& rows) {
    if (!NurseAssignIsManual()) return;
    const QString ids = PatientListFromArray(rows);
    if (ids.isEmpty()) return;
    const PgResult rs = runListStatement(
        QStringLiteral("select Infants.PatientID, Infants.AssignedNurseID,"
                       " concat(MedicalStaff.LastName, ', ', MedicalStaff.FirstName) as AssignedNurseName"
                       " from Infants left outer join MedicalStaff on Infants.AssignedNurseID = MedicalStaff.MedicalStaffID"
                       " where Infants.OrgID = $1 and Infants.PatientID in %1").arg(ids),
        {gOrgID});
    QHash<qint64, int> byPatient;
    for (int rec = rs.rows() - 1; rec >= 0; --rec) byPatient.insert(rs.value(rec, 0).toLongLong(), rec);
    for (int r = 0; r < rows.count(); ++r) {
        const auto it = byPatient.constFind(rows.value(r, colPatientID).toLongLong());
        // A row whose infant the query did not return, such as the start row, gets blank nurse
        // columns so that no older name stays visible.
        if (it == byPatient.constEnd()) {
            rows.setValue(r, colAssignedNurseID, QString());
            rows.setValue(r, colAssignedNurseName, QString());
            continue;
        }
        const QString name = rs.text(*it, 2).trimmed();
        rows.setValue(r, colAssignedNurseID, rs.text(*it, 1).trimmed());
        // Without an assigned nurse the joined name is just a comma, which is shown as blank.
        rows.setValue(r, colAssignedNurseName, name == QLatin1String(",") ? QString() : name);
    }
}

void Remove_OtherNurse_Patients(ListRows& rows, const QString& nurseID) {
    if (NurseAssignIsManual()) {
        // Compares with the column that GetNurseAssignments filled, ignoring letter case and
        // surrounding blanks. Infants without an assigned nurse are marked as well.
        markRowsWhere(rows, [&](int r) {
            return NullToString(rows.value(r, colAssignedNurseID)).trimmed().compare(nurseID.trimmed(), Qt::CaseInsensitive) != 0;
        });
        return;
    }
    const QString ids = PatientListFromArray(rows);
    if (ids.isEmpty()) return;
    const PgResult rs = runListStatement(
        QStringLiteral("select distinct PatientID from NrsVitals1"
                       " where OrgID = $1 and dbo.CombineDateTime(DataDate, DataTime) > $2 and UpdatedBy = $3"
                       " and Revised = 0 and PatientID in %1").arg(ids),
        {gOrgID, GetServerDateTime().addDays(-1), nurseID});
    // Infants for whom this nurse entered unrevised vitals since the same time yesterday. At 15:00
    // on the 10th, entries made for after 15:00 on the 9th count.
    const QSet<qint64> cared = patientIdSet(rs);
    markRowsWhere(rows, [&](int r) { return !cared.contains(rows.value(r, colPatientID).toLongLong()); });
}

// Ticks the rows assigned to the current user. The nurse column is filled only in manual mode, so
// GetNurseAssignments has to run first. Rows of other nurses are left as they are, and an existing
// tick is not cleared.
void MarkMyNursingPatients(ListRows& rows) {
    for (int r = 0; r < rows.count(); ++r)
        if (NullToString(rows.value(r, colAssignedNurseID)) == gUserID) rows.setValue(r, colMyPatient, -1);
}

// Stores the ticks as the user's assignments. Unticked infants in the list lose this nurse, and
// ticked ones get this nurse whoever had them before. The user's infants that are not in the list
// keep their assignment.
void SaveMyNurseAssignments(const ListRows& rows) {
    Connection& cn = DE1().CNN1;
    const QString ids = PatientListFromArray(rows);
    QStringList ticked;
    // A tick is the value -1, as MarkMyNursingPatients sets it.
    for (int r = 0; r < rows.count(); ++r)
        if (rows.value(r, colMyPatient).toInt() == -1) ticked << QString::number(rows.value(r, colPatientID).toLongLong());
    // Cleared and assigned together: a failure leaves the nurse's old patients.
    TransactionScope transaction(cn, QStringLiteral("nurse_assignments"));
    // Clearing comes before assigning. The other way round, this statement would take away the
    // infants that had just been ticked. It touches only rows assigned to the current user.
    if (!ids.isEmpty())
        cn.Execute(QStringLiteral("update Infants set AssignedNurseID = null"
                                  " where OrgID = $1 and AssignedNurseID = $2 and PatientID in %1").arg(ids),
                   {gOrgID, gUserID});
    // Skipped when nothing is ticked, since an empty "in ()" is not valid SQL. Then the clearing
    // above is the whole change.
    if (!ticked.isEmpty())
        cn.Execute(QStringLiteral("update Infants set AssignedNurseID = $2 where OrgID = $1 and PatientID in (%1)")
                       .arg(ticked.join(QStringLiteral(", "))),
                   {gOrgID, gUserID});
    transaction.commit();
}

// Removes the assigned nurse from all infants in the list, whoever the nurse is, unlike the saving
// above, which clears only the current user's. It is a single statement, so it needs no
// transaction of its own to take effect as a whole.
void ClearNurseAssignments(const ListRows& rows) {
    const QString ids = PatientListFromArray(rows);
    if (ids.isEmpty()) return;
    DE1().CNN1.Execute(QStringLiteral("update Infants set AssignedNurseID = null where OrgID = $1 and PatientID in %1").arg(ids),
                       {gOrgID});
}

} // namespace tavrel
