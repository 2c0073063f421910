// Taking a section's values into the settings store, its validation, and the
// screen's Save and Cancel.
#include "settings/frmSettings.h"
#include "startup/SiteSettingKinds.h"
#include "core/SiteSettingRules.h"

#include "core/AccessLevels.h"
#include "core/ConfigItem.h"
#include "core/modErrorHandling.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "platform/UiSeam.h"
#include "settings/SettingInput.h"
#include "settings/SettingValues.h"
#include "startup/modSettings.h"
#include "startup/modSettingsExt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <functional>
#include <optional>

namespace tavrel {

namespace {

const QString kError = QStringLiteral("Error");
const QString kErrorMessage = QStringLiteral("Error Message");

// Whether the text is the setting's value as the screen read it from the
// database, untouched (a number without a value shows empty).
bool shownAsStored(const QString& key, const QString& text, int kind) {
    const ScalarResult original = ConfigItemOriginalValue(key);
    if (!original) return false;
    if (original->isNull()) return kind == skInteger && text.isEmpty();
    return text == VbText(*original);
}

// A setting read as a whole number: one the screen leaves as stored as the
// program reads it (a value that does not read is the one the program uses
// instead); one typed here as typed, what is no number within its limits
// reading 0 (its kind is checked besides).
int settingNumber(const QString& key) {
    const SiteSettingSpec* spec = FindSiteSetting(key);
    if (!spec) return 0;
    const QVariant staged = ConfigItem(key);
    const ScalarResult original = ConfigItemOriginalValue(key);
    const bool untouched = original && (original->isNull() ? staged.isNull()
                                                           : !staged.isNull() && VbText(staged) == VbText(*original));
    if (untouched) return SiteSettingNumberInForce(*spec, staged.isNull() ? QVariant() : QVariant(VbText(staged))).value_or(0);
    return ReadSettingNumber(*spec, VbText(staged)).value_or(0);
}

// What a field's control shows: the typed text, or the caption of a combo's choice.
QString controlText(const SettingsField& field) {
    if (auto* input = qobject_cast<SettingInput*>(field.Control.data())) return input->text();
    if (auto* combo = qobject_cast<QComboBox*>(field.Control.data())) return combo->currentText();
    return {};
}

QVariant controlValue(const SettingsField& field) {
    if (auto* input = qobject_cast<SettingInput*>(field.Control.data())) return input->value();
    return controlText(field);
}

void resetControl(const SettingsField& field, const QString& text) {
    if (auto* input = qobject_cast<SettingInput*>(field.Control.data())) {
        input->setText(text);
    } else if (auto* combo = qobject_cast<QComboBox*>(field.Control.data())) {
        const int at = combo->findText(text, Qt::MatchExactly);
        if (at >= 0) combo->setCurrentIndex(at);
    }
}

// A field named as the user sees it, and by its setting: "Minimum Password Length (MinPasswordLength)".
QString settingName(const SettingsField& field) {
    QString label = field.Caption.trimmed();
    if (label.endsWith(u':')) label.chop(1);
    const SiteSettingSpec* spec = FindSiteSetting(field.Key);
    const QString key = spec ? QString::fromLatin1(spec->key) : field.Key;
    return label.isEmpty() || label == key ? key : QStringLiteral("%1 (%2)").arg(label.trimmed(), key);
}

// A typed field whose text would not read as its setting's kind, or that the
// kinds table's limits refuse: refused by the setting's name, as tavrel-admin
// refuses it, before Save writes it.
std::optional<QString> kindRefusal(const SettingsField& field) {
    if (!qobject_cast<SettingInput*>(field.Control.data())) return std::nullopt;
    const QString text = controlText(field);
    // What is stored and shown as it is stands: the program tells it and uses its fallback; Save writes no change.
    if (shownAsStored(field.Key, text, field.Kind)) return std::nullopt;
    const QString refusal = SiteSettingWriteRefusal(field.Key, text, settingName(field));
    if (refusal.isEmpty()) return std::nullopt;
    return refusal;
}

void focusControl(const SettingsField& field) {
    if (auto* input = qobject_cast<SettingInput*>(field.Control.data()))
        input->setFocusToInput();
    else if (field.Control)
        field.Control->setFocus();
}

// One failing rule: its message, title and the text it resets the field to.
struct RuleFailure {
    QString message;
    QString title;
    std::optional<QString> reset;
};

QString quotedCaption(const SettingsField& field) {
    return u'"' + QString(field.Caption).remove(u':') + u'"';
}

// The pair of least and most the kinds table gives the setting, if any.
const SiteSettingPair* pairOf(const QString& key) {
    for (const SiteSettingPair& pair : SiteSettingPairs())
        if (key.compare(QLatin1String(pair.least), Qt::CaseInsensitive) == 0 ||
            key.compare(QLatin1String(pair.most), Qt::CaseInsensitive) == 0)
            return &pair;
    return nullptr;
}

// A least staged above its most (with the pair's gap), whatever its switch
// holds: turned on later, the switch never finds the pair crossed.
bool brokenPair(const SiteSettingPair& pair) {
    return settingNumber(QString::fromLatin1(pair.least)) + pair.gap > settingNumber(QString::fromLatin1(pair.most));
}

// The staged offset zone, as the step after the commit reads it.
QString zoneRefusal() {
    const QString key = QStringLiteral("TimezoneOffsetName");
    return SiteSettingWriteRefusal(key, settingText(key), QStringLiteral("Timezone (TimezoneOffsetName)"));
}

std::optional<RuleFailure> directiveRule(const SettingsField& field, const SettingsDirective& d) {
    const QString text = controlText(field);
    const bool textKind = field.Kind == skText || field.Kind == skMultiText || field.Kind == skCombo;
    if (d.name == QLatin1String("required")) {
        if (field.Kind == skCheck) return std::nullopt;
        const bool empty = textKind ? text.isEmpty() : (text.isEmpty() || controlValue(field).isNull());
        if (empty) return RuleFailure{quotedCaption(field) + QStringLiteral(" is a required field."), kError, {}};
    }
    return std::nullopt;
}

RuleFailure ruleFailure(SiteSettingRuleFailure&& f) {
    return RuleFailure{std::move(f.message), std::move(f.title), std::move(f.reset)};
}

} // namespace

QString frmSettings::FieldValueText(const SettingsField& field) const {
    if (!field.Control) return {};
    switch (field.Kind) {
    case skCheck:
        return static_cast<QCheckBox*>(field.Control.data())->isChecked() ? QStringLiteral("True")
                                                                          : QStringLiteral("False");
    case skCombo:
        return static_cast<QComboBox*>(field.Control.data())->currentData().toString();
    case skButton:
    case skSeparator:
    case skLabel:
        return {};
    case skInteger:
    case skTime: {
        // A number or a time is stored as every reader reads it: "3" for "3.0", "07:00" for "700".
        const QString text = static_cast<SettingInput*>(field.Control.data())->text();
        const SiteSettingSpec* spec = FindSiteSetting(field.Key);
        return spec && SiteSettingKindRefusal(field.Key, text).isEmpty() ? SiteSettingStoredForm(*spec, text) : text;
    }
    default:
        return static_cast<SettingInput*>(field.Control.data())->text();
    }
}

bool frmSettings::ApplyPanel() {
    SettingsSection& section = Sections.at(CurrentSection);
    for (int i = 0; i < section.FieldCount; ++i) {
        SettingsField& field = section.Fields[i];
        if (field.Kind == skButton || field.Kind == skSeparator || field.Kind == skLabel || !field.Control) continue;
        // Only what changed on the panel is written: an untouched field keeps its
        // stored value as it stands, case, form and all.
        const QString text = FieldValueText(field);
        if (text == field.AppliedText) continue;
        if (field.Kind == skCheck)
            stageBox(field.Key, text == QLatin1String("True"));
        else
            StageSetting(field.Key, text);
        field.AppliedText = text;
    }
    return Validatepanel();
}

void frmSettings::stageBox(const QString& key, bool ticked) {
    auto read = mBoxesRead.find(key.toLower());
    if (read == mBoxesRead.end()) read = mBoxesRead.insert(key.toLower(), {ConfigItem(key), std::nullopt});
    // Nothing of this screen has staged the key before its first staging, so its row is as it was read.
    if (!read->hadRow) read->hadRow = ConfigItemOriginalValue(key).has_value();
    if (*read->hadRow && valueIsTrue(read->value) == ticked)
        StageSetting(key, read->value);
    else
        StageSetting(key, ticked ? QStringLiteral("True") : QStringLiteral("False"));
}

bool frmSettings::Validatepanel() {
    try {
        // Staff ids are looked up with the id bound, never glued into the statement.
        const auto staffExists = [this](const QString& id, const QString& category) {
            return OpenStaffRow(id, category);
        };
        const auto countOf = [this](const QString& sql, const QString& column) {
            if (WorkRecordset->isOpen()) WorkRecordset->Close();
            WorkRecordset->setSource(sql);
            WorkRecordset->Open(sql);
            return WorkRecordset->eof() ? 0 : NullToLong((*WorkRecordset)[column].Value());
        };

        const SiteSettingRuleReads reads{
            [](const QString& k) { return settingText(k); }, staffExists, [&countOf] {
                return countOf(QStringLiteral("select count(*) as numEntries from MedicationCodes where GenericName is "
                                              "null or GenericName = ''"),
                               QStringLiteral("numEntries")) > 0;
            }};

        const auto keyRules = [&](const SettingsField& field) -> std::optional<RuleFailure> {
            const QString key = field.Key;
            const QString text = controlText(field);
            const auto fail = [](QString message, QString title, std::optional<QString> reset = std::nullopt) {
                return std::optional<RuleFailure>(RuleFailure{std::move(message), std::move(title), std::move(reset)});
            };
            // A check box's value is what it staged; a text's, what is typed.
            if (auto shared = SiteSettingRuleRefusal(key, field.Kind == skCheck ? settingText(key) : text, reads))
                return ruleFailure(std::move(*shared));
            if (key == QLatin1String("AutoLockoutMinutes")) {
                if (text.trimmed().toDouble() < 1)
                    return fail(QStringLiteral("The timeout must be set to at least 1 minute."), kError,
                                QStringLiteral("1"));
            } else if (key == QLatin1String("NotesExportFileNameFormat") ||
                       key == QLatin1String("FlowsheetExportFileNameFormat")) {
                const QString enabled = key == QLatin1String("NotesExportFileNameFormat")
                                            ? QStringLiteral("NoteExportEnabled")
                                            : QStringLiteral("FlowsheetExportEnabled");
                // Named by the box and the setting: both export sections have a box of this name.
                if (settingIsTrue(enabled))
                    if (const QString refusal = SiteSettingKindRefusal(key, text, settingName(field)); !refusal.isEmpty())
                        return fail(refusal, kErrorMessage);
            } else if (key == QLatin1String("FlowSheetStartTime") || key == QLatin1String("IVContinuedTime") ||
                       key == QLatin1String("DailyExtractRunTime")) {
                // The latest time to continue an IV may be left empty; a time typed must be one.
                const bool optional = key == QLatin1String("IVContinuedTime");
                if (controlValue(field).isNull() && !(optional && text.trimmed().isEmpty())) {
                    QString name = field.Caption;
                    if (name.endsWith(u':')) name.chop(1);
                    return fail(QStringLiteral("Invalid time for ") + name, QString());
                }
            } else if (key == QLatin1String("MDMLineWidth")) {
                const int width = settingNumber(QStringLiteral("MDMLineWidth"));
                if (width < settingNumber(QStringLiteral("MDMNoteIndentOutlineTopic")) + 35)
                    return fail(QStringLiteral("The Line Width must be at least 35 characters larger than the Note "
                                               "Outline Topic Indent.  Please modify these values and try again."),
                                QString());
                if (width < settingNumber(QStringLiteral("MDMNoteIndentComment")) + 35)
                    return fail(QStringLiteral("The Line Width must be at least 35 characters larger than the Note "
                                               "Comment Indent.  Please modify these values and try again."),
                                QString());
            } else if (const SiteSettingPair* pair = pairOf(key)) {
                if (brokenPair(*pair)) return fail(QString::fromLatin1(pair->screenWords), kErrorMessage);
            } else if (key == QLatin1String("TimezoneOffsetEnabled") || key == QLatin1String("TimezoneOffsetName")) {
                // The zone the offset switches to is checked before anything is stored, as the step after
                // the commit reads it.
                if (settingIsTrue(QStringLiteral("TimezoneOffsetEnabled")))
                    if (const QString refusal = zoneRefusal(); !refusal.isEmpty()) return fail(refusal, kErrorMessage);
            }
            return std::nullopt;
        };

        const SettingsSection& section = Sections.at(CurrentSection);
        for (int i = 0; i < section.FieldCount; ++i) {
            const SettingsField& field = section.Fields[i];
            if (field.Kind == skButton || field.Kind == skSeparator || field.Kind == skLabel || !field.Control) continue;
            // A disabled field cannot be put right by the user, so its rules keep no one in the section.
            if (!field.Control->isEnabledTo(pnlSection)) continue;
            std::optional<RuleFailure> failure;
            for (const SettingsDirective& d : ParseSettingsDirectives(field.Directives)) {
                failure = directiveRule(field, d);
                if (failure) break;
            }
            if (!failure && field.Kind == skText)
                if (auto length = SiteSettingLengthRefusal(field.Key, controlText(field), field.Caption))
                    failure = ruleFailure(std::move(*length));
            if (!failure) failure = keyRules(field);
            if (!failure)
                if (std::optional<QString> refusal = kindRefusal(field))
                    failure = RuleFailure{*refusal, kErrorMessage, std::nullopt};
            if (!failure) continue;
            MsgBox(failure->message, vbOKOnly, failure->title);
            if (failure->reset) resetControl(field, *failure->reset);
            focusControl(field);
            return false;
        }
        return true;
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, QStringLiteral("frmSettings"), QStringLiteral("Validatepanel"));
    }
}

void frmSettings::btnOK_Click() {
    RunGuarded(objectName(), QStringLiteral("btnOK_Click"), [this] {
        // Changing the site's settings is maintenance.
        if (!MayWrite(*this)) return;
        if (!ApplyPanel()) return;
        if (const QString refusal = PasswordLeftForMovedConnection(); !refusal.isEmpty()) {
            MsgBox(refusal, vbOKOnly, kErrorMessage);
            return;
        }
        // On a lost server the screen stays with what was typed, to be saved again.
        if (!CommitConfig()) return;
        Unload();
    });
}

void frmSettings::btnCancel_Click() {
    ReloadSettingsRecordset();
    Unload();
}

} // namespace tavrel
