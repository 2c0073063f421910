#pragma once
#include <QString>
#include <cstdint>
#include <initializer_list>

namespace tavrel {

// Hand-over between the procedure text and template line comments screens and
// the copy screen.
inline QString gProcedureCodeForText;
// "NoteLineComments" or "ProcedureText": what frmCopyComments copies.
inline QString gCopyCommentsMode;
// The comment type whose selectable comments frmCopyComments copies.
inline QString gCopyCommentType;
// The procedure text frmCopyComments found; empty when none was copied.
inline QString gCopiedProcedureText;

// The conflict and retry texts the comment screens show.
inline const QString kChangesNotMade = QStringLiteral("Your changes were not made.");
inline const QString kSomeoneElseChanged =
    QStringLiteral("Someone else has made changes to the same information; requiring your changes to be cancelled.");
inline const QString kExitSentence = QStringLiteral(
    "When you press OK you will exit from the screen.  Come back to this screen to see the most current information.");
inline const QString kRefreshSentence =
    QStringLiteral("When you press OK, your screen will be updated with the most current information.");
inline const QString kFormClosedSentence = QStringLiteral("When you press OK, this form will be closed.");
inline const QString kLineBeingChanged = QStringLiteral(
    "Cannot delete a line that is being changed.  Please click elsewhere in the grid before deleting a line you have changed.");

// Parts of a standard message joined by two line breaks.
inline QString JoinMessage(std::initializer_list<QString> parts) {
    QString text;
    for (const QString& part : parts) {
        if (!text.isEmpty()) text += QStringLiteral("\r\n\r\n");
        text += part;
    }
    return text;
}
// "Your changes were not made." + "Over N attempts were made to update the database without success".
inline QString RetryLimitMessage(int attempts) {
    return JoinMessage({kChangesNotMade,
                        QStringLiteral("Over %1 attempts were made to update the database without success").arg(attempts)});
}

} // namespace tavrel

namespace tavrel {

// The template line whose comments frmTemplatesComments shows, its outline
// topic (the CommentType of its selectable comments) and the topic's description.
inline std::int32_t gCommentsTemplateLineID = 0;
inline QString gCommentsNoteLineCodeID;
inline QString gCommentsNoteLineDescription;

} // namespace tavrel

namespace tavrel {

// The template the finder hands to the editor and its line operations.
inline std::int32_t gTemplateID = 0;

} // namespace tavrel
