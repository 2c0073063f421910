#pragma once
#include <QDate>
#include <QWidget>
#include <initializer_list>

class QCalendarWidget;
class QLineEdit;
class QToolButton;

namespace tavrel {

// A date that may be empty. The date is typed ("03/08/21", "3/8/2021"),
// emptied by clearing the text, or picked from a calendar that opens at the
// date shown, or at today when there is none. It takes the dates of every
// date box (FirstBoxDate to LastBoxDate); a typed date outside them is refused
// as text that is no date is, and a year a two-digit form would read as
// another is shown in four digits.
class NullableDateBox : public QWidget {
    Q_OBJECT
public:
    // The date is shown in displayFormat (a Qt pattern such as "MM/dd/yy").
    explicit NullableDateBox(QWidget* parent = nullptr, const QString& displayFormat = QStringLiteral("MM/dd/yy"));

    // The date shown; an invalid date when the box is empty or its text is no
    // date within the range.
    QDate date() const;
    // Shows the date; an invalid date empties the box.
    void setDate(const QDate& date);
    void clear() { setDate(QDate()); }
    bool isEmpty() const;

    QLineEdit* lineEdit() const { return mText; }
    QToolButton* calendarButton() const { return mButton; }
    // The calendar, once it has been opened.
    QCalendarWidget* calendar() const { return mCalendar; }
    void showCalendar();

    // Reads typed dates: M/d/yy (years 1950-2049), M/d/yyyy and yyyy-MM-dd.
    static QDate parse(const QString& text);

    // Whether the box holds text that is no date within the range ("02/30/26", "abc", "12/31/1899").
    bool hasInvalidText() const;
    // Tells the user that the box's text is no date and puts the focus back
    // in the box; true when there was nothing to tell. Leaving the box does
    // this by itself.
    bool reportInvalidText();

    // Tells the user of the first box that holds no date, or of a range whose
    // first date lies after its second ("Admitted to Service" from/to), and
    // puts the focus in that box. True when every box and range is sound.
    struct Range {
        const NullableDateBox* from;
        NullableDateBox* to;
        QString caption;
    };
    static bool checkBoxes(std::initializer_list<NullableDateBox*> boxes, std::initializer_list<Range> ranges = {});

signals:
    void dateChanged(const QDate& date);

private:
    void textEdited();
    QString shownText(const QDate& date) const;
    void calendarPicked(const QDate& date);

    QLineEdit* mText = nullptr;
    QToolButton* mButton = nullptr;
    QWidget* mPopup = nullptr;
    QCalendarWidget* mCalendar = nullptr;
    QString mFormat;
    QDate mDate;
    bool mReporting = false;
};

// Tells the user that the dates of a range are reversed (the first lies after the second).
void ReportReversedDateRange(const QString& caption, const QString& fromText, const QString& toText);

} // namespace tavrel
