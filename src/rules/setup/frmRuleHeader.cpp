/*
 * Edits the current row of the TaskReminderRules record set, which Form_Load expects to be
 * positioned already. Control signals write into that row through bindEdit; showRow goes the other
 * way, with mFilling set so that showing writes nothing back. A save runs Validate_Data and then
 * saveRow inside the transaction of Apply_Routine, while a delete has its own transaction.
 * mValidationFailed keeps the screen open after a refused save, and mClosing marks a failure that
 * ends the editing. A gTaskReminderRuleID of 0 means the rule is not yet saved.
 */
#include "rules/setup/frmRuleHeader.h"

#include "core/AccessLevels.h"
#include "core/TypedWidths.h"
#include "core/CodeKeys.h"
#include "core/DataBoundControls.h"
#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/SiteRows.h"
#include "core/modAuditRoutines.h"
#include "core/modErrorHandling.h"
#include "data/ConnectionWatch.h"
#include "data/DE1.h"
#include "data/LostDelete.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"
#include "notes/NoteTextGlobals.h"
#include "notes/modNoteCommands.h"
#include "platform/UiSeam.h"
#include "rules/setup/frmRuleParms.h"
#include "rules/setup/modRuleAudit.h"
#include "rules/setup/modRulePickers.h"
#include "startup/modLogin.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {

const QString kRuleHeaderModule = QStringLiteral("frmRuleHeader");
const QString kErrorTitle = QStringLiteral("Error Message");
const QString kRuleFeature = QStringLiteral("ReminderGenRules");
// How many further keys one save may draw after its first key turned out to be taken.
constexpr int kKeyRetryLimit = 100;

// A task type that needs a qualifier: what the qualifier is called, where it
// is looked up and picked, and how its description shows.
struct TaskType {
    // Compared with the bound value of cmbTask, not its shown text, and case counts.
    const char* task;
    const char* qualifierCaption;
    // The table and key names are put into the lookup's SQL as text, while the qualifier itself is
    // bound as $1. They must therefore stay fixed names from this table and never come from input.
    const char* lookupTable;   // the code table and its key
    const char* lookupKey;
    const char* descriptionColumn;
    // Brings its own leading blank because it is joined directly to the description that was
    // found.
    const char* suffix;
    // The pick-one dialog; no message for the type picked in the procedure finder.
    const char* pickMessage;
    const char* pickCaption;
    const char* pickLabel;
    // Null sends imgTaskQual_Click to the procedure finder, and the other pick fields are then not
    // read.
    const char* pickSql;
    // Equal to lookupKey in each entry that has a pickSql, so that txtTaskQual_LostFocus can find
    // the picked value again.
    const char* boundColumn;
};

// A task that has no entry here takes no qualifier: cmbTask_Change hides the qualifier controls,
// and saveRow uses the task's own text as DisplayDescription.
constexpr TaskType kTaskTypes[] = {
    {"General task", "General task ID:", "TaskCodes", "TaskCodeID", "TaskDescription", "",
     "Select a general task.", "General Task Selection", "General Task:",
     "Select * from TaskCodes  Order by TaskDescription ", "TaskCodeID"},
    {"Immunization", "Immunization ID:", "ImmunizationCodes", "ImmunizationCodeID",
     "Description", " immunization", "Select an immunization.", "Immunization Selection", "Immunization:",
     "Select * from ImmunizationCodes  Order by Description ", "ImmunizationCodeID"},
    {"Medication", "Medication Type ID:", "MedicationCodesGeneral", "Code", "CodeDescription",
     " medication order", "Select a medication type.", "Medication Type Selection", "Medication Type:",
     "Select * from MedicationCodesGeneral  Order by CodeDescription ", "Code"},
    {"Procedure", "Procedure ID:", "ProcedureCodes", "ProcedureCodeID", "Description",
     " procedure", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Referral", "Referral Type ID:", "SupportServices", "SupportServiceID", "Name",
     " referral", "Select referral type.", "Referral Selection", "Referral Type:",
     "Select * from SupportServices  Order by Name ", "SupportServiceID"},
    {"Special lab/exam", "Special Lab/Exam ID:", "SpecialLabExamCodes", "SpecialExamID",
     "SpecialExamName", "", "Select special lab/exam.", "Special Lab/Exam Selection", "Special Lab/Exam:",
     "Select * from SpecialLabExamCodes  Order by SpecialExamName ", "SpecialExamID"},
};

// The list column a pick shows: the lookup's description column.
const TaskType* taskType(const QString& task) {
    for (const TaskType& type : kTaskTypes)
        if (task == QLatin1String(type.task)) return &type;
    return nullptr;
}

QString text(const QVariant& value) { return value.isNull() ? QString() : value.toString(); }

} // namespace

frmRuleHeader::frmRuleHeader(QWidget* parent) : Screen(parent) {
    setObjectName(kRuleHeaderModule);
    setWindowTitle(QStringLiteral("Reminder Generation Rule Detail"));

    txtRuleDescription = createControl<QLineEdit>("txtRuleDescription");
    SetTypedWidth(txtRuleDescription, 50, QStringLiteral("Rule Description"));
    cmbTask = createControl<DataCombo>("cmbTask");
    lblTaskQual = createControl<QLabel>("lblTaskQual", QStringLiteral("Task Detail:"));
    txtTaskQual = createControl<QLineEdit>("txtTaskQual");
    SetTypedWidth(txtTaskQual, 50, QStringLiteral("Task Detail"));
    imgTaskQual = createControl<QToolButton>("imgTaskQual", QStringLiteral("..."));
    imgTaskQual->setToolTip(QStringLiteral("Search"));
    lblTaskQualDesc = createControl<QLabel>("lblTaskQualDesc", QStringLiteral("No qualifier Selected"));
    // Box i edits the column TriggerEventCodeID with the number i + 1, so box 0 is the first
    // trigger event, the one a rule cannot do without.
    for (int i = 0; i < 5; ++i) {
        cmbTriggerEvent[size_t(i)] = createControl<DataCombo>("cmbTriggerEvent");
        cmbTriggerEvent[size_t(i)]->setProperty("Index", i);
        // Lets eventFilter see the Delete key before the combo box does.
        cmbTriggerEvent[size_t(i)]->installEventFilter(this);
    }
    // The indexes 1 and 2 are the values optReminderFor_Click is called with; no button is created
    // for index 0.
    optReminderFor[1] = createControl<QRadioButton>("optReminderFor", QStringLiteral("Staff Type"));
    optReminderFor[2] = createControl<QRadioButton>("optReminderFor", QStringLiteral("Everyone"));
    cmbStaffType = createControl<DataCombo>("cmbStaffType");
    TDBNumLite1 = createControl<NumberBox>("TDBNumLite1");
    TDBNumLite1->setRange(0, 9999);
    cmbTargetQualifier = createControl<DataCombo>("cmbTargetQualifier");
    for (const char* qualifier : {"days from event", "days of life", "weeks postmenstrual age"})
        cmbTargetQualifier->addEntry(QString::fromLatin1(qualifier), QString::fromLatin1(qualifier));
    chkActive = createControl<QCheckBox>("chkActive", QStringLiteral("Active"));
    chkOneReminder = createControl<QCheckBox>("chkOneReminder", QStringLiteral("Generate Only One Reminder"));
    lblUpdatedBy = createControl<QLabel>("lblUpdatedBy");
    lblUpdatedOn = createControl<QLabel>("lblUpdatedOn");
    // Buttons 0 to 4 belong to the five trigger events and button 5 to the rule as a whole. The
    // stored EventNumber is the index plus 1, so parameters of the rule itself carry the number 6.
    for (int i = 0; i < 6; ++i) {
        cmdParams[size_t(i)] = createControl<QPushButton>("cmdParams");
        cmdParams[size_t(i)]->setProperty("Index", i);
        // An auto-default button in a dialog can be clicked by Enter pressed in a field; here
        // Enter must not open parameters, save or delete.
        cmdParams[size_t(i)]->setAutoDefault(false);
        connect(cmdParams[size_t(i)], &QPushButton::clicked, this, [this, i] { cmdParams_Click(i); });
    }
    cmdApply = createControl<QPushButton>("cmdApply", QStringLiteral("Save"));
    cmdOK = createControl<QPushButton>("cmdOK", QStringLiteral("Save and Close"));
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Cancel and Close"));
    cmdDelete = createControl<QPushButton>("cmdDelete", QStringLiteral("Delete"));
    cmdHelp = createControl<QPushButton>("cmdHelp", QStringLiteral("Help"));
    for (QPushButton* button : {cmdApply, cmdOK, cmdCancel, cmdDelete, cmdHelp}) button->setAutoDefault(false);

    auto* fields = new QGridLayout;
    int row = 0;
    addLabelledRow(fields, row++, new QLabel(QStringLiteral("Rule Description:"), this), txtRuleDescription);
    addLabelledRow(fields, row++, new QLabel(QStringLiteral("Task:"), this), cmbTask);
    auto* qualifier = new QHBoxLayout;
    qualifier->addWidget(txtTaskQual);
    qualifier->addWidget(imgTaskQual);
    qualifier->addWidget(lblTaskQualDesc, 1);
    fields->addWidget(lblTaskQual, row, 0);
    fields->addLayout(qualifier, row++, 1, 1, 2);
    for (int i = 0; i < 5; ++i) {
        if (i > 0) fields->addWidget(new QLabel(QStringLiteral("or"), this), row++, 1);
        addLabelledRow(fields, row, new QLabel(QStringLiteral("Trigger Event %1:").arg(i + 1), this),
                       cmbTriggerEvent[size_t(i)]);
        fields->addWidget(cmdParams[size_t(i)], row++, 2);
    }
    fields->addWidget(cmdParams[5], row++, 2);
    fields->setColumnStretch(1, 1);

    auto* reminderFor = new QGroupBox(QStringLiteral("Reminder For "), this);
    auto* reminderForRow = new QHBoxLayout(reminderFor);
    reminderForRow->addWidget(optReminderFor[1]);
    reminderForRow->addWidget(cmbStaffType, 1);
    reminderForRow->addWidget(optReminderFor[2]);

    auto* target = new QHBoxLayout;
    target->addWidget(new QLabel(QStringLiteral("Reminder target date"), this));
    target->addWidget(TDBNumLite1);
    target->addWidget(cmbTargetQualifier, 1);
    auto* switches = new QHBoxLayout;
    switches->addWidget(chkActive);
    switches->addWidget(chkOneReminder);
    switches->addStretch();
    auto* updated = new QHBoxLayout;
    updated->addWidget(new QLabel(QStringLiteral("Last Updated By:"), this));
    updated->addWidget(lblUpdatedBy);
    updated->addWidget(new QLabel(QStringLiteral("on:"), this));
    updated->addWidget(lblUpdatedOn);
    updated->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(reminderFor);
    layout->addLayout(target);
    layout->addLayout(switches);
    layout->addLayout(updated);
    layout->addLayout(createButtonRow({cmdApply, cmdOK, cmdCancel, cmdDelete}));
    resize(720, 620);

    // The controls write into the edited row as the user changes them.
    connect(txtRuleDescription, &QLineEdit::textChanged, this,
            [this](const QString& value) { bindEdit(QStringLiteral("RuleDescription"), value); });
    connect(cmbTask, &QComboBox::currentIndexChanged, this, [this] {
        // showRow calls cmbTask_Change itself after setting the list, so the signal is passed over
        // while the screen is being filled.
        if (mFilling) return;
        bindEdit(QStringLiteral("TaskCodeID"), cmbTask->BoundText());
        cmbTask_Change();
    });
    // Each change of the text goes into the row at once, but the code is looked up only when
    // editing has finished.
    connect(txtTaskQual, &QLineEdit::textChanged, this,
            [this](const QString& value) { bindEdit(QStringLiteral("TaskCodeQualifierID"), value); });
    connect(txtTaskQual, &QLineEdit::editingFinished, this, [this] {
        if (!mFilling) RunGuarded(kRuleHeaderModule, QStringLiteral("txtTaskQual_LostFocus"),
                                  [this] { txtTaskQual_LostFocus(); });
    });
    connect(imgTaskQual, &QToolButton::clicked, this, [this] { imgTaskQual_Click(); });
    for (int i = 0; i < 5; ++i)
        connect(cmbTriggerEvent[size_t(i)], &QComboBox::currentIndexChanged, this, [this, i] {
            bindEdit(QStringLiteral("TriggerEventCodeID%1").arg(i + 1), cmbTriggerEvent[size_t(i)]->BoundText());
        });
    // toggled also comes from the button that goes off, so only the one that came on is acted on.
    connect(optReminderFor[1], &QRadioButton::toggled, this, [this](bool on) { if (on) optReminderFor_Click(1); });
    connect(optReminderFor[2], &QRadioButton::toggled, this, [this](bool on) { if (on) optReminderFor_Click(2); });
    connect(cmbStaffType, &QComboBox::currentIndexChanged, this,
            [this] { bindEdit(QStringLiteral("RemindStaffTypeID"), cmbStaffType->BoundText()); });
    connect(TDBNumLite1, &NumberBox::valueChanged, this,
            [this](int value) { bindEdit(QStringLiteral("ReminderTargetDays"), value); });
    connect(cmbTargetQualifier, &QComboBox::currentIndexChanged, this,
            [this] { bindEdit(QStringLiteral("ReminderTargetQualifier"), cmbTargetQualifier->BoundText()); });
    connect(chkActive, &QCheckBox::toggled, this, [this](bool on) { bindEdit(QStringLiteral("Active"), on ? 1 : 0); });
    connect(chkOneReminder, &QCheckBox::toggled, this,
            [this](bool on) { bindEdit(QStringLiteral("GenOnlyOneReminder"), on ? 1 : 0); });
    connect(cmdApply, &QPushButton::clicked, this, [this] { cmdApply_Click(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdDelete, &QPushButton::clicked, this, [this] { cmdDelete_Click(); });
    connect(cmdHelp, &QPushButton::clicked, this, [this] { cmdHelp_Click(); });
}

// The record set belongs to DE1 and is only borrowed: the screen edits the row it stands on, and
// closeScreen closes it.
Recordset& frmRuleHeader::rule() const { return DE1().rs(QStringLiteral("TaskReminderRules")); }

// The methods that can run without a row ask this before they touch a field. isOpen is tested
// first so that the position is asked only of an open record set.
bool frmRuleHeader::hasCurrentRow() const { return rule().isOpen() && !rule().bof() && !rule().eof(); }

bool frmRuleHeader::isNewRow() const { return rule().EditMode() == adEditAdd; }

void frmRuleHeader::bindEdit(const QString& field, const QVariant& value) {
    // While mFilling is set a control merely repeats what the row already holds, so writing it
    // back would make an edit nobody made.
    if (mFilling || !hasCurrentRow()) return;
    // An emptied text or list is stored as Null, as a bound control leaves it.
    const bool blank = value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isEmpty());
    // Only a Null or an empty text counts as blank. The number 0 from TDBNumLite1 or from a
    // cleared check box is stored as 0.
    rule()[field] = blank ? QVariant() : value;
}

void frmRuleHeader::showRow() {
    mFilling = true;
    Recordset& rs = rule();
    txtRuleDescription->setText(text(rs["RuleDescription"].Value()));
    cmbTask->setBoundText(rs["TaskCodeID"].Value());
    // Empties txtTaskQual and shows or hides the qualifier controls for the task just set. The
    // stored qualifier therefore has to be put into the box after this call; before it, it would
    // be lost from view.
    cmbTask_Change();
    txtTaskQual->setText(text(rs["TaskCodeQualifierID"].Value()));
    for (int i = 0; i < 5; ++i)
        cmbTriggerEvent[size_t(i)]->setBoundText(rs[QStringLiteral("TriggerEventCodeID%1").arg(i + 1)].Value());
    cmbStaffType->setBoundText(rs["RemindStaffTypeID"].Value());
    TDBNumLite1->setValue(rs["ReminderTargetDays"].toInt());
    cmbTargetQualifier->setBoundText(rs["ReminderTargetQualifier"].Value());
    chkActive->setChecked(rs["Active"].toBool());
    chkOneReminder->setChecked(rs["GenOnlyOneReminder"].toBool());
    mFilling = false;
    showStamps();
}

// Apart from showRow so that Apply_Routine can refresh the stamps after a save without filling the
// other controls again.
void frmRuleHeader::showStamps() {
    lblUpdatedBy->setText(text(rule()["UpdatedBy"].Value()));
    const QVariant updatedOn = rule()["UpdatedOn"].Value();
    lblUpdatedOn->setText(updatedOn.isNull() ? QString()
                                             : updatedOn.toDateTime().toString(QStringLiteral("M/d/yyyy h:mm:ss AP")));
}

void frmRuleHeader::Form_Load() {
    RunGuarded(kRuleHeaderModule, QStringLiteral("Form_Load"), [this] {
        // Left set from an earlier showing, it would make the next save close the screen and leave
        // the record set open.
        mClosing = false;
        DataEnvironment& de = DE1();
        // The lists are filled before showRow, because a bound value can only select an entry that
        // already exists. The flag keeps selection changes made by the filling out of the row.
        mFilling = true;
        fillCombo(cmbTask, de.rs(QStringLiteral("TaskCodesForSystem")), QStringLiteral("TaskDescription"),
                  QStringLiteral("TaskCodeID"));
        for (int i = 0; i < 5; ++i)
            fillCombo(cmbTriggerEvent[size_t(i)], de.rs(QStringLiteral("FormCodes%1").arg(i + 1)),
                      QStringLiteral("CodeDescription"), QStringLiteral("Code"));
        fillCombo(cmbStaffType, de.rs(QStringLiteral("StaffTypes")), QStringLiteral("Description"),
                  QStringLiteral("StaffTypeID"));
        mFilling = false;
        setWindowTitle(windowTitle() + QStringLiteral("   -  LOGGED IN USERID: ") + gUserID);
        // Below level 3 the rule can be viewed but not changed. The parameter buttons stay
        // enabled, which is why saveThroughPrompt tests the level again.
        const bool maintain = gSecurityLevel >= 3;
        for (QPushButton* button : {cmdDelete, cmdApply, cmdOK}) button->setEnabled(maintain);
        if (!hasCurrentRow()) return;
        // Every site's rules are listed; another site's is never deleted here.
        if (isAnotherSitesRule()) cmdDelete->setEnabled(false);
        showRow();
        // Needs the task and the qualifier that showRow has just set. mFilling is off by now, so a
        // qualifier that differs from the stored code in its blanks is replaced in the row as
        // well. That has to happen before mLoadedQualifier is taken, so that the loaded value and
        // the text box agree.
        txtTaskQual_LostFocus();
        // Validate_Data compares against these two values to see whether the task or qualifier of
        // a stored rule was changed. A new row has nothing to compare with.
        mLoadedTask = isNewRow() ? QString() : NullToString(rule()["TaskCodeID"].Value());
        mLoadedQualifier = isNewRow() ? QString() : NullToString(rule()["TaskCodeQualifierID"].Value());
        // A rule without a staff type is one for everyone; the choice has no column of its own.
        const bool staffType = !rule()["RemindStaffTypeID"].toString().trimmed().isEmpty();
        optReminderFor[staffType ? 1 : 2]->setChecked(true);
        // Called directly too, because setChecked emits nothing when the button was already on,
        // and the staff type list would then keep the wrong enabled state.
        optReminderFor_Click(staffType ? 1 : 2);
        SetParamsCaptions();
    });
}

bool frmRuleHeader::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        for (int i = 0; i < 5; ++i) {
            if (watched != cmbTriggerEvent[size_t(i)]) continue;
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Delete) {
                // cmbTriggerEvent_KeyDown knows Delete by the code 46, which is not Qt's value for
                // the key, so it is translated here. Returning true afterwards keeps the combo box
                // from handling the key as well.
                cmbTriggerEvent_KeyDown(i, 46);
                return true;
            }
        }
    }
    return Screen::eventFilter(watched, event);
}

void frmRuleHeader::cmbTriggerEvent_KeyDown(int index, int keyCode) {
    if (keyCode != 46) return;
    // Dropping the selection emits currentIndexChanged, and the handler connected in the
    // constructor brings the row's slot into line.
    cmbTriggerEvent[size_t(index)]->setCurrentIndex(-1);
}

// ---------------------------------------------------------------- task and qualifier

void frmRuleHeader::cmbTask_Change() {
    RunGuarded(kRuleHeaderModule, QStringLiteral("cmbtask_Change"), [this] {
        // The earlier state is remembered instead of simply switching the flag off at the end:
        // showRow calls this in the middle of its own filling, and the controls it sets afterwards
        // must still not write into the row.
        const bool filling = mFilling;
        mFilling = true;
        const auto hideQualifier = [this] {
            for (QWidget* control : std::initializer_list<QWidget*>{lblTaskQual, txtTaskQual, imgTaskQual, lblTaskQualDesc})
                control->setVisible(false);
            // Emptied as well as hidden, because Validate_Data compares the text with
            // mLoadedQualifier whether or not the box is visible.
            txtTaskQual->clear();
            lblTaskQualDesc->clear();
        };
        if (cmbTask->currentText().trimmed().isEmpty()) {
            hideQualifier();
        } else {
            for (QWidget* control : std::initializer_list<QWidget*>{lblTaskQual, txtTaskQual, imgTaskQual, lblTaskQualDesc})
                control->setVisible(true);
            lblTaskQual->clear();
            txtTaskQual->clear();
            lblTaskQualDesc->clear();
            // For example, Medication puts "Medication Type ID:" on the label, while a task
            // without an entry in kTaskTypes has the controls hidden again that were shown just
            // above.
            const TaskType* type = taskType(cmbTask->BoundText().toString());
            if (type) lblTaskQual->setText(QString::fromLatin1(type->qualifierCaption));
            else hideQualifier();
        }
        // Restored before the write below. After a change by the user, bindEdit then blanks the
        // qualifier in the row; during showRow the flag is still set, so the write is held back
        // and the stored qualifier survives.
        mFilling = filling;
        // A changed task takes no qualifier with it.
        bindEdit(QStringLiteral("TaskCodeQualifierID"), QVariant());
    });
}

// Turns the qualifier in the box into its description. The label doubles as the sign of a valid
// code: Validate_Data refuses a visible qualifier whose description is empty. That is why an empty
// text, an apostrophe or a code that is not found clears it.
void frmRuleHeader::txtTaskQual_LostFocus() {
    const QString qualifier = txtTaskQual->text();
    if (qualifier.trimmed().isEmpty()) {
        lblTaskQualDesc->clear();
        return;
    }
    if (qualifier.contains(u'\'')) {
        MsgBox(QStringLiteral("ID cannot contain the apostrophe (') character."), vbOKOnly, kErrorTitle);
        lblTaskQualDesc->clear();
        return;
    }
    const TaskType* type = taskType(cmbTask->BoundText().toString());
    if (!type) return;
    Recordset lookup;
    lookup.setActiveConnection(&DE1().CNN1);
    lookup.setCursorType(adOpenStatic);
    // Found as every code is, whatever blanks surround it; the rule names the code as stored.
    lookup.Open(QStringLiteral("Select * from %1 where ").arg(QLatin1String(type->lookupTable)) +
                    SameCodeKey(QLatin1String(type->lookupKey)) +
                    // A code stored as typed before one that only shares its key.
                    QStringLiteral(" order by %1::text = $1 desc, %1 limit 1").arg(QLatin1String(type->lookupKey)),
                {qualifier});
    // An unknown code gets no message here; the empty description makes the next save refuse it.
    if (lookup.eof()) {
        lblTaskQualDesc->clear();
        return;
    }
    const QString stored = NullToString(lookup[QString::fromLatin1(type->lookupKey)].Value());
    if (stored != qualifier) {
        // The blocker silences textChanged, which would otherwise carry the text into the row, so
        // bindEdit is called by hand. Typing AB1 with a blank after it, where AB1 is the stored
        // code, leaves AB1 in both the box and the row.
        QSignalBlocker quiet(txtTaskQual);
        txtTaskQual->setText(stored);
        bindEdit(QStringLiteral("TaskCodeQualifierID"), stored);
    }
    // With the suffix, an immunization described as Hepatitis B shows as "Hepatitis B
    // immunization". saveRow stores this text as DisplayDescription, so a change to its form also
    // changes what later saves write.
    lblTaskQualDesc->setText(NullToString(lookup[QString::fromLatin1(type->descriptionColumn)].Value()) +
                             QString::fromLatin1(type->suffix));
}

void frmRuleHeader::imgTaskQual_Click() {
    RunGuarded(kRuleHeaderModule, QStringLiteral("imgTaskQual_Click"), [this] {
        const TaskType* type = taskType(cmbTask->BoundText().toString());
        if (!type) return;
        QString chosen;
        // Of the task types only Procedure has no list of its own and goes through the finder
        // form.
        if (type->pickSql) {
            const std::optional<QVariant> value =
                PickOneValue(QString::fromLatin1(type->pickMessage), QString::fromLatin1(type->pickCaption),
                             QString::fromLatin1(type->pickLabel), QString::fromLatin1(type->pickSql), {},
                             QString::fromLatin1(type->descriptionColumn), QString::fromLatin1(type->boundColumn));
            // Leaving without a choice keeps the qualifier and its description as they were.
            if (!value) return;
            chosen = value->toString();
        } else {
            chosen = PickFromFinder(QStringLiteral("frmProcedureFindID"));
            if (chosen.trimmed().isEmpty()) return;
        }
        txtTaskQual->setFocus();
        txtTaskQual->setText(chosen);
        // Text set by code emits no editingFinished, so the lookup is started by hand; otherwise
        // the old description would stand beside the new code.
        txtTaskQual_LostFocus();
    });
}

void frmRuleHeader::optReminderFor_Click(int index) {
    if (index == 1) {
        cmbStaffType->setEnabled(true);
        return;
    }
    // The list's own handler runs only if the selection really changes, so Null is also written
    // directly below. A Null staff type is what Form_Load later reads as Everyone.
    cmbStaffType->setCurrentIndex(-1);
    bindEdit(QStringLiteral("RemindStaffTypeID"), QVariant());
    cmbStaffType->setEnabled(false);
}

// ---------------------------------------------------------------- buttons

void frmRuleHeader::closeScreen() {
    // After a failure the record set is left as it stands.
    if (!mClosing && rule().isOpen()) {
        // A pending edit or new row is given up before closing. CancelUpdate is called only when
        // the record set stands on a row that is being edited.
        if (!rule().eof() && !rule().bof() && rule().EditMode() != adEditNone) rule().CancelUpdate();
        rule().Close();
    }
    // Accepted is passed on each way out through here, Cancel included, so the dialog's result
    // does not tell a caller whether the rule was saved.
    Unload(QDialog::Accepted);
}

void frmRuleHeader::cmdOK_Click() {
    mValidationFailed = false;
    Apply_Routine();
    // Closes after a save that went through and after a failure that set mClosing. A refused input
    // or a server out of reach sets only mValidationFailed, and the screen stays open.
    if (mClosing || !mValidationFailed) closeScreen();
}

void frmRuleHeader::cmdApply_Click() {
    mValidationFailed = false;
    Apply_Routine();
    // After a successful save the screen stays open. saveThroughPrompt and the parameters screen's
    // callback rely on this, since both save through here and then carry on.
    if (mClosing) closeScreen();
}

void frmRuleHeader::cmdCancel_Click() {
    try {
        if (hasCurrentRow()) rule().CancelUpdate();
    } catch (const RuntimeError& e) {
        if (IsConflict(e.number())) {
            // Someone else's change does not matter when the edits are being thrown away, so no
            // message is shown. The flag makes closeScreen leave the record set alone.
            mClosing = true;
        } else {
            mClosing = true;
            reportUnexpected(e, QStringLiteral("cmdCancel_Click"));
            return;
        }
    }
    closeScreen();
}

bool frmRuleHeader::isAnotherSitesRule() const {
    // A new row never counts as another site's, even before saveRow has given it an OrgID.
    return hasCurrentRow() && !isNewRow() && IsAnotherSitesRow(rule()["OrgID"].Value());
}

void frmRuleHeader::SetParamsCaptions() {
    const bool unsaved = !hasCurrentRow() || rule()["TaskReminderRuleID"].toString().trimmed().isEmpty();
    // The captions first go back to Create, because an event whose parameters have been deleted
    // since the last call must no longer read Edit.
    for (int i = 0; i < 5; ++i) cmdParams[size_t(i)]->setText(QStringLiteral("Create Parameters"));
    cmdParams[5]->setText(QStringLiteral("Create Rule Parameters"));
    if (unsaved) return;
    // One row for each event number that has parameters is enough, as the captions say only
    // whether there are some, not how many.
    PgResult events = DE1().CNN1.exec(QStringLiteral("Select distinct(EventNumber) from TaskReminderRuleParameters "
                                                     "Where orgid = $1 and TaskReminderRuleID = $2"),
                                      {gOrgID, rule()["TaskReminderRuleID"].Value()});
    for (int i = 0; i < events.rows(); ++i) {
        const int eventNumber = events.value(i, 0).toInt();
        // Rows under an event number without a button have nothing to label.
        if (eventNumber < 1 || eventNumber > 6) continue;
        // Event number 2 labels button 1, the second trigger event, and number 6 labels button 5,
        // the rule's own parameters.
        cmdParams[size_t(eventNumber - 1)]->setText(eventNumber == 6 ? QStringLiteral("Edit Rule Parameters")
                                                                     : QStringLiteral("Edit Parameters"));
    }
}

bool frmRuleHeader::changedSinceSaved() const {
    Recordset& rs = rule();
    for (int i = 0; i < rs.FieldCount(); ++i) {
        Field field = rs.field(i);
        const QVariant before = field.OriginalValue();
        const QVariant after = field.Value();
        // Values are compared in the form the audit gives them. A column counts when both its
        // stored and its present value are set and their texts differ.
        if (!before.isNull() && !after.isNull() && AuditValueText(before, false) != AuditValueText(after, false))
            return true;
    }
    return false;
}

bool frmRuleHeader::saveThroughPrompt(const QString& question) {
    if (MsgBox(question, vbYesNo, QStringLiteral("Save")) != vbYes) return false;
    // Saving from here stores the rule like Save does, so it needs the same level.
    if (gSecurityLevel < 3) {
        RefuseByLevel(kRuleFeature);
        return false;
    }
    // Goes through the button's handler, which resets mValidationFailed first, so the flags tested
    // below speak of this save alone.
    cmdApply_Click();
    return !mValidationFailed && !mClosing;
}

void frmRuleHeader::cmdParams_Click(int index) {
    RunGuarded(kRuleHeaderModule, QStringLiteral("cmdParams_Click"), [this, index] {
        // Parameters are stored under the rule's ID, so a rule without one has to be saved first.
        // Answering No, or a save that fails, leaves the parameters screen unopened.
        if (gTaskReminderRuleID == 0 &&
            !saveThroughPrompt(QStringLiteral("You must save this rule before entering parameters.  Would you like to "
                                              "save your changes and proceed to the parameters screen?")))
            return;
        // Asked after the first question: once a new rule has been saved there, the row and its
        // stored values agree and the user is not asked twice.
        if (changedSinceSaved() &&
            !saveThroughPrompt(QStringLiteral("Since this entry has changed since you last saved you must save before "
                                              "entering parameters.  Would you like to save your changes and proceed "
                                              "to the parameters screen?")))
            return;
        // The index is tested first because there are only five trigger boxes; button 5 has no
        // event to check.
        if (index < 5 && cmbTriggerEvent[size_t(index)]->BoundText().toString().trimmed().isEmpty()) {
            MsgBox(QStringLiteral("You must choose a trigger event first."), vbOKOnly);
            return;
        }
        // Both globals are set before the parameters screen is built and loaded. The third event's
        // button, index 2, gives that event's code and the number 3, while button 5 gives the word
        // rule and the number 6.
        gRuleParmsKind = index == 5 ? QStringLiteral("rule") : cmbTriggerEvent[size_t(index)]->BoundText().toString();
        gRuleParmsEventNumber = index + 1;

        frmRuleParms parms;
        parms.Form_Load();
        // The labels are written after Form_Load so that they replace whatever it put there.
        parms.lblRuleName->setText(QStringLiteral("Rule: ") + txtRuleDescription->text());
        parms.lblTaskName->setText(QStringLiteral("Task: ") + cmbTask->currentText());
        if (index == 5) {
            parms.lblEventName->setText(QStringLiteral("Rule Parameters"));
            parms.setWindowTitle(QStringLiteral("Reminder Generation Rule Parameters"));
        } else {
            parms.lblEventName->setText(QStringLiteral("Event %1: ").arg(index + 1) +
                                        cmbTriggerEvent[size_t(index)]->currentText());
            parms.setWindowTitle(QStringLiteral("Reminder Generation Rule Trigger Event Parameters"));
        }
        parms.lblHeader->setText(parms.windowTitle());
        // Lets the parameters screen save this header. The callback sits in the local parms and
        // goes with it when this function ends, so the captured pointer is not left behind there.
        parms.ruleHeaderSave = [this] { cmdApply_Click(); };
        ui().ShowModal(parms);
        // Parameters may have been added or removed meanwhile, so the captions are read anew.
        SetParamsCaptions();
    });
}

// ---------------------------------------------------------------- validation, save and delete

void frmRuleHeader::refuse(const QString& message, QWidget* focus, const QString& title) {
    MsgBox(message, vbOKOnly, title);
    if (focus) focus->setFocus();
    // The flag is what stops the save. As refuse returns nothing, Validate_Data can write "return
    // refuse(...)" and leave at the first check that fails.
    mValidationFailed = true;
}

// Leaves its verdict in mValidationFailed rather than returning it. The checks stop at the first
// problem and put the focus where it can be corrected; those that query the database come last.
void frmRuleHeader::Validate_Data() {
    mValidationFailed = false;
    try {
        // A save whose COMMIT's answer was lost may be stored: then the rule is no
        // longer new, and its description is its own.
        if (hasCurrentRow()) rule().SettleLostWrites();
        if (!TDBNumLite1->acceptTyped()) {
            // A number that acceptTyped turns down stops the save, with no further message from
            // here.
            mValidationFailed = true;
            return;
        }
        if (txtRuleDescription->text().trimmed().isEmpty())
            return refuse(QStringLiteral("Rule description must be entered."), txtRuleDescription);
        if (QString wide; QLineEdit* box = WiderThanTyped(this, &wide)) return refuse(wide, box);
        if (cmbTask->BoundText().toString().trimmed().isEmpty())
            return refuse(QStringLiteral("Task must be selected."), cmbTask);
        // isVisibleTo tells whether the box would show together with this screen, so a qualifier
        // the task needs is also checked while the screen itself is not on display; isVisible
        // would be false then.
        if (txtTaskQual->isVisibleTo(this) && lblTaskQualDesc->text().trimmed().isEmpty())
            return refuse(lblTaskQual->text() + QStringLiteral(" must be entered."), txtTaskQual);
        if (cmbTriggerEvent[0]->BoundText().toString().trimmed().isEmpty())
            return refuse(QStringLiteral("A least the first trigger event must be selected."), cmbTriggerEvent[0]);
        // The slots may not have gaps. With events in the first and third box but none in the
        // second, the test fails at i = 2 and the focus goes to the third box.
        for (int i = 1; i < 5; ++i) {
            if (!cmbTriggerEvent[size_t(i)]->BoundText().toString().isEmpty() &&
                cmbTriggerEvent[size_t(i - 1)]->BoundText().toString().isEmpty())
                return refuse(QStringLiteral("Triggers must be entered in order."), cmbTriggerEvent[size_t(i)]);
        }
        if (optReminderFor[1]->isChecked() && cmbStaffType->BoundText().toString().isEmpty())
            return refuse(QStringLiteral("If you choose to remind a staff type you must specify which staff type to "
                                         "remind."),
                          cmbStaffType, QString());
        // The description is checked against this site's rules only when the rule is new. A new
        // rule also leaves here, before the test for reminders, since none can have been generated
        // from it yet.
        if (isNewRow()) {
            PgResult same = DE1().CNN1.exec(QStringLiteral("Select TaskReminderRuleID from TaskReminderRules where "
                                                           "orgid = $1 and RuleDescription = $2 limit 1"),
                                            {gOrgID, txtRuleDescription->text()});
            if (same.rows() > 0) return refuse(QStringLiteral("Rule description is already in use."), txtRuleDescription);
            return;
        }
        const QVariant task = rule()["TaskCodeID"].Value();
        const bool taskChanged = !task.isNull() && task.toString() != mLoadedTask;
        // The qualifier is compared too, because the same task with another qualifier gives
        // reminders of a different meaning.
        if (taskChanged || txtTaskQual->text() != mLoadedQualifier) {
            // One reminder is enough to refuse the change, hence the limit of 1.
            PgResult reminders = DE1().CNN1.exec(QStringLiteral("Select ReminderID from Reminders where orgid = $1 and "
                                                                "GeneratingRuleID = $2 limit 1"),
                                                 {gOrgID, rule()["TaskReminderRuleID"].Value()});
            if (reminders.rows() > 0) {
                MsgBox(QStringLiteral("You cannot change the task if there are already reminders that have been "
                                      "generated from this rule."),
                       vbOKOnly, kErrorTitle);
                // The task goes back first, because its handler empties the qualifier box; set the
                // other way round, the qualifier would be lost again. txtTaskQual_LostFocus then
                // brings back the description, without which the next save would be refused.
                cmbTask->setBoundText(mLoadedTask);
                txtTaskQual->setText(mLoadedQualifier);
                cmbTask->setFocus();
                txtTaskQual_LostFocus();
                mValidationFailed = true;
            }
        }
    } catch (const RuntimeError& e) {
        if (ReportScreenError(e, kRuleHeaderModule, QStringLiteral("Validate_Data"))) mValidationFailed = true;
    }
}

namespace {

// Whether a column other than the stamps holds another value than the one read.
bool differsFromStored(Recordset& rs) {
    for (int i = 0; i < rs.FieldCount(); ++i) {
        Field field = rs.field(i);
        const QString name = field.Name();
        if (name.compare(QLatin1String("UpdatedBy"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("UpdatedOn"), Qt::CaseInsensitive) == 0)
            continue;
        const QVariant before = field.OriginalValue();
        const QVariant after = field.Value();
        // A value that appeared or vanished is a difference, whatever the value is.
        if (before.isNull() != after.isNull()) return true;
        // The values have to differ both as variants and as text, so the same content held in
        // another type does not count as a change.
        if (!before.isNull() && before != after && before.toString() != after.toString()) return true;
    }
    return false;
}

} // namespace

// Must run inside the transaction opened by Apply_Routine. Errors are thrown, not reported, so
// that the deleted conditions, the audit and the row can be rolled back together.
void frmRuleHeader::saveRow() {
    Recordset& rs = rule();
    DataEnvironment& de = DE1();
    if (!isNewRow()) {
        // A slot that now names another event loses the conditions of the old one.
        for (int slot = 1; slot <= 5; ++slot) {
            Field field = rs[QStringLiteral("TriggerEventCodeID%1").arg(slot)];
            const QVariant before = field.OriginalValue();
            const QVariant after = field.Value();
            // OriginalValue is the stored event, so this has to run before rs.Update. If slot 2
            // now names another event, the rows with EventNumber 2 go, while those of the other
            // slots and of the rule itself, number 6, stay.
            if (!before.isNull() && !after.isNull() && before.toString() != after.toString())
                de.CNN1.Execute(QStringLiteral("delete from TaskReminderRuleParameters where taskreminderruleid = $1 "
                                               "and EventNumber = $2"),
                                {rs["TaskReminderRuleID"].Value(), slot});
        }
    } else {
        // The key is set before the row is written, so gTaskReminderRuleID can be taken from the
        // row in the same way for new and stored rules.
        mCandidateKey = NewKey(DE1().CNN1, QStringLiteral("TaskReminderRules"), QStringLiteral("TaskReminderRuleID"));
        rs["TaskReminderRuleID"] = mCandidateKey;
    }
    gTaskReminderRuleID = rs["TaskReminderRuleID"].toInt();
    // A task with a qualifier is described by the text looked up for it, cut to 100 characters. A
    // General task qualified by a code described as Weigh infant becomes "Weigh infant"; a task
    // without an entry in kTaskTypes keeps its own name.
    if (!cmbTask->currentText().trimmed().isEmpty())
        rs["DisplayDescription"] = taskType(cmbTask->BoundText().toString()) ? lblTaskQualDesc->text().left(100)
                                                                             : cmbTask->currentText();
    // The switches are stored as 1 and 0, whatever a new row was given.
    rs["Active"] = chkActive->isChecked() ? 1 : 0;
    rs["GenOnlyOneReminder"] = chkOneReminder->isChecked() ? 1 : 0;
    // Another site's rule stays that site's: only a new rule is this site's.
    if (isNewRow()) rs["OrgID"] = gOrgID;
    // A stored rule saved as it was read writes nothing, not even its stamp.
    if (!isNewRow() && !differsFromStored(rs)) {
        // Assigning equal values, as done above, can still leave the row in edit mode, so the edit
        // is given up before leaving.
        if (rs.EditMode() != adEditNone) rs.CancelUpdate();
        return;
    }
    // Stamped only after the comparison has found a real change, so UpdatedBy names the last user
    // who altered the rule, not the last who pressed Save.
    rs["UpdatedBy"] = gUserID;
    rs["UpdatedOn"] = GetServerDateTime();
    // Called before rs.Update, while the row still knows its stored values beside the new ones. A
    // new rule has no earlier values and gets no change audit.
    if (!isNewRow()) Audit_Rule_Change(rs);
    for (;;) {
        try {
            rs.Update();
            return;
        } catch (const RuntimeError& e) {
            // A key written past the sequence meanwhile: another is drawn, never
            // one a deleted rule may have had.
            if (!isNewRow() || !e.isUniqueViolation()) throw;
            // Apply_Routine resets the count for each save. With a limit of 100, the first try and
            // 100 further keys make 101 attempts before the violation is passed on.
            if (++mRetries > kKeyRetryLimit) throw;
            mCandidateKey = NewKey(DE1().CNN1, QStringLiteral("TaskReminderRules"), QStringLiteral("TaskReminderRuleID"));
            rs["TaskReminderRuleID"] = mCandidateKey;
            // Has to follow each newly drawn key, or the ID would name a row that belongs to
            // another rule.
            gTaskReminderRuleID = mCandidateKey;
        }
    }
}

void frmRuleHeader::reportClosingFailure(const QString& userMessage, const QString& transferText) {
    // Set before the branch below, so the editing ends whether or not a message is shown.
    mClosing = true;
    // During a lab transfer no message box is shown; the text is left in the interface globals
    // instead.
    if (gLabTransferActive) {
        gInterfaceErrorFlag = true;
        gInterfaceErrorText = transferText;
        return;
    }
    MsgBox(userMessage, vbOKOnly, kErrorTitle);
}

void frmRuleHeader::reportUnexpected(const RuntimeError& e, const QString& procedure) {
    // A server out of reach is told; the rule as typed stays to be saved again.
    if (ReportPassingDbError(e)) {
        // Without this flag cmdOK_Click would take the save as done and close the screen, and the
        // typed rule would be lost.
        mValidationFailed = true;
        return;
    }
    // Other errors end the editing: cmdOK_Click and cmdApply_Click see this flag and close the
    // screen.
    mClosing = true;
    if (gLabTransferActive) {
        gInterfaceErrorFlag = true;
        gInterfaceErrorText = QStringLiteral("CRITICAL ERROR - ") + QString::number(e.number()) + QStringLiteral(" - ") +
                              e.description() + QStringLiteral(" ") + kRuleHeaderModule + procedure;
        return;
    }
    ShowCriticalError(e, kRuleHeaderModule, procedure);
}

// Validates and saves, but does not close the screen itself. The outcome is left in
// mValidationFailed and mClosing, from which the button handlers decide what follows.
void frmRuleHeader::Apply_Routine() {
    mRetries = 0;
    mCandidateKey = 0;
    Validate_Data();
    if (mValidationFailed || !hasCurrentRow()) return;
    Connection& cn = DE1().CNN1;
    // Asked before the save, because a stored row no longer counts as new and the error handling
    // still has to know what it was.
    const bool wasNew = isNewRow();
    try {
        // The slot clean-up, the change audit and the row go together or not at all.
        cn.BeginTrans();
        saveRow();
        cn.CommitTrans();
        // The save has changed the stamps and may have deleted a slot's parameters, so the labels
        // and button captions are brought up to date.
        showStamps();
        SetParamsCaptions();
    } catch (const RuntimeError& e) {
        // The error may also come when no transaction is open, for instance from BeginTrans
        // itself, so the state is tested before rolling back.
        if (cn.inTransaction()) cn.RollbackTrans();
        // saveRow had already set the ID of a rule that was then not stored. Back at 0, it makes
        // cmdParams_Click ask for a save first.
        if (wasNew) gTaskReminderRuleID = 0;
        if (IsConflict(e.number())) {
            reportClosingFailure(JoinMessage({kChangesNotMade, kSomeoneElseChanged, kExitSentence}),
                                 kChangesNotMade + kSomeoneElseChanged);
        } else if (wasNew && e.isUniqueViolation()) {
            // Reached when saveRow has used up its retries and still met a key that was taken.
            reportClosingFailure(RetryLimitMessage(kKeyRetryLimit),
                                 kChangesNotMade +
                                     QStringLiteral("Over 100 attempts were made to update the database without success."));
        } else {
            reportUnexpected(e, QStringLiteral("Apply_Routine"));
        }
    }
}

void frmRuleHeader::cmdDelete_Click() {
    // Another site's rule is never deleted here (Delete stays disabled on it).
    if (isAnotherSitesRule()) return;
    if (MsgBox(QStringLiteral("Are you sure you want to delete this rule?"), vbYesNo | vbQuestion,
               QStringLiteral("Delete Confirmation")) != vbYes)
        return;
    if (!hasCurrentRow()) {
        closeScreen();
        return;
    }
    if (isNewRow()) {
        // Nothing of a new rule is in the database yet, so giving up the pending row is all there
        // is to delete.
        rule().CancelUpdate();
        closeScreen();
        return;
    }
    Connection& cn = DE1().CNN1;
    try {
        Recordset& rs = rule();
        // Edits not yet saved are dropped first, so that the audit and the delete deal with the
        // rule as it was read.
        rs.CancelUpdate();
        // A delete whose COMMIT's answer was lost may be stored: then neither it,
        // its conditions nor its audit row is written again.
        if (SettleLostDelete(rs)) {
            gTaskReminderRuleID = 0;
            closeScreen();
            return;
        }
        const QVariant key = rs["TaskReminderRuleID"].Value();
        // The conditions, the reminders' links, the row and its audit row go together.
        cn.BeginTrans();
        // Held first: a condition saved at another workstation meanwhile is
        // deleted with the rule, or waits and finds it gone.
        cn.exec(QStringLiteral("select 1 from TaskReminderRules where TaskReminderRuleID = $1 for update"), {key});
        // Audited while the row is still there to be read; a rollback takes the audit row away
        // again.
        Audit_Rule_Delete(rs);
        cn.Execute(QStringLiteral("delete from TaskReminderRuleParameters where taskreminderruleid = $1"), {key});
        // Reminders already generated are kept. Only this site's links to the rule are cleared, so
        // that they do not point to a rule that is gone.
        cn.Execute(QStringLiteral("UPDATE Reminders SET GeneratingRuleID = NULL WHERE OrgID = $2 and GeneratingRuleID = $1"),
                   {key, gOrgID});
        rs.Delete();
        cn.CommitTrans();
        // Reset only after the commit, as until then a failure would leave the rule in place under
        // this ID.
        gTaskReminderRuleID = 0;
    } catch (const RuntimeError& e) {
        if (cn.inTransaction()) cn.RollbackTrans();
        if (IsConflict(e.number())) {
            // Done here because reportClosingFailure sets mClosing, after which closeScreen no
            // longer cancels anything.
            if (hasCurrentRow()) rule().CancelUpdate();
            reportClosingFailure(JoinMessage({kChangesNotMade, kSomeoneElseChanged, kExitSentence}),
                                 kChangesNotMade + kSomeoneElseChanged);
        } else {
            reportUnexpected(e, QStringLiteral("cmdDelete_Click"));
            // When the server was merely out of reach, mClosing stays unset: the screen remains
            // open and the delete can be tried again.
            if (!mClosing) return;
        }
    }
    closeScreen();
}

} // namespace tavrel
