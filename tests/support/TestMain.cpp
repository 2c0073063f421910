#include <QApplication>
#include <gtest/gtest.h>

#include "core/modErrorHandling.h"
#include "support/ScriptedUi.h"

// Every test binary runs with a QApplication on the offscreen platform and the
// scripted seam installed, so no test ever blocks on a real window.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    tavrel::test::ScriptedUi seam;
    tavrel::setUi(&seam);
    tavrel::installCriticalErrorDisplay();
    const int rc = RUN_ALL_TESTS();
    tavrel::setUi(nullptr);
    return rc;
}
