/*
 * Renders the list of two code tables, saves each picture in the temporary folder under the
 * table's key and measures whether header, buttons and window width fit. Rows are inserted first;
 * then each list is opened through the fixture, shown, grabbed and closed before the next one. A
 * last opening checks shown text instead of layout.
 */
#include "CodesScreenFixture.h"

#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QTableView>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::CodesScreenTest;
using test::scriptedUi;

TEST_F(CodesScreenTest, TheEditorRendersItsTableOnScreen) {
    execute(QStringLiteral("insert into FeedingMethods (FeedingMethodID, Description, Type, Active) values "
                           "('B', 'Bottle', 'PO', 1), ('G', 'Gavage', 'NG', 1), ('T', 'Transpyloric', 'TP', 0)"));
    execute(QStringLiteral("insert into CodeClassifiers (CodeClassifierID, Description, FeedingMethods) values "
                           "('C1', 'Enteral', 1)"));
    const QString folder = QDir::temp().filePath(QStringLiteral("tavrel-codes-shots"));
    QDir().mkpath(folder);
    for (const char* key : {"feedingmethods", "codeclassifiers"}) {
        SCOPED_TRACE(key);
        frmCodesHeader& s = open(QString::fromLatin1(key));
        s.show();
        const QImage shot = s.grab().toImage();
        // A null picture could be neither saved nor judged, so the test stops here.
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(QDir(folder).filePath(QString::fromLatin1(key) + QStringLiteral(".png"))));
        // What the user reads: the header, the headings and the buttons, none of them cut.
        EXPECT_TRUE(s.lblHeader->isVisible());
        EXPECT_GE(s.lblHeader->width(), s.lblHeader->sizeHint().width());
        QHeaderView* header = s.Tgrid1->tableView()->horizontalHeader();
        EXPECT_EQ(header->model()->headerData(0, Qt::Horizontal).toString(), s.Tgrid1->column(0).caption);
        for (QPushButton* button : {s.cmdAdd, s.cmdEdit, s.cmdDelete, s.cmdClose})
            EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
        EXPECT_LE(s.frameGeometry().width(), 1366);
        s.cmdClose_Click();
    }
    open(QStringLiteral("feedingmethods"));
    EXPECT_EQ(screen->lblHeader->text(), QStringLiteral("FeedingMethods"));
    // Row 1 is Gavage, stored with type NG; the list shows a longer display text in place of the
    // stored code.
    EXPECT_EQ(screen->Tgrid1->text(1, 2), QStringLiteral("NG/GT"));
}

} // namespace
} // namespace tavrel
