#include "interfaces/modInterfaceMDM.h"

#include "data/DE1.h"
#include "core/Globals.h"
#include "startup/modSettings.h"
#include "startup/modSettingsExt.h"
#include "support/FakeInterop.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::ProgramEnded;

class OutboundDocumentsView : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        installSettingsStore();
        installInterfaceHooks();
        test::FakeInterop::install();
        setSettingsEventLogHook([](const QString&, const QString&, const QString&) {});
        setAuditIntegrityHooks({[] {}, [] {}});
        gUserID = QStringLiteral("jdoe");
        // The site's own settings, which have no built-in default.
        execute(QStringLiteral("insert into Settings (Setting, CurrentValue, Attributes) values ('SiteOrgID', 'ORG1', 0), "
                               "('RequireAlternateID', 'False', 0), ('AuditTrailOn', 'False', 0), "
                               "('MDMLastNameReorder', 'False', 0)"));
    }
    void TearDown() override {
        setSettingsEventLogHook({});
        setAuditIntegrityHooks({});
        setOutboundDocumentsViewHook({});
        DbTest::TearDown();
    }

    // A note whose signer and preparer are one staff member of that name.
    void addDocument(int documentId, const QVariant& signerFirst, const QVariant& signerLast) {
        const QString staff = QStringLiteral("S%1").arg(documentId);
        execute(QStringLiteral("insert into MedicalStaff (MedicalStaffID, FirstName, LastName) values ($1, $2, $3)"),
                {staff, signerFirst, signerLast});
        execute(QStringLiteral("insert into PatientNotes (PatientNoteID, OrgID, PatientID, AdmitID, InterfaceID, "
                               "Revision, SignedByUserID, CreatedByUserID) values ($1, 'ORG1', 7, 1, $1, 0, $2, $2)"),
                {documentId, staff});
    }
    void transmit(int documentId, int times) {
        for (int i = 0; i < times; ++i)
            execute(QStringLiteral("insert into InterfaceOutboundDocuments (PatientID, DocumentID, Revision, "
                                   "InterfaceStatus) values (7, $1, 0, 2)"),
                    {documentId});
    }
    QVariant fullName(int documentId, const char* column = "PrimarySignerFullName") {
        return scalar(QStringLiteral("select %1 from ListOutboundDocuments where DocumentID = $1")
                          .arg(QLatin1String(column)),
                      {documentId});
    }
    QString viewDefinition() {
        return scalar(QStringLiteral("select pg_get_viewdef('dbo.ListOutboundDocuments'::regclass)")).toString();
    }
};

TEST_F(OutboundDocumentsView, TheSettingChoosesTheOrderOfTheFullNames) {
    struct Case {
        int documentId;
        QVariant first, last;
        QVariant firstNameFirst, lastNameFirst;
    };
    const Case cases[] = {
        {1, QStringLiteral("Ann"), QStringLiteral("Smith"), QStringLiteral("Ann Smith"), QStringLiteral("Smith, Ann")},
        {2, QString(), QStringLiteral("Smith"), QStringLiteral(" Smith"), QStringLiteral("Smith, ")},
        {3, QStringLiteral("Ann"), QVariant(), QStringLiteral("Ann "), QStringLiteral(", Ann")},
        {4, QString(), QString(), QVariant(), QVariant()},
        {5, QVariant(), QVariant(), QVariant(), QVariant()},
    };
    for (const Case& c : cases) addDocument(c.documentId, c.first, c.last);

    for (const Case& c : cases) {
        EXPECT_EQ(fullName(c.documentId), c.firstNameFirst) << c.documentId;
        EXPECT_EQ(fullName(c.documentId, "PreparerFullName"), c.firstNameFirst) << c.documentId;
    }
    SaveConfig(QStringLiteral("MDMLastNameReorder"), true, true);
    for (const Case& c : cases) {
        EXPECT_EQ(fullName(c.documentId), c.lastNameFirst) << c.documentId;
        EXPECT_EQ(fullName(c.documentId, "PreparerFullName"), c.lastNameFirst) << c.documentId;
    }
    SaveConfig(QStringLiteral("MDMLastNameReorder"), false, true);
    EXPECT_EQ(fullName(1), QVariant(QStringLiteral("Ann Smith")));
    EXPECT_TRUE(test::scriptedUi().messages.empty());
}

TEST_F(OutboundDocumentsView, EveryTransmissionOfARevisionIsListed) {
    addDocument(1, QStringLiteral("Ann"), QStringLiteral("Smith"));
    addDocument(2, QStringLiteral("Ann"), QStringLiteral("Smith"));
    transmit(2, 3);
    bool force = true;
    Create_Outbound_Documents_View(force);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from ListOutboundDocuments where DocumentID = 2 and "
                                    "InterfaceOutboundDocumentID is not null")),
              QVariant(3LL));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from ListOutboundDocuments where DocumentID = 1 and "
                                    "InterfaceOutboundDocumentID is null and InterfaceStatus is null")),
              QVariant(1LL));
}

TEST_F(OutboundDocumentsView, ARebuildInTheDefaultOrderGivesTheViewANewDatabaseStartsWith) {
    const QString fromSchema = viewDefinition();
    bool force = true;
    Create_Outbound_Documents_View(force);
    EXPECT_EQ(viewDefinition(), fromSchema);

    execute(QStringLiteral("drop view dbo.ListOutboundDocuments"));
    Create_Outbound_Documents_View(force);
    EXPECT_EQ(viewDefinition(), fromSchema);
}

TEST_F(OutboundDocumentsView, WithoutForceNothingIsWrittenWhileTheStoredOrderHolds) {
    execute(QStringLiteral("update Settings set CurrentValue = 'True' where Setting = 'MDMLastNameReorder'"));
    addDocument(1, QStringLiteral("Ann"), QStringLiteral("Smith"));
    bool force = false;
    Create_Outbound_Documents_View(force);
    EXPECT_EQ(fullName(1), QVariant(QStringLiteral("Ann Smith")));   // still the schema's order
    force = true;
    Create_Outbound_Documents_View(force);
    EXPECT_EQ(fullName(1), QVariant(QStringLiteral("Smith, Ann")));
}

TEST_F(OutboundDocumentsView, AFailureEndsTheProgramAndLeavesTheOldView) {
    addDocument(1, QStringLiteral("Ann"), QStringLiteral("Smith"));
    execute(QStringLiteral("update Settings set CurrentValue = 'True' where Setting = 'MDMLastNameReorder'"));
    execute(QStringLiteral("alter table ListDocuments rename column SignerLastName to SignerSurname"));
    bool force = true;
    EXPECT_THROW(Create_Outbound_Documents_View(force), ProgramEnded);
    EXPECT_EQ(gErrModule, QStringLiteral("modInterfaceMDM"));
    EXPECT_EQ(gErrProcedure, QStringLiteral("Create_Outbound_Documents_View"));
    EXPECT_FALSE(DE1().CNN1.inTransaction());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from ListOutboundDocuments")), QVariant(1LL));
}

} // namespace
} // namespace tavrel
