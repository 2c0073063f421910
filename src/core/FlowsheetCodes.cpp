#include "core/FlowsheetCodes.h"
#include "data/modDBFunctions.h"
#include "data/modRecordSetFunctions.h"
#include "core/modStringFunctions.h"
#include "data/RuntimeError.h"
#include "data/VbText.h"

#include <QStringList>

namespace tavrel {

namespace {

// An item as a bound value: an empty code is Null, a key a whole number.
QVariant textValue(const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); }
QVariant keyValue(const QString& text) { return QVariant(qlonglong(ToLong(text))); }

enum class FlowsheetListForm { Codes, Keys };

// Both directions: clean the caller's list, look its items up and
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
    QVariantList values{textValue(listType)};
    QString marks;
    for (const QString& item : list.split(u',')) {
        values << (from == FlowsheetListForm::Codes ? textValue(item) : keyValue(item));
        marks = JoinWithSeparator(marks, QStringLiteral("$%1").arg(values.size()), comma);
    }

    const QString sql = from == FlowsheetListForm::Codes
        ? QStringLiteral("select NursingFlowSheetCodeID from NursingFlowSheetCodes where CodeType = $1 "
                         "and Code in (%1) and Active = 1")
        // The server writes each code as a literal (an empty one as NULL): no text is quoted here.
        : QStringLiteral("select coalesce(quote_literal(nullif(Code, '')), 'NULL') from NursingFlowSheetCodes "
                         "where CodeType = $1 and NursingFlowSheetCodeID in (%1) and Active = 1");
    RecordsetVar rs;
    OpenRecordset(rs, {});
    rs->Open(sql.arg(marks), values);
    if (!HasRecords(rs)) {
        CloseRecordset(rs);
        throw RuntimeError(kFlowsheetCodesNotFound,
                           QStringLiteral("Could not find ") + list + QStringLiteral(" in NursingFlowsheetCodes."),
                           QStringLiteral("Module1"));
    }

    QString joined;
    for (rs->MoveFirst(); !rs->eof(); rs->MoveNext()) {
        const QString value = NullToString(rs->field(0).Value());
        joined = JoinWithSeparator(joined, value, comma);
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
