/*
 * Offers the utilities that OfferedUtilities returns as a one-click list and passes the chosen one
 * to RunUtility. The constructor leaves the list empty, so BuildList has to run before there is
 * anything to choose. A click and the Enter key both end in mnuUtil_Click, which closes the list
 * before the utility starts.
 */
#include "shell/frmUtilities.h"

#include "shell/modUtilities.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

frmUtilities::frmUtilities(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmUtilities"));
    setWindowTitle(QStringLiteral("Utilities"));
    mnuUtil = createControl<QListWidget>("mnuUtil");
    mnuUtil->setSelectionMode(QAbstractItemView::SingleSelection);
    cmdClose = createControl<QPushButton>("cmdClose", QStringLiteral("Close"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mnuUtil, 1);
    layout->addLayout(createButtonRow({cmdClose}));
    resize(420, 200);

    // One click chooses, as in a menu.
    connect(mnuUtil, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { mnuUtil_Click(mnuUtil->row(item) + 1); });
    connect(cmdClose, &QPushButton::clicked, this, &frmUtilities::cmdClose_Click);
}

int frmUtilities::BuildList() {
    mnuUtil->clear();
    for (const UtilityItem& utility : OfferedUtilities()) {
        auto* item = new QListWidgetItem(utility.caption, mnuUtil);
        item->setData(Qt::UserRole, utility.tag);
    }
    // The preselected first row lets Enter run a utility without a click.
    if (mnuUtil->count() > 0) mnuUtil->setCurrentRow(0);
    return mnuUtil->count();
}

void frmUtilities::mnuUtil_Click(int Index) {
    // Index counts from 1 and rows from 0, so Index 1 reads row 0; an Index outside the list gives
    // no item and does nothing.
    const QListWidgetItem* item = mnuUtil->item(Index - 1);
    if (!item) return;
    const QString feature = item->data(Qt::UserRole).toString();
    // The list is out of date once a utility has run.
    Unload(QDialog::Accepted);
    RunUtility(feature, parentWidget());
}

void frmUtilities::cmdClose_Click() { Unload(); }

void frmUtilities::keyPressEvent(QKeyEvent* event) {
    // Without a current row the key goes on to Screen.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && mnuUtil->currentRow() >= 0) {
        mnuUtil_Click(mnuUtil->currentRow() + 1);
        return;
    }
    Screen::keyPressEvent(event);
}

} // namespace tavrel
