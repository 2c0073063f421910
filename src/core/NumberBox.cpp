#include "core/NumberBox.h"
#include "data/TypedNumbers.h"
#include "platform/UiSeam.h"

#include <cmath>
#include <algorithm>

namespace tavrel {

NumberBox::NumberBox(QWidget* parent) : QLineEdit(parent) {
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setText(QString::number(mValue));
    connect(this, &QLineEdit::editingFinished, this, [this] { acceptTyped(); });
    // Wide enough for the longest value, no wider.
    setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("-000000")) + 16);
}

void NumberBox::setRange(int minimum, int maximum) {
    mMinimum = minimum;
    mMaximum = std::max(minimum, maximum);
    setValue(mValue);
}

void NumberBox::setValue(int value) {
    const int held = std::clamp(value, mMinimum, mMaximum);
    setText(QString::number(held));
    if (held == mValue) return;
    mValue = held;
    emit valueChanged(mValue);
}

bool NumberBox::parse(const QString& text, int& value) const {
    // The one reading of a typed number; "7.0" is the whole number 7.
    const std::optional<double> number = ReadTypedNumber(text);
    if (!number || *number != std::trunc(*number) || *number < mMinimum || *number > mMaximum) return false;
    value = int(*number);
    return true;
}

bool NumberBox::acceptTyped() {
    // The message box takes the focus, so the box is left again while it shows.
    if (mReporting) return false;
    const QString typed = text().trimmed();
    int number = 0;
    if (typed.isEmpty() || parse(typed, number)) {
        setValue(typed.isEmpty() ? mValue : number);
        return true;
    }
    mReporting = true;
    ui().MsgBox(QStringLiteral("\"%1\" is not a whole number from %2 to %3.  Please enter a number in that range.")
                    .arg(typed)
                    .arg(mMinimum)
                    .arg(mMaximum),
                vbOKOnly | vbExclamation, QStringLiteral("Error Message"));
    mReporting = false;
    setText(QString::number(mValue));
    setFocus();
    selectAll();
    return false;
}

} // namespace tavrel
