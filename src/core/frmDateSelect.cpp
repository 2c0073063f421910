/*
 * Lets the user confirm or change the working date and passes the outcome on through globals.
 * ShowModal clears the cancel flag and shows the form; OK checks the date and stores it in
 * gCurrentDate, while Cancel only raises gDateSelectCancelled. The form is shared and does not
 * reset CheckForMaxDate, its labels or its date, so the opener has to set them before each
 * showing.
 */
#include "core/frmDateSelect.h"
#include "core/ConfigItem.h"
#include "data/DateTimes.h"
#include "core/DialogGlobals.h"
#include "core/Globals.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "core/modErrorHandling.h"
#include "platform/UiSeam.h"

#include "core/NullableDateBox.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

bool IsBeyondNoteDateRange(const QDateTime& date, QDateTime& latest) {
    const std::int32_t days = ConfigItemNumber(QStringLiteral("NoteDateRangeDays"));
    latest = GetServerDate().addDays(days);
    // latest is filled in whatever the result. With a setting of 30 and a server date of 1 March
    // it is 31 March, and a date equal to it still passes.
    return date > latest;
}

frmDateSelect::frmDateSelect(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmDateSelect"));
    lblMessage = createControl<QLabel>("lblMessage");
    lblMessage->setWordWrap(true);
    lblDateLabel = createControl<QLabel>("lblDateLabel");
    dtDateSelection = new NullableDateBox(this, QStringLiteral("MM/dd/yyyy"));
    dtDateSelection->setObjectName(QStringLiteral("dtDateSelection"));
    lblDateLabel->setBuddy(dtDateSelection);
    cmdOK = createControl<QPushButton>("cmdOK", QStringLiteral("OK"));
    cmdOK->setDefault(true);
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Cancel and Close"));

    // The date box keeps its own width; the spare width stays to its right.
    auto* date = new QHBoxLayout;
    date->addWidget(lblDateLabel);
    date->addWidget(dtDateSelection);
    date->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblMessage);
    layout->addLayout(date);
    layout->addStretch();
    layout->addLayout(createButtonRow({cmdOK, cmdCancel}));
    setMinimumWidth(380);

    connect(cmdOK, &QPushButton::clicked, this, &frmDateSelect::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmDateSelect::cmdCancel_Click);
}

frmDateSelect& frmDateSelect::instance() {
    // Becomes null if the form is destroyed, and the next call then makes a new one.
    static QPointer<frmDateSelect> shared;
    if (!shared) shared = new frmDateSelect;
    return *shared;
}

int frmDateSelect::ShowModal() {
    Form_Load();
    return ui().ShowModal(*this);
}

void frmDateSelect::Form_Load() { gDateSelectCancelled = false; }

void frmDateSelect::cmdOK_Click() {
    // Each return leaves only the lambda and so keeps the form open for another try. gCurrentDate
    // changes only after the checks have passed.
    RunGuarded(objectName(), QStringLiteral("cmdOK_Click"), [this] {
        if (!dtDateSelection->reportInvalidText()) return;
        if (!dtDateSelection->date().isValid()) {
            MsgBox(QStringLiteral("Please make a date selection."), vbOKOnly, QStringLiteral("Error Message"));
            return;
        }
        const QDateTime chosen = makeDateTime(dtDateSelection->date());
        QDateTime latest;
        // With CheckForMaxDate off, the setting and the server date are not read at all.
        if (CheckForMaxDate && IsBeyondNoteDateRange(chosen, latest)) {
            MsgBox(QStringLiteral("You cannot set the working date past ") + VbText(latest) + QStringLiteral("."), vbOKOnly,
                   QStringLiteral("Working Date Outside Allowable Range"));
            return;
        }
        gCurrentDate = chosen;
        Unload();
    });
}

void frmDateSelect::cmdCancel_Click() {
    // Set before Unload so that the opener finds it when ShowModal returns; gCurrentDate keeps its
    // earlier value.
    gDateSelectCancelled = true;
    Unload();
}

} // namespace tavrel
