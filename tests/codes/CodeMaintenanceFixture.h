/*
 * Drives the problem and procedure screens through one set of helpers, with a CodeFamily choosing
 * the table, the key column and the form class. openNew and openCode first run the query that
 * leaves the family's recordset in DE1 and set gFindMode, and then load builds the form and runs
 * Form_Load; that order must be kept, because the form is handed no arguments. The add helpers
 * write rows straight to the tables, past the screens.
 */
#pragma once
// Problem and procedure codes, their finders and maintenance screens over a test database.
#include "CodesScreenFixture.h"
#include "codes/frmCodeFinder.h"
#include "codes/frmCodeMaintenance.h"
#include "patients/frmMedStaffFindID.h"

#include <QCheckBox>
#include <QLineEdit>

namespace tavrel::test {

// Holds at most one maintenance form and one finder; opening another destroys the one before it.
class CodeMaintenanceTest : public CodesScreenTest {
protected:
    void SetUp() override {
        CodesScreenTest::SetUp();
        // These globals outlive the forms, so a code or mode left by one test would reach the
        // next.
        gFindResultID.clear();
        gNewProblemCodeID.clear();
        gFindMode.clear();
    }
    void TearDown() override {
        // The forms go before the base class tears down the database they were opened on.
        maintenance.reset();
        finder.reset();
        CodesScreenTest::TearDown();
    }

    // Opens the family's maintenance screen as the finder's New Code does: on a new row, flags False.
    frmCodeMaintenance& openNew(const CodeFamily& family) {
        // A key of one blank is meant to match no stored code: the recordset has the table's
        // columns and no rows until AddNew.
        Recordset& rs = DE1().Execute(QString::fromLatin1(family.table),
                                      QStringLiteral("select * from %1 where %2 = ' '")
                                          .arg(QLatin1String(family.table), QLatin1String(family.key)),
                                      {});
        rs.AddNew();
        gFindMode = QStringLiteral("add");
        return load(family);
    }
    // Opens it on a stored code.
    frmCodeMaintenance& openCode(const CodeFamily& family, const QString& id) {
        // The result is not kept here; it stays in DE1 under the table's name.
        DE1().Execute(QString::fromLatin1(family.table),
                      QStringLiteral("select * from %1 where %2 = $1").arg(QLatin1String(family.table), QLatin1String(family.key)),
                      {id});
        gFindMode = QStringLiteral("edit");
        return load(family);
    }
    frmCodeMaintenance& load(const CodeFamily& family) {
        // The old form is destroyed first; assigning the new one directly would have both alive
        // while the new one is built.
        maintenance.reset();
        if (family.problem) maintenance = std::make_unique<frmProblem>();
        else maintenance = std::make_unique<frmProcedure>();
        maintenance->Form_Load();
        return *maintenance;
    }
    frmCodeFinder& openFinder(const CodeFamily& family) {
        finder.reset();
        if (family.problem) finder = std::make_unique<frmProblemFindID>();
        else finder = std::make_unique<frmProcedureFindID>();
        finder->Form_Load();
        return *finder;
    }
    void type(const QString& control, const QString& text) { maintenance->textBox(control)->setText(text); }
    void tick(const QString& control, bool on = true) { maintenance->checkBox(control)->setChecked(on); }
    // Ticks the classifier's row of the maintenance screen's grid.
    void tickClassifier(const QString& id, bool on = true) {
        const auto& list = maintenance->classifierList();
        // Grid rows follow the order of classifierList, so the index in the list is the row. A
        // tick is -1, the Visual Basic True. An ID that is not in the list changes nothing.
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].codeClassifierID == id) maintenance->grdClassifications->setValue(int(i), 0, on ? -1 : 0);
    }
    void addProblem(const QString& id, const QString& description, int active = 1) {
        execute(QStringLiteral("insert into ProblemCodes (ProblemCodeID, Description, ICD9Code, Active) "
                               "values ($1, $2, '100.1', $3)"),
                {id, description, active});
    }
    // An empty von is stored as Null, not as an empty text.
    void addProcedure(const QString& id, const QString& description, const QString& von = {}) {
        execute(QStringLiteral("insert into ProcedureCodes (ProcedureCodeID, Description, CPTCode, VONSurgeryCode) "
                               "values ($1, $2, '99000', $3)"),
                {id, description, von.isEmpty() ? QVariant() : QVariant(von)});
    }
    void addClassifier(const QString& id, const QString& description, bool problems, bool procedures, int active = 1) {
        execute(QStringLiteral("insert into CodeClassifiers (CodeClassifierID, Description, Active, ProblemCodes, "
                               "ProcedureCodes) values ($1, $2, $3, $4, $5)"),
                {id, description, active, problems ? 1 : 0, procedures ? 1 : 0});
    }
    long audits(const QString& type) {
        return count(QStringLiteral("select count(*) from AuditTrail where UpdateType = $1"), {type});
    }

    std::unique_ptr<frmCodeMaintenance> maintenance;
    std::unique_ptr<frmCodeFinder> finder;
};

} // namespace tavrel::test
