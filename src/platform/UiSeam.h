#pragma once
#include <functional>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <exception>
#include <optional>

class QDialog;
class QPrinter;
class QWidget;

namespace tavrel {

// Button sets, icons and default buttons of a message box, combinable with |.
enum MsgBoxStyle : int {
    vbOKOnly = 0,
    vbOKCancel = 1,
    vbAbortRetryIgnore = 2,
    vbYesNoCancel = 3,
    vbYesNo = 4,
    vbRetryCancel = 5,
    vbCritical = 16,
    vbQuestion = 32,
    vbExclamation = 48,
    vbInformation = 64,
    vbDefaultButton1 = 0,
    vbDefaultButton2 = 256,
    vbDefaultButton3 = 512,
};

// The button a user pressed.
enum MsgBoxResult : int {
    vbOK = 1,
    vbCancel = 2,
    vbAbort = 3,
    vbRetry = 4,
    vbIgnore = 5,
    vbYes = 6,
    vbNo = 7,
};

// The title a message box shows when its caller gives none.
inline constexpr const char* kDefaultTitle = "Tavrel";

struct FileDialogRequest {
    QString title;
    QString initialPath;
    QString filter;   // "XML files (*.xml);;All files (*)"
    // A save dialog asks before a chosen file that exists is replaced.
    bool confirmOverwrite = true;
};

// Everything that talks to the user or ends the program goes through here, so
// that screens can be driven by tests without a display or a blocking window.
class UiSeam {
public:
    virtual ~UiSeam() = default;

    // Shows a message box and returns the button pressed.
    virtual MsgBoxResult MsgBox(const QString& prompt, int buttons = vbOKOnly,
                                const QString& title = {}) = 0;
    // Asks for a line of text; empty optional when the user cancels.
    virtual std::optional<QString> InputBox(const QString& prompt, const QString& title = {},
                                            const QString& defaultText = {}) = 0;
    // Asks for a secret (a PIN, a password) in a box that shows no characters;
    // empty optional when the user cancels.
    virtual std::optional<QString> InputSecret(const QString& prompt, const QString& title = {}) {
        return InputBox(prompt, title);
    }
    // Shows a screen modally and returns its result code (QDialog::Accepted/Rejected).
    virtual int ShowModal(QDialog& screen) = 0;
    // Returns the chosen path, or an empty text when the user cancels.
    virtual QString GetOpenFileName(const FileDialogRequest& request) = 0;
    virtual QString GetSaveFileName(const FileDialogRequest& request) = 0;
    virtual QString GetExistingDirectory(const FileDialogRequest& request) = 0;
    // Shows the print dialog for the printer; false when the user cancels.
    virtual bool ChoosePrinter(QPrinter& printer) = 0;
    // Ends the program at once; never returns.
    [[noreturn]] virtual void EndProgram(int exitCode = 0) = 0;
};

// A screen that only asks a choice (a box of answers): it can be answered
// again without being shown, as a message box can (AskedBeforeHolding). Only
// a screen that outlives the work that shows it (a shared instance) may be one.
class ChoiceScreen {
public:
    virtual ~ChoiceScreen() = default;
    // What it asks, to know the same question again.
    virtual QString choiceText() const = 0;
    // The answer given, and the same answer given again.
    virtual QVariant choice() const = 0;
    virtual void setChoice(const QVariant& choice) = 0;
};

// The seam in force. Production installs the Qt seam at start; tests their double.
UiSeam& ui();
void setUi(UiSeam* seam);

// Shorthands for the common calls.
MsgBoxResult MsgBox(const QString& prompt, int buttons = vbOKOnly, const QString& title = {});
[[noreturn]] void EndProgram(int exitCode = 0);

// Work the program does once as it ends, however it ends (EndProgram, or the
// event loop's end after a hand-off's chart is closed): what it holds on the
// server is freed. Run by RunProgramEnding, once; set again by the next login.
void setProgramEnding(std::function<void()> step);
void RunProgramEnding();

} // namespace tavrel
