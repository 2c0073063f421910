/*
 * Builds the plain-text history of one specimen from values the caller supplies beforehand. The
 * setters and public fields only store what they are given, so their order among themselves does
 * not matter; GenerateText then reads everything in one pass, gathers finished lines in a list and
 * joins them. Staged values go through VisibleValue on their way into a line, so a stray control
 * character in one cannot break the layout.
 */
#include "inbound/LabTransmissionReport.h"

#include "inbound/StagedValues.h"

#include <QStringList>

namespace tavrel {

namespace {

constexpr int kLabelWidth = 26;
const QString kRule = QString(67, u'-');

// A value never loses characters to its column: a long one pushes the next over.
// Staged control characters are written out, so a value never adds a line.
QString cell(const QString& value, int width) {
    // The width is measured after control characters are written out, so a carriage return counts
    // as four places. A value that exactly fills its column still gets a blank: at width 6, "H"
    // yields 6 characters and "ABCDEF" yields 7.
    const QString shown = VisibleValue(value);
    return shown.size() >= width ? shown + u' ' : shown.leftJustified(width);
}

void labelled(QStringList& lines, const QString& label, const QString& value) {
    // The colon belongs to the label before padding: "Specimen Type:" has 14 characters and gets
    // 12 blanks, so values line up after 26.
    lines << cell(label + u':', kLabelWidth) + VisibleValue(value);
}

QString line(const QString& value) { return VisibleValue(value); }

} // namespace

void LabTransmissionObservations::Add(const QString& description, const QString& result, const QString& units,
                                      const QString& abnormalFlags, const QString& referenceRange,
                                      const QString& resultStatus, const QString& performingLabMnemonic,
                                      const QString& messageControlID, const QString& dateTimeReceived,
                                      const QString& comments) {
    // The struct is filled by position, and its members are all strings. A changed order in either
    // place would still compile and put values under the wrong headings.
    mItems.push_back({description, result, units, abnormalFlags, referenceRange, resultStatus, performingLabMnemonic,
                      messageControlID, dateTimeReceived, comments});
}

void LabTransmissionReport::AddTestingLab(const QString& mnemonic, const QString& name, const QString& address1,
                                          const QString& address2, const QString& city, const QString& state,
                                          const QString& zip, const QString& phone) {
    mTestingLabs.push_back({mnemonic, name, address1, address2, city, state, zip, phone});
}

QString LabTransmissionReport::GenerateText() const {
    QStringList lines;
    lines << (ApplicationName.isEmpty() ? QString() : ApplicationName + u' ') + QStringLiteral("Lab Transmission History");
    lines << kRule;
    if (Unmatched) lines << QStringLiteral("*** UNMATCHED: no patient record matches this specimen ***");
    labelled(lines, QStringLiteral("Patient Name"), PatientName);
    labelled(lines, QStringLiteral("Patient ") + MRNLabel, PatientMRN);
    labelled(lines, QStringLiteral("Patient ") + AccountLabel, PatientAccountNumber);
    labelled(lines, QStringLiteral("Message ") + MRNLabel, MessageMedRecID);
    labelled(lines, QStringLiteral("Message ") + AccountLabel, MessageHospitalID);
    lines << kRule;
    labelled(lines, QStringLiteral("Specimen Type"), SpecimenType);
    labelled(lines, QStringLiteral("Specimen ID"), SpecimenID);
    labelled(lines, QStringLiteral("Lab Date/Time"), LabDateTime);
    if (ShowFirstViewed) labelled(lines, QStringLiteral("First Viewed"), FirstViewed);
    labelled(lines, QStringLiteral("Specimen Collected"), SpecimenCollectDate);
    labelled(lines, QStringLiteral("Specimen Source"), SpecimenSource);
    labelled(lines, QStringLiteral("Report Released"), ReportReleaseDate);
    labelled(lines, QStringLiteral("Physician"), PhysicianName);
    labelled(lines, QStringLiteral("Specimen Comments"), SpecimenComments);

    lines << kRule << QStringLiteral("Testing Laboratories:");
    if (mTestingLabs.empty()) lines << QStringLiteral("  (none)");
    for (const TestingLab& lab : mTestingLabs) {
        lines << QStringLiteral("  ") + cell(lab.mnemonic, 10) + line(lab.name);
        QStringList parts{lab.address1, lab.address2};
        // "Springfield", "IL" and "62701" give "Springfield, IL  62701". Trimming removes the two
        // leading blanks that remain when only the zip is filled.
        const QString cityLine = (lab.city + (lab.state.isEmpty() ? QString() : QStringLiteral(", ") + lab.state) +
                                  (lab.zip.isEmpty() ? QString() : QStringLiteral("  ") + lab.zip))
                                     .trimmed();
        // The phone label is added only to a filled number; an empty part is then dropped by the
        // loop below, so no bare "Phone: " appears.
        parts << cityLine << (lab.phone.isEmpty() ? QString() : QStringLiteral("Phone: ") + lab.phone);
        // The 12 blanks are the indent of 2 plus the mnemonic column of 10, which puts the address
        // under the laboratory's name.
        for (const QString& part : parts)
            if (!part.isEmpty()) lines << QString(12, u' ') + line(part);
    }

    lines << kRule << QStringLiteral("Observations:");
    // These widths must match those of the observation rows below. With the indent they add up to
    // 80, so "Lab" starts after 80 characters.
    lines << QStringLiteral("  ") + cell(QStringLiteral("Test"), 28) + cell(QStringLiteral("Result"), 12) +
                 cell(QStringLiteral("Units"), 10) + cell(QStringLiteral("Flag"), 6) + cell(QStringLiteral("Range"), 14) +
                 cell(QStringLiteral("Status"), 8) + QStringLiteral("Lab");
    const auto& observations = mObservations.items();
    if (observations.empty()) lines << QStringLiteral("  (none)");
    // Compares each observation with the one directly before it, not with all earlier ones: ids A,
    // A, B, A print A, B, A.
    QString previousControlID;
    bool first = true;
    for (const auto& o : observations) {
        lines << QStringLiteral("  ") + cell(o.description, 28) + cell(o.result, 12) + cell(o.units, 10) +
                     cell(o.abnormalFlags, 6) + cell(o.referenceRange, 14) + cell(o.resultStatus, 8) +
                     line(o.performingLabMnemonic);
        if (!o.dateTimeReceived.isEmpty()) lines << QStringLiteral("      Received: ") + line(o.dateTimeReceived);
        // A run of observations from one message names its control id once.
        if (AlwaysShowMessageControlID || first || o.messageControlID != previousControlID)
            if (!o.messageControlID.isEmpty())
                lines << QStringLiteral("      Message Control ID: ") + line(o.messageControlID);
        if (!o.comments.isEmpty()) {
            // The replacement works on a copy, since it changes the string in place. Without it,
            // splitting at LF would leave a visible "<CR>" on each line of a CR LF text; a lone CR
            // still shows that way.
            const QStringList commentLines = QString(o.comments).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                                                 .split(u'\n');
            for (const QString& c : commentLines) lines << QStringLiteral("      Comment: ") + line(c);
        }
        previousControlID = o.messageControlID;
        first = false;
    }
    // The last line is ended by CR LF too, which join alone would not add.
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

} // namespace tavrel
