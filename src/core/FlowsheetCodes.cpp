#include "core/FlowsheetCodes.h"
#include "data/modDBFunctions.h"
#include "data/modRecordSetFunctions.h"
#include "core/modStringFunctions.h"
#include "data/RuntimeError.h"

#include <QStringList>

namespace tavrel {

namespace {

enum class FlowsheetListForm { Codes, Keys };

// Both directions: clean the caller's list, look its items up as literals and
// join what was found in the query's order.
QString translateFlowsheetList(const QString& listType, QString& list, FlowsheetListForm from) {
    if (list.isEmpty()) return {};
    list.remove(u'\'');
    list.remove(u' ');
    const bool parenthesized = list.contains(u')');
    if (parenthesized) {
        list.remove(u'(');
        list.remove(u')');
    }

    const QString comma = QStringLiteral(",");
    QString literals;
    for (const QString& item : list.split(u','))
        literals = JoinWithSeparator(literals, from == FlowsheetListForm::Codes ? SQLString(item) : SQLNumber(item),
                                     comma);

    const QString sql = from == FlowsheetListForm::Codes
        ? QStringLiteral("select NursingFlowSheetCodeID from NursingFlowSheetCodes where CodeType = %1 "
                         "and Code in (%2) and Active = 1")
        : QStringLiteral("select Code from NursingFlowSheetCodes where CodeType = %1 "
                         "and NursingFlowSheetCodeID in (%2) and Active = 1");
    RecordsetVar rs;
    OpenRecordset(rs, sql.arg(SQLString(listType), literals));
    if (!HasRecords(rs)) {
        CloseRecordset(rs);
        throw RuntimeError(kFlowsheetCodesNotFound,
                           QStringLiteral("Could not find ") + list + QStringLiteral(" in NursingFlowsheetCodes."),
                           QStringLiteral("Module1"));
    }

    QString joined;
    for (rs->MoveFirst(); !rs->eof(); rs->MoveNext()) {
        const QString value = NullToString(rs->field(0).Value());
        joined = JoinWithSeparator(joined, from == FlowsheetListForm::Codes ? value : SQLString(value), comma);
    }
    CloseRecordset(rs);
    return parenthesized ? u'(' + joined + u')' : joined;
}

} // namespace

QString NursingFlowsheetCodesToInternalID(const QString& listType, QString& codes) {
    return translateFlowsheetList(listType, codes, FlowsheetListForm::Codes);
}

QString NursingFlowsheetInternalIDToCodes(const QString& listType, QString& keys) {
    return translateFlowsheetList(listType, keys, FlowsheetListForm::Keys);
}

} // namespace tavrel
