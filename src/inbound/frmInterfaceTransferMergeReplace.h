#pragma once
#include <QDateTime>
#include <QString>

#include "core/Screen.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace tavrel {

class Recordset;

// Asks whether a toxicology specimen is merged into the drug screen already
// stored at its moment or replaces that screen's results.
class frmInterfaceTransferMergeReplace final : public Screen {
    Q_OBJECT
public:
    explicit frmInterfaceTransferMergeReplace(QWidget* parent = nullptr);

    // Fills the dialog from the specimen's observations without showing it.
    // A failure is left in the error fields with gInterfaceErrorReported set.
    void Init(Recordset& observations);

    bool Cancel() const { return mCancel; }
    bool Merge() const { return mMerge; }
    // No drug screen lies at the moment: nothing to ask.
    bool NewTransfer() const { return mNewTransfer; }

    void cmdOK_Click();
    void cmdCancel_Click();

    QLabel* lblDescription = nullptr;
    QLabel* Label2 = nullptr;
    QPlainTextEdit* txtOldValues = nullptr;
    QLabel* Label1 = nullptr;
    QPlainTextEdit* txtNewValues = nullptr;
    QLabel* lblSourceChange = nullptr;
    QRadioButton* optMerge = nullptr;
    QRadioButton* optReplace = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

private:
    void FillOldData();
    void FillNewData();
    void SetDescriptionText();
    // Runs one filling step; its error goes to the error fields.
    template <typename Step>
    bool step(const char* procedure, Step&& run);

    Recordset* mObservations = nullptr;
    QDateTime mLabMoment;
    QString mNewSource;
    QString mOldSource;
    bool mCancel = false;
    bool mMerge = false;
    bool mNewTransfer = false;
};

} // namespace tavrel
