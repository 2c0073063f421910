/*
 * Checks the one-line oxygen summary that O2DetailText builds for a patient at a moment. addO2
 * stores a row of InfantO2TherapyRunDetails, textAt asks for the text at a date and time, and the
 * tests compare the whole string. The result also hangs on globals that SetUp sets anew: the
 * organization and the nursing flowsheet flag.
 */
#include "core/SiteSettings.h"
#include "support/FakeSettings.h"
#include "support/ScriptedUi.h"
#include "support/References.h"
#include "support/TestDb.h"

#include "data/DateTimes.h"
#include "core/Globals.h"
#include "core/O2DetailText.h"

#include <QStringList>

using namespace tavrel;
using test::ProgramEnded;

namespace {

const QDateTime kO2Moment = makeDateTime(QDate(2020, 3, 5), QTime(14, 30));
const QString kO2Heading = QStringLiteral("O2 Therapy Details for 03/05/20 14:30 - Delivery Mode: ");

class O2DetailTextTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // The same OrgID as addO2's default, so a row stored without an override belongs to the
        // current organization.
        gOrgID = QStringLiteral("NICU1");
        settings = &test::installFakeSettings();
        // Set for every test, because one test turns it off and a global outlives the fixture.
        gNursingFlowsheetEnabled = true;
    }

    // One oxygen entry of patient 7 at the moment, current unless the columns say otherwise.
    void addO2(const QDateTime& moment, const QVariant& mode, const QVariantMap& columns = {}) {
        QVariantMap row{{QStringLiteral("InfantO2TherapyRunDetailsID"), ++mNextID},
                        {QStringLiteral("OrgID"), QStringLiteral("NICU1")},
                        {QStringLiteral("PatientID"), 7},
                        {QStringLiteral("DataDate"), makeDateTime(moment.date())},
                        {QStringLiteral("DataTime"), timeOnZeroDate(moment.time())},
                        {QStringLiteral("DeliveryMode"), mode},
                        {QStringLiteral("O2Percent"), 30}};
        // Overrides replace a default or add a column; an empty QVariant, as for O2Percent, stores
        // null.
        for (auto it = columns.cbegin(); it != columns.cend(); ++it) row[it.key()] = it.value();
        // Read back from the row after the overrides, so the infant stored is the one the entry
        // names, such as patient 8.
        test::storeInfant(cn(), row[QStringLiteral("OrgID")].toString(), row[QStringLiteral("PatientID")].toInt());
        QStringList names, places;
        QVariantList values;
        // The placeholder number is taken after the value is appended, so the first column gets
        // $1. Names, values and places must grow together.
        for (auto it = row.cbegin(); it != row.cend(); ++it) {
            names << it.key();
            values << it.value();
            places << QStringLiteral("$%1").arg(values.size());
        }
        execute(QStringLiteral("insert into InfantO2TherapyRunDetails (%1) values (%2)")
                    .arg(names.join(u','), places.join(u',')),
                values);
    }

    QString textAt(const QDateTime& moment = kO2Moment) {
        return O2DetailText(makeDateTime(moment.date()), timeOnZeroDate(moment.time()), false, 7);
    }

    QHash<QString, QVariant>* settings = nullptr;
    int mNextID = 0;
};

TEST_F(O2DetailTextTest, SettingsOfTheModeFollowTheHeading) {
    // Fills more columns than any one mode prints, so each case using it also shows what is left
    // out.
    const QVariantMap vent{{QStringLiteral("VentRate"), 40},           {QStringLiteral("VentPIP"), 20},
                           {QStringLiteral("VentPEEP"), 5},            {QStringLiteral("PressureSupport"), 10},
                           {QStringLiteral("JetBackupRate"), 12.5},    {QStringLiteral("FlowRate"), 6},
                           {QStringLiteral("O2CPAPValue"), 5.25},      {QStringLiteral("CPAPBackgroundRate"), 30},
                           {QStringLiteral("VentHertz"), 10},          {QStringLiteral("VentDeltaP"), 0.25},
                           {QStringLiteral("MAP"), 12.04}};
    // Rates and pressures show one decimal, halves rounded up and no leading zero: 5.25 gives 5.3
    // and 0.25 gives .3. Flow keeps .125 whole, and pressure support 10 prints without a decimal.
    // Nasal vent takes its rate from CPAPBackgroundRate (30), not VentRate (40). Modes match by
    // exact case: "nasal cannula" prints no flow though vent holds 6.
    const struct {
        const char* mode;
        QVariantMap columns;
        const char* tail;
    } cases[] = {
        {"Nasal cannula", {{QStringLiteral("FlowRate"), 0.5}}, "Nasal cannula, O2%: 30, Flow Rate: .5 LPM"},
        {"HFNC", {{QStringLiteral("FlowRate"), 2}}, "HFNC, O2%: 30, Flow Rate: 2.0 LPM"},
        {"Oxyhood", {{QStringLiteral("FlowRate"), 0.125}}, "Oxyhood, O2%: 30, Flow Rate: .125 LPM"},
        {"Nasal cannula", {}, "Nasal cannula, O2%: 30"},
        {"Nasal cannula", {{QStringLiteral("O2Percent"), QVariant()}}, "Nasal cannula, O2%: "},
        {"Discontinued", vent, "Discontinued, O2%: 30"},
        {"ET CPAP", vent, "ET CPAP, O2%: 30, CPAP Value: 5.3"},
        {"ETTCPAP", vent,
         "ETTCPAP, O2%: 30, Rate: 40.0, PIP: 20.0, PEEP: 5.0, Pressure Support (including PEEP): 10, Backup Rate: 12.5"},
        {"Nasal vent", vent, "Nasal vent, O2%: 30, Rate: 30.0, PIP: 20.0, PEEP: 5.0"},
        {"HFO", vent, "HFO, O2%: 30, Hertz: 10.0, Delta P: .3, MAP: 12.0"},
        {"nasal cannula", vent, "nasal cannula, O2%: 30"},
        {"Room air", vent, "Room air, O2%: 30"},
    };
    // Each case gets its own day, so the lookup at that moment finds no other case's row.
    int day = 1;
    for (const auto& c : cases) {
        const QDateTime moment = makeDateTime(QDate(2020, 3, day), QTime(14, 30));
        addO2(moment, QString::fromLatin1(c.mode), c.columns);
        EXPECT_EQ(textAt(moment), QStringLiteral("O2 Therapy Details for 03/%1/20 14:30 - Delivery Mode: ")
                                          .arg(day, 2, 10, QLatin1Char('0')) +
                                      QString::fromLatin1(c.tail))
            << c.mode;
        ++day;
    }
}

TEST_F(O2DetailTextTest, PressureSupportLabelFollowsTheNursingFlowsheet) {
    addO2(kO2Moment, QStringLiteral("Pressure vent"),
          {{QStringLiteral("VentRate"), 40}, {QStringLiteral("VentPIP"), 20}, {QStringLiteral("VentPEEP"), 5},
           {QStringLiteral("PressureSupport"), 10}});
    EXPECT_EQ(textAt(), kO2Heading + QStringLiteral("Pressure vent, O2%: 30, Rate: 40.0, PIP: 20.0, PEEP: 5.0, "
                                                    "Pressure Support (including PEEP): 10"));
    // The same row is read again; only the flag changes, so the label is chosen at call time.
    gNursingFlowsheetEnabled = false;
    EXPECT_EQ(textAt(), kO2Heading + QStringLiteral("Pressure vent, O2%: 30, Rate: 40.0, PIP: 20.0, PEEP: 5.0, "
                                                    "Pressure Support: 10"));
}

TEST_F(O2DetailTextTest, AnEntryWhoseTimeHasSecondsIsFound) {
    // An entry at 14:30:25 must be found, while the heading shows only 14:30.
    const QDateTime withSeconds = kO2Moment.addSecs(25);
    addO2(withSeconds, QStringLiteral("Nasal cannula"), {{QStringLiteral("FlowRate"), 1.25}});
    EXPECT_EQ(textAt(withSeconds), kO2Heading + QStringLiteral("Nasal cannula, O2%: 30, Flow Rate: 1.25 LPM"));
}

TEST_F(O2DetailTextTest, OnlyTheCurrentEntryWithAModeAtThatMomentIsUsed) {
    addO2(kO2Moment, QStringLiteral("Nasal cannula"), {{QStringLiteral("Revised"), 1}});
    addO2(kO2Moment.addSecs(60), QVariant());
    addO2(kO2Moment.addSecs(120), QStringLiteral("HFNC"), {{QStringLiteral("OrgID"), QStringLiteral("OTHER")}});
    addO2(kO2Moment.addSecs(180), QStringLiteral("HFNC"), {{QStringLiteral("PatientID"), 8}});
    // Minutes 0 to 3 hold a revised row, one without a mode, one of another organization and one
    // of another patient; minute 4 holds nothing.
    for (int minutes = 0; minutes <= 4; ++minutes) EXPECT_EQ(textAt(kO2Moment.addSecs(minutes * 60)), QString());
    EXPECT_TRUE(test::scriptedUi().shownScreens.empty());
}

TEST_F(O2DetailTextTest, AFailingQueryEndsInTheErrorDisplay) {
    execute(QStringLiteral("DROP VIEW TransO2DetailLeftJoinGases"));
    // The dropped view makes the query fail; by the time ProgramEnded is thrown, the error globals
    // must name this procedure.
    EXPECT_THROW(textAt(), ProgramEnded);
    EXPECT_EQ(gErrModule, QStringLiteral("Module1"));
    EXPECT_EQ(gErrProcedure, QStringLiteral("O2DetailText"));
}

} // namespace
