#pragma once
#include <QDateTime>
#include <QLineEdit>
#include <QVariant>

#include "core/DataBoundControls.h"

namespace tavrel {

// A date or a time of day bound to a column, shown as "mm/dd/yyyy" or "hh:mm"
// and typed as the program's date and time boxes are (ReadTypedDate, ReadTypedTime). It may be empty. A value set by code keeps its
// seconds until someone retypes the text.
class DataMomentBox : public QLineEdit, public BoundControl {
    Q_OBJECT
public:
    enum Kind { Date, Time };
    explicit DataMomentBox(Kind kind, QWidget* parent = nullptr);

    QWidget* widget() override { return this; }
    Kind kind() const { return mKind; }

    // The date (at midnight) or the time (on 1899-12-30); Null when the box is
    // empty or its text is no date or time.
    QVariant Value() const;
    // Shows a date-time's date or time; Null empties the box.
    void setValue(const QVariant& value);
    // Why the box holds no moment: the message for an empty box, or one naming
    // a typed text that is no date or time (read as the program's date and time boxes read it).
    QString Refusal(const QString& whenEmpty) const;

private:
    QString format(const QDateTime& value) const;

    Kind mKind;
    QDateTime mValue;   // as set by code
    QString mShown;     // the text shown for mValue
};

} // namespace tavrel
