#pragma once

class QMenu;

namespace tavrel {

// The main window's References sub-menu (Help > "&References"): one element
// per reference source of the organisation, captioned with its description and
// tagged with its ReferenceSourceID. The elements are actions named "mnuRef"
// whose data holds the tag; choosing one runs mnuRef_Click.

// Rebuilds the sub-menu from the organisation's ReferenceSources rows, by
// description; hides and disables it when there are none. An unexpected error
// goes to the critical-error display.
void Load_References(QMenu* referenceMenu);

// Opens the location of the element at the 1-based index, read afresh from the
// database; a source deleted since the sub-menu was built gives a warning.
void mnuRef_Click(QMenu* referenceMenu, int index);

// Opens the host's reference-source maintenance screen, then rebuilds the sub-menu.
void mnuReferenceSources_Click(QMenu* referenceMenu);

} // namespace tavrel
