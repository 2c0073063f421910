#include "platform/UiSeam.h"
#include "platform/QtUi.h"

namespace tavrel {

namespace {
UiSeam* gSeam = nullptr;
}

UiSeam& ui() {
    if (!gSeam) {
        static QtUi fallback;
        gSeam = &fallback;
    }
    return *gSeam;
}

void setUi(UiSeam* seam) { gSeam = seam; }

MsgBoxResult MsgBox(const QString& prompt, int buttons, const QString& title) {
    return ui().MsgBox(prompt, buttons, title);
}

void EndProgram(int exitCode) { ui().EndProgram(exitCode); }

} // namespace tavrel
