#include "core/Screen.h"
#include "core/modErrorHandling.h"

#include "core/modHelp.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>

namespace tavrel {

Screen::Screen(QWidget* parent) : QDialog(parent) { setModal(true); }

void Screen::Unload(int result) {
    mClosingByCode = true;
    done(result);
    mClosingByCode = false;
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
