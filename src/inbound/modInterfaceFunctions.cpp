/*
 * Reports interface problems to the user and finds the infant a staged lab row belongs to. The
 * reporting routines also set the shared transfer flags, so the code around a transfer learns of a
 * failure from gInterfaceErrorReported and gLabTransferOK as well as from return values. GetInfant
 * passes its findings on through globals: the current patient and mother ids, the loaded pregnancy
 * data and the infant's birth moment. Validation errors of the record classes become an ordinary
 * error box, while a runtime error in the lookup takes the fatal path, which does not return.
 */
#include "inbound/modInterfaceFunctions.h"

#include "core/InfantIdentifiers.h"
#include "data/VbText.h"
#include "core/Globals.h"
#include "core/StringBuilder.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/modDBFunctions.h"
#include "data/modRecordSetFunctions.h"
#include "platform/UiSeam.h"
#include "records/ClassModuleErrors.h"
#include "records/InfantHospitalStay.h"
#include "records/PregnancyData.h"
#include "startup/modDBConfig.h"

namespace tavrel {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kModule = QStringLiteral("modInterfaceFunctions");

// The detail switch of the support desk; off unless the workstation says so.
bool errorDetailsWanted() {
    // Without a workstation configuration, without the entry, or when reading it fails, the answer
    // is no. This runs while another error is being reported, so a failure here must not hide that
    // one.
    if (!gWorkstationConfig) return false;
    QString value;
    try {
        if (!gWorkstationConfig->GetValue(QString::fromLatin1(kInterfaceErrorDetailsEntry), value)) return false;
    } catch (const RuntimeError&) {
        return false;
    }
    // Blanks and case do not matter: " TRUE " counts as true, while "on" does not.
    value = value.trimmed().toLower();
    return value == QLatin1String("true") || value == QLatin1String("1") || value == QLatin1String("yes");
}

} // namespace

// The three unnamed arguments do not reach the box, and with show false the call has no effect.
void HL7ProcessingEvent(const QString& text, const QString&, const QString&, const QString&, bool show) {
    const QString message = QStringLiteral("An event occured while processing the HL7 Message.") + kCrLf + kCrLf + text;
    if (show) MsgBox(message, vbOKOnly, QStringLiteral("HL7 Processing Event"));
}

void HL7ProcessingError(const QString& text, std::optional<std::int16_t> errorNumber,
                        const std::optional<QString>& object, const std::optional<QString>& procedure,
                        const std::optional<QString>& messageID) {
    // Both flags are set before the box is shown, and whether or not details are wanted.
    // gLabTransferActive stays as it is; only the fatal variant clears it.
    gInterfaceErrorReported = true;
    gLabTransferOK = false;
    QString message = QStringLiteral("An error occurred while processing the HL7 Message:") + kCrLf + kCrLf;
    if (errorDetailsWanted()) {
        // Tests whether a number was passed, not whether it is zero: CheckForClassModuleErrors
        // passes 0 and gets the line "Error Num: 0".
        if (errorNumber) message += QStringLiteral("Error Num: ") + QString::number(*errorNumber) + kCrLf;
        if (object) message += QStringLiteral("Object: ") + *object + kCrLf;
        if (procedure) message += QStringLiteral("Function: ") + *procedure + kCrLf;
        if (messageID) message += QStringLiteral("HL7 Message ID: ") + *messageID + kCrLf;
    }
    message += text;
    MsgBox(message, vbOKOnly, QStringLiteral("HL7 Processing Error"));
}

void HL7ProcessingFatalError(const QString& description, const QString& errorNumber, const QString& object,
                             const QString& procedure, const std::optional<QString>& messageID) {
    // The flags come first because ShowCriticalError must not return: this function is declared
    // noreturn and has nothing after that call.
    gInterfaceErrorReported = true;
    gLabTransferOK = false;
    gLabTransferActive = false;
    const QString text = messageID ? QStringLiteral("HL7 Message ID: ") + *messageID + kCrLf + description : description;
    ShowCriticalError(errorNumber, text, object, procedure);
}

// Shows the collected text as one box, so a caller that gets true should stop without reporting it
// again.
bool CheckForClassModuleErrors() {
    const QString text = ClassModuleErrorText();
    if (text.isEmpty()) return false;
    HL7ProcessingError(text, 0, kModule, QStringLiteral("CheckForClassModuleErrors"), gMessageControlID);
    return true;
}

// Looks in the current site only. The result says whether the caller may go on, not whether an
// infant was found: no match returns true with both ids 0, so a caller must test gCurrentPatientID
// too.
bool GetInfant(Recordset& labRow, bool matchOnMRN) {
    try {
        QString sql;
        QVariantList values{gOrgID};
        if (matchOnMRN) {
            sql = QStringLiteral("select infants.patientid, infants.motherid, bandnumber, medicalrecordnumber, lastname, "
                                 "firstname, middlename from infants left outer join InfantLiveBirths on infants.orgid = "
                                 "infantlivebirths.orgid and infants.patientid = infantlivebirths.patientid where "
                                 "infants.orgid = $1 and ") +
                  SameInfantIdentifier(QStringLiteral("MedicalRecordNumber"), 2);
            // Put into the same form that SameInfantIdentifier compares with; the refusal below
            // reads this value again as the second of the list.
            values << InfantIdentifier(VbText(labRow[QStringLiteral("MedRecID")].Value()));
        } else {
            StringBuilder text;
            text.AppendLine(QStringLiteral(" SELECT infants.patientid, "));
            text.AppendLine(QStringLiteral("        infants.motherid, "));
            text.AppendLine(QStringLiteral("        infants.lastname, "));
            text.AppendLine(QStringLiteral("        infants.firstname, "));
            text.AppendLine(QStringLiteral("        infants.middlename "));
            text.AppendLine(QStringLiteral(" FROM   infants "));
            text.AppendLine(QStringLiteral("        INNER JOIN InfantAdmits "));
            // The stay of the same site: another site may number an infant the same.
            text.AppendLine(QStringLiteral("                ON InfantAdmits.PatientID = infants.PatientID "
                                           "AND InfantAdmits.OrgID = infants.OrgID "));
            text.AppendLine(QStringLiteral(" WHERE  Infants.orgid = $1"));
            text.Append(QStringLiteral("        AND infantadmits.AccountNumber = $2"));
            sql = text.ToString();
            values << labRow[QStringLiteral("HospitalID")].Value();
        }
        RecordsetVar rs;
        OpenRecordset(rs, {});
        rs->Open(sql, values);
        if (!HasRecords(rs)) {
            gCurrentPatientID = 0;
            gCurrentMotherID = 0;
            return true;
        }
        // A number two infants hold names neither: the specimen goes to no chart
        // by it, and the caller tells it as its refusal.
        if (matchOnMRN && rs->RecordCount() > 1) {
            CloseRecordset(rs);
            gInterfaceErrorText = SharedRecordNumberRefusal(DE1().CNN1, gOrgID, values.at(1).toString());
            return false;
        }
        // Set before the birth record is loaded, so they already name the infant when the
        // validation check below returns false.
        gCurrentPatientID = NullToLong((*rs)[QStringLiteral("PatientID")].Value());
        gCurrentMotherID = NullToLong((*rs)[QStringLiteral("MotherID")].Value());
        CloseRecordset(rs);

        // Frees the previous infant's data before the new object is built; the assignment alone
        // would build the new one first, with both alive for a moment.
        gPregnancyData.reset();
        gPregnancyData = std::make_unique<PregnancyData>();
        gPregnancyData->Retrieve(gCurrentPatientID);
        if (CheckForClassModuleErrors()) return false;

        // To the minute; without a birth date there is no birth moment.
        const QDateTime date = NullToDate(gPregnancyData->InfantBirthDate());
        const QDateTime time = NullToDate(gPregnancyData->InfantBirthTime());
        // A birth time of 14:25:37 becomes 14:25:00 on the birth date, and a missing time becomes
        // 00:00. An invalid date leaves the moment invalid even if a time is there.
        gInfantBirthDate = date.isValid()
                               ? makeDateTime(date.date(), time.isValid() ? QTime(time.time().hour(), time.time().minute())
                                                                          : QTime(0, 0))
                               : QDateTime();
        return true;
    } catch (const RuntimeError& e) {
        // No return value is needed after this, since the fatal report does not come back.
        gLabTransferOK = false;
        HL7ProcessingFatalError(e.description(), QString::number(e.number()), kModule, QStringLiteral("GetInfant"),
                                gMessageControlID);
    }
}

} // namespace tavrel
