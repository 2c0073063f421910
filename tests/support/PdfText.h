#pragma once
#include <QString>

namespace tavrel::test {

// The text pdftotext finds in a PDF file (a test failure when it cannot).
QString pdfText(const QString& path);

} // namespace tavrel::test
