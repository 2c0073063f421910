/*
 * Builds a form of eleven tabs from one table of fields, fills it from a stored record or from a
 * new infant's first values, and saves it in one transaction. Form_Load opens a stored infant and
 * keeps what it read as a baseline; StartNewInfant opens a new one, whose mother and pregnancy may
 * be picked from stored ones. cmdSave_Click checks the typed texts, settles an earlier save whose
 * COMMIT answer was lost, then writes. Records are read and written through operations that
 * setBirthRecordOperations must supply first. A lost new infant is held in memory and in a file.
 */
#include "host/BirthRecordDialog.h"
#include "core/AccessLevels.h"

#include "core/MomentTyping.h"

#include "core/Globals.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/DbErrorNumbers.h"
#include "data/LostCommit.h"
#include "data/RuntimeError.h"
#include "data/TransactionScope.h"
#include "data/TypedNumbers.h"
#include "data/VbText.h"
#include "host/InfantEntryDialog.h"
#include "host/WorkstationConfig.h"
#include "platform/UiSeam.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QScopeGuard>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <memory>
#include <utility>

namespace tavrel {

namespace birth_record_dialog_detail {
namespace {

const QString kBirthRecordScreen = QStringLiteral("BirthRecordDialog");
// Used both to show stored dates and to rewrite typed ones, so 3 May 2021 reads 05/03/2021 either
// way and a box can be compared with stored text. The time form does the same on the 24-hour
// clock.
const QString kBirthRecordDateForm = QStringLiteral("MM/dd/yyyy");
const QString kBirthRecordTimeForm = QStringLiteral("HH:mm");

// Holds the one set of operations in a function-local static, built at the first call, so setting
// them does not depend on the order in which source files initialise their globals.
BirthRecordOperations& birthRecordOperations() {
    static BirthRecordOperations ops;
    return ops;
}

// Both functions must be set: with only retrieve in place a plain read is refused too, by this
// exception rather than by a call through an empty function.
const BirthRecordOperations& requiredBirthRecordOperations() {
    if (!birthRecordOperations().retrieve || !birthRecordOperations().save)
        throw RuntimeError(err::OperationNotAllowed,
                           QStringLiteral("The birth record operations are not available in this version."), kBirthRecordScreen);
    return birthRecordOperations();
}

// The tabs, in order; each is one part of the record as its save writes it.
enum RecordPart { InfantPart, MotherPart, PregnancyPart, BirthPart, VitalsPart, BillingPart, AdmissionPart, CommentsPart, DemographicsPart, DeliveryPart, FetusPart };
// Indexed by RecordPart, so a new part needs its caption at the same position as its enumerator.
// The array's length also sets how many tabs are built and how many parts the loops visit.
constexpr const char* kRecordPartCaptions[] = {"Infant",  "Mother",   "Pregnancy", "Birth",
                                          "Vitals at Birth", "Billing", "Admission", "Comments",
                                          "Mother Demographics", "Delivery", "Fetus"};
// The parts a mother or a pregnancy shares with her other infants.
constexpr RecordPart kPregnancyParts[] = {PregnancyPart, CommentsPart, DemographicsPart, DeliveryPart};

// Whole: a number whose column holds whole numbers only.
enum class FieldKind { Text, Number, Whole, Date, Time, Flag, Choice, Staff, Hospital, Gender, Note };

// One box of the record. The property name ties the code together: it is the key in the value maps
// exchanged with the record operations, the key of mControls once lower-cased, and, behind the
// prefix txt, the widget's object name.
struct RecordField {
    RecordPart group;
    // Has to differ from the other properties by more than letter case, because the lookup key is
    // lower-cased.
    const char* property;
    const char* caption;
    FieldKind kind = FieldKind::Text;
    // Choice: "value|caption;..." (an empty value first where blank is allowed).
    const char* choices = nullptr;
};

// Rows of a part appear on its tab in this order. Building, checking, loading, clearing and saving
// all walk this table, so a new row gives a field its box and its place in the saved map at once.
// A Choice row needs its choices text; for other kinds that pointer stays null and is not read.
// VitalsPart has no row, since its tab mirrors boxes of BirthPart.
constexpr RecordField kRecordFields[] = {
    {InfantPart, "InfantLastName", "Last Name:"},
    {InfantPart, "InfantFirstName", "First Name:"},
    {InfantPart, "InfantMiddleName", "Middle Name:"},
    {InfantPart, "InfantAKA", "Also Known As:"},
    {InfantPart, "InfantMRN", "Medical Record Number:"},
    {InfantPart, "AlternateID", "Alternate ID:"},
    {InfantPart, "InfantSSN", "SSN:"},
    {InfantPart, "InfantGender", "Gender:", FieldKind::Gender},
    {InfantPart, "InfantRace", "Race:"},
    {InfantPart, "InfantEthnicity", "Ethnicity:"},
    {InfantPart, "InfantNationality", "Nationality:"},
    {InfantPart, "InfantBloodType", "Blood Type:", FieldKind::Choice, "|;A|A;B|B;AB|AB;O|O"},
    {InfantPart, "InfantRh", "Blood Rh:", FieldKind::Choice, "|;+|+;-|-"},
    {InfantPart, "InfantLanguage", "Language:"},
    {InfantPart, "InfantPayer1", "Primary Payer:"},
    {InfantPart, "InfantPayer2", "Secondary Payer:"},
    {InfantPart, "InfantFatherFirstName", "Father First Name:"},
    {InfantPart, "InfantFatherLastName", "Father Last Name:"},
    {InfantPart, "FatherHomePhone", "Father Phone:"},
    {InfantPart, "FatherEmail", "Father Email:"},
    {InfantPart, "InfantLastEncounterDate", "Last Encounter Date:", FieldKind::Date},
    {InfantPart, "InfantShowMonitorsInterface", "Show Monitors Interface", FieldKind::Flag},

    {MotherPart, "MotherFirstName", "First Name:"},
    {MotherPart, "MotherMiddleName", "Middle Name:"},
    {MotherPart, "MotherLastName", "Last Name:"},
    {MotherPart, "MotherMaidenLastName", "Maiden Last Name:"},
    {MotherPart, "MotherBirthDate", "Birth Date:", FieldKind::Date},
    {MotherPart, "MotherBloodType", "Blood Type:", FieldKind::Choice, "|;A|A;B|B;AB|AB;O|O"},
    {MotherPart, "MotherBloodRh", "Blood Rh:", FieldKind::Choice, "|;+|+;-|-"},
    {MotherPart, "MotherMRN", "Medical Record Number:"},
    {MotherPart, "MotherSSN", "SSN:"},

    {PregnancyPart, "MotherAKA", "Mother Also Known As:"},
    {PregnancyPart, "G", "Gravida:", FieldKind::Whole},
    {PregnancyPart, "f", "Full Term:", FieldKind::Whole},
    {PregnancyPart, "P", "Premature:", FieldKind::Whole},
    {PregnancyPart, "a", "Abortions:", FieldKind::Whole},
    {PregnancyPart, "L", "Living Children:", FieldKind::Whole},
    {PregnancyPart, "LMP", "LMP:", FieldKind::Date},
    {PregnancyPart, "AssignedEDC", "Assigned EDC:", FieldKind::Date},
    {PregnancyPart, "EDCBasedOn", "EDC Based On:", FieldKind::Choice, "|;Exam|Exam;LMP|LMP;Ultrasound|Ultrasound;Other|Other"},
    {PregnancyPart, "PrimaryOB", "Primary OB:", FieldKind::Staff},
    {PregnancyPart, "FatherMiddleName", "Father Middle Name:"},
    {PregnancyPart, "FatherAKA", "Father Also Known As:"},
    {PregnancyPart, "PriorCSection", "Prior C-Section", FieldKind::Flag},
    {PregnancyPart, "PriorVBACAttempt", "Prior VBAC Attempt", FieldKind::Flag},
    {PregnancyPart, "PrenatalCare", "Prenatal Care", FieldKind::Flag},
    {PregnancyPart, "PrenatalCareStartDate", "Prenatal Care Started:", FieldKind::Date},
    {PregnancyPart, "LastTerminationDate", "Last Termination:", FieldKind::Date},
    {PregnancyPart, "TotalNumberOfFetuses", "Total Number of Fetuses:", FieldKind::Whole},
    {PregnancyPart, "PregNum", "Pregnancy Number Here:", FieldKind::Whole},
    {PregnancyPart, "FeedingPrefCode", "Feeding Preference Code:", FieldKind::Whole},
    {PregnancyPart, "FirstBreastPumpDate", "First Breast Pump Date:", FieldKind::Date},
    {PregnancyPart, "FirstBreastPumpTime", "First Breast Pump Time:", FieldKind::Time},

    {BirthPart, "InfantBirthDate", "Birth Date:", FieldKind::Date},
    {BirthPart, "InfantBirthTime", "Birth Time:", FieldKind::Time},
    {BirthPart, "InfantBirthWeight", "Birth Weight (g):", FieldKind::Number},
    {BirthPart, "BirthGestationalAgeWeeks", "Gestational Age Weeks:", FieldKind::Whole},
    {BirthPart, "BirthGestationalAgeDays", "Gestational Age Days:", FieldKind::Whole},
    {BirthPart, "GestationalAgeBasis", "Basis of Gestational Age:", FieldKind::Choice,
     "Not Yet Specified|Not Yet Specified;LMP|LMP;Ultrasound|Ultrasound;OB Exam|OB Exam;Neo Exam|Neo Exam"},
    {BirthPart, "SizeVsGestationalAge", "Size vs. Gestational Age:", FieldKind::Choice,
     "Not Yet Specified|Not Yet Specified;Appropriate|Appropriate;Small|Small;Large|Large"},
    {BirthPart, "InfantBirthOrder", "Birth Order:", FieldKind::Whole},
    {BirthPart, "InfantBirthOrderOutOf", "Out Of:", FieldKind::Whole},
    {BirthPart, "Apgar1", "APGAR 1 Minute:", FieldKind::Whole},
    {BirthPart, "Apgar2", "APGAR 5 Minute:", FieldKind::Whole},
    {BirthPart, "Apgar10", "APGAR 10 Minute:", FieldKind::Whole},
    {BirthPart, "InfantHeadCirc", "Head Circumference:", FieldKind::Number},
    {BirthPart, "InfantBirthLength", "Length:", FieldKind::Number},
    {BirthPart, "InfantBirthABGirth", "Abdominal Circumference:", FieldKind::Number},
    {BirthPart, "InfantBirthChestGirth", "Chest Circumference:", FieldKind::Number},
    {BirthPart, "InfantNumberOfCordVessels", "Cord Vessels:", FieldKind::Whole},
    {BirthPart, "InfantBandNumber", "Band Number:"},
    {BirthPart, "UltimateDeliveryMethod", "Delivery Method:", FieldKind::Choice,
     "U|Unknown;V|Vaginal;C|C-section;E|Emergency C-section"},
    {BirthPart, "BirthHospital", "Birth Hospital:", FieldKind::Hospital},
    {BirthPart, "InfantMotherTransHosp", "Mother Transported From:", FieldKind::Hospital},
    {BirthPart, "ParentsRequestedSSN", "Parents Requested SSN", FieldKind::Flag},

    {BillingPart, "InfantDoctorIDPediatrician", "Pediatrician:", FieldKind::Staff},
    {BillingPart, "InfantDateTeamReturned", "Date Team Returned:", FieldKind::Date},
    {BillingPart, "InfantAdmitComments", "Comments:", FieldKind::Note},

    {AdmissionPart, "InfantReferredBy", "Referred By:", FieldKind::Choice, "U|Unknown;O|Obstetrician;P|Pediatrician"},

    {CommentsPart, "BirthHistoryComments", "Birth History:", FieldKind::Note},

    {DemographicsPart, "MotherAdrNumber", "Street Number:"},
    {DemographicsPart, "MotherAdrDir1", "Direction:"},
    {DemographicsPart, "MotherAdrStreetName", "Street:"},
    {DemographicsPart, "MotherAdrStreetType", "Street Type:"},
    {DemographicsPart, "MotherAdrDir2", "Direction After:"},
    {DemographicsPart, "MotherAdrAptNumber", "Apartment:"},
    {DemographicsPart, "MotherAdrCity", "City:"},
    {DemographicsPart, "MotherInsideCity", "Inside City Limits", FieldKind::Flag},
    {DemographicsPart, "MotherAdrState", "State:"},
    {DemographicsPart, "MotherAdrZip5", "ZIP:"},
    {DemographicsPart, "MotherAdrZip4", "ZIP + 4:"},
    {DemographicsPart, "MotherAdrCounty", "County:"},
    {DemographicsPart, "MotherAdrCountry", "Country:"},
    {DemographicsPart, "MotherHomePhone", "Home Phone:"},
    {DemographicsPart, "MotherHospRoomPhone", "Hospital Room Phone:"},
    {DemographicsPart, "MotherAltPhone", "Alternate Phone:"},
    {DemographicsPart, "MotherFax", "Fax:"},
    {DemographicsPart, "MotherPager", "Pager:"},
    {DemographicsPart, "MotherEmail", "Email:"},
    {DemographicsPart, "MotherWebSite", "Web Site:"},
    {DemographicsPart, "MotherEmployer", "Employer:"},
    {DemographicsPart, "MotherOccupation", "Occupation:"},
    {DemographicsPart, "MotherIndustry", "Industry:"},
    {DemographicsPart, "MotherEducation", "Years of Education:", FieldKind::Whole},
    {DemographicsPart, "MotherMaritalStatus", "Marital Status:"},
    {DemographicsPart, "MotherReligion", "Religion:"},
    {DemographicsPart, "MotherLanguage1", "Primary Language:"},
    {DemographicsPart, "MotherLanguage2", "Second Language:"},
    {DemographicsPart, "MotherPayer1", "Primary Payer:"},
    {DemographicsPart, "MotherPayer2", "Secondary Payer:"},

    {DeliveryPart, "LaborOnsetDate", "Labor Onset Date:", FieldKind::Date},
    {DeliveryPart, "LaborOnsetTime", "Labor Onset Time:", FieldKind::Time},
    {DeliveryPart, "DeliveryStartDate", "Delivery Start Date:", FieldKind::Date},
    {DeliveryPart, "DeliveryStartTime", "Delivery Start Time:", FieldKind::Time},
    {DeliveryPart, "DeliveryCompleteDate", "Delivery Complete Date:", FieldKind::Date},
    {DeliveryPart, "DeliveryCompleteTime", "Delivery Complete Time:", FieldKind::Time},
    {DeliveryPart, "VBACAttempted", "VBAC Attempted", FieldKind::Flag},
    {DeliveryPart, "EstimatedBloodLoss", "Estimated Blood Loss:", FieldKind::Whole},
    {DeliveryPart, "WeightGain", "Weight Gain:", FieldKind::Whole},
    {DeliveryPart, "DeliveryPhysicianDocId", "Delivering Physician:", FieldKind::Staff},
    {DeliveryPart, "MotherAge", "Mother's Age:", FieldKind::Whole},

    {FetusPart, "MembranesRuptureDate", "Membranes Rupture Date:", FieldKind::Date},
    {FetusPart, "MembranesRuptureTime", "Membranes Rupture Time:", FieldKind::Time},
    {FetusPart, "FluidClear", "Fluid Clear", FieldKind::Flag},
    {FetusPart, "FluidBlood", "Fluid Bloody", FieldKind::Flag},
    {FetusPart, "FluidMeconium", "Fluid Meconium", FieldKind::Flag},
};

// Error fields the record names otherwise than its property.
constexpr std::pair<const char*, const char*> kRecordFieldAliases[] = {
    {"mvarInfantBirthOrder", "InfantBirthOrder"},
    {"CordVesselsCount", "InfantNumberOfCordVessels"},
    {"FeedingPreference", "FeedingPrefCode"},
    {"FetusMembranesRuptureDate", "MembranesRuptureDate"},
    {"FetusMembranesRuptureTime", "MembranesRuptureTime"},
};

// The click handler in the constructor and showRefusals lower-case the property themselves, so a
// change to this key must be made there as well.
QString recordPropertyKey(const QString& name) { return name.toLower(); }

// Gives empty text for a missing or null value. For the Date and Time kinds the value may be a
// date with time, a date or a time alone; each is made into a full moment and then formatted, so a
// bare time of 07:05 comes out as 07:05. A value of another type falls through to VbText, as the
// remaining kinds do.
QString shownRecordText(const QVariant& value, FieldKind kind) {
    if (!value.isValid() || value.isNull()) return {};
    if (kind == FieldKind::Date || kind == FieldKind::Time) {
        QDateTime moment;
        if (value.typeId() == QMetaType::QDateTime) moment = value.toDateTime();
        else if (value.typeId() == QMetaType::QDate) moment = makeDateTime(value.toDate());
        else if (value.typeId() == QMetaType::QTime) moment = timeOnZeroDate(value.toTime());
        if (moment.isValid()) return moment.toString(kind == FieldKind::Date ? kBirthRecordDateForm : kBirthRecordTimeForm);
    }
    return VbText(value);
}

// Stored value comes before caption: "C|C-section" shows C-section and carries C as its data. A
// leading "|" gives two empty parts, hence a blank item with empty data.
void fillRecordChoices(QComboBox* combo, const char* choices) {
    for (const QString& item : QString::fromLatin1(choices).split(u';')) {
        const QStringList parts = item.split(u'|');
        combo->addItem(parts.value(1), parts.value(0));
    }
}

// Expects the key in the first result column and the name in the second. Key 12 with name North
// shows as "North (12)", which tells equal names apart, and 12 becomes the item's data. The blank
// item is added first, so an empty result still leaves one choice.
void fillFromQuery(QComboBox* combo, const QString& sql) {
    combo->addItem(QString(), QString());
    const PgResult rows = DE1().CNN1.exec(sql);
    for (int row = 0; row < rows.rows(); ++row)
        combo->addItem(rows.text(row, 1) + QStringLiteral(" (") + rows.text(row, 0) + u')', rows.text(row, 0));
}

// Brings the box's tab forward and puts the focus in the box.
void focusRecordBox(QLineEdit* edit, QTabWidget* tabs) {
    // The box sits on a page inside a scroll area, and it is the scroll area that the tab widget
    // knows. The walk climbs the parents until indexOf finds it; with no tabs given, or a box
    // outside them, the loop just ends and the focus is still set.
    for (QWidget* page = edit->parentWidget(); page && tabs; page = page->parentWidget())
        if (tabs->indexOf(page) >= 0) {
            tabs->setCurrentWidget(page);
            break;
        }
    edit->setFocus();
    edit->selectAll();
}

// Reads every typed date and time of the record as the program's date and time
// boxes do, and shows each in its usual form; tells of the first text that is
// no date or time, naming it, and puts the focus there. False when one is refused.
bool typedMomentsRead(const BirthRecordDialog& dialog, QTabWidget* tabs) {
    for (const RecordField& f : kRecordFields) {
        if (f.kind != FieldKind::Date && f.kind != FieldKind::Time) continue;
        auto* edit = qobject_cast<QLineEdit*>(dialog.control(QString::fromLatin1(f.property)));
        if (!edit || edit->text().trimmed().isEmpty()) continue;
        const QString typed = edit->text().trimmed();
        QString shown;
        QString refusal;
        if (f.kind == FieldKind::Date) {
            // Every date box holds the one range.
            refusal = TypedDateRefusal(typed, kBirthRecordDateForm);
            // The dereference relies on the empty refusal: TypedDateRefusal and ReadTypedDate have
            // to agree on which texts are dates.
            if (refusal.isEmpty()) shown = ReadTypedDate(typed)->toString(kBirthRecordDateForm);
        } else if (const std::optional<QTime> time = ReadTypedTime(typed)) {
            shown = time->toString(kBirthRecordTimeForm);
        } else {
            refusal = QStringLiteral("\"%1\" is not a valid time.  Please enter a time such as 13:10.").arg(typed);
        }
        if (!shown.isEmpty()) {
            // The box takes the usual form before properties() collects its text, so the save gets
            // one form however the date or time was typed.
            if (edit->text() != shown) edit->setText(shown);
            continue;
        }
        MsgBox(QString::fromLatin1(f.caption) + u' ' + refusal, vbOKOnly, QStringLiteral("Error Message"));
        focusRecordBox(edit, tabs);
        return false;
    }
    return true;
}

// The box a refusal of the property is told against, by its label ("Living
// Children", "Infant Medical Record Number" where the mother's box has the same
// label); nothing for a refusal of no box.
QString refusalLabel(const QString& property) {
    // An alias is first turned into the property it stands for: CordVesselsCount becomes
    // InfantNumberOfCordVessels and ends as "Cord Vessels".
    QString name = property;
    for (const auto& [alias, aliased] : kRecordFieldAliases)
        if (property.compare(QLatin1String(alias), Qt::CaseInsensitive) == 0) name = QString::fromLatin1(aliased);
    for (const RecordField& f : kRecordFields) {
        if (name.compare(QLatin1String(f.property), Qt::CaseInsensitive) != 0) continue;
        QString label = QString::fromLatin1(f.caption).trimmed();
        if (label.endsWith(u':')) label.chop(1);
        // A caption that also occurs in another part is not enough to find the box. InfantMRN and
        // MotherMRN share "Medical Record Number:", so each gets its tab's caption in front, while
        // "Band Number" occurs once and stays as it is.
        for (const RecordField& other : kRecordFields)
            if (other.group != f.group && qstrcmp(other.caption, f.caption) == 0)
                return QString::fromLatin1(kRecordPartCaptions[f.group]) + u' ' + label;
        return label;
    }
    return {};
}

// Tells of the first number box whose text is no number, or a fraction in a
// box of whole numbers, naming it, and puts the focus there; false when one is
// refused. Nothing is rounded, nothing read as another number.
bool typedWholeNumbersRead(const BirthRecordDialog& dialog, QTabWidget* tabs) {
    for (const RecordField& f : kRecordFields) {
        if (f.kind != FieldKind::Whole && f.kind != FieldKind::Number) continue;
        auto* edit = qobject_cast<QLineEdit*>(dialog.control(QString::fromLatin1(f.property)));
        // A disabled box holds a value the user cannot edit, so a message about it could not be
        // acted on; it is passed over.
        if (!edit || !edit->isEnabled()) continue;
        const QString refusal =
            TypedNumberRefusal(QString::fromLatin1(f.caption), edit->text(), f.kind == FieldKind::Whole);
        if (refusal.isEmpty()) continue;
        MsgBox(refusal, vbOKOnly, QStringLiteral("Error Message"));
        focusRecordBox(edit, tabs);
        return false;
    }
    return true;
}

} // namespace
} // namespace birth_record_dialog_detail

using namespace birth_record_dialog_detail;

void setBirthRecordOperations(BirthRecordOperations ops) { birthRecordOperations() = std::move(ops); }

// Building the dialog already reads the database, because buildTabs fills the staff, hospital and
// gender lists by query. DE1's connection must be open by then. No record is loaded here:
// Form_Load or StartNewInfant has to follow.
BirthRecordDialog::BirthRecordDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(kBirthRecordScreen);
    setWindowTitle(QStringLiteral("Birth Record   -  LOGGED IN USERID: ") + gUserID);
    setModal(true);

    lblInfant = new QLabel(this);
    lblInfant->setObjectName(QStringLiteral("lblInfant"));
    cboMother = new QComboBox(this);
    cboMother->setObjectName(QStringLiteral("cboMother"));
    cboPregnancy = new QComboBox(this);
    cboPregnancy->setObjectName(QStringLiteral("cboPregnancy"));
    // Held here until it is laid out, so that a dialog whose lists cannot be
    // read is freed whole.
    auto choiceHeld = std::make_unique<QHBoxLayout>();
    QHBoxLayout* choice = choiceHeld.get();
    choice->addWidget(new QLabel(QStringLiteral("Mother:"), this));
    choice->addWidget(cboMother, 1);
    choice->addWidget(new QLabel(QStringLiteral("Pregnancy:"), this));
    choice->addWidget(cboPregnancy, 1);

    tabRecord = new QTabWidget(this);
    tabRecord->setObjectName(QStringLiteral("tabRecord"));
    buildTabs();

    grdErrors = new QTableWidget(0, 2, this);
    grdErrors->setObjectName(QStringLiteral("grdErrors"));
    grdErrors->setHorizontalHeaderLabels({QStringLiteral("Field"), QStringLiteral("Message")});
    grdErrors->horizontalHeader()->setStretchLastSection(true);
    grdErrors->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdErrors->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdErrors->setMaximumHeight(110);
    grdErrors->setVisible(false);
    // A refusal chosen in the list brings its field forward.
    connect(grdErrors, &QTableWidget::cellClicked, this, [this](int row, int) {
        // Grid rows and mRefusals match one to one after showRefusals. The bounds are checked
        // because mRefusals is also cleared on its own when a save succeeds.
        if (row < 0 || row >= int(mRefusals.size())) return;
        if (QWidget* input = control(mRefusals[size_t(row)].field)) {
            // Cutting the three letters of the txt prefix gives back the property; its lower-cased
            // form leads through mGroupOf to the part's number and from there to the page.
            tabRecord->setCurrentWidget(mGroupPages.value(mGroupOf.value(input->objectName().mid(3).toLower())));
            input->setFocus();
        }
    });

    cmdSave = new QPushButton(QStringLiteral("&Save"), this);
    cmdSave->setObjectName(QStringLiteral("cmdSave"));
    cmdSave->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    // Otherwise Cancel would act as the default button while it has the focus, and Enter there
    // would press it instead of Save.
    cmdCancel->setAutoDefault(false);
    connect(cmdSave, &QPushButton::clicked, this, &BirthRecordDialog::cmdSave_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &BirthRecordDialog::cmdCancel_Click);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdSave);
    buttons->addWidget(cmdCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblInfant);
    // The dialog's layout owns the row of lists from here on, so the unique pointer has to let go
    // of it or it would be deleted twice.
    layout->addLayout(choiceHeld.release());
    layout->addWidget(tabRecord, 1);
    layout->addWidget(grdErrors);
    layout->addLayout(buttons);
    resize(900, 640);

    // The activated signal comes from the user's choice only, not from setCurrentIndex or clear.
    // Code that sets a list therefore calls the change handler itself, and a handler can put the
    // old choice back without starting itself again.
    connect(cboMother, &QComboBox::activated, this, [this] { cboMother_Change(); });
    connect(cboPregnancy, &QComboBox::activated, this, [this] { cboPregnancy_Change(); });
}

BirthRecordDialog::~BirthRecordDialog() = default;

// Pages come first, with two forms each, and then the boxes are dealt out to them in table order.
// The forms lie in one list, part n having its left column at 2n and its right one at 2n + 1:
// DeliveryPart, number 9, has 18 and 19.
void BirthRecordDialog::buildTabs() {
    QList<QFormLayout*> forms;
    for (int group = 0; group < int(std::size(kRecordPartCaptions)); ++group) {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("tab") + QString::fromLatin1(kRecordPartCaptions[group]).remove(u' '));
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setWidget(page);
        scroll->setFrameShape(QFrame::NoFrame);
        tabRecord->addTab(scroll, QString::fromLatin1(kRecordPartCaptions[group]));
        mGroupPages.insert(QString::number(group), scroll);
        // Long parts take two columns of fields.
        auto* columns = new QHBoxLayout(page);
        auto* left = new QFormLayout;
        auto* right = new QFormLayout;
        columns->addLayout(left, 1);
        columns->addLayout(right, 1);
        forms << left << right;
    }
    std::vector<int> perGroup(std::size(kRecordPartCaptions));
    // The totals must be known before the first box is placed, because they decide whether a part
    // has two columns and where it breaks.
    for (const RecordField& f : kRecordFields) ++perGroup[f.group];
    std::vector<int> placed(std::size(kRecordPartCaptions));
    for (const RecordField& f : kRecordFields) {
        const QString property = QString::fromLatin1(f.property);
        QWidget* input = nullptr;
        switch (f.kind) {
        case FieldKind::Flag: {
            auto* box = new QCheckBox(QString::fromLatin1(f.caption), this);
            input = box;
            break;
        }
        case FieldKind::Choice: case FieldKind::Staff: case FieldKind::Hospital: case FieldKind::Gender: {
            auto* combo = new QComboBox(this);
            if (f.kind == FieldKind::Choice) fillRecordChoices(combo, f.choices);
            else if (f.kind == FieldKind::Gender)
                fillFromQuery(combo, QStringLiteral("select GenderCodeID, GenderName from GenderCodes where active <> 0 "
                                                    "order by 1"));
            else if (f.kind == FieldKind::Staff)
                fillFromQuery(combo, QStringLiteral("select MedicalStaffID, concat_ws(', ', LastName, FirstName) from "
                                                    "MedicalStaff where Active <> 0 and StaffCategory = 'D' order by 2, 1"));
            else
                fillFromQuery(combo, QStringLiteral("select HospitalID, Name from Hospitals where Active <> 0 "
                                                    "order by Name, HospitalID"));
            input = combo;
            break;
        }
        case FieldKind::Note: {
            auto* note = new QPlainTextEdit(this);
            note->setTabChangesFocus(true);
            input = note;
            break;
        }
        default: {
            auto* edit = new QLineEdit(this);
            if (f.kind == FieldKind::Date) edit->setPlaceholderText(QStringLiteral("mm/dd/yyyy"));
            if (f.kind == FieldKind::Time) edit->setPlaceholderText(QStringLiteral("hh:mm"));
            // Two workstations' forms of one number, date or time are one value.
            if (f.kind == FieldKind::Number || f.kind == FieldKind::Whole) SetBoxMeaning(edit, BoxMeaning::Number);
            if (f.kind == FieldKind::Date) SetBoxMeaning(edit, BoxMeaning::Date);
            if (f.kind == FieldKind::Time) SetBoxMeaning(edit, BoxMeaning::Time);
            // The numbers that name the infant are one number whatever blanks surround them.
            if (qstrcmp(f.property, "InfantMRN") == 0 || qstrcmp(f.property, "AlternateID") == 0)
                SetBoxMeaning(edit, BoxMeaning::TrimmedText);
            input = edit;
            break;
        }
        }
        // The prefix must stay three characters long, as the code that goes from a widget back to
        // its property cuts off exactly three.
        input->setObjectName(QStringLiteral("txt") + property);
        mControls.insert(recordPropertyKey(property), input);
        mGroupOf.insert(recordPropertyKey(property), QString::number(f.group));
        // More than 12 boxes are split over two columns, the left one taking the odd box.
        // DemographicsPart has 30, so half is 15: boxes 0 to 14 go left and 15 to 29 right.
        // DeliveryPart has 11 and stays in the left column.
        const bool twoColumns = perGroup[f.group] > 12;
        const int half = (perGroup[f.group] + 1) / 2;
        QFormLayout* form = forms[f.group * 2 + (twoColumns && placed[f.group] >= half ? 1 : 0)];
        ++placed[f.group];
        // A check box carries its own caption, so its row has an empty label. Adding the row also
        // moves the widget from the dialog to the tab's page, which focusRecordBox relies on when
        // it climbs the parents.
        if (f.kind == FieldKind::Flag) form->addRow(QString(), input);
        else form->addRow(QString::fromLatin1(f.caption), input);
    }

    // The birth measurement the save keeps with the birth data.
    auto* vitals = mGroupPages.value(QString::number(VitalsPart));
    auto* vitalsForm = static_cast<QFormLayout*>(forms[VitalsPart * 2]);
    auto* note = new QLabel(QStringLiteral("The birth weight is kept as the infant's first weight, at the birth moment "
                                           "and outside any admission."),
                            vitals);
    note->setWordWrap(true);
    vitalsForm->addRow(note);
    const std::pair<const char*, const char*> mirrored[] = {
        {"InfantBirthDate", "Date:"}, {"InfantBirthTime", "Time:"}, {"InfantBirthWeight", "Weight (g):"}};
    // Each label follows its box through textChanged, which also fires when code sets the text, so
    // loading a record fills the labels too. The cast is unchecked: these three properties must
    // stay kinds that get a line edit.
    for (const auto& [property, caption] : mirrored) {
        auto* shown = new QLabel(vitals);
        shown->setObjectName(QStringLiteral("lblVitals") + QString::fromLatin1(property));
        vitalsForm->addRow(QString::fromLatin1(caption), shown);
        auto* source = static_cast<QLineEdit*>(control(QString::fromLatin1(property)));
        connect(source, &QLineEdit::textChanged, shown, &QLabel::setText);
    }

    // The pregnancy's fetuses, each with its number within the mother.
    grdFetuses = new QTableWidget(0, 3, this);
    grdFetuses->setObjectName(QStringLiteral("grdFetuses"));
    grdFetuses->setHorizontalHeaderLabels({QStringLiteral("Fetus"), QStringLiteral("Gender"), QStringLiteral("Infant")});
    grdFetuses->horizontalHeader()->setStretchLastSection(true);
    grdFetuses->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Takes the right column of the fetus tab, which its five boxes leave empty.
    forms[FetusPart * 2 + 1]->addRow(QStringLiteral("Fetuses of the pregnancy:"), grdFetuses);
}

// Accepts a property or an alias in any letter case and returns null for an unknown name. Refusals
// may name something without a box, so code handling them tests for null; loops over kRecordFields
// need not, since buildTabs made a box for each row.
QWidget* BirthRecordDialog::control(const QString& property) const {
    QString key = recordPropertyKey(property);
    for (const auto& [alias, name] : kRecordFieldAliases)
        if (key == recordPropertyKey(QString::fromLatin1(alias))) key = recordPropertyKey(QString::fromLatin1(name));
    return mControls.value(key);
}

// The widget's type picks how the text is shown; an unknown property matches no type and nothing
// happens. A check box is ticked by "true" in any letter case or by "1" and cleared by other text,
// so it accepts the flag texts of storedShows.
void BirthRecordDialog::setText(const QString& property, const QString& value) {
    QWidget* input = control(property);
    if (auto* edit = qobject_cast<QLineEdit*>(input)) edit->setText(value);
    else if (auto* note = qobject_cast<QPlainTextEdit*>(input)) note->setPlainText(value);
    else if (auto* combo = qobject_cast<QComboBox*>(input)) ShowStoredInList(combo, value);
    else if (auto* box = qobject_cast<QCheckBox*>(input))
        box->setChecked(value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || value == QLatin1String("1"));
}

// A list answers with its item's data, not its caption, so a delivery method shown as C-section
// gives C. An unknown property gives empty text, just like a blank box.
QString BirthRecordDialog::text(const QString& property) const {
    QWidget* input = control(property);
    if (auto* edit = qobject_cast<QLineEdit*>(input)) return edit->text();
    if (auto* note = qobject_cast<QPlainTextEdit*>(input)) return note->toPlainText();
    if (auto* combo = qobject_cast<QComboBox*>(input)) return combo->currentData().toString();
    if (auto* box = qobject_cast<QCheckBox*>(input)) return box->isChecked() ? QStringLiteral("True") : QStringLiteral("False");
    return {};
}

// Fills only the parts named in groups, so choosing a mother leaves what was typed about the
// infant. A property missing from values reads as an invalid value, which unticks a flag and
// empties a line of text.
void BirthRecordDialog::loadRecord(const QVariantMap& values, const QStringList& groups) {
    for (const RecordField& f : kRecordFields) {
        if (!groups.contains(QString::number(f.group))) continue;
        const QString property = QString::fromLatin1(f.property);
        const QVariant value = values.value(property);
        if (f.kind == FieldKind::Flag) static_cast<QCheckBox*>(control(property))->setChecked(value.toBool());
        else setText(property, shownRecordText(value, f.kind));
    }
}

// Gives the text each box would show for these values, in the forms text() uses: codes for lists,
// True or False for flags. Both have to change together, or a box the user never touched could
// pass for a changed one.
BoxesAsRead::Stored BirthRecordDialog::storedShows(const QVariantMap& values) const {
    BoxesAsRead::Stored shows;
    for (const RecordField& f : kRecordFields) {
        const QString property = QString::fromLatin1(f.property);
        const QVariant value = values.value(property);
        shows.emplace_back(control(property), f.kind == FieldKind::Flag
                                                  ? (value.toBool() ? QStringLiteral("True") : QStringLiteral("False"))
                                                  : shownRecordText(value, f.kind));
    }
    return shows;
}

// Counterpart of loadRecord for a new mother or pregnancy. Lists return to their first item, which
// is blank for the blood type, Rh, EDC basis and staff lists in the parts cleared this way.
void BirthRecordDialog::clearGroups(const QStringList& groups) {
    for (const RecordField& f : kRecordFields) {
        if (!groups.contains(QString::number(f.group))) continue;
        const QString property = QString::fromLatin1(f.property);
        if (f.kind == FieldKind::Flag) static_cast<QCheckBox*>(control(property))->setChecked(false);
        else if (auto* combo = qobject_cast<QComboBox*>(control(property))) combo->setCurrentIndex(0);
        else setText(property, QString());
    }
}

// The parts the save writes are open; the others show what is stored.
void BirthRecordDialog::enableGroups() {
    // Data 0 marks the items New mother and New pregnancy. While editing, both flags are false
    // even for an infant without a stored mother.
    const bool newMother = !mEdit && cboMother->currentData().toInt() == 0;
    const bool newPregnancy = !mEdit && cboPregnancy->currentData().toDouble() == 0;
    for (int group = 0; group < int(std::size(kRecordPartCaptions)); ++group) {
        // A stored infant has its parts open except billing and admission. A new one has infant,
        // birth, fetus, billing and admission open; the mother's part opens only with New mother,
        // and the shared pregnancy parts only with New pregnancy. Vitals has no boxes in the
        // table, so its value changes nothing in the loop below.
        bool open = true;
        if (group == VitalsPart) open = true;
        else if (mEdit) open = group != BillingPart && group != AdmissionPart;
        else if (group == MotherPart) open = newMother;
        else if (std::find(std::begin(kPregnancyParts), std::end(kPregnancyParts), RecordPart(group)) !=
                 std::end(kPregnancyParts))
            open = newPregnancy;
        for (const RecordField& f : kRecordFields)
            if (f.group == group) control(QString::fromLatin1(f.property))->setEnabled(open);
    }
    // An infant's own stored mother and pregnancy stay its own.
    cboMother->setEnabled(!mEdit);
    // A new mother can only have a new pregnancy, so this list stays locked until a stored mother
    // is chosen.
    cboPregnancy->setEnabled(!mEdit && !newMother);
}

// Lists only mothers who have an infant under gOrgID, because a mother's stored values are later
// read through one of her infants. The item data is the MotherID, with 0 kept for a new mother.
void BirthRecordDialog::fillMothers() {
    cboMother->clear();
    cboMother->addItem(QStringLiteral("New mother"), 0);
    const PgResult mothers = DE1().CNN1.exec(
        QStringLiteral("select MotherID, concat_ws(', ', CurrentLastName, CurrentFirstName), MedicalRecordNumber "
                       "from Mothers m where OrgID = $1 and exists (select 1 from Infants i where i.OrgID = m.OrgID "
                       "and i.MotherID = m.MotherID) order by 2, 1"),
        {gOrgID});
    for (int row = 0; row < mothers.rows(); ++row) {
        QString caption = mothers.text(row, 1);
        if (!mothers.text(row, 2).trimmed().isEmpty()) caption += QStringLiteral(" (MRN ") + mothers.text(row, 2) + u')';
        cboMother->addItem(caption, mothers.value(row, 0).toInt());
    }
}

// The left join keeps fetuses that have no infant row; their last column is empty text. The key as
// second sort column keeps the order steady where numbers repeat.
PgResult BirthRecordDialog::readFetuses(double pregnancy) const {
    return DE1().CNN1.exec(
        QStringLiteral("select f.FetusIDWithinMother, f.GenderCodeID, concat_ws(' ', i.FirstName, i.LastName) "
                       "from Fetuses f left join Infants i on i.OrgID = f.OrgID and i.FetusID = f.FetusID "
                       "where f.OrgID = $1 and f.PregnancyID = $2 order by 1, f.FetusID"),
        {gOrgID, pregnancy});
}

void BirthRecordDialog::showFetuses(const PgResult& fetuses) {
    // Emptying the grid first means that the empty result passed for no pregnancy leaves no
    // fetuses of the earlier choice behind.
    grdFetuses->setRowCount(0);
    if (!fetuses) return;
    grdFetuses->setRowCount(fetuses.rows());
    for (int row = 0; row < fetuses.rows(); ++row)
        for (int col = 0; col < 3; ++col) grdFetuses->setItem(row, col, new QTableWidgetItem(fetuses.text(row, col)));
}

void BirthRecordDialog::Form_Load() {
    RunGuarded(objectName(), QStringLiteral("Form_Load"), [&] {
        mEdit = true;
        mInfantId = static_cast<std::int32_t>(gCurrentPatientID);
        const PgResult keys = DE1().CNN1.exec(
            QStringLiteral("select MotherID, PregnancyID, concat_ws(' ', FirstName, LastName), MedicalRecordNumber "
                           "from Infants where OrgID = $1 and PatientID = $2"),
            {gOrgID, mInfantId});
        // Without a row for the infant both keys become 0, which also skips the fetus query
        // further down.
        mMotherId = keys.rows() ? keys.value(0, 0).toInt() : 0;
        mPregnancyId = keys.rows() ? keys.value(0, 1).toDouble() : 0;
        lblInfant->setText(keys.rows() ? QStringLiteral("%1 (MRN %2)").arg(keys.text(0, 2), keys.text(0, 3)) : QString());
        cboMother->clear();
        cboMother->addItem(mMotherId ? QStringLiteral("Mother %1").arg(mMotherId) : QString(), mMotherId);
        cboPregnancy->clear();
        cboPregnancy->addItem(mPregnancyId ? QStringLiteral("Pregnancy %1").arg(NumberText(mPregnancyId)) : QString(), mPregnancyId);

        QVariantMap values;
        const BirthRecordEntries refused = requiredBirthRecordOperations().retrieve(mInfantId, values);
        if (!refused.empty()) {
            // A record that cannot be read cannot be saved over.
            showRefusals(refused);
            cmdSave->setEnabled(false);
        }
        QStringList all;
        for (int group = 0; group < int(std::size(kRecordPartCaptions)); ++group) all << QString::number(group);
        loadRecord(values, all);
        mRead.clear();
        // This is the baseline by which cmdSave_Click later tells the user's changes from those
        // made elsewhere, so it has to come from the same values that filled the boxes.
        mRead.read(storedShows(values));
        enableGroups();
        showFetuses(mPregnancyId == 0 ? PgResult() : readFetuses(mPregnancyId));
        // This can only take Save away: a button disabled after a refused read stays disabled
        // whatever the access level.
        if (!WritesAtHandedLevel(*this)) cmdSave->setEnabled(false);
    });
}

// Prepares the dialog for an infant not yet stored. The save calls admit inside its own
// transaction, and sent carries an unanswered save from one dialog to the next: passing the object
// from LostNewInfant() lets a later dialog settle it, and only that object is written to the file.
void BirthRecordDialog::StartNewInfant(const BirthRecordStart& start, AdmitNewInfant admit,
                                       std::shared_ptr<SentNewInfant> sent) {
    RunGuarded(objectName(), QStringLiteral("StartNewInfant"), [&] {
        mEdit = false;
        mInfantId = 0;
        mAdmit = std::move(admit);
        mWorkingDate = start.workingDate;
        mWorkingTime = start.workingTime;
        // A caller that passes nothing gets a record of its own, since cmdSave_Click dereferences
        // mSent for a new infant.
        mSent = sent ? std::move(sent) : std::make_shared<SentNewInfant>();
        lblInfant->setText(QStringLiteral("New infant"));
        fillMothers();
        cboMother->setCurrentIndex(0);
        // Called directly because setCurrentIndex sends no activated signal. It clears the
        // mother's and pregnancy's parts, resets the pregnancy list and settles which parts are
        // open.
        cboMother_Change();
        setText(QStringLiteral("InfantLastName"), start.lastName);
        setText(QStringLiteral("InfantFirstName"), start.firstName);
        setText(QStringLiteral("InfantMiddleName"), start.middleName);
        setText(QStringLiteral("InfantMRN"), start.medicalRecordNumber);
        setText(QStringLiteral("InfantBirthDate"), shownRecordText(start.birthDate, FieldKind::Date));
        setText(QStringLiteral("InfantBirthTime"), shownRecordText(start.birthTime, FieldKind::Time));
        setText(QStringLiteral("InfantBirthWeight"), shownRecordText(start.birthWeight, FieldKind::Text));
        static_cast<QCheckBox*>(control(QStringLiteral("InfantShowMonitorsInterface")))->setChecked(true);
    });
}

void BirthRecordDialog::cboMother_Change() {
    RunGuarded(objectName(), QStringLiteral("cboMother_Change"), [&] {
        // The list already stands on the new mother while mMotherId still holds the one shown
        // before. It changes only after the reads, so the catch block can find the old item by it.
        const std::int32_t mother = cboMother->currentData().toInt();
        // The mother's pregnancies and stored values are read before anything
        // changes: a failed read leaves the mother shown before chosen.
        std::vector<std::pair<QString, double>> listed;
        QVariantMap values;
        try {
            if (mother != 0) {
                const PgResult pregnancies = DE1().CNN1.exec(
                    QStringLiteral("select p.PregnancyID, p.AssignedEDC, (select string_agg(concat_ws(' ', i.FirstName, "
                                   "i.LastName), ', ' order by i.PatientID) from Infants i where i.OrgID = p.OrgID and "
                                   "i.PregnancyID = p.PregnancyID) from Pregnancies p where p.OrgID = $1 and "
                                   "p.MotherID = $2 and exists (select 1 from Infants i where i.OrgID = p.OrgID and "
                                   "i.PregnancyID = p.PregnancyID) order by p.PregnancyID"),
                    {gOrgID, mother});
                for (int row = 0; row < pregnancies.rows(); ++row) {
                    const QVariant edc = pregnancies.value(row, 1);
                    QString caption = QStringLiteral("Pregnancy %1").arg(pregnancies.text(row, 0));
                    // Pregnancy 12 with an EDC of 3 May 2021 reads "Pregnancy 12, EDC 05/03/2021:
                    // " followed by its infants' names; without a date the EDC piece is left out.
                    if (!edc.isNull()) caption += QStringLiteral(", EDC ") + shownRecordText(edc, FieldKind::Date);
                    caption += QStringLiteral(": ") + pregnancies.text(row, 2);
                    listed.emplace_back(caption, pregnancies.value(row, 0).toDouble());
                }
                // The mother's stored values, as her latest infant's record holds them.
                const PgResult sibling = DE1().CNN1.exec(
                    QStringLiteral("select PatientID from Infants where OrgID = $1 and MotherID = $2 "
                                   "order by PatientID desc limit 1"),
                    {gOrgID, mother});
                // Records are read by infant, not by mother, so her infant with the highest
                // PatientID supplies the values. Only the mother's part of them is shown below.
                if (sibling.rows()) requiredBirthRecordOperations().retrieve(sibling.value(0, 0).toInt(), values);
            }
        } catch (...) {
            for (int i = 0; i < cboMother->count(); ++i)
                if (cboMother->itemData(i).toInt() == mMotherId) cboMother->setCurrentIndex(i);
            throw;
        }
        mMotherId = mother;
        cboPregnancy->clear();
        cboPregnancy->addItem(QStringLiteral("New pregnancy"), 0.0);
        for (const auto& [caption, id] : listed) cboPregnancy->addItem(caption, id);
        if (mother != 0) loadRecord(values, {QString::number(MotherPart)});
        else clearGroups({QString::number(MotherPart)});
        cboPregnancy->setCurrentIndex(0);
        // New pregnancy has data 0, so the handler runs no query here. The call clears the
        // pregnancy parts left from the earlier choice and opens or locks the parts to suit the
        // new mother.
        cboPregnancy_Change();
    });
}

void BirthRecordDialog::cboPregnancy_Change() {
    RunGuarded(objectName(), QStringLiteral("cboPregnancy_Change"), [&] {
        const double pregnancy = cboPregnancy->currentData().toDouble();
        QStringList groups;
        for (RecordPart g : kPregnancyParts) groups << QString::number(g);
        // The pregnancy's stored values and fetuses are read before anything
        // changes: a failed read leaves the pregnancy shown before chosen.
        QVariantMap values;
        PgResult fetuses;
        try {
            if (pregnancy != 0) {
                // The pregnancy's stored values, as an infant of it holds them.
                const PgResult sibling = DE1().CNN1.exec(
                    QStringLiteral("select PatientID from Infants where OrgID = $1 and PregnancyID = $2 "
                                   "order by PatientID desc limit 1"),
                    {gOrgID, pregnancy});
                if (sibling.rows()) requiredBirthRecordOperations().retrieve(sibling.value(0, 0).toInt(), values);
                fetuses = readFetuses(pregnancy);
            }
        } catch (...) {
            for (int i = 0; i < cboPregnancy->count(); ++i)
                if (cboPregnancy->itemData(i).toDouble() == mPregnancyId) cboPregnancy->setCurrentIndex(i);
            throw;
        }
        mPregnancyId = pregnancy;
        // The values belong to one infant of the pregnancy, but only the shared parts are shown;
        // the name and birth data typed for the new infant stay.
        if (pregnancy != 0) loadRecord(values, groups);
        else clearGroups(groups);
        enableGroups();
        showFetuses(fetuses);
    });
}

// Gathers every box in the table, disabled ones included. Flags go in as booleans and the rest as
// text, a list giving its code and a blank box empty text.
QVariantMap BirthRecordDialog::properties() const {
    QVariantMap values;
    for (const RecordField& f : kRecordFields) {
        // A stored mother's values go too: a new pregnancy copies her names.
        const QString property = QString::fromLatin1(f.property);
        if (f.kind == FieldKind::Flag) values.insert(property, static_cast<QCheckBox*>(control(property))->isChecked());
        else values.insert(property, text(property));
    }
    values.insert(QStringLiteral("UpdatedBy"), gUserID);
    return values;
}

// An empty list clears and hides the grid without a message, which cmdSave_Click uses at the start
// of a press. Otherwise the message comes last, when the grid and the focus are already set.
void BirthRecordDialog::showRefusals(const BirthRecordEntries& entries) {
    mRefusals = entries;
    grdErrors->setRowCount(int(entries.size()));
    QStringList lines;
    for (int row = 0; row < int(entries.size()); ++row) {
        // Each box by its label, as the user sees it; a refusal of no box by its message alone.
        const QString label = refusalLabel(entries[row].field);
        grdErrors->setItem(row, 0, new QTableWidgetItem(label));
        grdErrors->setItem(row, 1, new QTableWidgetItem(entries[row].message));
        lines << (label.isEmpty() ? entries[row].message : label + QStringLiteral(": ") + entries[row].message);
    }
    grdErrors->setVisible(!entries.empty());
    if (entries.empty()) return;
    // The first refused field is brought forward.
    for (const BirthRecordEntry& entry : entries) {
        // An entry such as Admission names no box and is skipped, so the focus goes to the first
        // entry that has one; the message still lists them all.
        QWidget* input = control(entry.field);
        if (!input) continue;
        tabRecord->setCurrentWidget(mGroupPages.value(mGroupOf.value(input->objectName().mid(3).toLower())));
        input->setFocus();
        break;
    }
    MsgBox(QStringLiteral("The birth record was not saved:\r\n\r\n") + lines.join(QStringLiteral("\r\n")), vbOKOnly,
           QStringLiteral("Error Message"));
}

namespace {
// One object serves the whole program. Its content is replaced but the object never is, because
// dialogs share the pointer and KeepLostNewInfant recognises it by address.
const std::shared_ptr<SentNewInfant>& heldLostNewInfant() {
    static const std::shared_ptr<SentNewInfant> held = std::make_shared<SentNewInfant>();
    return held;
}

// Where the workstation keeps its lost new infant past the program's end: a
// file in its data folder for each database (by its server and name).
QString lostNewInfantFile() {
    const Connection& cn = DE1().CNN1;
    // Without an open connection the database, and so the file, is unknown; callers take the empty
    // name as nothing to read, write or remove.
    if (!cn.isOpen()) return {};
    const ConnectionParams& p = cn.params();
    const QByteArray database = QStringLiteral("%1:%2/%3").arg(p.host).arg(p.port).arg(p.database).toUtf8();
    // A host or database name may hold characters that a file name cannot, so a digest stands in
    // for them. Its first 16 hexadecimal digits, 64 bits, keep the files of different databases
    // apart in practice.
    const QString name = QString::fromLatin1(QCryptographicHash::hash(database, QCryptographicHash::Sha256).toHex().left(16));
    return QDir(WorkstationConfig::Folder()).filePath(QStringLiteral("LostNewInfant-%1.ini").arg(name));
}

// Changes sent only when the file names a transaction, by mark or by xid, and a positive patient
// key; without these there is nothing to ask the server about.
void readLostNewInfant(SentNewInfant& sent) {
    const QString file = lostNewInfantFile();
    if (file.isEmpty() || !QFileInfo::exists(file)) return;
    const QSettings kept(file, QSettings::IniFormat);
    const QString mark = kept.value(QStringLiteral("Mark")).toString();
    const QString xid = kept.value(QStringLiteral("Transaction")).toString();
    const std::int32_t infantId = kept.value(QStringLiteral("PatientID")).toInt();
    if ((mark.isEmpty() && xid.isEmpty()) || infantId <= 0) return;
    auto commit = std::make_shared<LostCommit>();
    commit->mark = mark;
    commit->xid = xid;
    commit->server = kept.value(QStringLiteral("Server")).toString();
    commit->lsn = kept.value(QStringLiteral("Position")).toString();
    commit->started = kept.value(QStringLiteral("ServerStarted")).toString();
    commit->written = kept.value(QStringLiteral("Tables")).toStringList();
    // Without its moment a save counts as older than its mark is kept.
    commit->saved = QDateTime::fromString(kept.value(QStringLiteral("Saved")).toString(), Qt::ISODateWithMs);
    // A number outside the enumerators is ignored, and the commit keeps the outcome it was created
    // with.
    const int outcome = kept.value(QStringLiteral("Outcome")).toInt();
    if (outcome >= int(LostCommit::Outcome::Unknown) && outcome <= int(LostCommit::Outcome::Unlearnable))
        commit->outcome = LostCommit::Outcome(outcome);
    sent = {commit,
            infantId,
            kept.value(QStringLiteral("AdmitID")).toInt(),
            kept.value(QStringLiteral("Name")).toString(),
            kept.value(QStringLiteral("MedicalRecordNumber")).toString(),
            QDate::fromString(kept.value(QStringLiteral("AdmitDate")).toString(), Qt::ISODate),
            QTime::fromString(kept.value(QStringLiteral("AdmitTime")).toString(), Qt::ISODate),
            holdLostCommit(commit)};
}
} // namespace

// The file is read only while no commit is held in memory, so what this run has learnt is not
// replaced by an older copy.
std::shared_ptr<SentNewInfant> LostNewInfant() {
    const std::shared_ptr<SentNewInfant>& held = heldLostNewInfant();
    // One left by an earlier program on this data folder.
    if (!held->commit) readLostNewInfant(*held);
    return held;
}

// Runs at the end of a Save press. A dialog with a record of its own stops at the first test, so
// only the shared record touches the file. An empty commit means that nothing is left to settle,
// and the file is removed.
void KeepLostNewInfant(const std::shared_ptr<SentNewInfant>& sent) {
    if (sent != heldLostNewInfant()) return;
    const QString file = lostNewInfantFile();
    if (file.isEmpty()) return;
    if (!sent->commit) {
        QFile::remove(file);
        return;
    }
    QDir().mkpath(QFileInfo(file).absolutePath());
    // Keys and date forms here have to match readLostNewInfant. The values are written to disk at
    // the latest when this object is destroyed at the end of the function.
    QSettings kept(file, QSettings::IniFormat);
    kept.clear();
    // What another screen's write has learnt of it meanwhile is kept too.
    kept.setValue(QStringLiteral("Outcome"), int(sent->commit->outcome));
    kept.setValue(QStringLiteral("Mark"), sent->commit->mark);
    kept.setValue(QStringLiteral("Transaction"), sent->commit->xid);
    kept.setValue(QStringLiteral("Server"), sent->commit->server);
    kept.setValue(QStringLiteral("Position"), sent->commit->lsn);
    kept.setValue(QStringLiteral("ServerStarted"), sent->commit->started);
    kept.setValue(QStringLiteral("Tables"), sent->commit->written);
    // Kept in UTC with milliseconds, so the moment reads back the same even if the workstation's
    // time zone has changed.
    kept.setValue(QStringLiteral("Saved"), sent->commit->saved.toUTC().toString(Qt::ISODateWithMs));
    kept.setValue(QStringLiteral("PatientID"), sent->infantId);
    kept.setValue(QStringLiteral("AdmitID"), sent->admitId);
    kept.setValue(QStringLiteral("Name"), sent->name);
    kept.setValue(QStringLiteral("MedicalRecordNumber"), sent->medicalRecordNumber);
    kept.setValue(QStringLiteral("AdmitDate"), sent->admitDate.toString(Qt::ISODate));
    kept.setValue(QStringLiteral("AdmitTime"), sent->admitTime.toString(Qt::ISODate));
}

// Empties the shared object in place, so a dialog holding the pointer sees that nothing is
// pending. The file must go too, or the next LostNewInfant would read it back.
void ForgetLostNewInfant() {
    *heldLostNewInfant() = {};
    if (const QString file = lostNewInfantFile(); !file.isEmpty()) QFile::remove(file);
}

const QString kSaveTypedInfantQuestion =
    QStringLiteral("\r\n\r\nSave the infant typed as a new infant now?  Yes saves it under a new key.  No saves "
                   "nothing: the screen stays open, to change or cancel.");

// A blank record number is told as "no record number", while " 123 " becomes "record number 123".
// The patient key is the one the lost save used, so it is the infant's key if that save went
// through.
QString NewInfantMayBeStoredText(const SentNewInfant& sent) {
    const QString number = sent.medicalRecordNumber.trimmed().isEmpty()
                               ? QStringLiteral("no record number")
                               : QStringLiteral("record number ") + sent.medicalRecordNumber.trimmed();
    return QStringLiteral("The infant %1 (%2, patient key %3) may already be stored: the connection to the database "
                          "server broke while it was being saved, and the server could not tell whether it was.  "
                          "Look for the infant on the patient list before you enter it again.")
        .arg(sent.name.trimmed(), number)
        .arg(sent.infantId);
}

// A press runs in a fixed order: access, typed texts, an unsettled earlier save, the transaction,
// then the messages. A refusal at one stage ends the press with the dialog open; accept is reached
// only after a commit or when the earlier save proves to be stored.
void BirthRecordDialog::cmdSave_Click() {
    RunGuarded(objectName(), QStringLiteral("cmdSave_Click"), [&] {
        if (!MayWrite(*this)) return;
        // However the press ends, the workstation keeps what is left to settle.
        const auto keep = qScopeGuard([this] { KeepLostNewInfant(mSent); });
        const BirthRecordOperations& ops = requiredBirthRecordOperations();
        // The refusals of an earlier press are no longer true of what is typed
        // now; a save that fails as a whole (a lost server) leaves none behind.
        showRefusals({});
        // Both checks run before the request is built, because typedMomentsRead rewrites boxes
        // whose text goes into it.
        if (!typedMomentsRead(*this, tabRecord)) return;
        if (!typedWholeNumbersRead(*this, tabRecord)) return;
        BirthRecordSaveRequest request;
        request.properties = properties();
        request.edit = mEdit;
        request.infantId = mInfantId;
        // A key of 0 in a list stands for a new mother or pregnancy. Flag and key are taken from
        // the same item, so they agree in the request.
        request.newMother = cboMother->currentData().toInt() == 0;
        request.newPregnancy = cboPregnancy->currentData().toDouble() == 0;
        request.motherId = cboMother->currentData().toInt();
        request.pregnancyId = cboPregnancy->currentData().toDouble();

        // The last Save's new infant, whose COMMIT's answer was lost: its
        // transaction tells whether it is stored. Stored, the save is done and
        // nothing is written twice; undone, it is written again with new keys.
        if (!mEdit && mSent->commit) {
            // Only Stored ends the press as a success. When the server cannot tell, the user
            // decides, with No preselected; an answer other than Yes leaves mSent filled, so the
            // next press asks again.
            const LostCommit::Outcome outcome = learnOutcome(DE1().CNN1, mSent->commit);
            // The server could not tell: the infant is never written again untold.
            if (outcome == LostCommit::Outcome::Unlearnable &&
                MsgBox(NewInfantMayBeStoredText(*mSent) + kSaveTypedInfantQuestion, vbYesNo + vbQuestion + vbDefaultButton2,
                       windowTitle()) != vbYes)
                return;
            // The shared record is emptied once the matter is settled, so the file is removed at
            // the end of the press unless this press loses a commit itself. The copy still has the
            // keys needed below.
            const SentNewInfant sent = std::exchange(*mSent, {});
            if (outcome == LostCommit::Outcome::Stored) {
                mInfantId = sent.infantId;
                mAdmitId = sent.admitId;
                mRefusals.clear();
                accept();
                return;
            }
        }

        // The new infant and its admission are one change: both or neither. The
        // refusals are shown once the transaction has ended.
        std::int32_t infantId = mInfantId;
        // Both keys stay in locals until the commit has succeeded. After a refused or failed save
        // mInfantId is still 0 for a new infant, and the next press starts again as a new infant.
        std::int32_t admitId = 0;
        bool changedMeanwhile = false;
        // The infant merged away or deleted at another workstation meanwhile.
        QString gone;
        // Leaving the lambda ends the transaction before a message box opens, so no row stays
        // locked while the user reads. The returned entries, gone and changedMeanwhile carry the
        // reason out; the paths that set them return without reaching commit.
        const BirthRecordEntries refused = [&]() -> BirthRecordEntries {
            TransactionScope transaction(DE1().CNN1, QStringLiteral("birth_record_entry"));
            if (mEdit) {
                // The stored record as it is now, its rows held until the save ends:
                // what the user left takes the stored value, and a value the user
                // changed that another workstation changed meanwhile refuses.
                try {
                    // The lock comes before the read, or another workstation could change the
                    // values between the two. Only ChangedElsewhere becomes a message of its own;
                    // other errors go on up.
                    LockInfantRows(DE1().CNN1, gOrgID, mInfantId, true);
                } catch (const RuntimeError& e) {
                    if (e.number() != dberr::ChangedElsewhere) throw;
                    gone = e.description();
                    return {};
                }
                QVariantMap now;
                if (BirthRecordEntries unread = ops.retrieve(mInfantId, now); !unread.empty()) return unread;
                const auto show = [this](QWidget* box, const QString& text) { setText(box->objectName().mid(3), text); };
                // Say the birth weight was read as 3200 and another workstation has since saved
                // 3250. If the user left the box alone, it takes 3250 and the save goes on; if the
                // user typed 3100, the save stops here with nothing written.
                if (!mRead.takeStoredNow(storedShows(now), show)) {
                    changedMeanwhile = true;
                    return {};
                }
                // Gathered again because the step above may have put newer stored values into the
                // boxes; the map built before the transaction would write the old ones back.
                request.properties = properties();
                // A number left as read is saved as it is stored, whatever digits its text could not carry.
                for (const RecordField& f : kRecordFields) {
                    const QString property = QString::fromLatin1(f.property);
                    if ((f.kind == FieldKind::Number || f.kind == FieldKind::Whole) &&
                        !mRead.userChanged(control(property)))
                        request.properties.remove(property);
                }
            }
            BirthRecordEntries entries = ops.save(request, infantId);
            if (!entries.empty()) return entries;
            // Only a new infant with an admit function is admitted here, and the call needs the
            // key that the save has put into infantId.
            if (!mEdit && mAdmit) {
                try {
                    admitId = mAdmit(infantId);
                } catch (const RuntimeError& e) {
                    if (e.number() != kStayRefused) throw;
                    // Admission matches no box, so showRefusals lists this message without a label
                    // and moves no focus. Returning here also gives up the infant just saved,
                    // since the commit is not reached.
                    return {{QStringLiteral("Admission"), e.description()}};
                }
            }
            // A lost commit of an earlier transaction may still be on record. Remembering it now
            // lets the handler below tell a loss of this COMMIT from that one.
            const std::shared_ptr<LostCommit> earlier = lastLostCommit(DE1().CNN1);
            try {
                transaction.commit();
            } catch (const RuntimeError& e) {
                // The COMMIT went out and its answer was lost with the server:
                // the next press asks its transaction.
                const std::shared_ptr<LostCommit> lost = lastLostCommit(DE1().CNN1);
                // Only a new infant is noted, because saving it again would make a second one,
                // while an edit goes to the same infant's rows again. The other tests leave out
                // errors that did not lose this COMMIT.
                if (!mEdit && e.number() == dberr::ConnectionFailed && lost && lost != earlier)
                    *mSent = {lost, infantId, admitId,
                              text(QStringLiteral("InfantLastName")) + QStringLiteral(", ") +
                                  text(QStringLiteral("InfantFirstName")),
                              text(QStringLiteral("InfantMRN")), mWorkingDate, mWorkingTime, holdLostCommit(lost)};
                // The error still goes up, so accept is not reached and the dialog stays open; the
                // next press then finds mSent filled and settles it first.
                throw;
            }
            return {};
        }();
        if (!gone.isEmpty()) {
            MsgBox(gone, vbOKOnly, QStringLiteral("Error Message"));
            return;
        }
        if (changedMeanwhile) {
            MsgBox(kChangedMeanwhileText, vbOKOnly, QStringLiteral("Error Message"));
            return;
        }
        if (!refused.empty()) {
            showRefusals(refused);
            return;
        }
        // Set only after the commit has gone through, so these members never name an infant or
        // admission whose save was refused.
        mInfantId = infantId;
        mAdmitId = admitId;
        mRefusals.clear();
        accept();
    });
}

// Writes nothing and does not ask about typed values. An unsettled commit stays in mSent and, for
// the shared record, in the file, where a later dialog can settle it.
void BirthRecordDialog::cmdCancel_Click() { reject(); }

} // namespace tavrel
