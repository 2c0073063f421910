#pragma once
#include "platform/UiSeam.h"

#include <QDialog>
#include <deque>
#include <functional>
#include <map>
#include <vector>

namespace tavrel::test {

// Thrown where the program would end; tests catch it.
struct ProgramEnded {
    int exitCode;
    explicit ProgramEnded(int code) : exitCode(code) {}

};

struct ShownMessage {
    QString text;
    QString title;   // as passed; empty when the caller gave none
    int buttons;
};

// The test seam: records every message, answers from a script, runs a
// callback when a modal screen opens, and never blocks.
class ScriptedUi : public UiSeam {
public:
    MsgBoxResult MsgBox(const QString& prompt, int buttons, const QString& title) override;
    std::optional<QString> InputBox(const QString& prompt, const QString& title,
                                    const QString& defaultText) override;
    int ShowModal(QDialog& screen) override;
    QString GetOpenFileName(const FileDialogRequest& request) override;
    QString GetSaveFileName(const FileDialogRequest& request) override;
    QString GetExistingDirectory(const FileDialogRequest& request) override;
    bool ChoosePrinter(QPrinter& printer) override;
    [[noreturn]] void EndProgram(int exitCode) override;

    // Queues the answers of the next message boxes; unanswered boxes take their first button.
    void answer(MsgBoxResult result) { mAnswers.push_back(result); }
    void answerInput(std::optional<QString> text) { mInputAnswers.push_back(std::move(text)); }
    void answerFile(QString path) { mFileAnswers.push_back(std::move(path)); }
    // Queues the answer of the next print dialog: print to this PDF file, print
    // as the printer stands (an empty path), or cancel (no value). Unanswered
    // print dialogs are cancelled.
    void answerPrinter(std::optional<QString> pdfPath) { mPrinterAnswers.push_back(std::move(pdfPath)); }
    // Runs when a screen of that object name (or any, with "") is shown modally;
    // returns the dialog's result code.
    void onShow(const QString& objectName, std::function<int(QDialog&)> handler);
    // Runs on every message box after it is recorded, before it is answered.
    std::function<void(const ShownMessage&)> onMessage;

    // A question asked while the shared connection has a transaction open
    // fails the test; a test that opens one around a routine on purpose says so.
    bool allowQuestionsWhileHeld = false;

    void reset();

    std::vector<ShownMessage> messages;
    std::vector<QString> inputPrompts;
    std::vector<QString> shownScreens;   // object names, in order
    std::vector<FileDialogRequest> fileRequests;   // every file dialog asked for, in order
    std::vector<QString> fileDialogKinds;          // "open", "save" or "folder", beside each request
    int printDialogs = 0;

private:
    void askedWhileHeld(const char* kind, const QString& what) const;

    std::deque<MsgBoxResult> mAnswers;
    std::deque<std::optional<QString>> mInputAnswers;
    std::deque<QString> mFileAnswers;
    std::deque<std::optional<QString>> mPrinterAnswers;
    std::map<QString, std::function<int(QDialog&)>> mShowHandlers;
};

// The installed scripted seam (TestMain installs one for every test binary).
ScriptedUi& scriptedUi();

} // namespace tavrel::test
