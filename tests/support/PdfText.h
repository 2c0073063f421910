#pragma once
#include <QString>

class QDialog;

namespace tavrel::test {

// The text pdftotext finds in a PDF file (a test failure when it cannot).
QString pdfText(const QString& path);

// Prints the report preview dialog shown (ReportPreview) into the PDF file
// `path`, as its Print button does with a PDF printer; Accepted.
int printPreviewTo(QDialog& dialog, const QString& path);

} // namespace tavrel::test
