#pragma once
#include "labs/LabEntryScreen.h"

#include <array>

class QRadioButton;

namespace tavrel {

// X-rays, special labs and exams: one SpecialExam row of the stay at a time,
// its type chosen from SpecialLabExamCodes (narrowed by a clinical category),
// a value, blood taken, a normal/abnormal and a positive/negative finding.
// A new exam may fulfil an open reminder of its type; deleting an exam that
// did reopens the reminder.
class frmSpecialExam final : public LabEntryScreen {
    Q_OBJECT
public:
    explicit frmSpecialExam(QWidget* parent = nullptr);

    void Form_Load() override;

    void Apply_Routine() override;
    void Validate_Data() override;
    // Writes the entry with its audit row in one transaction; a new entry then
    // offers to fulfil an open reminder of its type.
    void Save_Fields();

    void Clear_Input() override;
    void Populate_Fields() override;

    // Fills the type list with every type, or with the chosen category's types
    // and the type in use; the chosen type stays chosen.
    void Get_All_LabTypes();
    void Get_Specific_LabType();
    void cmdClinicalCategory_Click();
    void cmdClinicalCategory_KeyDown(int keyCode, int shift);

    // Key retries of the last save.
    int keyAttempts() const { return mKeyAttempts; }
    std::int32_t newLabID() const { return mNewLabID; }

    DataCombo* cmbLabName = nullptr;
    DataCombo* cmdClinicalCategory = nullptr;
    DataTextBox* txtValue = nullptr;
    DataTextBox* txtBloodTaken = nullptr;
    DataTextBox* txtComments = nullptr;
    // Buttons 0, 1, 2: "Normal", "Abnormal", "N/A" and "Positive", "Negative", "N/A".
    std::array<QRadioButton*, 3> optNormal{};
    std::array<QRadioButton*, 3> optPositive{};

protected:
    void newEntryStarted() override;
    void entryShown(Shown why) override;
    void inputsSwitched(bool editable) override;
    void inputsCleared() override;
    void deleteOwnRows(Recordset& entry) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    QString cancelConflictMessage(bool forTransfer) const override;
    QString conflictTextSeparator() const override;
    QString procedureSeparator() const override { return QStringLiteral("."); }
    bool unloadsAfterDeleteConflictInTransfer() const override { return true; }

private:
    // The category whose lab types the type list holds; Null for every type.
    QVariant mListedCategory;
    // Runs the type-list command on the statement and shows its rows, keeping the chosen type.
    void showLabTypes(const QString& sql, const QVariantList& values);
    // The category column of SpecialLabExamCodes that the chosen category names, quoted.
    QString categoryColumn() const;
    void fulfilReminder(Recordset& r);

    std::int32_t mNewLabID = 0;
    int mKeyAttempts = 0;
    bool mLabNameChanged = false;
};

// The frame's differences for this screen.
const LabScreenTraits& specialExamTraits();

} // namespace tavrel
