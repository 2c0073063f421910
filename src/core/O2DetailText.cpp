/*
 * Builds the one-line description of a patient's oxygen therapy from the unrevised record charted
 * at one moment. A constant table ties delivery modes to the columns to print and the number form
 * of each. O2DetailText reads the record, looks up the group of its mode and appends label, value
 * and suffix for the group's columns that are not null. The work runs in a lambda under RunGuarded
 * that fills the function's own text by reference.
 */
#include "core/SiteSettings.h"
#include "core/O2DetailText.h"
#include "core/ConfigItem.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "core/Globals.h"
#include "data/VbText.h"
#include "core/modErrorHandling.h"

#include <QGuiApplication>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <vector>

namespace tavrel {

namespace {

enum class O2ValueForm {
    OneDecimal,      // "###.0"
    UpToThree,       // "###.0##"
    AsStored,
};

struct O2Setting {
    const char16_t* label;   // nullptr: the pressure-support label
    const char* column;
    O2ValueForm form;
    const char16_t* suffix = u", ";
};

struct O2ModeGroup {
    std::vector<const char16_t*> modes;
    std::vector<O2Setting> settings;
};

// Settings print in the order they stand here. A mode belongs in one group, because the lookup
// stops at the first match. "ET CPAP" and "ETTCPAP" are different modes and lead to different
// settings.
const O2ModeGroup kO2ModeGroups[] = {
    {{u"Nasal cannula", u"Vapotherm", u"HHNC", u"HFNC", u"LFNC", u"Oxyhood"},
     {{u"Flow Rate: ", "FlowRate", O2ValueForm::UpToThree, u" LPM, "}}},
    {{u"ET CPAP", u"Nasal CPAP", u"CPAP", u"BCPAP"}, {{u"CPAP Value: ", "O2CPAPValue", O2ValueForm::OneDecimal}}},
    {{u"Pressure vent", u"Pressure support", u"Volume vent", u"Jet Vent", u"CV", u"ETTCPAP", u"Biphasic"},
     {{u"Rate: ", "VentRate", O2ValueForm::OneDecimal},
      {u"PIP: ", "VentPIP", O2ValueForm::OneDecimal},
      {u"PEEP: ", "VentPEEP", O2ValueForm::OneDecimal},
      {nullptr, "PressureSupport", O2ValueForm::AsStored},
      {u"Backup Rate: ", "JetBackupRate", O2ValueForm::AsStored},
      {u"Backup PIP: ", "JetBackupPIP", O2ValueForm::AsStored}}},
    {{u"Nasal vent"},
     {{u"Rate: ", "CPAPBackgroundRate", O2ValueForm::OneDecimal},
      {u"PIP: ", "VentPIP", O2ValueForm::OneDecimal},
      {u"PEEP: ", "VentPEEP", O2ValueForm::OneDecimal}}},
    {{u"HFO"},
     {{u"Hertz: ", "VentHertz", O2ValueForm::OneDecimal},
      {u"Delta P: ", "VentDeltaP", O2ValueForm::OneDecimal},
      {u"MAP: ", "MAP", O2ValueForm::OneDecimal}}},
};

// "###.0" and "###.0##": no leading zero before the point, at least one
// decimal, at most 1 or 3, rounded at the last one written.
QString o2Number(double value, int maxDecimals) {
    // Halves round away from zero, as number patterns do.
    const double scale = std::pow(10.0, maxDecimals);
    // The sign is left off until the end, so that the test for a leading "0." works for negative
    // values too: -0.25 with three decimals becomes "0.250", "0.25", ".25" and last "-.25".
    QString text = QString::number(std::round(std::fabs(value) * scale) / scale, 'f', maxDecimals);
    while (text.endsWith(u'0') && text.indexOf(u'.') < text.size() - 2) text.chop(1);
    if (text.startsWith(QLatin1String("0."))) text.remove(0, 1);
    // A value that rounds to zero loses its sign: -0.04 with one decimal is ".0", not "-.0".
    const bool negative =
        value < 0 && std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'1' && c <= u'9'; });
    return negative ? u'-' + text : text;
}

QString o2ValueText(const QVariant& value, O2ValueForm form) {
    switch (form) {
    case O2ValueForm::OneDecimal: return o2Number(value.toDouble(), 1);
    case O2ValueForm::UpToThree: return o2Number(value.toDouble(), 3);
    case O2ValueForm::AsStored: break;
    }
    return VbText(value);
}

const O2ModeGroup* o2GroupOf(const QString& mode) {
    for (const auto& group : kO2ModeGroups)
        for (const char16_t* m : group.modes)
            if (mode == QStringView(m)) return &group;   // exact, case counting
    // A mode outside the table is no error; its description ends after the oxygen percentage.
    return nullptr;
}

} // namespace

QString O2DetailText(const QDateTime& dataDate, const QDateTime& dataTime, [[maybe_unused]] bool release,
                     std::int32_t patientID) {
    QString text;
    RunGuarded(QStringLiteral("Module1"), QStringLiteral("O2DetailText"), [&] {
        try {
            // The entry charted at that moment, seconds included.
            const QDateTime moment = makeDateTime(dataDate.date(), dataTime.time());
            Recordset rs;
            rs.setActiveConnection(&DE1().CNN1);
            rs.setCursorType(adOpenStatic);
            rs.setLockType(adLockReadOnly);
            rs.Open(QStringLiteral("select * from TransO2DetailLeftJoinGases where OrgID = $1 and PatientID = $2 "
                                   "and dbo.CombineDateTime(DataDate, DataTime) = $3 and Revised = 0 "
                                   "and DeliveryMode is not null"),
                    {gOrgID, patientID, moment});
            // Leaves the lambda with the text still empty, which tells the caller that there is no
            // entry.
            if (rs.eof()) return;

            const QString mode = rs["DeliveryMode"].toString();
            text = QStringLiteral("O2 Therapy Details for ") + moment.toString(QStringLiteral("MM/dd/yy HH:mm")) +
                   QStringLiteral(" - ") + QStringLiteral("Delivery Mode: ") + mode + QStringLiteral(", ") +
                   QStringLiteral("O2%: ") + VbText(rs["O2Percent"].Value()) + QStringLiteral(", ");
            if (const O2ModeGroup* group = o2GroupOf(mode)) {
                const QString pressureSupportLabel = gNursingFlowsheetEnabled
                    ? QStringLiteral("Pressure Support (including PEEP): ")
                    : QStringLiteral("Pressure Support: ");
                for (const O2Setting& setting : group->settings) {
                    const QVariant value = rs[setting.column].Value();
                    if (value.isNull()) continue;
                    text += (setting.label ? QString::fromUtf16(setting.label) : pressureSupportLabel) +
                            o2ValueText(value, setting.form) + QString::fromUtf16(setting.suffix);
                }
            }
            rs.Close();
            // The last piece ends in a comma and a space. Trimming comes first, as the comma is
            // found only once the space is gone.
            text = text.trimmed();
            if (text.endsWith(u',')) text.chop(1);
        } catch (...) {
            while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
            throw;
        }
    });
    return text;
}

} // namespace tavrel
