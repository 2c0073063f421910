#pragma once
#include <QDateTime>
#include <QString>
#include <QVariant>

namespace tavrel {

// The feature whose access level a user needs to delete an infant: data
// maintenance of the infant record.
inline const QString kDeleteInfantFeature = QStringLiteral("frmInitialEntry");
inline constexpr int kDeleteInfantLevel = 2;

// Deletes the infant of the patient list's current row (patientID, Null when
// there is no row) after the user's confirmation; a user below data
// maintenance level is refused. In one transaction the infant's row is held
// first (with its mother's and pregnancy's), then the list's reading is asked
// again: an infant admitted, merged away, deleted or made the target of a
// merge at another workstation (a merge whose transaction the list's
// snapshot, listSnapshot, did not see as committed; any, when empty)
// is told in words, and one with live bills, diagnoses or procedures is
// refused with the check's message, nothing written. The infant's rows, its
// pregnancy's and mother's rows when no other infant needs them, their audit
// rows and the reserved id are written in that transaction. Returns true when
// the list no longer shows what is stored (deleted here or elsewhere, or
// changed meanwhile), so the caller rebuilds it. An unexpected error rolls
// back and ends in the critical-error display of module `screenName`.
bool DeleteInfant(const QVariant& patientID, const QString& screenName = QStringLiteral("frmNotesReview"),
                  const QString& listSnapshot = {});

} // namespace tavrel
