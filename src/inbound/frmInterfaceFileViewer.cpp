/*
 * Shows a given text in a fixed-pitch, read-only editor with a Close button and an optional Find.
 * ShowFindButton has to be set before the show event, which runs Form_Load. Each activation of the
 * window then runs Form_Activate, which reports a waiting ActivateMsgText. Find works on the
 * editor's own cursor, so a repeated search goes on from the last hit.
 */
#include "inbound/frmInterfaceFileViewer.h"

#include "platform/UiSeam.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

namespace tavrel {

frmInterfaceFileViewer::frmInterfaceFileViewer(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmInterfaceFileViewer"));
    txtMsg = createControl<QPlainTextEdit>("txtMsg");
    txtMsg->setReadOnly(true);
    // Reports line up in columns: a read-only cursor still selects and finds.
    txtMsg->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Set after setReadOnly, which changes these flags itself.
    txtMsg->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(9.75);
    txtMsg->setFont(font);
    txtMsg->setMinimumSize(1020, 610);
    btnOK = createControl<QPushButton>("btnOK", QStringLiteral("Close"));
    cmdFind = createControl<QPushButton>("cmdFind", QStringLiteral("Find"));
    // Hidden until Form_Load has read ShowFindButton.
    cmdFind->setVisible(false);
    btnOK->setAutoDefault(false);
    cmdFind->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdFind);
    buttons->addWidget(btnOK);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(txtMsg, 1);
    layout->addLayout(buttons);

    connect(btnOK, &QPushButton::clicked, this, [this] { btnOK_Click(); });
    connect(cmdFind, &QPushButton::clicked, this, [this] { cmdFind_Click(); });
}

void frmInterfaceFileViewer::Form_Load() { cmdFind->setVisible(ShowFindButton); }

// Form_Load runs before the base class handles the show; Form_Activate runs after the activation
// has been handled, since it may open a box.
bool frmInterfaceFileViewer::event(QEvent* e) {
    if (e->type() == QEvent::Show) Form_Load();
    const bool handled = Screen::event(e);
    if (e->type() == QEvent::WindowActivate) Form_Activate();
    return handled;
}

void frmInterfaceFileViewer::Form_Activate() {
    if (ActivateMsgText.isEmpty()) return;
    // Cleared first: closing the box activates the viewer again.
    const QString text = ActivateMsgText;
    const QString title = ActivateMsgTitle;
    ActivateMsgText.clear();
    ActivateMsgTitle.clear();
    MsgBox(text, vbOKOnly, title.isEmpty() ? QStringLiteral(" ") : title);
}

void frmInterfaceFileViewer::btnOK_Click() { Unload(); }

// Searches from the end of the selection, or from the caret, and wraps to the start once. In
// "abcABC" a search for "abc" selects 0 to 3, the next starts at 3 and selects 3 to 6, and the
// third finds nothing from 6 and returns to 0.
void frmInterfaceFileViewer::cmdFind_Click() {
    const std::optional<QString> answer = ui().InputBox(QStringLiteral("Find Text:"), QStringLiteral("Find"), QString());
    if (!answer || answer->isEmpty()) return;
    const QString text = txtMsg->toPlainText();
    const QTextCursor current = txtMsg->textCursor();
    const int start = current.hasSelection() ? current.selectionEnd() : current.position();
    int found = text.indexOf(*answer, start, Qt::CaseInsensitive);
    if (found < 0) found = text.indexOf(*answer, 0, Qt::CaseInsensitive);
    if (found < 0) {
        MsgBox(QStringLiteral("Search text not found."), vbOKOnly, QStringLiteral("Error Message"));
        return;
    }
    // toPlainText gives one character per document position, so the index serves as a cursor
    // position.
    QTextCursor selection(txtMsg->document());
    selection.setPosition(found);
    selection.setPosition(found + static_cast<int>(answer->size()), QTextCursor::KeepAnchor);
    txtMsg->setFocus();
    txtMsg->setTextCursor(selection);
}

} // namespace tavrel
