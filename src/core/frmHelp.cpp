/*
 * Keeps one shared, read-only help window behind a guarded pointer: instance() builds it on
 * demand, and Form_Unload, tied to the dialog's finished signal, lets it go. The opener fills
 * txtHelp itself.
 */
#include "core/frmHelp.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {
QPointer<frmHelp>& sharedHelpWindow() {
    static QPointer<frmHelp> window;
    return window;
}
} // namespace

frmHelp::frmHelp(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmHelp"));
    setWindowTitle(QStringLiteral("Help"));

    txtHelp = createControl<QPlainTextEdit>("txtHelp");
    txtHelp->setReadOnly(true);

    cmdClose = createControl<QPushButton>("cmdClose", QStringLiteral("Close"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(createHelpButton());
    buttons->addStretch();
    buttons->addWidget(cmdClose);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(txtHelp);
    layout->addLayout(buttons);
    resize(480, 320);

    connect(cmdClose, &QPushButton::clicked, this, &frmHelp::cmdClose_Click);
    connect(this, &QDialog::finished, this, &frmHelp::Form_Unload);
}

frmHelp& frmHelp::instance() {
    QPointer<frmHelp>& window = sharedHelpWindow();
    if (!window) window = new frmHelp;
    return *window;
}

bool frmHelp::isLoaded() { return !sharedHelpWindow().isNull(); }

void frmHelp::cmdClose_Click() { Unload(); }

void frmHelp::Form_Unload() {
    // A window built directly through the constructor is not the shared one and stays with its
    // owner.
    if (sharedHelpWindow() != this) return;
    // Cleared before the delayed delete, so instance() can build a new window at once; the delete
    // waits because this slot runs inside the window's own signal.
    sharedHelpWindow().clear();
    deleteLater();
}

} // namespace tavrel
