/*
 * Lists the records of one table in a combo box and opens the matching editor for the chosen or a
 * new one. The opener first fills the gComboEdit globals: the caption selects the entry in kKinds,
 * the other three name the table and columns to read. OK and New put the record's key and the find
 * mode into globals, call the editor through Call_Form and then reload the list. The list's record
 * set belongs to the shared DE1 object, so it is closed before each load and when the screen
 * closes.
 */
#include "shell/frmComboEditNew.h"

#include "core/Globals.h"
#include "core/ScreenRegistry.h"
#include "core/SiteRows.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/modDBFunctions.h"
#include "shell/MainMenuCommands.h"
#include "shell/modCallForms.h"
#include "platform/UiSeam.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {

const QString kModule = QStringLiteral("frmComboEditNew");
const QString kCommand = QStringLiteral("ComboDisplay");

} // namespace

// One kind of record the picker serves: the editor it hands over to and where the key goes.
struct frmComboEditNew::Kind {
    const char* caption;       // lower case
    const char* screen;
    const char* feature;
    // Points at the global through which the editor learns its record; 0 stands for a new one.
    std::int32_t* key;
};

namespace {

const frmComboEditNew::Kind kKinds[] = {
    {"patient education resource", "frmptresourcerules", "PatientResources", &gPatientResourceRuleID},
    {"reminder generation rules", "frmRuleHeader", "ReminderGenRules", &gTaskReminderRuleID},
    {"data extract", "frmDataExtract", "DataExtract", &gDataExtractID},
};

// Matches without regard to case, so "Data Extract" from the menu finds "data extract". An unknown
// caption gives nullptr, and OK and New then open no editor.
const frmComboEditNew::Kind* findKind(const QString& caption) {
    const QString lower = caption.toLower();
    for (const auto& k : kKinds)
        if (lower == QLatin1String(k.caption)) return &k;
    return nullptr;
}

} // namespace

frmComboEditNew::frmComboEditNew(QWidget* parent) : Screen(parent) {
    setObjectName(kModule);
    setModal(true);
    lblSelectMessage = createControl<QLabel>("lblSelectMessage");
    lblSelectMessage->setWordWrap(true);
    lblComboLabel = createControl<QLabel>("lblComboLabel");
    cmbSelect = createControl<QComboBox>("cmbSelect");
    cmbSelect->setMinimumContentsLength(35);
    cmbSelect->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cmdOK = createControl<QPushButton>("cmdOK", QStringLiteral("OK"));
    cmdOK->setDefault(true);
    cmdNew = createControl<QPushButton>("cmdNew", QStringLiteral("New"));
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Close"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblSelectMessage);
    layout->addLayout(labelledRow(lblComboLabel, cmbSelect));
    layout->addStretch();
    layout->addLayout(createButtonRow({cmdOK, cmdNew, cmdCancel}));

    connect(cmdOK, &QPushButton::clicked, this, &frmComboEditNew::cmdOK_Click);
    connect(cmdNew, &QPushButton::clicked, this, &frmComboEditNew::cmdNew_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmComboEditNew::cmdCancel_Click);
}

const frmComboEditNew::Kind* frmComboEditNew::kind() const { return findKind(gComboEditCaption); }

// The caption is part of the key, so each kind can have its own help topic, for example
// "frmComboEditNew-Data Extract".
QString frmComboEditNew::helpKey() const { return objectName() + u'-' + gComboEditCaption; }

QVariant frmComboEditNew::BoundText() const {
    return cmbSelect->currentIndex() < 0 ? QVariant() : cmbSelect->currentData();
}

// Does nothing when the set is already closed, because cmdCancel_Click, Form_Unload and loadList
// may each call it in turn.
void frmComboEditNew::closeList() {
    Recordset& rs = DE1().rs(kCommand);
    if (rs.isOpen()) rs.Close();
}

void frmComboEditNew::loadList() {
    closeList();
    cmbSelect->clear();
    // The names are spliced into the statement, so anything but a plain SQL name is refused first.
    const QString& id = CheckedIdentifier(gComboEditIDColumn);
    const QString& desc = CheckedIdentifier(gComboEditDescColumn);
    const QString& table = CheckedIdentifier(gComboEditTable);
    // Every site's rows are listed; a table kept per site tells each row's site.
    const bool perSite =
        DE1().CNN1.exec(QStringLiteral("select 1 from information_schema.columns where table_schema = current_schema() "
                                       "and table_name = lower($1) and column_name = 'orgid'"),
                        {table})
            .rows() > 0;
    DE1().Execute(kCommand, QStringLiteral("select ") + id + QStringLiteral(" as ComboID, ") + desc +
                                QStringLiteral(" as ComboDescr") +
                                (perSite ? QStringLiteral(", OrgID as ComboOrgID ") : QStringLiteral(" ")) +
                                QStringLiteral(" from ") + table + QStringLiteral(" order by ") + desc,
                   {});
    cmbSelect->clear();
    Recordset& rows = DE1().rs(kCommand);
    // A clone walks the rows without moving the command's own position.
    auto walk = rows.Clone();
    // A record set with no rows is at both ends at once; MoveFirst is called only when there is a
    // row to move to.
    if (!walk->bof() || !walk->eof()) walk->MoveFirst();
    for (; !walk->eof(); walk->MoveNext()) {
        const QString text = (*walk)[QStringLiteral("ComboDescr")].toString();
        // The key travels as the item's data, so BoundText can return it whatever text is shown.
        cmbSelect->addItem(perSite ? WithOtherSite(text, (*walk)[QStringLiteral("ComboOrgID")].Value()) : text,
                           (*walk)[QStringLiteral("ComboID")].Value());
    }
    // Adding the first item to a combo box selects it. Clearing the selection makes the user
    // choose, and cmdOK_Click refuses until then.
    cmbSelect->setCurrentIndex(-1);
}

// An empty text or one that is not found gives index -1, so no row is chosen. With equal texts
// findText returns the first.
void frmComboEditNew::selectByText(const QString& text) {
    cmbSelect->setCurrentIndex(text.isEmpty() ? -1 : cmbSelect->findText(text, Qt::MatchExactly));
}

// The editor may have added, changed or deleted rows; the shown text keeps its row when it still exists.
void frmComboEditNew::reloadList() {
    // The text must be read before loadList clears the box. A record whose description was changed
    // in the editor is therefore no longer selected afterwards.
    const QString shown = cmbSelect->currentText();
    loadList();
    selectByText(shown);
}

void frmComboEditNew::Form_Load() {
    RunGuarded(kModule, QStringLiteral("Form_Load"), [this] {
        setWindowTitle(gComboEditCaption + QStringLiteral(" Maintenance"));
        lblSelectMessage->setText(QStringLiteral("Select a ") + gComboEditCaption +
                                  QStringLiteral(" for Record Maintenance"));
        lblComboLabel->setText(gComboEditCaption);
        loadList();
        // gSecurityLevel is shared and may change when another screen opens, so the level this
        // screen was opened with is kept here.
        mSecurityLevel = gSecurityLevel;
        // Level 3 or above is needed to add a record; below that the user can still open existing
        // ones.
        cmdNew->setEnabled(mSecurityLevel >= 3);
    });
}

void frmComboEditNew::cmdNew_Click() {
    RunGuarded(kModule, QStringLiteral("cmdNew_Click"), [this] {
        gTaskReminderRuleID = 0;
        if (const Kind* k = kind()) {
            // Mode and key are set before Call_Form because the editor is told through these
            // globals what to do.
            gFindMode = QStringLiteral("add");
            *k->key = 0;
            Call_Form(QString::fromLatin1(k->screen), false, {}, zeroDateTime(), QString::fromLatin1(k->feature));
        }
        reloadList();
    });
}

void frmComboEditNew::cmdOK_Click() {
    RunGuarded(kModule, QStringLiteral("cmdOK_Click"), [this] {
        // With no row chosen BoundText is Null; a blank key is turned away in the same manner
        // before any global is touched.
        const QVariant chosen = BoundText();
        if (chosen.isNull() || chosen.toString().trimmed().isEmpty()) {
            MsgBox(QStringLiteral("Please make a selection to view or edit."), vbOKOnly, QStringLiteral("Error Message"));
            return;
        }
        if (const Kind* k = kind()) {
            gFindMode = QStringLiteral("edit");
            // Reminder rules follow the shown text, so of two rules with one description the first is opened.
            if (k->key == &gTaskReminderRuleID) selectByText(cmbSelect->currentText());
            *k->key = BoundText().toInt();
            Call_Form(QString::fromLatin1(k->screen), false, {}, zeroDateTime(), QString::fromLatin1(k->feature));
        }
        // Runs after the editor call, even when the caption matched no kind, so the list reflects
        // the table again.
        reloadList();
    });
}

void frmComboEditNew::cmdCancel_Click() {
    RunGuarded(kModule, QStringLiteral("cmdCancel_Click"), [this] {
        closeList();
        Unload();
    });
}

void frmComboEditNew::Form_Unload() {
    RunGuarded(kModule, QStringLiteral("Form_Unload"), [this] { closeList(); });
}

// QDialog passes OK, Cancel and Escape through done, which makes this the place where the record
// set is closed however the dialog ends.
void frmComboEditNew::done(int result) {
    Form_Unload();
    Screen::done(result);
}

void registerComboEditNew() {
    RegisterScreen(kModule, [] { return std::make_unique<frmComboEditNew>(); });
}

} // namespace tavrel
