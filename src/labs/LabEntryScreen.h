#pragma once
#include <QDateTime>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/DataBoundControls.h"
#include "core/DispatchedScreen.h"
#include "core/Screen.h"
#include "labs/LabScreenParts.h"

class QLabel;
class QPushButton;
class QWidget;

namespace tavrel {

class DataMomentBox;
class Recordset;

// What differs between the lab entry screens, as data.
struct LabScreenTraits {
    const char* formName;             // object name, error module and help key: "frmCBC"
    const char* command;              // the DE1 command whose record set the screen works on
    const char* table;                // table of the audit rows and the duplicate check
    const char* labName;              // in the admission message: "Date/Time of CBC is prior ..."
    const char* captionBeforeUser;    // window caption up to the user id
    const char* viewerCaptionPrefix;  // transfer history viewer caption, before the entry's date and time
    const char* labKind;              // the lab kind the transfer history is built for
    bool onlyTransferredRows;         // the history lists reviewed rows only
    bool hidesEntryFlow;              // entry-flow buttons hidden rather than disabled
    bool clearsResultInputs;          // Clear_Input blanks the result inputs, not only the comments
    bool resetsDataCombos;            // coded lists are put back into the row before a change is dropped
    bool closesFreelyDuringTransfer;  // a close from outside passes while a lab transfer runs
    const char* cancelCloseSuffix;    // after the form name in the transfer error text of Cancel and Close
    bool duplicateEndsTransfer = false;  // a duplicate on store during a lab transfer closes the screen
    const char* commentsControl = "txtLabText";  // name of the free-text box (the frame's txtLabText)
    const char* commentsColumn = "LabText";      // the column it is bound to
    const char* dateCaption = "Date:";
    const char* timeCaption = "Time:";
    const char* commentsCaption = "Comments:";
};

// The frame of the lab entry screens: one entry of the stay at a time (a row of
// the record set that Call_Form prepared), view, add and edit mode, New, Edit,
// Save, Save and Close, Cancel, Cancel and Close, Delete, << Previous, Next >>,
// Help, Diagnoses, View Transfer History, the checks and the range colours.
// Data binding is the frame's: bound controls show the current row and are
// written into it when the entry is saved.
//
// Building a screen on the frame:
//  1. Derive from LabEntryScreen, pass a LabScreenTraits, and in the constructor
//     create the result inputs with addResultInput (in tab order; range-coloured
//     ones join mValueControls in that order) and any combos with
//     addResultCombo, lay them out in a widget and hand it to buildFrame.
//  2. Override the hooks the screen needs: entryShown (refresh of what the
//     screen derives from the entry on show; the reason tells opening, a step
//     of << Previous / Next >>, Save, Cancel and Delete apart), newEntryStarted,
//     rememberCodes / restoreCodes (coded value kept in txtSaveType),
//     screenChecks (its own step of Validate_Data), writeOwnColumns (its
//     columns written at save), saveAndCloseAllowed (a test before Save and
//     Close), inputsSwitched / inputsCleared (the screen's own inputs follow
//     Disable_Input, Enable_Input and Clear_Input).
//  3. Register it with RegisterScreen in registerLabs().
class LabEntryScreen : public Screen, public DispatchedLabScreen {
    Q_OBJECT
public:
    // One row of a screen's table for handlerErrorRule.
    struct HandlerRule {
        const char* handler;
        const char* reported;
        bool unload;
    };
    ~LabEntryScreen() override;

    // Opening: view mode on the latest entry, or empty.
    void Form_Load() override;
    // Every time the screen becomes the active window: the background picture.
    void Form_Activate();

    void cmdAdd_Click() override;
    void cmdEdit_Click() override;
    void cmdApply_Click();
    void cmdOK_Click() override;
    void cmdCancelAndStay_Click();
    void cmdCancel_Click() override;
    void cmdDelete_Click();
    void cmdPrevious_Click();
    void cmdNext_Click();
    void cmdDiagnoses_Click();
    void cmdLabText_Click();
    void txtHL7SessionNum_Change();
    // A key press before the control with the focus gets it; VB key code and shift state (1 Shift, 2 Ctrl, 4 Alt).
    void Form_KeyDown(int keyCode, int shift);
    // Leaving a range-coloured input recolours all of them.
    void ValueControl_LostFocus();

    // The save routine: validates and stores the pending entry with its audit row.
    virtual void Apply_Routine();
    // The checks; sets mSaveRefused when one fails.
    virtual void Validate_Data();
    void Set_Range_Colors();
    void Reset_Range_Colors();
    virtual void Disable_Input();
    virtual void Enable_Input();
    virtual void Clear_Input();
    // Shows the current row in the bound controls; blanks them without one.
    virtual void Populate_Fields();

    // For the lab interface: the bound value controls in collection order, and
    // writing their values into the current row.
    std::vector<BoundControl*> BoundValueControls() override;
    void SaveBoundValues() override;
    bool Unloaded() const override { return mUnloaded; }

    const LabScreenTraits& traits() const { return mTraits; }
    Recordset& rs() const;
    // Times the screen beeped at a key pressed while nothing can be typed.
    int beepCount() const { return mBeeps; }

    // Form variables.
    std::int32_t mAccessLevel = 0;
    bool mErrorOccurred = false;
    bool mSaveRefused = false;
    std::int32_t mAuditKey = 0;
    std::unique_ptr<Recordset> mLookupRecordset;
    std::vector<DataTextBox*> mValueControls;

    // Controls of the frame.
    QPushButton* cmdAdd = nullptr;
    QPushButton* cmdEdit = nullptr;
    QPushButton* cmdDelete = nullptr;
    QPushButton* cmdApply = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancelAndStay = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdPrevious = nullptr;
    QPushButton* cmdNext = nullptr;
    QPushButton* cmdPreviousEntry = nullptr;
    QPushButton* cmdNextEntry = nullptr;
    QPushButton* cmdCancelEntryFlow = nullptr;
    QPushButton* cmdDiagnoses = nullptr;
    QPushButton* cmdLabText = nullptr;
    DataMomentBox* dtDate = nullptr;
    DataMomentBox* dtTime = nullptr;
    DataTextBox* txtLabText = nullptr;
    DataTextBox* txtHL7SessionNum = nullptr;
    DataTextBox* txtPrevSpecIDs = nullptr;
    QLabel* lblUpdatedBy = nullptr;
    QLabel* lblUpdatedOn = nullptr;
    QLabel* lblEntryExpected = nullptr;
    QLabel* Image1 = nullptr;

protected:
    explicit LabEntryScreen(const LabScreenTraits& traits, QWidget* parent = nullptr);

    // A numeric result input bound to the column: as many integer digits as a
    // result can have, shown with that many decimals.
    DataTextBox* addResultInput(const char* name, const char* column, ResultDigits digits, bool rangeColoured = true);
    // A coded list bound to the column.
    DataCombo* addResultCombo(const char* name, const char* column);
    // Lays the frame out around the screen's result panel; call once at the end of the constructor.
    void buildFrame(QWidget* resultPanel);

    // Why an entry is shown (again).
    enum class Shown { Opened, Moved, Saved, Cancelled, Deleted };
    // Refreshes what the screen derives from the entry on show; the colours follow.
    virtual void entryShown(Shown) {}
    // New has added the row: clear what the screen derives.
    virtual void newEntryStarted() {}
    // Keeps / puts back the coded value of the entry on show (txtSaveType).
    virtual void rememberCodes() {}
    virtual void restoreCodes() {}
    // The screen's own checks; false refuses the save (after telling why).
    virtual bool screenChecks() { return true; }
    // Writes the screen's own columns into the pending row before it is audited and stored.
    virtual void writeOwnColumns(Recordset&) {}
    // A test before Save and Close; false keeps the screen as it is.
    virtual bool saveAndCloseAllowed() { return true; }
    // Disable_Input (false) or Enable_Input (true) has switched the frame's inputs.
    virtual void inputsSwitched(bool /*editable*/) {}
    // Clear_Input has blanked the frame's inputs.
    virtual void inputsCleared() {}
    // The screen is closing (Form_Unload), after its record set was closed.
    virtual void unloading() {}
    // Runs at the start of every save, before the checks.
    virtual void beforeValidation(Recordset&) {}
    // How the admission moment reads in the admission question.
    virtual QString admissionMomentFormat() const { return QStringLiteral("MM/dd/yy hh:mm"); }
    // The control that takes the focus after a missing time, or after a moment
    // in the future; nullptr leaves the focus where it is.
    virtual QWidget* missingTimeFocus();
    virtual QWidget* futureFocus();
    // A condition of the screen's own that the duplicate check adds to its statement.
    virtual QString duplicateCheckCondition() const { return {}; }
    // Whether every save writes AdmitID; where it is false only New does.
    virtual bool saveWritesAdmitID() const { return true; }
    // Audits and stores the pending row, keeping the audit row's key in
    // mAuditKey; raise kLabKeyAttemptLimit when no new key could be found.
    virtual void storeEntry(Recordset& r);
    // Colours of the screen's own, after mValueControls; only while range checking is on.
    virtual void setOwnRangeColors() {}
    // What Cancel tells of a row another workstation changed: the interface
    // error text, or the box shown to a user before the screen closes.
    virtual QString cancelConflictMessage(bool forTransfer) const;
    // Between the two sentences of a conflict's interface error text.
    virtual QString conflictTextSeparator() const { return {}; }
    // Between the form name and "Apply_Routine" or "cmdDelete_Click" in an interface error text.
    virtual QString procedureSeparator() const { return {}; }
    // Whether a conflict in Delete unloads the screen during a lab transfer too.
    virtual bool unloadsAfterDeleteConflictInTransfer() const { return false; }

    // Adds a coded list made by the screen to the result inputs.
    void registerResultControl(BoundControl* control);
    // Paints the input in a colour number from GetValueRangeColor, white for -1.
    static void setRangeColor(QWidget* input, double colorNumber);
    // Deletes the rows that belong to the current entry, inside Delete's transaction, before the entry goes.
    virtual void deleteOwnRows(Recordset&) {}
    // How a handler's unexpected error is told: its name as joined to the form's
    // name in the transfer error text, and whether the screen then closes.
    virtual void handlerErrorRule(QString& /*procedure*/, bool& /*unload*/) const {}
    // handlerErrorRule from a table; a handler not in it is left as it stands.
    static void applyHandlerRule(std::span<const HandlerRule> rules, QString& procedure, bool& unload);

    // Tells a refusal: a box titled "Error Message" for a user, the interface
    // error text during a lab transfer; the widget takes the focus for a user.
    void refuse(const QString& message, QWidget* focus);
    // Holds the infant's row to the end of the save's transaction; when the
    // infant was merged into another chart or deleted meanwhile, lets go of
    // what the save holds (letGo), then refuses naming which and answers true.
    bool refusedAsGone(const std::function<void()>& letGo);
    // The checks of the entered moment against the admission (a question for a
    // user, the admission shown in that format) and the birth; false when the
    // save stops, mSaveRefused then set.
    bool admissionAndBirthAllow(const QDateTime& entered, const QString& admissionFormat);
    // Asks Yes/No titled "Error Message"; a question is never asked during a transfer.
    bool askProceed(const QString& question);
    // The value of an input as a number, or none when it is blank; error 13,
    // naming the text, for text that is no number.
    static std::optional<double> numberIn(const DataTextBox* box);
    // Refuses the first numeric result input whose text is no number.
    bool numbersReadable();
    bool transferActive() const;
    bool hasCurrentRow() const;
    // The entered date and time, to the minute; invalid while either is empty.
    QDateTime enteredMoment() const;
    // The same with the seconds a time set by the lab interface may carry: what
    // the future check compares with the server's clock.
    QDateTime enteredToTheSecond() const;
    // Refuses an entered moment after the server's present moment.
    bool enteredInFuture(QWidget* focus);
    void setEntryCommands(bool enabled);
    void setNavigation(bool enabled);
    // Writes the entered moment, who saved it and when, and the admission into the pending row.
    void writeEntryStamp(Recordset& r);
    // The entry is stored: back to viewing it.
    void saveDone();
    void unloadScreen();
    // Reports an unexpected error (the interface error text during a transfer) and marks the screen to close.
    // A database failure that passes with time is only told, and the screen stays as it was.
    void reportUnexpected(long number, const QString& description, const QString& procedure, bool unload);
    // Tells a user of a database failure that passes with time (never during a
    // transfer) and marks the save refused, so that it can be tried again.
    bool toldPassingFailure(long number, const QString& description);

    bool allowUnrequestedClose() const override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Form_Unload();
    void abandonPendingChange();
    void showEntryAgain(Shown why);
    // Shows the entry moved to; a failure moves back to the entry shown before.
    void showMovedEntry(const QVariant& shown);
    void handleSaveError(long number, const QString& description, const QString& sqlState, bool stored,
                         bool ownTransaction);
    template <typename Step>
    void guarded(const char* procedure, Step&& step);
    void beep();

    const LabScreenTraits& mTraits;
    std::vector<BoundControl*> mResultInputs;
    QWidget* mEntryFlowRow = nullptr;
    QVariant mBookmarkBeforeNew;
    bool mUnloaded = false;
    int mBeeps = 0;
};

// The bookmark of the row a lab screen keeps on show while Save re-sorts its record set.
inline QVariant gSavedBookmark;

// Raised by a save that gave up finding a free key; its description says how often it tried.
constexpr long kLabKeyAttemptLimit = -2147220991;

} // namespace tavrel
