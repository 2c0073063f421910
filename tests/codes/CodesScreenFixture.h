#pragma once
// A database with code tables to fill and a code-table editor to drive.
#include "codes/frmCodesHeader.h"
#include "core/DataGrid.h"
#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "data/DE1.h"
#include "data/Recordset.h"
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <memory>

namespace tavrel::test {

class CodesScreenTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        interop = &FakeInterop::install();
        settings = &installFakeSettings();
        gUserID = QStringLiteral("jdoe");
        gOrgID = QStringLiteral("NICU1");
        gAuditTrailOn = true;
    }
    void TearDown() override {
        // An unexpected error ends the program; say which one.
        if (!gErrDescription.isEmpty())
            ADD_FAILURE() << gErrProcedure.toStdString() << ": " << gErrDescription.toStdString();
        screen.reset();
        gAuditTrailOn = false;
        gCodeTableKey.clear();
        DbTest::TearDown();
    }

    frmCodesHeader& open(const QString& key) {
        screen.reset();
        scriptedUi().messages.clear();
        gCodeTableKey = key;
        screen = std::make_unique<frmCodesHeader>();
        return *screen;
    }
    std::vector<ShownMessage>& messages() { return scriptedUi().messages; }
    // The grid's headings, in column order.
    QStringList headings() const {
        QStringList captions;
        for (int c = 0; c < screen->Tgrid1->columnCount(); ++c) captions.append(screen->Tgrid1->column(c).caption);
        return captions;
    }
    // The shown texts of one grid column, top to bottom.
    QStringList shownColumn(int col) const {
        QStringList texts;
        for (int r = 0; r < screen->Tgrid1->rowCount(); ++r) texts.append(screen->Tgrid1->text(r, col));
        return texts;
    }
    // Selects the grid row whose first column holds the code and presses Delete, answering the confirmation.
    void deleteCode(const QString& code, MsgBoxResult confirm = vbYes) {
        const int row = screen->Tgrid1->findRow(0, code);
        ASSERT_GE(row, 0) << code.toStdString();
        screen->Tgrid1->setCurrentRow(row);
        scriptedUi().answer(confirm);
        screen->cmdDelete_Click();
    }
    long count(const QString& sql, const QVariantList& values = {}) { return scalar(sql, values).toInt(); }

    FakeInteropState* interop = nullptr;
    QHash<QString, QVariant>* settings = nullptr;
    std::unique_ptr<frmCodesHeader> screen;
};

} // namespace tavrel::test
