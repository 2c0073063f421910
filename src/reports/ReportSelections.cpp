/*
 * Keeps the named code lists of the per-patient report screens in ReportSelections, one row per
 * code, keyed by site, report type and name. The Save, Open and Delete commands work on a screen
 * only through its SelectionListAccess, and the saved names are the text of its title box. Opening
 * goes through the dialog, which talks to its caller by two globals: gReportSelectionType must be
 * set before ShowModal, and gReportSelectionName holds the answer afterwards, empty meaning
 * nothing to open.
 */
#include "reports/ReportSelections.h"

#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/Recordset.h"
#include "data/TransactionScope.h"
#include "data/modDBFunctions.h"
#include "platform/UiSeam.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {

const QString kStatusTitle = QStringLiteral("Status Message");
const QString kDeleteTitle = QStringLiteral("Delete Message");
const QString kErrorTitle = QStringLiteral("Error Message");

// The code table and the description column the kind's saved codes are looked up in.
struct CodeTable {
    QString table;
    QString key;
    QString description;
};

// The names returned here are spliced into SQL as identifiers, which cannot be bound as
// parameters, so they must stay fixed literals and never come from user input. The medication
// setting is read on each call, so a changed setting shows at the next opening of a list.
CodeTable codeTable(SelectionKind kind) {
    switch (kind) {
    case SelectionKind::Problems:
        return {QStringLiteral("ProblemCodes"), QStringLiteral("ProblemCodeID"), QStringLiteral("Description")};
    case SelectionKind::Procedures:
        return {QStringLiteral("ProcedureCodes"), QStringLiteral("ProcedureCodeID"), QStringLiteral("Description")};
    case SelectionKind::Medications:
        // Brand names only when the setting is exactly "Brand".
        return {QStringLiteral("MedicationCodes"), QStringLiteral("MedicationCodeID"),
                gMedicationDisplayType == QLatin1String("Brand") ? QStringLiteral("BrandName")
                                                                 : QStringLiteral("GenericName")};
    }
    return {};
}

// Compares the name exactly as given, within one site and one report type: the same name may exist
// once for problems and again for medications without a clash.
bool selectionExists(SelectionKind kind, const QString& name) {
    return !OpenReadOnly(QStringLiteral("select 1 from ReportSelections where OrgID = $1 and ReportType = $2"
                                        " and ReportName = $3 limit 1"),
                         {gOrgID, selectionReportType(kind), name})
                ->eof();
}

// Returns void so that a caller can write "return refuse(...)" and leave in one statement. The
// focus moves after the message is closed, putting the user back in the box to correct.
void refuse(const QString& message, QLineEdit* focus) {
    MsgBox(message, vbOKOnly, kErrorTitle);
    focus->setFocus();
}

} // namespace

// These strings are stored in the ReportType column of every saved row. Changing one would leave
// the selections saved under the old value out of reach.
QString selectionReportType(SelectionKind kind) {
    switch (kind) {
    case SelectionKind::Problems: return QStringLiteral("InfProb");
    case SelectionKind::Procedures: return QStringLiteral("InfProc");
    case SelectionKind::Medications: return QStringLiteral("InfMeds");
    }
    return {};
}

QString emptySelectionListMessage(SelectionKind kind) {
    switch (kind) {
    case SelectionKind::Problems:
        return QStringLiteral("You have selected to search for specific diagnoses yet none have been entered on the"
                              " selection list. At least one diagnosis must be entered if you select the 'Use"
                              " diagnosis selection list option'.");
    case SelectionKind::Procedures: return QStringLiteral("At least one Procedure must be entered.");
    case SelectionKind::Medications: return QStringLiteral("At least one medication must be entered.");
    }
    return {};
}

// The left join keeps a saved code whose entry has gone from the code table; its description is
// then null. For Problems the text becomes "select s.SelectionKey, c.Description ... left outer
// join ProblemCodes c on s.SelectionKey = c.ProblemCodeID". Only the %n marks are filled in; the
// $n marks stay for the bound values.
QVector<SelectionRow> ReadSavedSelection(SelectionKind kind, const QString& name) {
    const CodeTable codes = codeTable(kind);
    auto rows = OpenReadOnly(QStringLiteral("select s.SelectionKey, c.%1 from ReportSelections s left outer join %2 c"
                                            " on s.SelectionKey = c.%3 where s.OrgID = $1 and s.ReportType = $2"
                                            " and s.ReportName = $3")
                                 .arg(codes.description, codes.table, codes.key),
                             {gOrgID, selectionReportType(kind), name});
    QVector<SelectionRow> result;
    for (; !rows->eof(); rows->MoveNext())
        result.push_back({NullToString((*rows)[0].Value()), NullToString((*rows)[1].Value())});
    return result;
}

// Runs on the program's connection, so a call made while SaveSelectionList has its transaction
// open becomes part of that transaction.
long DeleteSavedSelection(SelectionKind kind, const QString& name) {
    return DE1().CNN1.Execute(
        QStringLiteral("delete from ReportSelections where OrgID = $1 and ReportType = $2 and ReportName = $3"),
        {gOrgID, selectionReportType(kind), name});
}

// Checks run from cheapest to most costly: title, quote character, existing name, then the list
// itself. Trimming serves only the blank test; the name is stored as typed, with any outer spaces,
// and the same text is used for the lookup, the delete and the inserts.
void SaveSelectionList(SelectionKind kind, const SelectionListAccess& screen) {
    const QString name = screen.title->text();
    if (name.trimmed().isEmpty()) return refuse(QStringLiteral("A report title must be entered."), screen.title);
    if (name.contains(u'\''))
        return refuse(QStringLiteral("The report description cannot contain the single quote (') character."),
                      screen.title);
    const bool replacing = selectionExists(kind, name);
    if (replacing
        && MsgBox(QStringLiteral("Report selections for %1 already exist.  Do you want to replace them?").arg(name),
                  vbYesNo, kStatusTitle)
               != vbYes)
        return;
    const QStringList codes = screen.codes();
    if (codes.isEmpty()) {
        // Answering Yes gave up the old rows, even though nothing replaces them.
        if (replacing) DeleteSavedSelection(kind, name);
        MsgBox(emptySelectionListMessage(kind), vbOKOnly, kErrorTitle);
        return;
    }
    {
        // The delete and the inserts are committed together, so a failing insert does not leave
        // the old list replaced by half of the new one. The block ends before the closing message,
        // so no transaction stays open while the user reads it.
        TransactionScope tx(DE1().CNN1, QStringLiteral("report_selection_save"));
        if (replacing) DeleteSavedSelection(kind, name);
        for (const QString& code : codes)
            DE1().CNN1.Execute(QStringLiteral("insert into ReportSelections (OrgID, ReportType, ReportName,"
                                              " SelectionKey) values ($1, $2, $3, $4)"),
                               {gOrgID, selectionReportType(kind), name, code});
        tx.commit();
    }
    MsgBox(QStringLiteral("Report selections for %1 have been saved.").arg(name), vbOKOnly, kStatusTitle);
}

// The type must be set before ShowModal, because Form_Load filters the names by it. An empty
// answer leaves the screen as it was.
void OpenSelectionList(SelectionKind kind, const SelectionListAccess& screen) {
    gReportSelectionType = selectionReportType(kind);
    frmReportSelectionsEnterID dialog;
    dialog.ShowModal();
    if (gReportSelectionName.isEmpty()) return;
    // Read before the screen is touched: if the query throws, the title and list still show what
    // they did.
    const QVector<SelectionRow> rows = ReadSavedSelection(kind, gReportSelectionName);
    screen.title->setText(gReportSelectionName);
    screen.replaceList(rows);
}

// Acts on the name now in the title box, which need not be the one last opened. Only the database
// rows go; the screen's title and list are left alone.
void DeleteSelectionList(SelectionKind kind, const SelectionListAccess& screen) {
    const QString name = screen.title->text();
    if (MsgBox(QStringLiteral("Do you want to delete report selections for %1?").arg(name), vbYesNo, kDeleteTitle)
        != vbYes)
        return;
    DeleteSavedSelection(kind, name);
    MsgBox(QStringLiteral("Saved report selections for %1 have been deleted.  They will remain on your screen for use"
                          " in this current session.")
               .arg(name),
           vbOKOnly, kDeleteTitle);
}

// ---------------------------------------------------------------- the dialog

frmReportSelectionsEnterID::frmReportSelectionsEnterID(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmReportSelectionsEnterID"));
    setWindowTitle(QStringLiteral("Report Selections"));
    Label1 = createControl<QLabel>("Label1", QStringLiteral("Available Report Selections:"));
    cmbSelect = createControl<QComboBox>("cmbSelect");
    cmbSelect->setMinimumContentsLength(30);
    cmbSelect->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cmdOK = createControl<QPushButton>("cmdOK", QStringLiteral("OK"));
    cmdOK->setDefault(true);
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Cancel and Close"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(cmbSelect);
    layout->addStretch();
    layout->addLayout(createButtonRow({cmdOK, cmdCancel}));
    connect(cmdOK, &QPushButton::clicked, this, &frmReportSelectionsEnterID::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmReportSelectionsEnterID::cmdCancel_Click);
}

// Loads the names on each showing, not in the constructor, since they depend on the type set by
// the caller. OpenSelectionList ignores the returned code and looks at gReportSelectionName.
int frmReportSelectionsEnterID::ShowModal() {
    Form_Load();
    return ui().ShowModal(*this);
}

void frmReportSelectionsEnterID::Form_Load() {
    RunGuarded(objectName(), QStringLiteral("Form_Load"), [this] {
        // Cleared before anything else, so an answer from an earlier showing cannot be taken for
        // this one, even if the dialog is closed by neither button.
        gReportSelectionName.clear();
        auto names = OpenReadOnly(QStringLiteral("select distinct ReportName from ReportSelections where OrgID = $1"
                                                 " and ReportType = $2 order by ReportName"),
                                  {gOrgID, gReportSelectionType});
        fillCombo(cmbSelect, *names, QStringLiteral("ReportName"), QStringLiteral("ReportName"));
    });
}

void frmReportSelectionsEnterID::cmdOK_Click() {
    RunGuarded(objectName(), QStringLiteral("cmdOK_Click"), [this] {
        // With no saved names there is no current entry and the index is -1; OK then gives an
        // empty name, which the caller treats like Cancel.
        gReportSelectionName = cmbSelect->currentIndex() < 0 ? QString() : cmbSelect->currentText();
        Unload(QDialog::Accepted);
    });
}

void frmReportSelectionsEnterID::cmdCancel_Click() {
    RunGuarded(objectName(), QStringLiteral("cmdCancel_Click"), [this] {
        gReportSelectionName.clear();
        Unload();
    });
}

} // namespace tavrel
