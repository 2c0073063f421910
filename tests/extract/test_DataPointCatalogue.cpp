#include "ExtractFixture.h"

#include "calc/frmDataExtractDataPoints.h"
#include "calc/registerCalc.h"
#include "data/SchemaUpgrade.h"
#include "extract/ExtractDataPoints.h"
#include "notes/BoundGrid.h"

#include <QLabel>
#include <QSet>

namespace tavrel {
namespace {

using test::scriptedUi;

// The codes of the data points screen's code grid, with their descriptions,
// and the extract that screen lets a user build.
class DataPointCatalogue : public test::ExtractTest {
protected:
    void SetUp() override {
        ExtractTest::SetUp();
        registerCalc();
        extract(3, "Weekly", file());
    }

    // Opens Extract Data Points from the extract's screen and acts on it.
    void onDataPoints(const std::function<void(frmDataExtractDataPoints&)>& action) {
        scriptedUi().onShow(QStringLiteral("frmDataExtractDataPoints"), [action](QDialog& screen) {
            action(dynamic_cast<frmDataExtractDataPoints&>(screen));
            return int(QDialog::Accepted);
        });
        open(3, [](frmDataExtract& s) {
            s.cmdDataPoints_Click();
            s.cmdCancel_Click();
        });
    }
    // Code (as stored) -> description, as the code grid offers them.
    QMap<QString, QString> offered() {
        QMap<QString, QString> codes;
        onDataPoints([&](frmDataExtractDataPoints& s) {
            for (int r = 0; r < s.grdCodes->rowCount(); ++r)
                codes.insert(s.grdCodes->cellValue(r, QStringLiteral("DataPointCodeID")).toString(),
                             s.grdCodes->cellValue(r, QStringLiteral("DataPointDescription")).toString());
        });
        return codes;
    }
    static QSet<QString> runCodes() {
        const QStringList codes = ExtractDataPointCodes();
        return QSet<QString>(codes.begin(), codes.end());
    }
    static QSet<QString> keysOf(const QMap<QString, QString>& codes) {
        const QStringList keys = codes.keys();
        return QSet<QString>(keys.begin(), keys.end());
    }
};

// What the users missed: length of stay, disposition, record number, names, sex, birth date.
const char* const kOnceMissing[] = {"NICUdays", "DischargeDispo", "MRN", "Firstname", "MiddleName",
                                     "LastName", "Gender", "DateOfBirth"};

TEST_F(DataPointCatalogue, EveryCodeTheRunKnowsIsOfferedAndEveryOfferedCodeIsKnownToTheRun) {
    // The all-codes site is offered the whole catalogue: it must be exactly
    // the codes the run writes, spelled as the run compares them.
    (*settings)[QStringLiteral("DataPointAllCodesOrgID")] = QStringLiteral("A1");
    const QMap<QString, QString> all = offered();
    EXPECT_EQ(keysOf(all) - runCodes(), QSet<QString>()) << "offered, but the run writes nothing for them";
    EXPECT_EQ(runCodes() - keysOf(all), QSet<QString>()) << "written by the run, but not offered";
    for (auto it = all.begin(); it != all.end(); ++it)
        EXPECT_FALSE(it.value().trimmed().isEmpty()) << it.key().toStdString();

    // Other sites: every code but the two growth velocities with the nursing
    // flowsheet; without it, the codes that need no flowsheet, with their own wording.
    settings->remove(QStringLiteral("DataPointAllCodesOrgID"));
    gNursingFlowsheetEnabled = true;
    const QSet<QString> nursing = keysOf(offered());
    const QSet<QString> velocities = {QStringLiteral("GVpast7day"), QStringLiteral("GVsinceRegainBirthWeight")};
    EXPECT_EQ(nursing, runCodes() - velocities);
    gNursingFlowsheetEnabled = false;
    const QMap<QString, QString> plain = offered();
    EXPECT_TRUE(keysOf(plain).subtract(nursing).isEmpty());
    for (const char* code : kOnceMissing)
        EXPECT_TRUE(plain.contains(QString::fromLatin1(code))) << code;
    for (const char* code : {"CVLdays", "NPOdays", "TPNdays", "FluidEnteral24hr"})
        EXPECT_FALSE(plain.contains(QString::fromLatin1(code))) << code;
    EXPECT_EQ(plain.value(QStringLiteral("BloodStoolDaysDiscrete")),
              QStringLiteral("Separate runs of consecutive days with a positive stool guaiac"));
    EXPECT_EQ(all.value(QStringLiteral("BloodStoolDaysDiscrete")),
              QStringLiteral("Separate runs of consecutive days with blood in the stool"));
}

TEST_F(DataPointCatalogue, AnUpgradedDatabaseGainsEveryCodeAndKeepsTheWordingItHas) {
    // A database as it stood with the first fourteen codes, one of them worded by the site.
    const QStringList first = {QStringLiteral("Diag"),         QStringLiteral("DiagOnsetDOL"), QStringLiteral("Med"),
                               QStringLiteral("MomMed"),       QStringLiteral("MomRisk"),      QStringLiteral("Proc"),
                               QStringLiteral("Apgar5Min"),    QStringLiteral("GestAgeBirth"), QStringLiteral("WeightBirth"),
                               QStringLiteral("GVsinceRegainBirthWeight"), QStringLiteral("GVpast7day"),
                               QStringLiteral("CVLdays"),      QStringLiteral("IsoletteDays"), QStringLiteral("BloodStoolDays")};
    execute(QStringLiteral("delete from DataPointCodes where not (DataPointCodeID::text = any($1::text[]))"),
            {u'{' + first.join(u',') + u'}'});
    execute(QStringLiteral("update DataPointCodes set DataPointDescription = 'Apgar at five', NursingOnly = 1 where "
                           "DataPointCodeID = 'Apgar5Min'"));
    ASSERT_EQ(scalar(QStringLiteral("select count(*) from dbo.SchemaVersion where Version = 82")).toInt(), 1);
    execute(QStringLiteral("delete from dbo.SchemaVersion where Version = 82"));

    EXPECT_EQ(upgradeSchema(cn()), 1);
    QSet<QString> stored;
    const PgResult rows = cn().exec(QStringLiteral("select DataPointCodeID, DataPointDescription, "
                                                   "DataPointDescriptionNonNursing, NursingOnly from DataPointCodes"));
    for (int i = 0; i < rows.rows(); ++i) {
        stored << rows.text(i, 0);
        EXPECT_FALSE(rows.text(i, 1).isEmpty()) << rows.text(i, 0).toStdString();
        EXPECT_FALSE(rows.text(i, 2).isEmpty()) << rows.text(i, 0).toStdString();
        // The screen hides an empty flag from sites without the flowsheet.
        EXPECT_TRUE(rows.text(i, 3) == u"0" || rows.text(i, 3) == u"1") << rows.text(i, 0).toStdString();
    }
    EXPECT_EQ(stored, runCodes());
    EXPECT_EQ(scalar(QStringLiteral("select DataPointDescription || '|' || NursingOnly from DataPointCodes where "
                                    "DataPointCodeID = 'Apgar5Min'"))
                  .toString(),
              QStringLiteral("Apgar at five|1"));
}

TEST_F(DataPointCatalogue, LengthOfStayAndDispositionChosenOnTheScreenEqualTheDatabaseForEveryInfant) {
    // Able: two stays, the last to another hospital. Baker: still in. Cole: a
    // readmission still open after going home. Dunn: to a department. Eve:
    // died, nothing named. Fay: no stay, so not extracted. Another site's
    // infant 1 has stays of its own that count for nothing here.
    infant(1, "Able", "Ann");
    infant(2, "Baker", "Bob");
    infant(3, "Cole", "Cy");
    infant(4, "Dunn", "Di");
    infant(5, "Eve", "Em");
    infant(6, "Fay", "Fi");
    infant(1, "Other", "Site", QDate(2026, 3, 1), "B2");
    stay(10, 1, QDate(2026, 3, 1));
    stay(11, 1, QDate(2026, 3, 10));
    stay(20, 2, QDate(2026, 3, 2));
    stay(30, 3, QDate(2026, 3, 1));
    stay(31, 3, QDate(2026, 3, 20));
    stay(40, 4, QDate(2026, 3, 3));
    stay(50, 5, QDate(2026, 3, 4));
    stay(10, 1, QDate(2026, 2, 1), "B2");
    execute(QStringLiteral("insert into Hospitals (HospitalID, Name) values ('HX1', 'St Mary') on conflict do nothing"));
    execute(QStringLiteral("insert into Departments (OrgID, DepartmentID, DeptName) values ('A1', 'DX1', 'Step-down')"));
    execute(QStringLiteral(
        "insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime, "
        "DischargeDispositionCodeID, HospitalIDTransferedTo, DischargedToDeptID) values "
        "('A1', 10, 1, '2026-03-05', '1899-12-30 10:00', 'HOME', null, null), "
        "('A1', 11, 1, '2026-03-12', '1899-12-30 11:00', 'TRANSFER', 'HX1', null), "
        "('A1', 30, 3, '2026-03-08', '1899-12-30 09:00', 'HOME', null, null), "
        "('A1', 40, 4, '2026-03-31', '1899-12-30 12:00', 'DEPT', null, 'DX1'), "
        "('A1', 50, 5, '2026-03-04', '1899-12-30 23:00', 'EXPIRED', null, null), "
        "('B2', 10, 1, '2026-04-30', '1899-12-30 10:00', 'HOME', null, null)"));

    onDataPoints([](frmDataExtractDataPoints& s) {
        for (const char* code : {"NICUdays", "DischargeDispo"}) {
            int row = 0;
            while (row < s.grdCodes->rowCount() &&
                   s.grdCodes->cellValue(row, QStringLiteral("DataPointCodeID")).toString() != QLatin1StringView(code))
                ++row;
            ASSERT_LT(row, s.grdCodes->rowCount()) << code << " is not offered";
            ASSERT_TRUE(s.codes_DragCell(row));
            s.lines_DragOver(-1);
            s.lines_DragDrop(s.grdCodes->tag);
        }
        s.cmdClose_Click();
        EXPECT_FALSE(s.checkFailed());
    });
    scriptedUi().answer(vbYes);   // all infants
    QString label;
    open(3, [&](frmDataExtract& s) {
        s.cmdRun_Click();
        label = s.lblProgress->text();
        s.cmdCancel_Click();
    });
    EXPECT_EQ(label, QStringLiteral("Data for 5 infants was extracted."));

    // InfantID -> "NICUdays|DischargeDispo" from the file ("-" for an element left out).
    QMap<QString, QString> extracted;
    const QDomDocument doc = readFile(file());
    for (QDomElement i = doc.documentElement().firstChildElement(); !i.isNull(); i = i.nextSiblingElement()) {
        auto text = [&](const char* name) {
            const QDomElement e = i.firstChildElement(QString::fromLatin1(name));
            return e.isNull() ? QStringLiteral("-") : e.text();
        };
        extracted.insert(text("InfantID"), text("NICUdays") + u'|' + text("DischargeDispo"));
    }
    // The same from the tables: the days of every stay of the site's infant,
    // admission and discharge days included, an open stay up to today; the
    // latest discharge's code, a blank and the names it went to, unless a stay is open.
    QMap<QString, QString> expected;
    const PgResult rows = cn().exec(QStringLiteral(
        "select i.PatientID, "
        "  (select sum(coalesce(d.DischargeDate::date, current_date) - a.AdmitDate::date + 1) from InfantAdmits a "
        "     left join InfantDischarges d on d.OrgID = a.OrgID and d.AdmitID = a.AdmitID "
        "    where a.OrgID = i.OrgID and a.PatientID = i.PatientID) || '|' || "
        "  case when exists (select 1 from InfantAdmits a left join InfantDischarges d on d.OrgID = a.OrgID and "
        "                    d.AdmitID = a.AdmitID where a.OrgID = i.OrgID and a.PatientID = i.PatientID and "
        "                    d.DischargeDate is null) then '-' "
        "       else (select coalesce(d.DischargeDispositionCodeID, '') || ' ' || coalesce(o.Name, '') || "
        "                    coalesce(l.Name, '') || coalesce(h.Name, '') || coalesce(dp.DeptName, '') "
        "               from InfantDischarges d "
        "               left join OtherAgencies o on o.OtherAgencyID = d.TransOtherAgencyID "
        "               left join LongTermProviders l on l.LongTermProviderID = d.TransLTcareProviderID "
        "               left join Hospitals h on h.HospitalID = d.HospitalIDTransferedTo "
        "               left join Departments dp on dp.OrgID = d.OrgID and dp.DepartmentID = d.DischargedToDeptID "
        "              where d.OrgID = i.OrgID and d.PatientID = i.PatientID order by d.DischargeDate desc limit 1) "
        "  end "
        "from Infants i where i.OrgID = 'A1' and exists (select 1 from InfantAdmits a where a.OrgID = i.OrgID and "
        "a.PatientID = i.PatientID)"));
    for (int r = 0; r < rows.rows(); ++r) expected.insert(rows.text(r, 0), rows.text(r, 1));
    EXPECT_EQ(extracted, expected);
    // The fixture reaches every case it means to.
    EXPECT_EQ(expected.value(QStringLiteral("1")), QStringLiteral("8|TRANSFER St Mary"));
    EXPECT_EQ(expected.value(QStringLiteral("4")), QStringLiteral("29|DEPT Step-down"));
    EXPECT_EQ(expected.value(QStringLiteral("5")), QStringLiteral("1|EXPIRED "));
    EXPECT_TRUE(expected.value(QStringLiteral("3")).endsWith(QStringLiteral("|-")));
}

} // namespace
} // namespace tavrel
