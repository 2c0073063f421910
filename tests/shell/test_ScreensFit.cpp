// Every screen of the program, placed on a 1366x768 screen under a window
// manager's frame, lies wholly on it with its buttons whole and inside it.
#include "LoadedScreens.h"
#include "ProgramScreens.h"

#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/ScreenRegistry.h"
#include "core/SiteSettings.h"
#include "host/PatientContext.h"
#include "host/UserAdministration.h"
#include "platform/WindowPlacement.h"
#include "startup/modDBConfig.h"
#include "startup/modSettings.h"
#include "support/FakeInterop.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QLayout>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::scriptedUi;

// With the margins of kFrame taken off, a window's own area can be at most 1358 wide (1366 - 4 -
// 4) and 734 high (768 - 30 - 4).
const QRect kScreen(0, 0, 1366, 768);
// A title bar and borders as a window manager draws them.
const QMargins kFrame(4, 30, 4, 4);

// Climbs from the widget's parent and stops before the window, so a window that is itself a scroll
// area does not count. A button inside a scroll area is found through the viewport, whose parent
// is the area.
bool insideScrolledView(const QWidget* widget, const QWidget* window) {
    for (const QWidget* w = widget->parentWidget(); w && w != window; w = w->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(w)) return true;
    return false;
}

// Searches nested layouts too: a button in a row inside a column is an item of the row, not of the
// column. It does not enter the layouts of child widgets, which is why laidOut starts from the
// button's direct parent.
bool holds(const QLayout* layout, const QWidget* widget) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget || (item->layout() && holds(item->layout(), widget))) return true;
    }
    return false;
}

bool laidOut(const QWidget* widget) {
    const QWidget* parent = widget->parentWidget();
    return parent && parent->layout() && holds(parent->layout(), widget);
}

// What does not fit of a window once it is placed and shown: empty when it all fits.
QStringList misfits(QWidget& window) {
    // The placing comes before the show, and both results are checked: the rectangle PlaceWithin
    // returns and the one the window really has once its events are handled.
    QStringList faults;
    const QRect placed = PlaceWithin(window, kScreen, kFrame);
    window.show();
    QApplication::processEvents();
    // Takes pos() as the frame's outer corner, so only the size grows, by 8 and 34. A window of
    // 1358x734 at 0,0 gives exactly 1366x768, which still counts as contained.
    const QRect framed(window.pos(), window.size().grownBy(kFrame));
    if (!kScreen.contains(placed) || !kScreen.contains(framed))
        faults << QStringLiteral("window %1x%2 at %3,%4 with its frame")
                      .arg(framed.width())
                      .arg(framed.height())
                      .arg(framed.x())
                      .arg(framed.y());
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        // Buttons a layout sizes; a scrolled view or a panel of its own places the others.
        if (!button->isVisible() || !laidOut(button) || insideScrolledView(button, &window)) continue;
        // A button's own position is relative to its parent, so it is mapped to the window before
        // the two are compared.
        const QRect at(button->mapTo(&window, QPoint(0, 0)), button->size());
        const QString name = button->objectName().isEmpty() ? button->text() : button->objectName();
        if (!window.rect().contains(at)) faults << QStringLiteral("button %1 outside").arg(name);
        else if (button->height() < button->minimumSizeHint().height())
            faults << QStringLiteral("button %1 squeezed").arg(name);
    }
    window.hide();
    return faults;
}

class ScreensFitTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // Taken before registerProgramScreens fills the registry, so that TearDown can put back
        // what was there for the tests that follow.
        mRegistrations = SaveScreenRegistrations();
        auto& interop = test::FakeInterop::install();
        interop.accessLevel = 4;
        gOrgID = QStringLiteral("NICU1");
        gUserID = QStringLiteral("jdoe");
        // A fatal failure here keeps the test body from running; TearDown still runs.
        ASSERT_TRUE(mProgramFolder.isValid());
        gWorkstationConfig = std::make_unique<WorkstationConfig>();
        gWorkstationConfig->Load(mProgramFolder.path());
        installSettingsStore();
        CreateSite(cn(), QStringLiteral("NICU1"), QStringLiteral("General Hospital"));
        registerProgramScreens();
        scriptedUi().reset();
    }
    void TearDown() override {
        PatientContext().ClosePatient();
        RestoreScreenRegistrations(mRegistrations);
        gWorkstationConfig.reset();
        scriptedUi().reset();
        DbTest::TearDown();
    }

    QTemporaryDir mProgramFolder;
    ScreenRegistrations mRegistrations;
};

TEST_F(ScreensFitTest, EveryScreenFitsA1366x768ScreenWithItsButtonsOnIt) {
    QStringList names = SaveScreenRegistrations().keys();
    names.sort();
    // Without this an empty registry would let the loop pass with nothing checked.
    ASSERT_GT(names.size(), 50);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        std::unique_ptr<QDialog> screen = test::loadedRegisteredScreen(name);
        if (!screen) continue;
        QStringList faults;
        try {
            faults = misfits(*screen);
        } catch (...) {
            ADD_FAILURE() << "show";
        }
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QStringLiteral("; ")).toStdString();
    }
}

} // namespace
} // namespace tavrel
