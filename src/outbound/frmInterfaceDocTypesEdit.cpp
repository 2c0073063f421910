/*
 * Lets the user edit the send settings of a single document type: whether it may be sent, its ID,
 * and a header and footer format with %name% placeholders. The form holds no row of its own; it
 * works on the InterfaceDocTypes recordset in DE1, which must be open on exactly one row before
 * Form_Load runs. Form_Load copies that row into the controls, activation and the check boxes
 * decide which controls are usable, and nothing goes back into the recordset until cmdOK_Click.
 * Saving compares the row's original and new values, and that one comparison decides whether
 * anything is written and supplies the audit text.
 */
#include "outbound/frmInterfaceDocTypesEdit.h"

#include "core/AccessLevels.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "core/modAuditRoutines.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/TransactionScope.h"
#include "data/modDBFunctions.h"
#include "inbound/frmInterfaceFileViewer.h"
#include "interfaces/modFormatParameters.h"
#include "platform/UiSeam.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {

// Serves both as the name of the recordset in DE1 and as the TableName written to the audit row.
const QString kTypes = QStringLiteral("InterfaceDocTypes");

// Hands out the shared recordset by reference, so a field assigned here stays as a pending edit
// after the form is gone unless it is updated or cancelled.
Recordset& types() { return DE1().rs(kTypes); }

// Every non-zero number counts as set, so a stored -1 checks a box just as 1 does.
bool flag(const QVariant& value) { return NullToLong(value) != 0; }

// The type's own audit texts: the key as "DocTypeID:  2   ", and the three
// send flags, stored as numbers, listed as "True"/"False" (Null reads "False").
AuditChangeTexts docTypeAuditTexts(Recordset& rs) {
    // Only these columns are worded as True or False; a numeric column missing from the list shows
    // its plain value in the audit text.
    static const QStringList flags{QStringLiteral("Enabled"), QStringLiteral("HeaderEnabled"), QStringLiteral("FooterEnabled")};
    AuditChangeTexts texts;
    // Goes through whatever fields the recordset holds, so a column added to its query is audited
    // without a change here.
    for (int i = 0; i < rs.FieldCount(); ++i) {
        Field f = rs.field(i);
        const QString name = f.Name();
        // The key identifies the row and goes into the two key texts; the continue keeps it out of
        // the list of changes.
        if (name.compare(QLatin1String("DocTypeID"), Qt::CaseInsensitive) == 0) {
            const QString key = AuditValueText(f.Value(), false);
            texts.tableKey += key;
            texts.tableKeyLiterals += name + QStringLiteral(":  ") + key + QStringLiteral("   ");
            continue;
        }
        const QVariant before = f.OriginalValue(), after = f.Value();
        const bool beforeNull = before.isNull(), afterNull = after.isNull();
        // Two Nulls or two equal values are no change. Null against a value is one, so clearing a
        // box that held a format is recorded.
        if (beforeNull == afterNull && (beforeNull || before == after)) continue;
        const bool isFlag = flags.contains(name, Qt::CaseInsensitive);
        auto text = [isFlag](const QVariant& v) {
            if (!isFlag) return AuditValueText(v, false);
            return !v.isNull() && flag(v) ? QStringLiteral("True") : QStringLiteral("False");
        };
        // Each change adds name, old text and new text, each followed by the separator. Enabled
        // going from 1 to 0 adds Enabled, True, False in that order. With no changes the text
        // stays empty, which cmdOK_Click relies on.
        texts.listChanges += name + kAuditSeparator + text(before) + kAuditSeparator + text(after) + kAuditSeparator;
    }
    return texts;
}

} // namespace

// Builds the controls, their layout and the connections only; values arrive in Form_Load and the
// enabled states at activation.
frmInterfaceDocTypesEdit::frmInterfaceDocTypesEdit(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmInterfaceDocTypesEdit"));
    setWindowTitle(QStringLiteral("Edit Document Type"));
    txtNoteType = createControl<QLineEdit>("txtNoteType");
    txtNoteType->setReadOnly(true);
    txtNoteType->setFocusPolicy(Qt::NoFocus);
    txtNoteType->setFrame(false);
    chkSendEnabled = createControl<QCheckBox>("chkSendEnabled", QStringLiteral("Allowed to Send through Interface"));
    txtDocTypeID = createControl<QLineEdit>("txtDocTypeID");
    chkIncludeHeader = createControl<QCheckBox>("chkIncludeHeader", QStringLiteral("Include Header"));
    txtHeaderFormat = createControl<QLineEdit>("txtHeaderFormat");
    cmbHeaderVar = createControl<QComboBox>("cmbHeaderVar");
    cmdAddToHeader = createControl<QPushButton>("cmdAddToHeader", QStringLiteral("Insert"));
    cmdTestHeader = createControl<QPushButton>("cmdTestHeader", QStringLiteral("Test"));
    chkIncludeFooter = createControl<QCheckBox>("chkIncludeFooter", QStringLiteral("Include Footer"));
    txtFooterFormat = createControl<QLineEdit>("txtFooterFormat");
    cmbFooterVar = createControl<QComboBox>("cmbFooterVar");
    cmdAddToFooter = createControl<QPushButton>("cmdAddToFooter", QStringLiteral("Insert"));
    cmdTestFooter = createControl<QPushButton>("cmdTestFooter", QStringLiteral("Test"));
    cmdOK = createControl<QPushButton>("cmdOK", QStringLiteral("Save and Close"));
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Cancel and Close"));

    auto* grid = new QGridLayout;
    addLabelledRow(grid, 0, new QLabel(QStringLiteral("Document Type:"), this), txtNoteType);
    grid->addWidget(chkSendEnabled, 1, 1);
    addLabelledRow(grid, 2, new QLabel(QStringLiteral("Document Type ID:"), this), txtDocTypeID);
    grid->addWidget(chkIncludeHeader, 3, 1);
    addLabelledRow(grid, 4, new QLabel(QStringLiteral("Header Format:"), this), txtHeaderFormat);
    auto* headerTools = new QHBoxLayout;
    headerTools->addWidget(cmbHeaderVar, 1);
    headerTools->addWidget(cmdAddToHeader);
    headerTools->addWidget(cmdTestHeader);
    grid->addLayout(headerTools, 5, 1);
    grid->addWidget(chkIncludeFooter, 6, 1);
    addLabelledRow(grid, 7, new QLabel(QStringLiteral("Footer Format:"), this), txtFooterFormat);
    auto* footerTools = new QHBoxLayout;
    footerTools->addWidget(cmbFooterVar, 1);
    footerTools->addWidget(cmdAddToFooter);
    footerTools->addWidget(cmdTestFooter);
    grid->addLayout(footerTools, 8, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(createButtonRow({cmdOK, cmdCancel}));
    resize(640, 320);

    // The clicked signal answers to the user alone, so the setChecked calls in Form_Load do not
    // run EnableControls; Form_Activate does that once the form is shown.
    for (QCheckBox* box : {chkSendEnabled, chkIncludeHeader, chkIncludeFooter})
        connect(box, &QCheckBox::clicked, this, &frmInterfaceDocTypesEdit::EnableControls);
    connect(cmdAddToHeader, &QPushButton::clicked, this, &frmInterfaceDocTypesEdit::cmdAddToHeader_Click);
    connect(cmdAddToFooter, &QPushButton::clicked, this, &frmInterfaceDocTypesEdit::cmdAddToFooter_Click);
    connect(cmdTestHeader, &QPushButton::clicked, this, &frmInterfaceDocTypesEdit::cmdTestHeader_Click);
    connect(cmdTestFooter, &QPushButton::clicked, this, &frmInterfaceDocTypesEdit::cmdTestFooter_Click);
    ConnectWriting(*cmdOK, *this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this,
            [this] { RunGuarded(objectName(), QStringLiteral("cmdCancel_Click"), [this] { cmdCancel_Click(); }); });
}

// Picks the parameter set: 1 for a row whose NoteTypeID is FS, otherwise 0. mValid is tested first
// so that no field is read without a row, which means Form_Load must set it before calling this.
// The name lists and the samples both use the result, so a sample is made with the same kind as
// the names on offer.
std::int32_t frmInterfaceDocTypesEdit::parameterKind() const {
    Recordset& rs = types();
    return mValid && NullToString(rs[QStringLiteral("NoteTypeID")].Value()) == QLatin1String("FS") ? 1 : 0;
}

void frmInterfaceDocTypesEdit::Form_Load() {
    Recordset& rs = types();
    // Anything but exactly one row makes the form invalid. The boxes then stay empty, and
    // Form_Activate tells the user and closes.
    mValid = rs.isOpen() && rs.RecordCount() == 1;
    if (mValid) {
        rs.MoveFirst();
        txtNoteType->setText(NullToString(rs[QStringLiteral("DocTypeDesc")].Value()));
        chkSendEnabled->setChecked(flag(rs[QStringLiteral("Enabled")].Value()));
        txtDocTypeID->setText(NullToString(rs[QStringLiteral("DocTypeCode")].Value()));
        chkIncludeHeader->setChecked(flag(rs[QStringLiteral("HeaderEnabled")].Value()));
        txtHeaderFormat->setText(NullToString(rs[QStringLiteral("HeaderTemplate")].Value()));
        chkIncludeFooter->setChecked(flag(rs[QStringLiteral("FooterEnabled")].Value()));
        txtFooterFormat->setText(NullToString(rs[QStringLiteral("FooterTemplate")].Value()));
    }
    // mTokens runs parallel to both combo boxes: entry i is the text to insert for item i. All
    // three are cleared and filled together, because insertToken looks the token up by the combo's
    // index.
    mTokens.clear();
    cmbHeaderVar->clear();
    cmbFooterVar->clear();
    const std::unique_ptr<Recordset> parameters = Get_Format_Parameters(parameterKind(), true);
    if (parameters && parameters->isOpen()) {
        for (parameters->MoveFirst(); !parameters->eof(); parameters->MoveNext()) {
            const QString name = NullToString((*parameters)[QStringLiteral("Parameter")].Value());
            // The lists show the bare name while the format receives it between percent signs: ABC
            // is listed, %ABC% is inserted.
            mTokens << u'%' + name + u'%';
            cmbHeaderVar->addItem(name);
            cmbFooterVar->addItem(name);
        }
    }
    // With no parameters the index is -1, which insertToken takes as nothing to insert.
    cmbHeaderVar->setCurrentIndex(mTokens.isEmpty() ? -1 : 0);
    cmbFooterVar->setCurrentIndex(mTokens.isEmpty() ? -1 : 0);
}

// The base class handles the event first, since Form_Activate may unload the form; its answer is
// what gets returned. Form_Activate runs on showing and again whenever the window becomes active,
// so it must bear repeating.
bool frmInterfaceDocTypesEdit::event(QEvent* e) {
    const bool handled = Screen::event(e);
    if (e->type() == QEvent::Show || e->type() == QEvent::WindowActivate) Form_Activate();
    return handled;
}

void frmInterfaceDocTypesEdit::Form_Activate() {
    // Showing and activating can both arrive for one opening, and activation can also come while
    // the form closes. These tests keep the message and the second Unload away from a form that is
    // closing, finished or hidden.
    if (isUnloading() || result() != 0 || !isVisible()) return;
    if (!mValid) {
        for (QWidget* w : std::initializer_list<QWidget*>{chkSendEnabled, txtDocTypeID, chkIncludeHeader, txtHeaderFormat,
                                                          chkIncludeFooter, txtFooterFormat, cmbHeaderVar, cmbFooterVar,
                                                          cmdAddToHeader, cmdAddToFooter})
            w->setEnabled(false);
        MsgBox(QStringLiteral("The Document Type is invalid.  This should not have happened.  Please contact Corvanta "
                              "for support."));
        Unload();
        return;
    }
    EnableControls();
}

// Works in two levels: the send box governs everything below it, then the header and footer boxes
// each govern their own format, list and buttons. With sending and header on and footer off, the
// header controls and both include boxes are usable, but the footer format is not. Disabling
// leaves the text alone, and cmdOK_Click stores it all the same, so switching sending off does not
// lose a format.
void frmInterfaceDocTypesEdit::EnableControls() {
    for (QWidget* w : std::initializer_list<QWidget*>{txtDocTypeID, chkIncludeHeader, txtHeaderFormat, chkIncludeFooter,
                                                      txtFooterFormat, cmbHeaderVar, cmbFooterVar, cmdAddToHeader,
                                                      cmdAddToFooter})
        w->setEnabled(false);
    // Stays usable in every case, as it is the only way to switch the rest back on.
    chkSendEnabled->setEnabled(true);
    // The Test buttons keep their state while sending is off, so stored formats can still be tried.
    if (!chkSendEnabled->isChecked()) return;
    txtDocTypeID->setEnabled(true);
    chkIncludeHeader->setEnabled(true);
    chkIncludeFooter->setEnabled(true);
    const bool header = chkIncludeHeader->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{txtHeaderFormat, cmbHeaderVar, cmdAddToHeader, cmdTestHeader})
        w->setEnabled(header);
    const bool footer = chkIncludeFooter->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{txtFooterFormat, cmbFooterVar, cmdAddToFooter, cmdTestFooter})
        w->setEnabled(footer);
}

// Puts the chosen token in place of the selection, or at the cursor if nothing is selected. With
// AB in the box, the cursor at 1 and the token %X%, the text becomes A%X%B and the cursor goes to
// 4.
void frmInterfaceDocTypesEdit::insertToken(QLineEdit* format, const QComboBox* names) {
    const int chosen = names->currentIndex();
    if (chosen < 0 || chosen >= mTokens.size()) return;
    const QString token = mTokens.at(chosen);
    const QString text = format->text();
    const int start = format->hasSelectedText() ? format->selectionStart() : format->cursorPosition();
    const int length = format->hasSelectedText() ? int(format->selectedText().size()) : 0;
    format->setText(text.left(start) + token + text.mid(start + length));
    format->setFocus();
    // setText leaves the cursor at the end, so it is put back just behind the token, where typing
    // or a further insert should continue.
    format->setCursorPosition(start + int(token.size()));
}

void frmInterfaceDocTypesEdit::cmdAddToHeader_Click() { insertToken(txtHeaderFormat, cmbHeaderVar); }
void frmInterfaceDocTypesEdit::cmdAddToFooter_Click() { insertToken(txtFooterFormat, cmbFooterVar); }

// Builds the sample from the text in the box, not from the stored row, so a format can be tried
// before it is saved.
void frmInterfaceDocTypesEdit::showSample(const QLineEdit* format, const QString& caption) {
    frmInterfaceFileViewer viewer;
    viewer.txtMsg->setPlainText(Generate_Sample(format->text(), parameterKind(), false));
    viewer.setWindowTitle(caption);
    ui().ShowModal(viewer);
}

void frmInterfaceDocTypesEdit::cmdTestHeader_Click() {
    showSample(txtHeaderFormat, QStringLiteral("Header Text For ") + txtNoteType->text());
}

void frmInterfaceDocTypesEdit::cmdTestFooter_Click() {
    showSample(txtFooterFormat, QStringLiteral("Footer Text For ") + txtNoteType->text() + u's');
}

// Writes all six settings into the recordset first and lets the comparison find what really
// changed. Only then come the stamps, the audit row and the update.
void frmInterfaceDocTypesEdit::cmdOK_Click() {
    try {
        Recordset& rs = types();
        // An emptied box is stored as Null rather than as an empty string, so a column that was
        // Null and is still empty does not count as changed.
        const auto orNull = [](const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); };
        rs[QStringLiteral("Enabled")] = chkSendEnabled->isChecked() ? 1 : 0;
        rs[QStringLiteral("DocTypeCode")] = orNull(txtDocTypeID->text());
        rs[QStringLiteral("HeaderEnabled")] = chkIncludeHeader->isChecked() ? 1 : 0;
        rs[QStringLiteral("HeaderTemplate")] = orNull(txtHeaderFormat->text());
        rs[QStringLiteral("FooterEnabled")] = chkIncludeFooter->isChecked() ? 1 : 0;
        rs[QStringLiteral("FooterTemplate")] = orNull(txtFooterFormat->text());
        // Saved as read: no stamp moves and no audit row is written.
        if (docTypeAuditTexts(rs).listChanges.trimmed().isEmpty()) {
            // The assignments above may have opened an edit even though no value differs; it is
            // dropped so that the shared recordset is not left with one pending.
            if (rs.EditMode() != adEditNone) rs.CancelUpdate();
            Unload(QDialog::Accepted);
            return;
        }
        // The stamps are set only after the test for changes. Set earlier, the new time would
        // itself count as a change and every save would write.
        rs[QStringLiteral("UpdatedBy")] = orNull(gUserID);
        rs[QStringLiteral("UpdatedOn")] = GetServerDateTime();
        // The audit row stands or falls with the change it records.
        TransactionScope transaction(DE1().CNN1, QStringLiteral("frmInterfaceDocTypesEdit"));
        if (gAuditTrailOn) {
            // Built a second time because the stamps now differ too and belong in the recorded
            // changes. This has to come before rs.Update, while the original values can still be
            // told from the new ones.
            const AuditChangeTexts texts = docTypeAuditTexts(rs);
            if (!texts.listChanges.trimmed().isEmpty()) {
                Recordset& audit = AddAuditTrailRow();
                audit[QStringLiteral("TableName")] = kTypes;
                audit[QStringLiteral("updateDateTime")] = GetServerDateTime();
                audit[QStringLiteral("UpdateUser")] = orNull(gUserID);
                audit[QStringLiteral("UpdateType")] = QStringLiteral("Chg");
                audit[QStringLiteral("listchanges")] = texts.listChanges;
                audit[QStringLiteral("tableKey")] = texts.tableKey;
                audit[QStringLiteral("TableKeyLiterals")] = texts.tableKeyLiterals;
                audit.Update();
            }
        }
        rs.Update();
        // Reached only when the audit row, if there is one, and the type have both been written;
        // an error in either leaves the scope without a commit.
        transaction.commit();
    } catch (const RuntimeError& e) {
        // Told of a change made elsewhere (the work already rolled back): the
        // type is read again as stored, the typing kept in the boxes, so that
        // the next OK stores it over that change.
        if (IsChangedElsewhereError(e)) {
            Recordset& rs = types();
            if (rs.isOpen()) rs.Requery();
        }
        ShowCriticalError(e, objectName(), QStringLiteral("cmdOK_Click"));
    }
    Unload(QDialog::Accepted);
}

// Typing lives only in the controls until OK, so there is normally nothing to undo; an edit still
// pending on the shared recordset is dropped. Unload stands after the catch, so the form closes
// even when cancelling the edit fails.
void frmInterfaceDocTypesEdit::cmdCancel_Click() {
    try {
        Recordset& rs = types();
        if (rs.isOpen() && rs.EditMode() != adEditNone) rs.CancelUpdate();
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, objectName(), QStringLiteral("cmdCancel_Click"));
    }
    Unload();
}

} // namespace tavrel
