/*
 * Passes one line of text between an opener and the user through gTextEntryText. Form_Load copies
 * the preset into the box, OK writes the box back and Cancel writes kTextEntryCancelled. OK,
 * Cancel and the window frame each end in clearEntry, since the shared dialog is used again for
 * the next entry.
 */
#include "core/frmTextEntry.h"
#include "core/DialogGlobals.h"
#include "platform/UiSeam.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

frmTextEntry::frmTextEntry(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmTextEntry"));
    setWindowTitle(QStringLiteral("Tavrel"));
    lblText = createControl<QLabel>("lblText");
    lblText->setWordWrap(true);
    txtText = createControl<QLineEdit>("txtText");
    lblText->setBuddy(txtText);
    cmdOK = createControl<QPushButton>("cmdOK", QStringLiteral("OK"));
    cmdOK->setDefault(true);
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Cancel and Close"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblText);
    layout->addWidget(txtText);
    layout->addStretch();
    layout->addLayout(createButtonRow({cmdOK, cmdCancel}));
    setMinimumWidth(380);

    connect(cmdOK, &QPushButton::clicked, this, &frmTextEntry::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmTextEntry::cmdCancel_Click);
}

frmTextEntry& frmTextEntry::instance() {
    static QPointer<frmTextEntry> shared;
    if (!shared) shared = new frmTextEntry;
    return *shared;
}

int frmTextEntry::ShowModal() {
    // The preset is loaded on each call, so gTextEntryText must be set before ShowModal.
    Form_Load();
    return ui().ShowModal(*this);
}

void frmTextEntry::Form_Load() { txtText->setText(gTextEntryText); }

void frmTextEntry::cmdOK_Click() {
    // Taken before Unload and clearEntry, because a close event also empties the box.
    gTextEntryText = txtText->text();
    Unload();
    clearEntry();
}

void frmTextEntry::cmdCancel_Click() {
    gTextEntryText = kTextEntryCancelled;
    Unload();
    clearEntry();
}

// The window frame closes the entry and leaves gTextEntryText as preset.
void frmTextEntry::closeEvent(QCloseEvent* event) {
    event->accept();
    clearEntry();
}

void frmTextEntry::clearEntry() {
    txtText->clear();
    // Undoes a password echo set by the opener, so the next entry shows its text again.
    txtText->setEchoMode(QLineEdit::Normal);
}

} // namespace tavrel
