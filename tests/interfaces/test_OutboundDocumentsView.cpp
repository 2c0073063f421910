/*
 * Checks the view dbo.ListOutboundDocuments and Create_Outbound_Documents_View, which builds it
 * with full names in the order that MDMLastNameReorder asks for. Saving that setting with
 * SaveConfig rebuilds the view, while changing the Settings table by SQL doesn't, and the tests
 * use both ways on purpose. They add notes, staff and transmissions, build the view and read it
 * back. The last test also exports a report of the view, to see that no other site's data gets
 * out.
 */
#include "interfaces/modInterfaceMDM.h"

#include "data/DE1.h"
#include "core/Globals.h"
#include "core/ReportRunner.h"
#include "host/reports/ReportEngine.h"
#include "startup/modSettings.h"
#include "startup/modSettingsExt.h"
#include "support/FakeInterop.h"
#include "support/PdfText.h"
#include "support/References.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QFile>
#include <QTemporaryDir>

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
        // These hooks do nothing, so saving a setting in a test runs without an event log or audit
        // work behind it.
        setSettingsEventLogHook([](const QString&, const QString&, const QString&) {});
        setAuditIntegrityHooks({[] {}, [] {}});
        gUserID = QStringLiteral("jdoe");
        // The site's own settings, which have no built-in default.
        execute(QStringLiteral("insert into Settings (Setting, CurrentValue, Attributes) values ('SiteOrgID', 'ORG1', 0), "
                               "('RequireAlternateID', 'False', 0), ('AuditTrailOn', 'False', 0), "
                               "('MDMLastNameReorder', 'False', 0)"));
    }
    // The hooks are set for the whole process and not for this object, so they are emptied before
    // the base class takes the database down and the next fixture starts without them.
    void TearDown() override {
        setSettingsEventLogHook({});
        setAuditIntegrityHooks({});
        setOutboundDocumentsViewHook({});
        DbTest::TearDown();
    }

    // A note of infant 7's stay 1 whose signer and preparer are one staff member of that name.
    void addDocument(int documentId, const QVariant& signerFirst, const QVariant& signerLast) {
        // Tests call this for several documents with the same stay, so storing a stay that is
        // already there has to be harmless.
        test::storeAdmission(cn(), QStringLiteral("ORG1"), 1, 7);
        const QString staff = QStringLiteral("S%1").arg(documentId);
        execute(QStringLiteral("insert into MedicalStaff (MedicalStaffID, FirstName, LastName) values ($1, $2, $3)"),
                {staff, signerFirst, signerLast});
        // The document number serves as both note and interface id, and the same staff id is
        // signer and creator. PrimarySignerFullName and PreparerFullName must therefore always
        // agree.
        execute(QStringLiteral("insert into PatientNotes (PatientNoteID, OrgID, PatientID, AdmitID, InterfaceID, "
                               "Revision, SignedByUserID, CreatedByUserID) values ($1, 'ORG1', 7, 1, $1, 0, $2, $2)"),
                {documentId, staff});
    }
    // Adds one queue row per transmission. Revision 0 is the revision addDocument gives the note,
    // so the rows belong to it.
    void transmit(int documentId, int times) {
        for (int i = 0; i < times; ++i)
            execute(QStringLiteral("insert into InterfaceOutboundDocuments (PatientID, DocumentID, Revision, "
                                   "InterfaceStatus) values (7, $1, 0, 2)"),
                    {documentId});
    }
    // The column name is spliced in at %1, since a name can't be bound, while the document number
    // is bound as $1. One value is read, so the result is clear as long as the document's rows
    // agree on that column.
    QVariant fullName(int documentId, const char* column = "PrimarySignerFullName") {
        return scalar(QStringLiteral("select %1 from ListOutboundDocuments where DocumentID = $1")
                          .arg(QLatin1String(column)),
                      {documentId});
    }
    // The server prints the definition from its parsed form, so two views compare equal whatever
    // the layout of the text that made them. View options such as security_invoker are not part of
    // it.
    QString viewDefinition() {
        return scalar(QStringLiteral("select pg_get_viewdef('dbo.ListOutboundDocuments'::regclass)")).toString();
    }
};

TEST_F(OutboundDocumentsView, TheSettingChoosesTheOrderOfTheFullNames) {
    // The same signer seen in both orders; a null QVariant means that the view must give null and
    // not an empty text.
    struct Case {
        int documentId;
        QVariant first, last;
        QVariant firstNameFirst, lastNameFirst;
    };
    // When one part is missing its separator stays: no first name gives " Smith" or "Smith, ", and
    // no last name gives "Ann " or ", Ann". When both are missing, as empty text or as null, the
    // full name is null and not a lone blank or comma.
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
    // Nothing here calls the view's builder: saving the setting has to rebuild the view by itself,
    // and the next loop reads the same rows in the new order.
    SaveConfig(QStringLiteral("MDMLastNameReorder"), true, true);
    for (const Case& c : cases) {
        EXPECT_EQ(fullName(c.documentId), c.lastNameFirst) << c.documentId;
        EXPECT_EQ(fullName(c.documentId, "PreparerFullName"), c.lastNameFirst) << c.documentId;
    }
    SaveConfig(QStringLiteral("MDMLastNameReorder"), false, true);
    EXPECT_EQ(fullName(1), QVariant(QStringLiteral("Ann Smith")));
    // Three views of the same data and two rebuilds, without a word to the user.
    EXPECT_TRUE(test::scriptedUi().messages.empty());
}

// A note appears once for each time it was sent, and also when it was never sent: document 2 gives
// three lines, and document 1 gives one with the transmission columns null.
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
    // Taken before anything is rebuilt, so this is the definition the database was created with.
    const QString fromSchema = viewDefinition();
    bool force = true;
    Create_Outbound_Documents_View(force);
    EXPECT_EQ(viewDefinition(), fromSchema);

    // The first rebuild replaced an existing view; this one starts with none, and both must end in
    // the same definition.
    execute(QStringLiteral("drop view dbo.ListOutboundDocuments"));
    Create_Outbound_Documents_View(force);
    EXPECT_EQ(viewDefinition(), fromSchema);
}

TEST_F(OutboundDocumentsView, WithoutForceNothingIsWrittenWhileTheStoredOrderHolds) {
    // Written by SQL so that no rebuild follows: the setting now says last name first while the
    // view still has the schema's order.
    execute(QStringLiteral("update Settings set CurrentValue = 'True' where Setting = 'MDMLastNameReorder'"));
    addDocument(1, QStringLiteral("Ann"), QStringLiteral("Smith"));
    bool force = false;
    Create_Outbound_Documents_View(force);
    EXPECT_EQ(fullName(1), QVariant(QStringLiteral("Ann Smith")));   // still the schema's order
    // The stored setting was in place already; force alone makes the difference between this call
    // and the one before.
    force = true;
    Create_Outbound_Documents_View(force);
    EXPECT_EQ(fullName(1), QVariant(QStringLiteral("Smith, Ann")));
}

TEST_F(OutboundDocumentsView, AFailureEndsTheProgramAndLeavesTheOldView) {
    addDocument(1, QStringLiteral("Ann"), QStringLiteral("Smith"));
    execute(QStringLiteral("update Settings set CurrentValue = 'True' where Setting = 'MDMLastNameReorder'"));
    // Makes the new view fail, because its text names a column that is gone. The existing view
    // goes on working, since PostgreSQL ties a view to the columns themselves and not to their
    // names, so the count at the end can still be read.
    execute(QStringLiteral("alter table ListDocuments rename column SignerLastName to SignerSurname"));
    bool force = true;
    EXPECT_THROW(Create_Outbound_Documents_View(force), ProgramEnded);
    EXPECT_EQ(gErrModule, QStringLiteral("modInterfaceMDM"));
    EXPECT_EQ(gErrProcedure, QStringLiteral("Create_Outbound_Documents_View"));
    // An open transaction would leave the connection unusable for later work, so it must be rolled
    // back before the program ends.
    EXPECT_FALSE(DE1().CNN1.inTransaction());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from ListOutboundDocuments")), QVariant(1LL));
}

// The view made again when the name order changes reads with the reader's
// rights from the moment it is made: a report of it shows no other site's document.
TEST_F(OutboundDocumentsView, AReportOfTheViewMadeAgainShowsNoOtherSitesDocument) {
    gOrgID = QStringLiteral("ORG1");
    addDocument(1, QStringLiteral("Ann"), QStringLiteral("Smith"));
    // The other site's infant has the same patient and stay numbers, 7 and 1, so OrgID is all that
    // keeps the two apart.
    test::storeAdmission(cn(), QStringLiteral("ORG2"), 1, 7);
    // "Theirs" and "MRN-ORG2" occur nowhere else in the test data, so finding either in an export
    // proves that this note got out.
    execute(QStringLiteral("insert into PatientNotes (PatientNoteID, OrgID, PatientID, AdmitID, InterfaceID, Revision, "
                           "LastName, MedRecId) values (2, 'ORG2', 7, 1, 2, 0, 'Theirs', 'MRN-ORG2')"));
    transmit(1, 1);
    transmit(2, 1);
    // The program works as the tables' owner.
    execute(QStringLiteral("SET ROLE ") + test::kTestOwnerRole);
    // The rebuild happens under the owner's role set just above, so the new view is made with that
    // role's rights and not with those of the test's login.
    SaveConfig(QStringLiteral("MDMLastNameReorder"), true, true);
    EXPECT_EQ(fullName(1), QVariant(QStringLiteral("Smith, Ann")));
    // Without this option a PostgreSQL view reads its tables with the rights of the view's owner,
    // and a reader would see rows that his own rights exclude. Making the view again must set it
    // again.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from pg_class where oid = 'dbo.ListOutboundDocuments'::regclass "
                                    "and 'security_invoker=true' = any(reloptions)")),
              QVariant(1LL));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString report = dir.filePath(QStringLiteral("outbound.rpt"));
    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A minimal report that asks for the view directly and prints the two columns in which the
    // other site's markers stand.
    file.write("<report><query>select * from dbo.ListOutboundDocuments</query>"
               "<columns><column field=\"LastName\"/><column field=\"MedRecId\"/></columns></report>");
    file.close();
    for (const int format : {reportExportCsv, reportExportPdf}) {
        SCOPED_TRACE(format);
        const QString out = dir.filePath(format == reportExportCsv ? QStringLiteral("out.csv") : QStringLiteral("out.pdf"));
        ReportEngine engine;
        ASSERT_TRUE(engine.OpenReport(report)) << engine.GetLastError().toStdString();
        engine.SetExportFile(out, format);
        QString shown;
        // A refused export leaves its reason in GetLastError, and a finished one leaves a file.
        // Either way the text lands in shown, so the checks below cover whatever the user would
        // get to read.
        if (engine.Export(false)) {
            QFile f(out);
            shown = format == reportExportPdf ? test::pdfText(out)
                                              : (f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString());
        } else {
            shown = engine.GetLastError();
        }
        // The view reads the transmission queue, which reports may not read.
        EXPECT_TRUE(shown.contains(QLatin1String("Reports may not read what the query names: interfaceoutbounddocuments")))
            << shown.toStdString();
        // Looked for in the error text as well: a refusal must not quote the other site's values.
        for (const char* other : {"Theirs", "MRN-ORG2"})
            EXPECT_FALSE(shown.contains(QLatin1String(other))) << other << ": " << shown.toStdString();
    }
    // Gives the connection its login role back, so that the clean-up after the test doesn't run
    // with the owner's role.
    execute(QStringLiteral("RESET ROLE"));
}

} // namespace
} // namespace tavrel
