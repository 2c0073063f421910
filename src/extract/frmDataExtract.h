#pragma once
#include "core/DispatchedScreen.h"
#include "core/Screen.h"

#include <QString>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace tavrel {

class Recordset;
class RuntimeError;

// One data extract: its name and the path of the XML file it writes. It edits
// the current row of DE1's "DataExtracts" that the dispatcher prepared, opens
// the extract's data point and infant rule screens, and runs the extract.
class frmDataExtract : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit frmDataExtract(QWidget* parent = nullptr);

    void Form_Load() override;
    void cmdOK_Click();
    void cmdCancel_Click();
    void cmdDelete_Click();
    void cmdBrowse_Click();
    void cmdDataPoints_Click();
    void cmdSelectRules_Click();
    void cmdView_Click();
    void cmdRun_Click();

    // Refuses the extract with a message at the first broken check.
    void Validate_Data();
    // Validates and saves the extract.
    void Apply_Routine();

    bool validationFailed() const { return mValidationFailed; }
    bool closing() const { return mClosing; }

    QLineEdit* txtExtractName = nullptr;
    QLineEdit* txtFileName = nullptr;
    QPushButton* cmdBrowse = nullptr;
    QPushButton* cmdDataPoints = nullptr;
    QPushButton* cmdSelectRules = nullptr;
    QPushButton* cmdView = nullptr;
    QPushButton* cmdRun = nullptr;
    QPushButton* cmdStopRun = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdDelete = nullptr;
    QLabel* Label4 = nullptr;   // last run by
    QLabel* Label2 = nullptr;   // last run on
    QLabel* lblUpdatedBy = nullptr;
    QLabel* lblUpdatedOn = nullptr;
    QLabel* lblProgress = nullptr;
    QProgressBar* ProgressBar1 = nullptr;

private:
    Recordset& extract() const;
    bool hasCurrentRow() const;
    bool isNewRow() const;
    // A stored extract of another site: saved as that site's, never deleted here.
    bool isAnotherSitesExtract() const;
    bool isUnsaved() const;
    void showRow();
    void showStamps();
    // Reads the extract again and shows it as stored (after a run another workstation's change refused).
    void showStoredExtract();
    void bindEdit(const QString& field, const QString& value);
    void refuse(const QString& message, QWidget* focus);
    void saveRow();
    // Saves for a button that needs the extract stored first; false when it was not.
    bool saveFirst();
    void reportClosingFailure(const QString& message);
    void reportUnexpected(const RuntimeError& e, const QString& procedure);
    void closeScreen();

    bool mValidationFailed = false;
    bool mClosing = false;
    bool mFilling = false;
    bool mRunning = false;
    bool mStopRequested = false;
    QString mInfantQueryText;
};

} // namespace tavrel
