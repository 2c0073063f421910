/*
 * Builds the outline of a note and keeps the last one, so that repeated output of the same note
 * need not format it again. Generate_NoteContent loads the note into the DE1 record set
 * "PatientNotes", switches the current patient and admission to those of the note, has
 * NoteOutlineFormatter make the lines, and then switches back. The result is a reference into one
 * shared cache, so it changes with the next rebuild or reset.
 */
#include "outbound/modFormatNotes.h"
#include "data/DbErrorNumbers.h"

#include "core/Globals.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/modDBFunctions.h"
#include "data/RuntimeError.h"
#include "host/PatientContext.h"
#include "outbound/NoteOutlineFormatter.h"

namespace tavrel {

namespace {

const QString kCaller = QStringLiteral("modFormatNotes.Generate_NoteContent");

struct OutlineCache {
    NoteOutline outline;
    std::int32_t patientNoteId = 0;
    // Lets a signed note be reused even when the caller asks for unsigned notes to be refreshed.
    bool signedWhenBuilt = false;
};
OutlineCache& cache() {
    static OutlineCache c;
    return c;
}

void Format_Note_DOTNET(std::int32_t patientNoteId) {
    try {
        cache().outline = NoteOutlineFormatter().GetNoteLines(patientNoteId);
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, QStringLiteral("modFormatNotes"), QStringLiteral("Format_Note_DOTNET"));
    }
}

} // namespace

const NoteOutline& Generate_NoteContent(std::int32_t patientNoteId, bool refreshUnsigned) {
    OutlineCache& c = cache();
    // An empty outline is never a hit, so a note that gave no lines is formatted again. A hit
    // returns before the query and leaves the "PatientNotes" record set as it was.
    if (!c.outline.empty() && c.patientNoteId == patientNoteId && (c.signedWhenBuilt || !refreshUnsigned))
        return c.outline;
    // Saved before anything is switched, for both the normal way back and the error handlers.
    const std::int32_t savedPatient = gCurrentPatientID;
    const double savedAdmit = gCurrentAdmitID;
    std::int32_t notePatient = 0;
    double noteAdmit = 0;
    PatientContext context;
    try {
        c.patientNoteId = patientNoteId;
        Recordset& note = DE1().Execute(QStringLiteral("PatientNotes"),
                                        QStringLiteral("select * from PatientNotes where OrgID = $1 and PatientNoteID = $2"),
                                        {gOrgID, patientNoteId});
        // Deleted at another workstation since it was chosen: told, not a fault of the program.
        if (note.eof()) throw RuntimeError(dberr::RowGone, QStringLiteral("The note is no longer stored."));
        // Null or only blanks in SignedByUserID counts as unsigned.
        c.signedWhenBuilt = !NullToString(note[QStringLiteral("SignedByUserID")].Value()).trimmed().isEmpty();
        notePatient = NullToLong(note[QStringLiteral("PatientID")].Value());
        noteAdmit = NullToLong(note[QStringLiteral("AdmitID")].Value());

        gCurrentPatientID = notePatient;
        gCurrentAdmitID = noteAdmit;
        if (notePatient != savedPatient) {
            context.ClosePatient();
            context.OpenPatient(notePatient, kCaller);
            context.SetCurrentAdmitID(noteAdmit);
        }
        if (noteAdmit != savedAdmit) context.SetCurrentAdmitID(noteAdmit);
        c.outline.clear();
    } catch (const RuntimeError& e) {
        gCurrentPatientID = savedPatient;
        gCurrentAdmitID = savedAdmit;
        ShowCriticalError(e, QStringLiteral("modFormatNotes"), QStringLiteral("Generate_NoteContent"));
    }
    Format_Note_DOTNET(patientNoteId);
    try {
        // With no patient current beforehand, the note's patient is just closed; a different one
        // is opened again, with its admission where that differs.
        if (savedPatient == 0) {
            context.ClosePatient();
        } else if (savedPatient != notePatient) {
            context.ClosePatient();
            context.OpenPatient(savedPatient, kCaller);
            if (savedAdmit != noteAdmit) context.SetCurrentAdmitID(savedAdmit);
        }
    } catch (const RuntimeError& e) {
        gCurrentPatientID = savedPatient;
        gCurrentAdmitID = savedAdmit;
        ShowCriticalError(e, QStringLiteral("modFormatNotes"), QStringLiteral("Generate_NoteContent"));
    }
    gCurrentAdmitID = savedAdmit;
    gCurrentPatientID = savedPatient;
    return c.outline;
}

// Replaces the whole cache, so the next request rebuilds; line pointers taken from the old outline
// become invalid.
void resetNoteContentCache() { cache() = OutlineCache{}; }

} // namespace tavrel
