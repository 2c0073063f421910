#pragma once
#include <QString>
#include <QVariant>

namespace tavrel {

// Results of the small shared dialogs; the working date itself is gCurrentDate.

// frmDateSelect was left without choosing a date.
inline bool gDateSelectCancelled = false;
// frmComboSelect was left without choosing a row.
inline bool gComboSelectCancelled = false;
// The bound value and the shown text of the row last chosen in frmComboSelect.
inline QVariant gComboSelectValue;
inline QString gComboSelectText;
// The text of frmTextEntry: preset by the opener, replaced by OK or Cancel.
inline QString gTextEntryText;
// What frmTextEntry's Cancel leaves in gTextEntryText.
inline const QString kTextEntryCancelled = QStringLiteral("||\\\\");

} // namespace tavrel
