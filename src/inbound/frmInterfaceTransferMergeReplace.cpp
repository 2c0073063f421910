/*
 * Builds the dialog that sets the drug screen stored at a specimen's moment beside the incoming
 * observations and asks whether to merge or replace. Init fills it in a fixed order: it takes the
 * moment from the observations, looks up the stored screen, lists the new values and words the
 * description, and the later stages rely on members the earlier ones set. When no stored screen is
 * found it stops early and NewTransfer() is true. A RuntimeError in a stage ends up in the global
 * error fields. The two buttons record the answer and unload the dialog; no lab data is written
 * here.
 */
#include "inbound/frmInterfaceTransferMergeReplace.h"

#include "core/Globals.h"
#include "core/modStringFunctions.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/Recordset.h"
#include "data/modDBFunctions.h"
#include "inbound/modInterfaceFunctions.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <utility>
#include <vector>

namespace tavrel {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Error number of a drug screen that cannot be matched to the specimen.
constexpr long kUnmatchedDrugScreen = 777;

QLabel* boldLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QPlainTextEdit* listBox(QWidget* parent, const char* name) {
    auto* box = new QPlainTextEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setReadOnly(true);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return box;
}

} // namespace

frmInterfaceTransferMergeReplace::frmInterfaceTransferMergeReplace(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmInterfaceTransferMergeReplace"));
    setWindowTitle(QStringLiteral("Merge or Replace"));
    // CustomizeWindowHint turns off the default title bar buttons, so just the title and the close
    // button named here are asked for; the fixed-size hint keeps the user from resizing.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                   Qt::WindowCloseButtonHint);

    lblDescription = createControl<QLabel>("lblDescription");
    lblDescription->setWordWrap(true);
    lblDescription->setMinimumHeight(80);
    Label2 = boldLabel(this, "Label2", QStringLiteral("Existing Lab Data On Patient Record:"));
    txtOldValues = listBox(this, "txtOldValues");
    Label1 = boldLabel(this, "Label1", QStringLiteral("Lab Data From Labs Interface To Be Transferred:"));
    txtNewValues = listBox(this, "txtNewValues");
    lblSourceChange = boldLabel(this, "lblSourceChange", QString());
    optMerge = createControl<QRadioButton>("optMerge",
                                           QStringLiteral("Merge Existing Lab Data With Lab Data From Labs Interface"));
    optReplace = createControl<QRadioButton>(
        "optReplace", QStringLiteral("Discard Existing Lab Data and Replace With Lab Data From Labs Interface"));
    // Merging is the preselected answer. The two radio buttons share the dialog as parent, so Qt
    // keeps them exclusive and cmdOK_Click needs to read optMerge alone.
    optMerge->setChecked(true);
    cmdOK = createControl<QPushButton>("cmdOK", QStringLiteral("OK"));
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Cancel and Close"));

    auto* layout = new QVBoxLayout(this);
    for (QWidget* w : std::initializer_list<QWidget*>{lblDescription, Label2, txtOldValues, Label1, txtNewValues,
                                                      lblSourceChange, optMerge, optReplace})
        layout->addWidget(w);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    buttons->addStretch();
    layout->addLayout(buttons);
    resize(560, 520);

    // Each call links one pair, so the second widget of a call has to be the first of the next for
    // the chain to hold.
    setTabOrder(txtOldValues, txtNewValues);
    setTabOrder(txtNewValues, optMerge);
    setTabOrder(optMerge, optReplace);
    setTabOrder(optReplace, cmdOK);
    setTabOrder(cmdOK, cmdCancel);

    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

// Turns a RuntimeError into the global error fields, with procedure naming the stage that failed;
// other exceptions pass through to the caller. The reported flag is set here but not cleared.
template <typename Step>
bool frmInterfaceTransferMergeReplace::step(const char* procedure, Step&& run) {
    try {
        run();
        return true;
    } catch (const RuntimeError& e) {
        gErrDescription = e.description();
        gErrNumber = QString::number(e.number());
        gErrModule = QStringLiteral("frmInterfaceTransferMergeReplace");
        gErrProcedure = QString::fromLatin1(procedure);
        gInterfaceErrorReported = true;
        return false;
    }
}

// Whether to go on is decided by gInterfaceErrorReported, not by what step returns, so the flag
// has to be clear on entry: one left set ends the fill after the first stage. The observations are
// held by pointer and must stay alive while the stages run.
void frmInterfaceTransferMergeReplace::Init(Recordset& observations) {
    step("Init", [&] {
        mObservations = &observations;
        // The moment comes from two columns of the current row, so the recordset must stand on a
        // row. The day is taken from LabDate and the clock from LabTime: 03/05/2024 00:00 with a
        // LabTime of 14:37:22 gives 03/05/2024 14:37:22.
        const QDateTime date = observations[QStringLiteral("LabDate")].toDateTime();
        const QDateTime time = observations[QStringLiteral("LabTime")].toDateTime();
        mLabMoment = makeDateTime(date.date(), time.time());
    });
    if (gInterfaceErrorReported) return;
    step("FillOldData", [this] { FillOldData(); });
    // Without a stored screen there is nothing to compare, so the new values and the description
    // stay unfilled.
    if (gInterfaceErrorReported || mNewTransfer) return;
    step("FillNewData", [this] { FillNewData(); });
    if (gInterfaceErrorReported) return;
    step("SetDescriptionText", [this] { SetDescriptionText(); });
    if (gInterfaceErrorReported) return;
    // Setting an empty text when the sources agree also clears a notice left by an earlier Init.
    lblSourceChange->setText(mNewSource.compare(mOldSource, Qt::CaseInsensitive) != 0
                                 ? QStringLiteral("The old specimen source of ") + mOldSource +
                                       QStringLiteral(" will be changed to ") + mNewSource + QLatin1Char('.')
                                 : QString());
}

void frmInterfaceTransferMergeReplace::FillOldData() {
    // Drug screens are matched to the minute, as the lab screens store them.
    const QDateTime moment = makeDateTime(mLabMoment.date(), QTime(mLabMoment.time().hour(), mLabMoment.time().minute()));
    // A specimen taken at 14:37:22 is looked up as 14:37:00, while mLabMoment keeps its seconds.
    // The patient and site come from the globals, which must already be those of the specimen.
    const QVariantList values{gCurrentPatientID, gOrgID, moment};
    Recordset screens;
    screens.setActiveConnection(&DE1().CNN1);
    screens.Open(QStringLiteral("SELECT Source FROM DrugScreen WHERE DrugScreen.PatientID = $1 AND DrugScreen.OrgID = $2 "
                                "AND dbo.CombineDateTime(DrugScreen.DataDate, DrugScreen.DataTime) = $3"),
                 values);
    // Both ends at once mean an empty result set: a valid answer, not an error.
    if (screens.bof() && screens.eof()) {
        mNewTransfer = true;
        return;
    }
    mNewTransfer = false;
    // Two screens in the same minute leave no single one to merge into or replace, so the fill
    // fails instead of picking one.
    if (screens.RecordCount() > 1)
        throw RuntimeError(kUnmatchedDrugScreen, QStringLiteral("More than one drug screen was found for this date/time."));
    // A Null source becomes an empty text here, so Null and empty are refused by the same test.
    mOldSource = NullToString(screens[QStringLiteral("Source")].Value()).toUpper();
    if (mOldSource.isEmpty())
        throw RuntimeError(kUnmatchedDrugScreen, QStringLiteral("The old source value was not be found."));
    QString text = QStringLiteral("Source: ") + mOldSource;

    Recordset results;
    results.setActiveConnection(&DE1().CNN1);
    // The inner join gives no rows for a screen without results, which then shows its source line
    // alone. The left join keeps a result whose code has no description; it is listed with nothing
    // before the colon. 'None Det' is spelled out in the query and reads NONE DETECTED after the
    // upper-casing below.
    results.Open(QStringLiteral(
                     "SELECT ToxScreenCodes.Description, "
                     "       CASE DrugScreenDetails.Result WHEN 'None Det' THEN 'None Detected' "
                     "       ELSE DrugScreenDetails.Result END AS Result "
                     "FROM DrugScreen "
                     "     INNER JOIN DrugScreenDetails ON DrugScreen.DrugScreenID = DrugScreenDetails.DrugScreenID "
                     "            AND DrugScreen.OrgID = DrugScreenDetails.OrgID "
                     "     LEFT JOIN ToxScreenCodes ON DrugScreenDetails.ToxScreenCodeID = ToxScreenCodes.ToxScreenCodeID "
                     "WHERE DrugScreen.PatientID = $1 AND DrugScreen.OrgID = $2 "
                     "  AND dbo.CombineDateTime(DrugScreen.DataDate, DrugScreen.DataTime) = $3 "
                     "ORDER BY ToxScreenCodes.Description"),
                 values);
    for (; !results.eof(); results.MoveNext())
        text = JoinWithNewLine(text, NullToString(results[QStringLiteral("Description")].Value()) + QStringLiteral(": ") +
                                         NullToString(results[QStringLiteral("Result")].Value()).toUpper());
    txtOldValues->setPlainText(text);
}

// Collects one value per LabDescr. Rows Cocaine POS, Opiates NEG, Cocaine NEG give two lines,
// Cocaine: NEG and then Opiates: NEG, because a repeat overwrites the value but keeps its place.
void frmInterfaceTransferMergeReplace::FillNewData() {
    Recordset& rows = *mObservations;
    std::vector<std::pair<QString, QString>> values;   // first-seen order, later value
    for (rows.MoveFirst(); !rows.eof(); rows.MoveNext()) {
        const QString result = NullToString(rows[QStringLiteral("Result")].Value()).toUpper();
        // The specimen source arrives as an ordinary observation, told apart by LabName in any
        // letter case. It is kept out of the list, and a later source row replaces an earlier one.
        if (NullToString(rows[QStringLiteral("LabName")].Value()).toLower() == QLatin1String("source")) {
            mNewSource = result;
            continue;
        }
        const QString key = NullToString(rows[QStringLiteral("LabDescr")].Value());
        auto it = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == key; });
        if (it == values.end()) values.emplace_back(key, result);
        else it->second = result;
    }
    // The caller's own recordset was walked to its end, so it is put back on the first row.
    rows.MoveFirst();
    QString list;
    for (const auto& [key, value] : values) list = JoinWithNewLine(list, key + QStringLiteral(": ") + value);
    if (mNewSource.isEmpty())
        throw RuntimeError(kUnmatchedDrugScreen, QStringLiteral("The new source value was not be found."));
    QString text = QStringLiteral("Source: ") + mNewSource;
    if (!list.isEmpty()) text += kCrLf + list;
    txtNewValues->setPlainText(text);
}

void frmInterfaceTransferMergeReplace::SetDescriptionText() {
    QString text = QStringLiteral("The patient record contains a Toxicology result for ") +
                   mLabMoment.toString(QStringLiteral("MM/dd/yy HH:mm")) +
                   QStringLiteral(" with the specimen source of ") + mOldSource + QLatin1Char('.');
    text = JoinWithSpace(text, QStringLiteral("This existing result can be merged with the selected interface lab result or "
                                       "discarded completely and replaced with the data from the lab interface "
                                       "transaction you are attempting to transfer."));
    // The leading line break, on top of the joining one, sets this paragraph apart from the text
    // above.
    text = JoinWithNewLine(text, kCrLf + QStringLiteral("The comments on the existing result will be maintained if the "
                                                        "results are merged or replaced."));
    lblDescription->setText(text);
}

// The answer is stored before Unload, so that Cancel() and Merge() are already right when the
// dialog closes.
void frmInterfaceTransferMergeReplace::cmdOK_Click() {
    mCancel = false;
    mMerge = optMerge->isChecked();
    Unload(QDialog::Accepted);
}

// mMerge is left as it was, so Merge() means nothing until Cancel() has been found false.
void frmInterfaceTransferMergeReplace::cmdCancel_Click() {
    mCancel = true;
    Unload(QDialog::Rejected);
}

} // namespace tavrel
