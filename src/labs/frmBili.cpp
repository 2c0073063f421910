/*
 * Drives one lab entry screen on top of LabEntryScreen: the constructor builds and places the
 * controls, and the overridden hooks keep the two check boxes, the risk list and the calculator
 * button in step with the current record from rs(). Values bound through addResultInput belong to
 * the frame, while the flags and the risk code are read from the record and written back here, in
 * showPhototherapy, Load_Risk_Codes and writeOwnColumns. The hidden txtSaveType carries the risk
 * code from Remember_Risk_Choice to Restore_Risk_Choice. The two side buttons open outside
 * documents and leave the record alone.
 */
#include "labs/frmBili.h"
#include "data/TypedNumbers.h"

#include "core/AccessLevels.h"
#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "core/Module1.h"
#include "core/SiteSettings.h"
#include "core/frmDisclaimer.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"
#include "labs/DataMomentBox.h"
#include "labs/LabPatientMoments.h"
#include "labs/LabScreenParts.h"
#include "platform/UiSeam.h"
#include "startup/modLogin.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace tavrel {

namespace bili_screen {
namespace {

constexpr LabScreenTraits kBiliTraits{
    "frmBili", "Bili", "Bili", "Bili", "Bilirubin -    -  LOGGED IN USERID: ", "Lab Text for Bili ", "Bilirubin",
    /*onlyTransferredRows*/ true, /*hidesEntryFlow*/ true, /*clearsResultInputs*/ true,
    /*resetsDataCombos*/ false, /*closesFreelyDuringTransfer*/ false, "cmdCancel_Click",
    /*duplicateEndsTransfer*/ true};

const QString kErrorTitle = QStringLiteral("Error Message");
const QString kBiliToolFeature = QStringLiteral("BiliTool");
// The key codes cmbRisks_KeyDown understands. eventFilter translates Qt's Delete and Backspace
// into them, so both places must agree.
constexpr int kKeyDelete = 46;
constexpr int kKeyBack = 8;

// The total arrives as finished text, the same string that later goes into the address, so the
// user agrees to exactly the figure that is sent.
QString biliToolDisclaimer(const QString& total, const QDateTime& moment) {
    const QString crlf = QStringLiteral("\r\n");
    return QStringLiteral("The patient's total serum bilirubin (") + total +
           QStringLiteral(" mg/dl) and their age in hours, as of ") +
           moment.toString(QStringLiteral("MM/dd/yyyy HH:mm")) + QStringLiteral(", ") +
           QStringLiteral("will be sent to the BiliTool website to help assess the risks toward the development of "
                          "hyperbilirubinemia.  No patient identifying information will be sent.") +
           crlf + crlf + QStringLiteral("By clicking the I Agree button below, you confirm and agree to the following:") +
           crlf + crlf +
           QStringLiteral("The BiliTool website is owned and maintained solely by its owner.  The maker of this "
                          "program has no responsibility for the content, accuracy or security of the website, "
                          "which is the product of another party and outside the maker's control.  The link to it "
                          "is provided only as a convenience and you assume any risk associated with the use of the "
                          "website ") +
           QStringLiteral("or information presented by the website.") + crlf + crlf +
           QStringLiteral("The BiliTool website should be used only as a reference aid.  The information contained in ") +
           QStringLiteral("the web site is not intended to be (nor should it be used as) a substitute for the exercise of ") +
           QStringLiteral("professional judgment. In view of the possibility of human error or changes in medical science, ") +
           QStringLiteral("you should confirm the information in the website through independent sources.");
}

// Where the installation keeps the documents it ships, beside the program or in its share folder.
QStringList installedDocumentFolders() {
    // The order matters: nomogramLocation takes the first folder that holds the file, so a copy
    // beside the program wins over the shared one.
    const QString program = QCoreApplication::applicationDirPath();
    return {program + QStringLiteral("/documents"), program + QStringLiteral("/../share/tavrel/documents")};
}

// The nomogram's file or address as it can be opened here: an address as it
// stands, a file that exists as it stands, else a file of that name among the
// installed documents (a setting written for a Windows workstation names a
// path such as "C:\Tavrel\Images\Nomogram.jpg"). Empty when there is none.
QString nomogramLocation(const QString& setting) {
    const QString location = setting.trimmed();
    if (location.isEmpty()) return {};
    // Web addresses must be sorted out before the file checks, which would otherwise cut one down
    // to its last part and look for that on disk.
    if (location.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
        location.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return location;
    if (QFileInfo(location).isFile()) return location;
    // Both kinds of slash are tried because a Windows path keeps its backslashes on any platform.
    // In "C:\Tavrel\Images\Nomogram.jpg" the last one is at position 16, so the name starts at 17.
    // With no slash both searches give -1, and -1 + 1 = 0 keeps the whole text.
    const QString name = location.mid(std::max(location.lastIndexOf(u'/'), location.lastIndexOf(u'\\')) + 1);
    // A setting that ends in a slash names a folder and leaves no file name to look for.
    if (name.isEmpty()) return {};
    for (const QString& folder : installedDocumentFolders()) {
        const QFileInfo candidate(QDir(folder).filePath(name));
        // cleanPath takes the ".." of the share folder out of the result.
        if (candidate.isFile()) return QDir::cleanPath(candidate.absoluteFilePath());
    }
    return {};
}

} // namespace
} // namespace bili_screen

// Hands out the same object the constructor gives to the frame, so the two cannot differ.
const LabScreenTraits& biliScreenTraits() { return bili_screen::kBiliTraits; }

frmBili::frmBili(QWidget* parent) : LabEntryScreen(bili_screen::kBiliTraits, parent) {
    // The range-coloured four first, in their colouring order.
    txtTotal = addResultInput("txtTotal", "Total", {3, 1});
    txtDirect = addResultInput("txtDirect", "Direct", {3, 1});
    txtLightLevel = addResultInput("txtLightLevel", "LightLevel", {3, 0});
    txtBloodTaken = addResultInput("txtBloodTaken", "BloodTaken", {3, 3});
    txtTcValue = addResultInput("txtTcValue", "TcValue", {3, 1}, /*rangeColoured*/ false);
    cmbRisks = addResultCombo("cmbRisks", "RiskID");
    // Lets eventFilter see Delete and Backspace before the combo does.
    cmbRisks->installEventFilter(this);
    chkPhototherapy = createControl<QCheckBox>("chkPhototherapy", QStringLiteral("Under Phototherapy Now"));
    chkPhotoTherapyToday =
        createControl<QCheckBox>("chkPhotoTherapyToday", QStringLiteral("Under Phototherapy Sometime Today"));
    txtSaveType = createControl<QLineEdit>("txtSaveType", QStringLiteral("Text1"));
    // Never shown: it only stores the risk code as text between remembering and restoring.
    txtSaveType->setVisible(false);
    lblLightLevel = createControl<QLabel>("lblLightLevel", QStringLiteral("Light Level:"));
    Command1 = createControl<QPushButton>("Command1", QStringLiteral("Nomogram"));
    cmdBiliTool = createControl<QPushButton>("cmdBiliTool", QStringLiteral("BiliTool"));
    // In a dialog, Enter could otherwise press one of these buttons while the user is typing a
    // result.
    for (QPushButton* b : {Command1, cmdBiliTool}) b->setAutoDefault(false);

    auto* panel = new QWidget(this);
    auto* grid = new QGridLayout(panel);
    auto* title = new QLabel(QStringLiteral("Bilirubin"), panel);
    QFont big = title->font();
    big.setBold(true);
    big.setPointSize(big.pointSize() + 4);
    title->setFont(big);
    grid->addWidget(title, 0, 0, 1, 5, Qt::AlignHCenter);
    struct Place {
        const char* caption;
        QWidget* input;
    };
    // The order here is the order on the screen, from grid row 1 down. The light level has no
    // caption of its own because it uses the member lblLightLevel, which Form_Load must be able to
    // hide together with its box.
    const Place places[] = {{"Total:", txtTotal},       {"Direct:", txtDirect},
                            {"TcBili:", txtTcValue},    {"Blood Taken:", txtBloodTaken},
                            {nullptr, txtLightLevel},   {"Risk:", cmbRisks}};
    int row = 1;
    for (const Place& p : places) {
        QLabel* caption = p.caption ? new QLabel(QString::fromLatin1(p.caption), panel) : lblLightLevel;
        caption->setBuddy(p.input);
        grid->addWidget(caption, row, 0, Qt::AlignRight);
        grid->addWidget(p.input, row, 1);
        ++row;
    }
    // Row 4 is fixed by hand to sit beside Blood Taken, the fourth entry of places. Reordering
    // that table means changing this number too.
    grid->addWidget(new QLabel(QStringLiteral("ml"), panel), 4, 2);
    grid->addWidget(chkPhototherapy, 1, 3);
    grid->addWidget(chkPhotoTherapyToday, 2, 3);
    auto* side = new QVBoxLayout;
    side->addWidget(Command1);
    side->addWidget(cmdBiliTool);
    side->addStretch();
    grid->addLayout(side, 1, 4, 4, 1);
    // After the six places the row counter stands at 7, below the last input.
    grid->addWidget(txtSaveType, row, 0);
    buildFrame(panel);

    // clicked fires for the user's own clicks and not for setChecked, so showing a record's flags
    // does not run the handler.
    connect(chkPhototherapy, &QCheckBox::clicked, this, [this] { chkPhototherapy_Click(); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(cmdBiliTool, &QPushButton::clicked, this, [this] { cmdBiliTool_Click(); });
}

// ---------------------------------------------------------------- opening and showing

void frmBili::Form_Load() {
    // The frame loads first, because the steps below read the current record. Its loading may also
    // end with the screen unloaded, and then there is nothing left to fill.
    LabEntryScreen::Form_Load();
    if (Unloaded()) return;
    Load_Risk_Codes();
    showPhototherapy();
    // The nursing flowsheet keeps phototherapy; the values stay bound and saved all the same.
    for (QWidget* w : std::initializer_list<QWidget*>{chkPhototherapy, chkPhotoTherapyToday, lblLightLevel,
                                                      txtLightLevel})
        w->setVisible(!gNursingFlowsheetEnabled);
    if (ConfigItemBool(QStringLiteral("ShowBiliTool"))) {
        // The button is only ever enabled here, when a total is already shown. With an empty total
        // it keeps the state the frame's loading left it in.
        cmdBiliTool->setVisible(true);
        if (!txtTotal->text().isEmpty()) cmdBiliTool->setEnabled(true);
    } else {
        // The nomogram button takes the hidden button's place.
        cmdBiliTool->setVisible(false);
    }
}

// Without a current row the && stops before the record is read, and both boxes end up unchecked.
void frmBili::showPhototherapy() {
    const bool row = hasCurrentRow();
    chkPhototherapy->setChecked(row && NullToBool(rs()["UnderPhotoTherapyNow"].Value()));
    chkPhotoTherapyToday->setChecked(row && NullToBool(rs()["PhotoTherapyAtAllToday"].Value()));
}

// The flags are refreshed for every reason. The risk list is rebuilt only when another record may
// have come up, since it can contain a retired code that belongs to one record alone.
void frmBili::entryShown(Shown why) {
    showPhototherapy();
    if (why == Shown::Moved || why == Shown::Deleted) {
        Load_Risk_Codes();
        Remember_Risk_Choice();
    }
    // Moving to another entry sets the button by that entry's total, so one without a total does
    // not offer the calculator.
    if (why == Shown::Moved && ConfigItemBool(QStringLiteral("ShowBiliTool")))
        cmdBiliTool->setEnabled(!txtTotal->text().isEmpty());
}

void frmBili::inputsSwitched(bool editable) {
    chkPhototherapy->setEnabled(editable);
    chkPhotoTherapyToday->setEnabled(editable);
    // Opening the inputs enables the button even before a total is typed, as Handle_Bili_Tool
    // checks for one itself. Locking them disables it only when the total is blank, because the
    // hand-off just reads values and also works on a locked entry.
    if (editable) cmdBiliTool->setEnabled(true);
    else if (txtTotal->text().trimmed().isEmpty()) cmdBiliTool->setEnabled(false);
}

void frmBili::inputsCleared() {
    // The boxes are locked as well as emptied; inputsSwitched(true) opens them again.
    for (QCheckBox* box : {chkPhototherapy, chkPhotoTherapyToday}) {
        box->setChecked(false);
        box->setEnabled(false);
    }
}

// ---------------------------------------------------------------- risk codes

void frmBili::Load_Risk_Codes() {
    // The command's recordset is shared through DE1 and may still be open from an earlier call, so
    // it is closed before it gets a new query.
    NamedCommand& cmd = DE1().Commands(QStringLiteral("BiliRiskCodes"));
    Recordset& codes = cmd.recordset();
    if (codes.isOpen()) codes.Close();
    const bool row = hasCurrentRow();
    QString sql = QStringLiteral("select * from BiliRiskCodes where active <> 0 ");
    QVariantList values;
    if (row) {
        // The shown entry keeps its own code even when it is no longer offered.
        sql += QStringLiteral("or RiskID = $1 ");
        // Goes with the $1 added just above: the list holds one value when the query has that
        // condition and none when it does not.
        values << NullToString(rs()["RiskID"].Value());
    }
    sql += QStringLiteral(" Order by Description ");
    cmd.CommandText = sql;
    codes.setActiveConnection(&DE1().CNN1);
    codes.setCursorType(cmd.cursorType());
    codes.setLockType(cmd.lockType());
    codes.Open(sql, values);

    // The old entries go only after the query has opened. If Open raises an error, the combo still
    // has its former list.
    cmbRisks->clear();
    // The end is tested before the first read and after each step, so an empty result adds
    // nothing.
    for (bool more = !codes.eof(); more; codes.MoveNext(), more = !codes.eof())
        cmbRisks->addEntry(NullToString(codes["Description"].Value()), codes["RiskID"].Value());
    // Filling must not leave a code looking chosen; the selection comes from the record below, or
    // stays empty when there is none.
    cmbRisks->setCurrentIndex(-1);
    if (!row) return;
    const QVariant risk = rs()["RiskID"].Value();
    if (risk.isNull()) cmbRisks->setCurrentIndex(-1);
    else cmbRisks->setBoundText(risk);
}

void frmBili::Remember_Risk_Choice() {
    if (!hasCurrentRow()) return;
    const QVariant risk = rs()["RiskID"].Value();
    if (!risk.isNull()) txtSaveType->setText(risk.toString());
}

// The kept code comes back as text, so it must match a list entry by its text form.
void frmBili::Restore_Risk_Choice() { cmbRisks->setBoundText(txtSaveType->text()); }

// While cmdApply is disabled both keys leave the choice alone, so a record that is only being
// viewed keeps its code on the screen. The shift state is not used.
void frmBili::cmbRisks_KeyDown(int keyCode, int) {
    const bool emptying = keyCode == bili_screen::kKeyDelete || keyCode == bili_screen::kKeyBack;
    if (cmdApply->isEnabled() && emptying) cmbRisks->setCurrentIndex(-1);
}

// The key is acted on but not swallowed: the event still goes to the frame's filter, which decides
// whether the combo gets it.
bool frmBili::eventFilter(QObject* watched, QEvent* event) {
    if (watched == cmbRisks && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // All other keys give 0 and skip the handler.
        const int code = key->key() == Qt::Key_Delete ? bili_screen::kKeyDelete : key->key() == Qt::Key_Backspace ? bili_screen::kKeyBack : 0;
        if (code) cmbRisks_KeyDown(code, VbShift(key->modifiers()));
    }
    return LabEntryScreen::eventFilter(watched, event);
}

// ---------------------------------------------------------------- New and saving

void frmBili::newEntryStarted() {
    // The flags are written as 0 in the new record and the boxes are set to match, so neither
    // carries over from the entry shown before.
    Recordset& r = rs();
    r["UnderPhotoTherapyNow"] = 0;
    r["PhotoTherapyAtAllToday"] = 0;
    chkPhototherapy->setChecked(false);
    chkPhotoTherapyToday->setChecked(false);
    cmbRisks->setCurrentIndex(-1);
    // Rebuilt against the new record, since the list may still hold a retired code added for the
    // previous entry.
    Load_Risk_Codes();
    // A transfer brings its own values, so no level from the day before is mixed in.
    if (!transferActive()) carryLightLevelOver();
}

// A new entry starts with the light level of a row of the day before in the same stay.
void frmBili::carryLightLevelOver() {
    // Without a date on the screen there is no day before to look up.
    const QVariant shown = dtDate->Value();
    if (shown.isNull()) return;
    // The lookup recordset is reused, so an earlier result has to be closed first.
    if (mLookupRecordset->isOpen()) mLookupRecordset->Close();
    // Only the day directly before counts; a level from two days back is not carried. addDays
    // crosses month ends, so an entry for 1 May looks at 30 April.
    mLookupRecordset->Open(QStringLiteral("select * from Bili where OrgID = $1 and PatientID = $2 and AdmitID = $3 "
                                          "and DataDate = $4"),
                           {gOrgID, gCurrentPatientID, gCurrentAdmitID,
                            makeDateTime(shown.toDateTime().date().addDays(-1))});
    if (mLookupRecordset->eof()) return;
    const QVariant level = (*mLookupRecordset)["LightLevel"].Value();
    // Shown as the box shows a stored level (whole where it is whole), carried as stored.
    if (!level.isNull()) txtLightLevel->showStored(level, ShownToPlaces(level.toDouble(), 0));
}

// Works one way: ticking "now" also ticks "sometime today", while unticking "now" leaves the other
// as it is, since treatment earlier in the day may still be true.
void frmBili::chkPhototherapy_Click() {
    if (cmdApply->isEnabled() && chkPhototherapy->isChecked()) chkPhotoTherapyToday->setChecked(true);
}

// Repeats the rule of chkPhototherapy_Click at saving time, because the user can untick "today"
// after "now" has ticked it. "Today" without "now" is allowed.
bool frmBili::saveAndCloseAllowed() {
    if (chkPhototherapy->isChecked() && !chkPhotoTherapyToday->isChecked()) {
        // During a transfer the refusal reaches the interface, which abandons the transfer.
        refuse(QStringLiteral("If 'Under Phototherapy Now' box is checked then 'Under Phototherapy Sometime Today' "
                              "box must also be checked"),
               nullptr);
        return false;
    }
    return true;
}

void frmBili::writeOwnColumns(Recordset& r) {
    // With nothing chosen BoundText may be null, which is turned into empty text so that
    // BlankKeepsNull can settle what a blank stores in this column.
    const QVariant risk = cmbRisks->BoundText();
    r["RiskID"] = BlankKeepsNull(r, QStringLiteral("RiskID"), risk.isNull() ? QString() : risk.toString());
    r["UnderPhotoTherapyNow"] = chkPhototherapy->isChecked() ? 1 : 0;
    r["PhotoTherapyAtAllToday"] = chkPhotoTherapyToday->isChecked() ? 1 : 0;
    // Comes last because it reads RiskID from the current record and not from the combo.
    Remember_Risk_Choice();
}

// ---------------------------------------------------------------- nomogram and calculator

void frmBili::Command1_Click() {
    // The setting is resolved at each click, so a chart installed while the screen is open is
    // found. The message below quotes the setting as written, which shows what to correct.
    const QString location = bili_screen::nomogramLocation(gNomogramName);
    if (location.isEmpty()) {
        MsgBox(QStringLiteral("The nomogram chart \"") + gNomogramName + QStringLiteral("\" could not be found."),
               vbOKOnly, bili_screen::kErrorTitle);
        return;
    }
    try {
        OpenExternalDocument(location, QStringLiteral("Nomogram chart"));
    } catch (const RuntimeError& e) {
        // A chart that cannot be shown leaves the screen as it was.
        MsgBox(e.description(), vbOKOnly, bili_screen::kErrorTitle);
    }
}

void frmBili::cmdBiliTool_Click() {
    // A level of exactly 3 is refused; the calculator needs a higher one.
    if (GetAccessLevel(bili_screen::kBiliToolFeature, false, true, false) > 3) Handle_Bili_Tool();
    else RefuseByLevel(bili_screen::kBiliToolFeature);
}

// Runs the checks in a fixed order: date and time, future, admission, birth, total, then the
// disclaimer. Each failed check leaves the method at once, so the page opens only after all have
// passed and the user has agreed. The later steps rely on the earlier ones, as the age needs both
// a valid moment and a known birth.
void frmBili::Handle_Bili_Tool() {
    try {
        // Returns nothing, so "return stop(...)" shows the message and leaves the method in one
        // statement. The focus is null where no input on this screen could put the matter right.
        auto stop = [](const QString& message, QWidget* focus) {
            MsgBox(message, vbOKOnly, bili_screen::kErrorTitle);
            if (focus) focus->setFocus();
        };
        const QVariant date = dtDate->Value();
        const QVariant time = dtTime->Value();
        if (date.isNull()) return stop(dtDate->Refusal(QStringLiteral("The exam date must be entered.")), dtDate);
        if (time.isNull()) return stop(dtTime->Refusal(QStringLiteral("The exam time must be entered.")), dtTime);
        const QDateTime moment = makeDateTime(date.toDateTime().date(), time.toDateTime().time());
        // Compared with the server's clock, so a wrong clock on the workstation does not decide.
        if (LaterThanNow(moment, GetServerDateTime())) return stop(QStringLiteral("Date/Time cannot be in the future."), dtDate);

        const CurrentStayMoments stay = LoadCurrentStayMoments();
        // An exam before admission is only questioned, and the check is skipped when no admission
        // moment is known. Any answer but Yes stops.
        if (stay.admitted.isValid() && moment < stay.admitted) {
            const QString question = QStringLiteral("Date/Time of Bili is prior to the admit date/time, which is: ") +
                                     stay.admitted.toString(QStringLiteral("MM/dd/yy HH:mm")) +
                                     QStringLiteral(".  Do you want to proceed anyway?");
            if (MsgBox(question, vbYesNo, bili_screen::kErrorTitle) != vbYes) return;
        }
        // Without a birth moment there is no age to send.
        if (!stay.born.isValid())
            return stop(QStringLiteral("The birth date/time of this patient is not known, so the BiliTool cannot be "
                                       "used."),
                        nullptr);
        // Birth is a hard limit, unlike admission. A moment equal to the birth passes and gives an
        // age of 0 hours, so the age below is never negative.
        if (moment < stay.born) {
            MsgBox(QStringLiteral("Date/Time cannot be prior to the birth date/time, which is: ") +
                       stay.born.toString(QStringLiteral("MM/dd/yy HH:mm")) + u'.',
                   vbOKOnly);
            dtDate->setFocus();
            return;
        }
        // Text that is not a number gets a message quoting it; a blank box passes here and is
        // caught by the next check.
        if (!txtTotal->text().trimmed().isEmpty() && !ParseLabNumber(txtTotal->text()))
            return stop(NotANumberMessage(txtTotal->text()), txtTotal);
        const std::optional<double> typed = numberIn(txtTotal);
        if (!typed)
            return stop(QStringLiteral("No Total Bili Result has been entered. You must enter a Total Bili Result in "
                                       "order to use the BiliTool."),
                        txtTotal);

        const float total = float(*typed);
        // Both moments cut to the hour: the hour boundaries passed since birth.
        auto hourOf = [](const QDateTime& m) { return makeDateTime(m.date(), QTime(m.time().hour(), 0)); };
        // Counts clock hours, not elapsed time: born 08:50 and examined 10:05 is taken as 08:00 to
        // 10:00, 2 hours, though only 75 minutes have passed.
        const qint64 hours = hourOf(stay.born).secsTo(hourOf(moment)) / 3600;
        // The C locale keeps a decimal point whatever the workstation's language, as the address
        // needs. Seven significant digits hide the float's rounding, so 12.3 prints as "12.3" and
        // not 12.30000019.
        const QString totalText = QLocale::c().toString(double(total), 'g', 7);

        frmDisclaimer disclaimer;
        disclaimer.DisclaimerText = bili_screen::biliToolDisclaimer(totalText, moment);
        // Closing the disclaimer with any result but 1 counts as not agreeing, and nothing is
        // opened.
        if (disclaimer.ShowDialog() != 1) return;

        // Only the age and the total travel; the address is the installation's.
        QString address = NullToString(ConfigItem(QStringLiteral("BiliToolURL")));
        // Each placeholder is replaced wherever it occurs, so the setting may hold them in any
        // order.
        address.replace(QStringLiteral("{HOURS}"), QString::number(hours));
        address.replace(QStringLiteral("{BILIRUBIN}"), totalText);
        OpenExternalDocument(address, QStringLiteral("bilitool webpage"));
    } catch (const RuntimeError& e) {
        // A RuntimeError from any step above ends here, from the stay lookup to opening the page.
        // It is reported with its number, and the entry stays as typed.
        ShowCriticalError(QString::number(e.number()), e.description(), objectName(), QStringLiteral("Handle_Bili_Tool"));
    }
}

} // namespace tavrel
