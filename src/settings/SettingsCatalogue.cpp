/*
 * Turns the catalogue's compact texts and database rows into the structures a settings panel is
 * built from. Directive texts and item lists are split on "|" and each part on its own marks;
 * malformed input is taken as it comes rather than raising an error. The two readers of drop-down
 * choices share readItems: one opens and closes its own record set, the other borrows the
 * caller's.
 */
#include "settings/SettingsCatalogue.h"

#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/VbText.h"

namespace tavrel {

namespace {

const QString kSettingsScreen = QStringLiteral("frmSettings");

std::vector<SettingsItem> readItems(Recordset& rs, const QString& captionColumn, const QString& valueColumn,
                                    bool addBlank) {
    std::vector<SettingsItem> items;
    // No rows give one blank item whatever addBlank says, so a caller never gets an empty list.
    if (rs.RecordCount() < 1) return {SettingsItem{}};
    if (addBlank) items.push_back({});
    const QString valueFrom = valueColumn.isEmpty() ? captionColumn : valueColumn;
    for (rs.MoveFirst(); !rs.eof(); rs.MoveNext())
        items.push_back({VbText(rs[captionColumn].Value()), VbText(rs[valueFrom].Value())});
    return items;
}

} // namespace

SettingsDirective ParseSettingsDirective(const QString& directive) {
    // Positions as the language counts them, from 1.
    const int open = directive.indexOf(u'(') + 1;
    // For "left(240)" open is 5 and d is 4, the length of the name; close is 9 and e is 8, so the
    // argument is the 3 characters from index 5.
    int d = open - 1;
    // Without "(", or with it in first place, d goes past the end and the whole text becomes the
    // name.
    if (d < 1) d = directive.size() + 1;
    const int close = directive.indexOf(u')', std::max(d - 1, 0)) + 1;
    const int e = close - 1;
    SettingsDirective parsed;
    parsed.name = directive.left(d).toLower();
    if (e >= 1 && e - d - 1 > 0) parsed.argument = directive.mid(d + 1, e - d - 1);
    return parsed;
}

std::vector<SettingsDirective> ParseSettingsDirectives(const QString& directives) {
    std::vector<SettingsDirective> parsed;
    if (directives.isEmpty()) return parsed;
    for (const QString& part : directives.split(u'|')) parsed.push_back(ParseSettingsDirective(part));
    return parsed;
}

int DirectiveNumber(const QString& argument) {
    bool ok = false;
    // Read as a real number and cut toward zero: "2.9" gives 2.
    const double n = argument.trimmed().toDouble(&ok);
    return ok ? static_cast<int>(n) : 0;
}

std::vector<SettingsItem> SplitItemList(const QString& list) {
    std::vector<SettingsItem> items;
    // An empty list still yields one part, hence one blank item; pieces after a second "^" are
    // dropped.
    for (const QString& part : list.split(u'|')) {
        const QStringList pieces = part.split(u'^');
        if (pieces.size() < 2)
            items.push_back({part, part});
        else
            items.push_back({pieces.at(0), pieces.at(1)});
    }
    return items;
}

std::vector<SettingsItem> ListDataDB(const QString& sql, const QString& captionColumn, const QString& valueColumn,
                                     bool addBlank, const QVariantList& values) {
    try {
        Recordset rs;
        rs.setActiveConnection(&DE1().CNN1);
        rs.setCursorType(adOpenDynamic);
        rs.setLockType(adLockOptimistic);
        rs.Open(sql, values);
        std::vector<SettingsItem> items = readItems(rs, captionColumn, valueColumn, addBlank);
        rs.Close();
        return items;
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kSettingsScreen, QStringLiteral("ListDataDB"));
    }
}

std::vector<SettingsItem> ListDataRS(Recordset& rs, const QString& captionColumn, const QString& valueColumn) {
    try {
        return readItems(rs, captionColumn, valueColumn, false);
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kSettingsScreen, QStringLiteral("ListDataRS"));
    }
}

} // namespace tavrel
