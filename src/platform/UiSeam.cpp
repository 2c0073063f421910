/*
 * Holds the seam in force and the step to run at program end, and forwards the shorthand calls to
 * that seam.
 */
#include "platform/UiSeam.h"

#include <cstdlib>
#include <utility>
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

// The pointer is not owned, so the seam must outlive its use; null brings back the Qt fallback.
void setUi(UiSeam* seam) { gSeam = seam; }

MsgBoxResult MsgBox(const QString& prompt, int buttons, const QString& title) {
    return ui().MsgBox(prompt, buttons, title);
}

namespace {
std::function<void()>& programEnding() {
    static std::function<void()> step;
    return step;
}
} // namespace

void setProgramEnding(std::function<void()> step) { programEnding() = std::move(step); }

void RunProgramEnding() {
    // Emptied before it runs, so a step that itself ends the program is not run twice.
    const std::function<void()> step = std::exchange(programEnding(), {});
    if (step) step();
}

void EndProgram(int exitCode) {
    RunProgramEnding();
    ui().EndProgram(exitCode);
    std::abort();   // a seam that returned would leave the program running on
}

} // namespace tavrel
