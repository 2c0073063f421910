/*
 * Shows the database server's time in a label and reads it again on each timer tick. ShowModal
 * calls Form_Load, which takes the first reading and starts the timer. Both the load and the ticks
 * go through showServerClock, which stops the timer on an error and passes the error on to
 * RunGuarded.
 */
#include "core/frmServerDateTime.h"
#include "data/modDBFunctions.h"
#include "core/modErrorHandling.h"
#include "platform/UiSeam.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tavrel {

frmServerDateTime::frmServerDateTime(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmServerDateTime"));
    setWindowTitle(QStringLiteral("Database Server Date and Time"));
    lblDateTime = createControl<QLabel>("lblDateTime");
    lblDateTime->setAlignment(Qt::AlignCenter);
    cmdClose = createControl<QPushButton>("cmdClose", QStringLiteral("Close"));
    cmdClose->setDefault(true);
    tmrTick = createControl<QTimer>("tmrTick");
    // In milliseconds: 1000 / 333 gives about three readings a second, each one a
    // GetServerDateTime call.
    tmrTick->setInterval(333);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblDateTime);
    layout->addLayout(createButtonRow({cmdClose}));
    setMinimumWidth(420);

    connect(cmdClose, &QPushButton::clicked, this, &frmServerDateTime::cmdClose_Click);
    connect(tmrTick, &QTimer::timeout, this, &frmServerDateTime::tmrTick_Timer);
}

frmServerDateTime& frmServerDateTime::instance() {
    static QPointer<frmServerDateTime> shared;
    if (!shared) shared = new frmServerDateTime;
    return *shared;
}

int frmServerDateTime::ShowModal() {
    Form_Load();
    return ui().ShowModal(*this);
}

void frmServerDateTime::Form_Load() {
    // Read once here, so that the label need not wait 333 ms for the first tick.
    showServerClock(QStringLiteral("Form_Load"));
    tmrTick->start();
}

void frmServerDateTime::tmrTick_Timer() { showServerClock(QStringLiteral("tmrTick_Timer")); }

void frmServerDateTime::cmdClose_Click() {
    // The shared object can outlive the close, so the timer is stopped explicitly.
    tmrTick->stop();
    Unload();
}

// The procedure argument tells RunGuarded which caller the reading was made for.
void frmServerDateTime::showServerClock(const QString& procedure) {
    RunGuarded(objectName(), procedure, [this] {
        try {
            lblDateTime->setText(QStringLiteral("Database Server Date and Time: ") +
                                 GetServerDateTime().toString(QStringLiteral("MM/dd/yyyy HH:mm:ss")));
        } catch (...) {
            // No further ticks while the error display is up.
            tmrTick->stop();
            // Rethrown so that RunGuarded still sees the failure.
            throw;
        }
    });
}

} // namespace tavrel
