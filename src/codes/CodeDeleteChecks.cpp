/*
 * Decides whether a code may be deleted by searching the tables that could still refer to it. One
 * table of tests pairs each query with its refusal text, and two functions walk it: RunDeleteCheck
 * talks to the user through message boxes and returns a verdict, while CodeUseRefusal repeats the
 * search silently on its own record set and returns the refusal as text. Classifiers take a
 * separate path in both, since their uses may be deleted along with them once the user agrees; the
 * list agreed to is what CodeUseRefusal compares with the stored classifications. Nothing is
 * deleted here.
 */
#include "codes/CodeDeleteChecks.h"

#include "core/ConfigItem.h"
#include "data/DE1.h"
#include "data/Recordset.h"
#include "platform/UiSeam.h"

namespace tavrel {

namespace {

const QString kLineBreak = QStringLiteral("\r\n");
const QString kDeleteTitle = QStringLiteral("Delete");
const QString kUsedInRecords =
    QStringLiteral("The code you are attempting to delete is being used in one or more records in the ");
const QString kFutureUse = QStringLiteral(" which will keep it in the database but will not allow it to be used in the future.");

// The phrase completes a sentence that ends in "in the ", so it has to name the table and bring
// its own full stop.
QString longMessage(const char* phrase) {
    return kUsedInRecords + QString::fromLatin1(phrase) + kLineBreak + kLineBreak +
           QStringLiteral("You must delete those records before you can delete this code.  ") +
           QStringLiteral(" You could also deactivate this code") + kFutureUse;
}

// Differs from longMessage in that it does not offer deactivation as a way out.
QString shortMessage(const char* phrase) {
    return kUsedInRecords + QString::fromLatin1(phrase) + kLineBreak + kLineBreak +
           QStringLiteral("You must delete those records before you can delete this code.");
}

// Takes the bare culture name, because " record." is added here; a name with its own noun or full
// stop would double it.
QString pathogenMessage(const char* name) {
    return QStringLiteral("The Pathogen you are attempting to delete is being used in one or more ") +
           QString::fromLatin1(name) + QStringLiteral(" record.") + kLineBreak + kLineBreak +
           QStringLiteral(" This Pathogen cannot be deleted.  However, it can be deactivated") + kFutureUse;
}

// Unlike pathogenMessage, this adds neither noun nor full stop, so the argument has to supply
// both, as in "discharge records."
QString departmentMessage(const char* records) {
    return QStringLiteral("The department you are attempting to delete is being used in one or more ") +
           QString::fromLatin1(records) + kLineBreak + kLineBreak +
           QStringLiteral(" This department cannot be deleted, but can be deactivated") + kFutureUse;
}

// One place a code may be used: the query ($1 the code, $2 the site) and the refusal.
struct ReferenceTest {
    // Several rows may carry the same check; they are tried from top to bottom and the first one
    // that finds a row supplies the message.
    DeleteCheck check;
    // Only the existence of a row matters, so each query stops at one row.
    const char* sql;
    // Must be true exactly when the query contains $2, since the site is bound only then and the
    // number of values has to match the placeholders.
    bool siteScoped;
    // A plain function pointer, so the lambdas in the table cannot capture anything; the text is
    // put together only when a refusal is needed.
    QString (*message)();
};

using K = DeleteCheck;

// In the order each check looks.
const ReferenceTest kReferenceTests[] = {
    {K::TaskCodes,
     "select TaskCodeID from TaskReminderRules where TaskCodeID = 'General task' and TaskCodeQualifierID = $1 limit 1",
     false, [] { return longMessage("Task Reminder Rules table."); }},
    {K::TaskCodes, "select TaskCodeID from Reminders where TaskCodeID = 'General task' and TaskCodeQualifierID = $1 limit 1",
     false, [] { return longMessage("Reminders table."); }},
    {K::TaskCodes, "select TaskCodeID from Tasks where TaskCodeID = $1 limit 1", false,
     [] { return longMessage("General Tasks table."); }},
    {K::Formulas, "select DietID from NrsIntakes where DietID = $1 limit 1", false,
     [] {
         // Written out because the user is told to change the intake records, where longMessage
         // would tell them to delete the records.
         return kUsedInRecords + QStringLiteral("Nursing Intakes Flowsheet.") + kLineBreak + kLineBreak +
                QStringLiteral("You must change those records before you can delete this code.  ") +
                QStringLiteral(" You could also deactivate this code") + kFutureUse;
     }},
    {K::CountyCodes, "select MotherAddrCounty from PregnancyMotherDemog where MotherAddrCounty = $1 limit 1", false,
     [] {
         // Also asks for a change instead of a deletion, and words the deactivation hint itself
         // without kFutureUse.
         return kUsedInRecords + QStringLiteral("Mother Demographics table.") + kLineBreak + kLineBreak +
                QStringLiteral("You must change those records before you can delete this code.  Or, you can "
                               "deactivate this code so it cannot be used in the future.");
     }},
    {K::ToxScreenCodes, "select ToxScreenCodeID from DrugScreenDetails where ToxScreenCodeID = $1 limit 1", false,
     [] { return longMessage("Toxicology Screens table."); }},
    {K::SupportServices, "select SupportServiceID from InfantReferrals where SupportServiceID = $1 limit 1", false,
     [] { return longMessage("Infant Referrals table."); }},
    {K::SupportServices, "select SupportServiceID from LongTermProviders where SupportServiceID = $1 limit 1", false,
     [] { return shortMessage("Referral Organizations setup."); }},
    {K::Ethnics, "select EthnicID from Infants where EthnicID = $1 limit 1", false,
     [] { return longMessage("Infants table."); }},
    {K::Ethnics, "select EthnicID from Mothers where EthnicID = $1 limit 1", false,
     [] { return longMessage("Mothers table."); }},
    {K::MedicationRoutes, "select MedicationRouteID from InfantMedications where MedicationRouteID = $1 limit 1", false,
     [] { return longMessage("Infant Medications table."); }},
    {K::Races, "select InfantRaceCodeID from InfantRaces where InfantRaceCodeID = $1 limit 1", false,
     [] { return longMessage("InfantRaces table."); }},
    {K::Races, "select RaceID from Mothers where RaceID = $1 limit 1", false,
     [] { return longMessage("Mothers table."); }},
    {K::LineTypes, "select LineTypeID from InfantLines where LineTypeID = $1 limit 1", false,
     [] { return longMessage("InfantLines table."); }},
    {K::Departments, "select DepartmentID from InfantDepartmentStays where OrgID = $2 and DepartmentID = $1 limit 1",
     true, [] { return departmentMessage("department stay records."); }},
    {K::Departments,
     "select DischargedToDeptID from InfantDischarges where OrgID = $2 and DischargedToDeptID = $1 limit 1", true,
     [] { return departmentMessage("discharge records."); }},
    {K::Pathogens, "select PathogenID from UrineCultureResults where PathogenID = $1 limit 1", false,
     [] { return pathogenMessage("Urine Culture"); }},
    {K::Pathogens, "select PathogenID from BloodCultureResults where PathogenID = $1 limit 1", false,
     [] { return pathogenMessage("Blood Culture"); }},
    {K::Pathogens, "select PathogenID from SpinalFluidCultureResults where PathogenID = $1 limit 1", false,
     [] { return pathogenMessage("Spinal Fluid Culture"); }},
    {K::Pathogens, "select PathogenID from TrachealAspirateCultureResults where PathogenID = $1 limit 1", false,
     [] { return pathogenMessage("Tracheal Aspirate Culture"); }},
    {K::FeedingMethods, "select MethodID from NrsIntakes where OrgID = $2 and MethodID = $1 limit 1", true,
     [] {
         // This row is bound to the site, so feedings recorded under another OrgID do not hold up
         // the deletion.
         return QStringLiteral("The Feeding method you are attempting to delete is being used in one or more "
                               "flowsheet feeding records.") +
                kLineBreak + kLineBreak +
                QStringLiteral(" This Feeding method cannot be deleted.  However, it can be deactivated") + kFutureUse;
     }},
    {K::MaternalScreenResults, "select ResultID from InfMaternalScreens where ResultID = $1 limit 1", false,
     [] {
         return QStringLiteral("The Result you are attempting to delete is being used in one or more Maternal "
                               "Screenings record.") +
                kLineBreak + kLineBreak +
                QStringLiteral(" This Result cannot be deleted.  However, it can be deactivated") + kFutureUse;
     }},
    {K::LabPanels, "select LabPanelID from LabCodePanelDetail where LabPanelID = $1 limit 1", false,
     [] {
         // Offers no deactivation, unlike the other messages for setup codes around it.
         return QStringLiteral("The Lab Panel you are attempting to delete is being used in one or more Lab Code "
                               "record.") +
                kLineBreak + kLineBreak + QStringLiteral(" This Lab Panel cannot be deleted. ");
     }},
};

// Links a check to its textual name for deleteCheckName; a new check needs an entry here as well,
// or its name comes back empty.
struct CheckName {
    DeleteCheck check;
    const char* name;
};
constexpr CheckName kCheckNames[] = {
    {K::CodeClassifiers, "Check_Delete_CodeClassifiers"},
    {K::TaskCodes, "Check_Delete_TaskCodes"},
    {K::Formulas, "Check_Delete_Formulas"},
    {K::CountyCodes, "Check_Delete_CountyCodes"},
    {K::ToxScreenCodes, "Check_Delete_ToxScreenCodes"},
    {K::SupportServices, "Check_Delete_SupportServiceCodes"},
    {K::Ethnics, "Check_Delete_EthnicCodes"},
    {K::Races, "Check_Delete_RaceCodes"},
    {K::MedicationRoutes, "Check_Delete_RouteCodes"},
    {K::Departments, "Check_Delete_Departments"},
    {K::LineTypes, "Check_Delete_LineTypes"},
    {K::Pathogens, "Check_Delete_Pathogens"},
    {K::FeedingMethods, "Check_Delete_FeedingMethod"},
    {K::MaternalScreenResults, "Check_Delete_SetupMaternalScreenResults"},
    {K::LabPanels, "Check_Delete_SetupLabPanels"},
};

// Opens the query in the check record set; true when it found a row. A query
// that finds nothing leaves the record set closed.
bool findsUse(Recordset& checkRs, const QString& sql, const QVariantList& values) {
    // One record set serves several queries in turn, so a result left open by an earlier hit is
    // closed before the next query is opened.
    if (checkRs.isOpen()) checkRs.Close();
    checkRs.Open(sql, values);
    // On a hit the record set stays open on the found row, and closing it is left to the caller or
    // to the next findsUse.
    if (checkRs.RecordCount() > 0) return true;
    checkRs.Close();
    return false;
}

// Only informs: the box has a single OK button and its result is ignored, so the caller must
// return the negative verdict itself.
void refuse(const QString& message) { MsgBox(message, vbOKOnly, kDeleteTitle); }

const QString kUsesPrefixText = QStringLiteral(
    "The classification code you are attempting to delete is being used to classify the following type of codes: ");

// The classifier's classifications as stored, one "type|value" each, in
// code type order.
QStringList classificationsOf(Recordset& rs, const QString& code) {
    // The "type|value" strings also serve as identities: CodeUseRefusal compares them with the
    // agreed list as whole text, so a change of format must reach both sides.
    QStringList found;
    if (rs.isOpen()) rs.Close();
    rs.Open(QStringLiteral("select CodeType, CodeValue from CodeClassifications where CodeClassifierID = $1 "
                           "order by CodeType, CodeValue"),
            {code});
    for (; !rs.eof(); rs.MoveNext())
        found.append(rs["CodeType"].toString() + u'|' + rs["CodeValue"].toString());
    // Closed whether or not rows were found, unlike in findsUse, so checkClassifier leaves no open
    // result behind.
    rs.Close();
    return found;
}

// What the classifier is used for: the code types, each once.
QString classifiedTypes(const QStringList& classifications) {
    QStringList types;
    // The type is the text before the first bar. "Formulas|12" and "Formulas|15" therefore name
    // Formulas once, and the types keep the order of their first appearance.
    for (const QString& c : classifications)
        if (const QString type = c.section(u'|', 0, 0); !types.contains(type)) types.append(type);
    return kUsesPrefixText + types.join(QStringLiteral(", ")) + u'.';
}

CodeDeleteVerdict checkClassifier(Recordset& checkRs, const QString& code) {
    const QStringList found = classificationsOf(checkRs, code);
    // An unused classifier needs no question, so the default verdict is returned without a message
    // box.
    if (found.isEmpty()) return {};
    const QString question =
        classifiedTypes(found) +
        QStringLiteral("  If you delete this classification code, all of the classifications using this code will "
                       "also be deleted.  ") +
        QStringLiteral(" You could also deactivate this classification code") +
        QStringLiteral(" which will keep it in the database but will not allow it to be used in the future.  ") +
        kLineBreak + kLineBreak + QStringLiteral(" Do you want to proceed with the delete?");
    // Only an explicit Yes counts as consent; any other result of the box leaves the classifier in
    // place.
    const bool agreed = MsgBox(question, vbYesNo, QStringLiteral("Delete Error Message")) == vbYes;
    // The classifications are handed back only with consent, exactly as they were when the
    // question was asked, so that later additions can be told apart.
    return {agreed, false, agreed ? found : QStringList()};
}

// A code of the drug-screen screen's name translations goes with them unless
// the site's lab interface is in use.
CodeDeleteVerdict checkTranslations(Recordset& checkRs, const QString& code) {
    // A code without a translation under this LabType gets the default verdict, whatever the
    // interface setting says.
    if (!findsUse(checkRs,
                  QStringLiteral("select LabType from LabNames where LabTable = 'frmDrugScreen' and LabName = $1 limit 1"),
                  {code}))
        return {};
    // The setting is read only after a translation was found. When it is on, the refusal leaves
    // checkRs open on the found row.
    if (ConfigItemBool(QStringLiteral("CorvantaLabs"))) {
        refuse(shortMessage("Interface Translation table."));
        return {false, false};
    }
    // findsUse left the record set open on its hit, and this path goes on to permit the deletion,
    // so it is closed first.
    checkRs.Close();
    // The second flag is set on this path, in contrast to the classifier verdict and the refusals,
    // which pass false.
    return {true, true};
}

} // namespace

// Searches the list in order and returns an empty string for a check that has no entry.
QString deleteCheckName(DeleteCheck check) {
    for (const CheckName& entry : kCheckNames)
        if (entry.check == check) return QString::fromLatin1(entry.name);
    return {};
}

// Shows no message box, so the caller has to display the returned text; an empty string means that
// no objection was found. The agreed list matters only for classifiers and is ignored for the
// other checks.
QString CodeUseRefusal(DeleteCheck check, const QString& code, const QString& orgID, const QStringList& agreed) {
    Recordset uses;
    uses.setActiveConnection(&DE1().CNN1);
    // findsUse judges by RecordCount, which under ADO rules a static cursor can supply.
    uses.setCursorType(adOpenStatic);
    uses.setLockType(adLockReadOnly);
    if (check == K::CodeClassifiers) {
        const QStringList now = classificationsOf(uses, code);
        // A classification added since the user agreed stops the deletion: with "Formulas|12"
        // agreed and "Formulas|15" now stored too, the refusal is returned. One that has
        // disappeared meanwhile does no harm, because only the stored ones are looked up in the
        // agreed list.
        for (const QString& c : now)
            if (!agreed.contains(c))
                return classifiedTypes(now) + QStringLiteral("  It was not deleted; press Delete again to be asked "
                                                             "whether these classifications go with it.");
        return {};
    }
    for (const ReferenceTest& test : kReferenceTests) {
        if (test.check != check) continue;
        // The order matters: the code is bound to $1 and the site, when the query wants it, to $2.
        QVariantList values{code};
        if (test.siteScoped) values.append(orgID);
        if (findsUse(uses, QString::fromLatin1(test.sql), values)) return test.message();
    }
    return {};
}

CodeDeleteVerdict RunDeleteCheck(DeleteCheck check, Recordset& checkRs, const QString& code, const QString& orgID) {
    // Handled before the table, which has no rows for classifiers; the loop would find nothing and
    // never ask the user.
    if (check == K::CodeClassifiers) return checkClassifier(checkRs, code);
    for (const ReferenceTest& test : kReferenceTests) {
        if (test.check != check) continue;
        QVariantList values{code};
        if (test.siteScoped) values.append(orgID);
        // The first use found ends the check, so the user sees one message even if other tables
        // refer to the code too. checkRs is left open on that row.
        if (findsUse(checkRs, QString::fromLatin1(test.sql), values)) {
            refuse(test.message());
            return {false, false};
        }
    }
    // Reached only when no drug screen uses the code, so a code in use is refused before its
    // translations are considered.
    if (check == K::ToxScreenCodes) return checkTranslations(checkRs, code);
    // No test found a use, or the check has no rows in the table; the default verdict is returned
    // without a message.
    return {};
}

} // namespace tavrel
