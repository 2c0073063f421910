/*
 * Reports an unexpected error from the gErr globals and then ends the program. Form_Load puts the
 * globals into the labels, and Form_Unload logs them and calls EndProgram. The buttons call
 * neither of these: OK only ends the dialog, and printing leaves it open. The globals must
 * therefore be set before Form_Load and stay unchanged until Form_Unload has logged them.
 */
#include "core/frmErrorDisplay.h"
#include "core/Globals.h"
#include "core/CriticalErrorLog.h"
#include "data/modDBFunctions.h"
#include "platform/Printing.h"
#include "platform/UiSeam.h"

#include "Version.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {
// Version numbers 2, 5 and 14 would give "Version 2.5.14".
QString versionText() {
    return QStringLiteral("Version %1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionRevision);
}
// Shared by the label and the fallback message in Form_Load, so both name the same form, procedure
// and version.
QString placeText() {
    return QStringLiteral("Form Name: ") + gErrModule + QStringLiteral("   ") + QStringLiteral("Procedure Name: ") +
           gErrProcedure + QStringLiteral("   ") + versionText();
}
} // namespace

frmErrorDisplay::frmErrorDisplay(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmErrorDisplay"));
    setWindowTitle(QStringLiteral("Critical Error Message Display"));
    setModal(true);
    Label1 = new QLabel(QStringLiteral("AN UNEXPECTED ERROR HAS OCCURRED."), this);
    QFont heading = Label1->font();
    heading.setBold(true);
    heading.setPointSize(heading.pointSize() + 2);
    Label1->setFont(heading);
    lblErrorText = new QLabel(this);
    lblErrorText->setWordWrap(true);
    // The user can select the error text with the mouse and copy it into a report.
    lblErrorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblAppVersion = new QLabel(this);
    lblAppVersion->setWordWrap(true);
    lblContact = new QLabel(QStringLiteral("Please contact Corvanta Technical Support and report this error.  When you press "
                                           "OK the application will close"),
                            this);
    lblContact->setWordWrap(true);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setDefault(true);
    cmdPrint = new QPushButton(QStringLiteral("Print this Screen"), this);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdPrint);
    buttons->addWidget(cmdOK);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(lblErrorText);
    layout->addWidget(lblAppVersion);
    layout->addWidget(lblContact);
    layout->addLayout(buttons);
    setMinimumWidth(520);

    connect(cmdOK, &QPushButton::clicked, this, &frmErrorDisplay::cmdOK_Click);
    connect(cmdPrint, &QPushButton::clicked, this, &frmErrorDisplay::cmdPrint_Click);
}

void frmErrorDisplay::Form_Load() {
    try {
        lblErrorText->setText(QStringLiteral("Error Number: ") + gErrNumber + QStringLiteral("\n\n") + gErrDescription +
                              QStringLiteral("   CurrentInfantID: ") + QString::number(gCurrentPatientID));
        lblAppVersion->setText(placeText());
    } catch (const std::exception& e) {
        // If filling the labels fails, a message box shows the original error together with the
        // new one, so the first is not lost.
        MsgBox(QStringLiteral("Error Loading frmErrorDisplay.  Error passed in was: ") + QStringLiteral("\r\n\r\n") +
               gErrDescription + QStringLiteral("   CurrentInfantID: ") + QString::number(gCurrentPatientID) +
               QStringLiteral("\r\n\r\n") + placeText() + QStringLiteral("\r\n\r\n") +
               QStringLiteral("The Error Encountered loading frmErrorDisplay was: Error 51: ") + QString::fromLocal8Bit(e.what()));
    }
}

void frmErrorDisplay::Form_Unload() {
    // Logging has to come before EndProgram, while the program is still running.
    LogCriticalError(gErrNumber, gErrDescription, gErrModule, gErrProcedure);
    EndProgram();
}

// Ends the modal loop only; logging and shutdown belong to Form_Unload.
void frmErrorDisplay::cmdOK_Click() { accept(); }

void frmErrorDisplay::cmdPrint_Click() { PrintWindow(*this); }

} // namespace tavrel
