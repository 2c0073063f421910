/*
 * Gathers what the sign-out sheet shows about one patient and stores it as a single row of
 * SignoutWithNursingRecords, marked with the number of the run. The write method fills a
 * PendingRow step by step from many queries and inserts it only at the end, so a query that throws
 * leaves no partial row. Weights come first because the fluid totals and growth figures need them.
 * The global gNursingFlowsheetEnabled decides which tables and calculations supply fluids and
 * vital signs. The comment table is passed in by the caller, as signoutCommentsSource can choose
 * it, and deleteSignoutRows removes a run's rows by its number.
 */
#include "reports/SignoutRows.h"

#include "calc/modStayCounters.h"
#include "core/FluidTotals.h"
#include "core/Globals.h"
#include "core/O2DetailText.h"
#include "core/SiteSettings.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/RuntimeError.h"
#include "data/VbText.h"
#include "data/DateTimes.h"
#include "data/modDBFunctions.h"
#include "host/PatientContext.h"
#include "platform/UiSeam.h"
#include "reports/IntakeOutputCalculator.h"
#include "reports/SignoutWindow.h"

#include <QStringList>
#include <utility>
#include <vector>

namespace tavrel {

namespace {

// A query that appends this must bind the period's start as $3 and its end as $4; both ends are
// included. It begins with "and", so an earlier condition containing "or" needs parentheses. The
// outer spaces keep it apart from the text joined on either side.
const QString kWindowCondition = QStringLiteral(" and dbo.CombineDateTime(DataDate, DataTime) between $3 and $4 ");

// The pending row: columns in the order they are filled.
class PendingRow {
public:
    // Replaces the value if the column is already there, because an insert may not name a column
    // twice. The comparison is case-sensitive while the database folds unquoted names, so a column
    // must be spelled the same way each time.
    void set(const char* column, const QVariant& value) {
        for (auto& [name, v] : mValues)
            if (name == QLatin1String(column)) {
                v = value;
                return;
            }
        mValues.emplace_back(QString::fromLatin1(column), value);
    }
    // Sets the column only when the value is not empty.
    void setIfPresent(const char* column, const QVariant& value) {
        // A zero is kept, since its text is "0"; only null and empty text are skipped. A skipped
        // column is absent from the insert and takes the table's default.
        if (!value.isNull() && !value.toString().isEmpty()) set(column, value);
    }
    const std::vector<std::pair<QString, QVariant>>& values() const { return mValues; }

private:
    std::vector<std::pair<QString, QVariant>> mValues;
};

std::unique_ptr<Recordset> query(const QString& sql, const QVariantList& values) { return OpenReadOnly(sql, values); }

// Takes the day from DataDate and the time of day from DataTime, which are separate columns. A
// null time counts as midnight: 5 March without a time gives 5 March 00:00.
QDateTime moment(Recordset& rs) {
    const QDateTime date = rs["DataDate"].toDateTime(), time = rs["DataTime"].toDateTime();
    return makeDateTime(date.date(), time.isValid() ? time.time() : QTime(0, 0));
}

// Text that is not a number gives 0, so callers must sort out blank text first if it should not
// count as zero.
double number(const QString& text) { return text.trimmed().toDouble(); }

// The calculator's results, in the order the row stores them: column, result
// name, and whether the column keeps the text as returned.
struct CalculatorResult {
    const char* column;
    const char* result;
    bool text;
};
// One result may feed two columns: POcc goes to pototal as text and to POTotalNum as a number. A
// name containing a dot is passed to GetResult whole.
constexpr CalculatorResult kCalculatorResults[] = {
    {"ivtotal", "IVcc", false},
    {"lipidtotal", "LipidCC", false},
    {"bptotal", "BloodProductCC", false},
    {"oralngtotal", "OralNGCC", false},
    {"pototal", "POcc", true},
    {"POTotalNum", "POcc", false},
    {"ngtotal", "NGcc", true},
    {"NGTotalNum", "NGcc", false},
    {"cckg24", "TotalFluidsPerKg", false},
    {"calkg24", "TotalCaloriesPerKg", false},
    {"urine", "UrineOutputCC", true},
    {"urineperhour", "UrineOutputCCPerKgPerHrAtTimePeriodEnd.OutputAmount", true},
    {"NG", "OtherDrainageTubesCC", true},
    {"CTLeft", "CTCollector1OutputCC", true},
    {"CTRight", "CTCollector2OutputCC", true},
    {"StoolTotal", "StoolOutputCC", true},
    {"StoolCountDiapers", "DiapersStoolCount", false},
    {"StoolCountAll", "StoolAllCount", false},
    {"UrineDiapersCount", "DiapersUrineCount", false},
    {"IVccPerKg", "IVccPerKg", false},
    {"POccPerKg", "POccPerKg", false},
    {"NGccPerKg", "NGccPerKg", false},
    {"BloodProductCCPerKG", "BloodProductCCPerKG", false},
    {"LipidGramsPerKg", "LipidGramsPerKg", false},
    {"TotalFluidsPerKg", "TotalFluidsPerKg", false},
    {"TotalFluids", "TotalFluids", false},
};

// Makes up to three independent lookups, each with its own moment on the row: temperature, heart
// rate and respirations; then oxygen values; then a blood pressure if the first entry had none. An
// entry holding only respirations or a blood pressure does not qualify for the first lookup.
void nursingVitals(PendingRow& row, std::int32_t patientID, const SignoutReportWindow& w) {
    const QVariantList base{gOrgID, patientID, w.start, w.end};
    bool hasBP = false;
    // The coalesce prefers TempPTUnspecified and falls back on TempPTAxillary, so an entry with
    // both shows the former.
    auto vitals = query(QStringLiteral("select coalesce(TempPTUnspecified, TempPTAxillary) as TempPT, HeartRate, Respirations, "
                                       "BPText, DataDate, DataTime from NrsVitals1 where OrgID = $1 and PatientID = $2") +
                            kWindowCondition +
                            QStringLiteral("and Revised = 0 and (TempPTUnspecified is not null or HeartRate is not null or "
                                           "TempPTAxillary is not null) order by dbo.CombineDateTime(DataDate, DataTime) desc "
                                           "limit 1"),
                        base);
    if (!vitals->eof()) {
        row.set("vitalsasof", moment(*vitals));
        if (!(*vitals)["TempPT"].isNull()) row.set("TempPT", nursingTemperatureText((*vitals)["TempPT"].toDouble()));
        row.setIfPresent("HeartRate", (*vitals)["HeartRate"].Value());
        row.setIfPresent("Respirations", (*vitals)["Respirations"].Value());
        const QString bp = NullToString((*vitals)["BPText"].Value());
        // Blank text counts as no reading, which lets the last lookup search for an older one.
        if (!bp.trimmed().isEmpty()) {
            row.set("BPText", bp);
            hasBP = true;
        }
    }
    auto oxygen = query(QStringLiteral("select * from NrsVitals where OrgID = $1 and PatientID = $2") + kWindowCondition +
                            QStringLiteral("and Revised = 0 and (O2SatPre is not null or O2SatPost is not null) order by "
                                           "dbo.CombineDateTime(DataDate, DataTime) desc limit 1"),
                        base);
    if (!oxygen->eof()) {
        row.set("Vitals2asof", moment(*oxygen));
        row.setIfPresent("O2SatPre", (*oxygen)["O2SatPre"].Value());
        row.setIfPresent("O2SatPost", (*oxygen)["O2SatPost"].Value());
        row.setIfPresent("TransCO2", (*oxygen)["TransCO2"].Value());
    }
    // The fallback also runs when the first lookup found no entry at all, so the row can carry
    // LastBPText without vitalsasof. Where the main entry has a pressure, the LastBP columns stay
    // unset.
    if (hasBP) return;
    auto lastBP = query(QStringLiteral("select BPText, DataDate, DataTime from NrsVitals1 where OrgID = $1 and PatientID = $2") +
                            kWindowCondition +
                            QStringLiteral("and Revised = 0 and BPText is not null and trim(BPText) <> '' order by "
                                           "dbo.CombineDateTime(DataDate, DataTime) desc limit 1"),
                        base);
    if (!lastBP->eof()) {
        row.set("LastBPasOf", moment(*lastBP));
        row.set("LastBPText", (*lastBP)["BPText"].Value());
    }
}

void plainVitals(PendingRow& row, std::int32_t patientID, const SignoutReportWindow& w) {
    // The signs of one entry under that entry's moment: the latest of the
    // window holding any vital sign (a weighing alone holds none). A saturation
    // or blood pressure that entry lacks comes from the latest entry holding
    // one, under its own moment, as the nursing charting's do.
    const QVariantList values{gOrgID, patientID, w.start, w.end};
    // Returns the newest entry of the window that meets the condition. The parentheses around %1
    // are needed because callers pass several tests joined by "or"; without them the site, patient
    // and window limits would bind to only some of the tests.
    const auto latestHolding = [&](const QString& condition) {
        return query(QStringLiteral("select Tempr, HeartRate, Respirations, O2Sat, BPsyst, BPdiast, BPmean, "
                                    "dbo.CombineDateTime(DataDate, DataTime) as m from Vitals where OrgID = $1 and "
                                    "PatientID = $2 and (%1)")
                             .arg(condition) +
                         kWindowCondition + QStringLiteral("order by dbo.CombineDateTime(DataDate, DataTime) desc limit 1"),
                     values);
    };
    // A blood pressure is one reading, known by its systolic value.
    const QString bpHeld = QStringLiteral("BPsyst is not null");
    auto v = latestHolding(QStringLiteral("Tempr is not null or HeartRate is not null or Respirations is not null or "
                                          "O2Sat is not null or ") +
                           bpHeld);
    // Nothing further can be found after this: the condition already covers saturation and
    // systolic pressure, so the two fallback lookups would come back empty as well.
    if (v->eof()) return;
    const QDateTime asOf = (*v)["m"].toDateTime();
    row.set("vitalsasof", asOf);
    if (!(*v)["Tempr"].isNull()) row.set("TempPT", vitalsTemperatureText((*v)["Tempr"].toDouble()));
    row.setIfPresent("HeartRate", (*v)["HeartRate"].Value());
    row.setIfPresent("Respirations", (*v)["Respirations"].Value());
    // Null stays an empty variant instead of becoming text, so a missing diastolic or mean value
    // reaches vitalsBPText as missing.
    auto whole = [](const QVariant& x) -> QVariant { return x.isNull() ? QVariant() : QVariant(VbText(x)); };
    const auto bpText = [&](Recordset& e) {
        return vitalsBPText(whole(e["BPsyst"].Value()), whole(e["BPdiast"].Value()), whole(e["BPmean"].Value()));
    };
    // Vitals2asof is written only together with a saturation, and gives the moment of the entry
    // that saturation came from. This charting has a single O2Sat value, stored in O2SatPre;
    // O2SatPost is not set on this path.
    if ((*v)["O2Sat"].isNull()) {
        auto sat = latestHolding(QStringLiteral("O2Sat is not null"));
        if (!sat->eof()) {
            row.set("Vitals2asof", (*sat)["m"].toDateTime());
            row.set("O2SatPre", (*sat)["O2Sat"].Value());
        }
    } else {
        row.set("Vitals2asof", asOf);
        row.set("O2SatPre", (*v)["O2Sat"].Value());
    }
    const bool ownBP = !(*v)["BPsyst"].isNull();
    // If the newest entry at 14:00 has only a heart rate and a pressure was taken at 09:00,
    // vitalsasof is 14:00, BPText is empty and LastBPasOf is 09:00. The older pressure thus never
    // appears under the later time.
    row.set("BPText", ownBP ? bpText(*v) : QString());
    if (ownBP) return;
    auto bp = latestHolding(bpHeld);
    if (!bp->eof()) {
        row.set("LastBPasOf", (*bp)["m"].toDateTime());
        row.set("LastBPText", bpText(*bp));
    }
}

} // namespace

// With a switch on 10 March, a sheet ending 9 March reads PatientDataForDate and one ending 10
// March reads SignoutSheetComments, since the switch day itself belongs to the newer store.
// Sorting nulls first lets an empty date win over any dated row.
QString signoutCommentsSource(const QDate& endDate) {
    // The site switched at its first run of the switch (two workstations may each have run it).
    // No switch date (no row, or an empty one) counts as day 0: the newer store throughout.
    auto rs = query(QStringLiteral("select FeatureImplmentationDateTime from FeatureImplementations where OrgID = $1 and "
                                   "FeatureName = 'SignoutSheetComments' order by FeatureImplmentationDateTime nulls first "
                                   "limit 1"),
                    {gOrgID});
    const QDate switched = rs->eof() ? QDate() : NullToDate(rs->field(0).Value()).date();
    return !switched.isValid() || switched <= endDate ? QStringLiteral("SignoutSheetComments")
                                                      : QStringLiteral("PatientDataForDate");
}

// The run number is the only condition, with neither site nor user, so it must be the number the
// rows were written with.
void deleteSignoutRows(qint64 runID) {
    DE1().CNN1.Execute(QStringLiteral("Delete from SignoutWithNursingRecords where RunID = $1"), {runID});
}

SignoutRowWriter::SignoutRowWriter(qint64 runID, const SignoutReportWindow& window, const QString& commentsSource,
                                   int& keyRetryCount)
    : mRunID(runID), mWindow(window), mCommentsSource(commentsSource), mKeyRetryCount(keyRetryCount) {}

// Returns false only when the key retries run out, after telling the user; any other database
// error is thrown to the caller. The steps before the insert only read from the database here and
// collect values.
bool SignoutRowWriter::write(std::int32_t patientID, std::int32_t admitID, const QString& deptName) {
    PendingRow row;
    const QDate endDate = mWindow.endDate();
    // The row's day: the sheet counts the infant's day of life from it, with or without a working weight.
    row.set("DataDate", makeDateTime(endDate));

    // Latest weight and latest working weight of the stay in the 48 hours up
    // to the end, each from the latest entry that holds one: an entry of other
    // vital signs alone, charted after the weighing, takes neither away.
    double currentWeight = 0, workingWeight = 0;
    // Values follow the numbering fixed by kWindowCondition, which is why the admission comes last
    // as $5. The period starts two days before the window's end, not at the window's own start.
    const QVariantList latestValues{gOrgID, patientID, mWindow.end.addDays(-2), mWindow.end, admitID};
    const auto latestHolding = [&](const QString& column) {
        return query(QStringLiteral("select %1, DataDate, DataTime from Vitals where OrgID = $1 and PatientID = $2 and "
                                    "AdmitID = $5 and %1 is not null")
                             .arg(column) +
                         kWindowCondition + QStringLiteral("order by dbo.CombineDateTime(DataDate, DataTime) desc limit 1"),
                     latestValues);
    };
    auto latest = latestHolding(QStringLiteral("Weight"));
    auto working = latestHolding(QStringLiteral("WorkingWeight"));
    // Stays 0 when no working weight was charted; the code below takes 0 to mean there is none.
    if (!working->eof()) workingWeight = (*working)["WorkingWeight"].toDouble();
    if (latest->eof()) {
        // Without a weighing the sheet's row still gets all three weight columns: 0, the working
        // weight if there is one, and an empty change. The 0 in currentWeight also switches off
        // the growth figures further down.
        row.set("Weight", 0);
        row.set("WorkingWeight", workingWeight);
        row.set("WeightChange", QString());
    } else {
        currentWeight = (*latest)["Weight"].toDouble();
        row.set("Weight", currentWeight);
        row.set("WorkingWeight", workingWeight);
        // Against the weighing before it, however old.
        QString change;
        // The strict "<" keeps the current weighing from being compared with itself. Its date and
        // time are the reason latestHolding selects those columns beside the value.
        auto earlier = query(QStringLiteral("select Weight from Vitals where OrgID = $1 and PatientID = $2 and AdmitID = $3 "
                                            "and Weight is not null and dbo.CombineDateTime(DataDate, DataTime) < $4 order by "
                                            "dbo.CombineDateTime(DataDate, DataTime) desc limit 1"),
                             {gOrgID, patientID, admitID, moment(*latest)});
        if (!earlier->eof()) change = weightChangeText(currentWeight, (*earlier)["Weight"].toDouble());
        row.set("WeightChange", change);
    }

    // Intake and output totals of the window.
    if (gNursingFlowsheetEnabled) {
        // Without a positive working weight, or without a calculator, none of the
        // kCalculatorResults columns are set and the insert leaves them out.
        if (workingWeight > 0) {
            if (auto calculator = NewIntakeOutputCalculator()) {
                PatientContext context;
                context.ClosePatient();
                // Calculate receives only the period and the weight, so the patient and the
                // admission have to be set in the context before it is called. The results are
                // read before the context is closed again.
                context.OpenPatient(patientID, QStringLiteral("rptSignout.Gen_Report_Record"));
                context.SetCurrentAdmitID(admitID);
                calculator->Calculate(mWindow.start, mWindow.end, workingWeight);
                for (const auto& r : kCalculatorResults) {
                    const QString value = calculator->GetResult(QString::fromLatin1(r.result));
                    // A figure the calculator has not got stays empty rather than 0.
                    QVariant stored;
                    // For an empty POcc, pototal gets the empty text and POTotalNum an empty
                    // variant; for "12.5" they get "12.5" and 12.5.
                    if (r.text) stored = value;
                    else if (!value.trimmed().isEmpty()) stored = number(value);
                    row.set(r.column, stored);
                }
                context.ClosePatient();
            }
        }
    } else {
        // The fluid totals need the infant's weight; the row's working weight serves.
        gNonNrsWeight = workingWeight > 0 ? workingWeight : currentWeight;
        // Values pass through globals here: gNonNrsWeight must be assigned before the call, and
        // gNonNrsTotalVolume is read after it. Only ivtotal is filled on this path; the other
        // total columns are not set.
        CalcNonNrsFN(mWindow.end, true);
        row.set("ivtotal", gNonNrsTotalVolume);
    }

    // Growth velocity since birth and over the last seven days.
    if (currentWeight != 0) {
        auto birth = query(QStringLiteral("select BirthWeight, BirthDate from InfantLiveBirths where OrgID = $1 and PatientID = $2 "
                                          "limit 1"),
                           {gOrgID, patientID});
        // Both growth figures depend on this record, because the day of life is counted from the
        // birth date. If the weight or the date is missing, GVLast7Days is left out along with
        // GVBirth.
        if (!birth->eof() && !(*birth)["BirthWeight"].isNull() && !(*birth)["BirthDate"].isNull()) {
            const double birthWeight = (*birth)["BirthWeight"].toDouble();
            // The day of birth is day 1: born on 1 March with an end date of 10 March gives 9 + 1
            // = 10. Growth since birth then runs from day 1 to day 10, and the weekly figure from
            // day 3 to day 10.
            const auto dayOfLife = std::int32_t((*birth)["BirthDate"].toDateTime().date().daysTo(endDate) + 1);
            const double sinceBirth = CalcGrowthVelocity(birthWeight, currentWeight, 1, dayOfLife);
            // A result of -999999 is kept off the row, so the column is absent rather than holding
            // that number.
            if (sinceBirth != -999999) row.set("GVBirth", sinceBirth);
            // The latest weighing of the day a week before, of any of the
            // infant's admissions (the birth measurement's included): an entry
            // of other vital signs alone that day holds no weight.
            auto weekAgo = query(QStringLiteral("select Weight from Vitals where OrgID = $1 and PatientID = $2 "
                                                "and DataDate = $3 and Weight is not null order by "
                                                "dbo.CombineDateTime(DataDate, DataTime) desc limit 1"),
                                 {gOrgID, patientID, makeDateTime(endDate.addDays(-7))});
            // Only that one calendar day is searched: for an end date of 10 March, a weighing on 2
            // or 4 March is not used in place of one on 3 March, and the weekly figure is left
            // out.
            if (!weekAgo->eof() && !(*weekAgo)["Weight"].isNull()) {
                const double lastWeek =
                    CalcGrowthVelocity((*weekAgo)["Weight"].toDouble(), currentWeight, dayOfLife - 7, dayOfLife);
                if (lastWeek != -999999) row.set("GVLast7Days", lastWeek);
            }
        }
    }

    row.set("DeptName", deptName);

    // The latest oxygen therapy of the window that is not its end.
    auto o2 = query(QStringLiteral("select DataDate, DataTime from InfantO2TherapyRunDetails where OrgID = $1 and PatientID = $2") +
                        kWindowCondition +
                        QStringLiteral("and Revised = 0 and DeliveryMode <> 'DCO2' and DeliveryMode <> 'Discontinued' "
                                       "order by dbo.CombineDateTime(DataDate, DataTime) desc limit 1"),
                    {gOrgID, patientID, mWindow.start, mWindow.end});
    // The query finds just the moment; O2DetailText builds the text from it, cut here to 1800
    // characters. An entry with a null DeliveryMode is passed over, since comparing null with "<>"
    // is not true in SQL.
    row.set("o2text", o2->eof() ? QString()
                                : O2DetailText((*o2)["DataDate"].toDateTime(), (*o2)["DataTime"].toDateTime(), false, patientID)
                                      .left(1800));

    // The two paths read different tables and do not fill the same columns: O2SatPost and TransCO2
    // are set only by nursingVitals.
    if (gNursingFlowsheetEnabled) nursingVitals(row, patientID, mWindow);
    else plainVitals(row, patientID, mWindow);

    // Race names joined by ", " in name order; a code without a name adds nothing.
    QString races;
    auto raceRows = query(QStringLiteral("select Races.RaceName from InfantRaces left join Races on InfantRaces.InfantRaceCodeID = "
                                         "Races.RaceID where InfantRaces.OrgID = $1 and InfantRaces.PatientID = $2 order by Races.RaceName"),
                          {gOrgID, patientID});
    for (; !raceRows->eof(); raceRows->MoveNext()) {
        const QString name = NullToString((*raceRows)["RaceName"].Value());
        races = !races.isEmpty() && !name.isEmpty() ? races + QStringLiteral(", ") + name : races + name;
    }
    row.set("Races", races);

    // The day's comment, from the store the run uses (one of two known tables).
    const QString store = mCommentsSource == QLatin1String("PatientDataForDate") ? QStringLiteral("PatientDataForDate")
                                                                                  : QStringLiteral("SignoutSheetComments");
    // A table name cannot be bound as a parameter, so it is joined into the text from one of the
    // two literals above. Both tables keep the comment in a column of the same name, which lets
    // one query serve either.
    auto comment = query(QStringLiteral("select SignoutSheetComments from ") + store +
                             QStringLiteral(" where OrgID = $1 and PatientID = $2 and DataDate = $3 limit 1"),
                         {gOrgID, patientID, makeDateTime(endDate)});
    if (!comment->eof()) row.set("SignoutSheetComments", (*comment)["SignoutSheetComments"].Value());

    row.set("OrgID", gOrgID);
    row.set("PatientID", patientID);
    row.set("CreatedByUserID", gUserID);
    row.set("AdmitID", admitID);
    row.set("RunID", mRunID);

    // The key is the largest of the whole table plus one; a workstation that took it first moves us to the next.
    QStringList columns, params;
    QVariantList values;
    // Names, values and placeholders grow in step. The size is taken after the value is added, so
    // the first column gets $1.
    for (const auto& [name, value] : row.values()) {
        columns << name;
        values << value;
        params << QStringLiteral("$%1").arg(values.size());
    }
    std::int32_t key = NullToLong(GetScalar(QStringLiteral("select Max(MyKey) from SignoutWithNursingRecords"))) + 1;
    // The key's placeholder is numbered last although its column is named first. For two columns A
    // and B the text is "(MyKey, A, B) values ($3, $1, $2)", so a retry only has to append another
    // key to the same values.
    const QString insert = QStringLiteral("insert into SignoutWithNursingRecords (MyKey, %1) values ($%2, %3)")
                               .arg(columns.join(QStringLiteral(", ")))
                               .arg(values.size() + 1)
                               .arg(params.join(QStringLiteral(", ")));
    for (;;) {
        try {
            QVariantList withKey = values;
            withKey << key;
            DE1().CNN1.Execute(insert, withKey);
            return true;
        } catch (const RuntimeError& e) {
            // Only a duplicate key is worth another try; any other error would recur with the next
            // number and goes to the caller.
            if (e.number() != dberr::DuplicateKey) throw;
            // The count is a member and is not reset for each patient, so the retries of all rows
            // this writer stores add up towards the limit. Once it is passed, a further duplicate
            // gives up at once.
            if (++mKeyRetryCount > kMaxKeyRetries) {
                MsgBox(QStringLiteral("Your changes were not made.\r\n\r\nOver 100 attempts were made to update the database "
                                      "without success"),
                       vbOKOnly, QStringLiteral("Error Message"));
                return false;
            }
            // The maximum is not read again: if it was 41 and another workstation has taken 42,
            // the next try uses 43.
            ++key;
        }
    }
}

} // namespace tavrel
