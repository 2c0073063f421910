/*
 * Stands in for the user: calls for boxes, screens and file dialogs are recorded in public lists
 * and answered at once from queues or handlers the test filled beforehand, with a fixed default
 * when there is none. Message boxes, input boxes and modal screens first pass askedWhileHeld(),
 * which fails the test if a transaction is open. Ending the program becomes a ProgramEnded
 * exception. Records, queues and handlers last until reset().
 */
#include "support/ScriptedUi.h"

#include "core/modErrorHandling.h"
#include "data/DE1.h"

#include <gtest/gtest.h>

#include <QPrinter>

namespace tavrel::test {

ScriptedUi& scriptedUi() {
    // The checked cast turns a different installed seam into a clear error instead of undefined
    // behaviour.
    auto* seam = dynamic_cast<ScriptedUi*>(&ui());
    if (!seam) throw std::logic_error("the scripted seam is not installed");
    return *seam;
}

// A question that waits on the user while the shared connection's transaction
// is open keeps every row it holds from every other workstation: it fails the
// test, so a road added tomorrow that asks while it holds is caught by its own
// test. A test that opens a transaction around a routine on purpose says so.
void ScriptedUi::askedWhileHeld(const char* kind, const QString& what) const {
    if (allowQuestionsWhileHeld) return;
    bool open = false;
    try {
        open = DE1().CNN1.isOpen() && DE1().CNN1.inTransaction();
    } catch (...) {
        // When the connection's state cannot be read, the check gives up and the question goes on.
        return;
    }
    if (!open) return;
    ADD_FAILURE() << kind << " asked while the shared connection's transaction is open (its rows held): "
                  << what.toStdString();
}

MsgBoxResult ScriptedUi::MsgBox(const QString& prompt, int buttons, const QString& title) {
    askedWhileHeld("A message box", prompt);
    messages.push_back({prompt, title, buttons});
    // The queue is looked at only after this call, so the callback can still queue the answer to
    // this very box.
    if (onMessage) onMessage(messages.back());
    if (!mAnswers.empty()) {
        const MsgBoxResult r = mAnswers.front();
        mAnswers.pop_front();
        return r;
    }
    // The low three bits choose the set of buttons, so flags added above them do not matter: 36 &
    // 7 is looked up as 4.
    switch (buttons & 0x7) {
    case vbOKCancel: return vbOK;
    case vbAbortRetryIgnore: return vbAbort;
    case vbYesNoCancel:
    case vbYesNo: return vbYes;
    case vbRetryCancel: return vbRetry;
    default: return vbOK;
    }
}

std::optional<QString> ScriptedUi::InputBox(const QString& prompt, const QString&, const QString& defaultText) {
    askedWhileHeld("An input box", prompt);
    inputPrompts.push_back(prompt);
    // An empty queue accepts the default text, whereas a queued answer without a value is passed
    // on as no value.
    if (mInputAnswers.empty()) return defaultText;
    const std::optional<QString> answer = std::move(mInputAnswers.front());
    mInputAnswers.pop_front();
    return answer.has_value() ? std::optional<QString>(*answer) : std::nullopt;
}

int ScriptedUi::ShowModal(QDialog& screen) {
    askedWhileHeld("A modal screen", screen.objectName());
    shownScreens.push_back(screen.objectName());
    // As in the screen's own event loop, its handlers are the outermost guards.
    const EventGuardScope loop{EventGuardScope::OwnLoop{}};
    // A handler for the screen's own name wins over the one registered under the empty name; with
    // neither, the screen counts as rejected.
    auto it = mShowHandlers.find(screen.objectName());
    if (it == mShowHandlers.end()) it = mShowHandlers.find(QString());
    if (it != mShowHandlers.end()) return it->second(screen);
    return QDialog::Rejected;
}

// The three file dialogs share one queue, so answers must be queued in the order the dialogs open,
// whatever their kind.
static QString nextFile(std::deque<QString>& answers) {
    if (answers.empty()) return {};
    QString r = answers.front();
    answers.pop_front();
    return r;
}

QString ScriptedUi::GetOpenFileName(const FileDialogRequest& request) {
    // The request and its kind are added together, so the same index fits both lists.
    fileRequests.push_back(request);
    fileDialogKinds.push_back(QStringLiteral("open"));
    return nextFile(mFileAnswers);
}
QString ScriptedUi::GetSaveFileName(const FileDialogRequest& request) {
    fileRequests.push_back(request);
    fileDialogKinds.push_back(QStringLiteral("save"));
    return nextFile(mFileAnswers);
}
QString ScriptedUi::GetExistingDirectory(const FileDialogRequest& request) {
    fileRequests.push_back(request);
    fileDialogKinds.push_back(QStringLiteral("folder"));
    return nextFile(mFileAnswers);
}

bool ScriptedUi::ChoosePrinter(QPrinter& printer) {
    ++printDialogs;
    if (mPrinterAnswers.empty()) return false;
    const std::optional<QString> pdf = mPrinterAnswers.front();
    mPrinterAnswers.pop_front();
    if (!pdf) return false;
    if (pdf->isEmpty()) return true;   // as chosen before
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(*pdf);
    return true;
}

// Throwing never returns to the caller, as the declaration promises, and leaves the test running
// to check the exit code.
void ScriptedUi::EndProgram(int exitCode) { throw ProgramEnded(exitCode); }

// A second handler for the same name replaces the first.
void ScriptedUi::onShow(const QString& objectName, std::function<int(QDialog&)> handler) {
    mShowHandlers[objectName] = std::move(handler);
}

// Leftover answers would otherwise be given to the next test's questions, so a new queue or record
// has to be cleared here too.
void ScriptedUi::reset() {
    messages.clear();
    inputPrompts.clear();
    shownScreens.clear();
    fileRequests.clear();
    fileDialogKinds.clear();
    printDialogs = 0;
    mPrinterAnswers.clear();
    mAnswers.clear();
    mInputAnswers.clear();
    mFileAnswers.clear();
    mShowHandlers.clear();
    onMessage = nullptr;
    allowQuestionsWhileHeld = false;
}

} // namespace tavrel::test
