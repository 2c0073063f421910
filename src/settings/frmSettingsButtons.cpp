// The buttons of the settings panel: pickers, look-ups, format builders and
// previews, code tables, interface maintenance, connection tests and the daily
// extract's log.
#include "settings/frmSettings.h"

#include "core/AccessLevels.h"
#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "core/StoredSecrets.h"
#include "core/modErrorHandling.h"
#include "core/modFileSystemFunctions.h"
#include "core/modStringFunctions.h"
#include "data/Connection.h"
#include "data/DE1.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "host/VersionDependencyValidator.h"
#include "inbound/frmInterfaceFileViewer.h"
#include "inbound/frmInterfaceGridView.h"
#include "inbound/modInterfaceAdmission.h"
#include "inbound/modInterfaceLabs.h"
#include "inbound/modPopulate.h"
#include "patients/frmMedStaffFindID.h"
#include "platform/ColorChooser.h"
#include "platform/UiSeam.h"
#include "settings/MonitorTranslateTableEditor.h"
#include "settings/SettingInput.h"
#include "settings/SettingValues.h"
#include "settings/SettingsNeighbours.h"
#include "settings/TranslateTableExchange.h"
#include "shell/MainMenuCommands.h"
#include "shell/modCallForms.h"
#include "startup/modConnect.h"
#include "startup/modLogin.h"
#include "startup/modSettings.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace tavrel {

namespace {

const QString kCRLF = QStringLiteral("\r\n");
const QString kXmlFilter = QStringLiteral("XML files (*.xml)");

// The feature whose maintenance level the reset of the translate tables asks.
const QString kResetFeature = QStringLiteral("ResetLabNames");

// Describes a staff look-up button: its tag, the category that lookUpStaff puts in
// gMedStaffFindMode, the key of the field that takes the chosen ID and the key of the label handed
// to StaffNameLookup. The strings are filled by position, so two swapped entries still compile.
struct StaffButton {
    const char* name;
    const char* category;
    const char* field;
    const char* label;
};
// A click on UnknownPhysicianID_btn, for example, searches in category D and puts the chosen ID in
// UnknownPhysicianID. Both writesNothing and btnSetting_Click loop over this table, so a new row
// needs no further branch, but its field and label must be declared in DeclareSettings.
constexpr StaffButton kStaffButtons[] = {
    {"UnknownPhysicianID_btn", "D", "UnknownPhysicianID", "UnknownPhysicianIDLabel"},
    {"DefaultDischargeRNID_btn", "N", "DefaultDischargeRNID", "DefaultDischargeRNIDLabel"},
};

// Ties a button to the combo it reads a parameter from and the format field it inserts that
// parameter into. IsFormatBuilder uses the builder column to tell these combos from ordinary
// settings.
struct BuilderButton {
    const char* name;
    const char* builder;
    const char* format;
};
// The previews of these formats are not driven by this table: btnSetting_Click has a branch of its
// own for each of them, so a new format needs a row here as well as a preview branch there.
constexpr BuilderButton kBuilderButtons[] = {
    {"NotesExportFileNameBuilder_btn", "NotesExportFileNameBuilder", "NotesExportFileNameFormat"},
    {"FlowsheetExportFileNameBuilder_btn", "FlowsheetExportFileNameBuilder", "FlowsheetExportFileNameFormat"},
    {"NoteHeaderTemplateUnsignedBuilder_btn", "NoteHeaderTemplateUnsignedBuilder", "NoteHeaderTemplateUnsigned"},
    {"NoteHeaderTemplateSignedBuilder_btn", "NoteHeaderTemplateSignedBuilder", "NoteHeaderTemplateSigned"},
};

// The table type is passed unchanged to ShowTranslationTable. It belongs to the tag, not to the
// position of the row here or of the button on the screen.
struct TranslateButton {
    const char* name;
    std::int32_t tableType;
};
// The screen order differs from the numbers: DeclareSettings places the toxicology buttons (3 and
// 4) before the medication level button (2). None of these tags is known to writesNothing, so a
// click passes MayWrite and then versionCheck before the table opens.
constexpr TranslateButton kTranslateButtons[] = {
    {"InterfaceSetupStandardLab", 0}, {"InterfaceSetupBloodGas", 1}, {"InterfaceSetupMedLevel", 2},
    {"InterfaceSetupToxSources", 3},  {"InterfaceSetupToxMap", 4},   {"InterfaceLabIgnoreTable", 5},
};

// After the tag come four setting keys in the order login, password, database, server, then the
// start of the failure message. All members are plain strings filled by position, so a swapped
// pair would compile and put the wrong value into a connection parameter.
struct ConnectionButton {
    const char* name;
    const char* login;
    const char* password;
    const char* database;
    const char* server;
    const char* failure;
    const char* place;   // the database, as a refusal names it
};
// A row serves the test button, its place among the buttons that write nothing, and the check in
// PasswordLeftForMovedConnection. The keys must match DeclareSettings exactly; they follow no
// common pattern, as VONeNICQServerName beside VONCommonLoginPassword shows.
constexpr ConnectionButton kConnectionButtons[] = {
    {"TestPelidraConnection", "PelidraDatabaseLogin", "PelidraDatabasePassword", "PelidraDatabaseName",
     "PelidraSQLServerName", "Connect to Pelidra database failed.  ", "Pelidra database"},
    {"VONTryConnection", "VONeNICQCommonLoginName", "VONCommonLoginPassword", "VONeNICQDatabaseName",
     "VONeNICQServerName", "Connect to Vermont Oxford eNICQ database failed.  ",
     "Vermont Oxford eNICQ database"},
    {"DailyExtractTryConnection", "DailyExtractSQLUser", "DailyExtractSQLPassword", "DailyExtractSQLDatabase",
     "DailyExtractSQLInstance", "Connect to Daily Extraction database failed.  ",
     "Daily Extraction database"},
};

// A colour button is itself the setting: its tag is also the key under which chooseColour stages
// the value. That is why these names have no _btn ending, unlike the buttons that stand beside a
// text field.
const QStringList kColourPickers{QStringLiteral("LowCriticalColor"),
                                 QStringLiteral("LowWarningColor"),
                                 QStringLiteral("HighWarningColor"),
                                 QStringLiteral("HighCriticalColor"),
                                 QStringLiteral("CorvantaMonitorsSelectedItemBackgroundColor"),
                                 QStringLiteral("CorvantaMonitorsInvalidItemBackgroundColor")};
// These lists only decide whether a folder dialog or a file dialog opens. The field to fill comes
// from the button's FieldKey property and is not derived from the tag.
const QStringList kFolderPickers{QStringLiteral("SQLServerReportsFolder_btn"), QStringLiteral("ServerUpdatePath_btn"),
                                 QStringLiteral("NotesExportFolder_btn"), QStringLiteral("FlowsheetExportFolder_btn")};
const QStringList kFilePickers{QStringLiteral("LogoFileName_btn"),          QStringLiteral("NoteFileName_btn"),
                               QStringLiteral("SignoutSheetFileName_btn"),  QStringLiteral("FlowsheetFileName_btn"),
                               QStringLiteral("LockoutScreenFileName_btn"), QStringLiteral("GrowthChartFileName_btn"),
                               QStringLiteral("NomogramName_btn"),          QStringLiteral("HelpFileLoc_btn")};

// The buttons that write nothing: they pick, look up, build or show, and
// change at most the fields on the panel, which Save then writes. The code
// tables open a screen that asks its own level. Every other button writes
// (or opens what writes) and asks the level of the settings' Save first, so
// that a button added tomorrow cannot forget it; some ask their own after.
bool writesNothing(const QString& name) {
    // These tags have no table of their own, so they are listed by name. A tag left out falls
    // through to false and merely has to pass MayWrite as well, so a forgotten entry errs on the
    // strict side. The two exports are listed because their output goes to a file the user picks.
    static const QStringList kViewing{
        QStringLiteral("NotesExportPreview"), QStringLiteral("FlowsheetExportPreview"),
        QStringLiteral("NoteHeaderTemplateUnsignedPreview"), QStringLiteral("NoteHeaderTemplateSignedPreview"),
        QStringLiteral("LabSetupBtn"), QStringLiteral("LabPanelBtn"), QStringLiteral("CodeSystemBtn"),
        QStringLiteral("InterfaceExportLabNames"), QStringLiteral("InterfaceExportMonitorTranslateTable"),
        QStringLiteral("DailyExtractViewLog")};
    if (kViewing.contains(name) || kColourPickers.contains(name) || kFolderPickers.contains(name) ||
        kFilePickers.contains(name))
        return true;
    for (const StaffButton& b : kStaffButtons)
        if (name == QLatin1String(b.name)) return true;
    for (const BuilderButton& b : kBuilderButtons)
        if (name == QLatin1String(b.name)) return true;
    for (const ConnectionButton& b : kConnectionButtons)
        if (name == QLatin1String(b.name)) return true;
    return false;
}

// Whether the setting holds on the screen what the database holds: nothing
// typed or staged over it since it was read.
bool keptAsStored(const QString& key) {
    // MoveToSetting places this shared recordset on the row of the key, and the field is read from
    // that row. The next look-up moves it again, so the field must be used before another setting
    // is sought.
    Recordset& settings = SettingsRecordset();
    // A key without a row counts as unchanged, since there is no stored value that could differ
    // from the screen.
    if (!MoveToSetting(key)) return true;
    const Field& value = settings[QStringLiteral("CurrentValue")];
    // Both sides are compared as text, so a number and the same number held as a string are equal.
    // A value that was changed and then set back to what it was also counts as kept.
    return VbText(value.Value()) == VbText(value.OriginalValue());
}

// Whether the stored password of the setting was stored for the place.
bool storedPasswordIsFor(const QString& passwordKey, const QString& server, const QString& database,
                         const QString& login) {
    // The entry is found by its password key alone. A password with no entry yields false, which
    // makes testConnection ask for a password instead of sending the stored one.
    for (const StoredSecretConnection& c : StoredSecretConnections())
        if (passwordKey == QLatin1String(c.password))
            return StoredPasswordIsFor(DE1().CNN1, c, server, database, login);
    return false;
}

const QString kPasswordForChangedServer =
    QStringLiteral("The server, database or login differs from the one the stored password is for, which is "
                   "sent only there.  Type the password to test with (leave it empty to test without one):");

// Reads what the control shows now, saved or not. A missing control and a control of another kind
// raise different errors. The function ends in raiseError without a return value, so that call
// must not come back.
QString text(QWidget* control) {
    if (auto* input = qobject_cast<SettingInput*>(control)) return input->text();
    if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentText();
    if (!control) raiseError(err::ObjectVariableNotSet);
    raiseError(err::TypeMismatch);
}

// Writes to text inputs only. A combo box, or the null of a key that was not found, raises
// ObjectVariableNotSet.
void setText(QWidget* control, const QString& value) {
    auto* input = qobject_cast<SettingInput*>(control);
    if (!input) raiseError(err::ObjectVariableNotSet);
    input->setText(value);
}

} // namespace

// Ignores case, whereas btnSetting_Click compares button tags exactly.
bool frmSettings::IsFormatBuilder(const QString& key) {
    for (const BuilderButton& b : kBuilderButtons)
        if (key.compare(QLatin1String(b.builder), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Turns a click into an action: the tag selects the branch, and FieldKey names the field a folder
// or file picker fills. Each branch returns, so at most one action runs per click. The index is
// checked against the range and against an empty slot before the button is touched.
void frmSettings::btnSetting_Click(int index) {
    if (index < 0 || index >= static_cast<int>(btnSetting.size()) || !btnSetting[index])
        raiseError(err::SubscriptOutOfRange, QStringLiteral("btnSetting"));
    const QString name = btnSetting[index]->property("Tag").toString();
    const QString fieldKey = btnSetting[index]->property("FieldKey").toString();
    // This stands before the dispatch so that it covers every branch below. Purges, imports and
    // the factory reset then ask for a level of their own on top.
    if (!writesNothing(name) && !MayWrite(*this)) return;

    if (kColourPickers.contains(name)) return chooseColour(name);
    for (const StaffButton& b : kStaffButtons)
        if (name == QLatin1String(b.name))
            return lookUpStaff(QString::fromLatin1(b.category), QString::fromLatin1(b.field),
                               QString::fromLatin1(b.label));
    if (kFolderPickers.contains(name)) return chooseFolder(fieldKey);
    if (kFilePickers.contains(name)) return chooseFile(fieldKey);
    for (const BuilderButton& b : kBuilderButtons)
        if (name == QLatin1String(b.name))
            return insertFormatToken(QString::fromLatin1(b.builder), QString::fromLatin1(b.format));
    if (name == QLatin1String("NotesExportPreview"))
        return previewFileName(QStringLiteral("NotesExportFolder"), QStringLiteral("NotesExportFileNameFormat"),
                               QStringLiteral("NotesExportFileFormat"));
    if (name == QLatin1String("FlowsheetExportPreview"))
        return previewFileName(QStringLiteral("FlowsheetExportFolder"), QStringLiteral("FlowsheetExportFileNameFormat"),
                               QStringLiteral("FlowsheetExportFileFormat"));
    if (name == QLatin1String("NoteHeaderTemplateUnsignedPreview"))
        return previewHeader(QStringLiteral("NoteHeaderTemplateUnsigned"));
    if (name == QLatin1String("NoteHeaderTemplateSignedPreview"))
        return previewHeader(QStringLiteral("NoteHeaderTemplateSigned"));
    if (name == QLatin1String("LabSetupBtn")) return openCodeTable(QStringLiteral("labcodesetup"));
    if (name == QLatin1String("LabPanelBtn")) return openCodeTable(QStringLiteral("labpanelsetup"));
    if (name == QLatin1String("CodeSystemBtn")) return openCodeTable(QStringLiteral("codesystemsetup"));
    if (name == QLatin1String("InterfacePurgeUnprocessed")) return purgeUnprocessed();
    if (name == QLatin1String("CorvantaADTPurgeInternal")) return purgeStaging(true);
    if (name == QLatin1String("CorvantaLabPurgeInternal")) return purgeStaging(false);
    for (const TranslateButton& b : kTranslateButtons)
        if (name == QLatin1String(b.name)) {
            // The return stands outside this condition on purpose. When the version check fails,
            // its message has already been shown, and falling through would add the one about a
            // button without functionality.
            if (versionCheck(name)) openTranslateTable(b.tableType);
            return;
        }
    if (name == QLatin1String("InterfaceSetupMonitors")) {
        if (versionCheck(name)) openMonitorTranslateTable();
        return;
    }
    if (name == QLatin1String("MDMSetupDocTypes")) {
        if (versionCheck(name)) openDocumentTypes();
        return;
    }
    // Unlike the set-up buttons above, exports and imports are not wrapped in versionCheck here,
    // because both methods call it themselves as their first step.
    if (name == QLatin1String("InterfaceExportLabNames")) return exportTranslateTable(false);
    if (name == QLatin1String("InterfaceExportMonitorTranslateTable")) return exportTranslateTable(true);
    if (name == QLatin1String("InterfaceImportLabNames")) return importTranslateTable(false);
    if (name == QLatin1String("InterfaceImportMonitorTranslateTable")) return importTranslateTable(true);
    if (name == QLatin1String("InterfaceDefaultLabnames")) return factoryReset();
    for (const ConnectionButton& b : kConnectionButtons)
        if (name == QLatin1String(b.name)) return testConnection(name);
    if (name == QLatin1String("DailyExtractViewLog")) return viewDailyExtractLog();
    if (name == QLatin1String("DailyExtractResetLastDay")) return retryDailyExtract();
    // Reached by a tag that no branch knows, for example a button declared in DeclareSettings
    // without a handler here.
    MsgBox(QStringLiteral("This button has no functionality: ") + name, vbOKOnly);
}

// ---- pickers and look-ups -----------------------------------------------------------------

void frmSettings::chooseColour(const QString& key) {
    // The dialog starts on the colour last chosen in it, not on the stored one.
    unsigned rgb = mDialogColour;
    // On cancel nothing changes: neither the remembered dialog colour nor the setting.
    if (!ChooseColor(rgb)) return;
    mDialogColour = rgb;
    QWidget* button = FindSettingControl(key);
    if (!button) return;
    // The colour is kept as a signed 32-bit number. It is only staged at this point; Save writes
    // it.
    StageSetting(key, static_cast<std::int32_t>(rgb));
    colourButton(key);
}

void frmSettings::lookUpStaff(const QString& category, const QString& fieldKey, const QString& labelKey) {
    // The finder takes no arguments: the mode goes in through this global and the chosen ID comes
    // back in gFindResultID.
    gMedStaffFindMode = category;
    // A finder that cannot open must not hand back an earlier choice.
    gFindResultID.clear();
    ShowRegisteredScreen(QStringLiteral("frmMedStaffFindID"));
    // Without a choice the field and its name label stay as they were.
    if (gFindResultID.isEmpty()) return;
    setText(FindSettingControl(fieldKey), gFindResultID);
    // The name has to be looked up again with the new ID, or the label would still show the person
    // chosen before.
    StaffNameLookup(gFindResultID, category, labelKey);
}

void frmSettings::chooseFolder(const QString& fieldKey) {
    const QString folder = ui().GetExistingDirectory({QStringLiteral("Select a folder"), QString(), QString()});
    if (folder.isEmpty()) return;
    // Qt returns paths with forward slashes, so on Windows C:/Reports is put in the field as
    // C:\Reports.
    setText(FindSettingControl(fieldKey), QDir::toNativeSeparators(folder));
}

void frmSettings::chooseFile(const QString& fieldKey) {
    QWidget* field = FindSettingControl(fieldKey);
    const QString path = text(field).replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    // The dialog starts on the file named in the field if it exists, otherwise at C:\*. The same
    // member is the starting point of the translate table export and import, so it moves for them
    // too, even if this dialog is then cancelled.
    mDialogFileName = QFileInfo(path).isFile() ? path : QStringLiteral("C:\\*");
    const QString chosen = ui().GetOpenFileName({QString(), mDialogFileName, QStringLiteral("All files (*)")});
    if (chosen.isEmpty()) return;
    mDialogFileName = chosen;
    setText(field, QDir::toNativeSeparators(chosen));
}

// Inserts the parameter chosen in the builder combo into the format, wrapped in percent signs.
// With the format AB_CD, the cursor at 2 and the parameter X, the result is AB%X%_CD.
void frmSettings::insertFormatToken(const QString& builderKey, const QString& formatKey) {
    auto* format = qobject_cast<SettingInput*>(FindSettingControl(formatKey));
    if (!format || !format->lineEdit()) raiseError(err::ObjectVariableNotSet, formatKey);
    const QString token = u'%' + text(FindSettingControl(builderKey)) + u'%';
    QLineEdit* line = format->lineEdit();
    const QString current = line->text();
    // The position must be read before setText, which moves the cursor of a QLineEdit to the end.
    // It is restored afterwards, so the cursor ends up in front of the new token and a second
    // insertion lands before the first.
    const int pos = line->cursorPosition();
    line->setText(current.left(pos) + token + current.mid(pos));
    line->setCursorPosition(pos);
}

void frmSettings::previewFileName(const QString& folderKey, const QString& formatKey, const QString& typeKey) {
    // The sample is built from the text on the panel, so a format can be tried before it is saved.
    // An empty optional means that no sample can be made, which is reported instead of showing a
    // path with a gap.
    const std::optional<QString> sample =
        SettingsGenerateSample(text(FindSettingControl(formatKey)), 0, true);
    if (!sample) {
        MsgBox(QStringLiteral("Format samples are not available in this version."), vbOKOnly);
        return;
    }
    MsgBox(ExportFilePath(text(FindSettingControl(folderKey)), *sample, text(FindSettingControl(typeKey))), vbOKOnly);
}

// Works like previewFileName, but passes false as the last argument and shows the sample alone,
// without a folder or file type.
void frmSettings::previewHeader(const QString& formatKey) {
    const std::optional<QString> sample = SettingsGenerateSample(text(FindSettingControl(formatKey)), 0, false);
    if (!sample) {
        MsgBox(QStringLiteral("Format samples are not available in this version."), vbOKOnly);
        return;
    }
    MsgBox(*sample, vbOKOnly);
}

void frmSettings::openCodeTable(const QString& tableKey) {
    // Must be set before the screen opens: three buttons share frmCodesHeader, which is opened by
    // name alone, and this global tells it which table to show.
    gCodeTableKey = tableKey;
    ShowRegisteredScreen(QStringLiteral("frmCodesHeader"));
}

// ---- interface maintenance ----------------------------------------------------------------

bool frmSettings::mayMaintain(const QString& feature) {
    // Level 4 is the lowest that passes; level 3 is refused with a message. Callers have nothing
    // left to report and simply return.
    if (GetAccessLevel(feature, false, false, false) >= 4) return true;
    RefuseByLevel(feature);
    return false;
}

// Returns true only if the validator says so; the flag starts as false, so a check that sets
// nothing refuses. Whenever the result is false, a message has already been shown.
bool frmSettings::versionCheck(const QString& buttonName) {
    VersionDependencyValidator validator;
    bool valid = false;
    validator.ValidateDependencies(2, 3, SharedConnectionString(), valid);
    if (valid) return true;
    bool hasError = false;
    validator.HasError(hasError);
    if (hasError) {
        QString error;
        validator.GetErrorText(error);
        MsgBox(QStringLiteral("Error: ") + kCRLF + error, vbOKOnly);
    } else if (buttonName == QLatin1String("InterfaceExportMonitorTranslateTable")) {
        MsgBox(QStringLiteral("Could not validate version dependencies.  This should not have happened, please "
                              "contact Corvanta for support."),
               vbOKOnly);
    } else {
        MsgBox(QStringLiteral("Could not validate version dependences.  This should not have happend, please contact "
                              "Corvanta for support."),
               vbOKOnly);
    }
    return false;
}

void frmSettings::purgeUnprocessed() {
    // Who may not purge is told so before being asked to confirm.
    if (!mayMaintain(QStringLiteral("PurgeUnprocessed"))) return;
    const QString question =
        QStringLiteral("!!!WARNING!!!") + kCRLF +
        QStringLiteral("This method will purge all unprocessed messages from the Interface's queue.  This is "
                       "IRREVERSIBLE!") +
        kCRLF + QStringLiteral("You should not do this unless directed by one of Corvanta's Support specialist.") +
        kCRLF + kCRLF + QStringLiteral("Do you want to continue?");
    if (MsgBox(question, vbYesNo, QStringLiteral("WARNING")) != vbYes) return;
    if (PurgeUnprocessed())
        MsgBox(QStringLiteral("Purge Completed successfully!"), vbOKOnly);
    else
        MsgBox(QStringLiteral("Purge Failed! This should not of happened, please contact Corvanta for support."),
               vbOKOnly);
}

// The flag selects the feature whose level is asked, the question and the purge itself. All three
// must refer to the same table, or the user would confirm one purge and start the other.
void frmSettings::purgeStaging(bool admissions) {
    if (!mayMaintain(admissions ? QStringLiteral("PurgeInternalADTTable") : QStringLiteral("PurgeInternalLabTable")))
        return;
    const QString question =
        admissions ? QStringLiteral("You are about to purge the pending interface admission information.  These "
                                    "cannot be recovered!  This is usually done in consultation with Corvanta "
                                    "Technical Support.")
                   : QStringLiteral("You are about to purge all pending interface lab results.  These cannot be "
                                    "recovered!  This is usually done in consultation with Corvanta Technical "
                                    "Support.");
    if (MsgBox(question + kCRLF + QStringLiteral("Do you wish to proceed?"), vbYesNo) != vbYes) return;
    const bool done = admissions ? PurgeInternalADTTable(false) : PurgeInternalLabTable(false);
    if (done)
        MsgBox(QStringLiteral("Purge was successful!"), vbOKOnly);
    else
        MsgBox(QStringLiteral("Purge failed! This should not have happened, please contact Corvanta."), vbOKOnly);
}

void frmSettings::openTranslateTable(std::int32_t tableType) { ShowTranslationTable(tableType); }

void frmSettings::openMonitorTranslateTable() {
    MonitorTranslateTableEditor editor;
    editor.ShowEditor();
    // Runs as soon as the editor returns, whether or not anything was changed in it.
    SetLastORUTransTableUpdate();
}

// The types are maintained at the settings' own level.
void frmSettings::openDocumentTypes() {
    ShowRegisteredScreenAtLevel(QStringLiteral("frmInterfaceDocTypesGrid"), HandedAccessLevel(*this));
}

void frmSettings::exportTranslateTable(bool monitors) {
    const QString button =
        monitors ? QStringLiteral("InterfaceExportMonitorTranslateTable") : QStringLiteral("InterfaceExportLabNames");
    // Checked before the file dialog, so that nobody picks a file for an export that cannot run.
    if (!versionCheck(button)) return;
    const QString file = ui().GetSaveFileName({QString(), mDialogFileName, kXmlFilter});
    if (file.trimmed().isEmpty()) return;
    mDialogFileName = file;
    // The old file is replaced only once the new one is complete, so it is not deleted here.
    if (QFileInfo::exists(file) &&
        MsgBox(QStringLiteral("Do you want to overwrite ") + file, vbYesNo, QStringLiteral("Overwrite?")) != vbYes)
        return;
    TranslateTableExchange exchange;
    bool succeeded = false;
    // The two exports report differently: the monitor table sets the flag passed to it, the lab
    // table returns its result. Both end in succeeded.
    if (monitors)
        exchange.ExportMonitorTranslateTable(file, succeeded);
    else
        succeeded = exchange.ExportTranslateTable(file);
    if (succeeded) {
        MsgBox(QStringLiteral("Export was successful!"), vbOKOnly);
        return;
    }
    QString error;
    // The error text belongs to this exchange object, so it has to be fetched from the one that
    // ran the export.
    exchange.GetLastError(error);
    MsgBox(QStringLiteral("Export failed for ") + file + kCRLF + QStringLiteral("Error: ") + error, vbCritical,
           QStringLiteral("Export Failed"));
}

void frmSettings::importTranslateTable(bool monitors) {
    const QString button =
        monitors ? QStringLiteral("InterfaceImportMonitorTranslateTable") : QStringLiteral("InterfaceImportLabNames");
    if (!versionCheck(button)) return;
    // An import replaces a whole translate table: data maintenance.
    if (GetAccessLevel(button, false, false, false) < 2) {
        RefuseByLevel(button);
        return;
    }
    const QString file = ui().GetOpenFileName({QString(), mDialogFileName, kXmlFilter});
    if (file.isEmpty()) return;
    mDialogFileName = file;
    TranslateTableExchange exchange;
    QString warnings;
    bool succeeded = false;
    // Only the lab import is given the user's ID.
    if (monitors)
        exchange.ImportMonitorTranslateTable(file, warnings, succeeded);
    else
        exchange.ImportTranslateTable(file, warnings, gUserID, succeeded);
    // An import can succeed and still have warnings. They are then shown in the viewer in place of
    // the success message; without warnings the short message is enough.
    if (succeeded && !warnings.isEmpty()) {
        frmInterfaceFileViewer viewer;
        viewer.txtMsg->setPlainText(warnings);
        viewer.setWindowTitle(QStringLiteral("Import Warnings and Errors"));
        ui().ShowModal(viewer);
    } else if (succeeded) {
        MsgBox(QStringLiteral("Import was successful!"), vbOKOnly);
    } else {
        QString error;
        exchange.GetLastError(error);
        MsgBox(QStringLiteral("Import failed for ") + file + kCRLF + QStringLiteral("Error: ") + error, vbCritical,
               QStringLiteral("Import Failed"));
    }
    // Runs after a failed monitor import as well as a successful one, but not after a refusal or a
    // cancelled dialog, which return earlier.
    if (monitors) SetLastORUTransTableUpdate();
}

void frmSettings::factoryReset() {
    if (!mayMaintain(kResetFeature)) return;
    if (MsgBox(QStringLiteral("This will reset ALL translate tables to the factory defaults.") + kCRLF +
                   QStringLiteral("Are you sure you want to do this?"),
               vbYesNo) != vbYes)
        return;
    if (ResetLabNames()) {
        // Recorded only after the reset has succeeded, with the ID of the user who did it. A
        // declined or failed reset leaves no such entry.
        WritePurgeRecord(QStringLiteral("Reset the lab translate tables to the factory defaults by manual reset done by ") +
                         gUserID);
        MsgBox(QStringLiteral("Reset completed successfully!"), vbOKOnly);
    } else {
        MsgBox(QStringLiteral("Reset failed!  This should not of happened.  Please contact Corvanta for support."),
               vbOKOnly);
    }
}

// ---- connection tests and the daily extract -----------------------------------------------

QString frmSettings::PasswordLeftForMovedConnection() {
    // A stored password belongs to the server, database and login it was
    // stored with: saved beside another, it would be sent there.
    for (const ConnectionButton& row : kConnectionButtons) {
        const QString passwordKey = QString::fromLatin1(row.password);
        // One changed part is enough. If the server goes from A to B while database and login
        // stay, the place has moved, and a stored password that is not empty and was left alone is
        // reported.
        const bool moved = !keptAsStored(QString::fromLatin1(row.server)) ||
                           !keptAsStored(QString::fromLatin1(row.database)) ||
                           !keptAsStored(QString::fromLatin1(row.login));
        if (moved && keptAsStored(passwordKey) && !settingText(passwordKey).isEmpty())
            return QStringLiteral("The server, database or login of the %1 was changed, but its password (%2) is the "
                                  "one stored for the former.  Type the password again, or clear it; nothing was "
                                  "saved.")
                .arg(QString::fromLatin1(row.place), passwordKey);
    }
    // An empty result means that no connection has a password left over from another place. The
    // first one that does ends the loop, so one message names one connection.
    return {};
}


void frmSettings::testConnection(const QString& buttonName) {
    const ConnectionButton* row = nullptr;
    for (const ConnectionButton& b : kConnectionButtons)
        if (buttonName == QLatin1String(b.name)) row = &b;
    if (!row) return;
    try {
        // Brings the text on the panel into the settings first, because settingText and
        // keptAsStored read from there. If that fails, no test is made.
        if (!ApplyPanel()) return;
        const QString passwordKey = QString::fromLatin1(row->password);
        QString password = settingText(passwordKey);
        // A stored password goes only to the server (and port), database and
        // login it was stored with; elsewhere only one typed for the test goes.
        // The place is the stored one only while the panel shows it and the
        // password was stored for it (a place moved in the data is not).
        const QString server = settingText(QString::fromLatin1(row->server));
        const QString database = settingText(QString::fromLatin1(row->database));
        const QString login = settingText(QString::fromLatin1(row->login));
        const bool storedPlace = keptAsStored(QString::fromLatin1(row->server)) &&
                                 keptAsStored(QString::fromLatin1(row->database)) &&
                                 keptAsStored(QString::fromLatin1(row->login)) &&
                                 storedPasswordIsFor(passwordKey, server, database, login);
        // An untouched place with its own password goes ahead without a question. A changed server
        // with the stored password still in the field asks. A password typed on the panel, or an
        // empty one, is used as it is.
        if (!storedPlace && keptAsStored(passwordKey) && !password.isEmpty()) {
            const std::optional<QString> typed = ui().InputSecret(kPasswordForChangedServer, QStringLiteral("Connection Test"));
            // Cancelling ends the test. An empty entry is different: it goes on and connects
            // without a password.
            if (!typed) return;
            password = *typed;
        }
        // Each value is its own connection parameter: none can add or change another.
        const ConnectionParams params = ServerLineParams(server, database, login, password);
        {
            // The inner block ends the life of the test connection before the message appears, so
            // it is not held open while the box waits.
            Connection test;
            test.Open(params);
        }
        MsgBox(QStringLiteral("Connection test successful."), vbOKOnly);
    } catch (...) {
        // Has to be called inside the handler, since it describes the exception being handled. The
        // row cannot be null here: that was settled before the try.
        const RuntimeError e = CurrentRuntimeError(QStringLiteral("frmSettings"));
        MsgBox(QString::fromLatin1(row->failure) + QString::number(e.number()) + QStringLiteral("  ") + e.description(),
               vbOKOnly);
    }
}

void frmSettings::viewDailyExtractLog() {
    Recordset rs;
    rs.setActiveConnection(&DE1().CNN1);
    rs.setCursorType(adOpenForwardOnly);
    rs.setLockType(adLockReadOnly);
    // An entry without a moment is the oldest, as the extract's own server sorts it.
    rs.Open(QStringLiteral("select EntryDateTime, EntryText from DailyExtractLog order by EntryDateTime desc nulls "
                           "last, EntryID desc"));
    QString log;
    if (!rs.eof()) {
        // Entries are added in the order of the query, so the newest stands at the top. Each one
        // is its moment, a colon and its text.
        for (; !rs.eof(); rs.MoveNext())
            log = JoinWithNewLine(log, NullToDate(rs[QStringLiteral("EntryDateTime")].Value())
                                               .toString(QStringLiteral("MM/dd/yy HH:mm:ss")) +
                                           QStringLiteral(": ") +
                                           NullToString(rs[QStringLiteral("EntryText")].Value()));
    } else {
        log = QStringLiteral("NOTHING IN LOG");
    }
    // Closed before the viewer opens, so the log is not held open while the user reads it.
    rs.Close();
    frmInterfaceFileViewer viewer;
    viewer.txtMsg->setPlainText(log);
    viewer.setWindowTitle(QStringLiteral("Daily Extract Log"));
    ui().ShowModal(viewer);
}

void frmSettings::retryDailyExtract() {
    if (MsgBox(QStringLiteral("Are you sure you want to retry the last transmission?"), vbYesNo) != vbYes) return;
    // Nothing is sent here; the step only removes the row DailyExtractLastDay. The number of
    // deleted rows is ignored, so the message is the same when there was no such row.
    ExecuteSQLCount(QStringLiteral("DELETE FROM InterfaceSettings WHERE OptionField = 'DailyExtractLastDay'"));
    MsgBox(QStringLiteral("Reset Completed."), vbOKOnly);
}

} // namespace tavrel
