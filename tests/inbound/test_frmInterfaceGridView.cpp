/*
 * Opens the translation grid for table types 0 to 5 on a test database, works it as a user would,
 * and checks both the screen and what reached the database. A test makes a row current with select
 * or btnAdd_Click, edits it through changeCell, and has it written by storeCurrentRow, Close,
 * Print or Enter in the grid. Refusals are read from the scripted message list. Writes are traced
 * in three places: the translation table, AuditTrail, and the stamp in InterfaceSettings that
 * SetUp sets to 'before'. Type 1 edits InterfaceLabNameTrans; types 0, 2, 4 and 5 edit LabNames.
 */
#include "inbound/frmInterfaceGridView.h"
#include "inbound/modPopulate.h"

#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "data/DE1.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "support/FakeInterop.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::scriptedUi;

// Separator in AuditTrail.listchanges. A change is written as field, old value and new value, with
// the sign after each, so LabType, cocde, cocde2 for a renamed code. Built from its code point, it
// does not depend on the encoding of the source.
const QString mu = QString(QChar(0x00B5));

// Tests share state through globals, the database and the scripted messages, so SetUp gives these
// their starting values again. Several tests expect the codes bgtype, band, gentpk, cocde and amp
// to exist, although the inserts below do not add them.
class TranslationEditorTest : public test::DbTest {
protected:
    // The base set-up comes first, and the user, audit switch and access level are set before a
    // test opens a screen. jdoe is the name later expected in UpdatedBy and UpdateUser.
    void SetUp() override {
        DbTest::SetUp();
        gUserID = QStringLiteral("jdoe");
        gAuditTrailOn = true;
        gCurrentPatientID = 0;
        interop = &test::FakeInterop::install();
        // Level 4 may open and edit the screen; EmptyTablesAndAccess lowers it to 3 and is
        // refused.
        interop->accessLevel = 4;
        ResetLabNames();
        resetStamp();
        // Oldmycin is inactive so that tests can show it is neither in the list of medications nor
        // accepted when entered.
        execute(QStringLiteral("insert into MedicationCodesGeneral (Code, CodeDescription, Active) values "
                               "('Gent', 'Gentamycin', 1), ('Vanc', 'Vancomycin', 1), ('Old', 'Oldmycin', 0)"));
        execute(QStringLiteral("insert into ToxScreenCodes (ToxScreenCodeID, Description, Active) values ('COC', 'Cocaine', 1)"));
        // XLong has a name longer than 40 characters, which the description column has to cut.
        execute(QStringLiteral("insert into SpecialLabExamCodes (SpecialExamID, SpecialExamName) values "
                               "('HepB', 'Hepatitis B Screen'), ('XLong', 'An exam whose name runs well past forty characters')"));
        // VBG is inactive, so ABG is the one blood gas type a screen may offer.
        execute(QStringLiteral("insert into NursingFlowSheetCodes (NursingFlowSheetCodeID, CodeType, Code, CodeDescription, Active) "
                               "values (1, 'BloodGasType', 'ABG', 'Arterial', 1), (2, 'BloodGasType', 'VBG', 'Venous', 0)"));
    }
    // TableType and WindowTitle must be set before Form_Load, which builds the columns and reads
    // the rows from them. The grid keeps the rows it read, so a row a test wants to see has to be
    // inserted before this call.
    std::unique_ptr<frmInterfaceGridView> open(int type) {
        auto screen = std::make_unique<frmInterfaceGridView>();
        screen->TableType = type;
        screen->WindowTitle = QStringLiteral("Title %1").arg(type);
        screen->Form_Load();
        return screen;
    }
    // Makes the row with that code current.
    void select(frmInterfaceGridView& screen, const QString& code) {
        // Compares letter case loosely but blanks exactly: a code stored as ' b ' must be passed
        // with its blanks.
        for (int r = 0; r < screen.grdResults->rowCount(); ++r)
            if (screen.grdResults->item(r, 0)->text().compare(code, Qt::CaseInsensitive) == 0) {
                // A failed ASSERT or FAIL leaves this helper but not the calling test, which goes
                // on with whatever row was current before.
                ASSERT_TRUE(screen.moveToRow(r));
                return;
            }
        FAIL() << "no row " << code.toStdString();
    }
    // Finds a column by its database field; the index serves both columns() and the grid. A field
    // the open type lacks gives -1, so callers name fields of the type they opened.
    int col(frmInterfaceGridView& screen, const char* field) {
        for (int c = 0; c < int(screen.columns().size()); ++c)
            if (screen.columns()[size_t(c)].field == QLatin1String(field)) return c;
        return -1;
    }
    // Delete and insert together leave exactly one stamp row, whether or not there was one before.
    void resetStamp() {
        execute(QStringLiteral("delete from InterfaceSettings where OptionField = 'LastORUTansTableUpdate'"));
        execute(QStringLiteral("insert into InterfaceSettings (OptionField, OptionValue) values ('LastORUTansTableUpdate', 'before')"));
    }
    // Still 'before' means that no change of a translation table was announced since resetStamp.
    QString stamp() {
        return scalar(QStringLiteral("select OptionValue from InterfaceSettings where OptionField = 'LastORUTansTableUpdate'")).toString();
    }
    // Gives the first value of a query as text. Many callers join columns with concat_ws, which
    // leaves nulls out, so a null column shows as a missing piece and not as an empty one.
    QString row(const QString& sql) { return scalar(sql).toString(); }
    // The newest message may stem from an earlier step. To prove that a step was silent, a test
    // has to look at the message list itself.
    QString lastMessage() { return scriptedUi().messages.empty() ? QString() : scriptedUi().messages.back().text; }

    // Points to the state of the installed fake, so a test can change the access level or read the
    // recorded calls after SetUp.
    test::FakeInteropState* interop = nullptr;
};

// The expected captions are in grid order, since string lists compare by position. Columns that
// are not shown exist as well, such as UpdatedOn, which has to be the last one for every type.
TEST_F(TranslationEditorTest, ColumnsAndListsOfEachType) {
    struct Case {
        int type;
        QStringList shown;
    };
    const Case cases[] = {
        {0, {"Hospital Code", "Lab Type", "QXL Field", "Description on Transfer Screen"}},
        {1, {"Hospital Code", "Blood Gas Type"}},
        {2, {"Hospital Code", "Medication", "Timing"}},
        {3, {"Hospital Code", "Specimen Source"}},
        {4, {"Hospital Code", "Substance"}},
        {5, {"Hospital Code"}},
    };
    for (const Case& c : cases) {
        auto screen = open(c.type);
        QStringList shown;
        for (const auto& column : screen->columns())
            if (column.shown) shown << column.caption;
        EXPECT_EQ(shown, c.shown) << c.type;
        EXPECT_EQ(screen->columns().back().field, QStringLiteral("UpdatedOn"));
    }
    auto meds = open(2);
    const auto& medList = meds->columns()[size_t(col(*meds, "LabDescr"))].list;
    EXPECT_EQ(medList.size(), 2u);   // the inactive one is not offered
    // Comments offers a list but takes other text too, which is why 'TROUGH' can be entered in the
    // test that adds a medication level.
    EXPECT_FALSE(meds->columns()[size_t(col(*meds, "Comments"))].onlyListed);

    auto tox = open(4);
    const auto& substances = tox->columns()[size_t(col(*tox, "LabDescr"))].list;
    // SPECIMEN has to be offered beside the substances; SetUp itself adds just COC.
    EXPECT_TRUE(std::any_of(substances.begin(), substances.end(), [](auto& e) { return e.first == QLatin1String("SPECIMEN"); }));

    // Blood gas cells store the code and show its description.
    auto gases = open(1);
    // Comparing the whole list also proves that the inactive Venous is left out.
    EXPECT_EQ(gases->columns()[size_t(col(*gases, "PelidraValue"))].list,
              (std::vector<std::pair<QString, QString>>{{"ABG", "Arterial"}}));
}

// Reserved means the whole row: the description in column 3 is refused as well as the code in
// column 0. Delete is refused with a message in place of the usual question, and the row count and
// the stamp show that nothing was written.
TEST_F(TranslationEditorTest, TheReservedRowsCanNeitherBeEditedNorRemoved) {
    auto screen = open(0);
    select(*screen, QStringLiteral("bgtype"));
    EXPECT_FALSE(screen->changeCell(3, QStringLiteral("Gas type")));
    EXPECT_EQ(lastMessage(), QStringLiteral("The HIS Code 'bgtype' is reserved and can not be edited."));
    EXPECT_FALSE(screen->changeCell(0, QStringLiteral("newcode")));
    EXPECT_EQ(lastMessage(), QStringLiteral("The HIS Code 'bgtype' is reserved and can not be edited."));
    screen->btnDelete_Click();
    EXPECT_EQ(lastMessage(), QStringLiteral("The HIS Code 'bgtype' is reserved and can not be removed."));
    EXPECT_EQ(row(QStringLiteral("select count(*) from LabNames where LabType = 'bgtype'")), QStringLiteral("1"));
    EXPECT_EQ(stamp(), QStringLiteral("before"));
}

TEST_F(TranslationEditorTest, AHospitalCodeIsUniqueOverEveryTable) {
    // Gives the screen an ignored lab to collide with, so that this kind is named in a message
    // too.
    execute(QStringLiteral("insert into LabNames (LabType, LabName, LabTable, SpecType) values ('skipme', 'Ignore', 'Ignore', 'Ignore')"));
    auto screen = open(2);
    // The codes below are tried on one pending row; a refusal leaves it in place for the next
    // attempt.
    screen->btnAdd_Click();
    struct Case {
        const char* code;
        const char* message;
    };
    // Two blanks count as no code. The other messages repeat the code as typed, so 'hepb' stays in
    // lower case, and name the kind of lab that holds it.
    const Case cases[] = {
        {"  ", "Please enter a valid Hospital Code"},
        {"band", "The HIS Code band has already been used to translate a CBC Lab. Please choose a new Hospital Code."},
        {"hepb", "The HIS Code hepb has already been used to translate a Special Lab. Please choose a new Hospital Code."},
        {"skipme", "The HIS Code skipme has already been used to translate a Ignored Lab. Please choose a new Hospital Code."},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(screen->changeCell(0, QString::fromLatin1(c.code))) << c.code;
        EXPECT_EQ(lastMessage(), QString::fromLatin1(c.message));
        EXPECT_TRUE(screen->updateRefused());
    }
    // A code of the other table counts as used too.
    const QString transCode = row(QStringLiteral("select ForeignLabID from InterfaceLabNameTrans order by LabEntryID limit 1"));
    // The screen edits LabNames while this code comes from InterfaceLabNameTrans. The kind of lab
    // depends on the row found, so the check covers just the start of the message.
    EXPECT_FALSE(screen->changeCell(0, transCode));
    EXPECT_TRUE(lastMessage().startsWith(QStringLiteral("The HIS Code ") + transCode + QStringLiteral(" has already been used")));

    // Its own code in another case is no conflict.
    auto meds = open(2);
    select(*meds, QStringLiteral("gentpk"));
    EXPECT_TRUE(meds->changeCell(0, QStringLiteral("GENTPK")));
}

// A typed code is stored without the blanks around it, which no one sees in
// the grid; a code longer than its column cannot be stored.
TEST_F(TranslationEditorTest, ACodeIsStoredWithoutItsBlanksAndATooLongOneIsRefused) {
    // Type 0 keeps its code in LabNames.LabType and type 1 in InterfaceLabNameTrans.ForeignLabID,
    // so the loop covers the code column of both tables.
    for (const int type : {0, 1}) {
        SCOPED_TRACE(type);
        auto screen = open(type);
        screen->btnAdd_Click();
        const QString codeField = type == 0 ? QStringLiteral("LabType") : QStringLiteral("ForeignLabID");
        // One character over the limit of 50. The message quotes the first 50 and gives the true
        // length, 51.
        const QString tooLong(51, u'K');
        EXPECT_FALSE(screen->changeCell(0, tooLong));
        EXPECT_EQ(lastMessage(), QStringLiteral("The Hospital Code may be at most 50 characters long; '") +
                                     QString(50, u'K') + QStringLiteral("...' has 51."));
        EXPECT_TRUE(screen->updateRefused());
        // 52 characters are typed, but 50 remain once the blank and the tab are gone: the length
        // is measured after trimming.
        EXPECT_TRUE(screen->changeCell(0, QStringLiteral(" ") + QString(50, u'K') + QStringLiteral("\t")));
        EXPECT_EQ(screen->cellValue(codeField).toString(), QString(50, u'K'));
        // Vertical tab and line ends are trimmed like blanks, while the blank inside 'K 1' belongs
        // to the code and stays.
        EXPECT_TRUE(screen->changeCell(0, QStringLiteral("\v K 1\r\n")));
        EXPECT_EQ(screen->cellValue(codeField).toString(), QStringLiteral("K 1"));
    }
    // The column itself holds no more, whoever writes it.
    EXPECT_THROW(execute(QStringLiteral("insert into LabNames (LabType) values ($1)"), {QString(51, u'K')}), RuntimeError);
}

// A hospital code is one code whatever blanks surround it and in any letter
// case: a second one is refused over both tables, a code stored with blanks is
// found, and a row keeps its own code however it is typed.
TEST_F(TranslationEditorTest, AHospitalCodeIsOneCodeWhateverBlanksSurroundIt) {
    execute(QStringLiteral("insert into LabNames (LabType, LabName, LabTable, SpecType) values ('a', 'Ignore', 'Ignore', 'Ignore')"));
    // Stored with blanks on purpose, by SQL and past the screen's trimming, to stand for a row
    // that got its code elsewhere.
    execute(QStringLiteral("insert into InterfaceLabNameTrans (ForeignLabID, PelidraFieldName, PelidraValue, LabTable) "
                           "values (' b ', 'BGType', 'ABG', 'frmBloodGas')"));
    const QString typed[] = {QStringLiteral("a"), QStringLiteral(" a"), QStringLiteral("a "), QStringLiteral("\ta"),
                             QStringLiteral("A")};
    // One type per table, so a code is checked against its own table and against the other one.
    for (const int type : {1, 2}) {
        auto screen = open(type);
        screen->btnAdd_Click();
        for (const QString& code : typed) {
            SCOPED_TRACE(QStringLiteral("%1 '%2'").arg(type).arg(code).toStdString());
            EXPECT_FALSE(screen->changeCell(0, code));
            EXPECT_EQ(lastMessage(), QStringLiteral("The HIS Code ") + code.trimmed() +
                                         QStringLiteral(" has already been used to translate a Ignored Lab. Please "
                                                        "choose a new Hospital Code."));
            // ' a' becomes ' b', which tries the same blanks against the code that is itself
            // stored with blanks.
            QString stored = code;
            stored.replace(u'a', u'b');
            EXPECT_FALSE(screen->changeCell(0, stored));
            EXPECT_TRUE(lastMessage().startsWith(QStringLiteral("The HIS Code ") + stored.trimmed() +
                                                 QStringLiteral(" has already been used to translate a ")));
        }
    }
    // The rows keep their own codes, typed in any form; nothing is rewritten unasked.
    auto labNames = open(5);
    select(*labNames, QStringLiteral("a"));
    // No spelling collides with 'a', because the row that holds the code is the one being edited.
    for (const QString& code : typed) EXPECT_TRUE(labNames->changeCell(0, code)) << code.toStdString();
    auto gases = open(1);
    select(*gases, QStringLiteral(" b "));
    EXPECT_TRUE(gases->changeCell(0, QStringLiteral("B")));
    // Close writes the row, and the new spelling replaces ' b ' because the user typed it.
    gases->btnClose_Click();
    EXPECT_EQ(row(QStringLiteral("select ForeignLabID from InterfaceLabNameTrans where ForeignLabID = 'B'")),
              QStringLiteral("B"));
}

// Choosing the medication fills the linked columns: Vancomycin gives LabName 'Vanc', LabTable
// 'frmMedLevel' and SpecType 'MedLevel', none of them typed. Until Close these values live in the
// pending row alone, which is why the stamp is checked both before and after it.
TEST_F(TranslationEditorTest, AddingAMedicationLevelRowLinksAuditsAndStamps) {
    auto screen = open(2);
    screen->btnAdd_Click();
    ASSERT_TRUE(screen->changeCell(0, QStringLiteral("vancpk")));
    EXPECT_FALSE(screen->changeCell(col(*screen, "LabDescr"), QStringLiteral("Oldmycin")));   // not offered
    ASSERT_TRUE(screen->changeCell(col(*screen, "LabDescr"), QStringLiteral("Vancomycin")));
    ASSERT_TRUE(screen->changeCell(col(*screen, "Comments"), QStringLiteral("TROUGH")));     // any text
    EXPECT_EQ(screen->cellValue(QStringLiteral("LabName")).toString(), QStringLiteral("Vanc"));
    EXPECT_EQ(stamp(), QStringLiteral("before"));

    screen->btnClose_Click();
    EXPECT_EQ(row(QStringLiteral("select concat_ws('|', LabName, LabTable, LabDescr, SpecType, Comments, UpdatedBy) "
                                 "from LabNames where LabType = 'vancpk'")),
              QStringLiteral("Vanc|frmMedLevel|Vancomycin|MedLevel|TROUGH|jdoe"));
    EXPECT_NE(stamp(), QStringLiteral("before"));
    // The key literal ends with a blank, which the comparison includes.
    EXPECT_EQ(row(QStringLiteral("select concat_ws('|', TableName, UpdateType, UpdateUser, tableKey, TableKeyLiterals) "
                                 "from AuditTrail")),
              QStringLiteral("LabNames|Ins|jdoe|vancpk|LabType: vancpk "));
    // For an added row the old value is a single blank. The key LabType and the UpdatedBy entry
    // are not listed as changes, although both were stored.
    EXPECT_EQ(row(QStringLiteral("select listchanges from AuditTrail")),
              QStringLiteral("LabName") + mu + " " + mu + "Vanc" + mu + "LabTable" + mu + " " + mu + "frmMedLevel" + mu +
                  "LabDescr" + mu + " " + mu + "Vancomycin" + mu + "SpecType" + mu + " " + mu + "MedLevel" + mu +
                  "Comments" + mu + " " + mu + "TROUGH" + mu);
}

TEST_F(TranslationEditorTest, ARefusedRowIsNeitherStoredNorStamped) {
    auto screen = open(0);
    screen->btnAdd_Click();
    ASSERT_TRUE(screen->changeCell(0, QStringLiteral("newlab")));
    // Add again with the row incomplete: its first missing column, no second row.
    const int rowsBefore = screen->grdResults->rowCount();
    // Add has to finish the current row before it starts another, so an incomplete row blocks it.
    screen->btnAdd_Click();
    EXPECT_EQ(lastMessage(), QStringLiteral("Please enter a valid Lab Type"));
    EXPECT_EQ(screen->grdResults->rowCount(), rowsBefore);
    // Close keeps the screen open with the row check's message.
    EXPECT_FALSE(screen->changeCell(1, QStringLiteral("Nowhere")));   // not a listed lab type
    // The refused 'Nowhere' never reached the cell, so Lab Type is still missing and Close reports
    // the same column as Add did.
    screen->btnClose_Click();
    EXPECT_EQ(lastMessage(), QStringLiteral("Please enter a valid Lab Type"));
    EXPECT_TRUE(screen->updateRefused());
    EXPECT_EQ(row(QStringLiteral("select count(*) from LabNames where LabType = 'newlab'")), QStringLiteral("0"));
    EXPECT_EQ(row(QStringLiteral("select count(*) from AuditTrail")), QStringLiteral("0"));
    EXPECT_EQ(stamp(), QStringLiteral("before"));

    // Delete drops the pending row without a question or an audit row.
    scriptedUi().reset();
    // The message list was emptied just above, so an empty list now proves that no question was
    // asked.
    screen->btnDelete_Click();
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_EQ(screen->grdResults->rowCount(), rowsBefore - 1);
}

// The lab type decides the field list, the table and, through the field, the description. Choosing
// CBC preselects the first field of its list and sets frmCBC; choosing Special Lab afterwards has
// to replace all that came from CBC.
TEST_F(TranslationEditorTest, ChoosingALabTypeChainsFieldTableAndDescription) {
    auto screen = open(0);
    screen->btnAdd_Click();
    ASSERT_TRUE(screen->changeCell(0, QStringLiteral("mycbc")));
    ASSERT_TRUE(screen->changeCell(1, QStringLiteral("CBC")));
    const auto& fields = screen->columns()[2].list;
    ASSERT_FALSE(fields.empty());
    EXPECT_EQ(screen->cellValue(QStringLiteral("LabName")).toString(), fields.front().first);
    EXPECT_EQ(screen->cellValue(QStringLiteral("LabTable")).toString(), QStringLiteral("frmCBC"));
    // The field's code and its description differ here: 'Pit' is stored in LabName and 'Plt' goes
    // to LabDescr.
    ASSERT_TRUE(screen->changeCell(2, QStringLiteral("Pit")));
    EXPECT_EQ(screen->cellValue(QStringLiteral("LabDescr")).toString(), QStringLiteral("Plt"));

    ASSERT_TRUE(screen->changeCell(1, QStringLiteral("Special Lab")));
    EXPECT_EQ(screen->cellValue(QStringLiteral("LabTable")).toString(), QStringLiteral("frmSpecialExam"));
    ASSERT_TRUE(screen->changeCell(2, QStringLiteral("XLong")));
    EXPECT_EQ(screen->cellValue(QStringLiteral("LabDescr")).toString(), QStringLiteral("An exam whose name runs well past forty "));
    // The cut after 40 characters falls right behind 'forty', so the blank there is kept as the
    // last character.
    EXPECT_EQ(screen->cellValue(QStringLiteral("LabDescr")).toString().size(), 40);
    screen->btnClose_Click();
    EXPECT_EQ(row(QStringLiteral("select concat_ws('|', LabName, LabTable, SpecType) from LabNames where LabType = 'mycbc'")),
              QStringLiteral("XLong|frmSpecialExam|Special Lab"));
}

TEST_F(TranslationEditorTest, DerivedColumnsOfTheOtherTypes) {
    auto ignore = open(5);
    ignore->btnAdd_Click();
    ASSERT_TRUE(ignore->changeCell(0, QStringLiteral("junk")));
    for (const char* field : {"LabTable", "LabName", "LabDescr", "SpecType"})
        EXPECT_EQ(ignore->cellValue(QString::fromLatin1(field)).toString(), QStringLiteral("Ignore")) << field;
    ignore->btnClose_Click();

    // Any change of a toxicology row derives its columns again; a substance
    // " specimen " in any case is the specimen source.
    execute(QStringLiteral("insert into LabNames (LabType, LabName, LabTable, LabDescr, SpecType) values "
                           "('spc1', 'x', 'frmDrugScreen', ' specimen ', 'x')"));
    auto tox = open(4);
    select(*tox, QStringLiteral("spc1"));
    // Only the code changes, yet LabName turns from 'x' into 'Source' and SpecType into 'Drug
    // Screen'.
    ASSERT_TRUE(tox->changeCell(0, QStringLiteral("spc2")));
    EXPECT_EQ(tox->cellValue(QStringLiteral("LabName")).toString(), QStringLiteral("Source"));
    EXPECT_EQ(tox->cellValue(QStringLiteral("SpecType")).toString(), QStringLiteral("Drug Screen"));
    EXPECT_FALSE(tox->changeCell(col(*tox, "LabDescr"), QStringLiteral("Heroin")));   // not offered
    ASSERT_TRUE(tox->changeCell(col(*tox, "LabDescr"), QStringLiteral("Cocaine")));
    EXPECT_EQ(tox->cellValue(QStringLiteral("LabName")).toString(), QStringLiteral("COC"));
    // Writes the row without closing the screen. The row read back must carry the new code
    // together with the columns derived from Cocaine.
    ASSERT_TRUE(tox->storeCurrentRow());
    EXPECT_EQ(row(QStringLiteral("select concat_ws('|', LabType, LabName, LabTable, SpecType) from LabNames "
                                 "where LabDescr = 'Cocaine' and LabType like 'spc%'")),
              QStringLiteral("spc2|COC|frmDrugScreen|Drug Screen"));

    // A blood gas row added gets its key from the database; the audit row names it.
    auto gases = open(1);
    gases->btnAdd_Click();
    ASSERT_TRUE(gases->changeCell(0, QStringLiteral("ZZART")));
    ASSERT_TRUE(gases->changeCell(col(*gases, "PelidraValue"), QStringLiteral("ABG")));
    // The cell shows the description, while the query below finds the row by the stored code
    // 'ABG'. PelidraFieldName and LabTable were not entered; the screen fills them in.
    EXPECT_EQ(gases->grdResults->item(gases->currentRow(), col(*gases, "PelidraValue"))->text(), QStringLiteral("Arterial"));
    gases->btnClose_Click();
    const QString key = row(QStringLiteral("select LabEntryID from InterfaceLabNameTrans where ForeignLabID = 'ZZART' "
                                           "and PelidraFieldName = 'BGType' and LabTable = 'frmBloodGas' and PelidraValue = 'ABG'"));
    ASSERT_FALSE(key.isEmpty());
    // The filter on TableName is needed because the steps above left audit rows for LabNames. The
    // key must be read back after the insert, as the database assigns it.
    EXPECT_EQ(row(QStringLiteral("select tableKey from AuditTrail where TableName = 'InterfaceLabNameTrans'")), key);
}

TEST_F(TranslationEditorTest, ChangesAndDeletionsAreAudited) {
    auto screen = open(4);
    select(*screen, QStringLiteral("cocde"));
    // The code is the key of the row, so the update has to find it under the old 'cocde', while
    // the audit row names the new 'cocde2'.
    ASSERT_TRUE(screen->changeCell(0, QStringLiteral("cocde2")));
    ASSERT_TRUE(screen->changeCell(col(*screen, "LabDescr"), QStringLiteral("Cocaine")));
    ASSERT_TRUE(screen->storeCurrentRow());
    EXPECT_EQ(row(QStringLiteral("select concat_ws('|', UpdateType, tableKey) from AuditTrail")), QStringLiteral("Chg|cocde2"));
    const QString changes = row(QStringLiteral("select listchanges from AuditTrail"));
    EXPECT_TRUE(changes.startsWith(QStringLiteral("LabType") + mu + "cocde" + mu + "cocde2" + mu)) << changes.toStdString();
    EXPECT_TRUE(changes.contains(QStringLiteral("LabDescr") + mu + "Cocaine derivitive" + mu + "Cocaine" + mu));

    // Only the stamps changed: no row.
    execute(QStringLiteral("delete from AuditTrail"));
    select(*screen, QStringLiteral("cocde2"));
    // Enters the value the cell already has; storing succeeds, but there is no change to list.
    ASSERT_TRUE(screen->changeCell(col(*screen, "LabDescr"), QStringLiteral("Cocaine")));
    ASSERT_TRUE(screen->storeCurrentRow());
    EXPECT_EQ(row(QStringLiteral("select count(*) from AuditTrail")), QStringLiteral("0"));

    resetStamp();
    // The answer must be queued before the click, since Delete asks its question during the call.
    scriptedUi().answer(vbYes);
    screen->btnDelete_Click();
    EXPECT_EQ(scriptedUi().messages.back().text, QStringLiteral("Are you sure you want to delete this translation map?"));
    EXPECT_EQ(row(QStringLiteral("select count(*) from LabNames where LabType = 'cocde2'")), QStringLiteral("0"));
    EXPECT_EQ(row(QStringLiteral("select concat_ws('|', UpdateType, tableKey) from AuditTrail")), QStringLiteral("Del|cocde2"));
    // A deletion lists its fields from LabName on; the code itself stands in tableKey.
    EXPECT_TRUE(row(QStringLiteral("select listchanges from AuditTrail")).startsWith(QStringLiteral("LabName") + mu));
    EXPECT_NE(stamp(), QStringLiteral("before"));

    // With the switch off, a confirmed deletion leaves no audit row. The switch is global, and
    // SetUp turns it on again for the next test.
    gAuditTrailOn = false;
    execute(QStringLiteral("delete from AuditTrail"));
    select(*screen, QStringLiteral("amp"));
    scriptedUi().answer(vbYes);
    screen->btnDelete_Click();
    EXPECT_EQ(row(QStringLiteral("select count(*) from AuditTrail")), QStringLiteral("0"));
}

TEST_F(TranslationEditorTest, EnterWritesTheRowAndRereadsTheTableAndARowGoneElsewhereIsRefused) {
    execute(QStringLiteral("insert into LabNames (LabType, LabName, LabTable, LabDescr, SpecType) values "
                           "('junk1', 'Ignore', 'Ignore', 'Ignore', 'Ignore'), ('junk2', 'Ignore', 'Ignore', 'Ignore', 'Ignore')"));
    auto screen = open(5);
    select(*screen, QStringLiteral("junk1"));
    ASSERT_TRUE(screen->changeCell(0, QStringLiteral("junk1b")));
    // Another workstation adds a row meanwhile; Enter writes ours and shows both.
    execute(QStringLiteral("insert into LabNames (LabType, LabName, LabTable, LabDescr, SpecType) values "
                           "('junk3', 'Ignore', 'Ignore', 'Ignore', 'Ignore')"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // The key goes to the grid itself and not to a cell editor, so it stores the row and reads the
    // table again.
    QCoreApplication::sendEvent(screen->grdResults, &enter);
    EXPECT_EQ(row(QStringLiteral("select count(*) from LabNames where LabType in ('junk1b', 'junk2', 'junk3')")),
              QStringLiteral("3"));
    // junk1b and junk2 plus junk3, which the grid can know just from rereading. The count holds as
    // long as no other ignored labs exist at the start.
    EXPECT_EQ(screen->grdResults->rowCount(), 3);
    EXPECT_EQ(row(QStringLiteral("select concat_ws('|', UpdateType, tableKey) from AuditTrail")), QStringLiteral("Chg|junk1b"));
    EXPECT_NE(stamp(), QStringLiteral("before"));

    // A row removed elsewhere can be neither changed nor deleted; the user learns why and nothing is written.
    resetStamp();
    execute(QStringLiteral("delete from AuditTrail"));
    // Removed behind the screen's back: the grid still holds junk2, so it can be selected and
    // edited.
    execute(QStringLiteral("delete from LabNames where LabType = 'junk2'"));
    select(*screen, QStringLiteral("junk2"));
    // The cell check passes, because it looks at the code and not at whether the row still exists;
    // the loss is noticed when the row is stored.
    ASSERT_TRUE(screen->changeCell(0, QStringLiteral("junk2b")));
    EXPECT_FALSE(screen->storeCurrentRow());
    EXPECT_TRUE(lastMessage().startsWith(QStringLiteral("Row cannot be located for updating."))) << lastMessage().toStdString();
    EXPECT_TRUE(screen->updateRefused());
    EXPECT_EQ(screen->cellValue(QStringLiteral("LabType")).toString(), QStringLiteral("junk2b"));   // the edit stays
    // Delete still asks first; the missing row is reported after the yes.
    scriptedUi().answer(vbYes);
    screen->btnDelete_Click();
    EXPECT_TRUE(lastMessage().startsWith(QStringLiteral("Row cannot be located for updating.")));
    EXPECT_EQ(row(QStringLiteral("select count(*) from AuditTrail")), QStringLiteral("0"));
    EXPECT_EQ(stamp(), QStringLiteral("before"));
}

TEST_F(TranslationEditorTest, PrintStoresTheEditedRowFirstAndPrintsTheShownColumns) {
    auto screen = open(2);
    select(*screen, QStringLiteral("gentpk"));
    ASSERT_TRUE(screen->changeCell(col(*screen, "Comments"), QStringLiteral("RANDOM")));
    // The process number keeps test runs that share the temp folder apart.
    const QString pdf = QDir::temp().filePath(QStringLiteral("translation-print-%1.pdf").arg(QCoreApplication::applicationPid()));
    // A file left from an earlier run would make the size check pass without any printing.
    QFile::remove(pdf);
    scriptedUi().answerPrinter(pdf);
    screen->btnPrint_Click();
    // Comments was edited but not stored before the click, so finding RANDOM in the table shows
    // that Print wrote the row.
    EXPECT_EQ(row(QStringLiteral("select Comments from LabNames where LabType = 'gentpk'")), QStringLiteral("RANDOM"));
    EXPECT_NE(stamp(), QStringLiteral("before"));
    EXPECT_GT(QFileInfo(pdf).size(), 0);
    EXPECT_TRUE(scriptedUi().messages.empty());
    QFile::remove(pdf);

    screen->btnPrint_Click();   // the dialog cancelled
    EXPECT_EQ(lastMessage(), QStringLiteral("There was a problem printing or the print job was cancelled"));
}

TEST_F(TranslationEditorTest, TypingIntoTheGridGoesThroughTheSameChecks) {
    auto screen = open(5);
    // The grid has to be on screen, because the helper below recognises the open editor by
    // isVisible.
    screen->show();
    screen->btnAdd_Click();
    const int newRow = screen->currentRow();
    // Types into a cell as a user does: opens the editor, sets the text and presses Enter. A
    // failed ASSERT leaves just this helper.
    auto type = [&](int column, const QString& text) {
        screen->grdResults->setCurrentCell(newRow, column);
        screen->grdResults->editItem(screen->grdResults->item(newRow, column));
        QLineEdit* editor = nullptr;
        // Hidden line edits are passed over, since an editor that was closed earlier may still be
        // waiting for its deletion.
        for (QLineEdit* open : screen->grdResults->viewport()->findChildren<QLineEdit*>())
            if (open->isVisible()) editor = open;
        ASSERT_NE(editor, nullptr);
        editor->setText(text);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(editor, &enter);
        // Qt commits the editor's text through a queued call after Enter, so without this the cell
        // checks would not have run yet.
        QCoreApplication::processEvents();
    };
    type(0, QStringLiteral("bgtype"));
    // The cell's Enter checks the cell alone: one message, no row stored or added.
    EXPECT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(screen->grdResults->rowCount(), newRow + 1);
    EXPECT_EQ(lastMessage(), QStringLiteral("The HIS Code bgtype has already been used to translate a Blood Gas Lab. "
                                            "Please choose a new Hospital Code."));
    // The refused code is not kept in the row; the field is still null, and the same cell can be
    // typed again.
    EXPECT_TRUE(screen->cellValue(QStringLiteral("LabType")).isNull());
    type(0, QStringLiteral("zzjunk"));
    EXPECT_EQ(screen->grdResults->item(newRow, 0)->text(), QStringLiteral("zzjunk"));
    EXPECT_EQ(screen->cellValue(QStringLiteral("LabTable")).toString(), QStringLiteral("Ignore"));
    EXPECT_EQ(screen->grdResults->rowCount(), newRow + 1);
    screen->btnClose_Click();
    EXPECT_EQ(row(QStringLiteral("select concat_ws('|', LabName, SpecType) from LabNames where LabType = 'zzjunk'")),
              QStringLiteral("Ignore|Ignore"));
}

TEST_F(TranslationEditorTest, EmptyTablesAndAccess) {
    // Type 5 shows the ignored labs, so this leaves its grid empty. Delete and Print then answer
    // with a message, and Add has to work without any current row.
    execute(QStringLiteral("delete from LabNames where LabTable = 'Ignore'"));
    auto screen = open(5);
    screen->btnDelete_Click();
    EXPECT_EQ(lastMessage(), QStringLiteral("The translation table is already empty"));
    screen->btnPrint_Click();
    EXPECT_EQ(lastMessage(), QStringLiteral("Nothing to print"));
    screen->btnAdd_Click();
    EXPECT_EQ(screen->grdResults->rowCount(), 1);

    // The level is read while the screen loads, so it must change before open. Clearing the calls
    // makes sure the notice found below comes from this screen.
    interop->accessLevel = 3;
    interop->calls.clear();
    auto refused = open(5);
    EXPECT_TRUE(interop->calls.contains(QStringLiteral("NotifyAccessDenied(frmInterfaceGridView)")));
    // A refused screen still exists, but Add must do nothing on it.
    refused->btnAdd_Click();
    EXPECT_EQ(refused->grdResults->rowCount(), 0);
}

// Checks that the title and a column heading reach the window, then leaves a picture beside the
// test program.
TEST_F(TranslationEditorTest, Screenshot) {
    auto screen = open(0);
    EXPECT_EQ(screen->windowTitle(), QStringLiteral("Title 0"));
    EXPECT_EQ(screen->grdResults->horizontalHeaderItem(2)->text(), QStringLiteral("QXL Field"));
    screen->resize(900, 520);
    screen->show();
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    // Saving an image does not create folders, so the folder has to exist first.
    QDir().mkpath(dir);
    EXPECT_TRUE(screen->grab().save(dir + QStringLiteral("/frmInterfaceGridView.png")));
    screen->hide();
}

} // namespace
} // namespace tavrel
