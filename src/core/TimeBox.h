#pragma once
#include "core/MomentTyping.h"

namespace tavrel {

// The program's time box: a time of day typed as ReadTypedTime reads it and
// shown as "HH:mm". Its time is what was typed; a text that is no time is
// refused with a message naming it.
class TimeBox : public MomentBox {
    Q_OBJECT
public:
    explicit TimeBox(QWidget* parent = nullptr);

    // The time typed or shown, to the minute; an invalid time while the text is refused.
    QTime time() const;
    void setTime(const QTime& time);
    // The boxes show hours and minutes; the form is kept for the callers that name it.
    void setDisplayFormat(const QString&) {}

signals:
    void timeChanged(const QTime& time);

protected:
    QString refusal() const override;
    void committed() override;

private:
    void announce();
    QTime mAnnounced;
};

} // namespace tavrel
