// The dependent enabling of the panel's fields and the events of its check
// boxes, drop-downs and one-line text fields.
#include "settings/frmSettings.h"

#include "core/ConfigItem.h"
#include "core/SiteSettingKinds.h"
#include "core/Globals.h"
#include "core/QXLICLInterop.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "platform/UiSeam.h"
#include "platform/WindowsColor.h"
#include "settings/SettingInput.h"
#include "settings/SettingValues.h"
#include "settings/SettingsNeighbours.h"
#include "shell/MainMenuCommands.h"
#include "startup/modSettingsExt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>

namespace tavrel {

namespace {

const QString kErrorMessage = QStringLiteral("Error Message");

// One list serves both the RangeChecking click, which enables or disables these buttons, and the
// building of General\Main, which paints them through colourButton.
const QStringList kColourButtons{QStringLiteral("LowCriticalColor"), QStringLiteral("LowWarningColor"),
                                 QStringLiteral("HighWarningColor"), QStringLiteral("HighCriticalColor")};
// AuditIntegrity is available only while at least one of these three is on; both the click rules
// and the section rules test the list that way.
const QStringList kAuditKeys{QStringLiteral("AuditTrailOn"), QStringLiteral("AuditTrailInsertOn"),
                             QStringLiteral("AuditViewCopyPrint")};
// The switch PelidraEnabled is left out on purpose of this list: the list is disabled as a whole,
// and the switch has to stay usable to turn it on again.
const QStringList kPelidraFields{QStringLiteral("PelidraEXEPath"),        QStringLiteral("PelidraEXEStartIn"),
                                 QStringLiteral("PelidraSQLServerName"),  QStringLiteral("PelidraDatabaseName"),
                                 QStringLiteral("PelidraDatabaseLogin"),  QStringLiteral("PelidraDatabasePassword"),
                                 QStringLiteral("TestPelidraConnection"), QStringLiteral("FHHUsePelidraDB")};
const QStringList kSigningPINFields{QStringLiteral("SigningPINMinLength"), QStringLiteral("SigningPINMaxLength"),
                                    QStringLiteral("SigningPINAlphaNumeric"), QStringLiteral("SigningPINCaseSensitive"),
                                    QStringLiteral("SigningPINSpecialChar")};
// The file name builder appears here as a setting key, but its push button is a separate control
// found by another name. That is why followWithButton, and not a plain loop over the list, handles
// these fields.
const QStringList kFlowsheetExportFields{QStringLiteral("FlowsheetExportFolder"),
                                         QStringLiteral("FlowsheetExportFileNameFormat"),
                                         QStringLiteral("FlowsheetExportFileNameBuilder"),
                                         QStringLiteral("FlowsheetExportFileFormat"),
                                         QStringLiteral("FlowsheetExportPreview")};
const QStringList kNoteExportFields{QStringLiteral("NotesExportFolder"), QStringLiteral("NotesExportFileNameFormat"),
                                    QStringLiteral("NotesExportFileNameBuilder"), QStringLiteral("NotesExportFileFormat"),
                                    QStringLiteral("NotesExportPreview")};
const QStringList kMDMNewIDFields{QStringLiteral("MDMAllowNewMRN"), QStringLiteral("MDMAllowNewActNum"),
                                  QStringLiteral("MDMAllowNewSecondaryID")};
const QStringList kInfoButtonFields{QStringLiteral("DiagnosesCodeSystem"), QStringLiteral("BaseURL"),
                                    QStringLiteral("InfoButtonText"),      QStringLiteral("LabSetupBtn"),
                                    QStringLiteral("LabPanelBtn"),         QStringLiteral("CodeSystemBtn")};
// Used only when the section is built. A click on UseVONModule goes through SetSectionEnabled
// instead, so a field added to the section belongs in this list too if it is to start out
// disabled.
const QStringList kVONFields{QStringLiteral("VONCenterNumber"),           QStringLiteral("VONDefaultMonthsForLog"),
                             QStringLiteral("VONUseExpanded"),            QStringLiteral("VONAssumeTempsInFarenheit"),
                             QStringLiteral("VONSearchForROP"),           QStringLiteral("VONeNICQServerName"),
                             QStringLiteral("VONeNICQDatabaseName"),      QStringLiteral("VONeNICQCommonLoginName"),
                             QStringLiteral("VONCommonLoginPassword"),    QStringLiteral("VONTryConnection")};
// As with the list above, the build rule names the fields one by one while a click on
// DailyExtractEnabled switches the whole section.
const QStringList kDailyExtractFields{
    QStringLiteral("DailyExtractRunTime"),       QStringLiteral("DailyExtractViewLog"),
    QStringLiteral("DailyExtractSQLInstance"),   QStringLiteral("DailyExtractSQLDatabase"),
    QStringLiteral("DailyExtractSQLUser"),       QStringLiteral("DailyExtractSQLPassword"),
    QStringLiteral("DailyExtractSQLTableName"),  QStringLiteral("DailyExtractSQLDateColumnName"),
    QStringLiteral("DailyExtractXMLColumnName"), QStringLiteral("DailyExtractTryConnection"),
    QStringLiteral("DailyExtractResetLastDay")};

// Each control carries its setting key in the dynamic property "Tag". A null object or one without
// the property gives an empty string, which matches no rule.
QString tagOf(const QObject* o) { return o ? o->property("Tag").toString() : QString(); }

} // namespace

// ---- helpers ------------------------------------------------------------------------------

QCheckBox* frmSettings::checkBox(const QString& key) const {
    // The cast gives null both for a missing control and for one that is not a check box. Either
    // raises an error naming the key, so callers may use the result without testing it.
    auto* box = qobject_cast<QCheckBox*>(FindSettingControl(key));
    if (!box) raiseError(err::ObjectVariableNotSet, key);
    return box;
}

// Sets a box from code. With runRules the box's own rules follow as if the user had clicked it;
// without, the value changes silently. A value the box already has runs nothing in either case,
// which also ends chains of boxes that set one another.
void frmSettings::setBoxValue(QCheckBox* box, bool checked, bool runRules) {
    // Like a check box of the designer: only a change of value raises the click.
    if (box->isChecked() == checked) return;
    if (!runRules) {
        // The flag makes ckbSetting_Click return at once should the change reach it. It is cleared
        // again here because the handler clears it only if it was called; left standing, it would
        // swallow the user's next click.
        IgnoreCheckClick = true;
        box->setChecked(checked);
        IgnoreCheckClick = false;
        return;
    }
    box->setChecked(checked);
    // The handler is told an index, so the box is looked up in the array first. Slot 0 is passed
    // over, and a box that is not in the array changes without rules.
    for (std::size_t i = 1; i < ckbSetting.size(); ++i)
        if (ckbSetting[i] == box) {
            ckbSetting_Click(static_cast<int>(i));
            return;
        }
}

// Replays the click of a box in its present state, without changing it, so that a newly built
// section gets the same enabling as after a real click.
void frmSettings::runClickRules(const QString& key) {
    QCheckBox* box = checkBox(key);
    // While this is true, the click rules write no other settings. The rollback restores the
    // earlier value on each way out, also when a rule raises an error.
    const QScopedValueRollback<bool> replaying(mReplayingClickRules, true);
    for (std::size_t i = 1; i < ckbSetting.size(); ++i)
        if (ckbSetting[i] == box) {
            ckbSetting_Click(static_cast<int>(i));
            return;
        }
}

void frmSettings::followWithButton(const QStringList& keys, const QString& buttonName, bool enabled) {
    for (const QString& key : keys) SetSettingEnabled(key, enabled);
    const int at = FindSettingButton(buttonName);
    // A negative index means that no such button was found. The fields above have already been
    // switched when this error is raised.
    if (at < 0 || !btnSetting[at]) raiseError(err::ObjectVariableNotSet, buttonName);
    btnSetting[at]->setEnabled(enabled);
}

void frmSettings::colourButton(const QString& key) {
    QWidget* button = FindSettingControl(key);
    if (!button) raiseError(err::ObjectVariableNotSet, key);
    // A key without a site setting, or a value that cannot be read as a number, gives colour 0 and
    // raises no error.
    const unsigned rgb = static_cast<unsigned>(
        FindSiteSetting(key) ? ReadSettingNumber(*FindSiteSetting(key), VbText(ConfigItem(key))).value_or(0) : 0);
    const QColor back = WindowsColor(rgb);
    // A new style sheet would give the button the application's font; it keeps the panel's.
    const QFont font = button->font();
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: rgb(0,0,0); "
                                         "border: 1px solid rgb(40,80,120); }")
                              .arg(back.name()));
    // Must come after the style sheet is set, since the style sheet is what would replace the font
    // saved above.
    button->setFont(font);
    // The number as stored is kept beside the painted colour, so the setting's value need not be
    // worked back from the style sheet.
    button->setProperty("BackColor", rgb);
}

// Looks up one member of staff by ID and category and returns whether a row was found. The row
// stays open in the shared WorkRecordset, so a caller must read it before anything else uses that
// recordset.
bool frmSettings::OpenStaffRow(const QString& id, const QString& category) {
    if (WorkRecordset->isOpen()) WorkRecordset->Close();
    WorkRecordset->setSource(
        QStringLiteral("Select FirstName, MiddleName, LastName, MedicalGroupID, Active from MedicalStaff where "
                       "MedicalStaffID = $1 and StaffCategory = $2"));
    // The values are bound by position: id fills $1 and category fills $2, so the order of this
    // list must match the query text.
    WorkRecordset->Open(WorkRecordset->Source(), {id, category});
    return !WorkRecordset->eof();
}

// Shows the name belonging to a staff ID in the given label and returns whether the ID exists in
// that category. An unknown ID empties the label, so no earlier name is left beside it.
bool frmSettings::StaffNameLookup(const QString& id, const QString& category, const QString& labelKey) {
    auto* label = qobject_cast<QLabel*>(FindSettingControl(labelKey));
    if (!label) raiseError(err::ObjectVariableNotSet, labelKey);
    if (!OpenStaffRow(id, category)) {
        label->setText(QString());
        return false;
    }
    Recordset& rs = *WorkRecordset;
    const QString middle = NullToString(rs[QStringLiteral("MiddleName")].Value());
    // The gap holds the middle name with a blank on either side, or a single blank if there is
    // none: "Ann", "", "Lee" gives "Ann Lee", and "Ann", "B", "Lee" gives "Ann B Lee". A null
    // middle name is meant to count as empty.
    const QString gap = middle.isEmpty() ? QStringLiteral(" ") : QStringLiteral(" ") + middle + QStringLiteral(" ");
    label->setText(NullToString(rs[QStringLiteral("FirstName")].Value()) + gap +
                   NullToString(rs[QStringLiteral("LastName")].Value()));
    return true;
}

// ---- check-box click rules ----------------------------------------------------------------

void frmSettings::ckbSetting_Click(int index) {
    if (IgnoreCheckClick) {
        // The flag is good for one call only: it is used up here, so that the next click runs its
        // rules again.
        IgnoreCheckClick = false;
        return;
    }
    if (index < 0 || index >= static_cast<int>(ckbSetting.size()) || !ckbSetting[index])
        raiseError(err::SubscriptOutOfRange, QStringLiteral("ckbSetting"));
    QCheckBox* clicked = ckbSetting[index];
    // The state is read once, after the box has changed. Branches that put the box back do not
    // update it, so code added after them must not take it for the current value.
    const bool state = clicked->isChecked();
    const QString key = tagOf(clicked);

    // The interface sections answer to the interface switch first.
    const auto gated = [&] {
        // With the interface switched off the section is disabled whatever the clicked box says,
        // and no key is passed along.
        if (!settingIsTrue(QStringLiteral("UseCorvantaInterface"))) {
            SetSectionEnabled(false, QString());
            return false;
        }
        SetSectionEnabled(state, key);
        // True means only that the interface is on, not that the clicked box is ticked; callers
        // therefore test state as well.
        return true;
    };
    const auto follow = [&](const QStringList& keys, bool enabled) {
        for (const QString& k : keys) SetSettingEnabled(k, enabled);
    };
    // The settings a click writes besides its own box; a replay at build writes none.
    const auto write = [this](const QString& k, bool ticked) {
        if (!mReplayingClickRules) stageBox(k, ticked);
    };

    if (key == QLatin1String("RangeChecking")) {
        for (const QString& k : kColourButtons) {
            QWidget* button = FindSettingControl(k);
            // The buttons are widgets used directly here, so a missing one has to be caught before
            // the call on it.
            if (!button) raiseError(err::ObjectVariableNotSet, k);
            button->setEnabled(state);
        }
    } else if (key == QLatin1String("PelidraEnabled")) {
        follow(kPelidraFields, state);
        if (!state) {
            // The dependent box is unticked without its rules, and its setting is then written
            // separately. During a replay the box still changes, but the write is skipped.
            setBoxValue(checkBox(QStringLiteral("FHHUsePelidraDB")), false, false);
            write(QStringLiteral("FHHUsePelidraDB"), false);
        }
    } else if (key == QLatin1String("CorvantaMonitors")) {
        gated();
    } else if (key == QLatin1String("CorvantaADT")) {
        if (gated() && state) {
            // These refinements must follow gated(), which switches the section as a whole and
            // would otherwise overwrite them. The warning is open only while the box it belongs to
            // is ticked.
            SetSettingEnabled(QStringLiteral("UseTodayAsAdmitOnA02Warning"),
                              checkBox(QStringLiteral("CorvantaUseTodayAsAdmitOnA02"))->isChecked());
            // The untrimmed length: a label of blanks still names the location.
            SetSettingEnabled(QStringLiteral("DefaultLocation1"), !settingText(QStringLiteral("Location1Label")).isEmpty());
            SetSettingEnabled(QStringLiteral("DefaultLocation2"), !settingText(QStringLiteral("Location2Label")).isEmpty());
        }
    } else if (key == QLatin1String("CorvantaLabs")) {
        // gated() comes first in the condition because its enabling is needed for either state;
        // the write is made only when labs are being turned on and the interface is on.
        if (gated() && state) write(QStringLiteral("showlabuomtooltip"), false);
    } else if (key == QLatin1String("UseCorvantaInterface")) {
        SetSettingEnabled(QStringLiteral("InterfacePurgeUnprocessed"), state);
        if (!state) {
            // Turning the interface off also turns off its four parts as settings. Their boxes are
            // not touched here; the gate above disables their sections while the switch is off.
            for (const char* k : {"CorvantaLabs", "CorvantaADT", "CorvantaMDM", "CorvantaMonitors"})
                write(QString::fromLatin1(k), false);
        } else {
            write(QStringLiteral("showlabuomtooltip"), false);
        }
    } else if (key == QLatin1String("CorvantaUseTodayAsAdmitOnA02")) {
        SetSettingEnabled(QStringLiteral("UseTodayAsAdmitOnA02Warning"), state);
    } else if (key == QLatin1String("CorvantaMDM")) {
        if (gated() && state) {
            SetSettingEnabled(QStringLiteral("CorvantaLabOBXSeparator"),
                              checkBox(QStringLiteral("CorvantaLabUseSingleOBX"))->isChecked());
            // The two ways of sending exclude each other: each is open only while the other is
            // unticked. With MDMSendAtSign ticked and the other clear, MDMBatchSendAtDischarge is
            // disabled and MDMSendAtSign stays open to be unticked.
            SetSettingEnabled(QStringLiteral("MDMSendAtSign"),
                              !checkBox(QStringLiteral("MDMBatchSendAtDischarge"))->isChecked());
            SetSettingEnabled(QStringLiteral("MDMBatchSendAtDischarge"),
                              !checkBox(QStringLiteral("MDMSendAtSign"))->isChecked());
        }
    } else if (key == QLatin1String("CorvantaLabUseSingleOBX")) {
        SetSettingEnabled(QStringLiteral("CorvantaLabOBXSeparator"), state);
    } else if (key == QLatin1String("MDMSendAtSign")) {
        SetSettingEnabled(QStringLiteral("MDMBatchSendAtDischarge"), !state);
    } else if (key == QLatin1String("MDMBatchSendAtDischarge")) {
        SetSettingEnabled(QStringLiteral("MDMSendAtSign"), !state);
    } else if (key == QLatin1String("RequirePrimaryID")) {
        // The value is the reverse of the enabling. Ticking RequirePrimaryID clears
        // PrintDailyAttending and opens it for a choice; unticking sets it to true and locks it.
        write(QStringLiteral("PrintDailyAttending"), !state);
        SetSettingEnabled(QStringLiteral("PrintDailyAttending"), state);
    } else if (key == QLatin1String("SigningPIN")) {
        // A signing PIN and a password at signing exclude each other: ticking either one disables
        // the other. The branch for RequirePasswordAtSigning is the counterpart.
        SetSettingEnabled(QStringLiteral("RequirePasswordAtSigning"), !state);
        follow(kSigningPINFields, state);
    } else if (key == QLatin1String("RequirePasswordAtSigning")) {
        SetSettingEnabled(QStringLiteral("SigningPIN"), !state);
    } else if (key == QLatin1String("CorvantaMonitorsAutomaticallyOpenForNewEntries")) {
        // A dependent option must not stay ticked behind a disabled box, so it is cleared first
        // and disabled after.
        if (!state) setBoxValue(checkBox(QStringLiteral("CorvantaMonitorsAutomaticallyOnRevisions")), false, true);
        SetSettingEnabled(QStringLiteral("CorvantaMonitorsAutomaticallyOnRevisions"), state);
    } else if (key == QLatin1String("FlowsheetExportEnabled")) {
        followWithButton(kFlowsheetExportFields, QStringLiteral("FlowsheetExportFileNameBuilder_btn"), state);
    } else if (key == QLatin1String("NoteExportEnabled")) {
        followWithButton(kNoteExportFields, QStringLiteral("NotesExportFileNameBuilder_btn"), state);
    } else if (key == QLatin1String("MDMAllowNewIDChange")) {
        follow(kMDMNewIDFields, state);
    } else if (key == QLatin1String("BreakGlassAllowed")) {
        if (!state && gBreakGlassActive) {
            MsgBox(QStringLiteral("You cannot disable the BreakGlass feature while BreakGlass is initiated. You must "
                                  "end the current BreakGlass session before disabling it."),
                   vbOKOnly, QStringLiteral("Warning"));
            // The click is taken back once the message is closed. The box is ticked without its
            // rules, so this branch is not entered a second time.
            setBoxValue(clicked, true, false);
        }
    } else if (key == QLatin1String("FHHUsePelidraDB")) {
        // This site's records only: another site's history is not ours to weigh.
        if (state && DE1().CNN1.exec(QStringLiteral("SELECT 1 FROM FamilyHealthHistory WHERE OrgID = $1 LIMIT 1"),
                                     {gOrgID})
                             .rows() > 0) {
            MsgBox(QStringLiteral("Family Health History records can not be stored onto the Pelidra database because "
                                  "the Tavrel database already contains records."),
                   vbOKOnly);
            // Only ticking is tested against the database, and one row is enough to refuse it. The
            // silent reset leaves the box as it was before the click.
            setBoxValue(clicked, false, false);
        }
    } else if (key == QLatin1String("AuditIntegrity")) {
        // The question is asked only if ConfigItemOriginalValue holds true for this setting. A box
        // ticked and unticked again while that value is false goes off without a question.
        if (!state && valueIsTrue(ConfigItemOriginalValue(QStringLiteral("AuditIntegrity")).value_or(QVariant()))) {
            const MsgBoxResult answer = MsgBox(
                QStringLiteral("Turning integrity checking off will PERMANENTLY REMOVE all past validation records.  "
                               "You will not be able to run integrity checks on any prior audit records.") +
                    QStringLiteral("\r\n\r\n") + QStringLiteral("Are you sure you want to continue?"),
                vbYesNo, QStringLiteral("Tavrel"));
            // Only the answer No puts the tick back, again without rules, so the question does not
            // repeat itself.
            if (answer == vbNo) setBoxValue(clicked, true, false);
        }
    } else if (key == QLatin1String("SecureTransferEnabled") || key == QLatin1String("DailyExtractEnabled")) {
        // These two sections do not depend on the interface switch, so they bypass gated().
        SetSectionEnabled(state, key);
    } else if (key == QLatin1String("UseInfoButton")) {
        follow(kInfoButtonFields, state);
    } else if (key == QLatin1String("AllowWoundCaresDefault")) {
        SetSettingEnabled(QStringLiteral("AllowWoundCaresDefaultFromYesterday"), state);
    } else if (key == QLatin1String("UseVONModule")) {
        SetSectionEnabled(state, key);
        // The global changes with the click itself, not only the fields on the panel. Building the
        // section does not come through here and leaves it alone.
        gVONModuleEnabled = state;
    } else if (key == QLatin1String("TimezoneOffsetEnabled")) {
        SetSettingEnabled(QStringLiteral("TimezoneOffsetName"), state);
    } else if (key == QLatin1String("ShowBiliTool")) {
        SetSettingEnabled(QStringLiteral("BiliToolURL"), state);
    }

    // Stands apart from the chain above because the three audit boxes share one rule and have no
    // branch there. Example: unticking AuditTrailOn while AuditViewCopyPrint is ticked leaves any
    // true, and AuditIntegrity stays available.
    if (kAuditKeys.contains(key)) {
        bool any = false;
        for (const QString& k : kAuditKeys) any = any || checkBox(k)->isChecked();
        if (any) {
            SetSettingEnabled(QStringLiteral("AuditIntegrity"), true);
        } else {
            SetSettingEnabled(QStringLiteral("AuditIntegrity"), false);
            // Run with rules, so the AuditIntegrity branch is entered and its question about
            // removing validation records can also appear when the last of the three audit boxes
            // is unticked.
            setBoxValue(checkBox(QStringLiteral("AuditIntegrity")), false, true);
        }
    }
}

// ---- per-section rules --------------------------------------------------------------------

void frmSettings::ApplySectionRules(SettingsSection& section) {
    // Brings the fields of a newly built section into the state its settings call for. Some
    // sections replay a click, others read the settings directly; a path without a branch is left
    // as built. The doubled backslashes stand for one in the path.
    const QString& path = section.Path;
    const auto follow = [this](const QStringList& keys, bool enabled) {
        for (const QString& k : keys) SetSettingEnabled(k, enabled);
    };

    if (path == QLatin1String("General\\Main")) {
        // This loop must run first: colourButton raises an error for a missing button, and the
        // enabling below uses the same lookups without testing them.
        for (const QString& k : kColourButtons) colourButton(k);
        if (settingIsTrue(QStringLiteral("RangeChecking")))
            for (const QString& k : kColourButtons) FindSettingControl(k)->setEnabled(true);
        const QString nurse = settingText(QStringLiteral("DefaultDischargeRNID"));
        // A blank ID is allowed and needs no lookup. The result is ignored here: an unknown ID
        // just leaves the label empty at build, while leaving the field by hand brings up a
        // message.
        if (!nurse.trimmed().isEmpty())
            StaffNameLookup(nurse, QStringLiteral("N"), QStringLiteral("DefaultDischargeRNIDLabel"));
        const QString physician = settingText(QStringLiteral("UnknownPhysicianID"));
        if (!physician.trimmed().isEmpty())
            StaffNameLookup(physician, QStringLiteral("D"), QStringLiteral("UnknownPhysicianIDLabel"));
        bool anyAudit = false;
        for (const QString& k : kAuditKeys) anyAudit = anyAudit || settingIsTrue(k);
        // Only the enabling is set. Unlike the click rule, building the section does not untick
        // AuditIntegrity, so opening it asks no question.
        SetSettingEnabled(QStringLiteral("AuditIntegrity"), anyAudit);
        // If the reference cannot be edited, both fields are closed. Otherwise only the choice
        // "userdef", in upper or lower case, closes GrowthChartUnkSex, the same test as in
        // cmbSetting_Click.
        if (!SettingsGrowthChartRefEditable()) {
            SetSettingEnabled(QStringLiteral("GrowthChartRef"), false);
            SetSettingEnabled(QStringLiteral("GrowthChartUnkSex"), false);
        } else if (settingText(QStringLiteral("GrowthChartRef")).toLower() == QLatin1String("userdef")) {
            SetSettingEnabled(QStringLiteral("GrowthChartUnkSex"), false);
        }
        // Blanks are trimmed here, unlike in the click rule for CorvantaADT. A label of one blank
        // leaves Location1Required disabled, although DefaultLocation1 counts it as a name.
        SetSettingEnabled(QStringLiteral("Location1Required"),
                          !settingText(QStringLiteral("Location1Label")).trimmed().isEmpty());
        SetSettingEnabled(QStringLiteral("Location2Required"),
                          !settingText(QStringLiteral("Location2Label")).trimmed().isEmpty());
        // Starts at 0 so that a call which sets nothing leaves the option closed. The comparison
        // is strict: 12 keeps it disabled, 13 opens it.
        std::int32_t version = 0;
        gInterop().GetServerVersion(version);
        SetSettingEnabled(QStringLiteral("TimezoneOffsetEnabled"), version > 12);
        SetSettingEnabled(QStringLiteral("TimezoneOffsetName"), settingIsTrue(QStringLiteral("TimezoneOffsetEnabled")));
        SetSettingEnabled(QStringLiteral("BiliToolURL"), settingIsTrue(QStringLiteral("ShowBiliTool")));
    } else if (path == QLatin1String("General\\Logins")) {
        const bool pin = settingIsTrue(QStringLiteral("SigningPIN"));
        SetSettingEnabled(QStringLiteral("SigningPIN"), !settingIsTrue(QStringLiteral("RequirePasswordAtSigning")));
        SetSettingEnabled(QStringLiteral("RequirePasswordAtSigning"), !pin);
        follow(kSigningPINFields, pin);
    } else if (path == QLatin1String("Pelidra Link\\Main")) {
        follow(kPelidraFields, settingIsTrue(QStringLiteral("PelidraEnabled")));
    } else if (path == QLatin1String("HL7 Interface\\General")) {
        // A replay and not a plain click: with the interface off, the click rule would otherwise
        // write the four interface parts as false merely because the section was opened.
        runClickRules(QStringLiteral("UseCorvantaInterface"));
    } else if (path == QLatin1String("HL7 Interface\\Admissions")) {
        runClickRules(QStringLiteral("CorvantaADT"));
        for (const QChar n : {u'1', u'2'}) {
            const QString label = settingText(QStringLiteral("Location%1Label").arg(n));
            // The caption takes the site's own name for the location: "Ward" gives "Default
            // Ward:", and an empty label falls back to "Default Location1:".
            SetSettingCaption(QStringLiteral("DefaultLocation%1").arg(n),
                              QStringLiteral("Default ") +
                                  (label.isEmpty() ? QStringLiteral("Location%1").arg(n) : label) + u':');
        }
    } else if (path == QLatin1String("HL7 Interface\\Labs")) {
        runClickRules(QStringLiteral("CorvantaLabs"));
    } else if (path == QLatin1String("HL7 Interface\\Monitors")) {
        runClickRules(QStringLiteral("CorvantaMonitors"));
        // Set after the replay, which switches the section as a whole. The option needs both the
        // monitors switch and the automatic opening for new entries.
        SetSettingEnabled(QStringLiteral("CorvantaMonitorsAutomaticallyOnRevisions"),
                          settingIsTrue(QStringLiteral("CorvantaMonitorsAutomaticallyOpenForNewEntries")) &&
                              settingIsTrue(QStringLiteral("CorvantaMonitors")));
        for (const char* k : {"CorvantaMonitorsSelectedItemBackgroundColor", "CorvantaMonitorsInvalidItemBackgroundColor"}) {
            colourButton(QString::fromLatin1(k));
            // Comes after the replay and does not look at the switches, so these two colour
            // buttons are asked to be enabled even where the replay disabled the section.
            FindSettingControl(QString::fromLatin1(k))->setEnabled(true);
        }
    } else if (path == QLatin1String("HL7 Interface\\Documents")) {
        runClickRules(QStringLiteral("CorvantaMDM"));
        const bool corrections = settingIsTrue(QStringLiteral("AllowCorrectionsToSignedNotes"));
        // From here on fields are only closed, never opened, on top of what the replay decided.
        // Without corrections to signed notes the ID change is closed, and the three new ID fields
        // need both settings.
        if (!corrections) SetSettingEnabled(QStringLiteral("MDMAllowNewIDChange"), false);
        if (!(corrections && settingIsTrue(QStringLiteral("MDMAllowNewIDChange")))) follow(kMDMNewIDFields, false);
    } else if (path == QLatin1String("Nursing Module\\Export")) {
        followWithButton(kFlowsheetExportFields, QStringLiteral("FlowsheetExportFileNameBuilder_btn"),
                         settingIsTrue(QStringLiteral("FlowsheetExportEnabled")));
    } else if (path == QLatin1String("Note Export\\Main")) {
        followWithButton(kNoteExportFields, QStringLiteral("NotesExportFileNameBuilder_btn"),
                         settingIsTrue(QStringLiteral("NoteExportEnabled")));
    } else if (path == QLatin1String("Documents\\Main")) {
        // Only the lock is applied at build. The value that the click rule would write along with
        // it is left as it is stored.
        if (!settingIsTrue(QStringLiteral("RequirePrimaryID")))
            SetSettingEnabled(QStringLiteral("PrintDailyAttending"), false);
    } else if (path == QLatin1String("General\\Secure File Transfer")) {
        runClickRules(QStringLiteral("SecureTransferEnabled"));
    } else if (path == QLatin1String("Info Button\\Main")) {
        follow(kInfoButtonFields, settingIsTrue(QStringLiteral("UseInfoButton")));
    } else if (path == QLatin1String("Vermont Oxford\\General")) {
        // The fields are switched directly instead of replaying the click, because the click rule
        // would also set gVONModuleEnabled.
        follow(kVONFields, settingIsTrue(QStringLiteral("UseVONModule")));
    } else if (path == QLatin1String("Daily Extract\\General")) {
        follow(kDailyExtractFields, settingIsTrue(QStringLiteral("DailyExtractEnabled")));
    }
}

// ---- drop-down choice rule ----------------------------------------------------------------

void frmSettings::cmbSetting_Click(int index) {
    // An index without a drop-down is ignored, whereas the check box handler raises an error for
    // it. Past these tests only GrowthChartRef has a rule.
    if (index < 0 || index >= static_cast<int>(cmbSetting.size()) || !cmbSetting[index]) return;
    QComboBox* combo = cmbSetting[index];
    SettingsField field;
    if (!GetSettingField(tagOf(combo), field)) return;
    if (field.Key != QLatin1String("GrowthChartRef")) return;
    // No entry is selected, so there is no choice to judge and the dependent field keeps its
    // state.
    if (combo->currentIndex() < 0) return;
    // The comparison uses the data stored with the entry, not the text shown, so the wording of
    // the list can change without breaking the rule.
    SetSettingEnabled(QStringLiteral("GrowthChartUnkSex"),
                      combo->currentData().toString().toLower() != QLatin1String("userdef"));
}

// ---- text leave rules ---------------------------------------------------------------------

void frmSettings::txtString_LostFocus(int index) {
    if (index < 0 || index >= static_cast<int>(txtString.size()) || !txtString[index]) return;
    SettingInput* input = txtString[index];
    const QString key = tagOf(input);
    const QString text = input->text();
    const auto refuse = [&](const QString& message, const QString& title) {
        // The message comes first and the focus goes back afterwards. The text is left as typed
        // for the user to correct, and the caller still has to return by itself.
        MsgBox(message, vbOKOnly, title);
        input->setFocusToInput();
    };

    if (key == QLatin1String("DischargePlanningTitle")) {
        if (text.trimmed().isEmpty()) refuse(QStringLiteral("A Discharge Planning name must be entered"), QString());
    } else if (key == QLatin1String("NursingFlowsheetTitle")) {
        if (text.trimmed().isEmpty()) refuse(QStringLiteral("A Flowsheet name must be entered"), QString());
    } else if (key == QLatin1String("DefaultDischargeRNID") || key == QLatin1String("UnknownPhysicianID")) {
        const bool nurse = key == QLatin1String("DefaultDischargeRNID");
        const QString labelKey = key + QStringLiteral("Label");
        if (text.trimmed().isEmpty()) {
            // An empty ID is valid and only clears the name. A missing label is passed over here,
            // while StaffNameLookup raises an error for it.
            if (auto* label = qobject_cast<QLabel*>(FindSettingControl(labelKey))) label->setText(QString());
            return;
        }
        // Tested before the lookup, so a refused ID leaves the name label as it was.
        if (text.contains(u'\'')) {
            refuse(nurse ? QStringLiteral("The Nurse ID cannot contain the single quote (') character.")
                         : QStringLiteral("The Physician ID cannot contain the single quote (') character."),
                   kErrorMessage);
            return;
        }
        // The text is looked up as typed, blanks included. On failure StaffNameLookup has already
        // emptied the label before the message appears.
        if (!StaffNameLookup(text, nurse ? QStringLiteral("N") : QStringLiteral("D"), labelKey))
            refuse(nurse ? QStringLiteral("You must enter a valid nurse id or no value at all.")
                         : QStringLiteral("You must enter a valid physician id or no value at all."),
                   kErrorMessage);
    } else if (key == QLatin1String("Location1Label") || key == QLatin1String("Location2Label")) {
        // "Location" has eight letters at positions 0 to 7, so position 8 holds the digit: '1' for
        // Location1Label. It selects the matching Required and Default settings below.
        const QChar n = key.at(8);
        const bool named = !text.trimmed().isEmpty();
        SetSettingEnabled(QStringLiteral("Location%1Required").arg(n), named);
        // Passing through a label left as it was clears nothing.
        SettingsField field;
        if (!named && GetSettingField(key, field) && text != field.AppliedText) {
            // Example: Location1Label was applied as "Ward" and is now blank. Location1Required is
            // disabled above, unticked here together with its rules, and DefaultLocation1 is then
            // staged as empty, since both depend on a named location.
            setBoxValue(checkBox(QStringLiteral("Location%1Required").arg(n)), false, true);
            StageSetting(QStringLiteral("DefaultLocation%1").arg(n), QString());
        }
    }
}

bool frmSettings::eventFilter(QObject* watched, QEvent* event) {
    // Focus that leaves for another window (a message box among them) or with the panel is no leave.
    const auto leaves = [&] {
        // While the panel is being cleared, fields lose the focus without the user leaving them;
        // checking them then could bring up messages for controls that are going away.
        if (event->type() != QEvent::FocusOut || mClearingPanel) return false;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // This also keeps the leave rules from calling themselves: the message box they show takes
        // the focus from the field by activating another window.
        return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
    };
    if (leaves()) {
        // The focus events come from the line edit inside each SettingInput, so that is what is
        // compared with the watched object, not the SettingInput itself.
        for (std::size_t i = 1; i < txtString.size(); ++i)
            if (txtString[i] && txtString[i]->lineEdit() == watched) {
                const int index = static_cast<int>(i);
                RunGuarded(QStringLiteral("frmSettings"), QStringLiteral("txtString_LostFocus"),
                           [&] { txtString_LostFocus(index); });
                // A line edit belongs to one input, and leaving the loop here also means the array
                // is not walked further after the handler has run.
                break;
            }
    }
    // The event is passed on even when a rule has run, so the field still gets its own loss of
    // focus.
    return QDialog::eventFilter(watched, event);
}

} // namespace tavrel
