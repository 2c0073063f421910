/*
 * Refuses setting values that clash with other settings, the staff list, the medication list or a
 * length limit, and says which settings such a rule ties together. Apart from constant tables and
 * one list built once, nothing is kept here: the facts about the site come in through the
 * callbacks of SiteSettingRuleReads. SiteSettingRuleRefusal judges a value from its own setting's
 * side. SiteSettingSwitchRefusal covers the opposite side, mostly by running that same rule on the
 * dependent setting with the switch's new value laid over the current one. SiteSettingsTiedTo
 * repeats those dependencies as groups of keys, so a rule that starts reading another setting
 * needs its group there too.
 */
#include "core/SiteSettingRules.h"

#include "core/SiteSettingKinds.h"

#include <QStringList>

#include <algorithm>
#include <initializer_list>

namespace tavrel {

namespace {

const QString kError = QStringLiteral("Error");
const QString kErrorMessage = QStringLiteral("Error Message");

// Without the third argument `reset` stays unset and the field keeps what was typed. An empty
// QString is a different answer: it is a reset to blank text.
std::optional<SiteSettingRuleFailure> fail(QString message, QString title,
                                           std::optional<QString> reset = std::nullopt) {
    return SiteSettingRuleFailure{std::move(message), std::move(title), std::move(reset)};
}

// Only `key` is trimmed, so `name` must be given without blanks around it.
bool isKey(const QString& key, const QString& name) {
    return key.trimmed().compare(name, Qt::CaseInsensitive) == 0;
}
bool isKey(const QString& key, const char* name) { return isKey(key, QString::fromLatin1(name)); }

// A switch as the program reads it: what does not read is its fallback's answer.
bool yes(const QString& key, const QString& text) {
    const SiteSettingSpec* spec = FindSiteSetting(key);
    return spec ? SiteSettingYesInForce(*spec, text) : ReadSettingYesNo(text).value_or(false);
}

// Each export's switch and its folder.
struct ExportFolder {
    const char* folder;
    const char* enabled;
};
// The folder rule, the switch rule and the ties all walk this table, so a row added here takes
// effect in all three.
constexpr ExportFolder kExportFolders[] = {{"NotesExportFolder", "NoteExportEnabled"},
                                           {"FlowsheetExportFolder", "FlowsheetExportEnabled"}};

struct TextLimitEntry {
    const char* key;
    SiteSettingTextLimits limits;
};
// The limits are in the order required, least, most, and a 0 leaves that bound unchecked.
// VONCenterNumber takes 3 to 5 characters, while BandNumberLabel must be filled in but has no
// length bound.
constexpr TextLimitEntry kTextLimits[] = {
    {"BandNumberLabel", {true, 0, 0}},
    {"AlternateIDLabel", {true, 0, 0}},
    {"InfoButtonText", {false, 0, 20}},
    {"CorvantaNicuDepartments", {false, 0, 200}},
    {"MDMMenuText", {true, 0, 25}},
    {"CorvantaLabOBXSeparator", {false, 0, 10}},
    {"MDMTranscriptionistID", {false, 0, 50}},
    {"MDMOrgDocCode", {false, 0, 10}},
    {"MDMCorrDocCode", {false, 0, 10}},
    {"VONCenterNumber", {true, 3, 5}},
};

} // namespace

// The staff, export folder and medication branches return as soon as their key matches. The
// location checks run last and fall through to a pass. CorvantaADT and the export switches have no
// branch here, so a change to one of them is judged only by SiteSettingSwitchRefusal.
std::optional<SiteSettingRuleFailure> SiteSettingRuleRefusal(const QString& key, const QString& value,
                                                             const SiteSettingRuleReads& reads) {
    // The value being set is read as the setting's own; every other as it stands.
    const auto text = [&](const QString& other) {
        // Without this overlay a rule would judge the state before the change. Blanking
        // DefaultLocation1 while the location is required has to see the new empty text, not the
        // default still held.
        return other.compare(key.trimmed(), Qt::CaseInsensitive) == 0 ? value : reads.text(other);
    };
    if (isKey(key, "UnknownPhysicianID") || isKey(key, "DefaultDischargeRNID")) {
        const bool physician = isKey(key, "UnknownPhysicianID");
        // Blank means no default person, and it passes before the staff lookup is reached.
        if (value.trimmed().isEmpty()) return std::nullopt;
        // This comes before the lookup, so an id with a quote never reaches staffExists.
        if (value.contains(u'\''))
            return fail(physician ? QStringLiteral("The Physician ID cannot contain the single quote (') character.")
                                  : QStringLiteral("The Nurse ID cannot contain the single quote (') character."),
                        kErrorMessage);
        // The empty QString clears the field after an unknown id, whereas the quote refusal above
        // leaves the typed text in place.
        if (!reads.staffExists(value, physician ? QStringLiteral("D") : QStringLiteral("N")))
            return fail(physician ? QStringLiteral("You must enter a valid physician id or no value at all.")
                                  : QStringLiteral("You must enter a valid nurse id."),
                        kErrorMessage, QString());
        return std::nullopt;
    }
    for (const ExportFolder& e : kExportFolders)
        if (isKey(key, e.folder)) {
            // A folder of blanks only counts as missing. With the export off any folder text
            // passes, and the check is made when the switch is turned on.
            if (yes(QString::fromLatin1(e.enabled), text(QString::fromLatin1(e.enabled))) && value.trimmed().isEmpty())
                return fail(QStringLiteral("Target folder must be entered."), kErrorMessage);
            return std::nullopt;
        }
    if (isKey(key, "MedicationDisplayType")) {
        // The medications are asked about only when the new value is Generic. On refusal the field
        // goes back to Brand.
        if (value.trimmed().compare(QLatin1String("Generic"), Qt::CaseInsensitive) == 0 &&
            reads.medicationWithoutGenericName())
            return fail(QStringLiteral("There are medications on the system without generic names.  You can find these "
                                       "medications by opening the Find Medication Screen and clicking the checkbox \"No "
                                       "Generic Name.\"  To switch to using generic names ALL medications must first have "
                                       "a generic name entered for them."),
                        kError, QStringLiteral("Brand"));
        return std::nullopt;
    }
    for (const QChar n : {u'1', u'2'}) {
        const QString required = QStringLiteral("Location%1Required").arg(n);
        const QString defaultKey = QStringLiteral("DefaultLocation%1").arg(n);
        const QString labelKey = QStringLiteral("Location%1Label").arg(n);
        // All three must hold: the location is required, the admission interface is on and the
        // default is empty. Two callers share it so that the requirement and the default are
        // refused under the same condition, each in its own words.
        const auto requiredWithoutDefault = [&] {
            return yes(required, text(required)) && yes(QStringLiteral("CorvantaADT"), text(QStringLiteral("CorvantaADT"))) &&
                   text(defaultKey).isEmpty();
        };
        if (isKey(key, required) && requiredWithoutDefault())
            return fail(QStringLiteral("Can not make Location%1 Required if the Admission Interface Default ").arg(n) +
                            text(labelKey) + QStringLiteral(" is not set."),
                        kErrorMessage);
        if (isKey(key, defaultKey) && requiredWithoutDefault())
            return fail(QStringLiteral("Default ") + text(labelKey) +
                            QStringLiteral(" must be set if Location%1 is required.").arg(n),
                        kErrorMessage);
        // The label must stay while either field list, the live one or the draft, mentions the
        // location. For location 1 that is the text "Loc1" in any case.
        if (isKey(key, labelKey) && value.isEmpty()) {
            const QString token = QStringLiteral("Loc%1").arg(n);
            if (text(QStringLiteral("QuickAdmitFields")).contains(token, Qt::CaseInsensitive) ||
                text(QStringLiteral("QuickAdmitFieldsDraft")).contains(token, Qt::CaseInsensitive))
                return fail(QStringLiteral("Location%1 Label can not be cleared because it is currently in-use on the "
                                           "Quick Admission screen.  Remove the field from the Quick Admission Setup "
                                           "(and move the changes to production) before disabling this feature.")
                                .arg(n),
                            kErrorMessage);
        }
    }
    return std::nullopt;
}

// Only turning a switch on, or naming a location in a field list, can be refused here. Turning a
// switch off passes.
std::optional<SiteSettingRuleFailure> SiteSettingSwitchRefusal(const QString& key, const QString& value,
                                                               const SiteSettingRuleReads& reads) {
    // The other settings as they stand, the switch as it is being set.
    const SiteSettingRuleReads withValue{[&](const QString& other) { return isKey(other, key) ? value : reads.text(other); },
                                        reads.staffExists, reads.medicationWithoutGenericName};
    for (const ExportFolder& e : kExportFolders)
        if (isKey(key, e.enabled) && yes(QString::fromLatin1(e.enabled), value))
            return SiteSettingRuleRefusal(QString::fromLatin1(e.folder), reads.text(QString::fromLatin1(e.folder)),
                                          withValue);
    // The admission interface turned on brings the required locations' defaults into use.
    if (isKey(key, "CorvantaADT") && yes(QStringLiteral("CorvantaADT"), value))
        for (const QChar n : {u'1', u'2'}) {
            const QString required = QStringLiteral("Location%1Required").arg(n);
            // A location that is not required passes its own rule, and the first refusal ends the
            // loop, so location 1 is told before location 2.
            if (auto failure = SiteSettingRuleRefusal(required, reads.text(required), withValue)) return failure;
        }
    // A location put on the Quick Admission screen needs its label, which is then kept.
    if (isKey(key, "QuickAdmitFields") || isKey(key, "QuickAdmitFieldsDraft"))
        for (const QChar n : {u'1', u'2'})
            if (value.contains(QStringLiteral("Loc%1").arg(n), Qt::CaseInsensitive) &&
                reads.text(QStringLiteral("Location%1Label").arg(n)).isEmpty())
                return fail(QStringLiteral("Location%1 can not be put on the Quick Admission screen while Location%1 "
                                           "Label is not set.")
                                .arg(n),
                            kErrorMessage);
    return std::nullopt;
}

// CorvantaADT, for example, is in the group of each location and so gets the required, default and
// label settings of both.
QStringList SiteSettingsTiedTo(const QString& key) {
    const QString k = key.trimmed();
    QStringList tied;
    const auto add = [&](std::initializer_list<QString> group) {
        // A group counts only if the key itself is in it, so ties do not chain: Location1Required
        // is not tied to QuickAdmitFields through the label they share.
        if (std::none_of(group.begin(), group.end(), [&](const QString& g) { return isKey(k, g); })) return;
        // Groups overlap, so duplicates are dropped. QuickAdmitFields meets QuickAdmitFieldsDraft
        // once in each location's group.
        for (const QString& g : group)
            if (!isKey(k, g) && !tied.contains(g, Qt::CaseInsensitive)) tied << g;
    };
    for (const SiteSettingPair& pair : SiteSettingPairs()) {
        // A pair without a switch has a null `whileOn`, which would otherwise enter the group as
        // an empty key.
        if (pair.whileOn)
            add({QString::fromLatin1(pair.least), QString::fromLatin1(pair.most), QString::fromLatin1(pair.whileOn)});
        else
            add({QString::fromLatin1(pair.least), QString::fromLatin1(pair.most)});
    }
    for (const ExportFolder& e : kExportFolders) add({QString::fromLatin1(e.folder), QString::fromLatin1(e.enabled)});
    for (const QChar n : {u'1', u'2'}) {
        add({QStringLiteral("Location%1Required").arg(n), QStringLiteral("DefaultLocation%1").arg(n),
             QStringLiteral("CorvantaADT"), QStringLiteral("Location%1Label").arg(n)});
        add({QStringLiteral("Location%1Label").arg(n), QStringLiteral("QuickAdmitFields"),
             QStringLiteral("QuickAdmitFieldsDraft")});
    }
    return tied;
}

QStringList SiteSettingRuleKeys() {
    // Built on the first call and kept for the life of the program, in the table's order. A key
    // named in a group but absent from the table does not appear.
    static const QStringList keys = [] {
        QStringList tied;
        for (const SiteSettingSpec& spec : SiteSettingTable())
            if (!SiteSettingsTiedTo(QString::fromLatin1(spec.key)).isEmpty()) tied << QString::fromLatin1(spec.key);
        return tied;
    }();
    return keys;
}

std::optional<SiteSettingTextLimits> TextLimitsOf(const QString& key) {
    for (const TextLimitEntry& e : kTextLimits)
        if (isKey(key, e.key)) return e.limits;
    return std::nullopt;
}

// The text is measured as given, so blanks count as characters.
std::optional<SiteSettingRuleFailure> SiteSettingLengthRefusal(const QString& key, const QString& text,
                                                               const QString& caption) {
    const std::optional<SiteSettingTextLimits> limits = TextLimitsOf(key);
    if (!limits) return std::nullopt;
    // Captions may carry a colon as field labels do, and it is dropped before the name is quoted
    // in the message.
    const QString quoted = u'"' + QString(caption).remove(u':') + u'"';
    const auto tooShortOrLong = [&](bool max, int limit) {
        return fail(quoted + (max ? QStringLiteral(" can only be ") : QStringLiteral(" must be over ")) +
                        QString::number(limit) + QStringLiteral(" characters long.") + QStringLiteral("\r\n") +
                        QStringLiteral("This setting is currently %1 characters long. ").arg(text.size()) +
                        (max ? QStringLiteral("Shorten") : QStringLiteral("Expand")) +
                        QStringLiteral(" the text and try again."),
                    kError);
    };
    // The least length is tested first, so an empty VONCenterNumber (0 characters, least 3) is
    // told its length rather than that it is required.
    if (limits->minChars > 0 && text.size() < limits->minChars) return tooShortOrLong(false, limits->minChars);
    if (limits->maxChars > 0 && text.size() > limits->maxChars) return tooShortOrLong(true, limits->maxChars);
    // Reached with empty text only where no least length is set, as for MDMMenuText.
    if (limits->required && text.isEmpty()) return fail(quoted + QStringLiteral(" is a required field."), kError);
    return std::nullopt;
}

} // namespace tavrel
