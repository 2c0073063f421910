#pragma once
#include "labs/LabEntryScreen.h"
#include "labs/ResultList.h"

namespace tavrel {

class ResultGrid;

// Medication levels: one MedLevel test of the stay at a time, the blood taken,
// and one result (value and timing) per medication in the grid grdMedLevels.
// The test, its medication rows and their audit rows are stored and deleted together.
class frmMedLevel final : public LabEntryScreen {
    Q_OBJECT
public:
    explicit frmMedLevel(QWidget* parent = nullptr);

    void Apply_Routine() override;
    void Validate_Data() override;
    void Clear_Input() override;
    void Populate_Fields() override;

    // Writes the test, its medication results and its audit row in one transaction.
    void Save_Fields();
    // Rebuilds the medication list: no rows without a test, the active
    // medication-level codes for a new one, and for a stored one every active
    // code and the codes it has results for.
    void LoadNewMedLevels();
    // The medication list of the test (no rows without one), read but not shown.
    ResultList medicationList(std::int32_t medLevelID);
    // Reads the test's stored results into the list; false after an error
    // told as the screen's own (the server out of reach raises).
    bool readStoredResults(ResultList& list, std::int32_t medLevelID);
    void showList(ResultList list);
    // Replaces the stored results of the test by the list's values and builds
    // the summary; a failure is left in the four error globals.
    void Save_MedLevelDetails();
    // The cell check: true refuses the new value of the column, after saying why.
    bool grdMedLevels_BeforeColUpdate(int colIndex, const QString& newValue);

    // The lab interface's way to place one medication result. MedTiming is
    // "pre", "post" or "random" (any case; "pre-dose" and "post-dose" become
    // "pre" and "post") or Null; a result that is not a number is passed back
    // for the comments. Refusals go to the interface error text.
    void SetMedLevelResult(const QString& MedDescr, const QString& MedResult, QVariant& MedTiming, bool IsCorrection,
                           bool& passToComments);

    ResultList& GridRecordset() { return mGridRecordset; }
    std::int32_t CurrentMedLevelID() const { return mMedLevelID; }
    const QString& ValueSummary() const { return mValueSummary; }

    DataTextBox* txtBloodTaken = nullptr;
    ResultGrid* grdMedLevels = nullptr;

protected:
    void inputsSwitched(bool editable) override;
    void deleteOwnRows(Recordset& entry) override;
    void handlerErrorRule(QString& procedure, bool& unload) const override;

private:
    // Deletes the test's medication rows, each with its "Del" audit row.
    void deleteDetailRows(std::int32_t medLevelID);

    ResultList mGridRecordset;
    std::int32_t mMedLevelID = 0;
    QString mValueSummary;
};

// The frame's differences for this screen.
const LabScreenTraits& medLevelTraits();

} // namespace tavrel
