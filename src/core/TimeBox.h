#pragma once
#include "core/MomentTyping.h"

#include <QTimeEdit>

namespace tavrel {

// The program's time box: a time of day shown as "HH:mm", typed as MomentTyping
// says; its time is what was typed, or the box refuses to be left.
class TimeBox : public QTimeEdit {
    Q_OBJECT
public:
    explicit TimeBox(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    MomentTyping mTyping;
};

} // namespace tavrel
