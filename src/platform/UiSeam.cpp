#include "platform/UiSeam.h"

#include <cstdlib>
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

void EndProgram(int exitCode) {
    ui().EndProgram(exitCode);
    std::abort();   // a seam that returned would leave the program running on
}

} // namespace tavrel
