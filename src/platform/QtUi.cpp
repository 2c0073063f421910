/*
 * Carries out the user-facing calls of the seam with Qt's own dialogs, parented to the active
 * window where the call takes a parent. A message box's style number is split by bit masks into
 * button set, icon and default button, and the pressed Qt button is mapped back to a MsgBoxResult
 * through one table. Cancelled input comes back as an empty optional, so it stays distinct from an
 * accepted empty text.
 */
#include "platform/QtUi.h"
#include "platform/WindowPlacement.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace tavrel {

namespace {

// The order of the buttons matters: the default button is picked by its index here, and the last
// one answers for Escape.
struct ButtonSet {
    int style;
    std::vector<std::pair<QMessageBox::StandardButton, MsgBoxResult>> buttons;
};

const ButtonSet kButtonSets[] = {
    {vbOKOnly, {{QMessageBox::Ok, vbOK}}},
    {vbOKCancel, {{QMessageBox::Ok, vbOK}, {QMessageBox::Cancel, vbCancel}}},
    {vbAbortRetryIgnore, {{QMessageBox::Abort, vbAbort}, {QMessageBox::Retry, vbRetry}, {QMessageBox::Ignore, vbIgnore}}},
    {vbYesNoCancel, {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}, {QMessageBox::Cancel, vbCancel}}},
    {vbYesNo, {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}}},
    {vbRetryCancel, {{QMessageBox::Retry, vbRetry}, {QMessageBox::Cancel, vbCancel}}},
};

QMessageBox::Icon iconFor(int style) {
    // The icon sits in bits 4 to 6. For vbYesNo + vbExclamation + vbDefaultButton2 = 308, the mask
    // leaves 48, the warning icon.
    switch (style & 0x70) {
    case vbCritical: return QMessageBox::Critical;
    case vbQuestion: return QMessageBox::Question;
    case vbExclamation: return QMessageBox::Warning;
    case vbInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

QString titleOr(const QString& title) {
    return title.isEmpty() ? QString::fromLatin1(kDefaultTitle) : title;
}

} // namespace

MsgBoxResult QtUi::MsgBox(const QString& prompt, int buttons, const QString& title) {
    const int set = buttons & 0x7;
    // A set number missing from the table, 6 or 7, keeps this first entry and shows OK only.
    const ButtonSet* chosen = &kButtonSets[0];
    for (const auto& s : kButtonSets)
        if (s.style == set) chosen = &s;

    QMessageBox box(iconFor(buttons), titleOr(title), prompt, QMessageBox::NoButton,
                    QApplication::activeWindow());
    for (const auto& [button, result] : chosen->buttons) box.addButton(button);
    // Bits 8 and 9 hold the index: 308 >> 8 gives 1, which is No in a Yes/No box.
    const size_t defaultIndex = static_cast<size_t>((buttons >> 8) & 0x3);
    // An index past the set, such as vbDefaultButton3 with two buttons, is ignored and Qt picks
    // the default.
    if (defaultIndex < chosen->buttons.size())
        box.setDefaultButton(chosen->buttons[defaultIndex].first);
    const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
    for (const auto& [button, result] : chosen->buttons)
        if (button == pressed) return result;
    // Escape on a box without Cancel answers like its last button, as Windows does.
    return chosen->buttons.back().second;
}

std::optional<QString> QtUi::InputBox(const QString& prompt, const QString& title,
                                      const QString& defaultText) {
    bool ok = false;
    QString text = QInputDialog::getText(QApplication::activeWindow(), titleOr(title), prompt,
                                         QLineEdit::Normal, defaultText, &ok);
    if (!ok) return std::nullopt;
    return text;
}

std::optional<QString> QtUi::InputSecret(const QString& prompt, const QString& title) {
    bool ok = false;
    QString text = QInputDialog::getText(QApplication::activeWindow(), titleOr(title), prompt, QLineEdit::Password,
                                         QString(), &ok);
    if (!ok) return std::nullopt;
    return text;
}

int QtUi::ShowModal(QDialog& screen) {
    // Every screen opens wholly on the screen it opens on; once shown, its frame counts too.
    PlaceOnScreen(screen);
    // The zero timer fires once exec runs its event loop, when the screen is shown. Passing the
    // screen as context drops the call if the screen is destroyed first.
    QTimer::singleShot(0, &screen, [&screen] { PlaceOnScreen(screen); });
    return screen.exec();
}

QString QtUi::GetOpenFileName(const FileDialogRequest& r) {
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), r.title, r.initialPath, r.filter);
}

QString QtUi::GetSaveFileName(const FileDialogRequest& r) {
    const QFileDialog::Options options =
        r.confirmOverwrite ? QFileDialog::Options() : QFileDialog::Options(QFileDialog::DontConfirmOverwrite);
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), r.title, r.initialPath, r.filter, nullptr,
                                        options);
}

QString QtUi::GetExistingDirectory(const FileDialogRequest& r) {
    return QFileDialog::getExistingDirectory(QApplication::activeWindow(), r.title, r.initialPath);
}

bool QtUi::ChoosePrinter(QPrinter& printer) {
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    // The dialog works on the caller's printer, so the accepted settings are in it on return.
    return dialog.exec() == QDialog::Accepted;
}

void QtUi::EndProgram(int exitCode) {
    // Ends at once: no other window's close handling runs; the process
    // releases the connection and open record sets.
    std::fflush(nullptr);
    // _Exit runs no destructors or exit handlers and need not flush streams, hence the fflush
    // before it.
    std::_Exit(exitCode);
}

} // namespace tavrel
