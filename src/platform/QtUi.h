/*
 * Declares the seam implementation that shows real Qt dialogs; it holds no state of its own, so
 * one instance can serve the whole program.
 */
#pragma once
#include "platform/UiSeam.h"

namespace tavrel {

// The production seam: real Qt message boxes, dialogs and printing.
class QtUi : public UiSeam {
public:
    MsgBoxResult MsgBox(const QString& prompt, int buttons, const QString& title) override;
    std::optional<QString> InputBox(const QString& prompt, const QString& title,
                                    const QString& defaultText) override;
    // Overrides the base version, which would fall back to InputBox and show the typed characters.
    std::optional<QString> InputSecret(const QString& prompt, const QString& title) override;
    int ShowModal(QDialog& screen) override;
    QString GetOpenFileName(const FileDialogRequest& request) override;
    QString GetSaveFileName(const FileDialogRequest& request) override;
    QString GetExistingDirectory(const FileDialogRequest& request) override;
    bool ChoosePrinter(QPrinter& printer) override;
    [[noreturn]] void EndProgram(int exitCode) override;
};

} // namespace tavrel
