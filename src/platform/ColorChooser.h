#pragma once
#include <functional>

namespace tavrel {

// The colour dialog, as a seam of its own: rgb is a Windows RGB value (red in
// the low byte). The dialog starts on rgb and hands the chosen colour back in
// it; false when the user cancels.
using ColorChooser = std::function<bool(unsigned& rgb)>;
// Replaces the dialog (tests); an empty chooser restores the Qt dialog.
void setColorChooser(ColorChooser chooser);
bool ChooseColor(unsigned& rgb);

} // namespace tavrel
