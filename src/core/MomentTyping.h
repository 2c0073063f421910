#pragma once
#include <QDate>
#include <QTime>
#include <QWidget>
#include <initializer_list>
#include <optional>

class QLineEdit;

namespace tavrel {

// The one reading of a typed date: M/d/yy (years 1950 to 2049), M/d/yyyy or
// yyyy-MM-dd; anything else, a month above 12 or a day beyond its month
// included, is no date.
std::optional<QDate> ReadTypedDate(const QString& text);
// The range of every date box: 01/01/1900 to 12/31/2099, unless a screen
// narrows it.
QDate FirstBoxDate();
QDate LastBoxDate();
// Whether the date lies within that range (an invalid date does not).
bool WithinBoxRange(const QDate& date);
// A date written in a rule's value: as ReadTypedDate reads it, or in a long
// form with a four-digit year ("3-8-2026", "8 Mar 2026", "Mar 8, 2026");
// nothing outside the range of the date boxes.
std::optional<QDate> ReadRuleValueDate(const QString& text);
// Why a typed date is refused (no date, or outside the range; dates named in
// the format), or nothing when it is a date within the range.
QString TypedDateRefusal(const QString& typed, const QString& format, const QDate& first = FirstBoxDate(),
                         const QDate& last = LastBoxDate());
// The one reading of a typed time of day: "13:10" or "7:05" (minutes always in
// two digits), "1310" or "915" (hours and minutes without the colon), "13" or
// "7" (the whole hour). An hour above 23, a minute above 59, "7:5" and letters
// are no time.
std::optional<QTime> ReadTypedTime(const QString& text);

// A date or time box that stores what was typed: the text stays as the user
// typed it until it is left; then it is shown in the box's own form, or, when
// it is no moment the box takes, the user is told so with the text named and
// the text stays to be corrected. A screen that saves asks CheckTypedMoments
// first, so that nothing is stored from a refused box.
class MomentBox : public QWidget {
    Q_OBJECT
public:
    QLineEdit* lineEdit() const { return mText; }
    QString text() const;
    // Whether the text is a moment this box takes.
    bool hasAcceptableInput() const { return refusal().isEmpty(); }
    // Tells the user that the text is refused and puts the focus back in the
    // box; true when there was nothing to tell.
    bool reportRefusal();
    void selectAll();

    ~MomentBox() override;

protected:
    explicit MomentBox(QWidget* parent);
    // Why the text is refused, or nothing.
    virtual QString refusal() const = 0;
    // The text was left as a moment the box takes: show it in the box's form.
    virtual void committed() = 0;
    void showText(const QString& text);
    bool eventFilter(QObject* watched, QEvent* event) override;
    QLineEdit* mText = nullptr;

private:
    bool mReporting = false;
};

// Tells the user of the first box whose text is refused, and puts the focus in
// it; true when every box holds a moment it takes.
bool CheckTypedMoments(std::initializer_list<MomentBox*> boxes);

} // namespace tavrel
