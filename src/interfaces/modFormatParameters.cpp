/*
 * Lists the parameters that a format may contain, with sample values, and passes requests for
 * expanded text to an installed provider. The list is drawn from a catalogue built on first use:
 * mergeGroup picks the rows of a type and its subgroups, and Get_Format_Parameters copies them
 * into an in-memory Recordset. The text functions need setFormatTextProvider to have been called,
 * and raise an error if the function they want is absent.
 */
#include "interfaces/modFormatParameters.h"

#include "core/modErrorHandling.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QTime>
#include <vector>

namespace tavrel {

namespace {

// The name alone is no key: DocID has one row of type 0 and another of type 1.
struct FormatParameter {
    QString parameter;
    QString sample;
    std::int32_t type;
};

// Rows of sub are listed along with those of super when subgroups are asked for.
struct GroupInclusion {
    std::int32_t super;
    std::int32_t sub;
};

// Types 0 and 1 each take in 2 to 6 but not each other, so their common names, such as DocID, do
// not meet in one list. Keep this free of cycles: mergeGroup marks a subgroup only after its
// recursion has returned.
constexpr GroupInclusion kInclusions[] = {{0, 4}, {0, 3}, {0, 2}, {0, 5}, {0, 6},
                                          {1, 4}, {1, 3}, {1, 2}, {1, 5}, {1, 6}};

// The first rule that fits decides. Suffix rules serve whole families of names, so AdmitMDFN gives
// AdmitMDFirstName.
QString sampleOf(const QString& name, std::int32_t type, const QDateTime& now) {
    static const QSet<QString> today{QStringLiteral("DocDate"), QStringLiteral("DocCreationDate"),
                                     QStringLiteral("PTDischDate")};
    static const QSet<QString> times{QStringLiteral("DocTime"), QStringLiteral("DocCreationTime"),
                                     QStringLiteral("PTTOB"), QStringLiteral("PTAdmitTime"),
                                     QStringLiteral("PTDischTime")};
    const QString date = QStringLiteral("MM/dd/yyyy");
    if (name == QLatin1String("PTMN")) return QStringLiteral("PTMiddleName");
    if (name.endsWith(QLatin1String("FN"))) return name.chopped(2) + QStringLiteral("FirstName");
    if (name.endsWith(QLatin1String("LN"))) return name.chopped(2) + QStringLiteral("LastName");
    // The type test leaves out the plain UserID of group 5, which therefore has no sample, while
    // AdmitMDUserID of group 3 gives admitmduserid.
    if (name.endsWith(QLatin1String("UserID")) && (type == 0 || type == 3 || type == 4)) return name.toLower();
    if (name == QLatin1String("DocID")) return QStringLiteral("123456");
    if (name == QLatin1String("DocType")) return QStringLiteral("Document Type");
    if (name == QLatin1String("DocRev")) return QStringLiteral("0");
    if (name == QLatin1String("PTSex")) return QStringLiteral("F");
    if (name == QLatin1String("PTMedRec")) return QStringLiteral("00000000");
    if (name == QLatin1String("PTAlternativeID") || name == QLatin1String("PTAlternateID")) return QStringLiteral("2222");
    if (name == QLatin1String("PTAccountNum")) return QStringLiteral("1111111111111");
    if (today.contains(name)) return now.date().toString(date);
    // Birth lies ten days back, admission five and discharge today, so the samples stay in a
    // believable order: on 01/12/2026 they are 01/02, 01/07 and 01/12.
    if (name == QLatin1String("PTDOB")) return now.date().addDays(-10).toString(date);
    if (name == QLatin1String("PTAdmitDate")) return now.date().addDays(-5).toString(date);
    if (times.contains(name)) return now.time().toString(QStringLiteral("HH:mm"));
    // Names without a rule, such as PTName or CurDate, are still listed, with an empty sample.
    return {};
}

// The catalogue, built once per run from the workstation clock.
const std::vector<FormatParameter>& formatParameterCatalogue() {
    // A program left running past midnight keeps showing the dates of the first use.
    static const std::vector<FormatParameter> catalogue = [] {
        // The position in the array is the type number. Names are split at single blanks, so a
        // doubled blank would produce a row without a name, and a literal continued on the next
        // line needs its closing blank.
        const char* const groups[7] = {
            "DocID DocType DocDate DocTime DocDateTime DocCreationDate DocCreationTime DocCreationDateTime DocRev "
            "CreatedByUserID CreatedByFN CreatedByLN CreatedByName CreatedForUserID CreatedForFN CreatedForLN "
            "CreatedForName SignerUserID SignerFN SignerLN SignerName",
            "DocID DocDate DocTime DocDateTime DocCreationDate DocCreationTime DocCreationDateTime DocRev FSStartDate "
            "FSStartTime FSStartDateTime FSEndDate FSEndTime FSEndDateTime",
            "PTFN PTLN PTMN PTName PTSex PTDOB PTTOB PTDOL PTAge PTGestAge PTPMA PTMedRec PTAlternativeID PTAlternateID",
            "PTAccountNum PTAdmitDate PTAdmitTime PTDischDate PTDischTime AdmitMDFN AdmitMDLN AdmitMDName AdmitMDUserID "
            "DischMDFN DischMDLN DischMDName DischMDUserID PrimMDFN PrimMDLN PrimMDName PrimMDUserID",
            "DailyMDFN DailyMDLN DailyMDName DailyMDUserID",
            "UserFullName UserID",
            "sp() CurDate CurTime CurDateTime",
        };
        const QDateTime now = QDateTime::currentDateTime();
        std::vector<FormatParameter> rows;
        for (std::int32_t type = 0; type < 7; ++type)
            for (const QString& name : QString::fromLatin1(groups[type]).split(u' '))
                rows.push_back({name, sampleOf(name, type, now), type});
        return rows;
    }();
    // mergeGroup hands out pointers into this vector, so it must not change after it is built.
    return catalogue;
}

// Adds the subgroups' rows first and then the type's own. An unknown type, such as 9, adds
// nothing.
void mergeGroup(std::int32_t type, bool includeSubgroups, std::vector<const FormatParameter*>& result,
                QSet<std::int32_t>& merged) {
    if (includeSubgroups)
        for (const GroupInclusion& inclusion : kInclusions)
            if (inclusion.super == type && !merged.contains(inclusion.sub)) {
                mergeGroup(inclusion.sub, includeSubgroups, result, merged);
                merged.insert(inclusion.sub);
            }
    for (const FormatParameter& row : formatParameterCatalogue()) {
        if (row.type != type) continue;
        // Compares names with regard to letter case; the row that was added first stays.
        const bool taken = std::any_of(result.begin(), result.end(),
                                       [&row](const FormatParameter* p) { return p->parameter == row.parameter; });
        if (!taken) result.push_back(&row);
    }
}

} // namespace

// The caller owns the returned Recordset.
std::unique_ptr<Recordset> Get_Format_Parameters(std::int32_t type, bool includeSubgroups) {
    try {
        std::vector<const FormatParameter*> rows;
        QSet<std::int32_t> merged;
        mergeGroup(type, includeSubgroups, rows, merged);
        auto result = std::make_unique<Recordset>();
        // The fields have to be defined before Open, and rows can be added only after it.
        result->AppendField(QStringLiteral("Parameter"), adVarWChar, 30, adFldIsNullable);
        result->AppendField(QStringLiteral("Sample"), adVarWChar, 200, adFldIsNullable);
        result->AppendField(QStringLiteral("Description"), adVarWChar, 1000, adFldIsNullable);
        result->AppendField(QStringLiteral("Type"), adInteger, 0, adFldIsNullable);
        result->Open();
        for (const FormatParameter* row : rows) {
            result->AddNew();
            (*result)[QStringLiteral("Parameter")] = row->parameter;
            (*result)[QStringLiteral("Sample")] = row->sample;
            (*result)[QStringLiteral("Description")] = QString();
            (*result)[QStringLiteral("Type")] = row->type;
            result->Update();
        }
        // Hides the order of merging: for type 0 with subgroups, its own rows come first, then
        // those of types 2 to 6, each by name.
        result->setSort(QStringLiteral("Type, Parameter"));
        return result;
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, QStringLiteral("modFormatParameters"), QStringLiteral("Get_Format_Parameters"));
    }
}

namespace {

FormatTextProvider& formatTextProvider() {
    static FormatTextProvider provider;
    return provider;
}

// Called inside the try blocks, so a missing expander reaches the error display like any other
// failure.
[[noreturn]] void raiseNoExpander() {
    throw RuntimeError(429, QStringLiteral("The format expander is not available in this version."));
}

} // namespace

// Replaces the whole provider. It may be partly filled, as each caller tests just the function it
// needs.
void setFormatTextProvider(FormatTextProvider provider) { formatTextProvider() = std::move(provider); }

QString Generate_Sample(const QString& format, std::int32_t kind, bool forFileName) {
    try {
        const FormatTextProvider& provider = formatTextProvider();
        // The kind selects one of two expanders; any other kind gives empty text, even with no
        // provider installed.
        switch (kind) {
        case 0:
            if (!provider.GenerateFormatSample) raiseNoExpander();
            return provider.GenerateFormatSample(format, forFileName);
        case 1:
            if (!provider.GenerateFormatSampleAlt) raiseNoExpander();
            return provider.GenerateFormatSampleAlt(format, forFileName);
        default:
            return {};
        }
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, QStringLiteral("modFormatParameters"), QStringLiteral("Generate_Sample"));
    }
}

QString Gen_Text_From_Format_Note(const QString& format, std::int32_t patientNoteId, bool forFileName,
                                  const QString& signerUserId) {
    // The host's "item not found" leaves the text obtained so far: none.
    constexpr long kItemNotFound = 3265;
    try {
        const FormatTextProvider& provider = formatTextProvider();
        if (!provider.GenerateTextFromFormat) raiseNoExpander();
        return provider.GenerateTextFromFormat(format, patientNoteId, forFileName, signerUserId);
    } catch (const RuntimeError& e) {
        // Tested before the display, so this one error ends quietly with empty text. A missing
        // expander carries 429 and is still displayed.
        if (e.number() == kItemNotFound) return {};
        ShowCriticalError(e, QStringLiteral("modFormatParameters"), QStringLiteral("Gen_Text_From_Format_Note"));
    }
}

} // namespace tavrel
