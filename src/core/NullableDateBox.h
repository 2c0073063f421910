#pragma once
#include <QDate>
#include <QWidget>

class QCalendarWidget;
class QLineEdit;
class QToolButton;

namespace tavrel {

// A date that may be empty. The date is typed ("03/08/21", "3/8/2021"),
// emptied by clearing the text, or picked from a calendar that opens at the
// date shown, or at today when there is none.
class NullableDateBox : public QWidget {
    Q_OBJECT
public:
    // The date is shown in displayFormat (a Qt pattern such as "MM/dd/yy").
    explicit NullableDateBox(QWidget* parent = nullptr, const QString& displayFormat = QStringLiteral("MM/dd/yy"));

    // The date shown; an invalid date when the box is empty or its text is no date.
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

signals:
    void dateChanged(const QDate& date);

private:
    void textEdited();
    void calendarPicked(const QDate& date);

    QLineEdit* mText = nullptr;
    QToolButton* mButton = nullptr;
    QWidget* mPopup = nullptr;
    QCalendarWidget* mCalendar = nullptr;
    QString mFormat;
    QDate mDate;
};

} // namespace tavrel
