/*
 * Picks the warning colour for a value outside its column's stored limits, and puts units on
 * screen entries as tool tips. The limits of the current site are loaded into a shared record set
 * in memory that the colour lookup filters, so LoadValueRanges must run before a lookup made with
 * range checking on. The tool tips use no cache: a call gathers the form's bound text boxes, reads
 * the descriptions of their tables in one query and matches them by table and column.
 */
#include "core/modValueRanges.h"
#include "core/ConfigItem.h"
#include "data/DE1.h"
#include "core/DataBoundControls.h"
#include "core/Globals.h"
#include "data/RuntimeError.h"

#include <QHash>
#include <QStringList>
#include <QWidget>

namespace tavrel {

namespace {

// Each name serves as a column of the query and as a field of the cache, so a new limit has to be
// added here, to the appended fields and to the query's condition.
const char* const kValueRangeLimitFields[] = {"WarningLowerLimit", "WarningUpperLimit", "CriticalLowerLimit", "CriticalUpperLimit"};

// The line feed keeps the names apart: without it "ab" with "c" and "a" with "bc" would share a
// key. Lower case on both sides lets the spelling differ between screen and database.
QString columnDescriptionKey(const QString& table, const QString& column) {
    return table.toLower() + u'\n' + column.toLower();
}

} // namespace

void LoadValueRanges() {
    // This record set gets no connection; its appended fields define it, so they have to come
    // before Open.
    auto cache = std::make_unique<Recordset>();
    cache->AppendField(QStringLiteral("RangeTableName"), adVarWChar, 100, adFldIsNullable);
    cache->AppendField(QStringLiteral("RangeColumnName"), adVarWChar, 100, adFldIsNullable);
    cache->AppendField(QStringLiteral("CriticalLowerLimit"), adDouble, 0, adFldIsNullable);
    cache->AppendField(QStringLiteral("WarningLowerLimit"), adDouble, 0, adFldIsNullable);
    cache->AppendField(QStringLiteral("WarningUpperLimit"), adDouble, 0, adFldIsNullable);
    cache->AppendField(QStringLiteral("CriticalUpperLimit"), adDouble, 0, adFldIsNullable);
    cache->Open();
    // Put in place before the query runs: the old limits are gone even if the read fails, and a
    // lookup then meets an empty set, not a missing one.
    gValueRangesCache = std::move(cache);

    Recordset ranges;
    ranges.setActiveConnection(&DE1().CNN1);
    // Rows without a single limit could never give a colour and are left out.
    ranges.Open(QStringLiteral("select * from ValueRanges where OrgID = $1"
                               " and (WarningLowerLimit is not null or WarningUpperLimit is not null"
                               " or CriticalLowerLimit is not null or CriticalUpperLimit is not null)"),
                {gOrgID});
    for (; !ranges.eof(); ranges.MoveNext()) {
        Recordset& c = *gValueRangesCache;
        c.AddNew();
        c["RangeTableName"] = ranges["RangeTableName"].Value();
        c["RangeColumnName"] = ranges["RangeColumnName"].Value();
        // A null limit stays null, which the lookup takes as no limit; a 0 would be a real one.
        for (const char* limit : kValueRangeLimitFields) c[limit] = ranges[limit].Value();
        c.Update();
    }
    ranges.Close();
}

double GetValueRangeColor(const QString& tableName, const QString& columnName, double value) {
    // The result -1 stands for no colour. Tested before the cache, so that a lookup with range
    // checking off needs no loaded limits.
    if (!gRangeChecking) return -1;
    if (!gValueRangesCache) raiseError(err::ObjectVariableNotSet);
    Recordset& cache = *gValueRangesCache;
    cache.setFilter(QStringLiteral("RangeTableName = '") + tableName + QStringLiteral("' and RangeColumnName = '") +
                    columnName + u'\'');
    // Comparisons are strict, so a value equal to a limit is within range. With critical limits 2
    // and 10 and warning limits 4 and 8, the value 1 gets the low critical colour, 3 the low
    // warning one, 8 none, 9 the high warning one and 11 the high critical one.
    double color = -1;
    if (!cache.eof()) {
        const QVariant criticalLow = cache["CriticalLowerLimit"].Value();
        const QVariant warningLow = cache["WarningLowerLimit"].Value();
        const QVariant criticalHigh = cache["CriticalUpperLimit"].Value();
        const QVariant warningHigh = cache["WarningUpperLimit"].Value();
        // Low before high, critical before warning: a value below both lower
        // limits is critically low whatever the upper limits say.
        if (!criticalLow.isNull() && value < criticalLow.toDouble()) color = gLowCriticalColor;
        else if (!warningLow.isNull() && value < warningLow.toDouble()) color = gLowWarningColor;
        else if (!criticalHigh.isNull() && value > criticalHigh.toDouble()) color = gHighCriticalColor;
        else if (!warningHigh.isNull() && value > warningHigh.toDouble()) color = gHighWarningColor;
    }
    // The filter sits on the shared record set itself, so it is taken off before anyone else uses
    // the set.
    cache.setFilter(QString());
    return color;
}

void SetLabUnitToolTips(QWidget* form, const QString&) {
    if (!ConfigItemBool(QStringLiteral("showlabuomtooltip"))) return;

    std::vector<DataTextBox*> entries;
    QStringList tables;
    for (BoundControl* c : BoundControls(form)) {
        auto* entry = dynamic_cast<DataTextBox*>(c);
        if (!entry) continue;
        entries.push_back(entry);
        // Each table is asked for once, however many entries show its columns and however its name
        // is cased.
        if (!tables.contains(entry->DataMember(), Qt::CaseInsensitive)) tables << entry->DataMember();
    }
    // Without entries the query would end in an empty "in ()", which is not valid SQL.
    if (entries.empty()) return;

    // One read of the screen's tables' descriptions serves all its entries.
    QStringList placeholders;
    QVariantList values;
    for (const QString& table : tables) {
        // The value goes in first, so the list's size is already the number of its placeholder:
        // two tables give "$1, $2".
        values << table;
        placeholders << QStringLiteral("$%1").arg(values.size());
    }
    Recordset descriptions;
    descriptions.setActiveConnection(&DE1().CNN1);
    descriptions.setCursorType(adOpenForwardOnly);
    descriptions.setLockType(adLockReadOnly);
    // Only the placeholders are set into the statement; the table names travel as parameters.
    descriptions.Open(QStringLiteral("select QXLTableName, QXLColumnName, uom from QXLColumnDescriptions"
                                     " where QXLTableName in (%1)").arg(placeholders.join(QStringLiteral(", "))),
                      values);
    QHash<QString, QVariant> units;
    for (; !descriptions.eof(); descriptions.MoveNext()) {
        const QString key = columnDescriptionKey(descriptions["QXLTableName"].toString(), descriptions["QXLColumnName"].toString());
        // The first row for a column wins, even when its unit is null.
        if (!units.contains(key)) units.insert(key, descriptions["uom"].Value());
    }
    descriptions.Close();

    for (DataTextBox* entry : entries) {
        const auto found = units.constFind(columnDescriptionKey(entry->DataMember(), entry->DataField()));
        // A column without a unit keeps whatever tool tip it has.
        if (found != units.constEnd() && !found->isNull()) entry->setToolTip(found->toString());
    }
}

bool IsEntryExpected(const QString&) {
    return false;
}

} // namespace tavrel
