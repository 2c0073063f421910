#include <gtest/gtest.h>

#include "core/GuardedApplication.h"
#include "core/ScreenRegistry.h"
#include "core/modErrorHandling.h"
#include "support/FakeInterop.h"
#include "support/ScriptedUi.h"

#include <vector>

namespace {

// Screens a test or a suite registers are gone again when it ends, so no test
// finds (or misses) a screen because of the tests that ran before it.
class ScreenRegistryKeeper : public ::testing::EmptyTestEventListener {
    void OnTestSuiteStart(const ::testing::TestSuite&) override { mSaved.push_back(tavrel::SaveScreenRegistrations()); }
    void OnTestSuiteEnd(const ::testing::TestSuite&) override { restore(); }
    void OnTestStart(const ::testing::TestInfo&) override {
        mSaved.push_back(tavrel::SaveScreenRegistrations());
        // The host every test starts with, whether run alone or after others: a
        // screen a test builds itself asks its level of it (3 unless the test
        // says otherwise), as the program's screens ask the host's.
        tavrel::test::FakeInterop::install();
    }
    void OnTestEnd(const ::testing::TestInfo&) override { restore(); }
    void restore() {
        if (mSaved.empty()) return;
        tavrel::RestoreScreenRegistrations(std::move(mSaved.back()));
        mSaved.pop_back();
    }
    std::vector<tavrel::ScreenRegistrations> mSaved;
};

} // namespace

// Every test binary runs with the program's application object on the
// offscreen platform and the scripted seam installed, so no test ever blocks
// on a real window.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    tavrel::GuardedApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ScreenRegistryKeeper);
    tavrel::test::ScriptedUi seam;
    tavrel::setUi(&seam);
    tavrel::installCriticalErrorDisplay();
    const int rc = RUN_ALL_TESTS();
    tavrel::setUi(nullptr);
    return rc;
}
