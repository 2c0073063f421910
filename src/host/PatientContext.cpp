#include "host/PatientContext.h"
#include "core/AskedBeforeHolding.h"
#include "host/InteropHost.h"
#include "platform/UiSeam.h"
#include "platform/WindowPlacement.h"
#include "data/modDBFunctions.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "core/Globals.h"
#include "data/VbText.h"
#include "data/RuntimeError.h"
#include "core/AccessLevels.h"
#include "data/DbErrorNumbers.h"
#include "data/TransactionScope.h"
#include "core/BoxesAsRead.h"
#include "core/DateBox.h"
#include "core/ScreenRegistry.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWidget>

namespace tavrel {

namespace {

constexpr ChartScreen kChartScreens[] = {
    {"Bilirubin", "frmBili"},
    {"CBC", "frmCBC"},
    {"Blood Gases", "frmBloodGas"},
    {"Liver Function", "frmLFT"},
    {"Chemistry Profile", "frmNeoProfile"},
    {"Urinalysis", "frmUrinalysis"},
    {"Toxicology", "frmDrugScreen"},
    {"Special Labs/Exams", "frmSpecialExam"},
    {"Medication Levels", "frmMedLevel"},
    {"Diagnoses", "frmInfantProblems"},
    {"Reminders", "frmReminders"},
    {"Birth Record", "BirthRecordDialog"},
    {"Admit", "frmHospitalAdmit"},
    {"Change Admission", "frmAdmissionChange"},
    {"Change Admission in Full", "frmAdmissionUpdate"},
    {"Department Stays", "frmDepartmentStays"},
    {"Hospital Discharge", "frmHospitalDischarge"},
    {"Nursing Flowsheet", "frmFlowsheetEntry"},
    {"Delete Admission", "frmAdmissionDelete"},
};
// The first nine are the lab screens; they go in a group of their own.
constexpr int kChartLabScreens = 9;
// The readmission: offered only while the infant has no open stay.
constexpr const char* kAdmitScreen = "frmHospitalAdmit";
// Screens that work on one of the infant's admissions: offered once it has one.
constexpr const char* kAdmissionScreens[] = {"frmAdmissionChange", "frmAdmissionUpdate", "frmDepartmentStays",
                                             "frmHospitalDischarge", "frmAdmissionDelete"};
// The features the notes panel's writing commands ask; the sends ask their own
// higher level again inside.
const QString kSignFeature = QStringLiteral("SignNote");
const QString kNoteFileFeature = QStringLiteral("NoteExport");
const QString kSendFeature = QStringLiteral("SendOutboundDocument");

struct ContextState {
    std::int32_t patientId = 0;
    double admitId = 0;
    QString caller;
    QPointer<QWidget> chart;
    bool chartForNotes = false;
    QDateTime asOf;
    PatientChartLauncher::ScreenOpener opener;
    PatientChartLauncher::NoteSigner signer;
    PatientChartLauncher::NoteOutput noteOutput;
};
ContextState& contextState() {
    static ContextState s;
    return s;
}

// The window goes at once from the host's view; Qt deletes it later, as it may
// be in the middle of handling one of its own events.
void closeChart() {
    if (QWidget* chart = contextState().chart) {
        contextState().chart = nullptr;
        chart->hide();
        chart->deleteLater();
    }
    contextState().chartForNotes = false;
}

// The site's stay open at the end of the as-of day, else the latest admitted by
// then, else the latest of all; 0 when the infant has no stay.
double stayAsOf(std::int32_t patientId, const QDateTime& asOf) {
    const QDateTime dayEnd = makeDateTime(asOf.date().isValid() ? asOf.date() : QDate(9999, 12, 31), QTime(23, 59, 59));
    PgResult r = DE1().CNN1.exec(
        QStringLiteral("select AdmitID from ListInfantHospitalStays where OrgID = $1 and PatientID = $2 "
                       "order by (dbo.CombineDateTime(AdmitDate, AdmitTime) <= $3) desc, "
                       "(DischargeDate is null or dbo.CombineDateTime(DischargeDate, DischargeTime) >= $3) desc, "
                       "dbo.CombineDateTime(AdmitDate, AdmitTime) desc limit 1"),
        {gOrgID, patientId, dayEnd});
    return r.rows() ? r.value(0, 0).toDouble() : 0;
}

// Whether the infant has a stay of the site, and whether one of them is open.
std::pair<bool, bool> staysOf(std::int32_t patientId) {
    const PgResult r = DE1().CNN1.exec(QStringLiteral("select count(*) > 0, count(*) filter (where DischargeDate is null) "
                                                      "> 0 from ListInfantHospitalStays where OrgID = $1 and "
                                                      "PatientID = $2"),
                                       {gOrgID, patientId});
    return {r.value(0, 0).toBool(), r.value(0, 1).toBool()};
}

// A command that does not apply to the infant's admissions now is disabled, never
// hidden: the chart's buttons keep their places whatever the infant's state.
void offerCommands(QWidget* chart, std::int32_t patientId) {
    if (!chart) return;
    const auto [anyStay, openStay] = staysOf(patientId);
    // An infant merged away or deleted at another workstation is not admitted.
    const bool stored = DE1().CNN1.exec(QStringLiteral("select 1 from Infants where OrgID = $1 and PatientID = $2"),
                                        {gOrgID, patientId})
                            .rows() > 0;
    if (auto* admit = chart->findChild<QPushButton*>(QStringLiteral("cmd") + QLatin1String(kAdmitScreen)))
        admit->setEnabled(!openStay && stored);
    for (const char* screen : kAdmissionScreens)
        if (auto* button = chart->findChild<QPushButton*>(QStringLiteral("cmd") + QLatin1String(screen)))
            button->setEnabled(anyStay);
}

// A chart whose infant another workstation merged into another chart or
// deleted sends and signs nothing more: told where the infant went.
bool toldInfantGone(std::int32_t patientId) {
    const QString gone = GoneInfantText(DE1().CNN1, gOrgID, patientId);
    if (gone.isEmpty()) return false;
    MsgBox(gone);
    return true;
}

// Runs a send of the chart's writes with its infant held until they are
// stored: an infant merged away or deleted meanwhile answers where it went.
// Its questions (already sent, the new identifiers, the batch's errors) are
// asked with nothing held, and the send runs again under the hold.
QString sentHoldingInfant(std::int32_t patientId, const std::function<QString()>& send) {
    QString answer;
    AskedBeforeHolding([&] {
        Connection& cn = DE1().CNN1;
        TransactionScope transaction(cn, QStringLiteral("chart_send"));
        try {
            LockInfantRows(cn, gOrgID, patientId);
        } catch (const RuntimeError& e) {
            if (e.number() != dberr::ChangedElsewhere) throw;
            answer = e.description();
            return;
        }
        answer = send();
        transaction.commit();
    });
    return answer;
}

void openChartScreen(const QString& screenName) {
    ContextState& state = contextState();
    if (!state.opener || state.patientId <= 0) return;
    // A chart left open on an infant merged away or deleted meanwhile opens
    // none of its screens: told where the infant went.
    if (!DE1().CNN1.exec(QStringLiteral("select 1 from Infants where OrgID = $1 and PatientID = $2"),
                         {gOrgID, state.patientId})
             .rows()) {
        const QString chart = MergedIntoText(DE1().CNN1, gOrgID, state.patientId);
        MsgBox(chart.isEmpty()
                   ? QStringLiteral("This infant is no longer stored; another workstation has deleted it.")
                   : QStringLiteral("This infant has been merged into the chart of %1 at another workstation; open "
                                    "that chart to work on the infant.")
                         .arg(chart));
        offerCommands(state.chart, state.patientId);
        return;
    }
    // The screens work on the global patient and stay; the chart's patient is the one they show.
    gCurrentPatientID = state.patientId;
    gCurrentAdmitID = stayAsOf(state.patientId, state.asOf);
    state.opener(screenName);
    // A discharge, a readmission or a deleted admission changes what applies.
    offerCommands(contextState().chart, state.patientId);
    // The window system gives the focus back to whichever window it likes; the
    // chart the screen was opened from comes back in front.
    if (QWidget* chart = contextState().chart) {
        chart->raise();
        chart->activateWindow();
    }
}

QWidget* chartScreenButtons(QWidget* chart) {
    auto* panel = new QWidget(chart);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* labs = new QGroupBox(QStringLiteral("Labs"), panel);
    labs->setObjectName(QStringLiteral("fraLabs"));
    auto* labGrid = new QGridLayout(labs);
    auto* others = new QHBoxLayout;
    int shownLabs = 0;
    for (int i = 0; i < int(std::size(kChartScreens)); ++i) {
        const ChartScreen& entry = kChartScreens[i];
        const QString name = QString::fromLatin1(entry.screenName);
        if (!IsScreenRegistered(name)) continue;
        auto* button = new QPushButton(QString::fromLatin1(entry.caption), panel);
        button->setObjectName(QStringLiteral("cmd") + name);
        button->setAutoDefault(false);
        QObject::connect(button, &QPushButton::clicked, chart, [name] { openChartScreen(name); });
        if (i < kChartLabScreens) {
            labGrid->addWidget(button, shownLabs / 3, shownLabs % 3);
            ++shownLabs;
        } else {
            others->addWidget(button);
        }
    }
    others->addStretch();
    labs->setVisible(shownLabs > 0);
    layout->addWidget(labs);
    layout->addLayout(others);
    return panel;
}

// The patient's current notes, newest first, with commands that send the
// chosen signed note through the program's note-send callback, sign it, and
// print, preview or save it.
QWidget* chartNotesPanel(QWidget* chart, std::int32_t patientId) {
    auto* panel = new QGroupBox(QStringLiteral("Notes"), chart);
    auto* layout = new QVBoxLayout(panel);
    auto* notes = new QTableWidget(panel);
    notes->setObjectName(QStringLiteral("grdNotes"));
    notes->setColumnCount(4);
    notes->setHorizontalHeaderLabels({QStringLiteral("Date"), QStringLiteral("Type"), QStringLiteral("Signed By"),
                                      QStringLiteral("Interface")});
    notes->setSelectionBehavior(QAbstractItemView::SelectRows);
    notes->setSelectionMode(QAbstractItemView::SingleSelection);
    notes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* send = new QPushButton(QStringLiteral("Send"), panel);
    send->setObjectName(QStringLiteral("cmdSendNote"));
    send->setAutoDefault(false);
    send->setEnabled(false);
    auto* sign = new QPushButton(QStringLiteral("Sign"), panel);
    sign->setObjectName(QStringLiteral("cmdSignNote"));
    sign->setAutoDefault(false);
    sign->setEnabled(false);
    sign->setVisible(bool(contextState().signer));
    auto* resend = new QPushButton(QStringLiteral("Resend"), panel);
    resend->setObjectName(QStringLiteral("cmdResendNote"));
    resend->setAutoDefault(false);
    resend->setEnabled(false);
    // Print and preview take any note; a file is kept only of a signed one, as
    // its name would otherwise be taken before the note is final.
    const bool offersOutput = bool(contextState().noteOutput);
    const auto outputButton = [panel, offersOutput](const char* caption, const char* name) {
        auto* button = new QPushButton(QString::fromLatin1(caption), panel);
        button->setObjectName(QString::fromLatin1(name));
        button->setAutoDefault(false);
        button->setEnabled(false);
        button->setVisible(offersOutput);
        return button;
    };
    QPushButton* const print = outputButton("Print", "cmdPrintNote");
    QPushButton* const preview = outputButton("Preview", "cmdPreviewNote");
    QPushButton* const save = outputButton("Save", "cmdSaveNote");
    const auto fill = [notes, patientId] {
        static const char* const kStates[] = {"Not sendable", "Ready", "Sent"};
        // The rows are read again: a choice made among the old ones no longer holds.
        notes->clearSelection();
        const PgResult r = DE1().CNN1.exec(
            QStringLiteral("select PatientNoteID, dbo.CombineDateTime(NoteDate, NoteTime), NoteTypeID, SignedByUserID, "
                           "MDMInterfaceState, InterfaceID, Revision, AdmitID from PatientNotes where OrgID = $1 and "
                           "PatientID = $2 and Revised = 0 order by 2 desc, PatientNoteID desc"),
            {gOrgID, patientId});
        notes->setRowCount(r.rows());
        for (int row = 0; row < r.rows(); ++row) {
            const int state = r.value(row, 4).toInt();
            const QStringList cells{GeneralDateText(r.value(row, 1).toDateTime()), r.text(row, 2), r.text(row, 3),
                                    state >= 0 && state <= 2 ? QString::fromLatin1(kStates[state]) : QString::number(state)};
            for (int col = 0; col < cells.size(); ++col) {
                auto* item = new QTableWidgetItem(cells.at(col));
                item->setData(Qt::UserRole, r.value(row, 0));
                item->setData(Qt::UserRole + 1, r.value(row, 5));
                item->setData(Qt::UserRole + 2, r.value(row, 6));
                item->setData(Qt::UserRole + 3, state);
                item->setData(Qt::UserRole + 4, r.value(row, 7));
                notes->setItem(row, col, item);
            }
        }
    };
    fill();
    QObject::connect(notes, &QTableWidget::itemSelectionChanged, send,
                     [notes, send, resend, sign, print, preview, save] {
        const QList<QTableWidgetItem*> chosen = notes->selectedItems();
        const bool isSigned = !chosen.isEmpty() && !notes->item(chosen.first()->row(), 2)->text().trimmed().isEmpty();
        send->setEnabled(isSigned);
        print->setEnabled(!chosen.isEmpty());
        preview->setEnabled(!chosen.isEmpty());
        save->setEnabled(isSigned);
        sign->setEnabled(!chosen.isEmpty() && !isSigned);
        resend->setEnabled(!chosen.isEmpty() && chosen.first()->data(Qt::UserRole + 3).toInt() == 2);
    });
    ConnectWriting(*send, kSendFeature, kMaintenanceLevel, [notes, fill, patientId] {
        const QList<QTableWidgetItem*> chosen = notes->selectedItems();
        if (chosen.isEmpty()) return;
        if (toldInfantGone(patientId)) return fill();
        const QString answer = sentHoldingInfant(
            patientId, [&] { return InteropHost::SendNoteCallback(chosen.first()->data(Qt::UserRole).toInt()); });
        if (!answer.isEmpty()) MsgBox(answer);
        fill();
    });
    ConnectWriting(*sign, kSignFeature, kMaintenanceLevel, [notes, fill, patientId] {
        const QList<QTableWidgetItem*> chosen = notes->selectedItems();
        if (chosen.isEmpty() || !contextState().signer) return;
        // Told before the signer is asked to confirm; the signing checks again under the infant's lock.
        if (toldInfantGone(patientId)) return fill();
        const QString answer = contextState().signer(chosen.first()->data(Qt::UserRole).toInt(), patientId);
        if (!answer.isEmpty()) MsgBox(answer);
        fill();
    });
    // A sent revision goes through the document resend callback.
    ConnectWriting(*resend, kSendFeature, kMaintenanceLevel, [notes, fill, patientId] {
        const QList<QTableWidgetItem*> chosen = notes->selectedItems();
        if (chosen.isEmpty()) return;
        if (toldInfantGone(patientId)) return fill();
        const QString answer = sentHoldingInfant(patientId, [&] {
            return InteropHost::ResendDocumentCallback(chosen.first()->data(Qt::UserRole + 1).toInt(),
                                                       chosen.first()->data(Qt::UserRole + 2).toInt());
        });
        if (!answer.isEmpty()) MsgBox(answer);
        fill();
    });
    // The output works on the global patient and stay, as the chart's screens do.
    const auto output = [notes, patientId](int outputType) {
        const QList<QTableWidgetItem*> chosen = notes->selectedItems();
        if (chosen.isEmpty() || !contextState().noteOutput) return;
        gCurrentPatientID = patientId;
        gCurrentAdmitID = chosen.first()->data(Qt::UserRole + 4).toDouble();
        contextState().noteOutput(chosen.first()->data(Qt::UserRole).toInt(), outputType);
        if (QWidget* chart = contextState().chart) {
            chart->raise();
            chart->activateWindow();
        }
    };
    QObject::connect(print, &QPushButton::clicked, chart, [output] { output(0); });
    QObject::connect(preview, &QPushButton::clicked, chart, [output] { output(1); });
    ConnectWriting(*save, kNoteFileFeature, kMaintenanceLevel, [output] { output(2); });
    // One day's nursing flowsheet of the current stay: sent, or offered for a resend when it was sent.
    auto* flowsheetDay = new DateBox(panel);
    // Yesterday by the unit's clock.
    flowsheetDay->setDate(GetServerDate().date().addDays(-1));
    flowsheetDay->setObjectName(QStringLiteral("dtFlowsheetDate"));
    auto* sendFlowsheet = new QPushButton(QStringLiteral("Send Flowsheet"), panel);
    sendFlowsheet->setObjectName(QStringLiteral("cmdSendFlowsheet"));
    sendFlowsheet->setAutoDefault(false);
    ConnectWriting(*sendFlowsheet, kSendFeature, kMaintenanceLevel, [flowsheetDay, patientId] {
        if (!CheckTypedMoments({flowsheetDay})) return;
        if (toldInfantGone(patientId)) return;
        // The day belongs to the stay the infant was in on it.
        const QDateTime day = makeDateTime(flowsheetDay->date());
        const QString answer = sentHoldingInfant(
            patientId, [&] { return InteropHost::SendFlowsheetCallback(patientId, stayAsOf(patientId, day), day); });
        if (!answer.isEmpty()) MsgBox(answer);
    });
    layout->addWidget(notes);
    auto* commands = new QHBoxLayout;
    commands->addWidget(new QLabel(QStringLiteral("Flowsheet of"), panel));
    commands->addWidget(flowsheetDay);
    commands->addWidget(sendFlowsheet);
    commands->addStretch();
    commands->addWidget(print);
    commands->addWidget(preview);
    commands->addWidget(save);
    commands->addWidget(sign);
    commands->addWidget(resend);
    commands->addWidget(send);
    layout->addLayout(commands);
    return panel;
}

void showChart(const QDateTime& asOfDate, bool forNotes) {
    const std::int32_t patientId = contextState().patientId;
    if (patientId <= 0)
        throw RuntimeError(err::InvalidProcedureCall, QStringLiteral("No current patient for the chart."),
                           QStringLiteral("PatientChartLauncher"));
    // The site's own row first: patient ids are unique only within a site.
    PgResult r = DE1().CNN1.exec(QStringLiteral("select MedicalRecordNumber, concat_ws(' ', FirstName, LastName) "
                                                "from Infants where PatientID = $1 "
                                                "order by (OrgID = $2) desc limit 1"),
                                 {patientId, gOrgID});
    const QString mrn = r.rows() ? r.text(0, 0) : QString();
    const QString name = r.rows() ? r.text(0, 1) : QString();

    // One chart at a time: the host has one current patient.
    closeChart();
    auto* chart = new QWidget;
    chart->setAttribute(Qt::WA_DeleteOnClose);
    chart->setWindowModality(Qt::ApplicationModal);
    chart->setObjectName(QStringLiteral("PatientChart"));
    chart->setWindowTitle(QStringLiteral("Patient Chart - %1").arg(name.isEmpty() ? QString::number(patientId) : name));
    auto* form = new QFormLayout(chart);
    form->addRow(QStringLiteral("Patient:"), new QLabel(name, chart));
    form->addRow(QStringLiteral("Medical Record Number:"), new QLabel(mrn, chart));
    form->addRow(QStringLiteral("As of:"), new QLabel(GeneralDateText(asOfDate), chart));
    form->addRow(QStringLiteral("Opened on:"),
                 new QLabel(forNotes ? QStringLiteral("Notes") : QStringLiteral("Clinical data"), chart));
    // Every chart reaches the infant's notes; "opened on" says what the caller asked for.
    form->addRow(chartNotesPanel(chart, patientId));
    if (contextState().opener) form->addRow(chartScreenButtons(chart));
    auto* close = new QPushButton(QStringLiteral("Close"), chart);
    close->setObjectName(QStringLiteral("cmdClose"));
    close->setAutoDefault(false);
    QObject::connect(close, &QPushButton::clicked, chart, &QWidget::close);
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch();
    closeRow->addWidget(close);
    form->addRow(closeRow);
    offerCommands(chart, patientId);
    PlaceOnScreen(*chart);
    chart->show();
    PlaceOnScreen(*chart);
    contextState().chart = chart;
    contextState().chartForNotes = forNotes;
    contextState().asOf = asOfDate;
}
} // namespace

void PatientContext::ClosePatient() {
    closeChart();
    contextState().patientId = 0;
    contextState().admitId = 0;
    contextState().caller.clear();
}

void PatientContext::OpenPatient(std::int32_t patientId, const QString& caller) {
    if (patientId <= 0)
        throw RuntimeError(err::InvalidProcedureCall, QStringLiteral("No patient to open."), QStringLiteral("PatientContext"));
    // A chart left open belongs to the patient that was current before.
    if (patientId != contextState().patientId) closeChart();
    contextState().patientId = patientId;
    contextState().caller = caller;
}

void PatientContext::SetCurrentAdmitID(double admitId) { contextState().admitId = admitId; }

std::int32_t PatientContext::currentPatientID() { return contextState().patientId; }
double PatientContext::currentAdmitID() { return contextState().admitId; }
const QString& PatientContext::openedBy() { return contextState().caller; }

void PatientChartLauncher::ShowPatientChart(const QDateTime& asOfDate) { showChart(asOfDate, false); }

void PatientChartLauncher::ShowPatientChartForNotes(const QDateTime& asOfDate) { showChart(asOfDate, true); }

QWidget* PatientChartLauncher::chartWindow() { return contextState().chart; }

bool PatientChartLauncher::chartOpenedForNotes() { return contextState().chart && contextState().chartForNotes; }

std::span<const ChartScreen> PatientChartLauncher::chartScreens() { return kChartScreens; }

void PatientChartLauncher::setScreenOpener(ScreenOpener opener) { contextState().opener = std::move(opener); }

void PatientChartLauncher::setNoteSigner(NoteSigner signer) { contextState().signer = std::move(signer); }

void PatientChartLauncher::setNoteOutput(NoteOutput output) { contextState().noteOutput = std::move(output); }

} // namespace tavrel
