/*
 * Lets the user choose which nutrition calculations are listed and in which order, by filling in
 * what LineSetupScreen leaves open. The constructor hands the base the table and column names and
 * lays out two grids, one for the chosen lines and one for the codes on offer. Form_Load then
 * opens the code list, binds it to its grid and calls Refresh_Lines, which reads the stored lines
 * into the other. Database and closing work runs inside RunGuarded, under the name of the method
 * at work.
 */
#include "calc/frmNutritionCalculationsSetup.h"

#include "core/SiteSettings.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "notes/BoundGrid.h"

#include <QLabel>
#include <QPushButton>

namespace tavrel {
namespace {

const QString kModule = QStringLiteral("frmNutritionCalculationsSetup");

} // namespace

frmNutritionCalculationsSetup::frmNutritionCalculationsSetup(QWidget* parent) : LineSetupScreen(parent) {
    setObjectName(kModule);
    setWindowTitle(QStringLiteral("Nutrition Calculator Setup"));
    lblTitle->setText(QStringLiteral("Nutrition Calculator Setup"));
    // The arguments go by position. The line table, its key and its code column are named again in
    // lineList(), so a renamed column has to be changed in both places.
    setup({kModule, QStringLiteral("NutritionCalculations"), QStringLiteral("NutritionCalculationCodes"),
           QStringLiteral("NutritionCalculationCodeID"), QStringLiteral("NutritionCalculationID"),
           QStringLiteral("Description"), QStringLiteral("calculator"),
           {QStringLiteral("diapersurine"), QStringLiteral("diapersstool"), QStringLiteral("diaperstotal"),
            QStringLiteral("stoollastdiaper"), QStringLiteral("stoolostomyml")},
           QStringLiteral("-NC"), 1, QStringLiteral("Nutrition Calculation Codes")});
    grdLines->setToolTip(
        QStringLiteral("Drag a calculation from the bottom grid to here to add a new nutrition calculation."));
    // Lines are not typed into; as the tooltip says, a new one comes from dragging a code up from
    // the lower grid.
    grdLines->setEditable(false);
    // These four names are the fields that Refresh_Lines gives its rows, so the two lists have to
    // stay in step.
    grdLines->setColumns({GridColumn(QStringLiteral("NutritionCalculationCodeID"), QStringLiteral("Calculation Code ID")),
                          GridColumn(QStringLiteral("Description"), QStringLiteral("Calculation Description")),
                          GridColumn(QStringLiteral("SortSeq"), QStringLiteral("SortSeq"), false),
                          GridColumn(QStringLiteral("NutritionCalculationID"), QStringLiteral("NutritionCalculationID"), false)});
    grdCodes->setColumns({GridColumn(QStringLiteral("NutritionCalculationCodeID"), QStringLiteral("Calculation Code ID")),
                          GridColumn(QStringLiteral("Description"), QStringLiteral("Description"))});
    buildLayout();
    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
}

SortedLineList frmNutritionCalculationsSetup::lineList() const {
    SortedLineList::Config c;
    c.table = QStringLiteral("NutritionCalculations");
    c.keyColumn = QStringLiteral("NutritionCalculationID");
    c.codeColumn = QStringLiteral("NutritionCalculationCodeID");
    return SortedLineList(c);
}

QString frmNutritionCalculationsSetup::duplicateMessage(const QString& code) const {
    return QStringLiteral("Calculation ") + code + QStringLiteral("  already exists.");
}

void frmNutritionCalculationsSetup::Form_Load() {
    RunGuarded(kModule, QStringLiteral("Form_Load"), [&] {
        askAccess();
        // Codes for the nursing flowsheet only are offered while it is enabled.
        if (mCodes.isOpen()) mCodes.Close();
        // An earlier load may have left the recordset open, so it is closed before its settings
        // are changed and it is opened again with the query that fits the current setting.
        mCodes.setActiveConnection(&DE1().CNN1);
        mCodes.setCursorType(adOpenStatic);
        mCodes.setLockType(adLockReadOnly);
        // With the flowsheet off, a code whose NursingOnly is null is left out too, because null
        // <> 1 is not true in SQL.
        mCodes.Open(gNursingFlowsheetEnabled
                        ? QStringLiteral("select * from NutritionCalculationCodes order by Description")
                        : QStringLiteral("select * from NutritionCalculationCodes where NursingOnly <> 1 "
                                         "order by Description"));
        grdCodes->bind(&mCodes);
        Refresh_Lines();
    });
}

void frmNutritionCalculationsSetup::Refresh_Lines() {
    // The left join keeps a line whose code no longer exists, with an empty description. Lines
    // with the same SortSeq fall back on NutritionCalculationID, so their order stays the same
    // from one refresh to the next.
    showLines(StandaloneRows(
        {QStringLiteral("NutritionCalculationCodeID"), QStringLiteral("Description"), QStringLiteral("SortSeq"),
         QStringLiteral("NutritionCalculationID")},
        QStringLiteral("select NutritionCalculations.*, Description from NutritionCalculations left join "
                       "NutritionCalculationCodes on NutritionCalculationCodes.NutritionCalculationCodeID = "
                       "NutritionCalculations.NutritionCalculationCodeID order by SortSeq, NutritionCalculationID"),
        {}, [](Recordset& to, Recordset& from) {
            // Copies by name, so a field added to the list above reaches the grid only if it is
            // added here as well.
            for (const char* f : {"NutritionCalculationCodeID", "Description", "SortSeq", "NutritionCalculationID"})
                to[f] = from[f].Value();
        }));
}

void frmNutritionCalculationsSetup::cmdClose_Click() {
    RunGuarded(kModule, QStringLiteral("cmdClose_Click"), [&] { Unload(); });
}

} // namespace tavrel
