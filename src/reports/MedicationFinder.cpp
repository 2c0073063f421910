/*
 * Lets the user look up one medication code in a modal list. ShowFinder builds the form, has
 * Form_Load fill the list, and shows it; cmdSearch_Click refills the list from the database.
 * Selecting or cancelling sets mSelectedID and unloads the form, after which ShowFinder copies the
 * code out.
 */
#include "reports/MedicationFinder.h"

#include "core/SiteSettings.h"
#include "core/modErrorHandling.h"
#include "data/Recordset.h"
#include "data/modDBFunctions.h"
#include "platform/UiSeam.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tavrel {

namespace {

// Answers one of two fixed column names, because a column cannot be passed as a statement
// parameter and has to be put into the SQL text.
QString shownNameColumn() {
    return gMedicationDisplayType == QLatin1String("Brand") ? QStringLiteral("BrandName") : QStringLiteral("GenericName");
}

} // namespace

frmMedicationFinder::frmMedicationFinder(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmMedicationFinder"));
    setWindowTitle(QStringLiteral("Find Medication"));
    txtSearch = createControl<QLineEdit>("txtSearch");
    cmdSearch = createControl<QPushButton>("cmdSearch", QStringLiteral("Search"));
    grdMedications = new QTableWidget(0, 2, this);
    grdMedications->setObjectName(QStringLiteral("grdMedications"));
    grdMedications->setHorizontalHeaderLabels({QStringLiteral("Medication Code"), QStringLiteral("Medication Name")});
    grdMedications->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdMedications->setSelectionMode(QAbstractItemView::SingleSelection);
    grdMedications->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdMedications->horizontalHeader()->setStretchLastSection(true);
    grdMedications->verticalHeader()->hide();
    cmdSelect = createControl<QPushButton>("cmdSelect", QStringLiteral("Select"));
    cmdSelect->setDefault(true);
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Cancel"));

    auto* search = labelledRow(new QLabel(QStringLiteral("Code or name contains:"), this), txtSearch);
    search->addWidget(cmdSearch);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(search);
    layout->addWidget(grdMedications);
    layout->addLayout(createButtonRow({cmdSelect, cmdCancel}));
    resize(520, 420);

    connect(cmdSearch, &QPushButton::clicked, this, &frmMedicationFinder::cmdSearch_Click);
    connect(txtSearch, &QLineEdit::returnPressed, this, &frmMedicationFinder::cmdSearch_Click);
    connect(cmdSelect, &QPushButton::clicked, this, &frmMedicationFinder::cmdSelect_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmMedicationFinder::cmdCancel_Click);
    // The signal's row and column are dropped: the double click has made its cell current, and
    // cmdSelect_Click reads the current row.
    connect(grdMedications, &QTableWidget::cellDoubleClicked, this, [this] { cmdSelect_Click(); });
}

void frmMedicationFinder::Form_Load() {
    mSelectedID.clear();
    cmdSearch_Click();
}

void frmMedicationFinder::cmdSearch_Click() {
    // strpos finds an empty text at position 1, so a blank search box lists all codes, as it does
    // when the form opens.
    RunGuarded(objectName(), QStringLiteral("cmdSearch_Click"), [this] {
        // The typed text is matched as it stands: no pattern characters.
        auto rows = OpenReadOnly(QStringLiteral("select MedicationCodeID, %1 from MedicationCodes"
                                                " where strpos(lower(MedicationCodeID::text), lower($1)) > 0"
                                                " or strpos(lower(coalesce(%1::text, '')), lower($1)) > 0"
                                                " order by %1, MedicationCodeID")
                                     .arg(shownNameColumn()),
                                 {txtSearch->text().trimmed()});
        // The old rows go only once the query has opened, so a query that raises an error leaves
        // the former list in place.
        grdMedications->setRowCount(0);
        for (; !rows->eof(); rows->MoveNext()) {
            const int row = grdMedications->rowCount();
            grdMedications->insertRow(row);
            // The table owns the items given to it. The code must stay in column 0, where
            // cmdSelect_Click reads it.
            grdMedications->setItem(row, 0, new QTableWidgetItem(NullToString((*rows)[0].Value())));
            grdMedications->setItem(row, 1, new QTableWidgetItem(NullToString((*rows)[1].Value())));
        }
    });
}

void frmMedicationFinder::cmdSelect_Click() {
    const int row = grdMedications->currentRow();
    // currentRow is -1 while no cell is current, for example after a search that found nothing.
    if (row < 0 || row >= grdMedications->rowCount()) {
        MsgBox(QStringLiteral("No medication was selected.  Select a medication from the list, or press Cancel."),
               vbOKOnly, QStringLiteral("Information Message"));
        return;
    }
    mSelectedID = grdMedications->item(row, 0)->text();
    Unload(QDialog::Accepted);
}

void frmMedicationFinder::cmdCancel_Click() {
    // Cancelling answers the empty text, which callers read as no choice.
    mSelectedID.clear();
    Unload();
}

void MedicationFinder::ShowFinder(int) {
    frmMedicationFinder finder;
    // The constructor leaves the list empty, so it is filled here before the form appears.
    finder.Form_Load();
    ui().ShowModal(finder);
    // This overwrites the code of an earlier call too: after a cancel, SelectedID does not repeat
    // the previous choice.
    mSelectedID = finder.selectedID();
}

} // namespace tavrel
