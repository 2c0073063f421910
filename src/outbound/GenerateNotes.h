#pragma once
#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <cstdint>
#include <memory>

namespace tavrel {

class Recordset;
class ReportRunner;
class StringBuilder;

// Renders signed progress notes, one batch per instance. Set the variables,
// then Initialize_Batch; while not AtEOF: Create_Note, Move_Next; then Finalize.
// Output 3 queues each note as an outbound document (or renders a preview, or
// stores the lines only); outputs 0 to 2 print, preview or export each note
// (or, as a notes log, the whole batch) through the note report named by the
// setting NoteFileName.
class GenerateNotes {
public:
    GenerateNotes();
    ~GenerateNotes();
    GenerateNotes(const GenerateNotes&) = delete;
    GenerateNotes& operator=(const GenerateNotes&) = delete;

    std::int32_t OutputType = 0;     // 0 print, 1 viewer, 2 export file, 3 outbound document
    std::int32_t BatchType = 0;      // 0 the one note, 1 the current stay's notes in a date range, 2 one date
    bool CreateAsNotesLog = false;
    QDateTime BatchStartDate;
    QDateTime BatchEndDate;
    // An ORDER BY list of column names, each optionally followed by ASC or DESC.
    QString OrderBy;
    QString ForOnlyAttendingID;
    QString ForOnlyDepartmentID;
    std::int32_t PatientNoteID = 0;
    bool Preview = false;
    std::shared_ptr<StringBuilder> PreviewContent;
    bool CacheForMDM = false;

    // 1-based position in the open batch, else 0.
    std::int32_t CurrentNote() const;
    // Rows of the open batch, else 0.
    std::int32_t TotalNotes() const;
    // The current batch row, or nullptr when there is none.
    Recordset* CurrentNoteFields() const;
    // True without an open batch or past its last row (the batch's EOF).
    bool AtEOF() const;
    bool CancelRequested() const { return mCancelRequested; }
    bool Error() const { return mError; }
    bool SkipErrorMessage() const { return mSkipErrorMessage; }

    bool Initialize_Batch();
    bool Create_Note();
    bool Move_Next();
    bool Finalize();

    // The WHERE (and ORDER BY) clause of the batch; its values go to values, bound in order.
    QString Build_Batch_Where_SQL(QVariantList& values) const;

private:
    QString Build_MDM_Notes_SQL(QVariantList& values) const;
    bool Check_Send_TO_HIS_Permissions();
    bool Get_InterfaceDocCode(const QString& noteTypeDescription, const QString& noteTypeId);
    bool Has_MDM_Content();
    bool Initialize_rsNoteContent_For_MDM_Note();
    bool Write_Content_For_MDM_Note();
    void Insert_Note_MDM_Template(const QString& templateText);
    bool Finalize_MDM_Note();
    void Show_Batch_Error(QString& message, bool okOnly);

    QString Build_Graphical_Notes_SQL(QVariantList& values) const;
    bool Initialize_Graphical_Notes_Batch();
    bool Initialize_rsNoteContent_For_Graphical_Note();
    bool Write_Content_For_Graphical_Note();
    bool Finalize_Graphical_Note();
    bool Export_Graphical_Note();

    std::unique_ptr<Recordset> mBatch;
    std::unique_ptr<Recordset> mNoteContent;
    std::unique_ptr<ReportRunner> mReport;
    std::int32_t mNoteId = 0;
    QDateTime mNoteMoment;
    bool mHasContent = false;
    QString mHeaderTemplate;
    QString mFooterTemplate;
    bool mCancelRequested = false;
    bool mSkipErrorMessage = false;
    bool mError = false;
};

} // namespace tavrel
