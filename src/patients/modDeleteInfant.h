#pragma once
#include <QString>
#include <QVariant>

namespace tavrel {

// The feature whose access level a user needs to delete an infant: data
// maintenance of the infant record.
inline const QString kDeleteInfantFeature = QStringLiteral("frmInitialEntry");
inline constexpr int kDeleteInfantLevel = 2;

// Deletes the infant of the patient list's current row (patientID, Null when
// there is no row) after the user's confirmation; a user below data
// maintenance level is refused, and an infant with live bills, diagnoses or
// procedures is refused with a message. The infant's rows, its pregnancy's
// and mother's rows when no other infant needs them, their audit rows and the
// reserved id are written in one transaction. Returns true when the infant was
// deleted, so the caller rebuilds its list. An unexpected error rolls back and
// ends in the critical-error display of module `screenName`.
bool DeleteInfant(const QVariant& patientID, const QString& screenName = QStringLiteral("frmNotesReview"));

} // namespace tavrel
