/*
 * Runs a standard report with parameters left in two shared texts, and turns plain text into a
 * string expression for report formulas. The report call takes the shared texts out and empties
 * them before the report starts, so that the next call does not inherit them. The quoting function
 * writes one quoted piece per line of text and joins the pieces with character codes for the line
 * breaks.
 */
#include "core/modReports.h"
#include "core/Globals.h"
#include "core/ReportRunner.h"
#include "data/VbText.h"
#include "core/modErrorHandling.h"

#include <utility>

namespace tavrel {

void CallStandardReportFullParams(const QString& reportFile, bool flag) {
    RunGuarded(QStringLiteral("Module1"), QStringLiteral("CallStandardReportFullParams"), [&] {
        const auto runner = NewReportRunner();
        // The texts serve this call only, whether or not the report ran.
        const QString selection = std::exchange(gReportSelectionFormula, QString());
        const QString title = std::exchange(gReportTitle, QString());
        ShowReportOrTell([&] {
            runner->RunStandardReport(reportFile, selection, title, QString(), gCurrentPatientID,
                                      RoundToLong(gCurrentAdmitID), false, false, flag);
        });
    });
}

namespace {
// An apostrophe would end the quoted piece early; doubled it stays text.
QString reportFormulaPieceText(QStringView piece) {
    QString text = piece.toString();
    text.replace(u'\'', QLatin1String("''"));
    return text;
}
} // namespace

QString QuoteForReportFormula(const QString& text) {
    static const QString kBreak = QStringLiteral("\r\n");
    static const QString kBreakFormula = QStringLiteral(" & chr(10) & chr(13)");

    qsizetype p = text.indexOf(kBreak);
    // Text without a line break is a single piece: it's becomes 'it''s', and an empty text becomes
    // ''.
    if (p < 0) return u'\'' + reportFormulaPieceText(text) + u'\'';

    // The text a, CR LF, b becomes 'a' & chr(10) & chr(13) & 'b'.
    QString result = u'\'' + reportFormulaPieceText(QStringView(text).left(p)) + u'\'' + kBreakFormula;
    for (;;) {
        const qsizetype s = p + 2;
        // A text that ends with a line break stops here, without an empty piece after the break.
        if (s >= text.size()) break;
        const qsizetype q = text.indexOf(kBreak, s);
        if (q < 0) {
            result += QStringLiteral(" & '") + reportFormulaPieceText(QStringView(text).mid(s)) + u'\'';
            break;
        }
        // Two breaks in a row give an empty piece '' between them. The extra blanks stand outside
        // the apostrophes and do not enter the text.
        result += QStringLiteral(" &  '") + reportFormulaPieceText(QStringView(text).mid(s, q - s)) + QStringLiteral("' ") +
                  kBreakFormula;
        p = q;
    }
    return result;
}

} // namespace tavrel
