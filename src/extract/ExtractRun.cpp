/*
 * Runs one stored data extract and writes its result as an XML file. RunDataExtract first goes
 * through checks that can refuse the run, then selects the site's infants, walks them in batches
 * and lets a calculator found by data point code work on each infant. ExtractContext carries the
 * current infant, batch, document node and data point to the calculators, so its fields must be
 * set before each call. The document is built in memory; only after the last infant are the file,
 * the audit rows and the last-run stamp written. The stamp goes to the record set that the calling
 * screen also shows.
 */
#include "extract/ExtractRun.h"

#include "calc/CalcCommon.h"
#include "calc/modExtractRuleSQL.h"
#include "calc/modFlowsheetDays.h"
#include "calc/modRespiratoryDays.h"
#include "calc/modWorkingWeight.h"
#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "core/modAuditRoutines.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/TransactionScope.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "extract/ExtractBatch.h"
#include "extract/ExtractContext.h"
#include "extract/ExtractDataPoints.h"
#include "platform/UiSeam.h"
#include "startup/DateConversion.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <QSaveFile>

namespace tavrel {

// perDayNames seeds its map from this list, so a code left out here gets no per-day name, whatever
// the extract defines for it.
const QStringList kPerDayCodes = {
    QStringLiteral("FeedsAmKg"),
    QStringLiteral("FeedsAmt"),
    QStringLiteral("FeedsType"),
    QStringLiteral("TPNandIL24hr"),
    QStringLiteral("TPNandILPerKg24hr"),
    QStringLiteral("CaloriesTPNPerKg24hr"),
    QStringLiteral("CaloriesParenteralPerKg24hr"),
    QStringLiteral("CaloriesEnteralPerKg24hr"),
    QStringLiteral("CaloriesTotal24hr"),
    QStringLiteral("CaloriesTotalPerKg24hr"),
    QStringLiteral("IVFAm"),
    QStringLiteral("IVFAmKg"),
    QStringLiteral("FluidParenteral24hr"),
    QStringLiteral("FluidParenteralperKg24hr"),
    QStringLiteral("FluidEnteral24hr"),
    QStringLiteral("FluidEnteral24hrperKg24hr"),
    QStringLiteral("ProteinTotalPerKg24hr"),
    QStringLiteral("FatTotalPerKg24hr"),
};

namespace {

// Infants whose rows are read together: few statements, bounded memory.
constexpr long kBatchInfants = 250;

// A file that cannot be written is the user's to mend: told, never fatal.
void tellFileFailed(const QString& path, const QString& reason) {
    // The two-argument arg() fills both places in one pass, so a "%2" inside a path is not taken
    // for the place of the reason.
    MsgBox(QStringLiteral("The extract file %1 could not be written: %2.  Choose a folder you may write to and run "
                          "the extract again.")
               .arg(path, reason),
           vbOKOnly, QStringLiteral("Error Message"));
}

// One data point of the extract: the code picks the calculator, and the name, read from
// AltAbbreviation, must pass isElementName when there is a calculator for the code.
struct DataPoint {
    std::int32_t id;
    QString code;
    QString name;
};

// An element name the file can carry: a letter or "_" first, then letters,
// digits, "_", "-" or ".".
bool isElementName(const QString& name) {
    // The empty test comes first because name[0] needs a character. "Day_1" passes, "1Day" fails
    // on its first character and "Birth Weight" on the blank.
    if (name.isEmpty() || !(name[0].isLetter() || name[0] == u'_')) return false;
    for (const QChar ch : name)
        if (!(ch.isLetterOrNumber() || ch == u'_' || ch == u'-' || ch == u'.')) return false;
    return true;
}

// Gives the start of the flowsheet day as a fraction of a day: a start at 07:30 is 450 minutes,
// 450 / 1440 = 0.3125. With the flowsheet off, or the setting Null or blank, the day starts at
// midnight (0).
double flowsheetDayOffset() {
    if (!gNursingFlowsheetEnabled) return 0;
    const QVariant setting = ConfigItem(QStringLiteral("FlowsheetStartTime"));
    if (setting.isNull() || setting.toString().trimmed().isEmpty()) return 0;
    const QTime start = ConfigItemTime(QStringLiteral("FlowsheetStartTime"));
    return (start.hour() * 60 + start.minute()) / 1440.0;
}

// Maps each per-day code to the name the extract gives it. A code the extract does not use keeps
// an empty name, except FeedsType, which falls back to its own code.
QHash<QString, QString> perDayNames(std::int32_t dataExtractID) {
    QHash<QString, QString> names;
    for (const QString& code : kPerDayCodes) names.insert(code, QString());
    names[QStringLiteral("FeedsType")] = QStringLiteral("FeedsType");
    auto rows = OpenReadOnly(QStringLiteral("select DataPointCodeID, AltAbbreviation from DataExtractDataPoints where "
                                            "DataExtractID = $1 order by SortSeq, DataExtractDataPointID"),
                             {dataExtractID});
    for (; !rows->eof(); rows->MoveNext()) {
        const QString code = NullToString((*rows)["DataPointCodeID"].Value());
        // Codes outside kPerDayCodes are skipped, not added. If a code occurs twice, the row later
        // in SortSeq order wins.
        if (names.contains(code)) names[code] = NullToString((*rows)["AltAbbreviation"].Value());
    }
    return names;
}

// The order of this list is the order in which the calculators run for each infant. The left join
// keeps a data point whose code has no row in DataPointCodes, and a Null name becomes empty.
std::vector<DataPoint> dataPoints(std::int32_t dataExtractID) {
    std::vector<DataPoint> points;
    auto rows = OpenReadOnly(QStringLiteral("select DataExtractDataPoints.*, DataPointDescription from "
                                            "DataExtractDataPoints left join DataPointCodes on "
                                            "DataPointCodes.DataPointCodeID = DataExtractDataPoints.DataPointCodeID "
                                            "where DataExtractID = $1 order by SortSeq, DataExtractDataPointID"),
                             {dataExtractID});
    for (; !rows->eof(); rows->MoveNext())
        points.push_back({(*rows)["DataExtractDataPointID"].Value().toInt(),
                          NullToString((*rows)["DataPointCodeID"].Value()),
                          NullToString((*rows)["AltAbbreviation"].Value())});
    return points;
}

// A missing date gives an invalid moment, which birthFlowsheetDate turns into an invalid date; a
// missing time leaves the date value as it is.
QDateTime moment(const QVariant& date, const QVariant& time) {
    if (date.isNull()) return {};
    return time.isNull() ? date.toDateTime() : CombineMoment(date.toDateTime(), time.toDateTime());
}

// Moves the birth back by the offset and takes the date. With an offset of 0.3125 (27,000,000 ms),
// a birth at 06:00 falls at 22:30 of the day before and so counts to that day. Adding 0.5 before
// the cast rounds to the nearest millisecond instead of cutting off.
QDate birthFlowsheetDate(const QDateTime& birth, double offset) {
    if (!birth.isValid()) return {};
    return birth.addMSecs(-qint64(offset * 86400000.0 + 0.5)).date();
}

// Text for display only; the run itself binds its values. Both queries are put together
// separately, so a change to the selection or its order has to be made here and in RunDataExtract.
QString displayedInfantQuery(const ExtractRuleCondition& rules) {
    QString text = QStringLiteral("Select * from ListInfantMotherBirth where OrgID = ") + DisplayTextValue(gOrgID);
    if (!rules.empty()) text += QStringLiteral(" and (") + rules.display + u')';
    return text + QStringLiteral(" Order by LastName, Firstname ");
}

} // namespace

// Cuts at the last separator of either kind: "c:\out\a.xml" gives "c:\out", "c:\a.xml" gives "c:\"
// and "/a.xml" gives "/". A bare "a.xml" has no folder, and RunDataExtract refuses it.
QString ExtractFolderOf(const QString& path) {
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    if (slash < 0) return {};
    QString folder = path.left(slash);
    // The root keeps its separator: "/" and "c:\".
    if (folder.isEmpty() || folder.endsWith(u':')) folder = path.left(slash + 1);
    return folder;
}

namespace {

// Raises a change made elsewhere when the screen's record set of the extract
// holds no row to stamp the run on (the extract deleted at another workstation).
void stampRowHeld() {
    // A closed record set passes this test: there is no row to stamp then, and RunDataExtract
    // skips the stamp.
    const Recordset& extract = DE1().rs(QStringLiteral("DataExtracts"));
    if (extract.isOpen() && extract.eof())
        throw RuntimeError(dberr::ChangedElsewhere,
                           QStringLiteral("This extract is no longer stored; another workstation has deleted it.  "
                                          "The extract file was not written."),
                           QStringLiteral("RunDataExtract"));
}

} // namespace

ExtractRunResult RunDataExtract(const ExtractRunRequest& request, const ExtractProgress& progress) {
    // The outcome starts as Refused, so an early return that sets nothing reports a refusal. That
    // also holds for a file that cannot be written.
    ExtractRunResult result;
    // The caches of the counters are read again at the first request of every run: the charting may have changed.
    gWorkingWeightPatientID = -1;
    ResetO2RunDetailCache();

    const QString folder = ExtractFolderOf(request.fileName);
    if (folder.isEmpty() || !QDir(folder).exists()) {
        MsgBox(QStringLiteral("Folder ") + folder + QStringLiteral(" for extract file could not be found"),
               vbOKCancel, QStringLiteral("error Message"));
        return result;
    }
    // Told before the infants are read, not after.
    if (!QFileInfo(folder).isWritable()) {
        tellFileFailed(request.fileName, QStringLiteral("the folder may not be written to"));
        return result;
    }
    // The run is stamped on the screen's row of the extract: a screen holding
    // none writes no file it could not stamp.
    stampRowHeld();

    // The site is $1; the rules bind from $2.
    const ExtractRuleCondition rules = BuildExtractRuleSQL(request.dataExtractID, QStringLiteral("infant"), 0, 2);
    if (rules.refused()) return result;
    // Without rules the query would take every infant of the site, so anything but Yes ends the
    // run.
    if (rules.empty() &&
        MsgBox(QStringLiteral("You are about to extract data for ALL infants on the database.  Do you want to proceed?"),
               vbYesNo, QStringLiteral("Warning Message")) != vbYes)
        return result;

    const std::vector<DataPoint> points = dataPoints(request.dataExtractID);
    for (const DataPoint& p : points) {
        // Only names that will be used are tested: a code without a calculator is skipped in the
        // infant loop too. Testing here stops a bad name before any infant is read.
        if (FindDataPointCalculator(p.code) && !isElementName(p.name)) {
            MsgBox(QStringLiteral("The data point name '") + p.name +
                       QStringLiteral("' cannot name an element of the extract file. Extract cannot proceed."),
                   vbOKOnly, QStringLiteral("Error Message"));
            return result;
        }
    }

    ExtractContext c;
    c.dataExtractID = request.dataExtractID;
    c.perDayName = perDayNames(request.dataExtractID);
    c.flowsheetDayOffset = flowsheetDayOffset();
    // The context and the global must hold the same shift, or days counted through one would not
    // match days counted through the other.
    gFlowsheetDayShift = c.flowsheetDayOffset;

    QString sql = QStringLiteral("select * from ListInfantMotherBirth where OrgID = $1");
    if (!rules.empty()) sql += QStringLiteral(" and (") + rules.condition + u')';
    sql += QStringLiteral(" order by LastName, FirstName");
    // The order must match the placeholders: the site for $1, then the rule values from $2 on.
    QVariantList values{gOrgID};
    values += rules.values;
    std::unique_ptr<Recordset> infants = OpenReadOnly(sql, values);
    // Set before the test for no infants, so the caller can show the query even when it selects
    // nobody.
    result.infantQueryText = displayedInfantQuery(rules);
    if (infants->eof()) {
        result.outcome = ExtractRunOutcome::NoInfants;
        return result;
    }
    if (progress.started) progress.started(infants->RecordCount());

    QDomDocument doc;
    doc.appendChild(doc.createProcessingInstruction(QStringLiteral("xml"), QStringLiteral("version='1.0'")));
    QDomElement root = doc.createElement(QStringLiteral("Root"));
    root.setAttribute(QStringLiteral("xmlns:dt"), QStringLiteral("urn:schemas-microsoft-com:datatypes"));
    doc.appendChild(root);
    // The context only points at the document and the record set, both local to this run, so it
    // must not outlive this call.
    c.doc = &doc;
    c.infant = infants.get();

    std::vector<std::int32_t> written;
    int taken = 0;
    const int patientColumn = infants->fieldIndex(QStringLiteral("PatientID"));
    const long count = infants->RecordCount();
    // With 600 infants the batches cover places 0-249, 250-499 and 500-599.
    for (long first = 0; first < count; first += kBatchInfants) {
        // Each section's rows are read once for the whole batch.
        const long last = std::min(count, first + kBatchInfants);
        std::vector<std::int32_t> ids;
        // The ids are read by place, without moving the current row; the loop below moves it in
        // step with its own counter.
        for (long place = first; place < last; ++place) ids.push_back(infants->valueAt(place, patientColumn).toInt());
        ExtractBatch batch(ids);
        c.batch = &batch;
        for (long place = first; place < last; ++place, infants->MoveNext()) {
            c.patientID = (*infants)["PatientID"].Value().toInt();
            const InfantRows::Range stays = c.staysLatestFirst();
            // An infant without a stay gets no element, no progress step and no audit row. The
            // loop header still moves the record set on.
            if (stays.empty()) continue;
            c.stayStart = moment(stays.front()["AdmitDate"], stays.front()["AdmitTime"]);
            // Asked before the infant is worked on. A cancel here leaves nothing to undo, as the
            // document exists only in memory and no file has been opened.
            if (progress.advanced && !progress.advanced(++taken)) {
                result.outcome = ExtractRunOutcome::Cancelled;
                return result;
            }
            // One context serves all infants, so these marks are reset; otherwise those of the
            // infant before would still stand.
            c.regainDay = -1;
            c.o2DaysComputed = false;
            c.feedsByFormulaDone = false;
            c.fluidNutritionDone = false;
            c.startInfant();
            c.birthFlowsheetDate =
                birthFlowsheetDate(moment(c.column("BirthDate"), c.column("BirthTime")), c.flowsheetDayOffset);

            c.infantNode = doc.createElement(QStringLiteral("Infant"));
            root.appendChild(c.infantNode);
            QDomElement id = doc.createElement(QStringLiteral("InfantID"));
            id.appendChild(doc.createTextNode(QString::number(c.patientID)));
            c.infantNode.appendChild(id);

            for (const DataPoint& p : points) {
                const DataPointCalculator calculator = FindDataPointCalculator(p.code);
                if (!calculator) continue;
                // The calculator takes only the context, so the data point it works on is handed
                // over in these three fields.
                c.dataPointID = p.id;
                c.code = p.code;
                c.name = p.name;
                calculator(c);
            }
            // This list drives both the audit rows and the reported number, so an infant is added
            // only after its data points are done.
            written.push_back(c.patientID);
        }
        // The batch ends with this pass of the loop; the pointer is cleared so that it does not
        // refer to a batch that is gone.
        c.batch = nullptr;
    }

    // The file holds patients' data: its owner's alone, also over an older file.
    QSaveFile file(request.fileName);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(doc.toByteArray(1)) < 0) {
        tellFileFailed(request.fileName, file.errorString());
        return result;
    }

    Connection& cn = DE1().CNN1;
    // The copies are told, and the run stamped, before the file is put in place:
    // no extract file lies there whose copies the audit trail does not hold.
    TransactionScope transaction(cn, QStringLiteral("extract_run"));
    for (std::int32_t patient : written)
        WriteAuditForPatient(QStringLiteral("C"), QStringLiteral("Extract - ") + request.name, patient, false);
    // Tested again because the progress callback may have let other events run during the loop. A
    // throw here leaves the function before either commit.
    stampRowHeld();
    Recordset& extract = DE1().rs(QStringLiteral("DataExtracts"));
    if (extract.isOpen()) {
        extract[QStringLiteral("LastRunByUserID")] = gUserID;
        extract[QStringLiteral("LastRunTime")] = GetServerDateTime();
        extract.Update();
    }
    transaction.commit();
    if (!file.commit()) {
        tellFileFailed(request.fileName, file.errorString());
        return result;
    }

    result.outcome = ExtractRunOutcome::Written;
    result.infants = int(written.size());
    return result;
}

} // namespace tavrel
