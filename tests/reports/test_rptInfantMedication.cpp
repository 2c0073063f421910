/*
 * Tests the medications form of the infant codes screen together with its search dialog, from
 * looking up a code to the printed report and the saved selection. A global setting decides
 * whether brand or generic names are shown, and the tests change it between steps because lookup,
 * search and report all follow it. Dialogs are answered by handlers that must be registered before
 * the click that opens them. What a handler sees, such as the rows found or the window size, is
 * kept in the fixture for the test to check afterwards.
 */
#include "support/BuildPaths.h"
#include "support/FakeSettings.h"
#include "PlainPdfText.h"
#include "support/PdfText.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "core/Globals.h"
#include "core/NullableDateBox.h"
#include "core/ReportRunner.h"
#include "core/SiteSettings.h"
#include "host/reports/ReportEngine.h"
#include "reports/MedicationFinder.h"
#include "reports/rptInfantCodes.h"

#include <QFile>
#include <QGuiApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QRadioButton>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>

using namespace tavrel;

namespace {

// Three infants of site A on service in March 2024 (Clark admitted before it
// and still in), one gone before it, and an infant of another site.
const char* const kFixture[] = {
    "insert into Infants (OrgID, PatientID, LastName, FirstName, MedicalRecordNumber) values ('A',1,'Adams','Amy','M1'),"
    " ('A',2,'Baker','Ben','M2'), ('A',3,'Clark','Cy','M3'), ('A',4,'Dunn','Di','M4'), ('B',1,'Other','Fay','M9')",
    "insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate) values ('A',11,1,'2024-03-02'),"
    " ('A',12,2,'2024-03-05'), ('A',13,3,'2024-02-10'), ('A',14,4,'2024-01-05'), ('B',11,1,'2024-03-02')",
    "insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate) values ('A',14,4,'2024-01-20')",
    "insert into MedicationCodes (MedicationCodeID, BrandName, GenericName) values ('AMP','Ampicin','ampicillin'),"
    " ('GENT','Garamycin','gentamicin'), ('CAF','Cafcit','caffeine citrate'), ('NONAME','Nameless',null)",
    "insert into InfantMedications (OrgID, MedicationGivenID, PatientID, AdmitID, MedicationCodeID, OrderedDate) values"
    " ('A',1,1,11,'AMP','2024-03-03'), ('A',2,2,12,'GENT','2024-03-06'), ('A',3,3,13,'AMP','2024-02-11'),"
    " ('A',4,4,14,'AMP','2024-01-06'), ('B',1,1,11,'AMP','2024-03-03')",
};

// The medication rows are chosen so that one order of AMP at site A falls in early March, that of
// Adams. Clark's dates from February, Dunn's from a stay that ended in January, and the remaining
// one belongs to site B. NONAME has a brand name but a null generic name, for the case of a valid
// code with nothing to show.
class InfantMedicationTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        auto& settings = test::installFakeSettings();
        QFile::copy(tavrel::test::reportsDir() + QStringLiteral("/medications by infant.rpt"),
                    dir.filePath(QStringLiteral("medications by infant.rpt")));
        settings.insert(QStringLiteral("SQLServerReportsFolder"), dir.path());
        gOrgID = QStringLiteral("A");
        gHospitalName = QStringLiteral("St. Elsewhere");
        // A global read by the screen, so TearDown clears it again to keep one test's choice of
        // names out of the next.
        gMedicationDisplayType = QStringLiteral("Generic");
        for (const char* sql : kFixture) execute(QString::fromLatin1(sql));
        installReportRunner();
        screen.Form_Load();
    }
    void TearDown() override {
        setReportRunnerFactory({});
        gMedicationDisplayType.clear();
        DbTest::TearDown();
    }
    // Runs the report and returns its text with line breaks and repeated spaces reduced to single
    // spaces, or an empty string if the run was refused. The dialog is shown for a moment to
    // record its size, then hidden and printed to a file numbered per run, which lets a test
    // preview twice.
    QString previewText() {
        const QString pdf = dir.filePath(QStringLiteral("preview%1.pdf").arg(++runs));
        test::scriptedUi().onShow(QStringLiteral("ReportPreview"), [pdf, this](QDialog& dialog) {
            dialog.show();   // a window takes its opening size when shown
            previewSize = dialog.size();
            dialog.hide();
            return test::printPreviewTo(dialog, pdf);
        });
        screen.cmdReport_Click();
        return QFile::exists(pdf) ? test::plainPdfText(pdf).simplified() : QString();
    }
    void lookUp(const QString& code) {
        screen.txtCodeID->setText(code);
        screen.txtCodeID_LostFocus();
    }
    // The lookup has to come first: the add needs the description that it fills in, and a code
    // without one is not added.
    void add(const QString& code) {
        lookUp(code);
        screen.cmdAdd_Click();
    }
    QString lastMessage() const {
        const auto& m = test::scriptedUi().messages;
        return m.empty() ? QString() : m.back().text;
    }
    // Answers the finder: types the search, then runs what the user does.
    void onFinder(const QString& search, std::function<void(frmMedicationFinder&)> act) {
        // The handler runs later, when the finder opens, so the search text and the action are
        // captured by copy and the fixture by pointer.
        test::scriptedUi().onShow(QStringLiteral("frmMedicationFinder"), [=, this](QDialog& dialog) {
            auto& finder = static_cast<frmMedicationFinder&>(dialog);
            finder.txtSearch->setText(search);
            finder.cmdSearch_Click();
            // The codes are noted before the action runs, so a test can check what the search
            // found even when the action cancels the dialog.
            listed.clear();
            for (int i = 0; i < finder.grdMedications->rowCount(); ++i)
                listed << finder.grdMedications->item(i, 0)->text();
            act(finder);
            // The action is expected to press a button, and the result that button sets is what
            // the screen gets back.
            return finder.result();
        });
    }

    QTemporaryDir dir;
    int runs = 0;
    // Written by the preview handler and kept because the dialog is gone by the time the test
    // compares sizes.
    QSize previewSize;
    QStringList listed;
    rptInfantCodes screen{SelectionKind::Medications};
};

TEST_F(InfantMedicationTest, TheScreenLooksUpMedicationsByTheNameSetting) {
    EXPECT_EQ(screen.windowTitle(), QStringLiteral("Infants and Medications Report"));
    EXPECT_EQ(screen.optSelect[0]->text(), QStringLiteral("Use medication selection list"));
    EXPECT_EQ(screen.optSelect[1]->text(), QStringLiteral("Show all patients with medications"));
    EXPECT_EQ(screen.optDateRange[0]->text(), QStringLiteral("Medication ordered during period:"));
    EXPECT_EQ(screen.fmeSelect->title(), QStringLiteral("Medicaton Selection"));
    EXPECT_EQ(screen.Tgrid1->horizontalHeaderItem(1)->text(), QStringLiteral("Medication Name"));
    EXPECT_TRUE(screen.dtFromActivity->isEmpty());
    EXPECT_EQ(screen.dtToActivity->date(), QDate::currentDate());

    // Adds the name setting to the typed text and the three expected outcomes. Only the exact word
    // "Brand" gives brand names: "brand" and an empty setting both fall back to the generic name,
    // ampicillin. NONAME exists, so no message appears, but its generic name is null and the
    // description stays empty. It comes last because the add after the loop needs it in the box.
    struct Case {
        const char* setting;
        const char* typed;
        const char* message;
        const char* description;
        const char* box;
    } cases[] = {{"Generic", "A'B", "medication Code ID cannot contain the single quote character (').", "", "A'B"},
                 {"Generic", "NOPE", "Medication Code ID does not exist.", "", "NOPE"},
                 {"Generic", "amp", "", "ampicillin", "AMP"},
                 {"Brand", "amp", "", "Ampicin", "AMP"},
                 {"brand", "amp", "", "ampicillin", "AMP"},
                 {"", "amp", "", "ampicillin", "AMP"},
                 {"Generic", "NONAME", "", "", "NONAME"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(c.setting), QLatin1String(c.typed)).toStdString());
        test::scriptedUi().reset();
        // Changed without loading the screen again, so the cases also show that the setting is
        // read at each lookup.
        gMedicationDisplayType = QString::fromLatin1(c.setting);
        lookUp(QString::fromLatin1(c.typed));
        EXPECT_EQ(lastMessage(), QString::fromLatin1(c.message));
        EXPECT_EQ(screen.lblDescription->text(), QString::fromLatin1(c.description));
        EXPECT_EQ(screen.txtCodeID->text(), QString::fromLatin1(c.box));
    }
    screen.cmdAdd_Click();
    EXPECT_EQ(screen.Tgrid1->rowCount(), 0) << "a code without a name to show is not added";

    gMedicationDisplayType = QStringLiteral("Generic");
    add(QStringLiteral("AMP"));
    screen.cmdAdd_Click();
    EXPECT_EQ(screen.selectionCodes(), QStringList{QStringLiteral("AMP")});
    ASSERT_FALSE(test::scriptedUi().messages.empty());
    EXPECT_EQ(test::scriptedUi().messages.back().text, QStringLiteral("Medication ID AMP is already on the list."));
    EXPECT_EQ(test::scriptedUi().messages.back().title, QStringLiteral("Error Message"));
}

TEST_F(InfantMedicationTest, TheFinderHandsBackTheChosenCodeOrLeavesTheBox) {
    gMedicationDisplayType = QStringLiteral("Brand");
    // A search matches code or shown name; its text is no pattern.
    onFinder(QStringLiteral("%"), [](frmMedicationFinder& f) { f.cmdCancel_Click(); });
    // Used as an SQL wildcard, the percent sign would list all four medications. Taken literally
    // it occurs in no code or name, so nothing is listed, and cancelling leaves the box empty.
    screen.imgCodeID_Click();
    EXPECT_TRUE(listed.isEmpty()) << listed.join(u',').toStdString();
    EXPECT_TRUE(screen.txtCodeID->text().isEmpty());

    // With brand names shown, "gara" finds Garamycin whatever the case of its letters. The code
    // GENT does not contain it, so the match must come from the name.
    onFinder(QStringLiteral("gara"), [](frmMedicationFinder& f) {
        f.cmdSelect_Click();   // nothing chosen yet: told, and the finder stays
        f.grdMedications->setCurrentCell(0, 0);
        f.cmdSelect_Click();
    });
    screen.imgCodeID_Click();
    EXPECT_EQ(listed, QStringList{QStringLiteral("GENT")});
    ASSERT_FALSE(test::scriptedUi().messages.empty());
    // The first message is the one from pressing Select with no row chosen. The second press, with
    // row 0 current, closes the finder with GENT.
    EXPECT_EQ(test::scriptedUi().messages.front().title, QStringLiteral("Information Message"));
    EXPECT_TRUE(test::scriptedUi().messages.front().text.startsWith(QLatin1String("No medication was selected.")));
    EXPECT_EQ(screen.txtCodeID->text(), QStringLiteral("GENT"));
    EXPECT_EQ(screen.lblDescription->text(), QStringLiteral("Garamycin"));

    // Cancelling keeps the code in the box and looks it up again.
    onFinder(QString(), [](frmMedicationFinder& f) { f.cmdCancel_Click(); });
    screen.imgCodeID_Click();
    // An empty search lists all four medications, including NONAME, which has a brand name under
    // this setting.
    EXPECT_EQ(listed.size(), 4);
    EXPECT_EQ(screen.txtCodeID->text(), QStringLiteral("GENT"));
    EXPECT_EQ(screen.lblDescription->text(), QStringLiteral("Garamycin"));
}

TEST_F(InfantMedicationTest, TheRunShowsTheInfantsOfThePeriodWithTheShareOnService) {
    screen.dtFromActivity->setDate(QDate(2024, 3, 1));
    screen.dtToActivity->setDate(QDate(2024, 3, 10));
    // Both the title and the list are missing here, and the title is reported, which fixes the
    // order of the two checks.
    screen.txtReportTitle->setText(QStringLiteral("   "));
    screen.cmdReport_Click();
    EXPECT_EQ(lastMessage(), QStringLiteral("Report title must be entered ."));
    screen.txtReportTitle->setText(QStringLiteral("Antibiotics"));
    screen.cmdReport_Click();
    EXPECT_EQ(lastMessage(),
              QStringLiteral("You have selected to search for specific medications yet none have been entered on the"
                             " selection list. At least one medication must be entered if you select the 'Use medication"
                             " selection list option'."));

    // Adams, Baker and Clark were on service; only Adams had ampicillin ordered in the period.
    gMedicationDisplayType = QStringLiteral("Brand");
    // The names are set to Brand before the add and stay so for the run, so the report must print
    // Ampicin and nowhere ampicillin.
    add(QStringLiteral("AMP"));
    QString text = previewText();
    // The share is 1 of 3 infants on service, printed as 33.3. Clark counts below the line because
    // he is still in, although his own order dates from February.
    for (const char* shown : {"St. Elsewhere", "Antibiotics (Medication ordered during", "Adams, Amy", "Ampicin",
                              "Total infants on service during time period: 3. Percent of these infants with selected"
                              " medications: 33.3"})
        EXPECT_TRUE(text.contains(QLatin1String(shown))) << shown << "\n" << text.toStdString();
    // Baker had gentamicin, Clark's order is too early, Dunn had left, and Other is of site B. The
    // last entry checks that the generic name does not slip in.
    for (const char* hidden : {"Baker", "Clark", "Dunn", "Other", "ampicillin"})
        EXPECT_FALSE(text.contains(QLatin1String(hidden))) << hidden << "\n" << text.toStdString();
    // The preview opens over most of the screen, large enough to read a page in.
    const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
    // The multiplication comes first, so whole-number division does no harm: a height of 600 gives
    // 450, whereas 3 / 4 by itself would be 0.
    EXPECT_GE(previewSize.height(), available.height() * 3 / 4);
    EXPECT_GE(previewSize.width(), available.width() * 3 / 4);

    // Every medication of the stays admitted in March, with no share.
    gMedicationDisplayType = QStringLiteral("Generic");
    screen.optSelect[1]->setChecked(true);
    screen.optSelect_Click();
    screen.optDateRange[1]->setChecked(true);
    // The handler takes the index of the chosen option, so it must agree with the button checked
    // just before.
    screen.optDateRange_Click(1);
    // The period now applies to the admission date. Adams (2 March) and Baker (5 March) come after
    // the start, while Clark, admitted on 10 February, drops out.
    screen.dtFromAdmit->setDate(QDate(2024, 3, 1));
    text = previewText();
    for (const char* shown : {"Antibiotics (Patient admitted during", "Adams, Amy", "ampicillin", "Baker, Ben", "gentamicin"})
        EXPECT_TRUE(text.contains(QLatin1String(shown))) << shown << "\n" << text.toStdString();
    for (const char* hidden : {"Clark", "Percent of these infants"})
        EXPECT_FALSE(text.contains(QLatin1String(hidden))) << hidden << "\n" << text.toStdString();
}

TEST_F(InfantMedicationTest, TheFileMenuSavesMedicationSelections) {
    for (const char* code : {"AMP", "GENT", "CAF"}) add(QString::fromLatin1(code));
    screen.txtReportTitle->setText(QStringLiteral("Mine"));
    screen.mnuSave_Click();
    EXPECT_EQ(lastMessage(), QStringLiteral("Report selections for Mine have been saved."));
    // The keys are sorted within the query, so the check does not depend on the order of storing:
    // AMP, GENT and CAF, as added, come back as AMP,CAF,GENT. Filtering on InfMeds also checks
    // that the selection is filed under the medications form, apart from the InfProb type used for
    // problems.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(SelectionKey, ',' order by SelectionKey) from ReportSelections"
                                    " where OrgID = 'A' and ReportType = 'InfMeds' and ReportName = 'Mine'"))
                  .toString(),
              QStringLiteral("AMP,CAF,GENT"));
}

} // namespace
