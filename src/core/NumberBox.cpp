#include "core/NumberBox.h"
#include "data/TypedNumbers.h"
#include "platform/UiSeam.h"

#include <cmath>
#include <algorithm>

namespace tavrel {

NumberBox::NumberBox(QWidget* parent) : QLineEdit(parent) {
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setText(QString::number(mValue));
    connect(this, &QLineEdit::textEdited, this, &NumberBox::textTyped);
    connect(this, &QLineEdit::editingFinished, this, [this] {
        // An emptied box shows its value again; anything else that is no number is refused.
        if (text().trimmed().isEmpty()) setText(QString::number(mValue));
        else if (reportInvalidText()) setText(QString::number(mValue));
    });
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

void NumberBox::textTyped(const QString& text) {
    int typed = 0;
    if (!parse(text, typed) || typed == mValue) return;
    mValue = typed;
    emit valueChanged(mValue);
}

bool NumberBox::hasInvalidText() const {
    int ignored = 0;
    return !text().trimmed().isEmpty() && !parse(text(), ignored);
}

bool NumberBox::reportInvalidText() {
    if (!hasInvalidText()) return true;
    // The message box takes the focus; the box is left again while it shows.
    if (mReporting) return false;
    mReporting = true;
    ui().MsgBox(QStringLiteral("\"%1\" is not a whole number from %2 to %3.  Please enter a number in that range.")
                    .arg(text().trimmed())
                    .arg(mMinimum)
                    .arg(mMaximum),
                vbOKOnly | vbExclamation, QStringLiteral("Error Message"));
    mReporting = false;
    setFocus();
    selectAll();
    return false;
}

} // namespace tavrel
