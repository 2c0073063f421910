/*
 * Drives the outbound document type list and its editor the way a user would, against a database
 * and a scripted interface that records messages and answers dialogs. Most tests open the editor
 * through the list's Edit button, run a handler while it is on the screen, and then read the
 * tables to see what was stored. The type with DocTypeID 2 serves as the sample row. Expected
 * texts and stored values are compared literally, so a change of wording or of the seeded row has
 * to be made here too.
 */
#include "OutboundFixture.h"

#include "core/DataGrid.h"
#include "core/SiteSettings.h"
#include "data/DE1.h"
#include "inbound/frmInterfaceFileViewer.h"
#include "outbound/frmInterfaceDocTypesEdit.h"
#include "outbound/frmInterfaceDocTypesGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

class DocumentTypes : public test::OutboundTest {
protected:
    // The audit switch is a global that outlives a test, so it is turned off here, before the base
    // fixture is taken down, or a later test would write audit rows it does not expect.
    void TearDown() override {
        gAuditTrailOn = false;
        OutboundTest::TearDown();
    }
    // Opens the editor from the list on the row of the type and runs the handler while it is shown.
    void editType(int docTypeId, const std::function<void(frmInterfaceDocTypesEdit&)>& handler) {
        frmInterfaceDocTypesGrid list;
        const int row = list.grdDocTypes->findRow(0, docTypeId);
        // An ASSERT in a helper returns from the helper and not from the test. If the type is
        // missing the handler does not run at all, so a test whose checks all sit in the handler
        // needs a sign that it was reached.
        ASSERT_GE(row, 0);
        list.grdDocTypes->setCurrentRow(row);
        // The script must be registered before the click, because the editor is opened inside it.
        // The cast below rests on the screen name given here, so the two have to change together.
        test::scriptedUi().onShow(QStringLiteral("frmInterfaceDocTypesEdit"), [&](QDialog& d) {
            auto& editor = static_cast<frmInterfaceDocTypesEdit&>(d);
            // Shown for real, so that a handler can tell by isVisible() whether Save closed the
            // editor or left it open.
            editor.show();
            handler(editor);
            editor.hide();
            return 0;
        });
        // The handler runs inside this call, so when editType returns its effects are complete and
        // the caller can read the database.
        list.cmdEdit->click();
    }
};

TEST_F(DocumentTypes, TheListShowsEveryTypeAndAnEmptyListLeadsToTheInvalidTypeMessage) {
    frmInterfaceDocTypesGrid list;
    EXPECT_EQ(list.windowTitle(), QStringLiteral("Setup Outbound Document Types"));
    ASSERT_EQ(list.grdDocTypes->rowCount(), 2);
    // Column 0 holds the key that editType searches with findRow; it is filled but hidden from the
    // user.
    EXPECT_FALSE(list.grdDocTypes->columnVisible(0));
    const QStringList captions{"Document Name", "Document Type ID", "Can Send", "Header Used", "Footer Used"};
    // The captions start at column 1, after the hidden key, so column 1 is compared with
    // captions[0] and column 5 with captions[4].
    for (int col = 1; col <= 5; ++col) EXPECT_EQ(list.grdDocTypes->column(col).caption, captions.at(col - 1));

    // The rows go behind the list's back, so the grid has to be refilled before it shows none.
    // Edit is then pressed with no row to take a type from.
    execute("delete from InterfaceDocTypes");
    list.RefillGrdDataTypes();
    EXPECT_EQ(list.grdDocTypes->rowCount(), 0);
    test::scriptedUi().onShow(QStringLiteral("frmInterfaceDocTypesEdit"), [](QDialog& d) {
        d.show();
        return 0;
    });
    list.cmdEdit->click();
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_EQ(test::scriptedUi().messages[0].text,
              QStringLiteral("The Document Type is invalid.  This should not have happened.  Please contact Corvanta "
                             "for support."));
}

TEST_F(DocumentTypes, ATypeThatMayNotSendKeepsItsFormatsLockedButItsTestsWork) {
    // The footer gets a token as well as plain text, so its test print has something to show while
    // sending is off.
    execute("update InterfaceDocTypes set Enabled = 0, FooterTemplate = 'Bye %UserID%' where DocTypeID = 2");
    QStringList captions;
    // The viewer's text is checked while it is up, and its title is kept for the comparison after
    // the editor has closed. The titles arrive in the order of the clicks, header first.
    test::scriptedUi().onShow(QStringLiteral("frmInterfaceFileViewer"), [&](QDialog& d) {
        captions << d.windowTitle();
        EXPECT_FALSE(static_cast<frmInterfaceFileViewer&>(d).txtMsg->toPlainText().isEmpty());
        return 0;
    });
    editType(2, [&](frmInterfaceDocTypesEdit& e) {
        // The widget's name is streamed into the failure, since the loop would otherwise not tell
        // which of them was enabled.
        for (QWidget* w : std::initializer_list<QWidget*>{e.txtDocTypeID, e.chkIncludeHeader, e.txtHeaderFormat,
                                                          e.cmbHeaderVar, e.cmdAddToHeader, e.chkIncludeFooter,
                                                          e.txtFooterFormat, e.cmbFooterVar, e.cmdAddToFooter})
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        EXPECT_TRUE(e.cmdTestHeader->isEnabled());
        EXPECT_TRUE(e.cmdTestFooter->isEnabled());
        e.cmdTestHeader->click();
        e.cmdTestFooter->click();

        // Sending on with no header: the code and both boxes open, the header's tools stay shut.
        e.chkIncludeHeader->setChecked(false);
        e.chkSendEnabled->click();
        EXPECT_TRUE(e.txtDocTypeID->isEnabled());
        EXPECT_TRUE(e.chkIncludeHeader->isEnabled());
        EXPECT_FALSE(e.txtHeaderFormat->isEnabled());
        EXPECT_FALSE(e.cmdTestHeader->isEnabled());
        EXPECT_TRUE(e.cmdAddToFooter->isEnabled());
        // Cancel drops the switched-on sending, which is why Enabled is still 0 in the table at
        // the end.
        e.cmdCancel->click();
    });
    EXPECT_EQ(captions, (QStringList{"Header Text For Progress Note", "Footer Text For Progress Notes"}));
    EXPECT_EQ(scalar("select Enabled from InterfaceDocTypes where DocTypeID = 2").toInt(), 0);
}

TEST_F(DocumentTypes, InsertPutsTheTokenAtTheCaretOrOverTheSelection) {
    editType(2, [](frmInterfaceDocTypesEdit& e) {
        ASSERT_GT(e.cmbHeaderVar->count(), 0);
        // A token is the variable's name between percent signs, the form in which the stored
        // templates hold it.
        const QString token = u'%' + e.cmbHeaderVar->itemText(0) + u'%';
        e.txtHeaderFormat->setText(QStringLiteral("AB CD"));
        // setText leaves the caret at the end of the text; it is moved to 0 so that an insert at
        // the caret differs from an append.
        e.txtHeaderFormat->setCursorPosition(0);
        e.cmdAddToHeader->click();
        EXPECT_EQ(e.txtHeaderFormat->text(), token + QStringLiteral("AB CD"));
        EXPECT_EQ(e.txtHeaderFormat->cursorPosition(), token.size());
        // The text is now the token followed by "AB CD". The token's length is the index of the A,
        // one more is the B, and two characters from there are the B and the space, so the insert
        // leaves A, token, CD.
        e.txtHeaderFormat->setSelection(int(token.size()) + 1, 2);  // "B "
        e.cmdAddToHeader->click();
        EXPECT_EQ(e.txtHeaderFormat->text(), token + QStringLiteral("A") + token + QStringLiteral("CD"));
        EXPECT_FALSE(e.txtHeaderFormat->hasSelectedText());
        e.cmdCancel->click();
    });
    // The edits ended in Cancel, so the template is the seeded one.
    EXPECT_EQ(scalar("select HeaderTemplate from InterfaceDocTypes where DocTypeID = 2").toString(),
              QStringLiteral("%DocType% Rev %DocRev%"));
}

TEST_F(DocumentTypes, SaveWritesTheRowWithItsAuditRowEvenWhenOffKeepingTheFormats) {
    gAuditTrailOn = true;
    gUserID = QStringLiteral("ADMIN");
    editType(2, [](frmInterfaceDocTypesEdit& e) {
        e.txtDocTypeID->setText(QStringLiteral("PN2"));
        e.chkSendEnabled->click();  // off: the formats stay as they are
        e.cmdOK->click();
    });
    const PgResult row = cn().exec(QStringLiteral(
        "select Enabled, DocTypeCode, HeaderEnabled, HeaderTemplate, FooterTemplate, UpdatedBy from InterfaceDocTypes "
        "where DocTypeID = 2"));
    EXPECT_EQ(row.text(0, 0), "0");
    EXPECT_EQ(row.text(0, 1), "PN2");
    // Switching sending off locks the formats but does not clear them: the header flag and both
    // templates are read back as they were.
    EXPECT_EQ(row.text(0, 2), "1");
    EXPECT_EQ(row.text(0, 3), "%DocType% Rev %DocRev%");
    EXPECT_EQ(row.text(0, 4), "Signed by %SignerName%");
    EXPECT_EQ(row.text(0, 5), "ADMIN");
    const PgResult audit = cn().exec(QStringLiteral(
        "select UpdateType, tableKey, listchanges, TableKeyLiterals from AuditTrail where TableName = 'InterfaceDocTypes'"));
    ASSERT_EQ(audit.rows(), 1);
    EXPECT_EQ(audit.text(0, 0), "Chg");
    EXPECT_EQ(audit.text(0, 1), "2");
    // The audit text separates its parts with the character 0xB5 and lists a change as name, old
    // value, new value, so the code's change reads PRGN, separator, PN2.
    const QString mu(QChar(0xB5));
    EXPECT_TRUE(audit.text(0, 2).contains(QStringLiteral("PRGN") + mu + QStringLiteral("PN2")))
        << audit.text(0, 2).toStdString();
    // The flags are listed as truth values, the key with its own spacing.
    EXPECT_TRUE(audit.text(0, 2).contains(QStringLiteral("Enabled") + mu + QStringLiteral("True") + mu + QStringLiteral("False") + mu))
        << audit.text(0, 2).toStdString();
    EXPECT_EQ(audit.text(0, 3), "DocTypeID:  2   ");

    // A save that changes nothing moves no stamp and writes no audit row.
    execute("update InterfaceDocTypes set UpdatedBy = 'OLD', UpdatedOn = '2020-01-01' where DocTypeID = 2");
    editType(2, [](frmInterfaceDocTypesEdit& e) { e.cmdOK->click(); });
    EXPECT_EQ(scalar("select concat_ws(',', UpdatedBy, UpdatedOn) from InterfaceDocTypes where DocTypeID = 2").toString(),
              QStringLiteral("OLD,2020-01-01 00:00:00"));
    // Still the one row of the first save.
    EXPECT_EQ(scalar("select count(*) from AuditTrail where TableName = 'InterfaceDocTypes'").toInt(), 1);
}

// The user's click, delivered through the application as every event is.
void clickAsTheUser(QAbstractButton* button) {
    const QPointF at = QRectF(button->rect()).center();
    // The press names the left button as held, while the release below names none, because by then
    // it is up. Both lie at the button's centre, so the release counts as a click.
    QMouseEvent press(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    // sendEvent delivers at once and does not take ownership, so the events can live on the stack
    // and the click's outcome can be checked on return.
    QCoreApplication::sendEvent(button, &press);
    QCoreApplication::sendEvent(button, &release);
}

// Another workstation changed the type while it was open: Save is told the
// change made elsewhere, the program runs on, nothing is written (no audit
// row either) and the editor keeps what was typed; the next Save stores it.
TEST_F(DocumentTypes, ASaveAfterAnotherWorkstationChangedTheTypeIsToldAndKeepsTheTyping) {
    gAuditTrailOn = true;
    gUserID = QStringLiteral("ADMIN");
    // Set in the handler and checked after the editor closes, since the checks inside prove
    // nothing if the handler was not reached.
    bool clicked = false;
    editType(2, [&](frmInterfaceDocTypesEdit& e) {
        // The change falls between the editor's reading of the type and its Save, which is what
        // makes the editor's copy stale.
        otherWorkstation()->Execute(QStringLiteral(
            "update InterfaceDocTypes set DocTypeCode = 'THEIRS', UpdatedBy = 'OTHER' where DocTypeID = 2"));
        e.txtDocTypeID->setText(QStringLiteral("MINE"));
        test::scriptedUi().messages.clear();
        clickAsTheUser(e.cmdOK);
        clicked = true;
        ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
        EXPECT_EQ(test::scriptedUi().messages[0].text,
                  QStringLiteral("Your changes were not made.  Someone else has made changes to the same information; "
                                 "requiring your changes to be cancelled."));
        EXPECT_TRUE(e.isVisible());
        EXPECT_EQ(e.txtDocTypeID->text(), QStringLiteral("MINE"));
        for (const QString& shown : test::scriptedUi().shownScreens) EXPECT_NE(shown, QStringLiteral("frmErrorDisplay"));
        // Code and stamp are read as one text, so the other workstation's pair must have survived
        // whole.
        EXPECT_EQ(scalar("select DocTypeCode || '/' || UpdatedBy from InterfaceDocTypes where DocTypeID = 2").toString(),
                  QStringLiteral("THEIRS/OTHER"));
        EXPECT_EQ(scalar("select count(*) from AuditTrail where TableName = 'InterfaceDocTypes'").toInt(), 0);

        // The type is read again as stored: the next Save stores the typing over it, once.
        test::scriptedUi().messages.clear();
        clickAsTheUser(e.cmdOK);
        EXPECT_TRUE(test::scriptedUi().messages.empty());
        EXPECT_FALSE(e.isVisible());
    });
    EXPECT_TRUE(clicked);
    for (const QString& shown : test::scriptedUi().shownScreens) EXPECT_NE(shown, QStringLiteral("frmErrorDisplay"));
    EXPECT_EQ(scalar("select DocTypeCode || '/' || UpdatedBy from InterfaceDocTypes where DocTypeID = 2").toString(),
              QStringLiteral("MINE/ADMIN"));
    const PgResult audit = cn().exec(
        QStringLiteral("select listchanges from AuditTrail where TableName = 'InterfaceDocTypes'"));
    ASSERT_EQ(audit.rows(), 1);
    // Listed against what was stored when it was read again.
    EXPECT_TRUE(audit.text(0, 0).contains(QStringLiteral("THEIRS") + QChar(0xB5) + QStringLiteral("MINE")))
        << audit.text(0, 0).toStdString();
}

TEST_F(DocumentTypes, AFailedPrintOfTheListIsToldAndACancelledOneIsNot) {
    frmInterfaceDocTypesGrid list;
    // No printer name stands for a dialog the user cancelled, which must stay silent.
    test::scriptedUi().answerPrinter(std::nullopt);
    list.cmdPrint->click();
    EXPECT_TRUE(test::scriptedUi().messages.empty());
    // A file in a folder that does not exist lets the dialog succeed and the printing fail, so
    // here the user is told.
    test::scriptedUi().answerPrinter(QStringLiteral("/nonexistent-folder/types.pdf"));
    list.cmdPrint->click();
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_EQ(test::scriptedUi().messages[0].text, QStringLiteral("There was a problem printing or the print job was cancelled"));
}

} // namespace
} // namespace tavrel
