#include "codes/frmCodeRowDetail.h"
#include "core/CodeKeys.h"

#include "core/DataBoundControls.h"
#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/modAuditRoutines.h"
#include "data/Connection.h"
#include "data/DE1.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/TypedNumbers.h"
#include "data/ConnectionWatch.h"
#include "data/modDBFunctions.h"
#include "platform/UiSeam.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdint>
#include <memory>

namespace tavrel {

namespace {

// Key attempts of a generated key before the save gives up.
constexpr int kKeyAttempts = 1000;

bool isWholeNumberType(DataTypeEnum type) { return HoldsWholeNumbers(type); }
bool isNumberType(DataTypeEnum type) { return HoldsNumbers(type); }
bool isStampColumn(const QString& column) {
    return column.compare(QLatin1String("UpdatedBy"), Qt::CaseInsensitive) == 0 ||
           column.compare(QLatin1String("UpdatedOn"), Qt::CaseInsensitive) == 0;
}

// A stored value as its box shows it: a number in plain digits, up to the 15 the number reader keeps.
QString shownValue(const QVariant& value) {
    if (value.isNull()) return QString();
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) return StoredNumberText(value.toDouble());
    return NullToString(value);
}

const CodeTable& tableOfKey() {
    const CodeTable* table = findCodeTable(gCodeTableKey);
    if (!table) throw RuntimeError(5, QStringLiteral("No code table is named ") + gCodeTableKey, QStringLiteral("frmCodeRowDetail"));
    return *table;
}

} // namespace

frmCodeRowDetail::frmCodeRowDetail(QWidget* parent)
    : CodeDetailEditor(QStringLiteral("frmCodeRowDetail"), QString::fromLatin1(tableOfKey().header),
                       QString::fromLatin1(tableOfKey().command), QString::fromLatin1(tableOfKey().tableName), parent),
      mTable(&tableOfKey()) {
    setWindowTitle(windowTitle() + QStringLiteral("   -  LOGGED IN USERID: ") + gUserID);
    // Held here until it is laid out, so that a screen whose row cannot be
    // read is freed whole.
    auto fieldsHeld = std::make_unique<QGridLayout>();
    QGridLayout* fields = fieldsHeld.get();
    Recordset& rs = row();
    const QStringList required = codeTableRequiredColumns(*mTable);
    const QString keyColumn = QString::fromLatin1(mTable->keyColumn);
    if (isNewRow() && isWholeNumberType(rs[keyColumn].Type())) takeGeneratedKey();
    // The flags stand below the text boxes, in columns when there are many (the classifiers have twenty).
    auto* flagArea = new QWidget(this);
    auto* flags = new QGridLayout(flagArea);
    flags->setContentsMargins(0, 0, 0, 0);
    int flagCount = 0;
    for (const CodeGridColumn& column : mTable->columns)
        if (column.presentation == kPresentationCheckBox) ++flagCount;
    const int flagColumns = flagCount > 6 ? 3 : 1;
    const int flagRows = (flagCount + flagColumns - 1) / flagColumns;
    int flagIndex = 0;
    for (const CodeGridColumn& column : mTable->columns) {
        Box box;
        box.column = QString::fromLatin1(column.dataField);
        if (isStampColumn(box.column)) continue;
        box.caption = QString::fromLatin1(column.caption).trimmed();
        box.required = required.contains(box.column, Qt::CaseInsensitive);
        const QVariant value = rs[box.column].Value();
        if (column.presentation == kPresentationCheckBox) {
            box.check = createControl<QCheckBox>(qPrintable(QStringLiteral("chk") + box.column), box.caption);
            box.check->setChecked(!value.isNull() && value.toDouble() != 0);
            // Which rows the system itself needs is not the user's to say.
            box.check->setEnabled(canSave() && box.column.compare(QLatin1String("SystemUse"), Qt::CaseInsensitive) != 0);
            flags->addWidget(box.check, flagIndex % flagRows, flagIndex / flagRows);
            ++flagIndex;
        } else {
            box.text = createControl<QLineEdit>(qPrintable(QStringLiteral("txt") + box.column));
            // The box holds the stored value while it shows it, whatever digits that value has beyond those shown.
            ShowStoredValue(box.text, value, shownValue(value));
            // The key of a stored row never changes, and a generated key is never typed.
            const bool key = box.column.compare(keyColumn, Qt::CaseInsensitive) == 0;
            box.text->setEnabled(canSave() && !(key && (!isNewRow() || isWholeNumberType(rs[keyColumn].Type()))));
            // Required boxes stand out as on the other code screens.
            if (box.required) box.text->setStyleSheet(QStringLiteral("QLineEdit:enabled { background-color: #00FFFF; }"));
            addLabelledRow(fields, fields->rowCount(), new QLabel(box.caption + u':', this), box.text);
        }
        mBoxes.push_back(box);
    }
    finishLayout(fieldsHeld.release(), flagCount > 0 ? flagArea : nullptr);
    if (flagCount == 0) delete flagArea;
    resize(std::max(width(), 520), sizeHint().height());
}

QLineEdit* frmCodeRowDetail::textBox(const QString& column) const {
    for (const Box& box : mBoxes)
        if (box.column.compare(column, Qt::CaseInsensitive) == 0) return box.text;
    return nullptr;
}

QCheckBox* frmCodeRowDetail::checkBox(const QString& column) const {
    for (const Box& box : mBoxes)
        if (box.column.compare(column, Qt::CaseInsensitive) == 0) return box.check;
    return nullptr;
}

bool frmCodeRowDetail::typedValue(const Box& box, QVariant& value) {
    // A box left as it was filled holds the stored value: nothing typed, nothing to check but a required value.
    if (!BoxTyped(box.text)) {
        value = BoxValue(box.text);
        if (box.required && (value.isNull() || value.toString().trimmed().isEmpty()))
            return refuse(box.caption + QStringLiteral(" cannot be blank."), box.text);
        return true;
    }
    const QString text = box.text->text().trimmed();
    if (text.isEmpty()) {
        if (box.required) return refuse(box.caption + QStringLiteral(" cannot be blank."), box.text);
        value = QVariant();
        return true;
    }
    const DataTypeEnum type = row()[box.column].Type();
    if (!isNumberType(type)) {
        // Code keys are matched in other screens' lists and searches; an apostrophe has no place in one.
        const bool key = box.column.compare(QLatin1String(mTable->keyColumn), Qt::CaseInsensitive) == 0;
        if (key && text.contains(u'\''))
            return refuse(box.caption + QStringLiteral(" cannot contain the single quote character (')."), box.text);
        // A code is stored without the blanks around it; other texts as typed.
        value = key ? TypedCode(box.text->text()) : box.text->text();
        return true;
    }
    bool ok = false;
    // Digits as typed, or refused: no exponent, grouping or other script's digits.
    const std::optional<double> read = ReadTypedNumber(text);
    if (const QString refusal = TypedNumberRefusal(box.caption, text, false); !read || !refusal.isEmpty())
        return refuse(refusal, box.text);
    const double number = *read;
    if (isWholeNumberType(type)) {
        if (const QString refusal = FractionRefusal(box.caption, text); !refusal.isEmpty()) return refuse(refusal, box.text);
        // "7.0" is the whole number 7; digits alone keep a bigint's every digit.
        qlonglong whole = text.toLongLong(&ok);
        if (!ok && std::fabs(number) < 9.0e15) {
            whole = qlonglong(number);
            ok = true;
        }
        if (!ok) return refuse(box.caption + QStringLiteral(" must be a whole number."), box.text);
        // A whole number the column cannot hold is told by its range.
        const qlonglong lowest = type == adSmallInt ? -32768 : type == adBigInt ? LLONG_MIN : INT32_MIN;
        const qlonglong highest = type == adSmallInt ? 32767 : type == adBigInt ? LLONG_MAX : INT32_MAX;
        if (whole < lowest || whole > highest)
            return refuse(QStringLiteral("%1 must be between %2 and %3, not %4.")
                              .arg(box.caption)
                              .arg(lowest)
                              .arg(highest)
                              .arg(text),
                          box.text);
        value = whole;
        return true;
    }
    value = number;
    return true;
}

bool frmCodeRowDetail::ValidateFields() {
    for (const Box& box : mBoxes) {
        if (!box.text) continue;
        QVariant value;
        if (!typedValue(box, value)) return false;
    }
    // A typed key already stored is refused here, with the editor still open; the database's own refusal
    // is left for a key another workstation stores in the meantime.
    QLineEdit* key = textBox(QString::fromLatin1(mTable->keyColumn));
    if (isNewRow() && key && key->isEnabled() && keyIsTaken(key->text())) {
        const Box& box = *std::find_if(mBoxes.begin(), mBoxes.end(), [key](const Box& b) { return b.text == key; });
        return refuse(box.caption + u' ' + TypedCode(key->text()) + QStringLiteral(" already exists."), key);
    }
    return true;
}

bool frmCodeRowDetail::keyIsTaken(const QString& typed) const {
    // Letter case and the blanks around a key make no other key; the table and column come from the catalogue.
    QString sql = QStringLiteral("select 1 from %1 where ").arg(QString::fromLatin1(mTable->tableName)) +
                  SameCodeKey(QString::fromLatin1(mTable->keyColumn));
    QVariantList values{typed};
    // A site's table keeps its keys per site.
    if (mTable->siteScoped) {
        sql += QStringLiteral(" and OrgID = $2");
        values.append(gOrgID);
    }
    return DE1().CNN1.exec(sql + QStringLiteral(" limit 1"), values).rows() > 0;
}

void frmCodeRowDetail::writeRow(Recordset& rs) {
    for (const Box& box : mBoxes) {
        Field field = rs[box.column];
        if (box.check) {
            if (!box.check->isEnabled()) continue;
            const bool on = box.check->isChecked();
            const QVariant wanted = field.Type() == adBoolean ? QVariant(on) : QVariant(on ? 1 : 0);
            // A stored Null reads as off: left off, it stays Null.
            const QVariant stored = field.Value();
            if (stored.isNull() ? (on || isNewRow()) : (stored.toDouble() != 0) != on) field = wanted;
            continue;
        }
        if (!box.text->isEnabled() && !isNewRow()) continue;
        // An untouched box of a stored row writes nothing.
        if (!isNewRow() && !BoxTyped(box.text)) continue;
        QVariant value;
        typedValue(box, value);
        const QVariant stored = field.Value();
        // Only what differs is written, so that the change audit lists what the user changed.
        const bool same = value.isNull() ? stored.isNull()
                                         : !stored.isNull() && (isNumberType(field.Type())
                                                                    ? stored.toDouble() == value.toDouble()
                                                                    : stored.toString() == value.toString());
        if (!same) field = value;
    }
}

void frmCodeRowDetail::writeAudit(Recordset& rs, bool wasNew) {
    if (wasNew) Audit_Insert_Or_Delete(rs, tableName(), 0, QStringLiteral("ins"), QString());
    else Audit_Change(rs, tableName(), 0, QString(), QString());
}

void frmCodeRowDetail::takeGeneratedKey() {
    const QString key = QString::fromLatin1(mTable->keyColumn);
    // Table and column names come from the catalogue, never from typed text; the
    // key sequence, where the column has one, never gives a deleted row's key again.
    row()[key] = NewKey(DE1().CNN1, tableName(), key);
}

bool frmCodeRowDetail::nextKey() {
    const QString keyColumn = QString::fromLatin1(mTable->keyColumn);
    if (!isWholeNumberType(row()[keyColumn].Type()) || ++mKeyAttempts >= kKeyAttempts) return false;
    takeGeneratedKey();
    if (QLineEdit* box = textBox(keyColumn)) ShowStoredValue(box, row()[keyColumn].Value(), shownValue(row()[keyColumn].Value()));
    return true;
}

bool frmCodeRowDetail::handleSaveError(const RuntimeError& e, bool wasNew) {
    if (!wasNew || !e.isUniqueViolation()) return false;
    // The code-table editor's own answer to a key that is taken.
    const QString caption = mTable->columns.empty() ? QString() : QString::fromLatin1(mTable->columns[0].caption).trimmed();
    MsgBox(caption + QStringLiteral(" has already been added by someone else.") + QStringLiteral("\r\n\r\n") +
               QStringLiteral("When you press OK your screen will be updated with the current information."),
           vbOKOnly, QStringLiteral("Error Message"));
    // The new row is given up; the list the editor returns to is read again.
    Recordset& rs = row();
    if (rs.isOpen() && rs.EditMode() != adEditNone) rs.CancelUpdate();
    Unload();
    return true;
}

void frmCodeRowDetail::afterSave() {
    if (QLineEdit* box = textBox(QString::fromLatin1(mTable->keyColumn))) box->setEnabled(false);
}

} // namespace tavrel
