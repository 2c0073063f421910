/*
 * Builds the admission text as a list of lines in a fixed order, infant, admission, then mother,
 * and joins them at the end. Most lines pass through a local helper that drops those with a blank
 * caption, so the labels set beforehand decide which optional lines appear. Infant and mother
 * share the record and account number labels, so blanking one removes it from both sections.
 */
#include "inbound/AdmissionInfoText.h"

#include <QStringList>

namespace tavrel {

QString AdmissionInfoText::Text() const {
    QStringList lines;
    // A location level without a caption of its own is not in use at the site.
    auto add = [&lines](const QString& caption, const QString& value) {
        // Only the caption is tested: an empty value still prints its caption.
        if (caption.trimmed().isEmpty()) return;
        lines << caption + QStringLiteral(": ") + value;
    };
    lines << QStringLiteral("INFANT");
    add(QStringLiteral("Name"), PatientName);
    add(MRNLabel, MRN);
    add(AccountNumberLabel, AccountNumber);
    add(SecondaryIDLabel, SecondaryID);
    add(QStringLiteral("Sex"), Sex);
    add(QStringLiteral("Birth"), BirthDateTime);
    add(QStringLiteral("Multiple Birth"), MultipleBirth ? QStringLiteral("Yes") : QStringLiteral("No"));
    add(QStringLiteral("Birth Order"), BirthOrder);
    lines << QString() << QStringLiteral("ADMISSION");
    add(QStringLiteral("Admitted"), AdmitDateTime);
    add(DeptLabel, Location);
    add(Location1Label, Location1);
    add(Location2Label, Location2);
    lines << QString() << QStringLiteral("MOTHER");
    add(QStringLiteral("Name"), MotherName);
    add(MRNLabel, MotherMRN);
    add(AccountNumberLabel, MotherAccountNumber);
    add(QStringLiteral("Birth Date"), MotherBirthDate);
    add(QStringLiteral("SSN"), MotherSSN);
    add(QStringLiteral("Address"), MotherAddress);
    // The nine spaces match the length of "Address: ", so the second line starts under the first.
    if (!MotherAddress2.trimmed().isEmpty()) lines << QStringLiteral("         ") + MotherAddress2;
    add(QStringLiteral("City"), MotherCity);
    add(QStringLiteral("State"), MotherState);
    add(QStringLiteral("Zip"), MotherZip);
    add(QStringLiteral("Country"), MotherCountry);
    add(QStringLiteral("Phone"), MotherPhone);
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace tavrel
