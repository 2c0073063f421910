/*
 * Puts one staged lab result into the hidden screen of its lab table. PlacementFor looks the
 * screen name up in a route table and returns the function for it; the transfer then stamps the
 * screen, calls that function and, if it gives true, keeps the comment with
 * RecordObservationComment. The placement functions share the Observation, whose comment and
 * notPlaced they change, and the interface error globals, through which a screen reports a
 * failure. A refusal here rolls the transfer back and releases its screens, so after a false
 * nothing may use the screen or its controls again.
 */
#include "inbound/LabObservationPlacement.h"

#include "core/CodeKeys.h"

#include "core/DataBoundControls.h"
#include "core/Globals.h"
#include "core/modStringFunctions.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/Recordset.h"
#include "data/modDBFunctions.h"
#include "inbound/LabControlAccess.h"
#include "inbound/LabTransfer.h"
#include "inbound/StagedValues.h"
#include "inbound/modInterfaceFunctions.h"
#include "labs/DataMomentBox.h"
#include "labs/frmDrugScreen.h"
#include "labs/frmMedLevel.h"
#include "labs/frmSpecialExam.h"

#include <QRadioButton>

#include <QLineEdit>

namespace tavrel {

namespace {

const QString kModule = QStringLiteral("modInterfaceLabs");
const QString kProcedure = QStringLiteral("Process_Lab_Observation");
const QString kCrLf = QStringLiteral("\r\n");
constexpr QChar kSpecimenSeparator(0x00B6);

// A refusal of a placement rule: rolled back, then shown.
bool failed(const QString& message) {
    RollbackTrans();
    HL7ProcessingError(message, 0, kModule, kProcedure, gMessageControlID);
    return false;
}

// Keeps a result its control did not take. An empty comment becomes "VALUE: 12" and a line end;
// the comment "late" becomes "late VALUE: 12" and a line end.
void valueComment(Observation& obs) {
    obs.comment = (obs.comment.trimmed().isEmpty() ? QStringLiteral("VALUE: ") + obs.result
                                                   : obs.comment + QStringLiteral(" VALUE: ") + obs.result) +
                  kCrLf;
}

// The screen's control of the column; a translation naming a field the screen
// lacks refuses the specimen (rolled back, shown) and gives nullptr.
QWidget* requiredControl(QWidget* screen, const Observation& obs, const QString& column) {
    // On null the rollback has already released the screen, so callers return false at once
    // without using it.
    QWidget* control = FindControl(screen, column);
    if (!control)
        failed(QStringLiteral("HIS CODE: ") + obs.hisCode + kCrLf + QStringLiteral("The lab screen ") + gCurrentLabTable +
               QStringLiteral(" has no field ") + column +
               QStringLiteral(".  Correct the lab translation of this code, then transfer the lab again."));
    return control;
}

// A value the numeric controls must see: a number, or a number the reader
// does not take, which they refuse.
bool numericLike(const QString& text) { return InterfaceNumber(text) || IsNumberNotRead(text); }

// For children the placement cannot do without. A missing one is thrown, not refused, and ends in
// the fatal report of Process_Lab_Observation, so the pointer returned is never null.
template <typename W>
W* named(QWidget* screen, const char* name) {
    W* control = screen->findChild<W*>(QString::fromLatin1(name));
    if (!control)
        throw RuntimeError(91, QStringLiteral("The screen has no control ") + QString::fromLatin1(name) + QLatin1Char('.'),
                           screen->objectName());
    return control;
}

// The NursingFlowSheetCodeID of a code of that type, as text; empty when none.
QString flowSheetCode(const QString& codeType, const QString& code) {
    // In the order by, the comparison with the staged text gives true or false, and descending
    // puts true first; the lowest id settles what is still equal.
    Recordset found;
    found.setActiveConnection(&DE1().CNN1);
    found.setLockType(adLockReadOnly);
    // The staged code is found whatever blanks surround it or its letter case; a code stored as
    // staged before one that only shares its key.
    found.Open(QStringLiteral("select NursingFlowSheetCodeID from NursingFlowSheetCodes where CodeType = $1 and ") +
                   SameCodeKey(QStringLiteral("Code"), 2) +
                   QStringLiteral(" order by Code::text = $2 desc, NursingFlowSheetCodeID limit 1"),
               {codeType, code});
    // No matching row gives an empty text, which the callers take as an unknown code.
    const QString id = found.eof() ? QString() : NullToString(found[QStringLiteral("NursingFlowSheetCodeID")].Value());
    found.Close();
    return id;
}

// Serves the screens whose LabName is itself a column name. A value the control left out still
// counts as success, as it is kept in the comment.
bool genericPlacement(QWidget* screen, Observation& obs) {
    QWidget* field = requiredControl(screen, obs, obs.name);
    if (!field) return false;
    if (!Set_Value(field, obs.result, obs.allowOverwrite, obs.notPlaced)) return false;
    if (obs.notPlaced) valueComment(obs);
    return true;
}

// Goes three ways: the name type is translated into a code for InternalType, the box txtBaseValue
// gets magnitude and sign apart, and other names are placed like those of a plain screen.
bool bloodGasPlacement(QWidget* screen, Observation& obs) {
    if (obs.name.toLower() == QLatin1String("type")) {
        QWidget* field = requiredControl(screen, obs, QStringLiteral("InternalType"));
        if (!field) return false;
        const QString code = flowSheetCode(QStringLiteral("BloodGasType"), obs.result);
        // A type without a code never reaches Set_Value; it goes the way of a value that was not
        // placed.
        if (code.isEmpty()) obs.notPlaced = true;
        else if (!Set_Value(field, code, obs.allowOverwrite, obs.notPlaced)) return false;
        if (obs.notPlaced) {
            valueComment(obs);
            // Empties the list, so that a type from an existing entry does not stand beside the
            // comment about the new one.
            named<DataCombo>(screen, "cmbType")->setBoundText(QVariant());
        }
        return true;
    }
    QWidget* field = requiredControl(screen, obs, obs.name);
    if (!field) return false;
    // The object name of the control found is compared, not the LabName, because the LabName is
    // matched to a control by its DataField.
    if (field->objectName().toLower() != QLatin1String("txtbasevalue")) return genericPlacement(screen, obs);

    // The base excess: its magnitude in the value, its sign in the list beside it.
    const std::optional<double> number = InterfaceNumber(obs.result);
    if (IsNumberNotRead(obs.result)) {
        bool ignored = false;
        return Set_Value(field, obs.result, obs.allowOverwrite, ignored);   // refused there, by name
    }
    if (number) {
        bool ignored = false;
        // The sign is cut from the text, so the digits go on unchanged: -3.2 puts 3.2 into the
        // value and - into cmbBase, while +3.2 and 3.2 both give 3.2 and +.
        QString magnitude = obs.result.trimmed();
        if (magnitude.startsWith(QLatin1Char('-')) || magnitude.startsWith(QLatin1Char('+'))) magnitude.remove(0, 1);
        if (!Set_Value(field, magnitude, obs.allowOverwrite, ignored)) return false;
    } else {
        obs.notPlaced = true;
    }
    auto* sign = named<DataCombo>(screen, "cmbBase");
    // notPlaced arrives false and is set above only when there is no number, so the branches below
    // may read *number.
    if (obs.notPlaced) {
        sign->setText(QStringLiteral(" "));
        named<DataTextBox>(screen, "txtBaseValue")->setText(QString());
        obs.comment = obs.comment.trimmed().isEmpty() ? QStringLiteral("VALUE: ") + obs.result
                                                      : obs.comment + QStringLiteral(" VALUE: ") + obs.result;
    } else if (*number > 0) {
        sign->setText(QStringLiteral("+"));
    } else if (*number < 0) {
        sign->setText(QStringLiteral("-"));
    }
    return true;
}

// glucose and accuglucose share the column Glucose and are told apart only by the method in
// cmbType, so value and method have to change together.
bool neoProfilePlacement(QWidget* screen, Observation& obs) {
    const QString lower = obs.name.toLower();
    if (lower != QLatin1String("glucose") && lower != QLatin1String("accuglucose")) return genericPlacement(screen, obs);
    QWidget* field = requiredControl(screen, obs, QStringLiteral("Glucose"));
    if (!field) return false;
    if (!Set_Value(field, obs.result, obs.allowOverwrite, obs.notPlaced)) return false;
    auto* method = named<DataCombo>(screen, "cmbType");
    if (obs.notPlaced) {
        valueComment(obs);
        method->setBoundText(QVariant());
    } else if (!obs.result.trimmed().isEmpty()) {
        // The method's id is looked up under glucosemethod: glucose asks for the code lab,
        // accuglucose for acc.
        const QString code = lower == QLatin1String("glucose") ? QStringLiteral("lab") : QStringLiteral("acc");
        const QString id = flowSheetCode(QStringLiteral("glucosemethod"), code);
        method->setBoundText(id.isEmpty() ? QStringLiteral("0") : id);   // a missing method is 0
    } else {
        // A blank result has emptied the value, so the method goes too.
        method->setBoundText(QVariant());
    }
    return true;
}

// The name source fills a list of the screen itself; other names are substances, which the screen
// files through SetToxResult.
bool drugScreenPlacement(QWidget* screen, Observation& obs) {
    auto* drugScreen = dynamic_cast<frmDrugScreen*>(screen);
    if (!drugScreen) throw RuntimeError(91, QStringLiteral("The drug screen is not loaded."), screen->objectName());
    if (obs.name.toLower() == QLatin1String("source")) {
        drugScreen->cmbSource->setBoundText(obs.result);
        // The list is read back: with no bound value the whole specimen is refused, since a source
        // is not moved into the comments.
        if (drugScreen->cmbSource->BoundText().toString().isEmpty())
            return failed(QStringLiteral("This drug screen source has been deleted or deactivated."));
        return true;
    }
    drugScreen->SetToxResult(obs.name, obs.result, obs.allowOverwrite, obs.notPlaced);
    // Failure is read from the shared flag. Setup_Lab_Processing cleared it, so a flag set here
    // belongs to this transfer.
    if (gInterfaceErrorFlag)
        return failed(QStringLiteral("Error processing Drugscreen: ") + obs.description + kCrLf + kCrLf +
                      gInterfaceErrorText);
    if (obs.notPlaced) valueComment(obs);
    return true;
}

bool medLevelPlacement(QWidget* screen, Observation& obs) {
    auto* medLevel = dynamic_cast<frmMedLevel*>(screen);
    if (!medLevel) throw RuntimeError(91, QStringLiteral("The medication level screen is not loaded."), screen->objectName());
    // The timing is the first line of the comment when it names one.
    const qsizetype lineEnd = obs.comment.indexOf(kCrLf);
    // Only the text before the first line end is compared, and as a whole: "Pre-Dose" on a line of
    // its own gives that timing in its own letter case, while "Pre-Dose level" gives none and
    // leaves timing an invalid QVariant. The line also stays in the comment.
    const QString candidate = lineEnd >= 0 ? obs.comment.left(lineEnd) : obs.comment;
    const QString keyword = candidate.trimmed().toUpper();
    QVariant timing;
    if (keyword == QLatin1String("POST-DOSE") || keyword == QLatin1String("PRE-DOSE") || keyword == QLatin1String("RANDOM"))
        timing = candidate.trimmed();
    // A comma makes a level ambiguous (0,500 or 500), an exponent or too many digits another number:
    // refused, not a comment.
    if (IsNumberNotRead(obs.result)) {
        ReportValueRefused(obs.result);
        return false;
    }
    medLevel->SetMedLevelResult(obs.name, obs.result, timing, obs.allowOverwrite, obs.notPlaced);
    if (gInterfaceErrorFlag)
        return failed(QStringLiteral("Error processing MedLevel: ") + obs.description + kCrLf + kCrLf +
                      gInterfaceErrorText);
    if (obs.notPlaced) valueComment(obs);
    return true;
}

bool specialExamPlacement(QWidget* screen, Observation& obs) {
    auto* exam = dynamic_cast<frmSpecialExam*>(screen);
    if (!exam) throw RuntimeError(91, QStringLiteral("The special lab/exam screen is not loaded."), screen->objectName());
    bool ignored = false;
    if (!Set_Value(exam->cmbLabName, obs.name, obs.allowOverwrite, ignored)) return false;
    // Both groups go to their third option and the value is emptied first, so that afterwards only
    // what this result says is set: one finding, one number or neither.
    exam->optNormal[2]->setChecked(true);
    exam->optPositive[2]->setChecked(true);
    exam->txtValue->setText(QString());
    if (numericLike(obs.result)) {
        if (!Set_Value(exam->txtValue, obs.result, obs.allowOverwrite, ignored)) return false;
    } else {
        struct Finding {
            const char* text;
            bool normalGroup;
            int option;
        };
        // The whole result is compared in lower case: Negative checks optPositive[1], while
        // "slightly abnormal" matches nothing and goes into the comment.
        static constexpr Finding kFindings[] = {
            {"normal", true, 0}, {"abnormal", true, 1}, {"positive", false, 0}, {"negative", false, 1}};
        const QString lower = obs.result.toLower();
        bool matched = false;
        for (const Finding& f : kFindings) {
            if (lower != QLatin1String(f.text)) continue;
            (f.normalGroup ? exam->optNormal : exam->optPositive)[size_t(f.option)]->setChecked(true);
            matched = true;
        }
        // The unmatched text is put in front of the comment, and a comment already there follows
        // on a line of its own after "COMMENT: ".
        if (!matched)
            obs.comment = obs.comment.isEmpty()
                              ? kCrLf + QStringLiteral("VALUE: ") + obs.result + kCrLf
                              : kCrLf + QStringLiteral("VALUE: ") + obs.result + kCrLf + QStringLiteral("COMMENT: ") +
                                    obs.comment;
    }
    // Without this flag ProcessSpecialExamReminders returns at once after the commit.
    gSpecialExamPlaced = true;
    return true;
}

struct Route {
    const char* labTable;
    LabPlacement placement;
};

// PlacementFor compares these names with their letter case, and rowsPlaceable uses the same
// look-up to refuse an unknown name before the transaction begins. A new lab screen needs a row
// here and also its lower-case name in kLabScreens, which drives access rights, saving and
// cancelling.
constexpr Route kRoutes[] = {
    {"frmBili", genericPlacement},
    {"frmBloodGas", bloodGasPlacement},
    {"frmCBC", genericPlacement},
    {"frmDrugScreen", drugScreenPlacement},
    {"frmLFT", genericPlacement},
    {"frmMedLevel", medLevelPlacement},
    {"frmNeoProfile", neoProfilePlacement},
    {"frmSpecialExam", specialExamPlacement},
    {"frmUrinalysis", genericPlacement},
};

} // namespace

LabPlacement PlacementFor(const QString& labTable) {
    for (const Route& route : kRoutes)
        if (labTable == QLatin1String(route.labTable)) return route.placement;
    return nullptr;
}

QString PriorSpecimenIDs(const QString& priorIDs, const QString& current, const QString& specimen) {
    const QString now = current.trimmed();
    const QString incoming = specimen.trimmed();
    // An entry without a specimen, or one that receives its own specimen again, has no former id
    // to keep.
    if (now.isEmpty() || now.compare(incoming, Qt::CaseInsensitive) == 0) return priorIDs;
    const QString separator(kSpecimenSeparator);
    QString kept;
    bool found = false;
    // With | for the separator: prior A|B, current C and incoming A give B|C. Prior A|C|B, current
    // C and incoming D stay A|C|B, because C is already among them.
    for (const QString& item : priorIDs.split(kSpecimenSeparator)) {
        if (item.compare(now, Qt::CaseInsensitive) == 0) found = true;
        if (item.compare(incoming, Qt::CaseInsensitive) != 0) kept = JoinWithSeparator(kept, item, separator);
    }
    return found ? kept : JoinWithSeparator(kept, now, separator);
}

void StampObservation(QWidget* screen, const QString& sessionNum) {
    named<DataMomentBox>(screen, "dtDate")->setValue(gLabDate);
    named<DataMomentBox>(screen, "dtTime")->setValue(gLabTime);
    auto* session = named<QLineEdit>(screen, "txtHL7SessionNum");
    auto* prior = named<QLineEdit>(screen, "txtPrevSpecIDs");
    // Worked out from the id the screen still holds, so the new id must be written last. For later
    // rows of the same specimen both ids are equal and the prior ids stay as they are.
    const QString ids = PriorSpecimenIDs(prior->text(), session->text(), sessionNum);
    if (ids != prior->text()) prior->setText(ids);
    session->setText(sessionNum);
}

void RecordObservationComment(const Observation& obs) {
    if (!gLabComments) CreateRstNewComments();
    Recordset& comments = *gLabComments;
    bool found = false;
    if (comments.RecordCount() > 0) {
        // The loop stops on the matching row, so that Delete and Update below work on that row.
        for (comments.MoveFirst(); !comments.eof(); comments.MoveNext()) {
            if (NullToString(comments[QStringLiteral("Field")].Value()).compare(obs.name, Qt::CaseInsensitive) != 0)
                continue;
            found = true;
            break;
        }
    }
    if (found) {
        if (obs.comment.isEmpty()) {
            comments.Delete();
        } else {
            comments[QStringLiteral("Comment")] = obs.comment;
            comments.Update();
        }
    } else if (!obs.comment.isEmpty()) {
        // Field is what the search above compares; Desc is what commentBlock prints in front of
        // the comment.
        comments.AddNew();
        comments[QStringLiteral("Field")] = obs.name;
        comments[QStringLiteral("Desc")] = obs.description;
        comments[QStringLiteral("Comment")] = obs.comment;
        comments.Update();
    }
}

} // namespace tavrel
