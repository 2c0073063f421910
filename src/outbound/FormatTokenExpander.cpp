/*
 * Fills the %Name% tokens of a format, both for document text and for file names.
 * GenerateTextFromFormat collects the values from a saved note and its patient, stay and staff
 * records, and the two sample functions take them from the parameter catalogue. They all end in
 * ExpandFormatTokens, which can also be called directly with a map of values. It alone replaces
 * the tokens, cleans file names and enforces the length limits, so these rules are the same for
 * real documents and samples.
 */
#include "outbound/FormatTokenExpander.h"

#include "core/Globals.h"
#include "data/Connection.h"
#include "data/DE1.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "interfaces/modFormatParameters.h"
#include "data/modDBFunctions.h"

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>

namespace tavrel {

namespace {

constexpr long kItemNotFound = 3265;

QString dateText(const QDateTime& moment) {
    return moment.isValid() ? moment.toString(QStringLiteral("MM/dd/yyyy")) : QString();
}
QString timeText(const QDateTime& moment) { return moment.isValid() ? moment.toString(QStringLiteral("HH:mm")) : QString(); }
QString momentText(const QDateTime& moment) {
    // The check keeps an invalid moment from leaving a lone blank between two empty parts.
    return moment.isValid() ? dateText(moment) + u' ' + timeText(moment) : QString();
}
// Shows a number of days as completed weeks and sevenths: 227 days are 32 full weeks (224 days)
// and 3 days, so "32 3/7".
QString weeksAndDays(qint64 days) { return QStringLiteral("%1 %2/7").arg(days / 7).arg(days % 7); }

// Fills four names for one person, so the prefix "Signer" gives SignerUserID, SignerFN, SignerLN
// and SignerName. Trimming the joined name means that a person with only a last name gets no
// leading blank.
void putPerson(QHash<QString, QString>& values, const QString& prefix, const QString& userId, const QString& first,
               const QString& last) {
    values.insert(prefix + QStringLiteral("UserID"), userId);
    values.insert(prefix + QStringLiteral("FN"), first);
    values.insert(prefix + QStringLiteral("LN"), last);
    values.insert(prefix + QStringLiteral("Name"), QStringList{first, last}.join(u' ').trimmed());
}

void putDocumentMoments(QHash<QString, QString>& values, const QDateTime& document, const QDateTime& creation) {
    values.insert(QStringLiteral("DocDate"), dateText(document));
    values.insert(QStringLiteral("DocTime"), timeText(document));
    values.insert(QStringLiteral("DocDateTime"), momentText(document));
    values.insert(QStringLiteral("DocCreationDate"), dateText(creation));
    values.insert(QStringLiteral("DocCreationTime"), timeText(creation));
    values.insert(QStringLiteral("DocCreationDateTime"), momentText(creation));
}

void putGeneral(QHash<QString, QString>& values) {
    // The server's clock is read once for all three values, so date and time cannot fall on either
    // side of midnight.
    const QDateTime now = GetServerDateTime();
    values.insert(QStringLiteral("UserFullName"), gUserFullName);
    values.insert(QStringLiteral("UserID"), gUserID);
    values.insert(QStringLiteral("CurDate"), dateText(now));
    values.insert(QStringLiteral("CurTime"), timeText(now));
    values.insert(QStringLiteral("CurDateTime"), momentText(now));
}

// The sample values of a note (group 0) or a flowsheet (group 1): the
// catalogue's samples, and for those it leaves empty a value of the same kind.
QHash<QString, QString> sampleValues(std::int32_t group) {
    QHash<QString, QString> values;
    const std::unique_ptr<Recordset> catalogue = Get_Format_Parameters(group, true);
    for (catalogue->MoveFirst(); !catalogue->eof(); catalogue->MoveNext())
        values.insert((*catalogue)[QStringLiteral("Parameter")].toString(),
                      (*catalogue)[QStringLiteral("Sample")].toString());
    // Copied before the loop starts filling in values. If the catalogue has no sample for DocDate
    // or DocTime, the values derived from it lack that part too.
    const QString today = values.value(QStringLiteral("DocDate"));
    const QString now = values.value(QStringLiteral("DocTime"));
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (!it.value().isEmpty()) continue;
        const QString& name = it.key();
        // "DateTime" has to be tested first, because such a name also ends in "Time" and would
        // otherwise get the time alone. The last case builds a name from its prefix: CreatedByName
        // becomes "CreatedByFirstName CreatedByLastName".
        if (name.endsWith(QLatin1String("DateTime"))) it.value() = today + u' ' + now;
        else if (name.endsWith(QLatin1String("Date"))) it.value() = today;
        else if (name.endsWith(QLatin1String("Time"))) it.value() = now;
        else if (name.endsWith(QLatin1String("Name"))) it.value() = name.chopped(4) + QStringLiteral("FirstName ") + name.chopped(4) + QStringLiteral("LastName");
    }
    // Set after the loop, so these replace whatever the catalogue or the loop supplied. The
    // numbers fit together: an age of 10 days is day of life 11, and 32 3/7 weeks plus 10 days are
    // 237 days, or 33 6/7.
    values.insert(QStringLiteral("PTName"), QStringLiteral("PTLastName, PTFirstName PTMiddleName"));
    values.insert(QStringLiteral("PTDOL"), QStringLiteral("11"));
    values.insert(QStringLiteral("PTAge"), QStringLiteral("10"));
    values.insert(QStringLiteral("PTGestAge"), QStringLiteral("32 3/7"));
    values.insert(QStringLiteral("PTPMA"), QStringLiteral("33 6/7"));
    values.insert(QStringLiteral("UserFullName"), QStringLiteral("UserFirstName UserLastName"));
    values.insert(QStringLiteral("UserID"), QStringLiteral("userid"));
    return values;
}

// Each character that Windows forbids in a file name, path separators and control characters
// included, becomes an underscore, so "a/b:c" turns into "a_b_c". Two dots in a row become one
// underscore, while a single dot, as before an extension, stays.
QString safeFileName(QString text) {
    static const QRegularExpression unsafe(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f]"));
    text.replace(unsafe, QStringLiteral("_"));
    while (text.contains(QLatin1String(".."))) text.replace(QLatin1String(".."), QLatin1String("_"));
    return text;
}

// The blanks of "%sp(N)%": N, at most kMaxFormatSpacing (a number too large to read is the most).
qsizetype spacingOf(const QString& digits) {
    bool ok = false;
    const qlonglong n = digits.toLongLong(&ok);
    // "%sp()%" has no digits and gives no blanks at all. This must be told apart from digits too
    // large for a 64-bit number, which also fail to convert but give the maximum.
    if (digits.isEmpty()) return 0;
    return !ok ? kMaxFormatSpacing : std::min<qlonglong>(n, kMaxFormatSpacing);
}

[[noreturn]] void raiseTooLong(bool forFileName) {
    throw RuntimeError(err::InvalidProcedureCall,
                       forFileName ? QStringLiteral("The file name made from the format is longer than %1 characters.")
                                         .arg(kMaxExpandedFileName)
                                   : QStringLiteral("The text made from the format is longer than %1 characters.")
                                         .arg(kMaxExpandedText),
                       QStringLiteral("FormatTokenExpander"));
}

} // namespace

// Copies the text between the tokens and puts each token's value in its place. With DocRev at 3,
// "Rev %DocRev%%sp(2)%x" becomes "Rev 3", two blanks and "x". Only the format is scanned, so a
// value that itself contains percent signs is not expanded again. A result beyond the limit raises
// an error and is never cut short.
QString ExpandFormatTokens(const QString& format, const QHash<QString, QString>& values, bool forFileName) {
    // A token is made of letters only, with an optional number in parentheses. Group 2 holds the
    // parentheses and group 3 the digits, so group 2 tells "%sp()%" from "%sp%".
    static const QRegularExpression token(QStringLiteral("%([A-Za-z]+)(\\((\\d*)\\))?%"));
    const qsizetype limit = forFileName ? kMaxExpandedFileName : kMaxExpandedText;
    QString result;
    qsizetype from = 0;
    for (auto it = token.globalMatch(format); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString literal = format.mid(from, match.capturedStart() - from);
        result += forFileName ? safeFileName(literal) : literal;
        from = match.capturedEnd();
        const QString name = match.captured(1);
        QString value;
        // "sp" is accepted in either case, but the other names must match the map exactly. An
        // unknown name, or a known one followed by parentheses, is kept as it was written, which
        // makes a typing error visible in the result.
        if (match.hasCaptured(2) && name.compare(QLatin1String("sp"), Qt::CaseInsensitive) == 0)
            value = QString(spacingOf(match.captured(3)), u' ');
        else if (!match.hasCaptured(2) && values.contains(name))
            value = values.value(name);
        else
            value = match.captured(0);
        // The values are cleaned as well as the literal text, so a slash in a patient's name or
        // account number cannot split a file name into folders.
        result += forFileName ? safeFileName(value) : value;
        // Checked after each token, so a format with many large spacings stops early and does not
        // first build a huge string.
        if (result.size() > limit) raiseTooLong(forFileName);
    }
    const QString rest = format.mid(from);
    result += forFileName ? safeFileName(rest) : rest;
    if (result.size() > limit) raiseTooLong(forFileName);
    // Tokens and text may meet at a dot.
    return forFileName ? safeFileName(result) : result;
}

QString GenerateTextFromFormat(const QString& format, std::int32_t patientNoteId, bool forFileName,
                               const QString& signerUserId) {
    // The left joins keep the note's row when the patient, stay, discharge or staff record is
    // missing, and the lateral join takes at most one birth record, so the note is not repeated. A
    // missing time counts as midnight. A signer passed in takes precedence over the saved one, in
    // the id and the name alike. The result is read by position below, so a new column belongs at
    // the end, where BirthTime stands.
    const PgResult note = DE1().CNN1.exec(
        QStringLiteral(
            "select n.InterfaceID, coalesce(nullif(trim(t.NoteTypeDescription), ''), n.NoteTypeID), "
            "dbo.CombineDateTime(n.NoteDate, coalesce(n.NoteTime, %1)), dbo.CombineDateTime(n.CreationDate, coalesce(n.CreationTime, %1)), "
            "n.Revision, n.CreatedByUserID, cb.FirstName, cb.LastName, n.CurrAttendingFirstName, "
            "n.CurrAttendingLastName, coalesce(nullif($3::citext, ''), n.SignedByUserID), s.FirstName, s.LastName, "
            "i.FirstName, i.LastName, i.MiddleName, i.GenderCodeID, b.BirthDate, "
            "b.GestationalAgeWeeks * 7 + coalesce(b.GestationalAgeDaysAdd, 0), i.MedicalRecordNumber, i.AlternateID, "
            "a.AccountNumber, dbo.CombineDateTime(a.AdmitDate, coalesce(a.AdmitTime, %1)), "
            "dbo.CombineDateTime(d.DischargeDate, coalesce(d.DischargeTime, %1)), a.DoctorIDAdmit, am.FirstName, am.LastName, "
            "d.DoctorIDDischarge, dm.FirstName, dm.LastName, a.DoctorIDPrimary, pm.FirstName, pm.LastName, b.BirthTime "
            "from PatientNotes n "
            "left join NoteTypes t on t.NoteTypeID = n.NoteTypeID "
            "left join MedicalStaff cb on cb.MedicalStaffID = n.CreatedByUserID "
            "left join MedicalStaff s on s.MedicalStaffID = coalesce(nullif($3::citext, ''), n.SignedByUserID) "
            "left join Infants i on i.OrgID = n.OrgID and i.PatientID = n.PatientID "
            "left join lateral (select * from InfantLiveBirths lb where lb.OrgID = n.OrgID and lb.PatientID = n.PatientID "
            "                   limit 1) b on true "
            "left join InfantAdmits a on a.OrgID = n.OrgID and a.PatientID = n.PatientID and a.AdmitID = n.AdmitID "
            "left join InfantDischarges d on d.OrgID = n.OrgID and d.PatientID = n.PatientID and d.AdmitID = n.AdmitID "
            "left join MedicalStaff am on am.MedicalStaffID = a.DoctorIDAdmit "
            "left join MedicalStaff dm on dm.MedicalStaffID = d.DoctorIDDischarge "
            "left join MedicalStaff pm on pm.MedicalStaffID = a.DoctorIDPrimary "
            "where n.OrgID = $1 and n.PatientNoteID = $2")
            .arg(QLatin1String("timestamp '1899-12-30'")),
        {gOrgID, patientNoteId, signerUserId});
    if (note.rows() == 0)
        throw RuntimeError(kItemNotFound, QStringLiteral("Item cannot be found in the collection corresponding to the "
                                                         "requested name or ordinal."));
    auto text = [&note](int column) { return note.text(0, column); };
    auto moment = [&note](int column) { return note.value(0, column).toDateTime(); };

    // Every name is inserted even if its value is empty, because ExpandFormatTokens removes a
    // token with an empty value but leaves an unknown one standing in the text.
    QHash<QString, QString> values;
    const QDateTime document = moment(2);
    values.insert(QStringLiteral("DocID"), text(0));
    values.insert(QStringLiteral("DocType"), text(1));
    putDocumentMoments(values, document, moment(3));
    values.insert(QStringLiteral("DocRev"), text(4));
    putPerson(values, QStringLiteral("CreatedBy"), text(5), text(6), text(7));
    // The note is written for its daily attending, as saved with it.
    putPerson(values, QStringLiteral("CreatedFor"), QString(), text(8), text(9));
    putPerson(values, QStringLiteral("Signer"), text(10), text(11), text(12));

    values.insert(QStringLiteral("PTFN"), text(13));
    values.insert(QStringLiteral("PTLN"), text(14));
    values.insert(QStringLiteral("PTMN"), text(15));
    values.insert(QStringLiteral("PTName"), (text(14) + QStringLiteral(", ") + text(13) + u' ' + text(15)).trimmed());
    values.insert(QStringLiteral("PTSex"), text(16));
    const QDateTime birth = moment(17);
    values.insert(QStringLiteral("PTDOB"), dateText(birth));
    values.insert(QStringLiteral("PTTOB"), timeText(moment(33)));
    // An age needs both dates; if either is missing, PTDOL, PTAge and PTPMA stay empty instead of
    // showing a false zero.
    const bool aged = birth.isValid() && document.isValid();
    // Counts calendar days, not hours: a child born on May 1 at 23:00 is one day old in a note of
    // May 2 at 01:00, and PTDOL, which counts the day of birth as 1, is then 2.
    const qint64 ageDays = aged ? birth.date().daysTo(document.date()) : 0;
    values.insert(QStringLiteral("PTDOL"), aged ? QString::number(ageDays + 1) : QString());
    values.insert(QStringLiteral("PTAge"), aged ? QString::number(ageDays) : QString());
    // The query gives the gestation in days and treats missing extra days as zero, so 30 weeks
    // alone are 210 days, or "30 0/7". If the weeks are missing the sum is null, and both values
    // below stay empty.
    const bool gestation = !note.isNull(0, 18);
    values.insert(QStringLiteral("PTGestAge"), gestation ? weeksAndDays(note.value(0, 18).toLongLong()) : QString());
    values.insert(QStringLiteral("PTPMA"),
                  gestation && aged ? weeksAndDays(note.value(0, 18).toLongLong() + ageDays) : QString());
    values.insert(QStringLiteral("PTMedRec"), text(19));
    // Both spellings are filled from the same column, so formats using either one work.
    values.insert(QStringLiteral("PTAlternativeID"), text(20));
    values.insert(QStringLiteral("PTAlternateID"), text(20));

    values.insert(QStringLiteral("PTAccountNum"), text(21));
    values.insert(QStringLiteral("PTAdmitDate"), dateText(moment(22)));
    values.insert(QStringLiteral("PTAdmitTime"), timeText(moment(22)));
    values.insert(QStringLiteral("PTDischDate"), dateText(moment(23)));
    values.insert(QStringLiteral("PTDischTime"), timeText(moment(23)));
    putPerson(values, QStringLiteral("AdmitMD"), text(24), text(25), text(26));
    putPerson(values, QStringLiteral("DischMD"), text(27), text(28), text(29));
    putPerson(values, QStringLiteral("PrimMD"), text(30), text(31), text(32));
    // The same two names as for CreatedFor; no user id is read for the attending, so DailyMDUserID
    // is empty.
    putPerson(values, QStringLiteral("DailyMD"), QString(), text(8), text(9));
    putGeneral(values);
    // A note has no flowsheet period.
    for (const char* name : {"FSStartDate", "FSStartTime", "FSStartDateTime", "FSEndDate", "FSEndTime", "FSEndDateTime"})
        values.insert(QString::fromLatin1(name), QString());
    return ExpandFormatTokens(format, values, forFileName);
}

// Uses the sample values of a note. The expansion is the real one, so an unknown token shows up
// unchanged and an overlong result raises the same error.
QString GenerateFormatSample(const QString& format, bool forFileName) {
    return ExpandFormatTokens(format, sampleValues(0), forFileName);
}

// The same for a flowsheet, whose samples are group 1 of the catalogue.
QString GenerateFormatSampleAlt(const QString& format, bool forFileName) {
    return ExpandFormatTokens(format, sampleValues(1), forFileName);
}

} // namespace tavrel
