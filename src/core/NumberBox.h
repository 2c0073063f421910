#pragma once
#include <QLineEdit>

namespace tavrel {

// A whole number between a least and a greatest value. Any text can be typed;
// the value changes only when the box is left (or Enter is pressed, or a save
// settles it) holding a whole number within the range. Text that is no such
// number is refused with a message that names it, and the box shows its value
// again; an emptied box shows the value it held before the typing. Nothing
// met on the way (the "9999" of a typed 99999) is ever taken.
class NumberBox : public QLineEdit {
    Q_OBJECT
public:
    explicit NumberBox(QWidget* parent = nullptr);

    void setRange(int minimum, int maximum);
    int minimum() const { return mMinimum; }
    int maximum() const { return mMaximum; }
    int value() const { return mValue; }
    // Shows the value, held to the range.
    void setValue(int value);

    // Settles what is typed, as leaving the box does: a whole number within
    // the range becomes the value; blank text shows the value again; anything
    // else is refused (the user is told, the box shows its value again and
    // takes the focus). True unless a text was refused.
    bool acceptTyped();

signals:
    // The value taken, once it is accepted.
    void valueChanged(int value);

private:
    bool parse(const QString& text, int& value) const;

    int mMinimum = 0;
    int mMaximum = 99;
    int mValue = 0;
    bool mReporting = false;
};

} // namespace tavrel
