#include "outbound/NoteOutlineFormatter.h"

#include "core/Globals.h"
#include "data/Connection.h"
#include "data/DE1.h"
#include "data/modDBFunctions.h"

#include <QHash>
#include <algorithm>

namespace tavrel {

namespace {

// Comments with these line ids belong to the note, not to a topic.
constexpr std::int32_t kNoLine = 0;
constexpr std::int32_t kNoLineAlt = 999999999;
// Lowest level for a topic's comment, and the fixed level of closing lines.
constexpr std::int32_t kCommentLevel = 3;

QString moment(const QVariant& value) {
    return value.isNull() ? QString() : value.toDateTime().toString(QStringLiteral("MM/dd/yyyy hh:mm"));
}

} // namespace

NoteOutline NoteOutlineFormatter::GetNoteLines(std::int32_t patientNoteId) const {
    Connection& cn = DE1().CNN1;
    NoteOutline lines;
    // Left joins keep the note when its type or signer has no matching row.
    const PgResult note = cn.exec(
        QStringLiteral("select coalesce(nullif(trim(t.NoteTypeDescription), ''), n.NoteTypeID), "
                       "dbo.CombineDateTime(n.NoteDate, n.NoteTime), n.SignedByUserID, n.SignedDate, "
                       "nullif(trim(concat(s.FirstName, ' ', s.LastName)), '') "
                       "from PatientNotes n "
                       "left join NoteTypes t on t.NoteTypeID = n.NoteTypeID "
                       "left join MedicalStaff s on s.MedicalStaffID = n.SignedByUserID "
                       "where n.OrgID = $1 and n.PatientNoteID = $2"),
        {gOrgID, patientNoteId});
    if (note.rows() == 0) return lines;

    // Numbers only the heading (1) and the signature line (2); topics and comments keep their
    // table ids.
    std::int32_t nextId = 1;
    // Takes type before level, whereas NoteOutlineLine starts with Level.
    auto add = [&](std::int32_t type, std::int32_t level, const QString& text, std::int32_t order,
                   std::int32_t parent, std::int32_t id) { lines.push_back({level, type, text, order, parent, id}); };

    // One heading row (a tree takes one root); its second line is the moment of the note.
    QString heading = note.text(0, 0);
    if (!note.isNull(0, 1)) heading += QStringLiteral("\r\nDate of Service: ") + moment(note.value(0, 1));
    add(0, 0, heading, 1, 0, nextId++);

    const PgResult topics = cn.exec(
        QStringLiteral("select l.PatientNoteLineID, l.ProblemNumber, l.PrintOnNote, coalesce(l.PrintNumber, false), "
                       "c.NoteLineDescription from PatientNoteLines l "
                       "left join NoteLineCodes c on c.NoteLineCodeID = l.NoteLineCodeID "
                       "where l.OrgID = $1 and l.PatientNoteID = $2 order by l.ProblemNumber, l.PatientNoteLineID"),
        {gOrgID, patientNoteId});
    // Used as a set; the bool is never read.
    QHash<std::int32_t, bool> topicIds;
    for (int r = 0; r < topics.rows(); ++r) {
        const std::int32_t id = topics.value(r, 0).toInt();
        QString text = topics.text(r, 2).trimmed().isEmpty() ? topics.text(r, 4) : topics.text(r, 2);
        // Problem number 2 with text "Apnea" gives "2. Apnea".
        if (topics.value(r, 3).toBool() && !topics.isNull(r, 1)) text = topics.text(r, 1) + QStringLiteral(". ") + text;
        add(1, 1, text, r + 1, 0, id);
        topicIds.insert(id, true);
    }

    const PgResult comments = cn.exec(
        QStringLiteral("select PatientNoteLineID, CommentNumber, PatientNoteComment, coalesce(PlanFlag, false), "
                       "LineLevel, PatientNoteLineCommentID from PatientNoteLineComments "
                       "where OrgID = $1 and PatientNoteID = $2 "
                       "order by PatientNoteLineID, CommentNumber, PatientNoteLineCommentID"),
        {gOrgID, patientNoteId});
    // Shared with the signature line, so after two closing comments the signature gets Order 3.
    std::int32_t closingOrder = 0;
    for (int r = 0; r < comments.rows(); ++r) {
        const std::int32_t line = comments.value(r, 0).toInt();
        // A null or 1 becomes 3, while 5 stays 5.
        const std::int32_t level = std::max(comments.value(r, 4).toInt(), kCommentLevel);
        const std::int32_t id = comments.value(r, 5).toInt();
        // A comment whose topic is not among this note's rows becomes a closing line rather than
        // being dropped.
        if (line != kNoLine && line != kNoLineAlt && topicIds.contains(line))
            add(comments.value(r, 3).toBool() ? 3 : 2, level, comments.text(r, 2), r + 1, line, id);
        else
            add(4, kCommentLevel, comments.text(r, 2), ++closingOrder, 0, id);
    }

    // SignedByUserID alone decides this; the signed date is not consulted.
    if (note.text(0, 2).trimmed().isEmpty()) {
        add(4, kCommentLevel, QStringLiteral("NOT SIGNED"), ++closingOrder, 0, nextId++);
    } else {
        const QString signer = note.isNull(0, 4) ? note.text(0, 2) : note.text(0, 4);
        // simplified() also closes the gap a null signed date leaves.
        add(4, kCommentLevel,
            QStringLiteral("SIGNED ELECTRONICALLY ON %1 BY %2").arg(moment(note.value(0, 3)), signer).simplified(),
            ++closingOrder, 0, nextId++);
    }
    return lines;
}

} // namespace tavrel
