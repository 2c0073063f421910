#pragma once
#include "support/PdfText.h"

#include <QString>

namespace tavrel::test {

// The PDF's text with the typographic ligatures the PDF writer uses spelt out
// ("ﬁ" as "fi"), so tests can look for words as they are written.
inline QString plainPdfText(const QString& path) {
    QString text = pdfText(path);
    const std::pair<char16_t, const char*> ligatures[] = {
        {u'\uFB00', "ff"}, {u'\uFB01', "fi"}, {u'\uFB02', "fl"}, {u'\uFB03', "ffi"}, {u'\uFB04', "ffl"}};
    for (const auto& [ligature, letters] : ligatures) text.replace(QChar(ligature), QLatin1String(letters));
    return text;
}

} // namespace tavrel::test
