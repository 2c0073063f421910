/*
 * Shows stored values in line edits and combo boxes and gives them back unchanged when the user
 * leaves them alone. Filling a line edit puts the stored value and its shown text on the widget as
 * dynamic properties; reading compares the present text with the shown one and returns either the
 * held value or what was typed. Bound controls also carry a record set and a field name, by which
 * a screen's controls can be found.
 */
#include "core/DataBoundControls.h"
#include "data/Recordset.h"
#include "data/TypedNumbers.h"
#include "data/VbText.h"

namespace tavrel {

namespace {

// The value a box was filled with and the text it then showed.
constexpr const char* kStoredValue = "tavrelStoredValue";
constexpr const char* kStoredShown = "tavrelStoredShown";

} // namespace

void ShowStoredValue(QLineEdit* box, const QVariant& stored, const QString& shown) {
    // Wrapped, so that a Null value is held as Null rather than removing the property.
    box->setProperty(kStoredValue, QVariant::fromValue(stored));
    // Both properties are set before setText, because that call emits textChanged at once and a
    // slot using BoxTyped would otherwise compare with the previous text.
    box->setProperty(kStoredShown, shown);
    box->setText(shown);
}

void ShowStoredValue(QLineEdit* box, const QVariant& stored) { ShowStoredValue(box, stored, VbText(stored)); }

// A box that was never filled counts as typed once it holds text; typing the shown text back
// counts as not typed.
bool BoxTyped(const QLineEdit* box) {
    const QVariant shown = box->property(kStoredShown);
    return shown.isValid() ? box->text() != shown.toString() : !box->text().isEmpty();
}

// A stored 2.50 shown as "2.5" comes back as the stored value while untouched; typed blanks alone
// come back as Null, other typed text keeps its surrounding blanks.
QVariant BoxValue(const QLineEdit* box) {
    if (!BoxTyped(box)) {
        const QVariant held = box->property(kStoredValue);
        return held.isValid() ? held.value<QVariant>() : QVariant();
    }
    const QString text = box->text();
    return text.trimmed().isEmpty() ? QVariant() : QVariant(text);
}

std::optional<double> BoxNumber(const QLineEdit* box) {
    const QVariant value = BoxValue(box);
    if (value.isNull()) return std::nullopt;
    if (value.typeId() == QMetaType::QString) return ReadTypedNumber(value.toString());
    return NumberFromValue(value);
}

// In an existing record a blank over a stored Null stays Null, so "" does not replace it; over a
// stored "abc" the blank goes through.
QVariant BlankKeepsNull(Recordset& record, const QString& column, const QVariant& value) {
    const bool blank = value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isEmpty());
    if (!blank || record.EditMode() == adEditAdd) return value;
    const QVariant stored = record[column].OriginalValue();
    return stored.isNull() ? stored : value;
}

void BoundControl::bind(Recordset* rs, const QString& dataMember, const QString& dataField) {
    mDataSource = rs;
    mDataMember = dataMember;
    mDataField = dataField;
}

DataCombo::DataCombo(QWidget* parent) : QComboBox(parent) {}

void DataCombo::addEntry(const QString& text, const QVariant& boundValue) {
    // A list starts with nothing chosen; a plain combo would choose its first entry.
    const int chosen = currentIndex();
    addItem(text, boundValue);
    setCurrentIndex(chosen);
}

QVariant DataCombo::BoundText() const {
    return currentIndex() < 0 ? QVariant() : currentData();
}

void DataCombo::setBoundText(const QVariant& value) {
    int found = -1;
    if (!value.isNull()) {
        const QString wanted = VbText(value);
        for (int i = 0; i < count() && found < 0; ++i) {
            const QVariant bound = itemData(i);
            if (!bound.isNull() && VbText(bound).compare(wanted, Qt::CaseInsensitive) == 0) found = i;
        }
    }
    // For Null, or when no entry matches, found is still -1 and the choice is cleared.
    setCurrentIndex(found);
}

void DataCombo::setText(const QString& text) {
    if (isEditable()) {
        setEditText(text);
        return;
    }
    // The whole text is matched without regard to case; no match gives -1, which clears the
    // choice.
    setCurrentIndex(findText(text, Qt::MatchFixedString));
}

DataTextBox::DataTextBox(QWidget* parent) : QLineEdit(parent) {}

QVariant DataTextBox::Value() const { return BoxValue(this); }

void DataTextBox::setValue(const QVariant& value) { ShowStoredValue(this, value); }

void DataTextBox::showStored(const QVariant& value, const QString& shown) { ShowStoredValue(this, value, shown); }

std::vector<BoundControl*> BoundControls(QWidget* screen) {
    std::vector<BoundControl*> found;
    if (!screen) return found;
    for (QWidget* w : screen->findChildren<QWidget*>())
        if (auto* bound = dynamic_cast<BoundControl*>(w)) found.push_back(bound);
    return found;
}

QWidget* FindBoundControl(QWidget* screen, const QString& dataField) {
    const QString wanted = dataField.trimmed();
    // A control bound to no field has a blank name, which a blank search would otherwise match.
    if (wanted.isEmpty()) return nullptr;
    for (BoundControl* c : BoundControls(screen))
        if (c->DataField().trimmed().compare(wanted, Qt::CaseInsensitive) == 0) return c->widget();
    return nullptr;
}

} // namespace tavrel
