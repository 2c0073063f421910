#pragma once
#include "labs/LabEntryScreen.h"
#include "labs/ResultList.h"

namespace tavrel {

class ResultGrid;

// The toxicology screen: one drug screen of the stay at a time, its specimen
// source and one result per substance in the grid grdScreens. The entry, its
// substance rows and their audit rows are stored and deleted together.
class frmDrugScreen final : public LabEntryScreen {
    Q_OBJECT
public:
    explicit frmDrugScreen(QWidget* parent = nullptr);

    void Form_Load() override;

    void Apply_Routine() override;
    void Validate_Data() override;
    void Disable_Input() override;
    void Enable_Input() override;
    void Clear_Input() override;
    void Populate_Fields() override;

    // Writes the entry, its substance results and its audit row in one transaction.
    void Save_Fields();
    // Rebuilds the results list: no rows without an entry, every active
    // substance for a new one, and for a stored one also the substances it has results for.
    void LoadNewToxScreens();
    // The results list of the entry (no rows without one), read but not shown.
    ResultList toxScreenList(std::int32_t drugScreenID);
    // Reads the entry's stored results into the list.
    void readStoredResults(ResultList& list, std::int32_t drugScreenID);
    void showList(ResultList list);
    // Replaces the stored results of the entry by the list's non-blank ones and
    // builds the summary; a failure is left in the four error globals.
    void Save_DrugScreenDetails();
    void grdScreens_KeyDown();

    // The lab interface's way to place one substance result: the result text is
    // one of the shown texts of the Results column (any case); any other text
    // is passed back for the comments. Refusals go to the interface error text.
    void SetToxResult(const QString& ToxDescr, const QString& ToxResult, bool IsCorrection, bool& passToComments);

    // The results list behind the grid.
    ResultList& GridRecordset() { return mGridRecordset; }
    std::int32_t CurrentDrugScreenID() const { return mDrugScreenID; }
    const QString& ResultSummary() const { return mResultSummary; }

    DataCombo* cmbSource = nullptr;
    ResultGrid* grdScreens = nullptr;

protected:
    void newEntryStarted() override;
    void deleteOwnRows(Recordset& entry) override;
    void handlerErrorRule(QString& procedure, bool& unload) const override;

private:
    // Deletes the entry's substance rows, each with its "Del" audit row.
    void deleteDetailRows(std::int32_t drugScreenID);
    int resultsColumn() const;

    ResultList mGridRecordset;
    std::int32_t mDrugScreenID = 0;
    QString mResultSummary;
};

// The frame's differences for this screen.
const LabScreenTraits& drugScreenTraits();

} // namespace tavrel
