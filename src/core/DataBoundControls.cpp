#include "core/DataBoundControls.h"
#include "data/VbText.h"

namespace tavrel {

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
    setCurrentIndex(found);
}

void DataCombo::setText(const QString& text) {
    if (isEditable()) {
        setEditText(text);
        return;
    }
    setCurrentIndex(findText(text, Qt::MatchFixedString));
}

DataTextBox::DataTextBox(QWidget* parent) : QLineEdit(parent) {}

QVariant DataTextBox::Value() const {
    const QString shown = text();
    return shown.trimmed().isEmpty() ? QVariant() : QVariant(shown);
}

void DataTextBox::setValue(const QVariant& value) {
    setText(VbText(value));
}

std::vector<BoundControl*> BoundControls(QWidget* screen) {
    std::vector<BoundControl*> found;
    if (!screen) return found;
    for (QWidget* w : screen->findChildren<QWidget*>())
        if (auto* bound = dynamic_cast<BoundControl*>(w)) found.push_back(bound);
    return found;
}

QWidget* FindBoundControl(QWidget* screen, const QString& dataField) {
    const QString wanted = dataField.trimmed();
    if (wanted.isEmpty()) return nullptr;
    for (BoundControl* c : BoundControls(screen))
        if (c->DataField().trimmed().compare(wanted, Qt::CaseInsensitive) == 0) return c->widget();
    return nullptr;
}

} // namespace tavrel
