// Every box whose column holds whole numbers, given a fraction and saved: the
// fraction is refused with a message that names the box, and no row of the
// database changes (nothing is rounded on its way in).
#include "ProgramScreens.h"

#include "codes/frmCodeRowDetail.h"
#include "codes/frmCodesHeader.h"
#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/ScreenRegistry.h"
#include "core/SiteSettings.h"
#include "data/DateTimes.h"
#include "generate-unit/UnitGenerator.h"
#include "host/BirthRecordDialog.h"
#include "notes/BoundGrid.h"
#include "records/HostBirthRecord.h"
#include "rules/frmTaskCodesForSystem.h"
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace tavrel {
namespace {

using test::scriptedUi;

// Types numbers into birth record boxes, code table rows and a grid, saves, and checks both what
// the user is told and what the database holds. SetUp generates a small unit with a fixed seed and
// registers the program's screens; a test then picks an admitted infant into mPatient and mAdmit,
// which chartScreen needs before it can open anything. The helpers register a handler, open the
// screen, and report whether the box was reached, so that a screen which never opened cannot pass
// for a refusal. Stored rows are digested over a second connection, which sees only what has been
// committed.
class WholeNumbers : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // The registrations are saved before registerProgramScreens changes them, so TearDown can
        // put back the ones that other tests rely on.
        mRegistrations = SaveScreenRegistrations();
        test::FakeInterop::install().accessLevel = 4;
        test::installFakeSettings().insert(QStringLiteral("AuditTrailInsertOn"), QStringLiteral("True"));
        gOrgID = QStringLiteral("NICU1");
        gUserID = QStringLiteral("JDOE");
        gSecurityLevel = 4;
        gAuditTrailOn = true;
        UnitGeneratorOptions o;
        // A fixed seed together with fixed dates keeps the generated unit the same from run to
        // run, whatever day the tests are run on.
        o.seed = 23;
        o.infants = 6;
        o.years = 1;
        o.census = 3;
        o.orgId = gOrgID;
        o.until = QDate(2026, 3, 1);
        o.now = QDateTime(QDate(2026, 3, 1), QTime(12, 0));
        UnitGenerator(o).generate(cn());
        // The program's current date is set to the day the generated data ends, so the screens and
        // the data agree on what today is.
        gCurrentDate = makeDateTime(QDate(2026, 3, 1));
        registerProgramScreens();
        scriptedUi().reset();
        mWatcher = otherWorkstation();
    }
    void TearDown() override {
        // The second connection is released first, while the base fixture's database is still up.
        mWatcher.reset();
        RestoreScreenRegistrations(mRegistrations);
        gAuditTrailOn = false;
        // editCodeRow leaves its table key in this global, which would otherwise carry over into
        // the next test.
        gCodeTableKey.clear();
        scriptedUi().reset();
        DbTest::TearDown();
    }

    // Every table's rows as another workstation reads them.
    std::map<QString, QString> digests() {
        std::map<QString, QString> all;
        // The query lists ordinary and partitioned tables outside the system schemas. The
        // underscore is escaped because a bare one matches any character in LIKE. The table
        // savemarks is left out, so changes to it do not count.
        const PgResult tables = mWatcher->exec(QStringLiteral(
            "select c.oid::regclass::text from pg_class c join pg_namespace s on s.oid = c.relnamespace where "
            "c.relkind in ('r', 'p') and s.nspname not in ('pg_catalog', 'information_schema') and s.nspname not "
            "like 'pg\\_%' and c.relname <> 'savemarks'"));
        for (int i = 0; i < tables.rows(); ++i) {
            // The cast from regclass gives a name already quoted and qualified where needed, so it
            // can be put into the next query as it is.
            const QString table = tables.text(i, 0);
            // The digest is the row count followed by an MD5 of all rows in sorted order, so an
            // update that leaves the count alone still changes it. An empty table gives a zero and
            // a space with no hash after it.
            all[table] = mWatcher
                             ->exec(QStringLiteral("select count(*) || ' ' || coalesce(md5(string_agg(x::text, E'\\n' "
                                                   "order by x::text)), '') from %1 x")
                                        .arg(table))
                             .text(0, 0);
        }
        return all;
    }
    QString said() {
        // No message gives an empty string, and two are joined with a bar, so comparing the result
        // with one sentence also checks that nothing else was said.
        QStringList shown;
        for (const auto& m : scriptedUi().messages) shown << m.text;
        return shown.join(u'|');
    }

    // A chart screen on the infant's stay, acted on once shown.
    template <class Shown>
    bool chartScreen(const QString& name, const std::function<void(Shown&)>& action) {
        // The infant and the stay reach the screen through these globals, so they must be set
        // before Call_Form.
        gCurrentPatientID = mPatient;
        gCurrentAdmitID = mAdmit;
        bool shown = false;
        scriptedUi().onShow(name, [&](QDialog& d) {
            shown = true;
            // Casting to a reference throws std::bad_cast if another class is registered under
            // this name, so the action never runs on the wrong screen.
            action(dynamic_cast<Shown&>(d));
            return int(QDialog::Accepted);
        });
        // The handler refers to local variables, so it must run inside this call; shown is read
        // straight afterwards.
        Call_Form(name, false, {}, zeroDateTime(), {});
        return shown;
    }
    // A code table's row editor on the row whose first column holds the value; the text typed into the column's box.
    bool editCodeRow(const QString& key, const QVariant& first, const QString& column, const QString& typed) {
        // frmCodesHeader takes no arguments and learns which table to show from this global, so
        // the key is set before the form is built.
        gCodeTableKey = key;
        frmCodesHeader codes;
        const int row = codes.Tgrid1->findRow(0, first);
        // Without such a row no editor is opened, and the caller is told that the box was not
        // reached.
        if (row < 0) return false;
        codes.Tgrid1->setCurrentRow(row);
        bool shown = false;
        scriptedUi().onShow(QStringLiteral("frmCodeRowDetail"), [&](QDialog& d) {
            auto& editor = dynamic_cast<frmCodeRowDetail&>(d);
            // The result depends on the column having a box and not merely on the editor opening.
            // A misspelt column therefore counts as not reached.
            shown = editor.textBox(column) != nullptr;
            if (shown) editor.textBox(column)->setText(typed);
            // OK is clicked inside the handler, so the save or its refusal has already happened
            // when the handler returns.
            editor.findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
            return 0;
        });
        codes.cmdEdit_Click();
        return shown;
    }

    ScreenRegistrations mRegistrations;
    std::unique_ptr<Connection> mWatcher;
    // Both stay zero until a test has chosen an admitted infant.
    std::int32_t mPatient = 0;
    double mAdmit = 0;
};

// Builds a list of cases first, each with a function that types one fraction and saves it, then
// runs them all through the same checks. A new box needs only a new case.
TEST_F(WholeNumbers, AFractionInAnyBoxOfWholeNumbersIsRefusedNamingTheBoxAndNothingIsStored) {
    // The admitted infant with the lowest PatientID is taken, so the choice does not depend on the
    // order in which rows come back.
    const PgResult admitted = cn().exec(QStringLiteral("select PatientID, AdmitID from ListInfantHospitalStays where "
                                                       "OrgID = 'NICU1' and DischargeDate is null order by PatientID "
                                                       "limit 1"));
    ASSERT_EQ(admitted.rows(), 1);
    mPatient = admitted.value(0, 0).toInt();
    mAdmit = admitted.value(0, 1).toDouble();
    execute("insert into TaskCodes (TaskCodeID, TaskDescription, RemindHoursBefore) values ('T1', 'Weigh', 2)");
    // Two rows are needed because the grid saves a row when it is left, and there must be another
    // one to go to. The insert gives way to rows that are already there.
    execute("insert into TaskCodesForSystem (TaskCodeID, TaskDescription, TriggerWarning, RemindHoursBefore) values "
            "('ZZ1', 'Hearing screen', 1, 4), ('ZZ2', 'Eye exam', 0, null) on conflict do nothing");
    const QVariant department = scalar(QStringLiteral("select DepartmentID from Departments where OrgID = 'NICU1' "
                                                      "order by DepartmentID limit 1"));

    struct Case {
        // The name the message must start with. It is the caption where a screen is used, and the
        // property name where a host saves without one.
        QString box;
        QString typed;
        // Types the fraction and saves; what was said, or nothing when the box was not reached.
        std::function<std::optional<QString>()> save;
    };
    std::vector<Case> cases;
    // The birth record's boxes of whole numbers, each with its caption.
    const std::pair<const char*, const char*> birthBoxes[] = {
        {"G", "Gravida"},
        {"f", "Full Term"},
        {"P", "Premature"},
        {"a", "Abortions"},
        {"L", "Living Children"},
        {"TotalNumberOfFetuses", "Total Number of Fetuses"},
        {"PregNum", "Pregnancy Number Here"},
        {"FeedingPrefCode", "Feeding Preference Code"},
        {"BirthGestationalAgeWeeks", "Gestational Age Weeks"},
        {"BirthGestationalAgeDays", "Gestational Age Days"},
        {"InfantBirthOrder", "Birth Order"},
        {"InfantBirthOrderOutOf", "Out Of"},
        {"Apgar1", "APGAR 1 Minute"},
        {"Apgar2", "APGAR 5 Minute"},
        {"Apgar10", "APGAR 10 Minute"},
        {"InfantNumberOfCordVessels", "Cord Vessels"},
        {"EstimatedBloodLoss", "Estimated Blood Loss"},
        {"WeightGain", "Weight Gain"},
        {"MotherAge", "Mother's Age"},
        {"MotherEducation", "Years of Education"},
    };
    for (const auto& [property, caption] : birthBoxes) {
        // The forms the issue met: 7.5, 3.6 and 12.50.
        const QString typed = QLatin1String(property) == QLatin1String("BirthGestationalAgeDays") ? QStringLiteral("3.6")
                              : QLatin1String(property) == QLatin1String("WeightGain")            ? QStringLiteral("12.50")
                                                                                                  : QStringLiteral("7.5");
        // The function runs only after this loop has ended, so it keeps its own copies of the
        // property and the text.
        cases.push_back({QString::fromLatin1(caption), typed, [this, property = QString::fromLatin1(property), typed] {
                             bool reached = false;
                             const bool shown = chartScreen<BirthRecordDialog>(
                                 QStringLiteral("BirthRecordDialog"), [&](BirthRecordDialog& s) {
                                     auto* box = qobject_cast<QLineEdit*>(s.control(property));
                                     // A box that is missing or disabled could not be typed into
                                     // by a user, so it counts as not reached even though the text
                                     // is set by code.
                                     reached = box && box->isEnabled();
                                     s.setText(property, typed);
                                     s.cmdSave->click();
                                 });
                             // An empty message and no result mean different things: the first is
                             // a save without complaint, the second a box that was never reached.
                             return shown && reached ? std::optional<QString>(said()) : std::nullopt;
                         }});
    }
    // The same road a host's own birth-record screen takes.
    cases.push_back({QStringLiteral("Apgar2"), QStringLiteral("7.5"), [this] {
                         BirthRecordSaveRequest request;
                         request.edit = true;
                         request.infantId = mPatient;
                         // The infant's stored values are loaded first and one of them is
                         // replaced, so the fraction is the only thing in the request that can be
                         // refused.
                         RetrieveHostBirthRecord(mPatient, request.properties);
                         request.properties.insert(QStringLiteral("Apgar2"), QStringLiteral("7.5"));
                         std::int32_t infant = 0;
                         QStringList entries;
                         // No dialog is involved on this road, so the messages come back as
                         // entries of the result and not through scriptedUi.
                         for (const BirthRecordEntry& e : SaveHostBirthRecord(request, infant)) entries << e.message;
                         return std::optional<QString>(entries.join(u'|'));
                     }});
    // Two cases expect this caption, here for the row editor on taskcodes and below for the system
    // grid, so both roads must word the refusal alike.
    cases.push_back({QStringLiteral("Flash Reminder Button Hours Before"), QStringLiteral("12.5"), [this] {
                         const bool reached = editCodeRow(QStringLiteral("taskcodes"), QStringLiteral("T1"),
                                                          QStringLiteral("RemindHoursBefore"), QStringLiteral("12.5"));
                         return reached ? std::optional<QString>(said()) : std::nullopt;
                     }});
    cases.push_back({QStringLiteral("Sort Order"), QStringLiteral("2.5"), [this, department] {
                         const bool reached = editCodeRow(QStringLiteral("departments"), department,
                                                          QStringLiteral("SortOrder"), QStringLiteral("2.5"));
                         return reached ? std::optional<QString>(said()) : std::nullopt;
                     }});
    // System Task Codes' grid: the fraction typed into the hours, the row then left.
    cases.push_back({QStringLiteral("Flash Reminder Button Hours Before"), QStringLiteral("1.5"), [this] {
                         // The form is built without being shown, so its load routine is called by
                         // hand to fill the grid.
                         frmTaskCodesForSystem s;
                         s.Form_Load();
                         // The row is looked up by its code because its position depends on what
                         // else the table holds.
                         int hearing = -1;
                         for (int r = 0; r < s.Tgrid1->rowCount(); ++r)
                             if (s.Tgrid1->cellValue(r, QStringLiteral("TaskCodeID")).toString() == QLatin1String("ZZ1"))
                                 hearing = r;
                         if (hearing < 0 || s.Tgrid1->rowCount() < 2) return std::optional<QString>();
                         // Column 4 is the one with the reminder hours.
                         s.Tgrid1->editCell(hearing, 4, QStringLiteral("1.5"));
                         // Leaving the row is what triggers the save, so the grid moves to a
                         // different row: to row 1 when the edited one is row 0, otherwise to row
                         // 0.
                         s.Tgrid1->goToRow(hearing == 0 ? 1 : 0);
                         return std::optional<QString>(said());
                     }});

    for (const Case& c : cases) {
        SCOPED_TRACE((c.box + u' ' + c.typed).toStdString());
        // Messages are cleared for each case, since said() gathers all of them.
        scriptedUi().reset();
        // This must still be empty after the save: a refusal has to be a plain message to the user
        // and not an error that was caught on the way.
        gErrDescription.clear();
        // Digests are taken anew for each case, so a changed row is laid to the box that caused
        // it.
        const auto before = digests();
        const std::optional<QString> message = c.save();
        // Stops the test at the first box that cannot be reached, before the empty result would be
        // read.
        ASSERT_TRUE(message) << "the box was not reached";
        // The number is quoted as typed, so the weight gain case expects "Weight Gain must be a
        // whole number, not 12.50." with its last zero kept.
        EXPECT_EQ(*message, QStringLiteral("%1 must be a whole number, not %2.").arg(c.box, c.typed));
        EXPECT_EQ(gErrDescription, QString()) << gErrProcedure.toStdString();
        const auto after = digests();
        QStringList changed;
        // Collecting the names of the changed tables makes a failure say where the rows were
        // written. A table that has appeared since the first digest counts as changed.
        for (const auto& [table, digest] : after)
            if (before.count(table) == 0 || before.at(table) != digest) changed << table;
        EXPECT_EQ(changed.join(u' ').toStdString(), "") << "rows changed";
    }
}

// The acceptance: APGAR 5 minute 7.5 is refused naming the box; 8 is stored as 8.
TEST_F(WholeNumbers, TheApgarIsStoredAsTypedWhenWholeAndNeverRounded) {
    const PgResult admitted = cn().exec(QStringLiteral("select PatientID, AdmitID from ListInfantHospitalStays where "
                                                       "OrgID = 'NICU1' and DischargeDate is null order by PatientID "
                                                       "limit 1"));
    ASSERT_EQ(admitted.rows(), 1);
    mPatient = admitted.value(0, 0).toInt();
    mAdmit = admitted.value(0, 1).toDouble();
    // The box Apgar2 holds the five minute score, so the value is read from ApgarScore5Min.
    const auto apgar = [&] {
        return scalar(QStringLiteral("select ApgarScore5Min from InfantLiveBirths where OrgID = 'NICU1' and "
                                     "PatientID = $1"),
                      {mPatient});
    };
    const QVariant stored = apgar();
    // Rounding to the nearest whole number would turn both 7.5 and 8.49 into 8. The valid 8 comes
    // last because it changes the row, and the refusals before it are compared with the value
    // first stored.
    for (const char* typed : {"7.5", "8.49", "8"}) {
        SCOPED_TRACE(typed);
        scriptedUi().reset();
        ASSERT_TRUE(chartScreen<BirthRecordDialog>(QStringLiteral("BirthRecordDialog"), [&](BirthRecordDialog& s) {
            s.setText(QStringLiteral("Apgar2"), QString::fromLatin1(typed));
            s.cmdSave->click();
        }));
        if (QLatin1String(typed) == QLatin1String("8")) {
            // A valid score is saved without a word.
            EXPECT_EQ(said(), QString());
            EXPECT_EQ(apgar(), QVariant(8));
        } else {
            EXPECT_EQ(said(), QStringLiteral("APGAR 5 Minute must be a whole number, not %1.").arg(QLatin1String(typed)));
            EXPECT_EQ(apgar(), stored);
        }
    }
}

// One reading of every typed number: digits with a sign and one decimal point are the number typed; an
// exponent, grouping or another script's digits are refused naming the box, on the birth record's whole and
// decimal boxes, a code table's row editor and a grid cell, and nothing is stored.
TEST_F(WholeNumbers, ATypedNumberIsReadAsItsDigitsOrRefusedNamingTheBox) {
    const PgResult admitted = cn().exec(QStringLiteral("select PatientID, AdmitID from ListInfantHospitalStays where "
                                                       "OrgID = 'NICU1' and DischargeDate is null order by PatientID "
                                                       "limit 1"));
    ASSERT_EQ(admitted.rows(), 1);
    mPatient = admitted.value(0, 0).toInt();
    mAdmit = admitted.value(0, 1).toDouble();
    // The hours start at 2, so the first text tried, 7, can only be read back if it was really
    // stored.
    execute("insert into TaskCodes (TaskCodeID, TaskDescription, RemindHoursBefore) values ('T1', 'Weigh', 2)");
    execute("insert into TaskCodesForSystem (TaskCodeID, TaskDescription, TriggerWarning, RemindHoursBefore) values "
            "('ZZ1', 'Hearing screen', 1, 4), ('ZZ2', 'Eye exam', 0, null) on conflict do nothing");

    struct Box {
        QString caption;
        // Types the text and saves; what was said.
        std::function<QString(const QString&)> save;
        // The value stored afterwards.
        QString stored;
    };
    // Returns a function that keeps its own copy of the property, since it is called long after
    // this one has returned.
    const auto birthBox = [this](const QString& property) {
        return [this, property](const QString& typed) {
            chartScreen<BirthRecordDialog>(QStringLiteral("BirthRecordDialog"), [&](BirthRecordDialog& s) {
                s.setText(property, typed);
                s.cmdSave->click();
            });
            return said();
        };
    };
    const QString infant = QString::number(mPatient);
    // The last member of each box is a query, run before and after every save. Head circumference
    // is read through float8, which prints 7.0 as 7, so one expected text serves whole and decimal
    // columns alike.
    const std::vector<Box> boxes = {
        {QStringLiteral("APGAR 10 Minute"), birthBox(QStringLiteral("Apgar10")),
         QStringLiteral("select ApgarScore10Min::text from InfantLiveBirths where PatientID = ") + infant},
        {QStringLiteral("Pregnancy Number Here"), birthBox(QStringLiteral("PregNum")),
         QStringLiteral("select p.PregnancyNumHere::text from Pregnancies p join Infants i on i.PregnancyID = "
                        "p.PregnancyID and i.OrgID = p.OrgID where i.PatientID = ") + infant},
        {QStringLiteral("Head Circumference"), birthBox(QStringLiteral("InfantHeadCirc")),
         QStringLiteral("select HeadCirc::float8::text from InfantLiveBirths where PatientID = ") + infant},
        {QStringLiteral("Flash Reminder Button Hours Before"),
         [this](const QString& typed) {
             // Whether the row was reached is not checked here; if it was not, nothing is said and
             // the first text fails, because the hours are still 2 and not 7.
             editCodeRow(QStringLiteral("taskcodes"), QStringLiteral("T1"), QStringLiteral("RemindHoursBefore"), typed);
             return said();
         },
         QStringLiteral("select RemindHoursBefore::text from TaskCodes where TaskCodeID = 'T1'")},
        {QStringLiteral("Flash Reminder Button Hours Before"),
         [this](const QString& typed) {
             frmTaskCodesForSystem s;
             s.Form_Load();
             int hearing = -1;
             for (int r = 0; r < s.Tgrid1->rowCount(); ++r)
                 if (s.Tgrid1->cellValue(r, QStringLiteral("TaskCodeID")).toString() == QLatin1String("ZZ1")) hearing = r;
             // This text is not empty, so it is taken for a refusal and fails the comparisons
             // below, where an empty one would pass for a silent save.
             if (hearing < 0 || s.Tgrid1->rowCount() < 2) return QStringLiteral("grid not reached");
             s.Tgrid1->editCell(hearing, 4, typed);
             s.Tgrid1->goToRow(hearing == 0 ? 1 : 0);
             return said();
         },
         QStringLiteral("select RemindHoursBefore::text from TaskCodesForSystem where TaskCodeID = 'ZZ1'")},
    };
    struct Text {
        const char* typed;
        // The text the column must hold after a save that was accepted.
        const char* read;   // nullptr: no number
    };
    // A sign, outer blanks and a zero after the point all still give 7. 1e1 would be 10 to a
    // parser that takes exponents, and the two escapes are an Arabic-Indic three and a fullwidth
    // eight, which Unicode classes as digits; all of these must be refused.
    const Text texts[] = {{"7", "7"},      {" 7 ", "7"},        {"+7", "7"},
                          {"7.0", "7"},    {"1e1", nullptr},    {"7,5", nullptr},
                          {"\u0663", nullptr}, {"\uFF18", nullptr}, {"-1", "-1"}};
    for (const Box& box : boxes) {
        for (const Text& t : texts) {
            const QString typed = QString::fromUtf8(t.typed);
            SCOPED_TRACE((box.caption + QStringLiteral(" [") + typed + u']').toStdString());
            scriptedUi().reset();
            gErrDescription.clear();
            // Read anew for each text, because an accepted number changes what the next one starts
            // from.
            const QString before = scalar(box.stored).toString();
            const QString told = box.save(typed);
            EXPECT_EQ(gErrDescription, QString()) << gErrProcedure.toStdString();
            const QString after = scalar(box.stored).toString();
            // There are three outcomes: the text is refused as no number, it is stored without a
            // word, or it is a number outside the box's range. Only -1 may take the last way, and
            // a box that accepts it must store -1.
            if (!t.read) {
                // The wording is "must be a number" even on whole number boxes, as these texts
                // fail before the question of a fraction arises.
                EXPECT_EQ(told, QStringLiteral("%1 must be a number, not %2.").arg(box.caption, typed.trimmed()));
                EXPECT_EQ(after, before);
            } else if (told.isEmpty()) {
                // Read as the number typed, and stored as it.
                EXPECT_EQ(after, QString::fromLatin1(t.read));
            } else {
                // A number the box's range refuses: never a refusal of the text as no number.
                EXPECT_EQ(QLatin1String(t.read), QLatin1String("-1")) << told.toStdString();
                EXPECT_FALSE(told.contains(QStringLiteral("must be a number"))) << told.toStdString();
                EXPECT_EQ(after, before);
            }
        }
    }
    // Gestational age days run from 0 to 6: -1 is refused as 7 is, and nothing is stored.
    const QString days = QStringLiteral("select GestationalAgeDaysAdd::text from InfantLiveBirths where PatientID = ") + infant;
    const QString storedDays = scalar(days).toString();
    // These are the nearest whole numbers on either side of the range, so a limit that is off by
    // one at either end would be noticed.
    for (const char* typed : {"-1", "7"}) {
        SCOPED_TRACE(typed);
        scriptedUi().reset();
        const QString told = birthBox(QStringLiteral("BirthGestationalAgeDays"))(QString::fromLatin1(typed));
        // Only part of the message is compared, which leaves room for other text around it.
        EXPECT_TRUE(told.contains(QStringLiteral("Gestational age is invalid."))) << told.toStdString();
        EXPECT_EQ(scalar(days).toString(), storedDays);
    }
}

} // namespace
} // namespace tavrel
