/*
 * Opens screens by name. Call_Form settles the user's access level, dispatchCallForm looks the
 * name up in the case tables, and the case found fills the DE1 record sets before its screen is
 * created and loaded. Several cases also read globals such as gFindMode, which must be set before
 * the call. Lab screens opened for the interface are loaded hidden and kept in a registry, from
 * which they can be looked up and unloaded later. Errors thrown on the way end in
 * trapCallFormError, which shows them or, during a lab transfer, leaves them in the interface
 * error globals.
 */
#include "shell/modCallForms.h"
#include "host/PatientContext.h"

#include "data/DE1.h"
#include "core/AccessLevels.h"
#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/QXLICLInterop.h"
#include "core/ScreenRegistry.h"
#include "core/SiteSettings.h"
#include "core/modErrorHandling.h"
#include "core/PassingErrorsTold.h"
#include "data/RuntimeError.h"
#include "platform/UiSeam.h"
#include "startup/modLogin.h"

#include <QDialog>
#include <QDir>
#include <QPointer>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <span>

namespace tavrel {

// Specific names: unity builds merge the anonymous namespaces of a layer.
namespace callform_detail {
namespace {

// A screen whose load routine closed it (Screen::Unload marks it) has said why
// and is not shown; nor is one whose load was told that the server cannot be
// reached (`toldBefore`: PassingDbErrorsTold() before the load): shown, its
// empty boxes and lists would read as an answer.
bool closedByItsLoad(const QDialog& screen, std::uint64_t toldBefore) {
    // The count is compared and not reset, so the caller has to read it directly before Form_Load:
    // 3 before and 4 after means that an error was told during this load. A property that was
    // never set reads as false.
    return screen.property("tavrelClosedUnshown").toBool() || PassingDbErrorsTold() != toldBefore;
}

// What one call asked for.
struct CallFormRequest {
    // The strings and the date are references to Call_Form's arguments, so a request must not be
    // kept beyond that call.
    const QString& formName;
    bool fromInterface;
    const QString& mode;
    const QDateTime& dataDateTime;
    const QString& labName;
    // The feature's level capped by gSecurityLevel2. openLabScreen tests it to decide whether a
    // screen without entries may open; the screens themselves are handed featureLevel.
    int effectiveLevel;
    int featureLevel;   // the user's level of the feature asked
};

const QString kCallFormModule = QStringLiteral("modCallForms");
const QString kCallFormProcedure = QStringLiteral("Call_Form");
const QString kCallFormErrorTitle = QStringLiteral("Error Message");

// ---------------------------------------------------------------- screens

// The screens loaded hidden for the lab interface, which this registry owns.
// A screen deleted by any other path drops out by itself, so an entry never
// points at a deleted screen. Kept for the whole run, so never destroyed after
// Qt has gone.
std::map<QString, QPointer<QDialog>>& hiddenLabScreens() {
    static auto* screens = new std::map<QString, QPointer<QDialog>>;
    return *screens;
}

// Takes the screen under that name out of the registry and gives it back, or
// nullptr when there is none (or it is already gone).
QDialog* takeHiddenLabScreen(const QString& screenName) {
    const auto it = hiddenLabScreens().find(screenName);
    if (it == hiddenLabScreens().end()) return nullptr;
    // Read before the erase, which invalidates the iterator. The result is null when the screen
    // was already deleted, and its entry goes all the same. A screen given back belongs to the
    // caller from here on.
    QDialog* screen = it->second.data();
    hiddenLabScreens().erase(it);
    return screen;
}


// Loads a lab screen without showing it and starts it in add or edit mode; it
// stays loaded for the lab interface.
void startHiddenLabScreen(const QString& screenName, bool editMode) {
    // The unique_ptr owns the screen until the registry takes it, so the throw below for a screen
    // of the wrong type still deletes it.
    std::unique_ptr<QDialog> screen = CreateRegisteredScreen(screenName);
    if (!screen) {
        ReportScreenNotAvailable(screenName);
        return;
    }
    auto* lab = dynamic_cast<DispatchedLabScreen*>(screen.get());
    if (!lab)
        throw RuntimeError(438, QStringLiteral("Object doesn't support this property or method"), kCallFormModule);
    // A screen still loaded from an earlier entry gives way to the new one. The
    // interface may still be working on it, so it goes once control is back
    // in the event loop.
    if (QDialog* earlier = takeHiddenLabScreen(screenName)) earlier->deleteLater();
    // Registered before Form_Load runs, so a screen whose load throws is still held by the
    // registry and can be removed by UnloadLabScreen or replaced by the next entry. The pointer in
    // lab stays valid, since release gives up ownership without deleting.
    hiddenLabScreens()[screenName] = screen.release();
    lab->Form_Load();
    if (editMode) lab->cmdEdit_Click();
    else lab->cmdAdd_Click();
}

// ---------------------------------------------------------------- record sets

// Closes the command's record set when it is open.
void closeCommandRecordset(const QString& command) {
    // Testing first lets callers name commands that have not been run yet, as on the first opening
    // of a screen.
    Recordset& rs = DE1().rs(command);
    if (rs.isOpen()) rs.Close();
}

// Replaces the command's text and executes it with the bound values.
void runCommand(const QString& command, const QString& sql, const QVariantList& values = {}) {
    DE1().Execute(command, sql, values);
}

// A record set without rows stands at its beginning and its end at once; one with rows can be at
// one of them at most.
bool hasRows(const Recordset& rs) { return !(rs.bof() && rs.eof()); }

// ---------------------------------------------------------------- lab cases

struct LabCodeList {
    // The DE1 command that receives the list and the query that fills it. The query runs without
    // bound values, so it must not contain placeholders.
    const char* command;
    const char* sql;
};

constexpr LabCodeList kBloodGasTypeList[] = {
    {"FormCodes1", "Select * from NursingFlowSheetCodes where CodeType = 'BloodGasType' and active = 1 order by SortSequence"},
};
// FormCodes1 is shared: the blood gas types, these sources and the trigger events of
// openRuleHeader all go into it. Its content is that of the last case opened, which is why a case
// fills it again on every opening.
constexpr LabCodeList kToxScreenSourceList[] = {
    {"FormCodes1", "Select * from ToxScreenSources where active = 1 order by SortOrder, Description"},
};
constexpr LabCodeList kSpecialExamTypeList[] = {
    {"SpecialLabExamCodes", "select * from SpecialLabExamCodes"},
};
constexpr LabCodeList kUrinalysisCodeLists[] = {
    {"UrinalysisBacteriaCodes", "select * from UrinalysisBacteriaCodes where active <> 0 order by SortOrder, Description"},
    {"UrinalysisLeucocyteCodes", "select * from UrinalysisLeucocyteCodes where active <> 0 order by SortOrder, Description"},
    {"UrinalysisProteinCodes", "select * from UrinalysisProteinCodes where active <> 0 order by SortOrder, Description"},
    {"UrinalysisCastValues", "select * from UrinalysisCastValues where active <> 0 order by SortOrder, Description"},
    {"UrinalysisCastTypes", "select * from UrinalysisCastTypes where active <> 0 order by SortOrder, Description"},
    {"UrinalysisNitriteCodes", "select * from UrinalysisNitriteCodes where active <> 0 order by SortOrder, Description"},
};

struct LabCase {
    const char* formName;
    const char* command;            // its record set is the screen's: rsBili for Bili
    // Put into the SQL text itself, because a table name cannot travel as a bound value. It must
    // therefore come from this constant table and never from a caller.
    const char* table;
    const char* noun;               // in the refusal message
    bool currentRevisionsOnly;      // blood gases keep their earlier revisions
    bool matchesLabName;            // an interface edit finds the entry by LabName too
    // An edit left pending in the open record set is cancelled before the set is closed.
    bool cancelsPendingChange;
    bool codeListsFirst;            // prepared before the entries rather than after the refusal test
    std::span<const LabCodeList> codeLists;
};

// The four flags stand in field order: currentRevisionsOnly, matchesLabName, cancelsPendingChange,
// codeListsFirst. So the single true of frmBili is the cancelling of a pending change, and that of
// frmUrinalysis puts its code lists first. An empty codeLists means that the screen needs no
// lists.
constexpr LabCase kLabCases[] = {
    {"frmBili", "Bili", "Bili", "bili exams", false, false, true, false, {}},
    {"frmBloodGas", "NrsBloodGases", "NrsBloodGases", "blood gases", true, false, false, false, kBloodGasTypeList},
    {"frmCBC", "CBC", "CBC", "CBCs", false, false, false, false, {}},
    {"frmDrugScreen", "DrugScreen", "DrugScreen", "Toxicology Screens", false, false, false, false, kToxScreenSourceList},
    {"frmLFT", "LFTs", "LFTs", "liver function tests", false, false, false, false, {}},
    {"frmMedLevel", "MedLevel", "MedLevel", "med levels", false, false, false, false, {}},
    {"frmNeoProfile", "NeoProfile", "NeoProfile", "neo profiles tests", false, false, false, false, {}},
    {"frmSpecialExam", "SpecialExam", "SpecialExam", "special labs/exams", false, true, false, false, kSpecialExamTypeList},
    {"frmUrinalysis", "Urinalysis", "Urinalysis", "urinalysis", false, false, false, true, kUrinalysisCodeLists},
};

// Reads the lists anew in table order, closing each command's old record set before running it
// again.
void prepareLabCodeLists(const LabCase& lab) {
    for (const LabCodeList& list : lab.codeLists) {
        const QString command = QString::fromLatin1(list.command);
        closeCommandRecordset(command);
        runCommand(command, QString::fromLatin1(list.sql));
    }
}

// The stay's entries in time order, or for an interface edit the one entry at
// the lab moment. Every value travels bound.
std::pair<QString, QVariantList> labEntriesRead(const LabCase& lab, const QDateTime& dataDateTime,
                                                const QString& labName, bool oneEntry) {
    // Only %1 is filled in here. $1 to $3 stay in the text as placeholders, and the order of
    // values below has to match their numbers.
    QString sql = QStringLiteral("select * from %1 where OrgID = $1 and PatientID = $2 and AdmitID = $3")
                      .arg(QLatin1String(lab.table));
    QVariantList values{gOrgID, gCurrentPatientID, gCurrentAdmitID};
    if (lab.currentRevisionsOnly) sql += QStringLiteral(" and Revised = 0");
    if (oneEntry) {
        // Stored moments are whole seconds.
        QDateTime moment = dataDateTime;
        // Drops the milliseconds, without which the equality below could miss the entry:
        // 10:15:30.750 becomes 10:15:30.
        moment.setTime(QTime(moment.time().hour(), moment.time().minute(), moment.time().second()));
        sql += QStringLiteral(" and dbo.CombineDateTime(DataDate, DataTime) = $4");
        // An invalid moment is bound as NULL. In SQL an equality with NULL is never true, so the
        // read then finds no entry instead of failing.
        values << (moment.isValid() ? QVariant(moment) : QVariant());
        // Tested inside the one-entry branch, after the moment has taken $4, so the lab name is $5
        // whenever it appears.
        if (lab.matchesLabName) {
            // An empty lab name matches nothing, as NULL does.
            sql += QStringLiteral(" and LabName = $5");
            values << (labName.isEmpty() ? QVariant() : QVariant(labName));
        }
    } else {
        // Ascending order matters to openLabScreen, whose MoveLast is then a move to the latest
        // entry.
        sql += QStringLiteral(" order by dbo.CombineDateTime(DataDate, DataTime)");
    }
    return {sql, values};
}

void openLabEntries(const LabCase& lab, const CallFormRequest& request, bool oneEntry) {
    auto [sql, values] = labEntriesRead(lab, request.dataDateTime, request.labName, oneEntry);
    runCommand(QString::fromLatin1(lab.command), sql, values);
}

// Refills the entries and the code lists, then opens the screen hidden for the interface or
// modally for the user. Without entries it goes on only if the user may add one: effectiveLevel 2
// opens the empty screen, effectiveLevel 1 gets the message.
void openLabScreen(const LabCase& lab, const CallFormRequest& request) {
    if (lab.codeListsFirst) prepareLabCodeLists(lab);

    // This reference is taken before the read and used after it, so it relies on DE1 keeping the
    // same Recordset object for a command when the command runs again.
    Recordset& entries = DE1().rs(QString::fromLatin1(lab.command));
    if (entries.isOpen()) {
        // The end of the set is tested first, so that EditMode is asked only when there is a
        // current row.
        if (lab.cancelsPendingChange && !entries.eof() && entries.EditMode() != adEditNone) entries.CancelUpdate();
        entries.Close();
    }
    // The comparison is exact. Any other mode, an empty one included, counts as adding.
    const bool editMode = request.mode == QLatin1String("edit");
    // The read narrows to one entry only when both hold. An interface add and every opening by the
    // user read the whole stay.
    openLabEntries(lab, request, request.fromInterface && editMode);

    if (hasRows(entries)) {
        // Puts the latest entry in front of the screen; after a one-entry read it is the entry at
        // the lab moment.
        entries.MoveLast();
    } else if (request.effectiveLevel < 2) {
        // Not reached during a lab transfer, where Call_Form leaves effectiveLevel at 4, so this
        // box cannot hold up a transfer.
        MsgBox(QStringLiteral("There are no %1 to be displayed for this patient, and none can be added because the "
                              "patient has been discharged or your security level does not allow data maintenance.")
                   .arg(QLatin1String(lab.noun)),
               vbOKOnly, kCallFormErrorTitle);
        return;
    }
    // The other lab screens read their lists only now, when it is certain that the screen will be
    // opened.
    if (!lab.codeListsFirst) prepareLabCodeLists(lab);

    const QString screenName = QString::fromLatin1(lab.formName);
    // The screen gets the feature's own level, not the one capped by gSecurityLevel2 that was used
    // for the refusal above.
    if (request.fromInterface) startHiddenLabScreen(screenName, editMode);
    else ShowRegisteredScreenAtLevel(screenName, request.featureLevel);
}

// ---------------------------------------------------------------- record editors

// A new extract's file goes to the user's home folder, which exists on every workstation.
QString defaultExtractFile() {
    // Qt builds paths with forward slashes; on Windows this turns them into backslashes before the
    // name is stored as the default.
    return QDir::toNativeSeparators(QDir::home().filePath(QStringLiteral("QXLDataExtract.xml")));
}

// A gFindMode of "edit" opens the extract numbered gDataExtractID; any other value prepares a new
// one.
void openDataExtract(const CallFormRequest& request) {
    closeCommandRecordset(QStringLiteral("DataExtracts"));
    if (gFindMode == QLatin1String("edit")) {
        runCommand(QStringLiteral("DataExtracts"), QStringLiteral("Select * from DataExtracts where DataExtractID = $1"),
                   {gDataExtractID});
    } else {
        // This read is there to open the set with the table's columns, so that AddNew has
        // something to add its row to.
        runCommand(QStringLiteral("DataExtracts"), QStringLiteral("Select * from DataExtracts where DataExtractID = 0"));
        Recordset& rs = DE1().rs(QStringLiteral("DataExtracts"));
        // The new row gets its defaults and is left pending. No Update follows here, so the screen
        // opens on a row that has not been saved by this function.
        rs.AddNew();
        rs["DefaultFileName"] = defaultExtractFile();
        rs["OrgID"] = gOrgID;
    }
    ShowRegisteredScreenAtLevel(QStringLiteral("frmDataExtract"), request.featureLevel);
    // Cleared after the modal screen has closed, so "edit" can still be read while the screen is
    // open but does not carry over to the next call.
    gFindMode.clear();
}

// Works like openDataExtract, with gPatientResourceRuleID naming the record to edit.
void openPatientResource(const CallFormRequest& request) {
    closeCommandRecordset(QStringLiteral("PtResources"));
    if (gFindMode == QLatin1String("edit")) {
        runCommand(QStringLiteral("PtResources"),
                   QStringLiteral("Select * from PatientResources where PatientResourceRuleID = $1"),
                   {gPatientResourceRuleID});
    } else {
        runCommand(QStringLiteral("PtResources"),
                   QStringLiteral("Select * from PatientResources where PatientResourceRuleID = 0"));
        Recordset& rs = DE1().rs(QStringLiteral("PtResources"));
        rs.AddNew();
        rs["OrgID"] = gOrgID;
        // The text fields start as empty text, not as NULL.
        rs["ResourceDescription"] = QStringLiteral("");
        rs["FilePath"] = QStringLiteral("");
        rs["UpdatedBy"] = QStringLiteral("");
    }
    // Cleared before the screen opens, unlike in openDataExtract and openRuleHeader, so code
    // running in this screen finds the mode empty.
    gFindMode.clear();
    ShowRegisteredScreenAtLevel(QStringLiteral("frmPtResourceRules"), request.featureLevel);
}

// Prepares the rule itself and then the lists that go with it. The rule has to come first, because
// in edit mode the list of task codes depends on the rule's own code.
void openRuleHeader(const CallFormRequest& request) {
    // These are the nine commands run further down. A command added there belongs here too, so
    // that its old record set is closed first.
    static const char* const ruleCommands[] = {"TaskReminderRules", "TaskCodes", "FormCodes1", "FormCodes2",
                                               "FormCodes3", "FormCodes4", "FormCodes5", "StaffTypes",
                                               "TaskCodesForSystem"};
    for (const char* command : ruleCommands) closeCommandRecordset(QString::fromLatin1(command));

    const QString rules = QStringLiteral("TaskReminderRules");
    QString taskCodesSql;
    QVariantList taskCodesValues;
    if (gFindMode == QLatin1String("edit")) {
        runCommand(rules, QStringLiteral("Select * from TaskReminderRules where TaskReminderRuleID = $1"),
                   {gTaskReminderRuleID});
        // Checked before the field is read below, since without a row there is no task code to
        // take.
        Recordset& rule = DE1().rs(rules);
        if (!hasRows(rule)) {
            // Another workstation deleted the rule after it was chosen.
            MsgBox(QStringLiteral("This reminder rule no longer exists.  Another user may have deleted it."), vbOKOnly,
                   kCallFormErrorTitle);
            // This early way out has to clear the mode as the normal end does, or the next call
            // would still count as an edit.
            gFindMode.clear();
            return;
        }
        // The rule's own task code is listed even when it is no longer active.
        taskCodesSql = QStringLiteral("Select * from TaskCodes where Active <> 0 or TaskCodeID = $1 order by TaskDescription");
        // Becomes $1 of the query above. A rule whose code 12 has been made inactive still gets
        // code 12 beside the active ones, so its present choice is in the list.
        taskCodesValues << rule["TaskCodeID"].Value();
    } else {
        runCommand(rules, QStringLiteral("Select * from TaskReminderRules where TaskReminderRuleID = 0"));
        Recordset& rule = DE1().rs(rules);
        rule.AddNew();
        // Defaults of a new rule: zero days from the event, one reminder only, and active.
        rule["ReminderTargetDays"] = 0;
        rule["GenOnlyOneReminder"] = true;
        rule["active"] = true;
        rule["ReminderTargetQualifier"] = QStringLiteral("days from event");
        taskCodesSql = QStringLiteral("Select * from TaskCodes where Active <> 0 order by TaskDescription");
    }

    // Without the nursing flowsheet the trigger event "Env" is not offered.
    const QString triggerEvents =
        QStringLiteral("Select TriggerEventCodeID as Code, TriggerDescription as CodeDescription from TriggerEventCodes") +
        (gNursingFlowsheetEnabled ? QStringLiteral(" order by CodeDescription")
                                  : QStringLiteral(" where TriggerEventCodeID not in ('Env') order by CodeDescription"));

    // When adding, taskCodesValues is still empty, which fits the query without a placeholder
    // chosen in that branch.
    runCommand(QStringLiteral("TaskCodes"), taskCodesSql, taskCodesValues);
    // Runs the same query into FormCodes1 to FormCodes5. They are five separate record sets, so
    // moving through one leaves the position in the others alone.
    for (int list = 1; list <= 5; ++list) runCommand(QStringLiteral("FormCodes%1").arg(list), triggerEvents);
    runCommand(QStringLiteral("StaffTypes"), QStringLiteral("Select * from StaffTypes where OrgID = $1 order by Description"),
               {gOrgID});
    runCommand(QStringLiteral("TaskCodesForSystem"), QStringLiteral("select * from TaskCodesForSystem order by TaskDescription"));

    ShowRegisteredScreenAtLevel(QStringLiteral("frmRuleHeader"), request.featureLevel);
    gFindMode.clear();
}

// ---------------------------------------------------------------- reports and plain screens

void openPlainScreen(const CallFormRequest& request) { ShowRegisteredScreenAtLevel(request.formName, request.featureLevel); }

// The call below returns once the modal screen has closed, so the host is told after the user has
// finished. It is told as well when the load closed the screen unshown, since that also returns
// true; only a screen that is not available leaves the host untold.
void openDataRanges(const CallFormRequest& request) {
    // The host keeps its own copy of the value ranges.
    if (ShowRegisteredScreenAtLevel(QStringLiteral("frmDataRanges"), request.featureLevel))
        NewInterop()->DataRangesChanged();
}

void openSignoutSheet(const CallFormRequest& request) {
    // Set before the screen is created, so that its load can already read it.
    gOpenedByDispatcher = QStringLiteral("form");
    ShowRegisteredScreenAtLevel(QStringLiteral("rptSignout"), request.featureLevel);
}

// Reads the reference rows of staff type 'rt' anew on each opening, ordered by activity code.
void openWorkloadPoints(const CallFormRequest& request) {
    const QString command = QStringLiteral("DepartmentRecordsReference");
    closeCommandRecordset(command);
    runCommand(command, QStringLiteral("select * from DepartmentRecordsReference where StaffType = 'rt' order by ActivityCode"));
    ShowRegisteredScreenAtLevel(QStringLiteral("frmWorkloadPoints"), request.featureLevel);
}

// Closes the four record sets before refilling them, then opens the report on the new lists.
void openPatientDispositions(const CallFormRequest& request) {
    for (const char* command : {"OtherAgencies", "LongTermProviders", "Hospitals", "Departments"})
        closeCommandRecordset(QString::fromLatin1(command));
    runCommand(QStringLiteral("OtherAgencies"), QStringLiteral("SELECT OtherAgencyID, Name from OtherAgencies order by Name"));
    runCommand(QStringLiteral("LongTermProviders"),
               QStringLiteral("SELECT LongTermProviderID, Name from LongTermProviders order by Name"));
    // The hospital whose HospitalID equals gOrgID, the one being worked in, is left out of the
    // list.
    runCommand(QStringLiteral("Hospitals"),
               QStringLiteral("SELECT HospitalID, Name from Hospitals where HospitalID <> $1 order by Name"), {gOrgID});
    // Lists the departments whose OurService is 0; those flagged as own service stay out.
    runCommand(QStringLiteral("Departments"), QStringLiteral("SELECT * from Departments Where OurService = 0 order by DeptName"));
    ShowRegisteredScreenAtLevel(QStringLiteral("rptPatientDispo"), request.featureLevel);
}

struct ScreenCase {
    const char* formName;
    // Called without a null test, so every entry of the table needs a function.
    void (*open)(const CallFormRequest&);
};

// An entry with openPlainScreen differs from leaving the name to the last branch of
// dispatchCallForm: a listed name without a screen is reported as not available, while an unlisted
// one opens nothing and says nothing.
constexpr ScreenCase kScreenCases[] = {
    {"BirthRecordDialog", openPlainScreen},
    {"FrmThreeFieldsExtended", openPlainScreen},
    {"frmDataExtract", openDataExtract},
    {"frmDataRanges", openDataRanges},
    {"frmMergeChoose", openPlainScreen},
    {"frmNoteMiscLines", openPlainScreen},
    // Matched in lower case exactly as written; the screen is frmPtResourceRules.
    {"frmptresourcerules", openPatientResource},
    {"frmReferencesList", openPlainScreen},
    {"frmReportDesigner", openPlainScreen},
    {"frmRuleHeader", openRuleHeader},
    {"frmTaskCodesForSystem", openPlainScreen},
    {"frmWorkloadPoints", openWorkloadPoints},
    {"rptAvgDailyCensus", openPlainScreen},
    {"rptDeptBilling", openPlainScreen},
    {"rptInfantClassification", openPlainScreen},
    {"rptInfantMedication", openPlainScreen},
    {"rptInfantProblem", openPlainScreen},
    {"rptInfantProcedure", openPlainScreen},
    {"rptLogins", openPlainScreen},
    {"rptPatientDispo", openPatientDispositions},
    {"rptPatientsOnService", openPlainScreen},
    {"rptSignout", openSignoutSheet},
    {"rptWorkload", openPlainScreen},
};

// ---------------------------------------------------------------- host screens

// The working date with the working time of day, as one moment.
QDateTime workingMoment() {
    // The time of day is added to the date as milliseconds: midnight of a day plus 14:30 adds
    // 52,200,000 and gives 14:30 of that day. The date's own time is not removed, so gCurrentDate
    // has to stand at midnight. Without a valid time the date is returned unchanged.
    const QDateTime date = gCurrentDate.isValid() ? gCurrentDate : zeroDateTime();
    return date.addMSecs(gCurrentTime.isValid() ? gCurrentTime.time().msecsSinceStartOfDay() : 0);
}

QVariantList infantProblemsArguments(const CallFormRequest&) { return {workingMoment()}; }
// The arguments go to Open by position, so their order is part of the agreement with the host
// screen.
QVariantList noteCommentGroupsArguments(const CallFormRequest&) { return {gAllUsersMode, gCommentType, 0}; }
QVariantList signoutCommentsArguments(const CallFormRequest& request) { return {request.dataDateTime}; }
QVariantList userReportsArguments(const CallFormRequest&) {
    // The first value tells whether a patient is chosen. The second is true for every mode but
    // exactly "view", so an empty mode gives true.
    return {gCurrentPatientID > 0, gUserReportsMode != QLatin1String("view")};
}
QVariantList remindersArguments(const CallFormRequest&) { return {QStringLiteral(""), gCurrentDate}; }
// For entries without arguments. openHostScreen calls the pointer without testing it, so an entry
// opened through Open cannot leave it null.
QVariantList noHostArguments(const CallFormRequest&) { return {}; }

struct HostScreenCase {
    const char* formName;
    QVariantList (*arguments)(const CallFormRequest&);
    bool byShowFrm;   // opened by the late-bound ShowFrm rather than its opening operation
};

// frmLongTermProviders is the one entry opened through ShowFrm, so its arguments function is not
// called.
constexpr HostScreenCase kHostScreenCases[] = {
    {"frmInfantProblems", infantProblemsArguments, false},
    {"frmGroupNoteComments", noteCommentGroupsArguments, false},
    {"frmSignoutSheetComments", signoutCommentsArguments, false},
    {"frmUserReports", userReportsArguments, false},
    {"frmUserRoleSelect", noHostArguments, false},
    {"frmReminders", remindersArguments, false},
    {"frmLongTermProviders", noHostArguments, true},
};

// The type of the registered screen decides the road: a DispatchedHostScreen opens itself through
// ShowFrm or Open, and any other dialog is loaded and shown modally here. The unique_ptr deletes
// the screen on return, so it lives no longer than that call.
void openHostScreen(const HostScreenCase& host, const CallFormRequest& request) {
    const QString screenName = QString::fromLatin1(host.formName);
    std::unique_ptr<QDialog> screen = CreateRegisteredScreen(screenName);
    if (!screen) {
        ReportScreenNotAvailable(screenName);
        return;
    }
    // The level the dispatcher asked of the screen's feature: its save asks it.
    HandAccessLevel(*screen, request.featureLevel);
    auto* hostScreen = dynamic_cast<DispatchedHostScreen*>(screen.get());
    if (!hostScreen) {
        // A screen of the program's own under the host's name takes no arguments.
        if (auto* dispatched = dynamic_cast<DispatchedScreen*>(screen.get())) {
            // Read directly before the load, so that closedByItsLoad counts only errors told
            // during it.
            const std::uint64_t told = PassingDbErrorsTold();
            dispatched->Form_Load();
            if (closedByItsLoad(*screen, told)) return;
        }
        // A dialog that is no DispatchedScreen either has no load step and is shown as created.
        ui().ShowModal(*screen);
        return;
    }
    if (host.byShowFrm) hostScreen->ShowFrm();
    else hostScreen->Open(host.arguments(request));
}

// ---------------------------------------------------------------- retired names

constexpr const char* kRetiredEndings[] = {
    " has been removed from modCallForms.  please call corvanta",
    " has been removed from modCallForms.  please call corvanta\"",
    " has been removed from modCallForms.  Please call Corvanta",
    " removed from modCallForms.  Please call corvanta",
    " removed from modCallForms.  Please call Corvanta",
    " has been removed from modCallForms.  please contact corvanta",
    " has been removed from modCallForms.  please contact corvanta.",
};

// The values are indexes into kRetiredEndings, from kPleaseCall as 0 to kContactStop as 6. The two
// lists must keep the same order, and a new ending has to be added to both at the same place.
enum RetiredEnding { kPleaseCall, kPleaseCallQuoted, kCapitalCall, kRemovedCall, kRemovedCapitalCall, kContact, kContactStop };

struct RetiredName {
    const char* formName;
    // Placed directly in front of the ending, which brings its own leading space: "abs" with
    // kPleaseCall begins "abs has been removed from modCallForms."
    const char* label;
    RetiredEnding ending;
};

// Names of screens that no longer exist; each answers with its fixed message.
constexpr RetiredName kRetiredNames[] = {
    {"frmABs", "abs", kPleaseCall},
    {"frmBloodDraws", "blood draws", kPleaseCall},
    {"frmEyeExam", "eye exam", kPleaseCall},
    {"frmFlowsheet", "flowsheet", kPleaseCall},
    {"frmFluidNutrition", "fluid nutrition", kPleaseCall},
    {"frmFluidTargets", "fluid targets", kPleaseCall},
    {"frmGeneralComments", "general comments", kPleaseCall},
    {"frmGroupNoteMaintain", "group note maintain", kPleaseCall},
    {"frmHeadUltrasound", "head ultrasound", kPleaseCall},
    {"frmImagesList", "images", kPleaseCall},
    {"frmImmunizations", "immunizations", kPleaseCall},
    {"frmImmunizations2", "immunizations2", kPleaseCall},
    {"frmInfantAdmitShort", "admit", kPleaseCall},
    {"frmInfantBloodScreen", "infant blood screen", kPleaseCall},
    {"frmInfantClassifications", "infant classifications", kPleaseCall},
    {"frmInfantDepartmentTransfer", "infant department transfer", kPleaseCall},
    {"frmInfantDischargeShort", "infant discharge", kPleaseCall},
    {"frmInfantMedications", "infant medications", kPleaseCall},
    {"frmInfantO2TherapyRun", "o2 runs", kPleaseCall},
    {"frmInfantO2TherapyRunsView", "o2 runs view", kPleaseCall},
    {"frmInfantReassign", "infant reassign", kPleaseCall},
    {"frmInformationControlEvents", "information control events", kPleaseCall},
    {"frmVitals", "Vitals", kPleaseCallQuoted},
    {"frmSpecialExamNew", "Special Exams ", kPleaseCallQuoted},
    {"frmSpecialties", "Specialties", kPleaseCallQuoted},
    {"frmSpinalCulture", "Spinal Culture", kPleaseCallQuoted},
    {"frmTrachCulture", "Trach Culture", kPleaseCallQuoted},
    {"frmRemindersEnter", "Reminders Enter", kPleaseCallQuoted},
    {"frmMedication", "Medication", kPleaseCallQuoted},
    {"NewNote", "New Note", kPleaseCallQuoted},
    {"rptMedications", "rptMedications", kPleaseCallQuoted},
    {"rptO2Therapy", "rptO2Therapy", kPleaseCallQuoted},
    {"rptPatientNotes", "rptPatientNotes", kPleaseCallQuoted},
    {"rptBatchNotes", "Batch Notes", kPleaseCallQuoted},
    {"frmDischargeInformation1", "discharge information", kCapitalCall},
    {"frmDischargeTasksView", "discharge tasks view", kCapitalCall},
    {"frmDrugScreenNew", "drug screen new", kCapitalCall},
    {"frmHearingTest", "hearing test", kCapitalCall},
    {"frmTransfusions", "frmTransfusions", kCapitalCall},
    {"frmTask", "General Tasks", kCapitalCall},
    {"frmUrineCulture", "Urine Culture", kCapitalCall},
    {"rptReprintBilling", "Reprint Billing", kCapitalCall},
    {"frmGrowthChart", "Growth Chart", kCapitalCall},
    {"frmAdmitData", "Admit Data", kRemovedCall},
    {"frmBiliNew", "BiliNew", kRemovedCall},
    {"frmBloodCulture", "Blood Culture", kRemovedCall},
    {"frmBloodGasNew", "BloodGasNew", kRemovedCall},
    {"frmCBCNew", "CBCNew", kRemovedCall},
    {"frmConsultComments", "Consult Comments", kRemovedCall},
    {"frmProcedureComments", "Procedure Comments", kRemovedCall},
    {"frmRespiratoryTherapy", "Respiratory Therapy View", kRemovedCall},
    {"frmInfantProcedures", "Infant Procedures", kRemovedCapitalCall},
    {"frmInfantReferrals", "Infant Referrals", kRemovedCapitalCall},
    {"frmLabs", "Labs View", kRemovedCapitalCall},
    {"frmLines", "Lines", kRemovedCapitalCall},
    {"frmLFTNew", "LFT New ", kRemovedCapitalCall},
    {"frmMedicationView", "Medication View", kRemovedCapitalCall},
    {"frmMedLevelNew", "Med Level New", kRemovedCapitalCall},
    {"frmNeoProfileNew", "Neo Profile New", kRemovedCapitalCall},
    {"frmNrsWeight", "Weight New", kRemovedCapitalCall},
    {"frmPhysicalExam", "Physical Exam", kRemovedCapitalCall},
    {"frmQuickEntry", "Demographics/Obhx", kRemovedCapitalCall},
    {"frmO2TherapyView", "O2 Therapy View", kRemovedCapitalCall},
    {"frmCTScan", "ct scan", kContact},
    {"frmUrinalysisNew", "UrinalysisNew", kContactStop},
};

// ---------------------------------------------------------------- dispatch

template <class Case, std::size_t N>
const Case* findCallFormCase(const Case (&cases)[N], const QString& formName) {
    // Compares exactly, letter case included, so "frmbili" does not find frmBili. If a name stood
    // twice in a table, the first entry would win. The pointer returned leads into the constant
    // table and stays valid for the whole run.
    const auto it = std::find_if(std::begin(cases), std::end(cases),
                                 [&](const Case& c) { return formName == QLatin1String(c.formName); });
    return it == std::end(cases) ? nullptr : it;
}

// A name that differs from a prepared case in letter case only: the screen
// behind it needs the record sets that only its exact name prepares.
bool namesAPreparedScreen(const QString& formName) {
    // For example "FRMBILI" matches no table exactly but gives true here, so dispatchCallForm
    // opens nothing rather than a screen without its entries. The name frmPtResourceRules gives
    // true as well, because the table holds it in lower case.
    const auto sameLetters = [&](const char* name) {
        return formName.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };
    return std::any_of(std::begin(kLabCases), std::end(kLabCases), [&](const LabCase& c) { return sameLetters(c.formName); }) ||
           std::any_of(std::begin(kScreenCases), std::end(kScreenCases),
                       [&](const ScreenCase& c) { return sameLetters(c.formName); });
}

void dispatchCallForm(const CallFormRequest& request) {
    // The tables are searched in a fixed order and the first match ends the search: labs, the
    // program's own screens, host screens, retired names. A retired name therefore answers with
    // its message even if a screen is registered under it.
    if (const LabCase* lab = findCallFormCase(kLabCases, request.formName)) {
        openLabScreen(*lab, request);
    } else if (const ScreenCase* screen = findCallFormCase(kScreenCases, request.formName)) {
        screen->open(request);
    } else if (const HostScreenCase* host = findCallFormCase(kHostScreenCases, request.formName)) {
        openHostScreen(*host, request);
    } else if (const RetiredName* retired = findCallFormCase(kRetiredNames, request.formName)) {
        // No screen is created here; the message is the whole answer.
        MsgBox(QLatin1String(retired->label) + QLatin1String(kRetiredEndings[retired->ending]), vbOKOnly);
    } else if (IsScreenRegistered(request.formName) && !namesAPreparedScreen(request.formName)) {
        // Every other screen a subsystem provides opens as it is, with its level.
        ShowRegisteredScreenAtLevel(request.formName, request.featureLevel);
    }
    // Any other name opens nothing.
}

void trapCallFormError(const QString& number, const QString& description) {
    // During a lab transfer no message box is shown, since it would wait for an answer; the flag
    // and the text are left for the interface to read. Error 438 gives a text that starts
    // "CRITICAL ERROR - 438 - " and ends with "modCallForms Call_Form".
    if (gLabTransferActive) {
        gInterfaceErrorFlag = true;
        gInterfaceErrorText = QStringLiteral("CRITICAL ERROR - ") + number + QStringLiteral(" - ") + description +
                              u' ' + kCallFormModule + u' ' + kCallFormProcedure;
        return;
    }
    ShowCriticalError(number, description, kCallFormModule, kCallFormProcedure);
}

} // namespace
} // namespace callform_detail

using callform_detail::closedByItsLoad;
using callform_detail::hiddenLabScreens;
using callform_detail::takeHiddenLabScreen;

namespace callform_detail {
namespace {

// Returns false only when there is no such screen. A screen that its load closed counts as opened,
// so true does not prove that the user saw it. The dialog is deleted on return, whichever way this
// ends.
bool showRegisteredScreen(const QString& screenName, std::optional<int> level) {
    std::unique_ptr<QDialog> screen = CreateRegisteredScreen(screenName);
    if (!screen) {
        ReportScreenNotAvailable(screenName);
        return false;
    }
    // Without a level from its road the screen asks its own feature's before it loads.
    HandAccessLevel(*screen, level ? *level : HandedAccessLevel(*screen));
    // Form_Load has to run before ShowModal, which returns only after the user has closed the
    // screen. A dialog that is no DispatchedScreen is shown without a load.
    if (auto* dispatched = dynamic_cast<DispatchedScreen*>(screen.get())) {
        const std::uint64_t told = PassingDbErrorsTold();
        dispatched->Form_Load();
        if (closedByItsLoad(*screen, told)) return true;
    }
    ui().ShowModal(*screen);
    return true;
}

} // namespace
} // namespace callform_detail

// The empty level makes the screen's own feature decide, for openings where no access level has
// been settled beforehand.
bool ShowRegisteredScreen(const QString& screenName) { return callform_detail::showRegisteredScreen(screenName, {}); }

// Hands on a level that the caller has already settled, so the access question is not put a second
// time.
bool ShowRegisteredScreenAtLevel(const QString& screenName, int level) {
    return callform_detail::showRegisteredScreen(screenName, level);
}

// Takes the same two roads as trapCallFormError, but the text for the interface is stored without
// the "CRITICAL ERROR" prefix. Nothing is thrown, so Call_Form still returns true afterwards.
void ReportScreenNotAvailable(const QString& screenName) {
    const QString text = QStringLiteral("The screen %1 is not available in this version.").arg(screenName);
    if (gLabTransferActive) {
        gInterfaceErrorFlag = true;
        gInterfaceErrorText = text;
        return;
    }
    MsgBox(text, vbOKOnly);
}

// Returns false only when access is refused. A trapped error, a missing screen and an unknown name
// all return true, so callers cannot take true to mean that a screen was opened.
bool Call_Form(const QString& FormName, bool FromInterface, const QString& Mode, const QDateTime& DataDateTime,
               const QString& SecurityName, const QString& LabName) {
    try {
        // SecurityName lets a screen be opened under the access right of another feature; left
        // empty, the form's own name is the feature asked.
        const QString feature = SecurityName.isEmpty() ? FormName : SecurityName;
        // Both levels start at 4 and keep that value during a lab transfer, where no access
        // question is asked.
        int effectiveLevel = 4;
        int featureLevel = 4;
        if (gLabTransferActive) {
            gSecurityLevel = 4;
        } else {
            const int level = GetAccessLevel(feature, false, true, false);
            // Stored before the test for 0, so after a refusal the global holds 0 and not the
            // level of an earlier screen.
            gSecurityLevel = level;
            if (level == 0) {
                ReportAccessDenied(feature);
                return false;
            }
            // The lower of the two levels counts: a feature level of 4 with gSecurityLevel2 at 1
            // gives 1, and a lab screen without entries is then refused. The screen itself is
            // still handed 4.
            effectiveLevel = std::min(level, int(gSecurityLevel2));
            featureLevel = level;
        }
        // The values fill CallFormRequest by position, so a change to the order of its fields has
        // to be made here too.
        callform_detail::dispatchCallForm(
            {FormName, FromInterface, Mode, DataDateTime, LabName, effectiveLevel, featureLevel});
    } catch (const RuntimeError& e) {
        // Caught in a handler of its own, ahead of the general one, so that the error keeps its
        // own number instead of becoming 51.
        callform_detail::trapCallFormError(QString::number(e.number()), e.description());
    } catch (const std::exception& e) {
        // 51: an internal error of the program itself.
        callform_detail::trapCallFormError(QStringLiteral("51"), QString::fromLocal8Bit(e.what()));
    }
    return true;
}

// Returns the SQL and the values that a lab screen would read, without running them. A name that
// is no lab case gives an empty result.
std::vector<std::pair<QString, QVariantList>> LabScreenReads(const QString& formName, const QString& mode,
                                                             const QDateTime& dataDateTime, const QString& labName) {
    std::vector<std::pair<QString, QVariantList>> reads;
    const callform_detail::LabCase* lab = callform_detail::findCallFormCase(callform_detail::kLabCases, formName);
    if (!lab) return reads;
    // The entries come first, then the code lists in table order, also for urinalysis, whose lists
    // openLabScreen runs before the entries. Here the mode alone chooses the one-entry read,
    // whereas openLabScreen also asks for the call to come from the interface.
    reads.push_back(callform_detail::labEntriesRead(*lab, dataDateTime, labName, mode == QLatin1String("edit")));
    for (const callform_detail::LabCodeList& list : lab->codeLists) reads.push_back({QString::fromLatin1(list.sql), {}});
    return reads;
}

// For example frmLFT gives "LFTs". A name that is no lab case gives an empty string.
QString LabScreenTable(const QString& formName) {
    const callform_detail::LabCase* lab = callform_detail::findCallFormCase(callform_detail::kLabCases, formName);
    return lab ? QString::fromLatin1(lab->table) : QString();
}

// The screen still belongs to the registry, so the caller must not delete it; UnloadLabScreen does
// that. The result is null for an unknown name and for a screen that has been deleted by another
// path.
QDialog* LoadedLabScreen(const QString& formName) {
    const auto it = hiddenLabScreens().find(formName);
    return it == hiddenLabScreens().end() ? nullptr : it->second.data();
}

QStringList LoadedLabScreenNames() {
    QStringList names;
    // The map is ordered by name, so the names come out sorted. Entries whose screen is already
    // gone are passed over, not removed.
    for (const auto& [name, screen] : hiddenLabScreens())
        if (screen) names << name;
    return names;
}

// The entry leaves the registry before the screen is deleted, and deleting null does nothing, so
// an unknown name is allowed. The screen goes at once, not through deleteLater as in
// startHiddenLabScreen, so this must not be called from code still running inside that screen.
void UnloadLabScreen(const QString& formName) { delete takeHiddenLabScreen(formName); }

void installChartDispatcher() {
    // Screens opened from the chart go through Call_Form and so get the access question and the
    // prepared record sets. Only the name is passed, the other arguments take their defaults, and
    // the returned value is dropped.
    PatientChartLauncher::setScreenOpener([](const QString& screenName) { Call_Form(screenName); });
}

} // namespace tavrel
