#pragma once
#include <QLineEdit>

namespace tavrel {

// A whole number between a least and a greatest value. Any text can be typed;
// text that is no such number is refused with a message that names it when
// the box is left (or Enter is pressed), and the value stays as it was.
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

    // Whether the box holds text that is not a whole number within the range.
    bool hasInvalidText() const;
    // Tells the user that the text is refused and why, and puts the focus back
    // in the box; true when there was nothing to tell.
    bool reportInvalidText();

signals:
    void valueChanged(int value);

private:
    bool parse(const QString& text, int& value) const;
    void textTyped(const QString& text);

    int mMinimum = 0;
    int mMaximum = 99;
    int mValue = 0;
    bool mReporting = false;
};

} // namespace tavrel
