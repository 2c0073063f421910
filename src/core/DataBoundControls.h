#pragma once
#include <QComboBox>
#include <QLineEdit>
#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

namespace tavrel {

class Recordset;

// What a control bound to one column of a record carries: the record set it
// shows, the command that record set belongs to (DataMember, e.g. "CBC") and
// the column (DataField). Lab screens colour and describe their values by
// DataMember and DataField; the lab transfer finds controls by DataField.
class BoundControl {
public:
    virtual ~BoundControl() = default;

    // The record set the control shows, or nullptr when it is not set.
    Recordset* DataSource() const { return mDataSource; }
    void setDataSource(Recordset* rs) { mDataSource = rs; }
    const QString& DataMember() const { return mDataMember; }
    void setDataMember(const QString& name) { mDataMember = name; }
    const QString& DataField() const { return mDataField; }
    void setDataField(const QString& name) { mDataField = name; }
    // Sets all three at once.
    void bind(Recordset* rs, const QString& dataMember, const QString& dataField);

    // The control as a widget.
    virtual QWidget* widget() = 0;

private:
    Recordset* mDataSource = nullptr;
    QString mDataMember;
    QString mDataField;
};

// A drop-down list bound to a column: each entry shows a text and stands for
// a bound value, which BoundText gives for the chosen entry.
class DataCombo : public QComboBox, public BoundControl {
    Q_OBJECT
public:
    explicit DataCombo(QWidget* parent = nullptr);

    QWidget* widget() override { return this; }

    // Adds an entry showing the text and standing for the bound value; the
    // choice stays as it was (none in a new list).
    void addEntry(const QString& text, const QVariant& boundValue);
    // The bound value of the chosen entry, or Null when none is chosen.
    virtual QVariant BoundText() const;
    // Chooses the entry whose bound value equals the given one; none for Null
    // or a value no entry has.
    void setBoundText(const QVariant& value);
    // The displayed text.
    QString text() const { return currentText(); }
    // Shows the text: typed into an editable list, else the entry of that text is chosen (none without one).
    void setText(const QString& text);
};

// A box filled from a stored value holds that value for as long as it shows
// the text it was filled with, whatever that text is (rounded to a format, cut
// to the 15 digits the number reader keeps): an untouched box gives back the
// stored value, never its shown text. Any line box may be filled this way.
// Shows the stored value as the text given, holding the value.
void ShowStoredValue(QLineEdit* box, const QVariant& stored, const QString& shown);
// Shows the stored value in its general text form (VbText), holding the value.
void ShowStoredValue(QLineEdit* box, const QVariant& stored);
// Whether the box shows another text than it was filled with (a box never
// filled is typed once it holds text).
bool BoxTyped(const QLineEdit* box);
// The value the box holds: the stored value while untouched, else Null for
// a blank box and the text for any other.
QVariant BoxValue(const QLineEdit* box);
// The number the box holds: the stored number while untouched, else the
// typed text as the number reader reads it (nothing for blank or no number).
std::optional<double> BoxNumber(const QLineEdit* box);

// What a text or list column of the record's current row is given from a box
// or list: a blank (an empty text, no choice) where the stored row holds Null
// keeps the Null, so a blank nobody typed writes nothing. A blank over stored
// text clears it; a new row takes the value as given.
QVariant BlankKeepsNull(Recordset& record, const QString& column, const QVariant& value);

// A text or numeric entry bound to a column.
class DataTextBox : public QLineEdit, public BoundControl {
    Q_OBJECT
public:
    explicit DataTextBox(QWidget* parent = nullptr);

    QWidget* widget() override { return this; }

    // The entry as a field value: the stored value while the box shows what it
    // was filled with (BoxValue), Null when blank, otherwise the text.
    QVariant Value() const;
    // Shows a field value in its general text form, holding it; Null shows blank.
    void setValue(const QVariant& value);
    // Shows a field value as the text given (a format's), holding it.
    void showStored(const QVariant& value, const QString& shown);
};

// The bound controls of a screen in collection order: depth first, each
// parent's children in the order they were made.
std::vector<BoundControl*> BoundControls(QWidget* screen);
// The first bound control of the screen whose DataField names the column,
// without regard to case or surrounding blanks; nullptr when none is bound to it.
QWidget* FindBoundControl(QWidget* screen, const QString& dataField);

} // namespace tavrel
