#pragma once
#include <QDate>
#include <QString>
#include <QVariant>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "data/Connection.h"

// The infant's name as the patient list shows it, "Last, First Middle", from
// table T; an infant with no name has an empty one, not a lone comma.
#define TAVREL_LIST_INFANT_NAME(T)                                                                                     \
    "case when trim(concat(" #T ".LastName, " #T ".FirstName, " #T ".MiddleName)) = '' then ''"                        \
    " else concat(" #T ".LastName, ', ', " #T ".FirstName, ' ', " #T ".MiddleName) end"

namespace tavrel {

// The columns of the patient list's row array; the grid shows 0 to 18.
enum ListCol : int {
    colPatientID = 0,
    colMyPatient = 1,
    colInfantName = 2,
    colLastName = 3,
    colMedicalRecordNumber = 4,
    colProgressNoteComplete = 5,
    colBillingComplete = 6,
    colAttendingName = 7,
    colResidentName = 8,
    colAssignedNurseName = 9,
    colAdmitDate = 10,
    colDischargeDate = 11,
    colAdmitID = 12,
    colInfantDepartmentStayID = 13,
    colNotesSigned = 14,
    colBirthDate = 15,
    colDeptName = 16,
    colLocation1Description = 17,
    colLocation2Description = 18,
    colCurrentLocation1ID = 19,
    colCurrentLocation2ID = 20,
    colAssignedNurseID = 21,
    colRemoveRow = 22,
};
inline constexpr int ListColumnCount = 23;
inline constexpr int ListGridColumnCount = 19;

// Name, designed grid caption and display format of one column of the list.
struct ListColumnInfo {
    const char* name;
    const char* caption;   // empty for the columns the grid does not show
    const char* format;    // "MM/dd/yy" for the dates, else empty
};
extern const std::array<ListColumnInfo, ListColumnCount> ListColumns;

// The patient list's rows, each with the 23 cells of ListCol. Rows are
// numbered from 0 here. Rows read from a list statement keep their values in
// its result and decode a cell only when it is read, so a list of every
// infant is not copied cell by cell; a row a caller changes holds its own
// cells from then on.
class ListRows {
public:
    using Row = QVariantList;

    // How rows read from a result are laid out: the result field of each
    // column (-1: none), the value of a column without a field, and the
    // columns where a name that is only "," (a staff row without names) is Null.
    struct ResultLayout {
        std::array<int, ListColumnCount> fieldOf;
        std::array<QVariant, ListColumnCount> fixed;
        std::array<bool, ListColumnCount> commaIsNull{};
        ResultLayout() { fieldOf.fill(-1); }
    };

    // The array a refresh starts from: one empty start row (PatientID 0).
    static ListRows fresh();

    int count() const { return static_cast<int>(mRows.size()); }
    bool empty() const { return mRows.empty(); }
    QVariant value(int r, int col) const;
    void setValue(int r, int col, const QVariant& v);
    // Appends a row of 23 Null cells and returns its number.
    int appendRow();
    // Appends a filled row (23 cells) and returns its number.
    int appendRow(Row row);
    // Keeps a result the following appendRead calls read from; returns its number.
    int addResult(PgResult result, ResultLayout layout);
    // Appends the record of a kept result as a row and returns its number.
    int appendRead(int result, int record);
    void reserve(int rows) { mRows.reserve(static_cast<size_t>(rows)); }
    void removeRow(int r) { mRows.erase(mRows.begin() + r); }
    // Removes the rows for which remove(row) holds, keeping the others in order.
    void removeRowsWhere(const std::function<bool(int)>& remove);
    // The first row whose cell in col equals the value (as text), or -1.
    int findRow(int col, const QVariant& value) const;
    // Whether a row holds the empty start row's PatientID 0.
    bool isStartRow(int r) const;

    // Every row with its cells decoded.
    std::vector<Row> rows() const;

private:
    // The row's 23 cells, decoded.
    Row cellsOf(int r) const;

    struct Read {
        PgResult result;
        ResultLayout layout;
        QVariant cell(int record, int col) const;
    };
    struct Entry {
        int result = -1;   // the kept result it was read from; -1: the row holds its cells
        int record = -1;
        Row cells;
    };
    std::vector<std::shared_ptr<const Read>> mResults;
    std::vector<Entry> mRows;
};

// What the patient list screen's criteria boxes hold. A choice list has the
// displayed text and the bound value (the key of the chosen entry); an empty
// (null) date means the box is empty.
struct PatientListCriteria {
    QString departmentText, departmentID;
    QString attendingText, attendingID;
    QString residentText, residentID;
    QString nurseText, nurseID;
    QString classificationID;
    QString location1Text, location1ID;
    QString location2Text, location2ID;
    QString patientLastName;
    bool startsWith = false;
    QDate birthDate;
    QString mrn;
    QString accountNumber;
    QString alternateID;
    QDate serviceAdmitStart, serviceAdmitEnd;
    QDate serviceDischargeStart, serviceDischargeEnd;
    QDate onServiceDate;        // dtSelectionDate
    bool notesToBeSigned = false;
    QDate listWorkingDate;      // the working date when the screen activated
    bool location1InUse = false;
    bool location2InUse = false;
};

// A condition to append to a statement: text that begins " and " (or is
// empty) with $1, $2, ... standing for its values in order.
struct SqlFragment {
    QString text;
    QVariantList values;
    bool isEmpty() const { return text.isEmpty(); }
};

// Appends the fragment to the statement, numbering its placeholders after
// the values the statement already has.
void AppendFragment(QString& sql, QVariantList& values, const SqlFragment& fragment);

// The ten criteria builders; each returns an empty fragment when its box is empty.
SqlFragment Build_DepartmentSQL(const PatientListCriteria& c);
SqlFragment Build_AttendingSQL(const PatientListCriteria& c);
SqlFragment Build_ResidentSQL(const PatientListCriteria& c);
SqlFragment Build_PatientNameSQL(const PatientListCriteria& c);
SqlFragment Build_BirthDateSQL(const PatientListCriteria& c);
SqlFragment Build_MRNSQL(const PatientListCriteria& c);
SqlFragment Build_AccountNumberSQL(const PatientListCriteria& c);
SqlFragment Build_AlternateIDSQL(const PatientListCriteria& c);
SqlFragment Build_ServiceAdmitSQL(const PatientListCriteria& c);
SqlFragment Build_ServicedischargeSQL(const PatientListCriteria& c);

// The ten fragments of the admitted list, in their fixed order.
std::vector<SqlFragment> BuildAdmittedListFragments(const PatientListCriteria& c);

// Which statement reads the admitted list.
enum class ListStatement { CurrentStays, DepartmentForDate, DepartmentAllDays, DepartmentAsOfToday };
ListStatement ChooseListStatement(const PatientListCriteria& c, bool allFragmentsEmpty);

// A statement with its bound values.
struct BoundStatement {
    QString sql;
    QVariantList values;
};
// The admitted-list statement for the criteria, carrying the site's OrgID.
BoundStatement AdmittedListStatement(const PatientListCriteria& c);

// What a load of the admitted list did, for the screen's captions and columns.
struct ListLoadResult {
    bool loaded = false;          // false: stopped before reading (message or No)
    bool firstRowFilled = false;  // a record filled the empty start row
    bool hasServiceDate = false;
    ListStatement statement = ListStatement::CurrentStays;
    QString gridCaption;          // empty when the load stopped
};

// Whether nurses are assigned by hand (setting NurseAssign "manual") rather than by vitals.
bool NurseAssignIsManual();

// Reads the admitted list for the criteria into rows (a fresh ListRows),
// one row per infant, and runs the post-steps: locations, nurse assignments,
// notes to be signed and the nurse, classification and location filters.
// Asks before listing every infant ever admitted; shows the list's messages.
ListLoadResult Load_Grid_From_Department_Stays(ListRows& rows, const PatientListCriteria& c);

// Reads the site's infants that were never admitted into rows (a fresh ListRows).
// Returns false when the user declined to list them all. listSnapshot, when
// given, receives the snapshot the list's statement read (what had committed
// when it ran), empty when it listed no infant.
bool Load_Grid_From_Infants(ListRows& rows, const PatientListCriteria& c, QString* listSnapshot = nullptr);

// The location each listed infant had at the end of the On Service Date
// (columns 17 to 20).
void Load_Location_Columns(ListRows& rows, const PatientListCriteria& c);
// Marks the rows whose current first-level location is not the given one.
void Remove_OtherLocation1_Patients(ListRows& rows, const QString& location1ID);
// Marks the rows whose current second-level location is not the given one.
void Remove_OtherLocation2_Patients(ListRows& rows, const QString& location2ID);

// Clears NotesSigned of the rows whose infant has an unsigned note dated on the day.
void Update_NotesSigned_Status(ListRows& rows, const QDate& noteDate);
// Marks the rows without notes to be signed.
void Remove_NotesSigned_Patients(ListRows& rows);
// Marks the rows whose infant is not linked to the classifier.
void Remove_OtherClassification_Patients(ListRows& rows, const QString& codeClassifierID);
// Removes the marked rows; the others keep their order.
void Delete_Marked_Rows(ListRows& rows);

// The listed PatientIDs as "(12, 15)", or empty text when no row has one.
QString PatientListFromArray(const ListRows& rows);
// Fills the assigned nurse of each row (manual mode only).
void GetNurseAssignments(ListRows& rows);
// Marks the rows not cared for by the nurse: assigned to another nurse
// (manual mode) or without vital signs the nurse entered in the last 24 hours.
void Remove_OtherNurse_Patients(ListRows& rows, const QString& nurseID);
// Ticks MyPatient on the rows assigned to the logged-in user.
void MarkMyNursingPatients(ListRows& rows);
// Saves the user's assignments: the user's assignments of the listed
// infants are cleared, then the ticked ones are assigned to the user.
void SaveMyNurseAssignments(const ListRows& rows);
// Clears every nurse assignment of the listed infants.
void ClearNurseAssignments(const ListRows& rows);

} // namespace tavrel
