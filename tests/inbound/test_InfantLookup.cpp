#include "TransferFixture.h"

#include "data/Recordset.h"
#include "inbound/modInterfaceFunctions.h"

namespace tavrel {
namespace {

class InfantLookupTest : public test::TransferFixture {
protected:
    // The infant a staged row with these numbers belongs to at the current site,
    // or 0. (The infants have no birth record, which the lookup reports apart.)
    std::int32_t lookUp(const QString& mrn, const QString& account, bool matchOnMRN) {
        Recordset row;
        row.setActiveConnection(&DE1().CNN1);
        row.Open(QStringLiteral("select $1::citext as MedRecID, $2::citext as HospitalID"), {mrn, account});
        gCurrentPatientID = -1;
        GetInfant(row, matchOnMRN);
        return gCurrentPatientID;
    }
};

// Two sites share a medical record number, and number their infants alike:
// each site finds only its own infant, by record number and by account.
TEST_F(InfantLookupTest, EachSiteFindsOnlyItsOwnInfant) {
    infant(5, QStringLiteral("M1"), QStringLiteral("Here"), QStringLiteral("Baby"), QStringLiteral("ACC-HERE"));
    infant(6, QStringLiteral("M1"), QStringLiteral("There"), QStringLiteral("Baby"), QStringLiteral("ACC-THERE6"),
           false, QStringLiteral("OTHER"));
    // The other site's infant 5 is not ours, nor is the stay of its account.
    infant(5, QStringLiteral("M9"), QStringLiteral("There"), QStringLiteral("Twin"), QStringLiteral("ACC-THERE5"),
           false, QStringLiteral("OTHER"));

    struct Case {
        const char* site;
        const char* mrn;
        const char* account;
        bool matchOnMRN;
        std::int32_t patient;
    };
    const Case cases[] = {
        {"1", "M1", "", true, 5},
        {"OTHER", "M1", "", true, 6},
        {"1", "M9", "", true, 0},
        {"1", "", "ACC-HERE", false, 5},
        {"1", "", "ACC-THERE5", false, 0},
        {"1", "", "ACC-THERE6", false, 0},
        {"OTHER", "", "ACC-THERE5", false, 5},
        {"OTHER", "", "ACC-HERE", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.site) + " " + c.mrn + c.account);
        gOrgID = QString::fromLatin1(c.site);
        EXPECT_EQ(lookUp(QString::fromLatin1(c.mrn), QString::fromLatin1(c.account), c.matchOnMRN), c.patient);
    }
}

} // namespace
} // namespace tavrel
