#pragma once
#include <QString>
#include <QVariant>

namespace tavrel {

class DataCombo;

// Fills the list from the nursing flowsheet codes of the type: the active ones
// in SortSequence order and, when shownID is not Null, that code as well even
// if it is no longer active. The rows come through DE1's command FormCodes1.
// Nothing is chosen afterwards.
void LoadFlowSheetCodeList(DataCombo* list, const QString& codeType, const QVariant& shownID);

// Fills the list with the active codes of the type only, as for a new entry.
void LoadActiveFlowSheetCodeList(DataCombo* list, const QString& codeType);

// The Code of the list's chosen entry, or Null when none is chosen.
QVariant ChosenFlowSheetCode(const DataCombo* list);

// Chooses the entry whose Code is the given one, ignoring case; returns false
// and leaves the choice alone when the list has none.
bool ChooseFlowSheetCode(DataCombo* list, const QString& code);

} // namespace tavrel
