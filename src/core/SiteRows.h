#pragma once
#include "core/Globals.h"

#include <QVariant>

namespace tavrel {

// Some definitions (patient resources, reminder rules, data extracts) are listed
// for every site. A row stamped with another site stays that site's: this site
// may change it but never re-stamps it as its own nor deletes it. A row without
// a site is nobody else's.
inline bool IsAnotherSitesRow(const QVariant& orgID) {
    if (!orgID.isValid() || orgID.isNull()) return false;
    return orgID.toString().compare(gOrgID, Qt::CaseInsensitive) != 0;
}

// The text a list shows for such a row: its own text, followed by its site when
// that is another site.
inline QString WithOtherSite(const QString& text, const QVariant& orgID) {
    return IsAnotherSitesRow(orgID) ? text + QStringLiteral("  (site ") + orgID.toString() + u')' : text;
}

} // namespace tavrel
