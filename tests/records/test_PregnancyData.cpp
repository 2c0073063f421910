/*
 * Checks PregnancyData against a test database: starting values, aliases, the full load, the
 * shorter billing load, deletion and the drawing of new infant ids. addBirthRecord stores a linked
 * set of rows, from the mother through pregnancy and fetus to the infant, and a test then removes
 * or empties some of them and looks at what a load or delete does. Results are read from the
 * object's properties, from the stored and audited rows, and from gPregnancyDataErrors, which
 * entries() copies. That collection is emptied when an object is constructed and not by a load or
 * delete, so entries add up while one object is reused.
 */
#include "support/TestDb.h"

#include "data/DE1.h"
#include "data/Recordset.h"
#include "core/Globals.h"
#include "records/PregnancyData.h"
#include "records/RecordValue.h"

using namespace tavrel;

namespace {

struct ErrorEntry {
    QString field;
    QString message;
    bool operator==(const ErrorEntry&) const = default;
};

// Gives an empty list when the collection does not exist, so an expectation of no entries holds in
// that case too.
std::vector<ErrorEntry> entries() {
    std::vector<ErrorEntry> list;
    if (gPregnancyDataErrors)
        for (const auto& item : *gPregnancyDataErrors) list.push_back({item->ErrorField(), item->ErrorMessage()});
    return list;
}

// Lets GoogleTest show both texts of an entry when a comparison fails.
void PrintTo(const ErrorEntry& e, std::ostream* os) { *os << "(" << e.field.toStdString() << ", " << e.message.toStdString() << ")"; }

QDateTime moment(const char* text) { return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate); }

class PregnancyDataTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        gOrgID = QStringLiteral("A1");
        gUserID = QStringLiteral("JD");
    }
    // The collection survives the objects that filled it, so it has to be dropped here to keep
    // entries out of the next test.
    void TearDown() override {
        gPregnancyDataErrors.reset();
        DbTest::TearDown();
    }

    // A complete birth record: infant 7, mother 3, pregnancy 5, fetus 9.
    void addBirthRecord(const QString& org = QStringLiteral("A1"), int infant = 7, int mother = 3, int pregnancy = 5,
                        int fetus = 9) {
        // Rows go in from parent to child, mother, pregnancy, fetus, infant and then the detail
        // rows, because the foreign keys are checked on each insert.
        execute("insert into Mothers (OrgID, MotherID, CurrentFirstName, CurrentLastName, MaidenLastName, ssn, "
                "MedicalRecordNumber, DateOfBirth) values ($1, $2, 'Jane', 'Doe', 'Smith', '987-65-4321', 'M55', "
                "'1990-01-02')",
                {org, mother});
        // The preference is stored twice, as BR and as the internal code 41, so a test can tell
        // which of the two the load hands out.
        execute("insert into Pregnancies (OrgID, PregnancyID, MotherID, Pregnancies, FullTerms, PriorCSection, "
                "DoctorIDPrimaryOB, FeedingPrefCode, InternalFeedingPrefCode, FirstBreastPumpDate, FirstBreastPumpTime) "
                "values ($1, $2, $3, 2, 1, true, 'OB1', 'BR', 41, '2024-03-06', '1899-12-30 07:15')",
                {org, pregnancy, mother});
        execute("insert into Fetuses (OrgID, FetusID, PregnancyID, FluidClear, MembraneRuptureDate) "
                "values ($1, $2, $3, true, '2024-03-04')",
                {org, fetus, pregnancy});
        // The infant's numbers differ from the mother's, and the monitor flag is false where a new
        // object starts with true, so a mixed-up or skipped column shows.
        execute("insert into Infants (OrgID, PatientID, MotherID, PregnancyID, FetusID, ssn, MedicalRecordNumber, "
                "AlternateID, FirstName, MiddleName, LastName, alsoknownas, GenderCodeID, referredby, FatherEmail, "
                "ShowMonitorsInterface, UpdatedBy, UpdatedOn, FatherFirstName) "
                "values ($1, $2, $3, $4, $5, '123-45-6789', 'MRN7', 'ALT7', 'Baby', 'Ann', 'Doe', 'Bee', 'F', 'P', "
                "'dad@x.org', false, 'NURSE', '2024-03-05 10:00', 'John')",
                {org, infant, mother, pregnancy, fetus});
        execute("insert into PregnancyMotherDemog (OrgID, PregnancyID, MotherAddrStreet, MotherAddrStreetType, "
                "MotherAddrZipCode5, MotherHospRoomPhone, MotherInsideCity, MotherYearsOfEducation) "
                "values ($1, $2, 'Main', 'St', '12345', '555-1', true, 12)",
                {org, pregnancy});
        execute("insert into PregnancyDeliveryStatistics (OrgID, PregnancyID, TriedVBAC, MotherAge, LaborOnsetDate, "
                "LaborOnsetTime) values ($1, $2, true, 34, '2024-03-04', '1899-12-30 22:00')",
                {org, pregnancy});
        execute("insert into InfantLiveBirths (OrgID, PatientID, PregnancyID, BirthDate, BirthTime, BirthWeight, "
                "BasisOfGestationalAge, SizeVsGestationalAge, UltimateDeliveryMethod, BandNumber, BirthOrder, "
                "AbdominalGirth) values ($1, $2, $3, '2024-03-05', '1899-12-30 09:41', 1250, 'LMP', 'Small', 'C', "
                "'B-77', 2, 22.5)",
                {org, infant, pregnancy});
        execute("insert into PregnancyComments (OrgID, PregnancyID, MotherID, BirthHistoryComments) "
                "values ($1, $2, $3, 'Uneventful.')",
                {org, pregnancy, mother});
        // Only the billing load reads this row; the full load must leave its values out.
        execute("insert into InfantDataForStandAloneBilling (OrgID, PatientID, DateTeamReturned, "
                "DoctorIDPediatrician, Comments) values ($1, $2, '2024-03-07', 'PED1', 'Billing note')",
                {org, infant});
    }

    // A second infant of the site's pregnancy 5 and mother 3, with its own fetus row.
    void addTwin(int infant, int fetus) {
        // The fetus row has to exist before the infant that refers to it.
        execute("insert into Fetuses (OrgID, FetusID, PregnancyID) values ('A1', $1, 5)", {fetus});
        execute("insert into Infants (OrgID, PatientID, MotherID, PregnancyID, FetusID) values ('A1', $1, 3, 5, $2)",
                {infant, fetus});
        execute("insert into InfantLiveBirths (OrgID, PatientID, PregnancyID, BirthDate) "
                "values ('A1', $1, 5, '2024-03-05')",
                {infant});
        execute("insert into Vitals (OrgID, PatientID, DataDate, DataTime, Weight) "
                "values ('A1', $1, '2024-03-05', '1899-12-30 10:00', 1100)",
                {infant});
    }

    // Runs a change that leaves rows under no parent, as an older database
    // may still hold them: the keys are not checked while it runs.
    void asAnOlderDatabaseHeldIt(const QString& sql) {
        // The setting holds only for the current transaction, so it travels in one text with the
        // change and both run together. In the replica role PostgreSQL does not fire the triggers
        // that enforce foreign keys, and the connected user must be allowed to set it.
        execute(QStringLiteral("select set_config('session_replication_role', 'replica', true); ") + sql);
    }

    // The site's rows of the table that meet the condition.
    int rows(const char* table, const QString& condition = QStringLiteral("true")) {
        // The brackets around the condition keep an "or" inside it from reaching rows of other
        // sites. Table names cannot be bound as parameters, hence the text replacement.
        return scalar(QStringLiteral("select count(*) from %1 where OrgID = 'A1' and (%2)")
                          .arg(QLatin1String(table), condition))
            .toInt();
    }

    // Table names of the audit rows, in order of writing; each must be a deletion for the infant.
    QStringList deletionAudits(int infant) {
        // Uses EXPECT and not ASSERT, because ASSERT cannot leave a function that returns a value.
        // All audit rows are read, so a deletion logged for a different infant fails here as well.
        QStringList tables;
        Recordset rs;
        rs.setActiveConnection(&cn());
        rs.Open(QStringLiteral("select * from AuditTrail order by MyKey"));
        for (; !rs.eof(); rs.MoveNext()) {
            EXPECT_EQ(rs["UpdateType"].toString(), "Del");
            EXPECT_EQ(rs["PatientID"].toInt(), infant);
            tables << rs["TableName"].toString();
        }
        return tables;
    }
};

TEST_F(PregnancyDataTest, ANewObjectHoldsTheStartingValuesOfItsDeclaredTypes) {
    // No object exists yet, so the collection is created by hand to hold an entry that the
    // constructor must then remove.
    RenewPregnancyDataErrors();
    gPregnancyDataErrors->Add("X", "earlier");
    PregnancyData pd;
    EXPECT_EQ(gPregnancyDataErrors->count(), 0);

    const auto& properties = PregnancyData::Properties();
    // Stops if the table has another size. The four counts at the end add up to it: 85 + 101 + 21
    // + 2 = 209.
    ASSERT_EQ(properties.size(), 209u);
    int counts[4] = {};
    for (const auto& p : properties) {
        // The type's numeric value is the index, so the enumerators have to stay within 0 to 3.
        ++counts[static_cast<int>(p.type)];
        const QVariant v = pd.value(QString::fromLatin1(p.name));
        const QString name = QString::fromLatin1(p.name);
        switch (p.type) {
        case PregnancyData::PropertyType::Variant:
            // These two are typed as variants but backed by text, so they start as empty text
            // where the other variants start as Empty.
            if (name == "MotherSSN" || name == "MotherMaidenLastName") EXPECT_EQ(v.toString(), "") << p.name;
            else EXPECT_TRUE(IsEmptyValue(v)) << p.name;
            break;
        case PregnancyData::PropertyType::String: EXPECT_EQ(v.toString(), "") << p.name; break;
        case PregnancyData::PropertyType::Boolean:
            // The monitor flag is the one boolean that starts as true.
            EXPECT_EQ(v.toBool(), name == "InfantShowMonitorsInterface") << p.name;
            break;
        case PregnancyData::PropertyType::Long: EXPECT_EQ(v.toInt(), 0) << p.name; break;
        }
    }
    EXPECT_EQ(counts[0], 85);
    EXPECT_EQ(counts[1], 101);
    EXPECT_EQ(counts[2], 21);
    EXPECT_EQ(counts[3], 2);

    // A second object discards the first one's errors.
    gPregnancyDataErrors->Add("X", "from the first");
    PregnancyData second;
    EXPECT_EQ(gPregnancyDataErrors->count(), 0);
}

TEST_F(PregnancyDataTest, AliasesAssignTheirTargets) {
    // The zip is split at the hyphen: 12345-67-89 gives 12345 and 67, and the third part is
    // dropped. Without a hyphen the second field is not written and keeps its value, whereas
    // 12345- does clear it.
    const struct {
        const char* zip;
        const char* zip5;
        const char* zip4;
    } cases[] = {
        {"12345-6789", "12345", "6789"}, {"12345-", "12345", ""}, {"-6789", "", "6789"},
        {"12345-67-89", "12345", "67"},  {"12345", "12345", "keep"},
    };
    for (const auto& c : cases) {
        PregnancyData pd;
        pd.setMotherAdrZip4("keep");
        pd.setMotherZip(c.zip);
        EXPECT_EQ(pd.MotherAdrZip5(), c.zip5) << c.zip;
        EXPECT_EQ(pd.MotherAdrZip4(), c.zip4) << c.zip;
    }

    PregnancyData pd;
    // The marker 9 shows that setting the whole address does not split off a house number: the
    // full text goes into the street name and the number stays as it was.
    pd.setMotherAdrNumber("9");
    pd.setMotherAddress("12 Main Street");
    pd.setSex("M");
    pd.setMedRecID("MRN1");
    pd.setSecondaryID("S2");
    pd.setBirthDate(QDate(2024, 3, 5));
    EXPECT_EQ(pd.MotherAdrStreetName(), "12 Main Street");
    EXPECT_EQ(pd.MotherAdrNumber(), "9");
    EXPECT_EQ(pd.InfantGender(), "M");
    EXPECT_EQ(pd.InfantMRN(), "MRN1");
    EXPECT_EQ(pd.AlternateID(), "S2");
    EXPECT_EQ(pd.InfantBirthDate().toDate(), QDate(2024, 3, 5));
}

TEST_F(PregnancyDataTest, NullFitsVariantsButNotTextBackedProperties) {
    PregnancyData pd;
    pd.setMotherSSN(QStringLiteral("111"));
    // The refused assignment throws before it changes anything, so the earlier text is still
    // there.
    EXPECT_THROW(pd.setMotherSSN(NullValue()), RuntimeError);
    EXPECT_EQ(pd.MotherSSN().toString(), "111");
    EXPECT_THROW(pd.setMotherMaidenLastName(NullValue()), RuntimeError);

    // A true variant holds Null as given, and Null stays distinct from Empty.
    pd.setAssignedEDC(NullValue());
    EXPECT_TRUE(IsNullValue(pd.AssignedEDC()));
    EXPECT_EQ(pd.BirthHistoryComments(), "");
}

TEST_F(PregnancyDataTest, RetrieveLoadsTheWholeChain) {
    addBirthRecord();
    // The later admission has the higher id and the later date; the shared record set must be
    // positioned on it after the load.
    execute("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values "
            "('A1', 40, 7, '2024-03-05', '1899-12-30 10:00'), ('A1', 41, 7, '2024-04-01', '1899-12-30 08:00')");
    PregnancyData pd;
    pd.Retrieve(7);
    ASSERT_EQ(entries(), std::vector<ErrorEntry>{});

    EXPECT_EQ(pd.InfantID(), 7);
    EXPECT_EQ(pd.MotherID(), 3);
    // The load also sets this global as a side effect, so code that reads it sees the fetus of the
    // infant loaded last.
    EXPECT_EQ(gFetusID, 9.0);
    EXPECT_EQ(pd.InfantMRN(), "MRN7");
    EXPECT_EQ(pd.InfantFirstName(), "Baby");
    EXPECT_EQ(pd.InfantAKA(), "Bee");
    EXPECT_EQ(pd.InfantReferredBy(), "P");
    // Overwrites the starting value of true, so the column really was read.
    EXPECT_FALSE(pd.InfantShowMonitorsInterface());
    EXPECT_EQ(pd.UpdatedBy().toString(), "NURSE");
    EXPECT_EQ(pd.InfantFatherFirstName().toString(), "John");
    // The father's last name was not stored. A null here leaves the property Empty, while the
    // rupture time further down is handed over as Null.
    EXPECT_TRUE(IsEmptyValue(pd.InfantFatherLastName()));
    EXPECT_EQ(pd.MotherFirstName(), "Jane");
    EXPECT_EQ(pd.MotherMaidenLastName().toString(), "Smith");
    EXPECT_EQ(pd.MotherSSN().toString(), "987-65-4321");
    EXPECT_EQ(pd.MotherMRN().toString(), "M55");
    EXPECT_EQ(pd.MotherAdrStreetName(), "Main");
    EXPECT_EQ(pd.MotherAdrStreetType(), "St");
    EXPECT_EQ(pd.MotherHospRoomPhone(), "555-1");
    EXPECT_TRUE(pd.MotherInsideCity());
    EXPECT_EQ(pd.MotherEducation().toInt(), 12);
    EXPECT_EQ(pd.G().toInt(), 2);
    EXPECT_TRUE(pd.PriorCSection());
    EXPECT_EQ(pd.PrimaryOB(), "OB1");
    // The property carries the internal code as text, not the stored BR.
    EXPECT_EQ(pd.FeedingPrefCode(), QVariant(QStringLiteral("41")));
    EXPECT_EQ(pd.FirstBreastPumpTime().toDateTime(), moment("1899-12-30T07:15:00"));
    EXPECT_TRUE(pd.VBACAttempted());
    EXPECT_EQ(pd.MotherAge().toInt(), 34);
    EXPECT_EQ(pd.InfantBirthDate().toDateTime(), moment("2024-03-05T00:00:00"));
    EXPECT_EQ(pd.InfantBirthTime().toDateTime(), moment("1899-12-30T09:41:00"));
    EXPECT_EQ(pd.InfantBirthWeight().toDouble(), 1250.0);
    EXPECT_EQ(pd.GestationalAgeBasis(), "LMP");
    EXPECT_EQ(pd.UltimateDeliveryMethod().toString(), "C");
    EXPECT_EQ(pd.InfantBandNumber(), "B-77");
    EXPECT_EQ(pd.InfantBirthOrder().toInt(), 2);
    EXPECT_EQ(pd.InfantBirthABGirth().toDouble(), 22.5);
    EXPECT_TRUE(pd.FluidClear());
    EXPECT_EQ(pd.MembranesRuptureDate().toDateTime(), moment("2024-03-04T00:00:00"));
    EXPECT_TRUE(IsNullValue(pd.MembranesRuptureTime()));
    EXPECT_EQ(pd.BirthHistoryComments(), "Uneventful.");
    // Billing data belong to the billing load only.
    EXPECT_EQ(pd.InfantDoctorIDPediatrician(), "");

    // The shared admissions stand on the latest one.
    EXPECT_EQ(DE1().rs("InfantAdmits")["AdmitID"].toInt(), 41);
}

TEST_F(PregnancyDataTest, NullColumnsFollowTheirRules) {
    addBirthRecord();
    // Three rules in one row: a missing referral becomes U, a missing number becomes empty text,
    // and the update fields keep Null.
    execute("update Infants set referredby = null, UpdatedBy = null, UpdatedOn = null, ssn = null");
    execute("update Pregnancies set FirstBreastPumpTime = null, InternalFeedingPrefCode = null");
    // Null codes turn into fixed texts, U for the delivery method and Not Yet Specified for the
    // two ages, while birth time and weight stay Empty.
    execute("update InfantLiveBirths set UltimateDeliveryMethod = null, BasisOfGestationalAge = null, "
            "SizeVsGestationalAge = null, BirthTime = null, BirthWeight = null");
    execute("update PregnancyMotherDemog set MotherAddrStreetType = null, MotherInsideCity = null");
    // The rupture date passes on its Null, but the flag, being a boolean, falls back to false.
    execute("update Fetuses set MembraneRuptureDate = null, FluidClear = null");

    PregnancyData pd;
    pd.Retrieve(7);
    ASSERT_EQ(entries(), std::vector<ErrorEntry>{});
    EXPECT_EQ(pd.InfantReferredBy(), "U");
    EXPECT_EQ(pd.InfantSSN(), "");
    EXPECT_TRUE(IsNullValue(pd.UpdatedBy()));
    EXPECT_TRUE(IsNullValue(pd.UpdatedOn()));
    EXPECT_TRUE(IsEmptyValue(pd.FirstBreastPumpTime()));
    // A stored preference with no internal code reads as the empty text.
    EXPECT_EQ(pd.FeedingPrefCode(), QVariant(QString()));
    EXPECT_EQ(pd.UltimateDeliveryMethod(), QVariant(QStringLiteral("U")));
    EXPECT_EQ(pd.GestationalAgeBasis(), "Not Yet Specified");
    EXPECT_EQ(pd.SizeVsGestationalAge(), "Not Yet Specified");
    EXPECT_TRUE(IsEmptyValue(pd.InfantBirthTime()));
    EXPECT_TRUE(IsEmptyValue(pd.InfantBirthWeight()));
    EXPECT_EQ(pd.MotherAdrStreetType(), "");
    EXPECT_FALSE(pd.MotherInsideCity());
    EXPECT_TRUE(IsNullValue(pd.MembranesRuptureDate()));
    EXPECT_FALSE(pd.FluidClear());

    // Without a stored preference the internal code is not used.
    execute("update Pregnancies set FeedingPrefCode = null, InternalFeedingPrefCode = 41");
    // Reloads the same object. The empty text from the first load must give way to Empty, since
    // the internal code counts only when a preference is stored.
    pd.Retrieve(7);
    EXPECT_TRUE(IsEmptyValue(pd.FeedingPrefCode()));
}

TEST_F(PregnancyDataTest, AMissingRowEndsTheLoadWithItsOwnEntry) {
    // Each case takes away one required row. A missing birth row reports the same text as a
    // missing infant, and only the loaded mother tells the two apart: the load reaches the mother
    // before the birth row.
    const struct {
        const char* remove;
        ErrorEntry expected;
        bool motherLoaded;
    } cases[] = {
        {"delete from Infants", {"InfantRetrieve", "Infant ID not found."}, false},
        {"update Infants set OrgID = 'B2'", {"InfantRetrieve", "Infant ID not found."}, false},
        {"delete from Mothers", {"MotherRetrieve", "Mother ID not found."}, false},
        {"delete from PregnancyMotherDemog", {"MotherDemogRetrieve", "Pregnancy ID not found."}, true},
        {"delete from Pregnancies", {"PregnancyRetrieve", "Pregnancy ID not found."}, true},
        {"delete from InfantLiveBirths", {"InfantRetrieve", "Infant ID not found."}, true},
        {"delete from Fetuses", {"FetusRetrieve", "Fetus ID not found."}, true},
    };
    for (const auto& c : cases) {
        // Clears the rows of the previous case from child to parent, because the foreign keys are
        // checked here.
        execute("delete from InfantDataForStandAloneBilling; delete from PregnancyComments; delete from InfantLiveBirths; "
                "delete from PregnancyDeliveryStatistics; delete from PregnancyMotherDemog; delete from Infants; "
                "delete from Fetuses; delete from Pregnancies; delete from Mothers");
        addBirthRecord();
        // Runs without key checks, since most of these removals leave child rows behind that still
        // point at the removed parent.
        asAnOlderDatabaseHeldIt(QString::fromLatin1(c.remove));
        PregnancyData pd;
        pd.Retrieve(7);
        // Exactly one entry is expected, so the load has to stop at the first missing row and not
        // go on to report more.
        EXPECT_EQ(entries(), std::vector<ErrorEntry>{c.expected}) << c.remove;
        EXPECT_EQ(pd.MotherFirstName() == "Jane", c.motherLoaded) << c.remove;
        // The fetus comes before the birth history.
        EXPECT_EQ(pd.BirthHistoryComments(), "") << c.remove;
    }
}

TEST_F(PregnancyDataTest, OptionalRowsMayBeMissing) {
    addBirthRecord();
    // Delivery statistics and comments are optional: their absence adds no entry and the load goes
    // on, as the fetus value below shows.
    execute("delete from PregnancyDeliveryStatistics");
    execute("delete from PregnancyComments");
    PregnancyData pd;
    pd.Retrieve(7);
    EXPECT_EQ(entries(), std::vector<ErrorEntry>{});
    EXPECT_TRUE(IsEmptyValue(pd.MotherAge()));
    EXPECT_FALSE(pd.VBACAttempted());
    EXPECT_EQ(pd.BirthHistoryComments(), "");
    EXPECT_TRUE(pd.FluidClear());
    // No admission: the shared admissions are empty.
    EXPECT_TRUE(DE1().rs("InfantAdmits").eof());
}

TEST_F(PregnancyDataTest, ALoadNeverKeepsValuesOfTheInfantBefore) {
    addBirthRecord();
    addBirthRecord(QStringLiteral("A1"), 8, 4, 6, 10);
    // Infant 8 exists but its mother does not, so the second load stops early, at a point where
    // values of infant 7 could still be held.
    asAnOlderDatabaseHeldIt(QStringLiteral("delete from Mothers where MotherID = 4"));
    PregnancyData pd;
    pd.Retrieve(7);
    // Set by the caller and not by the load, so its return to Empty shows that a load resets the
    // properties before it reads.
    pd.setInfantAdmitRoom(QStringLiteral("R7"));
    pd.Retrieve(8);
    EXPECT_EQ(entries(), (std::vector<ErrorEntry>{{"MotherRetrieve", "Mother ID not found."}}));
    EXPECT_EQ(pd.InfantID(), 8);
    EXPECT_EQ(pd.MotherFirstName(), "");
    EXPECT_EQ(pd.InfantBirthWeight(), QVariant());
    EXPECT_TRUE(IsEmptyValue(pd.InfantAdmitRoom()));
}

TEST_F(PregnancyDataTest, AnUnexpectedErrorIsRecordedAndLogged) {
    addBirthRecord();
    // A null mother id is not a missing mother. Its conversion fails, and the load records that as
    // a critical error instead of a not-found entry.
    execute("update Infants set MotherID = null");
    PregnancyData pd;
    pd.Retrieve(7);
    ASSERT_EQ(gPregnancyDataErrors->count(), 1);
    EXPECT_EQ(gPregnancyDataErrors->Item(1L)->ErrorField(), "CriticalError");
    EXPECT_TRUE(gPregnancyDataErrors->Item(1L)->ErrorMessage().endsWith(
        "\r\nOccured In: Pregnancy Data Class Module - Retrieve"));
    // The object already names infant 7 although the load failed, while the record number MRN7
    // never arrived. The id alone is therefore no sign of a complete load.
    EXPECT_EQ(pd.InfantID(), 7);
    EXPECT_EQ(pd.InfantMRN(), "");
    // The same failure is also written to the log table, once.
    EXPECT_EQ(scalar("select count(*) from CriticalErrorLog where ErrorMsg like '%Pregnancy Data Class Module%'").toInt(), 1);

    // The collection is renewed only with a new object.
    pd.Retrieve(99);
    // The failed lookup of infant 99 is added after the critical error, which gives two entries.
    EXPECT_EQ(gPregnancyDataErrors->count(), 2);
}

TEST_F(PregnancyDataTest, TheBillingLoadReadsTheBillingRowAndSkipsTheRest) {
    addBirthRecord();
    PregnancyData pd;
    // This load takes its own path: it adds the billing row and reads fewer columns of the others.
    pd.Retrieve_Superbill(7);
    ASSERT_EQ(entries(), std::vector<ErrorEntry>{});
    EXPECT_EQ(pd.InfantDateTeamReturned().toDateTime(), moment("2024-03-07T00:00:00"));
    EXPECT_EQ(pd.InfantDoctorIDPediatrician(), "PED1");
    EXPECT_EQ(pd.InfantAdmitComments().toString(), "Billing note");
    EXPECT_EQ(pd.InfantFirstName(), "Baby");
    // Not part of the billing load.
    EXPECT_EQ(pd.InfantAKA(), "");
    EXPECT_EQ(pd.MotherSSN().toString(), "");
    EXPECT_TRUE(IsEmptyValue(pd.InfantBirthOrder()));
    // The stored value is false, so true means the column was not read and the starting value is
    // still there.
    EXPECT_TRUE(pd.InfantShowMonitorsInterface());
    EXPECT_EQ(pd.BirthHistoryComments(), "");

    // Null date and comment are passed on as Null, while the missing referral becomes U just as in
    // the full load.
    execute("update InfantDataForStandAloneBilling set DateTeamReturned = null, Comments = null");
    execute("update Infants set referredby = null");
    pd.Retrieve_Superbill(7);
    EXPECT_TRUE(IsNullValue(pd.InfantDateTeamReturned()));
    EXPECT_TRUE(IsNullValue(pd.InfantAdmitComments()));
    EXPECT_EQ(pd.InfantReferredBy(), "U");

    // An infant recorded without billing data loads without an error.
    execute("delete from InfantDataForStandAloneBilling");
    pd.Retrieve_Superbill(7);
    EXPECT_EQ(entries(), std::vector<ErrorEntry>{});
    // The fetus value is present, so the load continued past the missing billing row.
    EXPECT_TRUE(pd.FluidClear());

    // The fetus row, by contrast, is required in the billing load too.
    asAnOlderDatabaseHeldIt(QStringLiteral("delete from Fetuses"));
    pd.Retrieve_Superbill(7);
    EXPECT_EQ(entries(), (std::vector<ErrorEntry>{{"FetusRetrieve", "Fetus ID not found."}}));
}

TEST_F(PregnancyDataTest, EndingAnObjectClosesOnlyTheSharedRecordSetsItOpened) {
    addBirthRecord();
    DataEnvironment& de = DE1();
    de.Commands("InfantAdmits").CommandText = "select * from InfantAdmits where OrgID = 'A1'";
    de.Execute("InfantAdmits");
    { PregnancyData untouched; }
    // The object in the block above never used the record set, so ending it must leave open what
    // the test had opened.
    EXPECT_TRUE(de.rs("InfantAdmits").isOpen());

    {
        PregnancyData pd;
        // This load takes over the record set of admissions that the test had opened, so it is
        // closed with the object as well.
        pd.Retrieve(7);
        EXPECT_TRUE(de.rs("Fetuses").isOpen());
    }
    EXPECT_FALSE(de.rs("Fetuses").isOpen());
    EXPECT_FALSE(de.rs("InfantAdmits").isOpen());
    EXPECT_FALSE(de.rs("PregnancyComments").isOpen());
    // The errors outlive the object.
    EXPECT_TRUE(gPregnancyDataErrors != nullptr);
}

TEST_F(PregnancyDataTest, DeletingAnInfantTheSiteDoesNotHaveChangesNothing) {
    // Infant 7 exists at site B2 only and 99 nowhere. Both must look the same to site A1: nothing
    // deleted, nothing audited and no error entry.
    addBirthRecord(QStringLiteral("B2"));
    PregnancyData pd;
    for (int infant : {7, 99}) {
        pd.setInfantID(infant);
        pd.Delete();
    }
    EXPECT_EQ(entries(), std::vector<ErrorEntry>{});
    // Counts without a site condition, so it sees the rows of B2.
    EXPECT_EQ(scalar("select count(*) from Infants").toInt(), 1);
    EXPECT_EQ(scalar("select count(*) from Mothers").toInt(), 1);
    EXPECT_EQ(scalar("select count(*) from AuditTrail").toInt(), 0);
}

TEST_F(PregnancyDataTest, DeletingTwinsRemovesThePregnancyAndTheMotherWithTheLastOfThem) {
    addBirthRecord();
    // The same ids at another site: a delete that forgot the site would remove these rows too.
    addBirthRecord(QStringLiteral("B2"));
    addTwin(8, 10);
    // Two measurements give two audit rows, so deletions are logged row by row and not once per
    // table.
    execute("insert into Vitals (OrgID, PatientID, DataDate, DataTime, Weight, AdmitID) values "
            "('A1', 7, '2024-03-05', '1899-12-30 10:00', 1250, 0), ('A1', 7, '2024-04-01', '1899-12-30 08:00', 1900, 0)");
    PregnancyData pd;
    pd.Retrieve(7);
    pd.Delete();

    EXPECT_EQ(entries(), std::vector<ErrorEntry>{});
    EXPECT_EQ(rows("Infants"), 1);
    EXPECT_EQ(rows("Vitals", "PatientID = 7"), 0);
    EXPECT_EQ(rows("InfantLiveBirths", "PatientID = 7"), 0);
    EXPECT_EQ(rows("InfantDataForStandAloneBilling"), 0);
    // The pregnancy keeps its rows, both fetus rows included, while the twin lives on.
    EXPECT_EQ(rows("Vitals", "PatientID = 8"), 1);
    // Fetus 9 belonged to the deleted infant, yet it stays, because fetus rows go with the
    // pregnancy and the twin still needs that.
    EXPECT_EQ(rows("Fetuses"), 2);
    for (const char* table : {"Pregnancies", "PregnancyMotherDemog", "PregnancyDeliveryStatistics", "PregnancyComments",
                              "Mothers"})
        EXPECT_EQ(rows(table), 1) << table;
    EXPECT_EQ(deletionAudits(7), (QStringList{"Infants", "Vitals", "Vitals", "InfantLiveBirths",
                                              "InfantDataForStandAloneBilling"}));
    // The object still holds the deleted infant.
    EXPECT_EQ(pd.InfantFirstName(), "Baby");

    execute("delete from AuditTrail");
    // Changing the id is enough to choose the twin; the other properties still describe infant 7.
    pd.setInfantID(8);
    pd.Delete();
    EXPECT_EQ(entries(), std::vector<ErrorEntry>{});
    for (const char* table : {"Infants", "Vitals", "InfantLiveBirths", "Fetuses", "Pregnancies", "PregnancyMotherDemog",
                              "PregnancyDeliveryStatistics", "PregnancyComments", "Mothers"})
        EXPECT_EQ(rows(table), 0) << table;
    // The other site keeps everything.
    EXPECT_EQ(scalar("select count(*) from Fetuses where OrgID = 'B2'").toInt(), 1);
    EXPECT_EQ(scalar("select count(*) from Mothers where OrgID = 'B2'").toInt(), 1);
    // The order of writing shows the path: the infant's own rows first, then those of the
    // pregnancy with both fetuses, and the mother last. No billing row appears, because the twin
    // has none.
    EXPECT_EQ(deletionAudits(8),
              (QStringList{"Infants", "Vitals", "InfantLiveBirths", "PregnancyDeliveryStatistics", "Fetuses", "Fetuses",
                           "PregnancyMotherDemog", "Pregnancies", "PregnancyComments", "Mothers"}));
}

TEST_F(PregnancyDataTest, AnAdmittedInfantKeepsItsBirthRecord) {
    addBirthRecord();
    // One admission is enough to block the delete, and the block must come before the first row is
    // removed or audited.
    execute("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate) values ('A1', 40, 7, '2024-03-05')");
    PregnancyData pd;
    pd.setInfantID(7);
    pd.Delete();
    EXPECT_EQ(entries(), (std::vector<ErrorEntry>{
                             {"InfantID", "This infant has hospital admissions.  Delete the admissions before the birth record."}}));
    for (const char* table : {"Infants", "InfantLiveBirths", "Fetuses", "Pregnancies", "Mothers", "InfantAdmits"})
        EXPECT_EQ(rows(table), 1) << table;
    EXPECT_EQ(scalar("select count(*) from AuditTrail").toInt(), 0);
}

TEST_F(PregnancyDataTest, TheMotherStaysWhileAnotherInfantOrPregnancyOfHersIsLeft) {
    // Two separate reasons to keep the mother: a further pregnancy with no infant in it, and a
    // further infant in pregnancy 77. Pregnancy 5 has to go in both cases.
    const struct {
        const char* name;
        const char* sql;
    } cases[] = {
        {"another pregnancy without infants",
         "insert into Pregnancies (OrgID, PregnancyID, MotherID) values ('A1', 6, 3)"},
        {"another infant of hers in another pregnancy",
         "insert into Pregnancies (OrgID, PregnancyID, MotherID) values ('A1', 77, 3); "
         "insert into Fetuses (OrgID, FetusID, PregnancyID) values ('A1', 21, 77); "
         "insert into Infants (OrgID, PatientID, MotherID, PregnancyID, FetusID) values ('A1', 20, 3, 77, 21)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Children go before parents. The detail rows of infant 7 were removed by the delete of
        // the previous case, so these tables are the ones that can still hold rows.
        for (const char* table : {"Infants", "Fetuses", "Pregnancies", "Mothers", "AuditTrail"})
            execute(QStringLiteral("delete from %1").arg(QLatin1String(table)));
        addBirthRecord();
        execute(c.sql);
        PregnancyData pd;
        // A new object with nothing but the infant id: the delete has to find the pregnancy and
        // the mother in the database itself.
        pd.setInfantID(7);
        pd.Delete();
        EXPECT_EQ(entries(), std::vector<ErrorEntry>{});
        EXPECT_EQ(rows("Pregnancies", "PregnancyID = 5"), 0);
        EXPECT_EQ(rows("Mothers"), 1);
    }
}

TEST_F(PregnancyDataTest, AFailedDeleteLeavesTheBirthRecordWholeAndIsLoggedOnce) {
    // The case that drops a table has to come last, because addBirthRecord writes to that table
    // and could not run again.
    const struct {
        const char* name;
        const char* sql;
    } cases[] = {
        {"an infant without a pregnancy", "update Infants set PregnancyID = null"},
        // Fails after the infant's own rows are gone.
        {"a pregnancy table that is missing", "drop table PregnancyComments"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        execute("delete from CriticalErrorLog");
        addBirthRecord();
        execute(c.sql);
        PregnancyData pd;
        pd.setInfantID(7);
        // The delete adds its entry behind this one, so the critical error is item 2 and the
        // earlier entry is kept.
        gPregnancyDataErrors->Add("Earlier", "kept");
        pd.Delete();

        ASSERT_EQ(gPregnancyDataErrors->count(), 2);
        const auto entry = gPregnancyDataErrors->Item(2L);
        EXPECT_EQ(entry->ErrorField(), "CriticalError");
        // Only the start and the end are compared, since the error number and text between them
        // depend on the failure.
        EXPECT_TRUE(entry->ErrorMessage().startsWith(
            "Critical error encountered. Please write down the following information and take it to your system "
            "administrator:\r\nError Number: "));
        EXPECT_TRUE(entry->ErrorMessage().endsWith("\r\nOccured In: Pregnancy Data Class Module - Delete"));
        // In the second case the infant's rows had already been deleted when the failure came, so
        // one row in each table shows that everything was rolled back.
        for (const char* table : {"Infants", "InfantLiveBirths", "InfantDataForStandAloneBilling", "Fetuses",
                                  "Pregnancies", "Mothers"})
            EXPECT_EQ(rows(table), 1) << table;
        EXPECT_EQ(scalar("select count(*) from AuditTrail").toInt(), 0);
        // The log row survives although the deletions were undone, so logging must not be part of
        // the transaction that is rolled back.
        EXPECT_EQ(scalar("select count(*) from CriticalErrorLog where ErrorMsg like '%Pregnancy Data Class Module%' "
                         "and ErrorMsg like '%Procedure Name: Delete%'")
                      .toInt(),
                  1);
        // Only the first case still has this table; after the drop, the statement itself would
        // fail.
        if (QString::fromLatin1(c.sql).startsWith("update")) execute("delete from PregnancyComments");
        // The failed delete left the rows in place, so they are cleared by hand, from child to
        // parent, before the next case adds the same ids.
        for (const char* table : {"InfantDataForStandAloneBilling", "InfantLiveBirths", "PregnancyMotherDemog",
                                  "PregnancyDeliveryStatistics", "Infants", "Fetuses", "Pregnancies", "Mothers"})
            execute(QStringLiteral("delete from %1").arg(QLatin1String(table)));
    }
}

TEST_F(PregnancyDataTest, ANewInfantIdSkipsTheIdsReservedForTheSite) {
    EXPECT_EQ(NewInfantID(), 1);
    // Odd ids go to A1 and even ones to B2, so the highest id, 10, belongs to the other site. The
    // next id is 11 and not 10, which means the ids of both sites count.
    for (int id = 1; id <= 10; ++id)
        execute("insert into Infants (OrgID, PatientID) values ($1, $2)", {id % 2 ? "A1" : "B2", id});
    auto reserve = [&](const char* org, const char* id) {
        execute("insert into ReservedIDs (OrgID, QXLTableName, QXLID) values ($1, 'Infants', $2)", {org, id});
    };
    // A reservation of another site does not hold the id back: 11 is still given to A1.
    reserve("B2", "11");
    EXPECT_EQ(NewInfantID(), 11);
    // With 11 drawn and both 11 and 12 reserved for A1, the search moves on until it reaches 13.
    reserve("A1", "11");
    reserve("A1", "12");
    EXPECT_EQ(NewInfantID(), 13);
    // Keys never go back, even when the rows are gone: no workstation draws one twice.
    execute("delete from Infants");
    // The last id drawn was 13 and 14 is reserved, so 15 follows even though the table is empty.
    reserve("A1", "14");
    EXPECT_EQ(NewInfantID(), 15);
}

} // namespace
