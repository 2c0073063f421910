#include "core/Screen.h"
#include "data/Recordset.h"
#include "core/modErrorHandling.h"
#include "core/modHelp.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace tavrel {

Screen::Screen(QWidget* parent) : QDialog(parent) {
    setModal(true);
    // A screen can be made as large as its screen; its lists and grids take the room.
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setSizeGripEnabled(true);
}

void Screen::Unload(int result) {
    // Closed before it was ever shown: its load found nothing to show, and the
    // dispatcher leaves it unshown.
    if (!isVisible()) setProperty("tavrelClosedUnshown", true);
    mClosingByCode = true;
    done(result);
    mClosingByCode = false;
}

void Screen::UnloadAfterEvent(int result) {
    // Dropped with the screen when it is gone first.
    QMetaObject::invokeMethod(this, [this, result] { Unload(result); }, Qt::QueuedConnection);
}

QPushButton* Screen::createHelpButton() {
    if (!cmdHelp) {
        cmdHelp = new QPushButton(QStringLiteral("?"), this);
        cmdHelp->setObjectName(QStringLiteral("cmdHelp"));
        cmdHelp->setToolTip(QStringLiteral("Help"));
        cmdHelp->setAutoDefault(false);
        connect(cmdHelp, &QPushButton::clicked, this, [this] { cmdHelp_Click(); });
    }
    return cmdHelp;
}

QHBoxLayout* Screen::createButtonRow(std::initializer_list<QWidget*> buttons) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (QWidget* button : buttons) row->addWidget(button);
    row->addWidget(createHelpButton());
    return row;
}

QHBoxLayout* Screen::labelledRow(QLabel* caption, QWidget* input) {
    caption->setBuddy(input);
    auto* row = new QHBoxLayout;
    row->addWidget(caption);
    row->addWidget(input, 1);
    return row;
}

void Screen::addLabelledRow(QGridLayout* grid, int row, QLabel* caption, QWidget* input) {
    caption->setBuddy(input);
    grid->addWidget(caption, row, 0);
    grid->addWidget(input, row, 1);
}

void Screen::fillCombo(QComboBox* combo, Recordset& rows, const QString& listField, const QString& boundColumn) {
    combo->clear();
    if (rows.isOpen()) {
        // A clone walks the rows without moving the command's own position.
        auto walk = rows.Clone();
        if (!walk->bof() || !walk->eof()) walk->MoveFirst();
        for (; !walk->eof(); walk->MoveNext())
            combo->addItem((*walk)[listField].toString(), (*walk)[boundColumn].Value());
    }
    combo->setCurrentIndex(-1);
}

void Screen::cmdHelp_Click() {
    RunGuarded(objectName(), QStringLiteral("cmdHelp_Click"), [this] {
        ShowHelpTopic(std::intptr_t(winId()), HelpFilePath(), 0, GetHelpTopic(helpKey()));
    });
}

void Screen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        cmdHelp_Click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Screen::closeEvent(QCloseEvent* event) {
    if (mClosingByCode || allowUnrequestedClose()) {
        event->accept();
        return;
    }
    ShowCloseButtonMessage();
    event->ignore();
}

void Screen::reject() {
    // Escape closes nothing: a screen leaves only through its own buttons.
    if (mClosingByCode || allowUnrequestedClose()) QDialog::reject();
}

} // namespace tavrel
