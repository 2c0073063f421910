/*
 * Renews the two shared error collections of the record classes and turns their entries into one
 * text. Renewing either collection also empties the other if it exists, so the report, which looks
 * at the birth record's entries first, does not pick up entries left from an earlier operation.
 */
#include "records/ClassModuleErrors.h"

#include "records/InfantHospitalStayErrors.h"
#include "records/PregnancyDataErrors.h"

namespace tavrel {

namespace {

// Needs at least one entry, because Item(1L) raises on an empty collection. The messages are
// joined without a separator.
template <class Collection>
QString reportOf(const Collection& errors) {
    if (errors.Item(1L)->ErrorField() == QLatin1String("DatabaseKeyGen"))
        return QStringLiteral("Numerous attempts were made to update the database with no success.  The problem may "
                              "be caused by activity by other users.  Please try again in a few minutes.  If you "
                              "still have the problem, contact your support team.");
    QString text;
    for (const auto& item : errors) text += item->ErrorMessage();
    return text;
}

} // namespace

// The old object is replaced, not cleared, so a reference to the collection must be taken after
// this call.
void RenewPregnancyDataErrors() {
    gPregnancyDataErrors = std::make_shared<PregnancyDataErrors>();
    if (gInfantHospitalStayErrors) gInfantHospitalStayErrors = std::make_shared<InfantHospitalStayErrors>();
}

void RenewInfantHospitalStayErrors() {
    gInfantHospitalStayErrors = std::make_shared<InfantHospitalStayErrors>();
    if (gPregnancyDataErrors) gPregnancyDataErrors = std::make_shared<PregnancyDataErrors>();
}

QString ClassModuleErrorText() {
    if (gPregnancyDataErrors && gPregnancyDataErrors->count() > 0) return reportOf(*gPregnancyDataErrors);
    if (gInfantHospitalStayErrors && gInfantHospitalStayErrors->count() > 0) return reportOf(*gInfantHospitalStayErrors);
    return {};
}

} // namespace tavrel
