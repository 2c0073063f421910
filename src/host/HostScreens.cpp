/*
 * Supplies plain modal dialogs for the screens the program asks for by name. installHostScreens
 * puts a factory for each table entry into the screen registry, and CreateHostScreen later asks
 * that registry for a name and hands back the result as a HostScreen. The caller then starts it
 * with Open, ShowFrm or OpenSecond, which all meet in run: it records the operation and its
 * arguments, then shows the dialog. Registration has to come first, since a name the registry
 * can't create raises error 429.
 */
#include "host/HostScreens.h"

#include "core/ScreenRegistry.h"
#include "data/RuntimeError.h"
#include "platform/UiSeam.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {

// Every screen class the program asks the host for: the dispatcher's names
// first, then the screens of the main window's menus, in menu order.
constexpr HostScreenName kHostScreenNames[] = {
    // The screen dispatcher.
    {"frmInfantProblems", "Infant Problems"},
    {"frmGroupNoteComments", "Note Comment Groups"},
    {"frmSignoutSheetComments", "Signout Sheet Comments"},
    {"frmUserReports", "User-Defined Reports"},
    {"frmUserRoleSelect", "User Roles Setup"},
    {"frmReminders", "Reminders"},
    {"frmLongTermProviders", "Referral Organizations"},
    // Setup.
    {"frmProblemFindID", "Diagnosis Codes"},
    {"frmProcedureFindID", "Procedure Codes"},
    {"frmMaintainFlowsheetCodes", "Flowsheet Codes"},
    {"frmMedicationFindID", "Medication Codes"},
    {"frmMedicationRoutes", "Medication Routes"},
    {"frmMedicationCodesGen", "General Medication Codes"},
    {"frmSpecialExamCodes", "Special Labs/Exams"},
    {"frmToxScreenCodes", "Toxicology Screen Codes"},
    {"frmPathogens", "Pathogen Codes"},
    {"frmO2DeliveryModes", "O2 Delivery Modes Setup"},
    {"frmFormulas", "Formulas"},
    {"frmFeedingMethods", "Feeding Methods"},
    {"frmIVLipids", "IV Lipids"},
    {"frmCodeClassifiers", "Code Classifiers"},
    {"frmFHHProblemCodes", "Family Health History Problem Codes"},
    {"frmNoteLineCodes", "Note Outline Topics"},
    {"frmNoteLineComments", "Note Outline Topic Comments"},
    {"frmTextCommentTemplateMaintain", "Text Comment Templates"},
    {"frmPhysicalExamComments", "Physical Exam Comments"},
    {"frmIVSolutionsTemplates", "IV Solution Templates"},
    {"frmMaternalComp", "Maternal Complications"},
    {"frmMaternalMeds", "Maternal Medications"},
    {"frmMaternalRisk", "Maternal Risk Factors"},
    {"frmMaternalScreen", "Maternal Screens"},
    {"frmResuscitations", "Resuscitation Procedures"},
    {"frmEthnicities", "Ethnics"},
    {"frmRaces", "Races"},
    {"frmCounties", "Counties"},
    {"frmMedStaff", "Medical Staff"},
    {"frmMaintainStaffCategory", "Maintain Staff Category"},
    {"frmResetUserPassword", "Reset User Password"},
    {"frmMedicalGroup", "Medical Groups and Personnel Agencies"},
    {"frmSigningAuthorities", "Signing Authorities"},
    {"frmHospital", "Hospitals"},
    {"frmSupportServices", "Support Services"},
    {"frmOtherAgencies", "Other Agencies"},
    {"frmDepartments", "Departments"},
    {"frmUserPreferences", "User Preferences"},
    {"frmCopyUserSelections", "Copy User Selections"},
    // Reports.
    {"frmPatientDocumentation", "Patient Documentation"},
    {"frmUnsignedNotes", "Unsigned Notes"},
    {"rptReminders", "Reminders Report"},
    {"frmPatientsOnServiceReport", "NICU Patients on Service"},
    {"frmProblemsByPatient", "Problems by Patient"},
    {"frmProceduresByPatient", "Procedures by Patient"},
    {"frmMedicationsByPatient", "Medications by Patient"},
    {"frmClassificationsReport", "Infant Classifications"},
    {"frmMeasuresReport", "Meaningful Use Measures"},
    {"rptGeneralTasks", "General Tasks Report"},
    {"frmPrintClassifications", "Print Classifications"},
    {"rptAuditTrail", "Audit Trail"},
    {"frmDeviceUsageReport", "Device Usage"},
    // Interface.
    {"frmPatientDocumentLog", "Documents Log"},
    // System Administration.
    {"frmQXVQuickAdmitSetup", "Quick Admission Setup"},
    {"frmFlowsheetTabSetup", "Flowsheet Tab Setup"},
    {"frmQuickViewDesigner", "Quick View Setup"},
    {"frmO2ViewDesigner", "O2 View Setup"},
    {"frmEventGridDesigner", "Event Flowsheet Setup"},
    {"frmClinicalDataMenuSetup", "Clinical Data Menu Setup"},
    {"frmDemographicsLock", "Demographics/OBhx Lock"},
    {"frmAuditTrailIntegrity", "Audit Trail Integrity"},
    {"frmFileHash", "Generate Hash for File"},
    {"frmSecureFileTransfer", "Secure File Transfer"},
    {"frmEventLog", "Event Log"},
    {"frmCriticalErrorLog", "Critical Error Log"},
    {"frmDatabaseUpdateHistory", "Database Update History"},
    {"frmNutritionCalculationsSetup", "Nutrition Calculator"},
    {"frmVermontOxford", "Vermont Oxford"},
    {"frmSQLProcessor", "SQL Processor"},
};

} // namespace

HostScreen::HostScreen(const QString& name, const QString& caption, QWidget* parent) : QDialog(parent) {
    // The object name is the screen's registered name, so a window can be told by it whatever its
    // caption says.
    setObjectName(name);
    setWindowTitle(caption);
    // Child widgets get this dialog as parent, so Qt deletes them with it and the pointers need no
    // delete.
    lblProvidedBy = new QLabel(QStringLiteral("This screen is provided by the interop host."), this);
    lblProvidedBy->setObjectName(QStringLiteral("lblProvidedBy"));
    cmdClose = new QPushButton(QStringLiteral("Close"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setDefault(true);
    // Closing by the button ends the dialog with the Accepted result.
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::accept);

    auto* heading = new QLabel(caption, this);
    heading->setObjectName(QStringLiteral("lblCaption"));
    // Works on a copy of the label's font, so only the weight changes and the family and size
    // stay.
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);

    // Has no parent until addLayout below hands it to the dialog's layout, which then owns it. The
    // leading stretch pushes the button to the right.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(lblProvidedBy);
    // Takes up spare height, keeping the texts at the top and the button at the bottom.
    layout->addStretch();
    layout->addLayout(buttons);
}

void HostScreen::Open(const QVariantList& arguments) { run(QStringLiteral("Open"), arguments); }

// Passes an empty list on, so arguments left by an earlier call on the same screen are cleared.
void HostScreen::ShowFrm() { ShowFrm(QVariantList{}); }

void HostScreen::ShowFrm(const QVariantList& arguments) { run(QStringLiteral("ShowFrm"), arguments); }

void HostScreen::OpenSecond(const QVariantList& arguments) { run(QStringLiteral("OpenSecond"), arguments); }

// Goes through the UI seam instead of calling exec() here, so whatever ui() returns decides how
// the dialog is shown.
void HostScreen::showScreen() { ui().ShowModal(*this); }

void HostScreen::run(const QString& operation, const QVariantList& arguments) {
    // Both fields are set before the screen shows, so code that runs while it is up sees the
    // current call. A later call overwrites them.
    mOperation = operation;
    mArguments = arguments;
    showScreen();
}

// Gives the caller sole ownership of a new screen, or throws: 429 when the registry returns
// nothing, a type mismatch when the name belongs to a dialog of another class.
std::unique_ptr<HostScreen> CreateHostScreen(const QString& name) {
    std::unique_ptr<QDialog> screen = CreateRegisteredScreen(name);
    if (!screen)
        throw RuntimeError(429, QStringLiteral("ActiveX component can't create object"), name);
    // The pointer form of the cast yields null on a mismatch; screen still owns the dialog then,
    // and the throw destroys it.
    auto* host = dynamic_cast<HostScreen*>(screen.get());
    if (!host) throw RuntimeError(err::TypeMismatch, QStringLiteral("Type mismatch: %1 is not a host screen.").arg(name), name);
    // Ownership moves only after the cast has succeeded. Without the release, two unique_ptrs
    // would delete the same dialog.
    screen.release();
    return std::unique_ptr<HostScreen>(host);
}

// A view of the static table, not a copy: it stays valid for the whole run and keeps the table's
// order.
std::span<const HostScreenName> hostScreenNames() { return kHostScreenNames; }

// Can be called again without harm, as names already registered are passed over.
void installHostScreens() {
    for (const HostScreenName& entry : kHostScreenNames) {
        const QString name = QString::fromLatin1(entry.name);
        // An earlier registration wins, so a screen meant to replace one of these must be
        // registered before this runs.
        if (IsScreenRegistered(name)) continue;
        const QString caption = QString::fromLatin1(entry.caption);
        // The factory captures copies of both strings because the loop's locals are gone when it
        // is called. No dialog is built here; each call of the factory makes a new one without a
        // parent, leaving the unique_ptr its only owner.
        RegisterScreen(name, [name, caption] { return std::make_unique<HostScreen>(name, caption); });
    }
}

} // namespace tavrel
