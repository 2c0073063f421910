// Every screen with bound number boxes or number cells, opened on a stored
// record whose numbers hold more digits than its boxes show (and 1e15, 1e-7,
// sixteen digits, negative numbers) and whose texts and lists are Null, saved
// with nothing touched: no row of any table is written.
#include "WrittenTables.h"
#include "labs/LabScreenFixture.h"

#include "codes/frmDataRanges.h"
#include "codes/frmDataRangesDetail.h"
#include "codes/registerCodes.h"
#include "core/DataGrid.h"
#include "core/SiteSettings.h"
#include "labs/frmBili.h"
#include "labs/frmBloodGas.h"
#include "labs/frmCBC.h"
#include "labs/frmLFT.h"
#include "labs/frmNeoProfile.h"
#include "labs/frmSpecialExam.h"
#include "labs/frmUrinalysis.h"
#include "reports/frmWorkloadPoints.h"

#include <QPushButton>
#include <QTableWidget>
#include <functional>
#include <gtest/gtest.h>

namespace tavrel::test {
namespace {

// Numbers no box shows whole: more digits than a format keeps, beyond the
// reader's 15 digits, tiny, huge and negative.
const char* const kNumbers[] = {"7.2345", "100.12345", "1e15", "1e-7", "-36.123456789", "1234567890123456",
                                "0.30000000000000004", "0.0004"};
constexpr int kNumberCount = int(std::size(kNumbers));

class UntouchedNumbers : public LabScreenFixture {
protected:
    void SetUp() override {
        LabScreenFixture::SetUp();
        registerCodes();
        gSecurityLevel = 4;
        gSecurityLevel2 = 4;
        gNursingFlowsheetEnabled = false;
        interop->accessLevel = 4;
    }

    // Every double column of the table's rows of the infant (keys, stay and
    // sort columns aside) holds a number of the list, each column another,
    // turned by the round.
    void fillNumbers(const QString& table, int round) {
        const PgResult columns = cn().exec(
            QStringLiteral("select column_name from information_schema.columns where table_schema = "
                           "any(current_schemas(false)) and table_name = lower($1) and data_type = 'double precision' "
                           "and column_name not like '%id' and column_name not in ('revised', 'sortseq') "
                           "order by ordinal_position"),
            {table});
        ASSERT_GT(columns.rows(), 0) << table.toStdString();
        QStringList sets;
        for (int i = 0; i < columns.rows(); ++i)
            sets << QStringLiteral("\"%1\" = %2").arg(columns.text(i, 0), QLatin1String(kNumbers[(i + round) % kNumberCount]));
        // A table of the site's rules has no infant: every row.
        const bool ofInfant = scalar(QStringLiteral("select count(*) from information_schema.columns where table_schema = "
                                                    "any(current_schemas(false)) and table_name = lower($1) and "
                                                    "column_name = 'patientid'"),
                                     {table})
                                  .toInt() > 0;
        execute(QStringLiteral("update %1 set %2 where %3")
                    .arg(table, sets.join(QStringLiteral(", ")),
                         ofInfant ? QStringLiteral("PatientID = %1").arg(kPatient) : QStringLiteral("true")));
    }

    // A lab screen opened on its entry, Edit and Save and Close pressed.
    template <class Screen>
    void editAndSave(const QString& command) {
        auto screen = openForUser<Screen>(command, 4, 4);
        screen->cmdEdit_Click();
        screen->cmdOK_Click();
    }
};

TEST_F(UntouchedNumbers, EveryScreenSavedUntouchedWritesNoRow) {
    const QDateTime moment = at(2026, 2, 10, 9, 0);
    for (const char* table : {"CBC", "Bili", "NeoProfile", "Urinalysis", "LFTs"}) addRow(QString::fromLatin1(table), moment);
    addRow(QStringLiteral("NrsBloodGases"), moment, {{QStringLiteral("NrsBloodGasesID"), 1}});
    // Texts and lists Null, as a row the lab interface wrote without them holds them.
    for (const char* table : {"CBC", "Bili", "NeoProfile", "Urinalysis", "LFTs", "NrsBloodGases"}) {
        const PgResult texts = cn().exec(
            QStringLiteral("select column_name from information_schema.columns where table_schema = "
                           "any(current_schemas(false)) and table_name = lower($1) and data_type in ('text', "
                           "'character varying', 'citext', 'USER-DEFINED') and is_nullable = 'YES' and "
                           "column_name not in ('orgid', 'updatedby')"),
            {QString::fromLatin1(table)});
        for (int i = 0; i < texts.rows(); ++i)
            execute(QStringLiteral("update %1 set \"%2\" = null").arg(QLatin1String(table), texts.text(i, 0)));
    }
    // The coded values the screens' checks ask beside the numbers.
    execute("insert into NursingFlowSheetCodes (NursingFlowSheetCodeID, CodeType, Code, CodeDescription, Active, "
            "SortSequence) values (33, 'GlucoseMethod', 'POC', 'Point of care', 1, 0)");
    execute("update NeoProfile set InternalGlucoseMethodID = 33, GlucoseMethodID = 'POC'");
    execute("insert into SpecialLabExamCodes (SpecialExamID, SpecialExamName) values ('HUS', 'Head Ultrasound')");
    addRow(QStringLiteral("SpecialExam"), moment,
           {{QStringLiteral("LabID"), 1}, {QStringLiteral("LabName"), QStringLiteral("HUS")}});
    execute("insert into DepartmentRecordsReference (ID, OrgID, ActivityCode, WorkloadValue) values "
            "(9001, 'ORG1', 'Suction', 5)");
    {
        // The value ranges of a table are made by its first pick.
        frmDataRanges ranges;
        ranges.cmbTables->setCurrentIndex(ranges.cmbTables->findText(QStringLiteral("CBC")));
        ranges.cmbTables_Click();
    }

    const struct {
        const char* screen;
        const char* tables;   // whose numbers are filled
        std::function<void()> save;
    } cases[] = {
        {"Data Range Detail", "ValueRanges",
         [&] {
             frmDataRanges ranges;
             ranges.cmbTables->setCurrentIndex(ranges.cmbTables->findText(QStringLiteral("CBC")));
             ranges.cmbTables_Click();
             const int row = ranges.grdColumns->findRow(2, QStringLiteral("Hct"));
             ASSERT_GE(row, 0);
             ranges.grdColumns->setCurrentRow(row);
             bool shown = false;
             scriptedUi().onShow(QStringLiteral("frmDataRangesDetail"), [&](QDialog& d) {
                 shown = true;
                 d.findChild<QPushButton*>(QStringLiteral("cmdSave"))->click();
                 return 0;
             });
             ranges.cmdEdit_Click();
             EXPECT_TRUE(shown);
         }},
        {"CBC", "CBC", [&] { editAndSave<frmCBC>(QStringLiteral("CBC")); }},
        {"Bilirubin", "Bili", [&] { editAndSave<frmBili>(QStringLiteral("Bili")); }},
        {"Blood Gas", "NrsBloodGases", [&] { editAndSave<frmBloodGas>(QStringLiteral("NrsBloodGases")); }},
        {"Neo Profile", "NeoProfile", [&] { editAndSave<frmNeoProfile>(QStringLiteral("NeoProfile")); }},
        {"Urinalysis", "Urinalysis", [&] { editAndSave<frmUrinalysis>(QStringLiteral("Urinalysis")); }},
        {"Special exams", "SpecialExam",
         [&] {
             // The type list, as the dispatcher opens it.
             DE1().Execute(QStringLiteral("SpecialLabExamCodes"),
                           QStringLiteral("select * from SpecialLabExamCodes order by SpecialExamName"), {});
             editAndSave<frmSpecialExam>(QStringLiteral("SpecialExam"));
         }},
        {"LFT", "LFTs Bili NeoProfile", [&] { editAndSave<frmLFT>(QStringLiteral("LFTs")); }},
        {"RT workload points, each cell given back its text", "DepartmentRecordsReference",
         [&] {
             frmWorkloadPoints s;
             s.Form_Load();
             for (int r = 0; r < s.Tgrid1->rowCount(); ++r) s.Tgrid1->item(r, 2)->setText(s.Tgrid1->item(r, 2)->text());
             s.cmdClose->click();
         }},
    };
    noteEveryWrite(cn(), true);
    for (int round = 0; round < kNumberCount; round += 3) {
        for (const auto& c : cases) {
            SCOPED_TRACE(QStringLiteral("%1, round %2").arg(QLatin1String(c.screen)).arg(round).toStdString());
            for (const QString& table : QString::fromLatin1(c.tables).split(u' ')) {
                if (table == QLatin1String("ValueRanges"))
                    execute(QStringLiteral("update ValueRanges set CriticalLowerLimit = -1234567890123456, "
                                           "WarningLowerLimit = %1, WarningUpperLimit = %2, CriticalUpperLimit = 1e15 "
                                           "where RangeColumnName = 'Hct'")
                                .arg(QLatin1String(round % 2 ? "1e-7" : "0.0004"),
                                     QLatin1String(round % 2 ? "7.2345" : "100.12345")));
                else
                    fillNumbers(table, round);
                // A differential that adds up to 100, so that Save asks nothing.
                if (table == QLatin1String("CBC"))
                    execute("update CBC set Segs = 50.4, Bands = 49.6, Lymphs = null, Monos = null, Meta = null, "
                            "Eosino = null, Base = null");
            }
            writtenTables(cn());
            scriptedUi().reset();
            try {
                c.save();
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            } catch (...) {
                QStringList told;
                for (const auto& m : scriptedUi().messages) told << m.text;
                ADD_FAILURE() << "the save let out an error " << gErrDescription.toStdString() << " | "
                              << told.join(u'|').toStdString();
            }
            EXPECT_EQ(writtenTables(cn()), QStringList());
            QStringList told;
            for (const auto& m : scriptedUi().messages) told << m.text;
            EXPECT_EQ(told.join(u'|').toStdString(), "");
            EXPECT_FALSE(cn().inTransaction());
        }
    }
}

} // namespace
} // namespace tavrel::test
