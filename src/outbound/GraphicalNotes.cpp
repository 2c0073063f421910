/*
 * Prints, previews or exports progress notes through a report file. The query built here supplies
 * the batch rows, and the report is opened, with a printer chosen when printing, before a note is
 * made. A note then takes three steps in order: its working table progressnotelines is cleared and
 * a recordset opened on it, the lines and the report's formulas are filled in, and the lines are
 * saved and the report run. The steps share mReport, mNoteContent and the current row of mBatch,
 * so each relies on the one before it.
 */
#include "outbound/GenerateNotes.h"

#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "core/ReportRunner.h"
#include "core/modErrorHandling.h"
#include "core/modFileSystemFunctions.h"
#include "data/DE1.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"
#include "host/PatientContext.h"
#include "interfaces/modFormatParameters.h"
#include "outbound/modDocuments.h"
#include "platform/UiSeam.h"

#include <QDir>
#include <QFileInfo>

namespace tavrel {

namespace {

const QString kObject = QStringLiteral("GenerateNotes");

// A text as a formula: between double quotes, a quote inside doubled so the value stays one text.
QString quoted(const QString& text) { return u'"' + QString(text).replace(u'"', QStringLiteral("\"\"")) + u'"'; }

QString field(Recordset& row, const char* name) { return NullToString(row[name].Value()); }

} // namespace

// Selects the patient, stay and attending details twice: the Curr columns come from the live
// tables, the Saved columns from the copies kept in PatientNotes itself.
// Write_Content_For_Graphical_Note puts these column names together from a prefix and an ending,
// so an alias renamed here fails there at run time and not at compile time. The joins are left
// joins, so a note with no matching stay, attending or document type passes them with nulls in
// those columns.
QString GenerateNotes::Build_Graphical_Notes_SQL(QVariantList& values) const {
    const QString noteMoment = QStringLiteral("dbo.CombineDateTime(PatientNotes.NoteDate, PatientNotes.NoteTime)");
    // arg() puts the note's date and time in both %1 places, so the department stay joined is one
    // that covers that moment: a stay from 1 to 5 March matches a note of 3 March, and a stay
    // without an end date counts as still open. The batch clause is added after arg(), so a
    // percent sign in it is not taken for a place marker. This part binds nothing, so the clause
    // alone fills values.
    return QStringLiteral(
               "SELECT PatientNotes.PatientNoteID AS PatientNoteID, PatientNotes.PatientID AS PatientID,\r\n"
               "       PatientNotes.AdmitID AS AdmitID, PatientNotes.DailyID AS DailyID,\r\n"
               "       PatientNotes.NoteDate AS PatientNoteDate, PatientNotes.NoteTime AS PatientNoteTime,\r\n"
               "       PatientNotes.InterfaceID AS InterfaceDocumentID, PatientNotes.Revision AS DocumentRevision,\r\n"
               "       PatientNotes.SignedByUserID AS SignedByUserID, InterfaceDocTypes.DocTypeDesc AS NoteTypeDescription,\r\n"
               "       RTRIM(concat(Infants.LastName, ', ', Infants.FirstName, ' ', Infants.MiddleName)) AS CurrPTFullName,\r\n"
               "       Infants.MedicalRecordNumber AS CurrPatientMRN, InfantAdmits.AccountNumber AS CurrPatientAdmitID,\r\n"
               "       DailyAttendingDetails.FirstName AS CurrDailyAttendingFirstName,\r\n"
               "       DailyAttendingDetails.LastName AS CurrDailyAttendingLastName,\r\n"
               "       PrimAttendingDetails.FirstName AS CurrPrimAttendingFirstName,\r\n"
               "       PrimAttendingDetails.LastName AS CurrPrimAttendingLastName,\r\n"
               "       RTRIM(concat(PatientNotes.LastName, ', ', PatientNotes.FirstName, ' ', PatientNotes.MiddleName)) AS SavedPTFullName,\r\n"
               "       PatientNotes.MedRecId AS SavedPatientMRN, PatientNotes.AccountNum AS SavedPatientAdmitID,\r\n"
               "       PatientNotes.CurrAttendingFirstName AS SavedDailyAttendingFirstName,\r\n"
               "       PatientNotes.CurrAttendingLastName AS SavedDailyAttendingLastName,\r\n"
               "       PatientNotes.PrimAttendingFirstName AS SavedPrimAttendingFirstName,\r\n"
               "       PatientNotes.PrimAttendingLastName AS SavedPrimAttendingLastName,\r\n"
               "       PatientNotes.PrintDailyAttending AS PrintDailyAttending,\r\n"
               "       ListInfantDepartmentStays.DepartmentID AS DepartmentID\r\n"
               "FROM PatientNotes\r\n"
               "LEFT JOIN Infants ON Infants.PatientID = PatientNotes.PatientID AND Infants.OrgID = PatientNotes.OrgID\r\n"
               "LEFT JOIN InfantAdmits ON InfantAdmits.PatientID = PatientNotes.PatientID\r\n"
               "      AND InfantAdmits.OrgID = PatientNotes.OrgID AND InfantAdmits.AdmitID = PatientNotes.AdmitID\r\n"
               "LEFT JOIN AdmissionDataForDate ON AdmissionDataForDate.DataDate = PatientNotes.NoteDate\r\n"
               "      AND AdmissionDataForDate.PatientID = PatientNotes.PatientID\r\n"
               "      AND AdmissionDataForDate.AdmitID = PatientNotes.AdmitID AND AdmissionDataForDate.OrgID = PatientNotes.OrgID\r\n"
               "LEFT JOIN MedicalStaff AS DailyAttendingDetails\r\n"
               "      ON DailyAttendingDetails.MedicalStaffID = AdmissionDataForDate.DoctorIDPrimary\r\n"
               "LEFT JOIN MedicalStaff AS PrimAttendingDetails ON PrimAttendingDetails.MedicalStaffID = InfantAdmits.DoctorIDPrimary\r\n"
               "LEFT JOIN InterfaceDocTypes ON InterfaceDocTypes.NoteTypeID = PatientNotes.NoteTypeID\r\n"
               "LEFT JOIN ListInfantDepartmentStays ON ListInfantDepartmentStays.OrgID = PatientNotes.OrgID\r\n"
               "      AND ListInfantDepartmentStays.PatientID = PatientNotes.PatientID\r\n"
               "      AND ListInfantDepartmentStays.AdmitID = PatientNotes.AdmitID\r\n"
               "      AND dbo.CombineDateTime(ListInfantDepartmentStays.DateStarted, ListInfantDepartmentStays.TimeStarted) <= %1\r\n"
               "      AND (ListInfantDepartmentStays.DateEnded IS NULL\r\n"
               "           OR dbo.CombineDateTime(ListInfantDepartmentStays.DateEnded, ListInfantDepartmentStays.TimeEnded) >= %1)\r\n")
               .arg(noteMoment) +
           Build_Batch_Where_SQL(values);
}

// The two refusals leave different flags: mError when the report does not open, after its message
// has been shown, and mCancelRequested when no printer is chosen. Both return false, so a caller
// has to read the flags to tell a failure from a cancel.
bool GenerateNotes::Initialize_Graphical_Notes_Batch() {
    try {
        mReport = NewReportRunner();
        if (!mReport->OpenReport(NullToString(ConfigItem(QStringLiteral("NoteFileName"))))) {
            MsgBox(mReport->GetLastError(), vbOKOnly, QStringLiteral("Error Message"));
            mError = true;
            return false;
        }
        // A printer refused here stops the batch quietly, as a cancel.
        if (OutputType == 0 && !mReport->ChoosePrinter(BatchType == 0)) {
            mCancelRequested = true;
            return false;
        }
        return true;
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kObject, QStringLiteral("Initialize_Graphical_Notes_Batch"));
    }
}

// Gives Write_Content_For_Graphical_Note an empty recordset to fill. The delete has to come before
// the open, because a static cursor takes its rows as it opens and would still hold the lines of
// an earlier note. This delete also clears lines left behind when an earlier
// Finalize_Graphical_Note ended in an error before its own delete.
bool GenerateNotes::Initialize_rsNoteContent_For_Graphical_Note() {
    try {
        Connection& cn = DE1().CNN1;
        // The user's lines of this site only: the same user may be writing a note at another site.
        cn.Execute(QStringLiteral("delete from progressnotelines where createdbyuserid = $1 and OrgID = $2"),
                   {gUserID, gOrgID});
        mNoteContent = std::make_unique<Recordset>();
        mNoteContent->setActiveConnection(&cn);
        mNoteContent->setCursorType(adOpenStatic);
        // With batch locking, lines added to the recordset are held in memory and reach the table
        // at UpdateBatch in Finalize_Graphical_Note.
        mNoteContent->setLockType(adLockBatchOptimistic);
        mNoteContent->Open(QStringLiteral("Select * from ProgressNoteLines WHERE CreatedByUserID = $1 and OrgID = $2"),
                           {gUserID, gOrgID});
        return true;
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kObject, QStringLiteral("Initialize_rsNoteContent_For_Graphical_Note"));
    }
}

// Hands the recordset to Output_NoteContent for the note's lines, then sets the report's formulas
// from the current batch row. It needs mReport open and mNoteContent freshly initialized, and it
// saves nothing itself.
bool GenerateNotes::Write_Content_For_Graphical_Note() {
    try {
        Recordset& row = *mBatch;
        Output_NoteContent(mNoteId, 0, mNoteContent.get(), false);
        // A signed note shows the details stored with it, so a later change to the patient's name
        // or record number does not alter it. An unsigned note shows the live details.
        const bool signedNote = !field(row, "SignedByUserID").isEmpty();
        // A notes log takes its date and time from mNoteMoment, a single note from its own row.
        const QDateTime day = CreateAsNotesLog ? mNoteMoment : NullToDate(row["PatientNoteDate"].Value());
        const QDateTime time = CreateAsNotesLog ? mNoteMoment : NullToDate(row["PatientNoteTime"].Value());
        // The date goes in as a date literal between # signs and the time as text: 5 March 2024 at
        // 14:05 gives #03/05/24# and "14:05".
        mReport->SetFormula(QStringLiteral("MyReportDate"), u'#' + day.toString(QStringLiteral("MM/dd/yy")) + u'#');
        mReport->SetFormula(QStringLiteral("MyReportTime"), quoted(time.toString(QStringLiteral("HH:mm"))));
        const char* const prefix = signedNote ? "Saved" : "Curr";
        // Joins the prefix and the ending to a column name of the query: "PTFullName" reads
        // SavedPTFullName for a signed note and CurrPTFullName for an unsigned one.
        const auto own = [&](const char* name) { return field(row, (QByteArray(prefix) + name).constData()).trimmed(); };
        mReport->SetFormula(QStringLiteral("MyPatientName"), quoted(own("PTFullName")));
        mReport->SetFormula(QStringLiteral("MyMRN"), quoted(own("PatientMRN")));
        mReport->SetFormula(QStringLiteral("AdmissionID"), quoted(own("PatientAdmitID")));
        mReport->SetFormula(QStringLiteral("NoteType"), quoted(field(row, "NoteTypeDescription")));
        mReport->SetFormula(QStringLiteral("CurrentUserID"), quoted(gUserID));
        // Which attending is shown follows the same split: a signed note keeps the choice stored
        // in its row, an unsigned one follows the present setting. A change of the setting
        // therefore leaves signed notes as they were.
        const bool daily = signedNote ? NullToBool(row["PrintDailyAttending"].Value())
                                      : ConfigItemBool(QStringLiteral("PrintDailyAttending"));
        const QByteArray pair = QByteArray(prefix) + (daily ? "DailyAttending" : "PrimAttending");
        const QVariant last = row[(pair + "LastName").constData()].Value();
        const QVariant first = row[(pair + "FirstName").constData()].Value();
        // The raw values are tested for null before they are joined, so no stray comma appears: a
        // missing last name gives an empty text, a missing first name gives the last name alone,
        // and both give "Last, First".
        const QString attending = last.isNull()    ? QString()
                                  : first.isNull() ? last.toString()
                                                   : last.toString() + QStringLiteral(", ") + first.toString();
        mReport->SetFormula(QStringLiteral("MyAttending"), quoted(attending));
        return true;
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kObject, QStringLiteral("Write_Content_For_Graphical_Note"));
    }
}

// Saves the lines, points the patient context at the note's patient and stay, runs the report and
// then undoes both. A print, preview or export that is refused is reported through
// Show_Batch_Error and does not stop the method: the cleanup still runs and the result is true.
bool GenerateNotes::Finalize_Graphical_Note() {
    try {
        // The lines must be in the table before the report runs, as until now they exist only in
        // the recordset.
        mNoteContent->UpdateBatch();
        mNoteContent->Close();
        mNoteContent.reset();
        Recordset& row = *mBatch;
        // A batch for one date takes patient and stay from the row, since its notes need not
        // belong to the current patient. The other batch types use the current patient and stay.
        const bool oneDate = BatchType == 2;
        const std::int32_t patientId = oneDate ? NullToLong(row["PatientID"].Value()) : gCurrentPatientID;
        const double admitId = oneDate ? double(NullToLong(row["AdmitID"].Value())) : gCurrentAdmitID;
        PatientContext context;
        bool switched = false;
        double previousStay = admitId;
        // With the right patient already open, only the stay is changed, and the earlier one is
        // remembered: if stay 11 is open and the note belongs to stay 12, the report runs under 12
        // and 11 is put back afterwards. With another patient, or none, the note's patient is
        // opened for the report and closed after it.
        if (PatientContext::currentPatientID() == patientId) {
            previousStay = PatientContext::currentAdmitID();
            if (previousStay != admitId) context.SetCurrentAdmitID(admitId);
        } else {
            context.ClosePatient();
            context.OpenPatient(patientId, QStringLiteral("frmInitialEntry.Load_Patient_Info"));
            context.SetCurrentAdmitID(admitId);
            switched = true;
        }
        mReport->SetViewerOptions(1, QStringLiteral("Patient Note"));
        switch (OutputType) {
        case 0:
            if (!mReport->PrintReport(true)) {
                QString message = mReport->GetLastError();
                Show_Batch_Error(message, true);
            }
            break;
        case 1:
            // A note the report refuses is not made, as a print or export that fails.
            try {
                mReport->ShowPreview(true, true);
            } catch (const RuntimeError& e) {
                // Only a refusal by the report is handled here. Other errors go on to the outer
                // handler, which skips the cleanup below.
                if (!IsReportRefusal(e)) throw;
                QString message = e.description();
                Show_Batch_Error(message, true);
            }
            break;
        default:
            Export_Graphical_Note();
            break;
        }
        // The report is closed before the context is put back and the lines are deleted, so both
        // stay in place for as long as the report is open.
        mReport->CloseReport();
        if (switched)
            context.ClosePatient();
        else if (previousStay != admitId)
            context.SetCurrentAdmitID(previousStay);
        DE1().CNN1.Execute(QStringLiteral("delete from progressnotelines where createdbyuserid = $1 and OrgID = $2"),
                           {gUserID, gOrgID});
        return true;
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kObject, QStringLiteral("Finalize_Graphical_Note"));
    }
}

// Saves the note as a PDF in the configured folder. The folder, the file name and the existing
// files are checked in that order, and a failed check shows its message and returns false before
// the report is run.
bool GenerateNotes::Export_Graphical_Note() {
    const QString folder = NullToString(ConfigItem(QStringLiteral("NotesExportFolder")));
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        QString message = QStringLiteral("The electronic version of this signed note cannot be saved.  The folder where "
                                         "it is to be saved is invalid or cannot be not found.  The folder name is ") +
                          folder + QStringLiteral(".  Please contact your system administrator with this information.");
        Show_Batch_Error(message, true);
        return false;
    }
    QString message;
    if (!Validate_Export_Folder(folder, message)) {
        Show_Batch_Error(message, true);
        return false;
    }
    // The name's own part comes from a format and the type from a setting: neither may lead out of the folder.
    const QString name = Gen_Text_From_Format_Note(
        NullToString(ConfigItem(QStringLiteral("NotesExportFileNameFormat"))), mNoteId, true, QString());
    // A format that names nothing would give every note the same hidden file.
    if (name.trimmed().isEmpty()) {
        QString refusal = QStringLiteral("The electronic version of this signed note cannot be saved.  The setting "
                                         "NotesExportFileNameFormat (File Name Format) gives this note no file name.  "
                                         "Please contact your system administrator with this information.");
        Show_Batch_Error(refusal, true);
        return false;
    }
    const QString path =
        ExportFilePath(folder, name, NullToString(ConfigItem(QStringLiteral("NotesExportFileFormat"))));
    QString existsMessage =
        QStringLiteral("The electronic version of this signed note cannot be saved.  The file name that would "
                       "be used already exists.  The file name is ") +
        path + QStringLiteral(".  Please contact your system administrator with this information.");
    // This check gives the plain message early. It cannot rule out a file created between here and
    // the export, which is why the export itself is also told to make a new file.
    if (QFileInfo::exists(path)) {
        Show_Batch_Error(existsMessage, true);
        return false;
    }
    // A file that takes the name meanwhile is kept, never replaced.
    mReport->SetExportFile(path, reportExportNewPdf);
    if (mReport->Export(true)) return true;
    message = mReport->GetLastError();
    // When the export finds the name taken, its own text is replaced by the message of the earlier
    // check, so the user reads the same words in both cases. Other export errors are shown as they
    // come.
    if (message == kExportFileExistsText.arg(path)) message = existsMessage;
    Show_Batch_Error(message, true);
    return false;
}

} // namespace tavrel
