/*
 * Shows a text to be agreed to and reports how the user left it. ShowDialog copies DisclaimerText
 * into the label, runs the form modally and returns mAnswer, which the two button handlers set
 * before unloading.
 */
#include "core/frmDisclaimer.h"
#include "platform/UiSeam.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

frmDisclaimer::frmDisclaimer(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmDisclaimer"));
    setWindowTitle(QStringLiteral("Disclaimer"));
    lblDisclaimer = createControl<QLabel>("lblDisclaimer");
    lblDisclaimer->setWordWrap(true);
    lblDisclaimer->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    cmdOK = createControl<QPushButton>("cmdOK", QStringLiteral("I Agree!"));
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Cancel"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblDisclaimer, 1);
    layout->addLayout(createButtonRow({cmdOK, cmdCancel}));
    setMinimumWidth(480);

    connect(cmdOK, &QPushButton::clicked, this, &frmDisclaimer::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmDisclaimer::cmdCancel_Click);
}

std::int32_t frmDisclaimer::ShowDialog() {
    Form_Load();
    ui().ShowModal(*this);
    // Still 0 when neither button was pressed. Nothing sets mAnswer back, so a second ShowDialog
    // on the same object could return the earlier answer.
    return mAnswer;
}

void frmDisclaimer::Form_Load() { lblDisclaimer->setText(DisclaimerText); }

void frmDisclaimer::cmdOK_Click() {
    mAnswer = 1;
    Unload();
}

void frmDisclaimer::cmdCancel_Click() {
    mAnswer = 2;
    Unload();
}

// The window frame closes the disclaimer without an answer.
void frmDisclaimer::closeEvent(QCloseEvent* event) { event->accept(); }

} // namespace tavrel
