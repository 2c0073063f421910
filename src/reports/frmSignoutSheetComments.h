#pragma once
#include "core/BoxesAsRead.h"
#include "core/DispatchedScreen.h"
#include "core/Screen.h"

#include <QDate>
#include <QString>
#include <QVariantList>
#include <cstdint>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tavrel {

// The sign-out comment of the patient open in the host's patient context for
// one date, kept in the comments store that the sign-out sheet reads for that
// date. The dispatcher opens it with the date.
class frmSignoutSheetComments : public Screen, public DispatchedHostScreen {
    Q_OBJECT
public:
    explicit frmSignoutSheetComments(QWidget* parent = nullptr);

    // Loads the comment of the date (the first argument) and shows the screen modally.
    void Open(const QVariantList& arguments) override;
    // Without a date there is nothing to edit: says so.
    void ShowFrm() override;

    // Reads the comment of the current patient and the date into the screen.
    void Form_Load();
    // Saves the comment with its audit row in one transaction and closes.
    void cmdSave_Click();
    void cmdCancel_Click();

    // The table the comment is kept in for the date.
    const QString& CommentsStore() const { return mStore; }

    QLabel* lblPatient = nullptr;
    QLabel* lblDate = nullptr;
    QPlainTextEdit* txtComments = nullptr;
    // The comment another workstation stored meanwhile, shown beside the typing after a refused Save.
    QLabel* lblStoredMeanwhile = nullptr;
    QPushButton* cmdSave = nullptr;
    QPushButton* cmdCancel = nullptr;

private:
    // The Save met a comment stored meanwhile: the user sees it beside the
    // typing, and the next Save stores the typing over it.
    void refuseStoredMeanwhile();
    std::int32_t mPatientID = 0;
    QDate mDate;
    QString mStore;
    // The comment as read: a save writes it only where the user changed it.
    BoxesAsRead mRead;
};

void registerFrmSignoutSheetComments();

} // namespace tavrel
