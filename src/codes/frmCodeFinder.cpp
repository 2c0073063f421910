/*
 * Runs the search screen of one code family, with its boxes, flags and result columns built from
 * the family's description. A search goes from criteria() through BuildCodeFinderStatement to
 * runList, which fills the shared record set named after the family's table and binds the result
 * grid to it. The maintenance screen works on that same record set, so New Code and Edit Code
 * close the list first, load one row, show the screen and then run a list again. The chosen id
 * leaves through gFindResultID.
 */
#include "codes/frmCodeFinder.h"

#include "codes/frmCodeMaintenance.h"
#include "core/ConfigItem.h"
#include "core/DataGrid.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/RuntimeError.h"
#include "patients/frmMedStaffFindID.h"
#include "platform/UiSeam.h"
#include "platform/WindowsColor.h"
#include "startup/modLogin.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

namespace tavrel {

namespace {
// Lowest access level at which the problem finder leaves New Code and Edit Code enabled; see
// Form_Load.
constexpr std::int16_t kMaintenanceLevel = 3;
const QString kContainsHint = QStringLiteral("*This \"Contains\" search may slow performance.");
} // namespace

// The family is kept by reference, so it has to outlive the screen. mFamily is set before the body
// runs, because buildLayout() reads it throughout.
frmCodeFinder::frmCodeFinder(const CodeFamily& family, QWidget* parent) : Screen(parent), mFamily(family) {
    setObjectName(QString::fromLatin1(family.finder));
    setWindowTitle(QString::fromLatin1(family.finderCaption));
    buildLayout();
}

void frmCodeFinder::buildLayout() {
    auto* heading = createControl<QLabel>("lblHeading", QString::fromLatin1(mFamily.finderCaption));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);

    auto* description = new QGroupBox(QStringLiteral("Description "));
    auto* descriptionGrid = new QGridLayout(description);
    txtNameFrom = createControl<QLineEdit>("txtNameFrom");
    txtNameTo = createControl<QLineEdit>("txtNameTo");
    txtContains = createControl<QLineEdit>("txtContains");
    txtContains->setStyleSheet(QStringLiteral("background-color: yellow"));
    addLabelledRow(descriptionGrid, 0, new QLabel(QStringLiteral("From:")), txtNameFrom);
    addLabelledRow(descriptionGrid, 1, new QLabel(QStringLiteral("To:")), txtNameTo);
    addLabelledRow(descriptionGrid, 2, new QLabel(QStringLiteral("Contains:")), txtContains);
    for (QLineEdit* box : {txtNameFrom, txtNameTo, txtContains}) box->installEventFilter(this);

    auto* criteriaRow = new QHBoxLayout;
    criteriaRow->addWidget(description);
    // Each range of the family becomes a frame with two boxes named after its control: "CPT" gives
    // txtCPTFrom and txtCPTTo. Both vectors grow together, so index i in rangeFrom, rangeTo and
    // the family's ranges means the same range, which criteria() depends on.
    for (const CodeColumn& range : mFamily.finderRanges) {
        auto* frame = new QGroupBox(QString::fromLatin1(range.caption));
        auto* grid = new QGridLayout(frame);
        const QString base = QStringLiteral("txt") + QString::fromLatin1(range.control);
        auto* from = new QLineEdit(this);
        from->setObjectName(base + QStringLiteral("From"));
        auto* to = new QLineEdit(this);
        to->setObjectName(base + QStringLiteral("To"));
        addLabelledRow(grid, 0, new QLabel(QStringLiteral("From:")), from);
        addLabelledRow(grid, 1, new QLabel(QStringLiteral("To:")), to);
        if (QLatin1String(range.control) == QLatin1String("CPT")) {
            from->installEventFilter(this);
            to->installEventFilter(this);
        }
        rangeFrom.push_back(from);
        rangeTo.push_back(to);
        criteriaRow->addWidget(frame);
    }

    auto* status = new QGroupBox(QStringLiteral("Active Status "));
    auto* statusLayout = new QVBoxLayout(status);
    int index = 0;
    // The position in optActive carries the meaning: 0 is All, 1 Active, 2 Inactive. criteria()
    // reads the buttons by these indexes, so a change of order here has to be made there too.
    for (const char* caption : {"All", "Active", "Inactive"}) {
        auto* option = new QRadioButton(QString::fromLatin1(caption), this);
        option->setObjectName(QStringLiteral("optActive%1").arg(index++));
        statusLayout->addWidget(option);
        optActive.push_back(option);
    }
    optActive[1]->setChecked(true);
    criteriaRow->addWidget(status);

    // The typical uses stay in a frame that is never shown; the problem finder's "NICU Short List" stands outside it.
    auto* uses = new QGroupBox(QStringLiteral("Typical Uses "), this);
    uses->setObjectName(QStringLiteral("Frame1"));
    uses->setVisible(false);
    auto* usesLayout = new QVBoxLayout(uses);
    auto* categories = new QGroupBox(QStringLiteral("Clinical Categories"));
    auto* categoriesGrid = new QGridLayout(categories);
    auto* aside = new QVBoxLayout;
    // A box is made for each use, in the family's order, even where its frame is hidden, because
    // criteria() pairs chkBox[i] with finderUses[i]. For the problem family the box at index 12
    // goes into the visible filter row instead.
    for (size_t i = 0; i < mFamily.finderUses.size(); ++i) {
        auto* box = new QCheckBox(QString::fromLatin1(mFamily.finderUses[i].caption), this);
        box->setObjectName(QStringLiteral("chkBox%1").arg(i));
        if (mFamily.problem && i == 12) aside->addWidget(box);
        else usesLayout->addWidget(box);
        chkBox.push_back(box);
    }
    index = 0;
    for (const CodeColumn& category : finderCategories()) {
        auto* box = new QCheckBox(QString::fromLatin1(category.caption), this);
        box->setObjectName(QStringLiteral("chkClinicalCategory%1").arg(index));
        // Fills the grid downwards, seven boxes to a column: index 6 lands in row 6 of column 0,
        // index 7 in row 0 of column 1, and index 9 in row 2 of column 1.
        categoriesGrid->addWidget(box, index % 7, index / 7);
        chkClinicalCategory.push_back(box);
        ++index;
    }

    grdClassifications = createControl<DataGrid>("grdClassifications");
    grdClassifications->setCaption(QStringLiteral("Other Classifications (match any selected)"));
    SetClassifierGridColumns(*grdClassifications);
    auto* filters = new QHBoxLayout;
    filters->addWidget(categories);
    filters->addWidget(grdClassifications);
    filters->addLayout(aside);

    grdResults = new DataGrid(this);
    grdResults->setObjectName(QString::fromLatin1(mFamily.resultGrid));
    std::vector<DataGrid::Column> columns;
    for (const CodeColumn& column : mFamily.resultColumns) {
        DataGrid::Column shown;
        shown.caption = QString::fromLatin1(column.caption);
        shown.dataField = QString::fromLatin1(column.column);
        columns.push_back(shown);
    }
    grdResults->setColumns(std::move(columns));
    // A double click takes the same path as the Select button. The row number of the signal is
    // ignored; what counts is the grid's selection, read by selectedCode().
    connect(grdResults, &DataGrid::rowDoubleClicked, this, [this](int) { cmdSelect_Click(); });

    cmdGenerate = createControl<QPushButton>("cmdGenerate", QStringLiteral("Generate List"));
    cmdSelect = createControl<QPushButton>("cmdSelect", QStringLiteral("Select"));
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Close"));
    cmdPrint = createControl<QPushButton>("cmdPrint", QStringLiteral("Print Grid"));
    cmdAdd = createControl<QPushButton>("cmdAdd", QStringLiteral("New Code"));
    cmdEdit = createControl<QPushButton>("cmdEdit", QStringLiteral("Edit Code"));
    connect(cmdGenerate, &QPushButton::clicked, this, &frmCodeFinder::cmdGenerate_Click);
    connect(cmdSelect, &QPushButton::clicked, this, &frmCodeFinder::cmdSelect_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmCodeFinder::cmdCancel_Click);
    connect(cmdPrint, &QPushButton::clicked, this, &frmCodeFinder::cmdPrint_Click);
    connect(cmdAdd, &QPushButton::clicked, this, &frmCodeFinder::cmdAdd_Click);
    connect(cmdEdit, &QPushButton::clicked, this, &frmCodeFinder::cmdEdit_Click);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(criteriaRow);
    layout->addLayout(filters);
    layout->addLayout(createButtonRow({cmdGenerate, cmdSelect, cmdCancel, cmdPrint, cmdAdd, cmdEdit}));
    layout->addWidget(grdResults, 1);
}

bool frmCodeFinder::eventFilter(QObject* watched, QEvent* event) {
    // The whole text is selected, so typing replaces it (the hint of "Contains" included). A click that gives
    // the focus places the caret after this event: the selection follows once the click is handled.
    if (event->type() == QEvent::FocusIn)
        if (auto* box = qobject_cast<QLineEdit*>(watched)) {
            box->selectAll();
            // The box is the timer's context object, so the call is dropped if the box is
            // destroyed first. The focus is tested again because it may have moved on before the
            // timer fires.
            QTimer::singleShot(0, box, [box] {
                if (box->hasFocus()) box->selectAll();
            });
        }
    return Screen::eventFilter(watched, event);
}

// Converts the global colour at each call, so a later change of gGridHighlightColor is picked up
// the next time the background is set.
QColor frmCodeFinder::highlight() const {
    return WindowsColor(gGridHighlightColor);
}

void frmCodeFinder::Form_Load() {
    RunGuarded(objectName(), QStringLiteral("Form_Load"), [&] {
        // Cleared at the start, so that a finder left without a choice hands back "" and not the
        // code of an earlier search.
        gFindResultID.clear();
        grdResults->setBackColor(highlight());
        for (QCheckBox* box : chkBox) box->setChecked(false);
        for (QCheckBox* box : chkClinicalCategory) box->setChecked(false);
        txtContains->setText(kContainsHint);
        txtContains->setCursorPosition(0);   // the box is narrower than the hint: show its start
        if (mFamily.problem) {
            // The problem finder opens with a list already shown, while the procedure finder
            // starts with an empty grid. This list does not go through runList(), so mListSql
            // stays empty until a list is generated.
            NamedCommand& command = DE1().Commands(QString::fromLatin1(mFamily.table));
            Recordset& results = command.recordset();
            // The command's last statement runs again with the values it was bound with.
            if (results.isOpen()) results.Requery();
            else if (!results.Source().isEmpty() && results.Source() == command.CommandText) results.Open();
            else DE1().Execute(QString::fromLatin1(mFamily.table));
            bindResults();
            // The finder asks its own feature rather than trust the level another screen left.
            if (GetAccessLevel(QStringLiteral("frmProblem"), true, true, false) < kMaintenanceLevel) {
                cmdAdd->setEnabled(false);
                cmdEdit->setEnabled(false);
            }
        } else {
            grdResults->clear();
        }
        setWindowTitle(QString::fromLatin1(mFamily.finderCaption) + QString::fromLatin1(mFamily.finderSuffix) + gUserID);
        Get_Classifications();
    });
}

// Fills the classifier pick list and mClassifierIDs side by side: the grid shows a readable label,
// and the id needed for the search is kept at the same position in the vector.
void frmCodeFinder::Get_Classifications() {
    mClassifierIDs.clear();
    Recordset classifiers;
    classifiers.setActiveConnection(&DE1().CNN1);
    classifiers.setCursorType(adOpenStatic);
    classifiers.setLockType(adLockReadOnly);
    // The family's flag column of CodeClassifiers has the name of its table.
    classifiers.Open(QStringLiteral("select * from CodeClassifiers where %1 <> 0 order by Description")
                         .arg(QLatin1String(mFamily.table)));
    std::vector<std::pair<QString, QString>> list;
    for (; !classifiers.eof(); classifiers.MoveNext()) {
        // The label joins the description and the id in capitals: "Heart" with id "abc" shows as
        // "Heart  (ABC)". The id itself is kept in its stored case.
        const QString id = classifiers[QStringLiteral("CodeClassifierID")].toString();
        list.emplace_back(classifiers[QStringLiteral("Description")].toString() + QStringLiteral("  (") + id.toUpper() +
                              u')',
                          id);
    }
    classifiers.Close();
    // Sorted again here by the whole label without regard to letter case, which the server's own
    // order need not follow. Equal labels keep the order they were read in.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
    std::vector<DataGrid::Row> rows;
    // Both lists are filled in one pass after the sort. Sorting or filtering just one of them
    // later would attach a tick to the wrong classifier.
    for (const auto& [description, id] : list) {
        rows.push_back({0, description});
        mClassifierIDs.push_back(id);
    }
    grdClassifications->setRows(std::move(rows));
}

// Copies the screen into a plain structure and checks nothing. The "Contains" text is passed as it
// stands, which includes the hint if the user has not replaced it.
CodeFinderCriteria frmCodeFinder::criteria() const {
    CodeFinderCriteria c;
    c.nameFrom = txtNameFrom->text();
    c.nameTo = txtNameTo->text();
    c.contains = txtContains->text();
    // Gives 0 for All, 2 for Inactive and 1 in the remaining case, so Active is also the answer if
    // no button were checked.
    c.active = optActive[0]->isChecked() ? 0 : (optActive[2]->isChecked() ? 2 : 1);
    for (size_t i = 0; i < rangeFrom.size(); ++i) {
        c.rangeFrom.push_back(rangeFrom[i]->text());
        c.rangeTo.push_back(rangeTo[i]->text());
    }
    for (size_t i = 0; i < chkBox.size(); ++i)
        if (chkBox[i]->isChecked()) c.uses.append(QString::fromLatin1(mFamily.finderUses[i].column));
    for (size_t i = 0; i < chkClinicalCategory.size(); ++i)
        if (chkClinicalCategory[i]->isChecked()) c.categories.append(QString::fromLatin1(finderCategories()[i].column));
    // Stops at the shorter of the id list and the grid, so an id without a row is not read.
    for (size_t i = 0; i < mClassifierIDs.size() && int(i) < grdClassifications->rowCount(); ++i) {
        const QVariant tick = grdClassifications->value(int(i), 0);
        // A tick may come back as a number such as -1 or as a truth value; a text like "true" has
        // an integer value of 0, so both readings are tried.
        if (tick.toInt() != 0 || tick.toBool()) c.classifiers.append(mClassifierIDs[i]);
    }
    return c;
}

// Setting the current row to -1 after binding leaves no row current when a new list appears.
void frmCodeFinder::bindResults() {
    grdResults->bindRecordset(DE1().rs(QString::fromLatin1(mFamily.table)));
    grdResults->setCurrentRow(-1);
}

// Does nothing when the record set is already closed, so callers need not know its state. An edit
// still pending on a current row is cancelled before the close.
void frmCodeFinder::closeResults() {
    Recordset& results = DE1().rs(QString::fromLatin1(mFamily.table));
    if (!results.isOpen()) return;
    if (!results.eof() && !results.bof() && results.EditMode() != adEditNone) results.CancelUpdate();
    results.Close();
}

void frmCodeFinder::cmdGenerate_Click() {
    RunGuarded(objectName(), QStringLiteral("cmdGenerate_Click"), [&] {
        const CodeFinderStatement statement = BuildCodeFinderStatement(mFamily, criteria());
        // Answering anything but Yes returns before runList(), so the list already on the screen
        // and its remembered statement stay as they were.
        if (statement.needsWarning &&
            MsgBox(CodeFinderWarningText(mFamily), vbYesNo | vbQuestion, QStringLiteral("Performance Warning")) != vbYes)
            return;
        runList(statement.sql, statement.values);
    });
}

// Runs a statement in the shared record set, shows it, and remembers it for cmdEdit_Click to read
// again. That method passes mListSql and mListValues themselves, so the two assignments may be
// self-assignments; clearing the members first would wipe the arguments too.
void frmCodeFinder::runList(const QString& sql, const QVariantList& values) {
    mListSql = sql;
    mListValues = values;
    DE1().Execute(QString::fromLatin1(mFamily.table), sql, values);
    bindResults();
}

// Takes the first selected row and reads column 0 as the code, so the family's first result column
// has to be its key. An empty grid is not asked for a selection and counts as none. Callers stop
// at an empty result.
QString frmCodeFinder::selectedCode() {
    const std::vector<int> selected = grdResults->rowCount() > 0 ? grdResults->selectedRows() : std::vector<int>{};
    if (selected.empty()) {
        MsgBox(mFamily.problem ? QStringLiteral("No problem was selected.\r\nClick on the grey square to the left "
                                                "\r\n\r\nof the problem you wish to select.")
                               : QStringLiteral("No procedure was selected.\r\nClick on the grey square to the left "
                                                "\r\nof the procedure you wish to select."),
               vbOKOnly, QStringLiteral("Information Message"));
        return {};
    }
    return grdResults->value(selected.front(), 0).toString();
}

void frmCodeFinder::cmdSelect_Click() {
    RunGuarded(objectName(), QStringLiteral("cmdSelect_Click"), [&] {
        const QString code = selectedCode();
        if (code.isEmpty()) return;
        gFindResultID = code;
        // The record set stays open here, unlike after Close; the next problem finder then finds
        // it open and runs it again in Form_Load.
        Unload(QDialog::Accepted);
    });
}

void frmCodeFinder::cmdCancel_Click() {
    RunGuarded(objectName(), QStringLiteral("cmdCancel_Click"), [&] {
        // Closed before the screen goes, so that no list or pending edit stays behind in the
        // shared command.
        closeResults();
        gFindResultID.clear();
        Unload();
    });
}

void frmCodeFinder::cmdAdd_Click() {
    RunGuarded(objectName(), QStringLiteral("cmdAdd_Click"), [&] {
        const QString table = QString::fromLatin1(mFamily.table);
        const QString key = QString::fromLatin1(mFamily.key);
        // Asks for the key of a single blank, which the maintenance screen refuses as a code id.
        // This opens the record set with the table's columns without loading its codes, ready for
        // AddNew.
        const QString emptySelection = QStringLiteral("select * from %1 where %2 = ' '").arg(table, key);
        closeResults();
        Recordset& results = DE1().Execute(table, emptySelection, {});
        results.AddNew();
        // Puts 0 into each flag of the new row, which would otherwise start without a value. A
        // column counts as a flag by its boolean type or by being named in one of the lists, since
        // a flag may also be held as a number. Names are compared without regard to case.
        for (int i = 0; i < results.FieldCount(); ++i) {
            Field field = results.field(i);
            const QString name = field.Name();
            const auto named = [&](std::span<const CodeColumn> columns) {
                return std::any_of(columns.begin(), columns.end(), [&](const CodeColumn& c) {
                    return name.compare(QLatin1String(c.column), Qt::CaseInsensitive) == 0;
                });
            };
            if (field.Type() == adBoolean || named(mFamily.shownFlags) || named(mFamily.hiddenFlags) ||
                named(mFamily.finderUses) || named(clinicalCategories()) ||
                name.compare(QLatin1String("IncludeInAPORS"), Qt::CaseInsensitive) == 0 ||
                name.compare(QLatin1String("IncludeInISQCForm"), Qt::CaseInsensitive) == 0)
                field = 0;
        }
        // Has to be set before showMaintenance(), whose screen reads it in Form_Load to unlock the
        // id box; the screen clears it again when it unloads.
        gFindMode = QStringLiteral("add");
        showMaintenance();
        // The maintenance screen reports a written code in a different global per family. If
        // nothing was saved the id is blank and the list shown is the empty one; otherwise the new
        // code is listed alone.
        const QString id = mFamily.problem ? gNewProblemCodeID : gFindResultID;
        if (id.trimmed().isEmpty()) runList(emptySelection, {});
        else runList(QStringLiteral("select * from %1 where %2 = $1").arg(table, key), {id});
    });
}

// Expects the shared record set to stand on the row to edit or on a new one. The screen is loaded
// before it is shown, and on return the record set is closed, so callers must not use a row they
// took from it before.
void frmCodeFinder::showMaintenance() {
    std::unique_ptr<frmCodeMaintenance> screen;
    if (mFamily.problem) {
        screen = std::make_unique<frmProblem>();
    } else {
        // Read before Form_Load, which uses both settings to show or hide the buttons for the
        // procedure texts.
        gAllowPersonalProcedureText = ConfigItemBool(QStringLiteral("AllowPersonalProcedureComments"));
        gAllowGlobalProcedureText = ConfigItemBool(QStringLiteral("AllowGlobalProcedureComments"));
        screen = std::make_unique<frmProcedure>();
    }
    screen->Form_Load();
    ui().ShowModal(*screen);
    // The screen is destroyed before the record set it worked on is closed.
    screen.reset();
    closeResults();
}

void frmCodeFinder::cmdEdit_Click() {
    RunGuarded(objectName(), QStringLiteral("cmdEdit_Click"), [&] {
        const QString code = selectedCode();
        if (code.isEmpty()) return;
        const QString table = QString::fromLatin1(mFamily.table);
        const QString oneCode = QStringLiteral("select * from %1 where %2 = $1").arg(table, QLatin1String(mFamily.key));
        // The maintenance screen works on the stored row that the shared record set holds.
        closeResults();
        Recordset& row = DE1().Execute(table, oneCode, {code});
        // The list may be older than the table, so the code chosen in it can be gone by now. The
        // user is told, and the list is read again below in either case.
        if (row.eof()) {
            MsgBox(QStringLiteral("The code ") + code +
                       QStringLiteral(" is no longer in the database; another user may have deleted it."),
                   vbOKOnly, QStringLiteral("Information Message"));
        } else {
            gFindMode = QStringLiteral("edit");
            showMaintenance();
        }
        // The list is read again, so that it shows the code as stored or no longer shows it.
        if (mListSql.isEmpty()) runList(oneCode, {code});
        else runList(mListSql, mListValues);
    });
}

void frmCodeFinder::cmdPrint_Click() {
    RunGuarded(objectName(), QStringLiteral("cmdPrint_Click"), [&] {
        // Prints on white and puts the highlight colour back afterwards. The margins below are in
        // points, 20 twips each: 500 twips make 25 and 50 twips make 2.5.
        grdResults->setBackColor(Qt::white);
        // Margins of 500, 50 and 500 twips.
        grdResults->setPrintLayout(QPageLayout::Landscape, QMarginsF(25, 2.5, 25, 2.5));
        grdResults->Print(QString());
        grdResults->setBackColor(highlight());
    });
}

} // namespace tavrel
