/*
 * Lets a user search medical staff by last name, status, employment, group, specialty and staff
 * type, and hands the chosen id back through the global gFindResultID. The global
 * gMedStaffFindMode must be set before the screen is built, because the constructor lays out the
 * controls and then loads lists, captions and defaults that depend on it. A search turns the
 * controls into SQL fragments with bound values, joins them into one numbered statement, runs it
 * on the shared connection and binds the resulting record set to the grid. Heading clicks re-sort
 * that same record set, and leaving the screen closes it. Select stores the id of the chosen row,
 * while Close empties the result, so an empty id tells the caller that nobody was chosen.
 */
#include "patients/frmMedStaffFindID.h"
#include "platform/WindowPlacement.h"

#include "data/DE1.h"
#include "core/DataBoundControls.h"
#include "core/DataGrid.h"
#include "core/Globals.h"
#include "core/ScreenRegistry.h"
#include "core/SiteSettings.h"
#include "core/modErrorHandling.h"
#include "platform/UiSeam.h"
#include "platform/WindowsColor.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace tavrel {

namespace {

// Serves both as the object name of the screen and as the module name given to RunGuarded.
const QString kMedStaffModule = QStringLiteral("frmMedStaffFindID");
// Names the command and its record set on the shared connection. Searching, sorting, closing and
// unloading must use the same name to reach the same rows. The SQL texts below spell the identical
// name out themselves, so changing this constant does not change them.
const QString kMedStaffList = QStringLiteral("ListMedicalStaffWithSpecialties");

// Captions of one find mode: window and heading, grid column 0, add button
// (empty: the button is disabled and keeps its caption).
struct MedStaffModeCaptions {
    const char* mode;
    const char* caption;
    const char* idColumn;
    const char* addButton;
};

// Looked up by exact, case-sensitive mode letter. A mode without a row here, such as blank or "P",
// gets kMedStaffOtherMode.
constexpr MedStaffModeCaptions kMedStaffModes[] = {
    {"B", "Find Staff ID", "Staff ID", ""},
    {"D", "Find Doctor ID", "Doctor ID", "New Doctor"},
    {"N", "Find Nurse ID", "Nurse ID", "New Nurse"},
    {"T", "Find Technician ID", "Technician ID", "New Technician"},
    {"A", "Find Ancillary Staff ID", "Staff ID", "New Staff"},
    {"U", "Find Unit Secretary ID", "Secretary ID", "New Secretary"},
};
constexpr MedStaffModeCaptions kMedStaffOtherMode = {"", "Find Staff ID", "Staff ID", "New Staff"};

// The returned reference points into constant tables that live as long as the program, so callers
// may keep it.
const MedStaffModeCaptions& medStaffCaptionsOf(const QString& mode) {
    for (const auto& m : kMedStaffModes)
        if (mode == QLatin1String(m.mode)) return m;
    return kMedStaffOtherMode;
}

// Runs a named command of the shared connection with the statement and its
// bound values; the command keeps the statement as its text.
void runMedStaffCommand(const QString& name, const QString& sql, const QVariantList& values = {}) {
    DE1().Execute(name, sql, values);
}

} // namespace

// The order matters: Form_Load uses the controls, the column captions and the signal connections
// that buildLayout creates.
frmMedStaffFindID::frmMedStaffFindID(QWidget* parent) : Screen(parent) {
    setObjectName(kMedStaffModule);
    buildLayout();
    Form_Load();
}

// Creates the controls, places them and connects their signals. Nothing here depends on the find
// mode; the captions set here are defaults that Form_Load replaces where the mode calls for it.
void frmMedStaffFindID::buildLayout() {
    Label1 = createControl<QLabel>("Label1", QStringLiteral("Find Doctor ID"));
    QFont heading = Label1->font();
    heading.setBold(true);
    heading.setPointSizeF(heading.pointSizeF() * 1.3);
    Label1->setFont(heading);

    txtNameFrom = createControl<QLineEdit>("txtNameFrom");
    txtNameTo = createControl<QLineEdit>("txtNameTo");
    // QLineEdit has no signal for gaining focus, so eventFilter watches both boxes to select their
    // text on entry.
    txtNameFrom->installEventFilter(this);
    txtNameTo->installEventFilter(this);
    auto* nameFrame = new QGroupBox(QStringLiteral("Last Name Search "), this);
    auto* nameGrid = new QGridLayout(nameFrame);
    addLabelledRow(nameGrid, 0, new QLabel(QStringLiteral("From:"), this), txtNameFrom);
    addLabelledRow(nameGrid, 1, new QLabel(QStringLiteral("To:"), this), txtNameTo);

    // Builds a framed set of three radio buttons and stores them by position. Adding them to the
    // frame's layout makes the frame their parent, and Qt makes radio buttons exclusive per
    // parent, so a choice under Active Status does not clear the one under Internal/External. The
    // positions matter: 0 is "All", and the SQL builders test 1 and 2.
    const auto optionFrame = [this](const QString& title, std::array<QRadioButton*, 3>& options, const char* name,
                                    const std::array<const char*, 3>& captions) {
        auto* frame = new QGroupBox(title, this);
        auto* column = new QVBoxLayout(frame);
        for (int i = 0; i < 3; ++i) {
            options[i] = createControl<QRadioButton>(name, QString::fromLatin1(captions[i]));
            column->addWidget(options[i]);
        }
        return frame;
    };
    auto* activeFrame =
        optionFrame(QStringLiteral("Active Status "), optActive, "optActive", {"All", "Active Resource", "Inactive Resource"});
    auto* internalFrame = optionFrame(QStringLiteral("Internal/External "), optInternal, "optInternal",
                                      {"All", "Internal Employee", "External Resource"});

    chkGroups = createControl<QCheckBox>("chkGroups", QStringLiteral("All Groups"));
    cmbMedicalGroup = createControl<DataCombo>("cmbMedicalGroup");
    chkSpecialties = createControl<QCheckBox>("chkSpecialties", QStringLiteral("All Specialties"));
    cmbSpecialties = createControl<DataCombo>("cmbSpecialties");
    chkStaffTypes = createControl<QCheckBox>("chkStaffTypes", QStringLiteral("All StaffTypes"));
    cmbStaffTypes = createControl<DataCombo>("cmbStaffTypes");
    cmbStaffTypes->setPlaceholderText(QStringLiteral("Select a Staff Type"));
    auto* listGrid = new QGridLayout;
    listGrid->addWidget(chkGroups, 0, 0);
    listGrid->addWidget(cmbMedicalGroup, 0, 1);
    listGrid->addWidget(chkSpecialties, 1, 0);
    listGrid->addWidget(cmbSpecialties, 1, 1);
    listGrid->addWidget(chkStaffTypes, 2, 0);
    listGrid->addWidget(cmbStaffTypes, 2, 1);
    listGrid->setColumnStretch(1, 1);

    cmdGenerate = createControl<QPushButton>("cmdGenerate", QStringLiteral("Generate List"));
    cmdSelect = createControl<QPushButton>("cmdSelect", QStringLiteral("Select"));
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Close"));
    cmdAdd = createControl<QPushButton>("cmdAdd", QStringLiteral("New Code"));
    cmdPrint = createControl<QPushButton>("cmdPrint", QStringLiteral("Print Grid"));
    // In a dialog, Qt lets Enter press an auto-default button; switching this off keeps Enter in a
    // name box from setting off one of these.
    for (QPushButton* b : {cmdGenerate, cmdSelect, cmdCancel, cmdAdd, cmdPrint}) b->setAutoDefault(false);

    grdMedStaff = createControl<DataGrid>("grdMedStaff");
    const auto column = [](const char* caption, const char* field, int width) {
        DataGrid::Column c;
        c.caption = QString::fromLatin1(caption);
        c.dataField = QString::fromLatin1(field);
        c.width = width;
        return c;
    };
    // The column positions are relied on elsewhere: cmdSelect_Click reads the id from column 0,
    // and Form_Load renames columns 0, 2 and 3. The field names also serve as sort keys in
    // grdMedStaff_HeadClick, so they must match fields of the search result.
    grdMedStaff->setColumns({column("Doctor ID", "MedicalStaffID", 90), column("Name", "Name", 200),
                             column("Group ID", "MedicalGroupID", 90), column("Specialty ID", "SpecialtyID", 90),
                             column("Miles from Work", "DistanceFromWork", 100), column("Employee", "Employee", 70),
                             column("Active", "Active", 60)});
    // The heading click sorts the record set itself, as the styles say.
    grdMedStaff->setSortOnHeadClick(false);
    // Holds one style per column, so it can be sized only after setColumns has run. Later resets
    // reuse this size.
    mHeadingStyles.assign(size_t(grdMedStaff->columnCount()), QStringLiteral("Heading"));

    auto* criteriaRow = new QHBoxLayout;
    criteriaRow->addWidget(nameFrame);
    criteriaRow->addWidget(activeFrame);
    criteriaRow->addWidget(internalFrame);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addLayout(criteriaRow);
    layout->addLayout(listGrid);
    layout->addWidget(grdMedStaff, 1);
    layout->addLayout(createButtonRow({cmdGenerate, cmdSelect, cmdAdd, cmdPrint, cmdCancel}));
    resize(760, 560);
    SetGrowsWithScreen(*this);   // the list shows as many rows as the screen has room for

    connect(cmdGenerate, &QPushButton::clicked, this, [this] { cmdGenerate_Click(); });
    connect(cmdSelect, &QPushButton::clicked, this, [this] { cmdSelect_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdPrint, &QPushButton::clicked, this, [this] { cmdPrint_Click(); });
    // Setting a box from code runs its handler too, as the callers' presets rely on.
    connect(chkGroups, &QCheckBox::toggled, this, [this] { chkGroups_Click(); });
    connect(chkSpecialties, &QCheckBox::toggled, this, [this] { chkSpecialties_Click(); });
    connect(chkStaffTypes, &QCheckBox::toggled, this, [this] { chkStaffTypes_Click(); });
    connect(grdMedStaff, &DataGrid::rowDoubleClicked, this, [this] { grdMedStaff_DblClick(); });
    connect(grdMedStaff, &DataGrid::headClick, this, [this](int col) { grdMedStaff_HeadClick(col); });
}

// Adapts the screen to the find mode: it fills the three lists, sets prompts and captions, then
// puts the criteria to their defaults. The mode is trimmed, so a padded "D " behaves like "D".
void frmMedStaffFindID::Form_Load() {
    RunGuarded(kMedStaffModule, QStringLiteral("Form_Load"), [this] {
        const QString mode = gMedStaffFindMode.trimmed();
        grdMedStaff->clear();

        // Chooses which groups can be picked: modes B and D list type "D", modes N and P list type
        // "P", and any other mode, blank included, lists type "A".
        QString groupType = QStringLiteral("A");
        if (mode == u"B" || mode == u"D") groupType = QStringLiteral("D");
        else if (mode == u"N" || mode == u"P") groupType = QStringLiteral("P");
        runMedStaffCommand(QStringLiteral("MedicalGroups"),
                           QStringLiteral("Select MedicalGroupID, Name from MedicalGroups where GroupType = $1 and "
                                          "active <> 0 order by Name"),
                           {groupType});
        // The name is the text the user sees, while the id is the bound value that Build_Group_SQL
        // later compares with.
        fillCombo(cmbMedicalGroup, DE1().rs(QStringLiteral("MedicalGroups")), QStringLiteral("Name"),
                  QStringLiteral("MedicalGroupID"));

        // Mode B spans two staff categories and a blank mode spans them all, so both need their
        // own statement. In the other modes the mode letter is itself the category and is bound as
        // $1.
        if (mode == u"B")
            runMedStaffCommand(QStringLiteral("Specialties"),
                               QStringLiteral("Select SpecialtyID, Name from Specialties where StaffCategory in "
                                              "('D','N') and active <> 0 order by Name"));
        else if (mode.isEmpty())
            runMedStaffCommand(QStringLiteral("Specialties"),
                               QStringLiteral("Select SpecialtyID, Name from Specialties where active <> 0 order by Name"));
        else
            runMedStaffCommand(QStringLiteral("Specialties"),
                               QStringLiteral("Select SpecialtyID, Name from Specialties where StaffCategory = $1 "
                                              "and active <> 0 order by Name"),
                               {mode});
        fillCombo(cmbSpecialties, DE1().rs(QStringLiteral("Specialties")), QStringLiteral("Name"),
                  QStringLiteral("SpecialtyID"));

        // Staff types do not depend on the mode, so the same active ones are offered every time.
        runMedStaffCommand(QStringLiteral("StaffTypes"),
                           QStringLiteral("Select * from StaffTypes where active <> 0 order by Description"));
        fillCombo(cmbStaffTypes, DE1().rs(QStringLiteral("StaffTypes")), QStringLiteral("Description"),
                  QStringLiteral("StaffTypeID"));

        const bool doctors = mode.isEmpty() || mode == u"D";
        // The prompt is kept in a member because chkGroups_Click shows it again whenever the list
        // is reset.
        mGroupPrompt = doctors ? QStringLiteral("Select a Doctor Group") : QStringLiteral("Select an Employment Agency");
        chkGroups->setText(doctors ? QStringLiteral("All Groups") : QStringLiteral("All Agencies"));
        grdMedStaff->setColumnCaption(2, doctors ? QStringLiteral("Group ID") : QStringLiteral("Agency ID"));
        showListPrompt(cmbMedicalGroup, mGroupPrompt);

        const bool skills = mode == u"U";
        // Mode U speaks of skills instead of specialties, but the list, the grid field and the
        // filter stay the same. Only the wording changes, and the prompt is kept for
        // chkSpecialties_Click.
        mSpecialtyPrompt = skills ? QStringLiteral("Select a Skill") : QStringLiteral("Select a Specialty");
        chkSpecialties->setText(skills ? QStringLiteral("All Skills") : QStringLiteral("All Specialties"));
        grdMedStaff->setColumnCaption(3, skills ? QStringLiteral("Skill ID") : QStringLiteral("Specialty ID"));
        showListPrompt(cmbSpecialties, mSpecialtyPrompt);

        const MedStaffModeCaptions& captions = medStaffCaptionsOf(mode);
        const QString caption = QString::fromLatin1(captions.caption);
        Label1->setText(caption);
        grdMedStaff->setColumnCaption(0, QString::fromLatin1(captions.idColumn));
        if (*captions.addButton) cmdAdd->setText(QString::fromLatin1(captions.addButton));
        else cmdAdd->setEnabled(false);
        setWindowTitle(caption + QStringLiteral("   -  LOGGED IN USERID: ") + gUserID);
        // This can only take the add button away, never give it back. In mode D at level 2, for
        // instance, the button reads "New Doctor" but is greyed out, and in mode B it stays
        // disabled at any level.
        if (gSecurityLevel < 3) cmdAdd->setEnabled(false);

        // The designed defaults: every opening starts from them.
        optActive[1]->setChecked(true);
        optInternal[0]->setChecked(true);
        // The blockers hold back the toggled signals until the end of this block, so the check box
        // handlers do not run. That is why the three lists are disabled explicitly below, to match
        // the checked "All" boxes.
        const QSignalBlocker groups(chkGroups), specialties(chkSpecialties), staffTypes(chkStaffTypes);
        chkGroups->setChecked(true);
        chkSpecialties->setChecked(true);
        chkStaffTypes->setChecked(true);
        cmbMedicalGroup->setEnabled(false);
        cmbSpecialties->setEnabled(false);
        cmbStaffTypes->setEnabled(false);
    });
}

// The index must be -1 for the prompt to appear, since a combo box shows its placeholder only
// while no entry is current.
void frmMedStaffFindID::showListPrompt(DataCombo* list, const QString& prompt) {
    list->setCurrentIndex(-1);
    list->setPlaceholderText(prompt);
}

// Gives the text the user sees in the list: the prompt while nothing is chosen, otherwise the
// chosen entry.
QString frmMedStaffFindID::listText(const DataCombo* list) {
    return list->currentIndex() < 0 ? list->placeholderText() : list->currentText();
}

// Ticking "All" disables the list and drops its choice, so an old selection does not reappear when
// the box is cleared again. Clearing the box enables the list with the prompt still showing.
void frmMedStaffFindID::chkGroups_Click() {
    RunGuarded(kMedStaffModule, QStringLiteral("chkGroups_Click"), [this] {
        cmbMedicalGroup->setEnabled(!chkGroups->isChecked());
        if (chkGroups->isChecked()) showListPrompt(cmbMedicalGroup, mGroupPrompt);
    });
}

// Works as chkGroups_Click does, with the prompt Form_Load picked for the mode.
void frmMedStaffFindID::chkSpecialties_Click() {
    RunGuarded(kMedStaffModule, QStringLiteral("chkSpecialties_Click"), [this] {
        cmbSpecialties->setEnabled(!chkSpecialties->isChecked());
        if (chkSpecialties->isChecked()) showListPrompt(cmbSpecialties, mSpecialtyPrompt);
    });
}

void frmMedStaffFindID::chkStaffTypes_Click() {
    RunGuarded(kMedStaffModule, QStringLiteral("chkStaffTypes_Click"), [this] {
        cmbStaffTypes->setEnabled(!chkStaffTypes->isChecked());
        if (chkStaffTypes->isChecked()) showListPrompt(cmbStaffTypes, QStringLiteral("Select a staff type"));
    });
}

// Either bound may be left empty, which leaves the range open on that side; with both empty there
// is no criterion. The bounds are inclusive and compared as typed: "Baker" to "Mason" keeps both
// of those names. The text is not trimmed, so a lone space counts as a bound.
frmMedStaffFindID::Criterion frmMedStaffFindID::Build_LastName_SQL() const {
    Criterion c;
    if (!txtNameFrom->text().isEmpty()) {
        c.sql += QStringLiteral(" and ListMedicalStaffWithSpecialties.LastName >= ? ");
        c.values << txtNameFrom->text();
    }
    if (!txtNameTo->text().isEmpty()) {
        c.sql += QStringLiteral(" and ListMedicalStaffWithSpecialties.LastName <= ? ");
        c.values << txtNameTo->text();
    }
    return c;
}

// With "All" chosen the criterion stays empty, which means no restriction. The leading " and "
// relies on the base statement already having a where clause.
frmMedStaffFindID::Criterion frmMedStaffFindID::Build_Active_SQL() const {
    if (optActive[1]->isChecked()) return {QStringLiteral(" and ListMedicalStaffWithSpecialties.active <> 0 "), {}};
    if (optActive[2]->isChecked()) return {QStringLiteral(" and ListMedicalStaffWithSpecialties.active = 0 "), {}};
    return {};
}

// Reads the employee flag the way Build_Active_SQL reads the active flag: position 1 wants it set,
// position 2 wants it zero, and "All" adds nothing.
frmMedStaffFindID::Criterion frmMedStaffFindID::Build_Internal_SQL() const {
    if (optInternal[1]->isChecked())
        return {QStringLiteral(" and ListMedicalStaffWithSpecialties.Employee <> 0 "), {}};
    if (optInternal[2]->isChecked())
        return {QStringLiteral(" and ListMedicalStaffWithSpecialties.Employee = 0 "), {}};
    return {};
}

// An unchosen list compares with the empty id, so only rows with an empty id match.
frmMedStaffFindID::Criterion frmMedStaffFindID::Build_Group_SQL() const {
    // The check box decides whether the filter applies, not the state of the list.
    if (chkGroups->isChecked()) return {};
    return {QStringLiteral(" and ListMedicalStaffWithSpecialties.MedicalGroupID = ?"),
            {cmbMedicalGroup->BoundText().toString()}};
}

frmMedStaffFindID::Criterion frmMedStaffFindID::Build_Specialty_SQL() const {
    if (chkSpecialties->isChecked()) return {};
    return {QStringLiteral(" and ListMedicalStaffWithSpecialties.SpecialtyID = ?"),
            {cmbSpecialties->BoundText().toString()}};
}

// In mode B this narrows a base that itself tests StaffTypeID, so picking a type other than "NP"
// leaves just the category "D" staff of that type.
frmMedStaffFindID::Criterion frmMedStaffFindID::Build_StaffType_SQL() const {
    if (chkStaffTypes->isChecked()) return {};
    return {QStringLiteral(" and ListMedicalStaffWithSpecialties.StaffTypeID = ?"),
            {cmbStaffTypes->BoundText().toString()}};
}

// Builds the statement from a base for the mode plus the criteria, and runs it. Mode "D" with From
// "Ab" and the default options ends in "where StaffCategory = $1 and
// ListMedicalStaffWithSpecialties.LastName >= $2 and ListMedicalStaffWithSpecialties.active <> 0
// order by name" (spacing aside), with the values "D" and "Ab".
void frmMedStaffFindID::cmdGenerate_Click() {
    RunGuarded(kMedStaffModule, QStringLiteral("cmdGenerate_Click"), [this] {
        // Starts as yes so that a search with criteria goes ahead without a question.
        int answer = vbYes;
        const QString mode = gMedStaffFindMode.trimmed();
        QString base = QStringLiteral("SELECT * from ListMedicalStaffWithSpecialties ");
        QVariantList baseValues;
        if (mode.isEmpty()) {
            // Blank and padded categories count as no category.
            base += QStringLiteral(" where rtrim(StaffCategory) <> ''");
        } else if (mode == u"B") {
            // The parentheses are needed because "and" binds tighter than "or"; without them the
            // added criteria would restrict only the "NP" half.
            base += QStringLiteral(" where (StaffCategory = 'D' or StaffTypeID = 'NP')");
        } else {
            base += QStringLiteral(" where StaffCategory = ?");
            baseValues << mode;
        }

        // A builder that fails ends in the critical-error display under its own name.
        Criterion lastName, active, internal, group, specialty, staffType;
        RunGuarded(kMedStaffModule, QStringLiteral("Build_LastName_SQL"), [&] { lastName = Build_LastName_SQL(); });
        RunGuarded(kMedStaffModule, QStringLiteral("Build_Active_SQL"), [&] { active = Build_Active_SQL(); });
        RunGuarded(kMedStaffModule, QStringLiteral("Build_Internal_SQL"), [&] { internal = Build_Internal_SQL(); });
        RunGuarded(kMedStaffModule, QStringLiteral("Build_Group_SQL"), [&] { group = Build_Group_SQL(); });
        RunGuarded(kMedStaffModule, QStringLiteral("Build_Specialty_SQL"), [&] { specialty = Build_Specialty_SQL(); });
        RunGuarded(kMedStaffModule, QStringLiteral("Build_StaffType_SQL"), [&] { staffType = Build_StaffType_SQL(); });

        // This order sets the sequence of clauses and so the parameter numbers. Text and values
        // are joined from the same array, which keeps them in step if it is rearranged.
        const std::array<const Criterion*, 6> inOrder{&lastName, &active, &internal, &staffType, &group, &specialty};
        // The mode does not count as a criterion. As the screen opens with "Active Resource"
        // chosen, the warning appears only after the user has switched that to "All" and set
        // nothing else.
        const bool noCriteria =
            std::all_of(inOrder.begin(), inOrder.end(), [](const Criterion* c) { return c->sql.isEmpty(); });
        if (noCriteria) {
            answer = MsgBox(QStringLiteral("You have not entered any selection criteria.  ") +
                                QStringLiteral("All people in the database will be listed.") + u'\n' +
                                QStringLiteral("This could take a long time and slow the system for other users.") +
                                QStringLiteral("\n\n") +
                                QStringLiteral("                                Are you sure you want to do this?"),
                            vbYesNo + vbQuestion, QStringLiteral("Performance Warning"));
        }
        // Any answer but yes leaves the previous list, its headings and the stored statement as
        // they were.
        if (answer != vbYes) return;

        // Each "?" becomes the next numbered parameter, in the order the parts are joined.
        QString sql;
        QVariantList values;
        // A part must hold as many values as question marks, in the same order, because each mark
        // takes the next value. The value is added first and the new count becomes its number, so
        // numbering starts at $1 and runs on across parts. What the user typed travels in the
        // values and is not scanned, so a "?" in a name does no harm, but a literal "?" in a
        // fragment would be taken for a parameter.
        const auto append = [&](const QString& text, const QVariantList& partValues) {
            qsizetype next = 0;
            for (const QChar ch : text) {
                if (ch == u'?') {
                    values << partValues.at(next++);
                    sql += u'$' + QString::number(values.size());
                } else {
                    sql += ch;
                }
            }
        };
        append(base, baseValues);
        for (const Criterion* c : inOrder) append(c->sql, c->values);
        sql += QStringLiteral(" order by name ");

        // Stored before the command runs, so these describe the latest search attempted, with the
        // numbered parameters already in place.
        mSearchSql = sql;
        mSearchValues = values;
        runMedStaffCommand(kMedStaffList, sql, values);
        // The new rows arrive ordered by name, so sort marks left by earlier heading clicks no
        // longer apply.
        mHeadingStyles.assign(mHeadingStyles.size(), QStringLiteral("Heading"));
        grdMedStaff->bindRecordset(DE1().rs(kMedStaffList));
    });
}

// A column outside the grid gives an empty string rather than an out-of-range access.
QString frmMedStaffFindID::headingStyle(int col) const {
    return col >= 0 && size_t(col) < mHeadingStyles.size() ? mHeadingStyles[size_t(col)] : QString();
}

// Sorts by the clicked column, with the heading style as the memory of the direction. A plain
// heading becomes "HeadingRight" and sorts ascending, a second click gives "HeadingLeft" and
// descending, and a third returns to ascending. All headings are reset first, so at most one
// column carries a sort mark and changing column starts again with ascending.
void frmMedStaffFindID::grdMedStaff_HeadClick(int col) {
    RunGuarded(kMedStaffModule, QStringLiteral("grdMedStaff_HeadClick"), [this, col] {
        if (col < 0 || size_t(col) >= mHeadingStyles.size()) return;
        QString direction;
        if (mHeadingStyles[size_t(col)] == u"HeadingRight") {
            mHeadingStyles.assign(mHeadingStyles.size(), QStringLiteral("Heading"));
            mHeadingStyles[size_t(col)] = QStringLiteral("HeadingLeft");
            direction = QStringLiteral(" DESC");
        } else {
            mHeadingStyles.assign(mHeadingStyles.size(), QStringLiteral("Heading"));
            mHeadingStyles[size_t(col)] = QStringLiteral("HeadingRight");
            direction = QStringLiteral(" ASC");
        }
        Recordset& rs = DE1().rs(kMedStaffList);
        // There is nothing to sort while no search result is open.
        if (!rs.isOpen()) return;
        // Column 0 on its first click gives "MedicalStaffID ASC". The grid is then bound again so
        // that it takes up the new order.
        rs.setSort(grdMedStaff->column(col).dataField + direction);
        grdMedStaff->bindRecordset(rs);
    });
}

// Takes the first selected row and returns its id. With no row selected it explains how to select
// one and keeps the screen open.
void frmMedStaffFindID::cmdSelect_Click() {
    RunGuarded(kMedStaffModule, QStringLiteral("cmdSelect_Click"), [this] {
        const std::vector<int> selected = grdMedStaff->selectedRows();
        if (selected.empty()) {
            MsgBox(QStringLiteral("No person was selected.") + u'\n' + QStringLiteral("Click on the grey square to the left ") +
                       u'\n' + QStringLiteral("of the person you wish to select."),
                   vbOKOnly, QStringLiteral("Information Message"));
            return;
        }
        // Read before Unload, because leaving the screen closes the record set behind the grid.
        gFindResultID = grdMedStaff->value(selected.front(), 0).toString();
        Unload(QDialog::Accepted);
    });
}

// Goes by the grid's selection, not by the row that was double-clicked, so both ways of choosing
// share the same checks.
void frmMedStaffFindID::grdMedStaff_DblClick() { cmdSelect_Click(); }

// Clears the result so that the caller does not mistake an id from an earlier search for a choice.
// The list is closed here already; Form_Unload then finds it closed and passes over it.
void frmMedStaffFindID::cmdCancel_Click() {
    RunGuarded(kMedStaffModule, QStringLiteral("cmdCancel_Click"), [this] {
        Recordset& rs = DE1().rs(kMedStaffList);
        if (rs.isOpen()) rs.Close();
        gFindResultID.clear();
        Unload();
    });
}

void frmMedStaffFindID::txtNameFrom_GotFocus() {
    // After the click that gave the focus has placed the cursor.
    QTimer::singleShot(0, txtNameFrom, &QLineEdit::selectAll);
}

void frmMedStaffFindID::txtNameTo_GotFocus() { QTimer::singleShot(0, txtNameTo, &QLineEdit::selectAll); }

// Only observes the focus event: it goes on to the base class, whose answer decides whether the
// box still receives it.
bool frmMedStaffFindID::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        if (watched == txtNameFrom) txtNameFrom_GotFocus();
        else if (watched == txtNameTo) txtNameTo_GotFocus();
    }
    return Screen::eventFilter(watched, event);
}

void frmMedStaffFindID::cmdPrint_Click() {
    RunGuarded(kMedStaffModule, QStringLiteral("cmdPrint_Click"), [this] {
        // The background is white just for the printout; the last step of this handler puts the
        // highlight colour back.
        grdMedStaff->setBackColor(Qt::white);
        // Twips to points: left and right 1000 and 500, top and bottom 50.
        grdMedStaff->setPrintLayout(QPageLayout::Portrait, QMarginsF(1000 / 20.0, 50 / 20.0, 500 / 20.0, 50 / 20.0));
        // The printed title is the heading for the current mode, such as "Find Nurse ID".
        grdMedStaff->Print(Label1->text());
        grdMedStaff->setBackColor(WindowsColor(gGridHighlightColor));
    });
}

// The record sets belong to the shared connection and not to this screen, so they would stay open
// after it is gone. Those not open are skipped, which covers leaving without ever having searched.
void frmMedStaffFindID::Form_Unload() {
    RunGuarded(kMedStaffModule, QStringLiteral("Form_Unload"), [] {
        for (const QString& name : {QStringLiteral("Specialties"), QStringLiteral("MedicalGroups"), kMedStaffList}) {
            Recordset& rs = DE1().rs(name);
            if (!rs.isOpen()) continue;
            // The edit state is asked for only when the record set stands on a row. A pending edit
            // is discarded, not saved, before the close.
            if (!rs.eof() && !rs.bof() && rs.EditMode() != adEditNone) rs.CancelUpdate();
            rs.Close();
        }
    });
}

void frmMedStaffFindID::done(int result) {
    // Every way out (Select, Close) passes here once the frame close is refused.
    if (!mUnloaded) {
        // Set before the cleanup runs, so a further call to done does not repeat it.
        mUnloaded = true;
        Form_Unload();
    }
    Screen::done(result);
}

// Registers a factory and builds nothing yet. Each time it is called it makes a new screen, whose
// constructor reads the find mode at that moment.
void registerFrmMedStaffFindID() {
    RegisterScreen(QStringLiteral("frmMedStaffFindID"), [] { return std::make_unique<frmMedStaffFindID>(); });
}

} // namespace tavrel
