/*
 * Lets the user choose, name and qualify the data points of the extract in gDataExtractID, on top
 * of the shared drag-and-drop screen. The constructor sets up grids and handlers, Form_Load fills
 * them, and lineList tells the base class which table its changes go to. A typed name is stored at
 * once and judged only on closing, when Validate_DataExtractDataPoints leaves its verdict in
 * mCheckFailed and cmdClose_Click unloads only if that is false. The rule dialog gets its line
 * through globals, and the lines are read again after it. The opener must set extractName before
 * Form_Load, which builds the titles from it.
 */
#include "calc/frmDataExtractDataPoints.h"

#include "calc/modExtractRuleSQL.h"
#include "core/ConfigItem.h"
#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/VbText.h"
#include "notes/BoundGrid.h"
#include "platform/UiSeam.h"
#include "rules/setup/frmRuleParms.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>

namespace tavrel {
namespace {

const QString kModule = QStringLiteral("frmDataExtractDataPoints");
// These codes get special treatment in several places: they may occur more than once in an
// extract, they open the rule dialog, and on closing they need both a rule and a name other than
// the code.
const QStringList kQualifiedCodes = {QStringLiteral("Diag"),    QStringLiteral("Med"),    QStringLiteral("Proc"),
                                     QStringLiteral("MomRisk"), QStringLiteral("MomMed"), QStringLiteral("DiagOnsetDOL")};
const QString kRuleColumn = QStringLiteral("    Qualification Rule");

} // namespace

// The match is exact, upper and lower case included: "Med" is qualified, "med" is not.
bool frmDataExtractDataPoints::isQualifiedCode(const QString& code) { return kQualifiedCodes.contains(code); }

// The order of steps matters: the columns must be set before columnOf can find them for the
// widths, and before buildLayout runs.
frmDataExtractDataPoints::frmDataExtractDataPoints(QWidget* parent) : LineSetupScreen(parent) {
    setObjectName(kModule);
    Label2 = lblTitle;
    // The values fill Setup by position, in the order its fields are declared. Most are strings,
    // so two that change places would still compile.
    setup({kModule, QStringLiteral("DataExtractDataPoints"), QStringLiteral("DataPointCodes"),
           QStringLiteral("DataPointCodeID"), QStringLiteral("DataExtractDataPointID"),
           QStringLiteral("DataPointDescription"), QStringLiteral("extract"),
           {QStringLiteral("sleepapneadays"), QStringLiteral("cvlinplace"), QStringLiteral("cvldays"),
            QStringLiteral("uacdays"), QStringLiteral("uvcdays"), QStringLiteral("pcvcdays"),
            QStringLiteral("isolettedays"), QStringLiteral("bloodstooldays"), QStringLiteral("bloodstooldaysdiscrete"),
            QStringLiteral("lineinplace")},
           QString(), 0, QStringLiteral("Data Extract Selection Options")});
    grdLines->setToolTip(QStringLiteral("Double click to see full data point description."));
    // The name column is left out of this on purpose: it is the one shown column of the lines that
    // the user edits in place. The code and key columns are needed in the grid as well, since the
    // handlers read them from there by row.
    auto readOnly = [](BoundGrid::Column c) {
        c.readOnly = true;
        return c;
    };
    grdLines->setColumns({GridColumn(QStringLiteral("DataPointCodeID"), QStringLiteral("DataPointCodeID"), false),
                          GridColumn(QStringLiteral("AltAbbreviation"), QStringLiteral("Data Point Name")),
                          readOnly(GridColumn(QStringLiteral("DataPointDescription"), QStringLiteral("Data Point Description"))),
                          readOnly(GridColumn(QStringLiteral("QualificationRule"), kRuleColumn)),
                          GridColumn(QStringLiteral("SortSeq"), QStringLiteral("SortSeq"), false),
                          GridColumn(QStringLiteral("DataExtractDataPointID"), QStringLiteral("DataExtractDataPointID"), false)});
    grdCodes->setColumns({GridColumn(QStringLiteral("DataPointCodeID"), QStringLiteral("Data Point Code ID")),
                          GridColumn(QStringLiteral("DataPointDescription"), QStringLiteral("Data Point Description"))});
    // Names and codes at the width of the longest code; the description takes
    // the room that is left, so that it reads whole.
    const int nameWidth = fontMetrics().horizontalAdvance(QStringLiteral("BreastMilkExclusiveUseDays")) + 24;
    grdLines->setColumnWidth(grdLines->columnOf(QStringLiteral("AltAbbreviation")), nameWidth);
    grdLines->setColumnWidth(grdLines->columnOf(QStringLiteral("QualificationRule")), 2 * nameWidth);
    grdLines->horizontalHeader()->setSectionResizeMode(grdLines->columnOf(QStringLiteral("DataPointDescription")),
                                                       QHeaderView::Stretch);
    grdCodes->setColumnWidth(grdCodes->columnOf(QStringLiteral("DataPointCodeID")), nameWidth);
    grdCodes->horizontalHeader()->setSectionResizeMode(grdCodes->columnOf(QStringLiteral("DataPointDescription")),
                                                       QHeaderView::Stretch);
    cmdQualify = createControl<QPushButton>("cmdQualify", QStringLiteral("Qualification Rule"));
    cmdQualify->setAutoDefault(false);
    buildLayout(cmdQualify);
    // Only an edit of the name is stored; a change reported for another column is ignored.
    grdLines->cellEdited = [this](int row, int col) {
        if (col == grdLines->columnOf(QStringLiteral("AltAbbreviation"))) nameEdited(row);
    };
    // The row is asked for at the moment of the click, so the button acts on the line that is
    // current then.
    connect(cmdQualify, &QPushButton::clicked, this, [this] { cmdQualify_Click(currentLineRow()); });
    connect(grdLines, &QTableWidget::cellDoubleClicked, this, [this](int row) { grdLines_DblClick(row); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
}

// The Config is built afresh on each call, so it follows gDataExtractID when another extract is
// opened.
SortedLineList frmDataExtractDataPoints::lineList() const {
    SortedLineList::Config c;
    c.table = QStringLiteral("DataExtractDataPoints");
    c.keyColumn = QStringLiteral("DataExtractDataPointID");
    c.codeColumn = QStringLiteral("DataPointCodeID");
    c.scopeColumn = QStringLiteral("DataExtractID");
    c.scopeValue = gDataExtractID;
    // A new line starts with its code as its name. For a qualified code the check on closing
    // refuses that name, so the user has to give one.
    c.nameColumn = QStringLiteral("AltAbbreviation");
    c.repeatableCodes = kQualifiedCodes;
    // The rule parameters hang on the line's key and can be deleted together with the line.
    c.detailTable = QStringLiteral("DataExtractRuleParameters");
    c.parentTable = QStringLiteral("DataExtracts");
    return SortedLineList(c);
}

QString frmDataExtractDataPoints::duplicateMessage(const QString& code) const {
    return QStringLiteral("Data point ") + code + QStringLiteral("  already exists in the extract.");
}

QString frmDataExtractDataPoints::linesPrintTitle() const { return Label2->text(); }

// Access is asked before the rule button is set, because maintains() only returns the answer that
// askAccess stored.
void frmDataExtractDataPoints::Form_Load() {
    RunGuarded(kModule, QStringLiteral("Form_Load"), [&] {
        Label2->setText(extractName + QStringLiteral(" Extract"));
        setWindowTitle(extractName + QStringLiteral(" Extract") + QStringLiteral("   -  LOGGED IN USERID: ") + gUserID);
        mMoving = false;
        mCheckFailed = false;
        askAccess();
        cmdQualify->setEnabled(maintains());
        Refresh_Lines();
        // One configured site is offered every code, with the nursing wording.
        const QString allCodesSite = VbText(ConfigItem(QStringLiteral("DataPointAllCodesOrgID")));
        // The other sites never see the two GV codes. With the nursing flowsheet on, they get the
        // nursing wording; without it, the other description under the same column name, so that
        // the grid's columns fit all three statements. There a code whose NursingOnly is null
        // drops out too, since null <> 1 is not true in SQL. The test for an empty setting keeps
        // an empty gOrgID from matching it.
        QString sql;
        if (!allCodesSite.isEmpty() && allCodesSite.compare(gOrgID, Qt::CaseInsensitive) == 0)
            sql = QStringLiteral("select * from DataPointCodes order by DataPointDescription");
        else if (gNursingFlowsheetEnabled)
            sql = QStringLiteral("select * from DataPointCodes where DataPointCodeID not in "
                                 "('GVsinceRegainBirthWeight', 'GVpast7day') order by DataPointDescription");
        else
            sql = QStringLiteral("select DataPointCodeID, DataPointDescriptionNonNursing as DataPointDescription from "
                                 "DataPointCodes where DataPointCodeID not in ('GVsinceRegainBirthWeight', "
                                 "'GVpast7day') and NursingOnly <> 1 order by DataPointDescription");
        // Form_Load may run again on the same screen, so an open record set is closed before its
        // connection, cursor and lock are set anew.
        if (mCodes.isOpen()) mCodes.Close();
        mCodes.setActiveConnection(&DE1().CNN1);
        mCodes.setCursorType(adOpenStatic);
        mCodes.setLockType(adLockReadOnly);
        mCodes.Open(sql);
        grdCodes->bind(&mCodes);
    });
}

// The left join keeps a line whose code has no row in the catalogue; its description is then null.
// Lines of equal SortSeq are ordered by key, the same way SortedLineList::renumber ranks them, so
// a renumbering does not change the order shown.
void frmDataExtractDataPoints::Refresh_Lines() {
    showLines(StandaloneRows(
        {QStringLiteral("DataPointCodeID"), QStringLiteral("AltAbbreviation"), QStringLiteral("DataPointDescription"),
         QStringLiteral("QualificationRule"), QStringLiteral("SortSeq"), QStringLiteral("DataExtractDataPointID")},
        QStringLiteral("select DataExtractDataPoints.*, DataPointDescription from DataExtractDataPoints left join "
                       "DataPointCodes on DataPointCodes.DataPointCodeID = DataExtractDataPoints.DataPointCodeID "
                       "where DataExtractID = $1 order by SortSeq, DataExtractDataPointID"),
        {gDataExtractID}, [](Recordset& to, Recordset& from) {
            for (const char* f : {"DataPointCodeID", "AltAbbreviation", "DataPointDescription", "SortSeq",
                                  "DataExtractDataPointID"})
                to[f] = from[f].Value();
            const QString code = VbText(from["DataPointCodeID"].Value());
            QString rule;
            // The rule is not a column of the table but is put into words here, line by line. For
            // other codes it stays empty, and Validate_DataExtractDataPoints reads an empty text
            // on a qualified line as a missing rule.
            if (isQualifiedCode(code)) {
                rule = BuildExtractRuleSQL(gDataExtractID, QStringLiteral("datapoint"),
                                           from["DataExtractDataPointID"].Value().toInt())
                           .display;
            }
            to["QualificationRule"] = rule;
        }));
}

// The name is written as typed, even if blank or already taken. Validate_DataExtractDataPoints
// relies on this: it looks for equal names in the table, not in the grid.
void frmDataExtractDataPoints::nameEdited(int row) {
    RunGuarded(kModule, QStringLiteral("grdDataExtractDataPoints_AfterColUpdate"), [&] {
        DE1().CNN1.Execute(QStringLiteral("update DataExtractDataPoints set AltAbbreviation = $1 where "
                                          "DataExtractDataPointID = $2"),
                           {grdLines->cellValue(row, QStringLiteral("AltAbbreviation")),
                            grdLines->cellValue(row, QStringLiteral("DataExtractDataPointID"))});
    });
}

// A click without a line is answered for everyone; only after that does a user who may not
// maintain the lists get turned away, without a message.
void frmDataExtractDataPoints::cmdQualify_Click(int row) {
    RunGuarded(kModule, QStringLiteral("cmdQualify_Click"), [&] {
        if (!mLines || mLines->RecordCount() == 0 || row < 0) {
            MsgBox(QStringLiteral("No data point has been selected."), vbOKOnly, QStringLiteral("Warning Message"));
            return;
        }
        if (!maintains()) return;
        grdLines->goToRow(row);
        const QString code = VbText(grdLines->cellValue(row, QStringLiteral("DataPointCodeID")));
        if (!isQualifiedCode(code)) {
            MsgBox(QStringLiteral("This data point does not require or allow further qualification"));
            return;
        }
        // The dialog's constructor and Form_Load take no arguments, so these globals, set
        // beforehand, say which line is meant.
        gRuleParmsKind = QStringLiteral("datapoint");
        gDataPointID = grdLines->cellValue(row, QStringLiteral("DataExtractDataPointID")).toInt();
        gDataPointName = code;
        frmRuleParms parms;
        parms.Form_Load();
        // The labels are filled after Form_Load, so these texts stand whatever it put there.
        parms.lblRuleName->setText(QStringLiteral("Data Extract: ") + extractName);
        parms.lblTaskName->setText(QStringLiteral("Data Point Name: ") +
                                   VbText(grdLines->cellValue(row, QStringLiteral("AltAbbreviation"))));
        parms.lblEventName->setText(QString());
        ui().ShowModal(parms);
        mMoving = false;
        // The rule's wording may have changed in the dialog, so the lines are read again. That
        // replaces the record set, and the line is found again by its key instead of its row.
        Refresh_Lines();
        selectLine(gDataPointID);
    });
}

// The column clicked does not matter: name, description and rule are joined in one message, so
// that texts cut off in the grid can be read whole.
void frmDataExtractDataPoints::grdLines_DblClick(int row) {
    RunGuarded(kModule, QStringLiteral("grdDataExtractDataPoints_DblClick"), [&] {
        if (!maintains() || row < 0 || row >= grdLines->rowCount()) return;
        MsgBox(VbText(grdLines->cellValue(row, QStringLiteral("AltAbbreviation"))) + QStringLiteral(":  ") +
               VbText(grdLines->cellValue(row, QStringLiteral("DataPointDescription"))) + QStringLiteral("  ") +
               VbText(grdLines->cellValue(row, QStringLiteral("QualificationRule"))));
    });
}

// Rows are checked from the top and the first failure ends the check, so the user corrects one
// line at a time. Within a row the first message found wins, and the later tests are skipped.
void frmDataExtractDataPoints::Validate_DataExtractDataPoints() {
    mCheckFailed = false;
    for (int row = 0; row < grdLines->rowCount(); ++row) {
        const QString name = VbText(grdLines->cellValue(row, QStringLiteral("AltAbbreviation")));
        const QString code = VbText(grdLines->cellValue(row, QStringLiteral("DataPointCodeID")));
        QString message;
        if (name.trimmed().isEmpty()) {
            message = QStringLiteral("Data point name cannot be blank.");
        } else {
            // Only the plain letters A to Z, in either case, and digits pass. "Med2" is accepted,
            // "2Med" fails on its first character, and "Med 2" fails on the space; so does a name
            // with a space in front, because trimming serves the blank test alone.
            for (qsizetype i = 0; i < name.size() && message.isEmpty(); ++i) {
                const QChar c = name[i];
                const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
                const bool digit = c >= u'0' && c <= u'9';
                if (digit && i == 0)
                    message = QStringLiteral("The first character in the data point name cannot be a number.");
                else if (!letter && !digit)
                    message = QStringLiteral("Each character in the data point name must be a letter or a number.");
            }
        }
        if (message.isEmpty()) {
            // The line's own key is excluded, or each stored name would be found as its own
            // duplicate.
            const PgResult taken = DE1().CNN1.exec(
                QStringLiteral("select 1 from DataExtractDataPoints where DataExtractID = $1 and "
                               "DataExtractDataPointID <> $2 and AltAbbreviation = $3 limit 1"),
                {gDataExtractID, grdLines->cellValue(row, QStringLiteral("DataExtractDataPointID")), name});
            if (taken.rows() > 0)
                message = QStringLiteral("Data point name ") + name + QStringLiteral("  already exists in the extract.");
        }
        // The comparison with the code minds upper and lower case. The rule is taken from the
        // grid, as Refresh_Lines last worded it.
        if (message.isEmpty() && isQualifiedCode(code)) {
            if (name == code)
                message = QStringLiteral("Data point name cannot be the same as the default for this type of data point.");
            else if (VbText(grdLines->cellValue(row, QStringLiteral("QualificationRule"))).isEmpty())
                message = QStringLiteral("Qualification rules must be entered for this type of data point.");
        }
        if (!message.isEmpty()) {
            MsgBox(message, vbOKOnly, QStringLiteral("Error Message"));
            mCheckFailed = true;
            grdLines->goToRow(row);
            // The old selection is cleared first, so that the failing row is the only one
            // selected.
            grdLines->clearSelection();
            grdLines->selectRow(row);
            return;
        }
    }
}

// The check returns nothing, so the flag has to be read after it. If its query throws, Unload is
// not reached and the screen stays open.
void frmDataExtractDataPoints::cmdClose_Click() {
    RunGuarded(kModule, QStringLiteral("cmdClose_Click"), [&] {
        Validate_DataExtractDataPoints();
        if (!mCheckFailed) Unload();
    });
}

} // namespace tavrel
