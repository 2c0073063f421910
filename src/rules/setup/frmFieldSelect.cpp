/*
 * Lets the user pick a table and one of its columns from QXLColumnDescriptions in a modal dialog.
 * ShowModal reloads the table list at each showing, and choosing a table then fills the field list
 * through InitializeFieldList. Select copies both texts into mTableName and mFieldName once
 * Validate passes, and Cancel empties them, so a caller reads the result after the dialog has
 * closed. mFilling mutes the table list's handler while code changes that list.
 */
#include "rules/setup/frmFieldSelect.h"

#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "platform/UiSeam.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {
const QString kFieldSelectModule = QStringLiteral("frmFieldSelect");
}

frmFieldSelect::frmFieldSelect(QWidget* parent) : Screen(parent) {
    setObjectName(kFieldSelectModule);
    setWindowTitle(QStringLiteral("Field Select"));
    lblHeader = createControl<QLabel>("lblHeader", QStringLiteral("Field Select"));
    lblTableName = createControl<QLabel>("lblTableName", QStringLiteral("Table Name:"));
    cmbTableName = createControl<QComboBox>("cmbTableName");
    Label1 = createControl<QLabel>("Label1", QStringLiteral("Field Name:"));
    cmbFieldName = createControl<QComboBox>("cmbFieldName");
    cmdApply = createControl<QPushButton>("cmdApply", QStringLiteral("Select"));
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Cancel"));
    for (QComboBox* combo : {cmbTableName, cmbFieldName}) combo->setMinimumContentsLength(24);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblHeader);
    layout->addLayout(labelledRow(lblTableName, cmbTableName));
    layout->addLayout(labelledRow(Label1, cmbFieldName));
    layout->addStretch();
    layout->addLayout(createButtonRow({cmdApply, cmdCancel}));

    connect(cmbTableName, &QComboBox::currentIndexChanged, this, [this] {
        // Clearing and filling the table list emit this signal too; without the test they would
        // start field queries of their own.
        if (!mFilling) cmbTableName_Change();
    });
    connect(cmdApply, &QPushButton::clicked, this, [this] { cmdApply_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

frmFieldSelect& frmFieldSelect::instance() {
    static QPointer<frmFieldSelect> shared;
    // The QPointer turns null when the dialog is destroyed, so the next call builds a new one
    // instead of returning a dangling reference.
    if (!shared) shared = new frmFieldSelect;
    return *shared;
}

int frmFieldSelect::ShowModal() {
    Form_Load();
    cmbTableName->setFocus();
    return ui().ShowModal(*this);
}

void frmFieldSelect::Form_Load() {
    RunGuarded(kFieldSelectModule, QStringLiteral("Form_Load"), [this] { InitializeTableList(); });
}

void frmFieldSelect::InitializeTableList() {
    mFilling = true;
    cmbTableName->clear();
    cmbFieldName->clear();
    PgResult tables = DE1().CNN1.exec(QStringLiteral("Select Distinct QXLTableName from QXLColumnDescriptions Where "
                                                     "QXLTableName IN('Bili', 'CBC', 'LFTs', 'NeoProfile')"));
    for (int i = 0; i < tables.rows(); ++i) cmbTableName->addItem(tables.text(i, 0));
    // Adding to an empty combo box selects its first entry, so the selection is taken back and the
    // user starts with no table chosen.
    cmbTableName->setCurrentIndex(-1);
    mShownTable.clear();
    mFilling = false;
}

void frmFieldSelect::InitializeFieldList(const QString& tableName) {
    RunGuarded(kFieldSelectModule, QStringLiteral("InitializeFieldList"), [this, &tableName] {
        // The table's fields are read before the lists change: a failed read
        // leaves the table shown before chosen, with its fields.
        PgResult columns;
        try {
            // With no table chosen nothing is read, and the empty result leaves the field list
            // empty further down.
            if (!tableName.isEmpty())
                columns = DE1().CNN1.exec(QStringLiteral("Select QXLColumnName from QXLColumnDescriptions Where "
                                                         "QXLTableName IN($1) and QXLColumnName <> 'glucosemethodid'"),
                                          {tableName});
        } catch (...) {
            mFilling = true;
            // If CBC was shown and the read for LFTs fails, the list returns to CBC, whose fields
            // are still listed.
            cmbTableName->setCurrentIndex(cmbTableName->findText(mShownTable));
            mFilling = false;
            // Passed on so that RunGuarded still gets the failure once the table list has been put
            // back.
            throw;
        }
        mShownTable = tableName;
        cmbFieldName->clear();
        for (int i = 0; i < columns.rows(); ++i) cmbFieldName->addItem(columns.text(i, 0));
        // Otherwise the first column would stay selected and Validate would accept a field nobody
        // picked.
        cmbFieldName->setCurrentIndex(-1);
    });
}

void frmFieldSelect::cmbTableName_Change() { InitializeFieldList(cmbTableName->currentText()); }

bool frmFieldSelect::Validate() {
    if (cmbTableName->currentText().isEmpty()) {
        MsgBox(QStringLiteral("A table name must be entered."), vbOKOnly);
        cmbTableName->setFocus();
        return false;
    }
    if (cmbFieldName->currentText().isEmpty()) {
        MsgBox(QStringLiteral("A field name must be entered."), vbOKOnly);
        cmbFieldName->setFocus();
        return false;
    }
    return true;
}

void frmFieldSelect::cmdApply_Click() {
    if (!Validate()) return;
    // Kept apart from the lists, which the next Form_Load clears.
    mTableName = cmbTableName->currentText();
    mFieldName = cmbFieldName->currentText();
    Unload(QDialog::Accepted);
}

void frmFieldSelect::cmdCancel_Click() {
    // A choice from an earlier showing goes as well, since the shared instance keeps its values.
    mTableName.clear();
    mFieldName.clear();
    Unload();
}

} // namespace tavrel
