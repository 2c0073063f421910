// Every screen of the program that saves, as the registry of screens and the
// code tables' catalogue name them, opened on a stored record whose numbers
// hold more digits than its boxes show (and 1e15, 1e-7, sixteen digits,
// negative numbers) and whose texts and lists are Null, saved with nothing
// touched: no row of any table is written, stamps and audit rows included.
#include "LoadedScreens.h"
#include "ProgramScreens.h"
#include "WrittenTables.h"
#include "labs/LabScreenFixture.h"

#include "codes/CodeTableCatalogue.h"
#include "codes/frmCodeRowDetail.h"
#include "codes/frmCodesHeader.h"
#include "core/AccessLevels.h"
#include "core/ScreenRegistry.h"
#include <QAction>
#include <QLineEdit>
#include <map>

#include "codes/frmDataRanges.h"
#include "codes/frmDataRangesDetail.h"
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
#include <QRegularExpression>
#include <QTableWidget>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace tavrel::test {
namespace {

// Numbers no box shows whole: more digits than a format keeps, beyond the
// reader's 15 digits, tiny, huge and negative.
const char* const kNumbers[] = {"7.2345", "100.12345", "1e15", "1e-7", "-36.123456789", "1234567890123456",
                                "0.30000000000000004", "0.0004", "2.3333333333333335"};
constexpr int kNumberCount = int(std::size(kNumbers));

// Screens whose save stamps its row with the user and the moment, and writes
// the change audit row that lists the new moment, at every save: a lab entry's
// Save writes UpdatedBy and UpdatedOn on every insert and change. Their other
// columns are held to the walk like any screen's.
const QStringList kStampedAtEverySave = {"frmCBC", "frmBili", "frmBloodGas", "frmNeoProfile", "frmUrinalysis",
                                         "frmSpecialExam", "frmLFT"};

// Registered screens that save but are not opened by this walk, each with why.
const std::map<QString, const char*> kNotWalkedHere = {
    {"FrmThreeFieldsExtended", "the languages' code, name and code: texts only, no number box; saved untouched, "
                               "its texts with every line break, by UntouchedSaves"},
    {"frmCodeSystemDetail", "a code system's id and OID: texts only; saved untouched by UntouchedSaves"},
    {"frmLabCodeDetails", "a lab column's names, LOINC and panels: texts and lists only; saved untouched by "
                          "UntouchedSaves"},
    {"frmLabPanelDetail", "a lab panel's id, name and LOINC: texts only; saved untouched by UntouchedSaves"},
    {"frmPtResourceRules", "a patient resource's name and file: texts only; saved untouched by UntouchedSaves"},
    {"frmReferencesMaintain", "a reference's name and address: texts only; saved untouched by UntouchedSaves"},
    {"frmSignoutSheetComments", "a day's sign-out comment: one text; saved untouched by UntouchedSaves"},
    {"rptInfantMedication", "Save selection list stores the codes the user chose under a name typed; no stored "
                            "row is opened to edit"},
    {"rptInfantProblem", "as rptInfantMedication"},
    {"rptInfantProcedure", "as rptInfantMedication"},
};

// What a screen of kStampedAtEverySave may write: an update of its stamps alone, and its audit row.
bool stampOnly(const QString& written) {
    static const QRegularExpression stamps(QStringLiteral(R"(^[a-z_]+\.[a-z0-9_]+ \((updatedby|updatedon)( (updatedby|updatedon))?\)$)"));
    return written == QLatin1String("public.audittrail") || stamps.match(written).hasMatch();
}

class UntouchedNumbers : public LabScreenFixture {
protected:
    void SetUp() override {
        LabScreenFixture::SetUp();
        mRegistrations = SaveScreenRegistrations();
        registerProgramScreens();
        gSecurityLevel = 4;
        gSecurityLevel2 = 4;
        gNursingFlowsheetEnabled = false;
        interop->accessLevel = 4;
    }
    void TearDown() override {
        for (const QString& name : LoadedLabScreenNames()) UnloadLabScreen(name);
        RestoreScreenRegistrations(mRegistrations);
        gCodeTableKey.clear();
        scriptedUi().reset();
        LabScreenFixture::TearDown();
    }

    // The registered screens that save: those with a button or action wired as
    // every writing one is, and those that cannot be made on their own.
    static QStringList savingScreens() {
        QStringList names = SaveScreenRegistrations().keys();
        names.sort();
        QStringList saving;
        for (const QString& name : names) {
            std::unique_ptr<QDialog> screen = loadedRegisteredScreen(name);
            bool writes = !screen;
            if (screen) {
                for (const QAbstractButton* b : screen->findChildren<QAbstractButton*>()) writes = writes || IsWritingButton(*b);
                for (const QAction* a : screen->findChildren<QAction*>()) writes = writes || IsWritingAction(*a);
            }
            if (writes) saving << name;
            screen.reset();
            for (const QString& loaded : LoadedLabScreenNames()) UnloadLabScreen(loaded);
        }
        scriptedUi().reset();
        return saving;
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

    // The messages told since the last reset.
    static QString told() {
        QStringList texts;
        for (const auto& m : scriptedUi().messages) texts << m.text;
        return texts.join(u'|');
    }

    // The data type of a column of a table.
    QString columnType(const QString& table, const QString& column) {
        return scalar(QStringLiteral("select data_type from information_schema.columns where table_schema = "
                                     "any(current_schemas(false)) and table_name = lower($1) and column_name = lower($2)"),
                      {table, column})
            .toString();
    }

    // Every table of the code-table editor that its row editor edits: a row
    // added through the editor, its numbers filled as in the other rounds and
    // then its shown columns Null, saved untouched each time.
    void walkCodeTables();

    ScreenRegistrations mRegistrations;
};

void UntouchedNumbers::walkCodeTables() {
    int walked = 0;
    for (const CodeTable& t : codeTables()) {
        // A table with a detail editor of its own is edited by that registered screen, walked or listed by name.
        if (!codeTableHasRowEditor(t)) continue;
        const QString key = QString::fromLatin1(t.key);
        const QString table = QString::fromLatin1(t.tableName);
        const QString keyColumn = QString::fromLatin1(t.keyColumn);
        SCOPED_TRACE(key.toStdString());
        scriptedUi().reset();
        gCodeTableKey = key;
        QString stored;
        scriptedUi().onShow(QStringLiteral("frmCodeRowDetail"), [&](QDialog& d) {
            auto& e = dynamic_cast<frmCodeRowDetail&>(d);
            for (const frmCodeRowDetail::Box& box : e.boxes())
                if (box.text && box.text->isEnabled() && box.required)
                    box.text->setText(columnType(table, box.column) == QLatin1String("text") ||
                                              columnType(table, box.column) == QLatin1String("USER-DEFINED") ||
                                              columnType(table, box.column) == QLatin1String("character varying")
                                          ? QStringLiteral("WALK")
                                          : QStringLiteral("77"));
            stored = e.textBox(keyColumn) ? e.textBox(keyColumn)->text() : QString();
            e.cmdOK_Click();
            return 0;
        });
        {
            frmCodesHeader codes;
            codes.cmdAdd_Click();
        }
        if (!told().isEmpty() || stored.isEmpty()) {
            ADD_FAILURE() << "no row could be added: " << told().toStdString();
            continue;
        }
        const QStringList required = codeTableRequiredColumns(t);
        int keyAt = 0;
        while (keyAt < int(t.columns.size()) && QString::fromLatin1(t.columns[size_t(keyAt)].dataField) != keyColumn) ++keyAt;
        for (int round = 0; round <= kNumberCount; round += 3) {
            SCOPED_TRACE(round);
            // The round after the last numbers leaves every shown column but the key Null.
            const bool nulls = round + 3 > kNumberCount;
            QStringList sets;
            int i = 0;
            for (const CodeGridColumn& column : t.columns) {
                const QString name = QString::fromLatin1(column.dataField);
                if (name.compare(keyColumn, Qt::CaseInsensitive) == 0) continue;
                // A required column is refused blank, and a Null system flag is the system's row, not edited.
                if (nulls && (required.contains(name, Qt::CaseInsensitive) ||
                              name.compare(QLatin1String("SystemUse"), Qt::CaseInsensitive) == 0))
                    continue;
                const bool nullable = scalar(QStringLiteral("select is_nullable = 'YES' from information_schema.columns "
                                                            "where table_schema = any(current_schemas(false)) and "
                                                            "table_name = lower($1) and column_name = lower($2)"),
                                             {table, name})
                                          .toBool();
                if (nulls && nullable) sets << QStringLiteral("\"%1\" = null").arg(name.toLower());
                else if (!nulls && columnType(table, name) == QLatin1String("double precision"))
                    sets << QStringLiteral("\"%1\" = %2").arg(name.toLower(), QLatin1String(kNumbers[(i++ + round) % kNumberCount]));
            }
            if (sets.isEmpty()) continue;
            execute(QStringLiteral("update %1 set %2 where \"%3\"::text = $1")
                        .arg(table, sets.join(QStringLiteral(", ")), keyColumn.toLower()),
                    {stored});
            writtenTables(cn());
            scriptedUi().reset();
            bool shown = false;
            scriptedUi().onShow(QStringLiteral("frmCodeRowDetail"), [&](QDialog& d) {
                shown = true;
                dynamic_cast<frmCodeRowDetail&>(d).cmdOK_Click();
                return 0;
            });
            {
                frmCodesHeader codes;
                int row = -1;
                for (int r = 0; r < codes.Tgrid1->rowCount() && row < 0; ++r)
                    if (codes.Tgrid1->text(r, keyAt) == stored) row = r;
                ASSERT_GE(row, 0) << "the row added is not listed";
                codes.Tgrid1->setCurrentRow(row);
                codes.cmdEdit_Click();
            }
            EXPECT_TRUE(shown);
            EXPECT_EQ(writtenTables(cn()), QStringList());
            EXPECT_EQ(told().toStdString(), "");
        }
        ++walked;
    }
    EXPECT_EQ(walked, std::count_if(codeTables().begin(), codeTables().end(), codeTableHasRowEditor));
}

TEST_F(UntouchedNumbers, EveryScreenSavedUntouchedWritesNoRow) {
    const QStringList saving = savingScreens();
    ASSERT_GT(saving.size(), 10);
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
        const char* screen;   // as the registry names it
        const char* tables;   // whose numbers are filled
        std::function<void()> save;
    } cases[] = {
        {"frmDataRangesDetail", "ValueRanges",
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
        {"frmCBC", "CBC", [&] { editAndSave<frmCBC>(QStringLiteral("CBC")); }},
        {"frmBili", "Bili", [&] { editAndSave<frmBili>(QStringLiteral("Bili")); }},
        {"frmBloodGas", "NrsBloodGases", [&] { editAndSave<frmBloodGas>(QStringLiteral("NrsBloodGases")); }},
        {"frmNeoProfile", "NeoProfile", [&] { editAndSave<frmNeoProfile>(QStringLiteral("NeoProfile")); }},
        {"frmUrinalysis", "Urinalysis", [&] { editAndSave<frmUrinalysis>(QStringLiteral("Urinalysis")); }},
        {"frmSpecialExam", "SpecialExam",
         [&] {
             // The type list, as the dispatcher opens it.
             DE1().Execute(QStringLiteral("SpecialLabExamCodes"),
                           QStringLiteral("select * from SpecialLabExamCodes order by SpecialExamName"), {});
             editAndSave<frmSpecialExam>(QStringLiteral("SpecialExam"));
         }},
        {"frmLFT", "LFTs Bili NeoProfile", [&] { editAndSave<frmLFT>(QStringLiteral("LFTs")); }},
        {"frmWorkloadPoints", "DepartmentRecordsReference",
         [&] {
             frmWorkloadPoints s;
             s.Form_Load();
             for (int r = 0; r < s.Tgrid1->rowCount(); ++r) s.Tgrid1->item(r, 2)->setText(s.Tgrid1->item(r, 2)->text());
             s.cmdClose->click();
         }},
    };
    // Every registered screen that saves is walked here or listed with its reason.
    QStringList walked{QStringLiteral("frmCodesHeader")};
    for (const auto& c : cases) walked << QString::fromLatin1(c.screen);
    QStringList unaccounted;
    for (const QString& name : saving)
        if (!walked.contains(name) && !kNotWalkedHere.count(name)) unaccounted << name;
    EXPECT_EQ(unaccounted.join(u' ').toStdString(), "") << "a screen that saves is neither walked nor listed";
    for (const auto& [name, why] : kNotWalkedHere) EXPECT_TRUE(IsScreenRegistered(name)) << name.toStdString();
    for (const QString& name : walked) EXPECT_TRUE(IsScreenRegistered(name)) << name.toStdString();

    noteEveryWrite(cn());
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
                ADD_FAILURE() << "the save let out an error " << gErrDescription.toStdString() << " | "
                              << told().toStdString();
            }
            QStringList written = writtenTables(cn());
            if (kStampedAtEverySave.contains(QLatin1String(c.screen))) written.removeIf(stampOnly);
            EXPECT_EQ(written, QStringList());
            EXPECT_EQ(told().toStdString(), "");
            EXPECT_FALSE(cn().inTransaction());
        }
    }
    walkCodeTables();
}

} // namespace
} // namespace tavrel::test
