#pragma once
#include "core/DateBox.h"
#include "core/DispatchedScreen.h"
#include "core/Screen.h"
#include "core/SentSave.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QVariant>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

namespace tavrel {


// One flowsheet day's vital-sign entries of the current patient's stay, the
// entries the day's flowsheet document shows. Saving stores the day's new and
// changed entries with their audit rows and keeps the day's flowsheet
// document ready to send, in one transaction.
class frmFlowsheetEntry : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit frmFlowsheetEntry(QWidget* parent = nullptr);
    void Form_Load() override;
    // Shows the entries of the chosen day.
    void dtFlowsheetDate_Change();
    // Adds an empty entry for the user to fill.
    void cmdAddEntry_Click();
    // Saves the day; an entry that cannot be read, holds a value no infant can
    // have or lies in the future is named and nothing is saved.
    void cmdSave_Click();
    void cmdClose_Click();

    // The moment of an entry at that time of day in the flowsheet day beginning on the date.
    static QDateTime EntryMoment(const QDate& flowsheetDate, const QTime& time);
    // The flowsheet day that holds the moment.
    static QDate FlowsheetDateOf(const QDateTime& moment);

    QLabel* lblPatient = nullptr;
    DateBox* dtFlowsheetDate = nullptr;
    QTableWidget* grdEntries = nullptr;
    QPushButton* cmdAddEntry = nullptr;
    QPushButton* cmdSave = nullptr;
    QPushButton* cmdClose = nullptr;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    // What the user typed of an entry: its moment (a new entry's as typed) and changed values by column.
    struct TypedEntry {
        bool stored;
        QDateTime moment;
        std::vector<std::pair<int, QVariant>> values;
    };
    // A stored entry gone from its minute: the entries as stored are shown
    // with the typing put back where it now belongs, and the user is told
    // where the entry went.
    void tellGoneEntry(int entry, const QDateTime& moment, const std::vector<TypedEntry>& typed);
    void fillEntries();
    // Whether the grid holds typing not stored: a value in a new entry, or a
    // stored entry's cell that no longer shows its stored value.
    bool hasUnsavedEntries() const;
    // Before the shown entries go (`leaving`: another day, the close), typing
    // not stored is saved, dropped or kept as the user answers; false keeps it.
    bool unsavedEntriesSettled(const QString& leaving);
    // The last Save, found stored: its entries show as stored with the values
    // it sent, so that what was typed since is saved as a change. Entries read
    // again since (another day shown) show what is stored already.
    void showSentAsStored(QStringList& told);
    QDate mShownDate;
    // The admission's start when the entries were read: its measurement moves with it.
    QDateTime mAdmitMoment;
    SentSave mSentSave;
    // What the last Save sent: each entry's row, its minute, and the values written.
    struct SentEntry {
        int row;
        QDateTime moment;
        bool added;
        std::vector<std::pair<int, QVariant>> values;
    };
    QDate mSentDate;
    std::vector<SentEntry> mSentEntries;
    // How often the entries were read from the server, and how often when the
    // last Save was sent: read since, the grid shows what that save left.
    int mEntriesRead = 0;
    int mSentEntriesRead = -1;
};

} // namespace tavrel
