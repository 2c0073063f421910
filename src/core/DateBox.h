#pragma once
#include "core/MomentTyping.h"

#include <QDateEdit>

namespace tavrel {

// The program's date box: a date with a calendar to pick from, typed as
// MomentTyping says; its date is what was typed, or the box refuses to be left.
class DateBox : public QDateEdit {
    Q_OBJECT
public:
    explicit DateBox(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    MomentTyping mTyping;
};

} // namespace tavrel
