#include "outbound/frmFlowsheetEntry.h"
#include "core/AccessLevels.h"
#include "core/BoxesAsRead.h"

#include "core/DateBox.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "core/modAuditRoutines.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/DateTimes.h"
#include "data/Recordset.h"
#include "data/TypedNumbers.h"
#include "data/TransactionScope.h"
#include "data/modDBFunctions.h"
#include "outbound/modInterfaceMDM.h"
#include "platform/UiSeam.h"

#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include <QSignalBlocker>

#include <iterator>
#include <optional>
#include <vector>

namespace tavrel {

namespace flowsheet_entry_detail {
namespace {

// The measured values of an entry, in grid order after the time, each with the
// bounds no infant's value can leave.
struct EntryColumn {
    const char* column;
    const char* caption;
    const char* name;
    double low;
    double high;
    const char* unit;
};
constexpr EntryColumn kEntryColumns[] = {
    {"Tempr", "Temp", "Temperature", 25, 45, "\u00b0C"},
    {"HeartRate", "HR", "Heart rate", 0, 400, "/min"},
    {"Respirations", "RR", "Respiratory rate", 0, 200, "/min"},
    {"O2Sat", "SpO2", "SpO2", 0, 100, "%"},
    {"BPsyst", "BP Sys", "Systolic blood pressure", 0, 300, "mmHg"},
    {"BPdiast", "BP Dia", "Diastolic blood pressure", 0, 300, "mmHg"},
    {"BPmean", "BP Mean", "Mean blood pressure", 0, 300, "mmHg"},
    {"Weight", "Weight", "Weight", 1, 30000, "g"},
};
constexpr int kValueColumns = int(std::size(kEntryColumns));

QSize& rememberedSize() {
    static QSize size;
    return size;
}

QTime flowsheetStart() { return gFlowsheetStartTime.isValid() ? gFlowsheetStartTime.time() : QTime(0, 0); }

// A stored value shows every digit it holds, so that the text read back is the value stored.
QString valueText(const QVariant& value) { return value.isNull() ? QString() : StoredNumberText(value.toDouble()); }

bool sameValue(const QVariant& before, const QVariant& after) {
    return before.isNull() == after.isNull() && (after.isNull() || before.toDouble() == after.toDouble());
}

QString momentText(const QDateTime& moment) { return moment.toString(QStringLiteral("MM/dd/yyyy HH:mm")); }

// Why the value cannot be stored in the column, or nothing when it can.
// The value is quoted as typed.
std::optional<QString> outOfBounds(const EntryColumn& column, const QVariant& value, const QString& typed) {
    if (value.isNull()) return std::nullopt;
    const double number = value.toDouble();
    if (number >= column.low && number <= column.high) return std::nullopt;
    return QStringLiteral("%1 must be between %2 and %3 %4, not %5.")
        .arg(QString::fromLatin1(column.name), QString::number(column.low), QString::number(column.high),
             QString::fromUtf8(column.unit), typed.trimmed());
}

// A typed cell: Null when blank, the number, or nothing when it is no number.
// A cell still showing the value it was filled from (`shown`) holds that value
// as stored, whatever digits it has beyond those a box shows.
std::optional<QVariant> cellValue(const QTableWidgetItem* item, const QVariant& shown = {}) {
    const QString text = item ? item->text().trimmed() : QString();
    if (!shown.isNull() && text == valueText(shown)) return shown;
    if (text.isEmpty()) return QVariant();
    const std::optional<double> number = NumberFromText(text);
    if (!number) return std::nullopt;
    return QVariant(*number);
}

QDateTime toMinute(const QDateTime& moment) {
    const QTime t = moment.time();
    return makeDateTime(moment.date(), QTime(t.hour(), t.minute()));
}

QString storedMinuteText(int entry, const QDateTime& minute) {
    return QStringLiteral("Entry %1: an entry at %2 is already stored; one minute holds one entry, so change that "
                          "entry instead.")
        .arg(entry)
        .arg(momentText(minute));
}

// The time cell of a row shown for a minute held outside the screen's admission names what holds it.
constexpr int kHeldByRole = Qt::UserRole + 1;

// What holds a minute outside the screen's admission: the birth measurement
// (stored before any admission) or an entry of another admission, merged in say.
QString heldByText(const QVariant& admitId) {
    return admitId.isNull() || admitId.toInt() == 0 ? QStringLiteral("the infant's birth measurement")
                                                    : QStringLiteral("an entry of another admission of the infant");
}

QString heldElsewhereText(int entry, const QDateTime& minute, const QString& heldBy) {
    return QStringLiteral("Entry %1: the minute %2 already holds %3, which this flowsheet cannot change; one minute "
                          "holds one entry, so choose another minute.")
        .arg(entry)
        .arg(momentText(minute), heldBy);
}

QString someoneElseText(int entry, const QDateTime& moment, const QString& what) {
    return QStringLiteral("Entry %1: Someone else has made changes to the entry at %2 (%3).  Your changes were not "
                          "saved; they are still on the screen, and Save stores them over the other changes.")
        .arg(entry)
        .arg(momentText(moment), what);
}

// The stay's entries, moment and values, where the condition that follows holds.
QString entriesWhere() {
    QStringList columns;
    for (const EntryColumn& column : kEntryColumns) columns << QString::fromLatin1(column.column);
    return QStringLiteral("select dbo.CombineDateTime(DataDate, DataTime), %1 from Vitals where OrgID = $1 and "
                          "PatientID = $2 and AdmitID = $3 and ")
        .arg(columns.join(QStringLiteral(", ")));
}

// Shows a stored entry (a row of entriesWhere) in the grid's row: its moment is
// the row's key, each value the one its cell was filled from.
void showStoredRow(QTableWidget* grid, int row, const PgResult& entries, int entry) {
    const QDateTime moment = entries.value(entry, 0).toDateTime();
    auto* time = new QTableWidgetItem(moment.toString(QStringLiteral("HH:mm")));
    // A stored entry keeps its moment: it is the row's key.
    time->setFlags(time->flags() & ~Qt::ItemIsEditable);
    time->setData(Qt::UserRole, moment);
    grid->setItem(row, 0, time);
    for (int col = 0; col < kValueColumns; ++col) {
        auto* item = new QTableWidgetItem(valueText(entries.value(entry, col + 1)));
        item->setData(Qt::UserRole, entries.value(entry, col + 1));
        grid->setItem(row, col + 1, item);
    }
}

// A new entry refused for a minute that holds an entry: that entry is shown
// above it (where the screen does not show it yet), so that the user can change
// it instead. An entry of another admission, or the birth measurement, is shown
// too, but cannot be changed here. Answers what holds the minute outside the
// admission, or "" when it is an entry of the admission (or nothing holds it now).
QString showEntryAt(QTableWidget* grid, int newRow, const QDateTime& minute) {
    for (int row = 0; row < grid->rowCount(); ++row) {
        const QTableWidgetItem* time = grid->item(row, 0);
        const QVariant moment = time ? time->data(Qt::UserRole) : QVariant();
        if (moment.isValid() && toMinute(moment.toDateTime()) == minute) {
            grid->setCurrentCell(row, 1);
            return time->data(kHeldByRole).toString();
        }
    }
    QStringList columns;
    for (const EntryColumn& column : kEntryColumns) columns << QString::fromLatin1(column.column);
    const PgResult held = DE1().CNN1.exec(
        QStringLiteral("select dbo.CombineDateTime(DataDate, DataTime), %1, AdmitID from Vitals where OrgID = $1 and "
                       "PatientID = $2 and DataDate = $3 and date_trunc('minute', DataTime) = $4 order by 1 limit 1")
            .arg(columns.join(QStringLiteral(", "))),
        {gOrgID, std::int32_t(gCurrentPatientID), makeDateTime(minute.date()), timeOnZeroDate(minute.time())});
    if (held.rows() == 0) return {};
    grid->insertRow(newRow);
    showStoredRow(grid, newRow, held, 0);
    QString heldBy;
    const QVariant admitId = held.value(0, kValueColumns + 1);
    if (admitId.isNull() || admitId.toInt() != std::int32_t(gCurrentAdmitID)) {
        heldBy = heldByText(admitId);
        for (int col = 0; col <= kValueColumns; ++col) {
            QTableWidgetItem* item = grid->item(newRow, col);
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            item->setToolTip(heldBy);
        }
        grid->item(newRow, 0)->setData(kHeldByRole, heldBy);
    }
    grid->setCurrentCell(newRow, 1);
    return heldBy;
}

// Holds the infant's row until the save's transaction ends, as every record
// screen does, and tells why the entries cannot be stored under the infant
// and admission the screen shows: the infant merged into another chart (or
// gone), the admission gone, or a new entry after the admission's discharge.
std::optional<QString> heldAdmissionRefusal(Connection& cn, std::int32_t patient, std::int32_t admission,
                                            const std::vector<std::pair<int, QDateTime>>& newEntries) {
    try {
        LockInfantRows(cn, gOrgID, patient);
    } catch (const RuntimeError& e) {
        if (e.number() != dberr::ChangedElsewhere) throw;
        const QString chart = MergedIntoText(cn, gOrgID, patient);
        if (chart.isEmpty()) return e.description();
        return QStringLiteral("This infant has been merged into the chart of %1 at another workstation.  "
                              "Nothing was saved; open that chart to enter its flowsheet.")
            .arg(chart);
    }
    const PgResult stay = cn.exec(
        QStringLiteral("select (select dbo.CombineDateTime(d.DischargeDate, d.DischargeTime) from InfantDischarges d "
                       "where d.OrgID = a.OrgID and d.AdmitID = a.AdmitID limit 1), "
                       "dbo.CombineDateTime(a.AdmitDate, a.AdmitTime), "
                       "(select b.BirthDate::date + coalesce(b.BirthTime::time, time '00:00') from InfantLiveBirths b "
                       "where b.OrgID = a.OrgID and b.PatientID = a.PatientID and b.BirthDate is not null limit 1) "
                       "from InfantAdmits a where a.OrgID = $1 and a.PatientID = $2 and a.AdmitID = $3"),
        {gOrgID, patient, admission});
    if (stay.rows() == 0)
        return QStringLiteral("The admission this flowsheet was opened for has been deleted at another "
                              "workstation.  Nothing was saved.");
    // A new entry lies within its admission, and never before the birth.
    const QDateTime admitted = stay.isNull(0, 1) ? QDateTime() : toMinute(stay.value(0, 1).toDateTime());
    const QDateTime born = stay.isNull(0, 2) ? QDateTime() : toMinute(stay.value(0, 2).toDateTime());
    for (const auto& [row, moment] : newEntries) {
        if (admitted.isValid() && toMinute(moment) < admitted)
            return QStringLiteral("Entry %1: %2 is before the infant's admission (%3); an entry of this admission "
                                  "cannot lie before it.")
                .arg(row)
                .arg(momentText(toMinute(moment)), momentText(admitted));
        if (born.isValid() && toMinute(moment) < born)
            return QStringLiteral("Entry %1: %2 is before the infant's birth (%3); no entry can lie before it.")
                .arg(row)
                .arg(momentText(toMinute(moment)), momentText(born));
    }
    if (stay.isNull(0, 0)) return std::nullopt;
    const QDateTime discharged = stay.value(0, 0).toDateTime();
    for (const auto& [row, moment] : newEntries)
        if (toMinute(moment) > discharged)
            return QStringLiteral("Entry %1: %2 is after the infant's discharge (%3); an entry of this admission "
                                  "cannot lie after it.")
                .arg(row)
                .arg(momentText(toMinute(moment)), momentText(discharged));
    return std::nullopt;
}

// The start of the screen's admission to the minute, or nothing when it is gone.
QDateTime admitMoment() {
    const PgResult stay = DE1().CNN1.exec(
        QStringLiteral("select dbo.CombineDateTime(AdmitDate, AdmitTime) from InfantAdmits where OrgID = $1 and "
                       "PatientID = $2 and AdmitID = $3"),
        {gOrgID, std::int32_t(gCurrentPatientID), std::int32_t(gCurrentAdmitID)});
    return stay.rows() && !stay.isNull(0, 0) ? toMinute(stay.value(0, 0).toDateTime()) : QDateTime();
}

} // namespace
} // namespace flowsheet_entry_detail

using namespace flowsheet_entry_detail;

frmFlowsheetEntry::frmFlowsheetEntry(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmFlowsheetEntry"));
    setWindowTitle(QStringLiteral("Nursing Flowsheet   -  LOGGED IN USERID: ") + gUserID);
    lblPatient = createControl<QLabel>("lblPatient");
    dtFlowsheetDate = createControl<DateBox>("dtFlowsheetDate");
    dtFlowsheetDate->setDisplayFormat(QStringLiteral("MM/dd/yyyy"));
    dtFlowsheetDate->setCalendarPopup(true);
    grdEntries = createControl<QTableWidget>("grdEntries");
    grdEntries->setColumnCount(1 + kValueColumns);
    QStringList headers{QStringLiteral("Time")};
    for (const EntryColumn& column : kEntryColumns) headers << QString::fromLatin1(column.caption);
    grdEntries->setHorizontalHeaderLabels(headers);
    grdEntries->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Every heading and a typical value show whole; the window opens at least this wide.
    const QFontMetrics metrics = grdEntries->horizontalHeader()->fontMetrics();
    // The columns share the width equally, so each gets room for the widest.
    int widest = metrics.horizontalAdvance(QStringLiteral("00000.0"));
    for (const QString& heading : headers) widest = std::max(widest, metrics.horizontalAdvance(heading));
    grdEntries->setMinimumWidth(int(headers.size()) * (widest + 24) + grdEntries->verticalHeader()->sizeHint().width() +
                                2 * grdEntries->frameWidth() +
                                grdEntries->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    grdEntries->setMinimumHeight(grdEntries->horizontalHeader()->sizeHint().height() +
                                 6 * grdEntries->verticalHeader()->defaultSectionSize() + 2 * grdEntries->frameWidth());
    cmdAddEntry = createControl<QPushButton>("cmdAddEntry", QStringLiteral("&Add Entry"));
    cmdSave = createControl<QPushButton>("cmdSave", QStringLiteral("&Save"));
    cmdClose = createControl<QPushButton>("cmdClose", QStringLiteral("C&lose"));
    for (QPushButton* button : {cmdAddEntry, cmdSave, cmdClose}) button->setAutoDefault(false);

    auto* day = new QHBoxLayout;
    day->addWidget(new QLabel(QStringLiteral("Flowsheet Day:"), this));
    day->addWidget(dtFlowsheetDate);
    day->addStretch();
    day->addWidget(cmdAddEntry);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblPatient);
    layout->addLayout(day);
    layout->addWidget(grdEntries);
    layout->addLayout(createButtonRow({cmdSave, cmdClose}));
    // The size the user last gave the window is kept for its next opening.
    if (rememberedSize().isValid()) resize(rememberedSize());
    connect(dtFlowsheetDate, &DateBox::dateChanged, this, [this] { dtFlowsheetDate_Change(); });
    connect(cmdAddEntry, &QPushButton::clicked, this, [this] { cmdAddEntry_Click(); });
    connect(cmdSave, &QPushButton::clicked, this, [this] { cmdSave_Click(); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
}

QDateTime frmFlowsheetEntry::EntryMoment(const QDate& flowsheetDate, const QTime& time) {
    // A time before the day's start lies after midnight, in the next calendar day.
    return makeDateTime(time < flowsheetStart() ? flowsheetDate.addDays(1) : flowsheetDate, time);
}

QDate frmFlowsheetEntry::FlowsheetDateOf(const QDateTime& moment) {
    // Between midnight and the day's start the night still belongs to the day that began the evening before.
    return moment.time() < flowsheetStart() ? moment.date().addDays(-1) : moment.date();
}

void frmFlowsheetEntry::Form_Load() {
    RunGuarded(objectName(), QStringLiteral("Form_Load"), [&] {
        const PgResult infant = DE1().CNN1.exec(
            QStringLiteral("select concat_ws(' ', FirstName, LastName), MedicalRecordNumber from Infants "
                           "where OrgID = $1 and PatientID = $2"),
            {gOrgID, std::int32_t(gCurrentPatientID)});
        lblPatient->setText(infant.rows() ? QStringLiteral("%1 (MRN %2)").arg(infant.text(0, 0), infant.text(0, 1))
                                          : QString());
        if (gCurrentAdmitID <= 0) {
            MsgBox(QStringLiteral("The patient has no admission to work on."), vbOKOnly,
                   QStringLiteral("Information Message"));
            for (QPushButton* button : {cmdAddEntry, cmdSave}) button->setEnabled(false);
            Unload();
            return;
        }
        // No day that has not begun yet is offered.
        const QDate today = FlowsheetDateOf(GetServerDateTime());
        const QSignalBlocker quiet(dtFlowsheetDate);
        dtFlowsheetDate->setMaximumDate(today);
        // A working date no date box takes opens the flowsheet on today, as one not begun yet does.
        const QDate working = gCurrentDate.date();
        dtFlowsheetDate->setDate(WithinBoxRange(working) && working <= today ? working : today);
        fillEntries();
        if (!WritesAtHandedLevel(*this)) {
            for (QPushButton* button : {cmdAddEntry, cmdSave}) button->setEnabled(false);
            // Viewing: the grid takes no typing that Close would then drop.
            grdEntries->setEditTriggers(QAbstractItemView::NoEditTriggers);
        }
    });
}

void frmFlowsheetEntry::fillEntries() {
    // The day's entries are read before the screen takes the day: a failed
    // read leaves the day shown with its entries, and the box names it.
    const QDate day = dtFlowsheetDate->date();
    QDateTime admitted;
    PgResult entries;
    try {
        admitted = admitMoment();
        if (day.isValid()) {
            const QDateTime begin = makeDateTime(day, flowsheetStart());
            entries = DE1().CNN1.exec(
                entriesWhere() + QStringLiteral("dbo.CombineDateTime(DataDate, DataTime) >= $4 and "
                                              "dbo.CombineDateTime(DataDate, DataTime) < $5 order by 1"),
                {gOrgID, std::int32_t(gCurrentPatientID), std::int32_t(gCurrentAdmitID), begin, begin.addDays(1)});
        }
    } catch (...) {
        if (mShownDate.isValid() && day != mShownDate) {
            const QSignalBlocker quiet(dtFlowsheetDate);
            dtFlowsheetDate->setDate(mShownDate);
        }
        throw;
    }
    ++mEntriesRead;
    mShownDate = day;
    mAdmitMoment = admitted;
    // A day the box refuses shows no entries.
    if (!day.isValid()) {
        grdEntries->setRowCount(0);
        return;
    }
    grdEntries->setRowCount(entries.rows());
    for (int row = 0; row < entries.rows(); ++row) showStoredRow(grdEntries, row, entries, row);
}

bool frmFlowsheetEntry::hasUnsavedEntries() const {
    for (int row = 0; row < grdEntries->rowCount(); ++row) {
        const QTableWidgetItem* time = grdEntries->item(row, 0);
        const bool stored = time && time->data(Qt::UserRole).isValid();
        for (int col = 1; col <= kValueColumns; ++col) {
            const QTableWidgetItem* cell = grdEntries->item(row, col);
            const QString text = cell ? cell->text().trimmed() : QString();
            if (!stored) {
                // A new entry counts once a value is typed in it.
                if (!text.isEmpty()) return true;
                continue;
            }
            const QVariant shown = cell ? cell->data(Qt::UserRole) : QVariant();
            const std::optional<QVariant> typed = cellValue(cell, shown);
            if (!typed || !sameValue(shown, *typed)) return true;
        }
    }
    return false;
}

bool frmFlowsheetEntry::unsavedEntriesSettled(const QString& leaving) {
    if (!cmdSave->isEnabled() || !hasUnsavedEntries()) return true;
    const MsgBoxResult answer =
        MsgBox(QStringLiteral("The entries typed for the flowsheet day of %1 are not saved.  Save them before %2?"
                              "\r\n\r\nYes saves them, No drops them, Cancel keeps them on the screen unsaved.")
                   .arg(mShownDate.toString(QStringLiteral("MM/dd/yyyy")), leaving),
               vbYesNoCancel | vbQuestion, windowTitle());
    if (answer == vbNo) return true;
    if (answer == vbCancel) return false;
    cmdSave_Click();
    // A save refused or not stored keeps the typing on the screen, and the day with it.
    return !hasUnsavedEntries();
}

void frmFlowsheetEntry::dtFlowsheetDate_Change() {
    RunGuarded(objectName(), QStringLiteral("dtFlowsheetDate_Change"), [&] {
        const QDate chosen = dtFlowsheetDate->date();
        if (chosen == mShownDate) return;
        if (!unsavedEntriesSettled(QStringLiteral("another day is shown"))) {
            // The entries of the shown day stay, and the box names their day.
            const QSignalBlocker quiet(dtFlowsheetDate);
            dtFlowsheetDate->setDate(mShownDate);
            return;
        }
        // A save leaves the entries of the day the box names shown already.
        if (mShownDate != chosen) fillEntries();
    });
}

void frmFlowsheetEntry::cmdAddEntry_Click() {
    RunGuarded(objectName(), QStringLiteral("cmdAddEntry_Click"), [&] {
        if (!MayWrite(*this)) return;
        // The server's moment first: a failed read adds no empty entry.
        const QTime now = GetServerDateTime().time();
        const int row = grdEntries->rowCount();
        grdEntries->insertRow(row);
        grdEntries->setItem(row, 0,
                            new QTableWidgetItem(QTime(now.hour(), now.minute()).toString(QStringLiteral("HH:mm"))));
        for (int col = 1; col <= kValueColumns; ++col) grdEntries->setItem(row, col, new QTableWidgetItem);
        grdEntries->setCurrentCell(row, 1);
    });
}

void frmFlowsheetEntry::cmdSave_Click() {
    RunGuarded(objectName(), QStringLiteral("cmdSave_Click"), [&] {
        if (gCurrentAdmitID <= 0 || !MayWrite(*this)) return;
        // The last Save, its COMMIT's answer lost: found stored, the entries
        // are shown as stored with what it sent, and only what was typed
        // since is checked and written, as a change of them.
        if (mSentSave.foundStored()) {
            QStringList told;
            showSentAsStored(told);
            if (!told.isEmpty()) MsgBox(told.join(QStringLiteral("\r\n")), vbOKOnly, windowTitle());
        }
        if (!CheckTypedMoments({dtFlowsheetDate})) return;
        const std::int32_t patient = std::int32_t(gCurrentPatientID);
        // Read every entry first: one that cannot be read saves nothing.
        // A cell is written only when it holds another value than the one
        // shown: a stored value whose cell the user emptied is cleared, and a
        // blank cell of a new entry, or one shown blank, erases nothing.
        struct Change {
            int column;
            QVariant shown;
            QVariant typed;
        };
        struct Entry {
            int row;
            QDateTime moment;
            bool stored;
            std::vector<Change> changes;
        };
        std::vector<Entry> entries;
        // A new entry refused for a minute that holds an entry: its row and that minute.
        std::optional<std::pair<int, QDateTime>> heldMinute;
        const QDateTime now = GetServerDateTime();
        // The minutes the screen holds an entry at, with the entry's number.
        QHash<QDateTime, int> minutes;
        for (int row = 0; row < grdEntries->rowCount(); ++row) {
            const QTableWidgetItem* time = grdEntries->item(row, 0);
            if (time && time->data(Qt::UserRole).isValid()) minutes.insert(toMinute(time->data(Qt::UserRole).toDateTime()), row + 1);
        }
        for (int row = 0; row < grdEntries->rowCount(); ++row) {
            const QTableWidgetItem* time = grdEntries->item(row, 0);
            Entry entry;
            entry.row = row + 1;
            entry.stored = time && time->data(Qt::UserRole).isValid();
            if (entry.stored) {
                entry.moment = time->data(Qt::UserRole).toDateTime();
            } else {
                const QString text = time ? time->text().trimmed() : QString();
                const std::optional<QTime> typed = ReadTypedTime(text);
                if (!typed) {
                    MsgBox(QStringLiteral("Entry %1: \"%2\" is not a valid time.  Please enter a time such as 13:10.")
                               .arg(row + 1)
                               .arg(text),
                           vbOKOnly, windowTitle());
                    return;
                }
                entry.moment = EntryMoment(mShownDate, *typed);
            }
            for (int col = 0; col < kValueColumns; ++col) {
                const QTableWidgetItem* cell = grdEntries->item(row, col + 1);
                const QVariant shown = entry.stored && cell ? cell->data(Qt::UserRole) : QVariant();
                const std::optional<QVariant> value = cellValue(cell, shown);
                const QString typed = cell ? cell->text() : QString();
                if (!value) {
                    // Named with the text typed: an exponent, a comma or more digits than are kept.
                    MsgBox(QStringLiteral("Entry %1: %2")
                               .arg(row + 1)
                               .arg(TypedNumberRefusal(QString::fromLatin1(kEntryColumns[col].caption), typed, false)),
                           vbOKOnly, windowTitle());
                    return;
                }
                // A value stored before the bounds were checked stays until the user changes it.
                if (sameValue(shown, *value)) continue;
                if (const std::optional<QString> why = outOfBounds(kEntryColumns[col], *value, typed)) {
                    MsgBox(QStringLiteral("Entry %1: %2").arg(row + 1).arg(*why), vbOKOnly, windowTitle());
                    return;
                }
                entry.changes.push_back({col, shown, *value});
            }
            if (entry.changes.empty()) continue;
            if (LaterThanNow(entry.moment, now)) {
                MsgBox(QStringLiteral("Entry %1: %2 is later than now (%3); an entry cannot be stored in the future.")
                           .arg(row + 1)
                           .arg(momentText(entry.moment), momentText(now)),
                       vbOKOnly, windowTitle());
                return;
            }
            // One entry per minute: a new one never joins another.
            if (!entry.stored) {
                const QDateTime minute = toMinute(entry.moment);
                if (const auto held = minutes.constFind(minute); held != minutes.cend()) {
                    const QTableWidgetItem* heldTime = grdEntries->item(*held - 1, 0);
                    const bool storedThere = heldTime->data(Qt::UserRole).isValid();
                    const QString heldBy = heldTime->data(kHeldByRole).toString();
                    if (storedThere) grdEntries->setCurrentCell(*held - 1, 1);
                    MsgBox(!heldBy.isEmpty()  ? heldElsewhereText(entry.row, minute, heldBy)
                           : storedThere ? storedMinuteText(entry.row, minute)
                                       : QStringLiteral("Entries %1 and %2 are both at %3; one minute holds one entry.")
                                             .arg(*held)
                                             .arg(entry.row)
                                             .arg(momentText(minute)),
                           vbOKOnly, windowTitle());
                    return;
                }
                minutes.insert(minute, entry.row);
            }
            entries.push_back(std::move(entry));
        }

        Connection& cn = DE1().CNN1;
        // Why the entry being written cannot be, with what the others stored
        // meanwhile; the transaction is undone before the user is told.
        std::optional<QString> refusal;
        // A stored entry no longer at its minute (its admission moved, or it was deleted).
        const Entry* gone = nullptr;
        const auto write = [&] {
            TransactionScope transaction(cn, QStringLiteral("flowsheet_entry"));
            std::vector<std::pair<int, QDateTime>> newEntries;
            for (const Entry& entry : entries)
                if (!entry.stored) newEntries.emplace_back(entry.row, entry.moment);
            if (!entries.empty()) refusal = heldAdmissionRefusal(cn, patient, std::int32_t(gCurrentAdmitID), newEntries);
            if (refusal) return;
            bool changed = false;
            const Entry* writing = nullptr;
            try {
                for (const Entry& entry : entries) {
                    writing = &entry;
                    const QDateTime minute = toMinute(entry.moment);
                    Recordset rs;
                    rs.setCursorType(adOpenStatic);
                    rs.setLockType(adLockOptimistic);
                    rs.setActiveConnection(&cn);
                    if (entry.stored) {
                        rs.Open(QStringLiteral("select * from Vitals where OrgID = $1 and PatientID = $2 and DataDate = $3 "
                                               "and DataTime = $4"),
                                {gOrgID, patient, makeDateTime(entry.moment.date()), timeOnZeroDate(entry.moment.time())});
                        if (rs.eof()) {
                            gone = &entry;
                            break;
                        }
                        // A value its user changed that another workstation changed meanwhile is told, not overwritten.
                        QStringList others;
                        for (const Change& change : entry.changes) {
                            const QString column = QString::fromLatin1(kEntryColumns[change.column].column);
                            const QVariant stored = rs[column].Value();
                            if (sameValue(stored, change.shown) || sameValue(stored, change.typed)) continue;
                            others << QStringLiteral("%1 %2 is now %3")
                                          .arg(QString::fromLatin1(kEntryColumns[change.column].caption),
                                               valueText(change.shown), stored.isNull() ? QStringLiteral("blank")
                                                                                        : valueText(stored));
                            // Saved again, the user's value is written over the one now stored.
                            grdEntries->item(entry.row - 1, change.column + 1)->setData(Qt::UserRole, stored);
                        }
                        if (!others.isEmpty()) {
                            refusal = someoneElseText(entry.row, entry.moment, others.join(QStringLiteral(", ")));
                            break;
                        }
                    } else {
                        // Another workstation may have stored an entry at the minute since this screen read the day.
                        const PgResult held = cn.exec(
                            QStringLiteral("select 1 from Vitals where OrgID = $1 and PatientID = $2 and DataDate = $3 "
                                           "and date_trunc('minute', DataTime) = $4"),
                            {gOrgID, patient, makeDateTime(minute.date()), timeOnZeroDate(minute.time())});
                        if (held.rows()) {
                            refusal = storedMinuteText(entry.row, minute);
                            heldMinute.emplace(entry.row - 1, minute);
                            break;
                        }
                        rs.Open(QStringLiteral("select * from Vitals where OrgID = $1 and PatientID = $2 and DataDate = $3 "
                                               "and DataTime = $4"),
                                {gOrgID, patient, makeDateTime(minute.date()), timeOnZeroDate(minute.time())});
                        rs.AddNew();
                        rs["OrgID"] = gOrgID;
                        rs["PatientID"] = patient;
                        rs["DataDate"] = makeDateTime(minute.date());
                        rs["DataTime"] = timeOnZeroDate(minute.time());
                        rs["AdmitID"] = std::int32_t(gCurrentAdmitID);
                    }
                    bool rowChanged = !entry.stored;
                    for (const Change& change : entry.changes) {
                        const QString column = QString::fromLatin1(kEntryColumns[change.column].column);
                        if (sameValue(rs[column].Value(), change.typed)) continue;
                        rs[column] = change.typed;
                        rowChanged = true;
                    }
                    if (!rowChanged) continue;
                    rs["UpdatedBy"] = gUserID;
                    rs["UpdatedOn"] = GetServerDateTime();
                    if (!entry.stored) {
                        rs.Update();
                        if (gAuditTrailOn)
                            Audit_Insert_Or_Delete(rs, QStringLiteral("Vitals"), patient, QStringLiteral("ins"), {});
                    } else {
                        if (gAuditTrailOn) Audit_Change(rs, QStringLiteral("Vitals"), patient, QString(), QString());
                        rs.Update();
                    }
                    changed = true;
                }
            } catch (const RuntimeError& e) {
                // Two workstations at one row at once: the database kept the other's.
                if (e.number() == dberr::DuplicateKey && writing && !writing->stored) {
                    refusal = storedMinuteText(writing->row, toMinute(writing->moment));
                    heldMinute.emplace(writing->row - 1, toMinute(writing->moment));
                }
                else if (e.number() == dberr::ConcurrencyConflict && writing && writing->stored)
                    refusal = someoneElseText(writing->row, writing->moment, QStringLiteral("it was changed while saving"));
                else
                    throw;
            }
            if (!refusal && !gone) {
                if (changed) {
                    // The day's document follows its entries: ready to send, or a new revision of a sent one.
                    std::int32_t patientId = patient;
                    double admitId = gCurrentAdmitID;
                    Update_Flowsheet_Record(makeDateTime(mShownDate), patientId, admitId);
                }
                transaction.commit();
            }
        };
        mSentDate = mShownDate;
        mSentEntriesRead = mEntriesRead;
        mSentEntries.clear();
        for (const Entry& entry : entries) {
            SentEntry sent{entry.row - 1, entry.stored ? entry.moment : toMinute(entry.moment), !entry.stored, {}};
            for (const Change& change : entry.changes) sent.values.emplace_back(change.column, change.typed);
            mSentEntries.push_back(std::move(sent));
        }
        mSentSave.send(write);
        if (gone) {
            tellGoneEntry(gone->row, gone->moment, [&] {
                std::vector<TypedEntry> typed;
                for (const Entry& entry : entries) {
                    TypedEntry kept{entry.stored, entry.moment, {}};
                    for (const Change& change : entry.changes) kept.values.emplace_back(change.column, change.typed);
                    typed.push_back(std::move(kept));
                }
                return typed;
            }());
            return;
        }
        if (refusal) {
            // Nothing of the save is stored; the typing stays on the screen.
            if (heldMinute) {
                const QString heldBy = showEntryAt(grdEntries, heldMinute->first, heldMinute->second);
                if (!heldBy.isEmpty()) refusal = heldElsewhereText(heldMinute->first + 1, heldMinute->second, heldBy);
            }
            MsgBox(*refusal, vbOKOnly, windowTitle());
            return;
        }
        fillEntries();
    });
}

void frmFlowsheetEntry::showSentAsStored(QStringList& told) {
    const std::vector<SentEntry> sent = std::exchange(mSentEntries, {});
    // Entries read since the save (another day shown, or this one again)
    // already show it as stored; what is typed on them is saved as it stands.
    if (mSentDate != mShownDate || mSentEntriesRead != mEntriesRead) return;
    for (const SentEntry& entry : sent) {
        if (entry.row >= grdEntries->rowCount() || !grdEntries->item(entry.row, 0)) continue;
        QTableWidgetItem* time = grdEntries->item(entry.row, 0);
        if (entry.added) {
            // A stored entry keeps its moment: a time typed over it since is not saved.
            const QString stored = entry.moment.toString(QStringLiteral("HH:mm"));
            if (time->text().trimmed() != stored)
                told << QStringLiteral("Entry %1 was stored at %2; the time of a stored entry stays, so %3 was not "
                                       "saved.")
                            .arg(entry.row + 1)
                            .arg(stored, time->text().trimmed());
            time->setText(stored);
            time->setFlags(time->flags() & ~Qt::ItemIsEditable);
            time->setData(Qt::UserRole, entry.moment);
        }
        for (const auto& [column, value] : entry.values)
            if (QTableWidgetItem* cell = grdEntries->item(entry.row, column + 1)) cell->setData(Qt::UserRole, value);
    }
}

void frmFlowsheetEntry::tellGoneEntry(int goneEntry, const QDateTime& goneMoment, const std::vector<TypedEntry>& typed) {
    // Where the entry went: the admission's measurement moves with the admission's start.
    const QDateTime was = toMinute(goneMoment);
    const QDateTime start = admitMoment();
    QDateTime movedTo;
    if (was == mAdmitMoment && start.isValid() && start != was) {
        const PgResult there = DE1().CNN1.exec(
            QStringLiteral("select 1 from Vitals where OrgID = $1 and PatientID = $2 and AdmitID = $3 and "
                           "dbo.CombineDateTime(DataDate, DataTime) = $4"),
            {gOrgID, std::int32_t(gCurrentPatientID), std::int32_t(gCurrentAdmitID), start});
        if (there.rows()) movedTo = start;
    }
    // The entries as stored, with the user's typing put back where each now belongs.
    fillEntries();
    const auto rowAt = [&](const QDateTime& moment) {
        for (int row = 0; row < grdEntries->rowCount(); ++row) {
            const QTableWidgetItem* time = grdEntries->item(row, 0);
            if (time && toMinute(time->data(Qt::UserRole).toDateTime()) == moment) return row;
        }
        return -1;
    };
    const auto putBack = [&](int row, const TypedEntry& entry) {
        for (const auto& [column, value] : entry.values) grdEntries->item(row, column + 1)->setText(valueText(value));
    };
    QStringList named;
    int goneRow = -1;
    for (const TypedEntry& entry : typed) {
        const bool isGone = entry.stored && entry.moment == goneMoment;
        const QDateTime moment = isGone ? movedTo : toMinute(entry.moment);
        int row = moment.isValid() && entry.stored ? rowAt(moment) : -1;
        if (!entry.stored) {
            cmdAddEntry_Click();
            row = grdEntries->rowCount() - 1;
            grdEntries->item(row, 0)->setText(entry.moment.toString(QStringLiteral("HH:mm")));
        }
        if (row < 0) {
            // Nowhere on this day: the values are named instead.
            for (const auto& [column, value] : entry.values)
                named << QStringLiteral("%1 %2").arg(QString::fromLatin1(kEntryColumns[column].caption),
                                                     value.isNull() ? QStringLiteral("blank") : valueText(value));
            continue;
        }
        putBack(row, entry);
        if (isGone) goneRow = row;
    }
    QString text = movedTo.isValid()
        ? QStringLiteral("Entry %1: the entry at %2 has been moved to %3 at another workstation with the admission's "
                         "start.  ")
              .arg(goneEntry)
              .arg(momentText(was), momentText(movedTo))
        : QStringLiteral("Entry %1: the entry at %2 is no longer stored; another workstation has deleted it.  ")
              .arg(goneEntry)
              .arg(momentText(was));
    if (goneRow >= 0) {
        grdEntries->setCurrentCell(goneRow, 1);
        text += QStringLiteral("Nothing was saved; your changes are now on the entry at %1, and Save stores them there.")
                    .arg(momentText(movedTo));
    } else if (movedTo.isValid()) {
        text += QStringLiteral("Nothing was saved; open the flowsheet day of %1 to enter your changes there (%2).")
                    .arg(momentText(movedTo), named.join(QStringLiteral(", ")));
    } else {
        text += QStringLiteral("Nothing was saved; these values of it were not stored: %1.")
                    .arg(named.join(QStringLiteral(", ")));
    }
    MsgBox(text, vbOKOnly, windowTitle());
}

void frmFlowsheetEntry::cmdClose_Click() {
    bool settled = false;
    RunGuarded(objectName(), QStringLiteral("cmdClose_Click"),
               [&] { settled = unsavedEntriesSettled(QStringLiteral("the flowsheet closes")); });
    if (settled) Unload();
}

void frmFlowsheetEntry::hideEvent(QHideEvent* event) {
    // Only a window that was shown hears of its hiding: its size is the user's.
    rememberedSize() = size();
    Screen::hideEvent(event);
}

} // namespace tavrel
