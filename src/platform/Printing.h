#pragma once

class QPrinter;
class QWidget;

namespace tavrel {

// The printer of this run: Print Setup changes it, and every print starts
// from it in the print dialog.
QPrinter& RunPrinter();

// Prints an image of the window on the printer the user picks in the print
// dialog. Returns false when the user cancels or printing fails (then shown).
bool PrintWindow(QWidget& window);

// Tells the user that the printer or file chosen could not be printed on.
void ReportPrintFailure();

} // namespace tavrel
