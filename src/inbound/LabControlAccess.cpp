/*
 * Puts single interface values into the controls of a hidden lab screen, choosing the way by each
 * control's dynamic type and properties. FindControl turns a column name into a widget, Set_Value
 * classifies the widget and writes to it, and ForceCtlDataBindUpdate later has the screen copy its
 * bound controls into its entry. A value is either placed, left out with notPlaced set so that the
 * caller can put it into the comments, or refused. A refusal rolls back the whole transfer and
 * releases its screens before false is returned, so the caller must stop there.
 */
#include "inbound/LabControlAccess.h"

#include "core/DataBoundControls.h"
#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "inbound/LabTransfer.h"
#include "inbound/StagedValues.h"
#include "inbound/modInterfaceFunctions.h"
#include "labs/DataMomentBox.h"

#include <QCheckBox>
#include <QRegularExpression>

namespace tavrel {

namespace {

const QString kModule = QStringLiteral("modInterfaceLabs");

enum class Kind { Numeric, Text, BoundCombo, Combo, Moment, Check, LabText, Other };

// A combo whose every entry stands for its own text is a plain list of texts.
bool plainCombo(const DataCombo* combo) {
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemData(i).toString() != combo->itemText(i)) return false;
    // An empty list passes the loop unchecked, so the count decides: a combo without entries is
    // handled as bound, not as plain texts.
    return combo->count() > 0;
}

// A text box is numeric as soon as the screen gave it a decimals property, even one of 0; without
// it the box takes text as it stands. Null gives Other, for which Set_Value does nothing and
// returns true.
Kind kindOf(QWidget* control) {
    if (!control) return Kind::Other;
    if (dynamic_cast<DataMomentBox*>(control)) return Kind::Moment;
    if (auto* box = dynamic_cast<DataTextBox*>(control)) {
        // Tested before the decimals property, so that the comment text of the screen can never be
        // taken for a result field.
        if (box->objectName() == QLatin1String("txtLabText")) return Kind::LabText;
        return box->property("decimals").isValid() ? Kind::Numeric : Kind::Text;
    }
    if (auto* combo = dynamic_cast<DataCombo*>(control)) return plainCombo(combo) ? Kind::Combo : Kind::BoundCombo;
    // A check box counts only if it is bound as well; a plain one falls through to Other and is
    // not found by FindControl.
    if (dynamic_cast<QCheckBox*>(control) && dynamic_cast<BoundControl*>(control)) return Kind::Check;
    return Kind::Other;
}

// Group 1 is the sign, 2 the whole digits and 3 the fraction; each may be empty, so -.5 gives "-",
// "" and "5".
const QRegularExpression& plainNumber() {
    static const QRegularExpression pattern(QStringLiteral("^\\s*([+-]?)(\\d*)(?:\\.(\\d*))?\\s*$"));
    return pattern;
}

// The number's text in plain decimal digits, as the one number reader takes it, or none.
std::optional<QString> decimalText(const QString& value) {
    // The text is returned instead of the parsed double, because roundDigits works on the digits
    // as they were sent.
    if (!InterfaceNumber(value)) return std::nullopt;
    return value.trimmed();
}

// A numeric box holding only blanks counts as filled, while the other kinds are trimmed first.
// Kinds without a case, such as Moment and Check, report no value.
bool holdsValue(QWidget* control, Kind kind) {
    switch (kind) {
    case Kind::Numeric: return !static_cast<DataTextBox*>(control)->text().isEmpty();
    case Kind::Text: return !static_cast<DataTextBox*>(control)->text().trimmed().isEmpty();
    case Kind::Combo: return !static_cast<DataCombo*>(control)->text().trimmed().isEmpty();
    case Kind::BoundCombo:
        return !static_cast<DataCombo*>(control)->BoundText().toString().trimmed().isEmpty();
    default: return false;
    }
}

// The control cannot take the value (too long, too many digits).
struct Refused {};


// Rounds a plain decimal text; digits, not a binary double, decide the half.
QString roundDigits(const QString& text, int decimals) {
    // Callers pass only text that decimalText accepted; text the pattern cannot match would leave
    // the captures empty and come out as 0.
    const auto m = plainNumber().match(text);
    const bool negative = m.captured(1) == QLatin1String("-");
    QString whole = m.captured(2);
    QString fraction = m.captured(3);
    if (whole.isEmpty()) whole = QStringLiteral("0");
    // A short fraction is filled with zeros: 7.4 at 2 decimals becomes 7.40.
    if (fraction.size() <= decimals) {
        fraction = fraction.leftJustified(decimals, QLatin1Char('0'));
    } else {
        const QChar next = fraction.at(decimals);
        const QString rest = fraction.mid(decimals + 1);
        fraction.truncate(decimals);
        QString digits = whole + fraction;
        // The last kept digit settles an exact half. At 1 decimal 2.25 keeps the even 2 and gives
        // 2.2, while 2.35 keeps the odd 3 and gives 2.4; 2.251 goes up to 2.3 because a digit
        // other than zero follows the 5.
        const int last = digits.isEmpty() ? 0 : digits.back().digitValue();
        const bool restNonZero = rest.contains(QRegularExpression(QStringLiteral("[1-9]")));
        const bool up = next > QLatin1Char('5') || (next == QLatin1Char('5') && (restNonZero || last % 2 == 1));
        if (up) {
            // Carries through the nines at the end: 9.96 at 1 decimal has the digits 99, which
            // turn to 00 and get a 1 in front, giving 100 and so 10.0.
            int i = digits.size() - 1;
            while (i >= 0 && digits.at(i) == QLatin1Char('9')) digits[i--] = QLatin1Char('0');
            if (i >= 0) digits[i] = QChar(digits.at(i).unicode() + 1);
            else digits.prepend(QLatin1Char('1'));
        }
        // Split by counting from the right, as the carry may have made the digits one longer.
        whole = digits.left(digits.size() - decimals);
        fraction = digits.right(decimals);
    }
    while (whole.size() > 1 && whole.front() == QLatin1Char('0')) whole.remove(0, 1);
    QString out = whole;
    if (decimals > 0) out += QLatin1Char('.') + fraction;
    // A result of zeros alone loses its minus: -0.04 at 1 decimal gives 0.0.
    const bool zero = !out.contains(QRegularExpression(QStringLiteral("[1-9]")));
    return negative && !zero ? QLatin1Char('-') + out : out;
}

} // namespace

void ReportValueRefused(const QString& value) {
    // The rollback comes first: it clears gLabTransferOK, which ends the row loop of Process_Lab,
    // and leaves no transaction open while the message shows.
    RollbackTrans();
    HL7ProcessingError(QStringLiteral("An error occurred trying to place the value ") + VisibleValue(value) +
                           QStringLiteral(" into the form.  This can occur if the field is not large enough to handle "
                                          "the value, ") +
                           QStringLiteral(" the value is in an unexpected format, or the value contains an invalid code."),
                       0, kModule, QStringLiteral("Set_Value"), gMessageControlID);
}

std::optional<QString> RoundHalfEven(const QString& value, int decimals) {
    const std::optional<QString> text = decimalText(value);
    if (!text) return std::nullopt;
    // A negative number of decimals is taken as 0.
    return roundDigits(*text, std::max(0, decimals));
}

QWidget* FindControl(QWidget* screen, const QString& column) {
    if (!screen) return nullptr;
    const QString wanted = column.toLower();
    // The first match in the order of BoundControls wins. The kind is asked before the field name,
    // so unsupported widgets are passed over even when their DataField matches.
    for (BoundControl* c : BoundControls(screen)) {
        QWidget* w = c->widget();
        const Kind kind = kindOf(w);
        if (kind == Kind::Other || kind == Kind::LabText) continue;
        if (c->DataField().toLower() == wanted) return w;
    }
    return nullptr;
}

// The control must not be touched after existing() gave false, since the rollback in it has
// released the screen. Branches that write first and ask afterwards rely on this too: the value
// they wrote goes away with the screen.
bool Set_Value(QWidget* control, const QString& value, bool allowOverwrite, bool& notPlaced) {
    notPlaced = false;
    const Kind kind = kindOf(control);
    // The existing-value condition: a correction may overwrite, nothing else does.
    auto existing = [&]() {
        if (allowOverwrite) return true;
        RollbackTrans();
        HL7ProcessingError(QStringLiteral("An error occurred trying to place the value ") + value +
                               QStringLiteral(" into the form.") +
                               QStringLiteral("There is already a value for this date/time, and the interface will not "
                                              "overwrite existing data unless the transaction is a correction of a prior "
                                              "transaction."),
                           0, kModule, QStringLiteral("Set_Value"), gMessageControlID);
        return false;
    };
    try {
        switch (kind) {
        case Kind::Numeric: {
            auto* box = static_cast<DataTextBox*>(control);
            const int decimals = box->property("decimals").toInt();
            const QVariant integerPlaces = box->property("integerPlaces");
            // Refused outright instead of going into the comments, because the text is a number
            // that could be read wrongly.
            if (IsNumberNotRead(value)) throw Refused{};
            const std::optional<QString> number = decimalText(value);
            if (number) {
                const bool held = holdsValue(control, kind);
                QString text;
                // Zero decimals together with a set integerPlaces of 0 switch rounding off: the
                // value goes in as received, blanks included.
                if (decimals == 0 && integerPlaces.isValid() && integerPlaces.toInt() == 0) {
                    text = value;
                } else {
                    text = roundDigits(*number, decimals);
                    if (integerPlaces.isValid() && integerPlaces.toInt() > 0) {
                        QString digits = text;
                        digits.remove(QLatin1Char('-'));
                        // Counted after rounding and without the minus. With 3 integer places and
                        // 0 decimals, 999.4 gives 999 and passes, while 999.6 gives 1000 and is
                        // refused.
                        if (digits.section(QLatin1Char('.'), 0, 0).size() > integerPlaces.toInt()) throw Refused{};
                    }
                }
                if (box->maxLength() < text.size()) throw Refused{};
                box->setText(text);
                if (held && !existing()) return false;
            } else {
                // Text that is no number empties the box and is marked as not placed; a blank
                // result empties it too but leaves nothing for the comments.
                if (holdsValue(control, kind) && !existing()) return false;
                box->setText(QString());
                if (!value.trimmed().isEmpty()) notPlaced = true;
            }
            return true;
        }
        case Kind::Text: {
            auto* box = static_cast<DataTextBox*>(control);
            const bool held = holdsValue(control, kind);
            if (box->maxLength() < value.size()) throw Refused{};
            box->setText(value);
            if (held && !existing()) return false;
            return true;
        }
        case Kind::BoundCombo: {
            auto* combo = static_cast<DataCombo*>(control);
            const QString wanted = value.toLower();
            if (holdsValue(control, kind)) {
                // The same code again, whatever its letter case or outer blanks, counts as placed
                // and needs no leave to overwrite.
                if (combo->BoundText().toString().trimmed().toLower() == value.trimmed().toLower()) return true;
                combo->setBoundText(value);
                if (!existing()) return false;
                // Reading the bound value back shows whether the list took the code. If not, the
                // combo is emptied so that the former code does not pass for the new result.
                if (combo->BoundText().toString().toLower() != wanted) {
                    combo->setBoundText(QVariant());
                    notPlaced = true;
                }
            } else {
                combo->setBoundText(value);
                if (combo->BoundText().toString().toLower() != wanted && !value.trimmed().isEmpty()) notPlaced = true;
            }
            return true;
        }
        case Kind::Combo: {
            auto* combo = static_cast<DataCombo*>(control);
            const QString wanted = value.toLower();
            const bool held = holdsValue(control, kind);
            combo->setText(value);
            if (held && !existing()) return false;
            // The text is read back here as well; a value held before is cleared when the new one
            // was not taken.
            if (combo->text().toLower() != wanted) {
                if (held) combo->setText(QString());
                if (!value.trimmed().isEmpty()) notPlaced = true;
            }
            return true;
        }
        default:
            return true;
        }
    } catch (const Refused&) {
        ReportValueRefused(value);
        return false;
    } catch (const RuntimeError& e) {
        // These three numbers are handled like a refused value and end this transfer only; other
        // errors go to the fatal report.
        if (e.number() == 13 || e.number() == 380 || e.number() == 383) {
            ReportValueRefused(value);
            return false;
        }
        gErrDescription = e.description();
        gErrNumber = QString::number(e.number());
        RollbackTrans();
        HL7ProcessingFatalError(e.description(), QString::number(e.number()), kModule, QStringLiteral("Set_Value"),
                                gMessageControlID);
    }
}

// A screen that is no DispatchedLabScreen, or a null one, is passed over without an error.
void ForceCtlDataBindUpdate(QWidget* screen) {
    try {
        // The screen writes its own bound controls into the entry it works on.
        if (auto* lab = dynamic_cast<DispatchedLabScreen*>(screen)) lab->SaveBoundValues();
    } catch (const RuntimeError& e) {
        gErrDescription = e.description();
        gErrNumber = QString::number(e.number());
        RollbackTrans();
        HL7ProcessingFatalError(e.description(), QString::number(e.number()), kModule,
                                QStringLiteral("ForceCtlDataBindUpdate"), gMessageControlID);
    }
}

} // namespace tavrel
