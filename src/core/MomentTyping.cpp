/*
 * Reads typed dates and times and words the refusal of those that do not fit. The Read functions
 * return nothing for text they cannot read, while TypedDateRefusal returns the message to show.
 * MomentBox ties this to a text box: leaving it asks the subclass for a refusal, and either
 * committed() shows the moment in its own form or the user is told and sent back.
 * CheckTypedMoments runs the same check over several boxes before a save.
 */
#include "core/MomentTyping.h"

#include "core/NullableDateBox.h"
#include "platform/UiSeam.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>

namespace tavrel {

// No range is applied here: 1/1/1850 is read as a date, and callers that need limits test them
// themselves. "2/30/2026" fits the parser's pattern but makes an invalid QDate, hence the check.
std::optional<QDate> ReadTypedDate(const QString& text) {
    const QDate date = NullableDateBox::parse(text);
    if (!date.isValid()) return std::nullopt;
    return date;
}

QDate FirstBoxDate() { return QDate(1900, 1, 1); }
QDate LastBoxDate() { return QDate(2099, 12, 31); }
bool WithinBoxRange(const QDate& date) { return date.isValid() && date >= FirstBoxDate() && date <= LastBoxDate(); }

std::optional<QDate> ReadRuleValueDate(const QString& text) {
    const QString typed = text.trimmed();
    std::optional<QDate> read = ReadTypedDate(typed);
    // The long forms are tried only after the usual reading fails. The C locale keeps the month
    // names English whatever the user's language.
    if (!read)
        for (const char* form : {"M-d-yyyy", "d MMM yyyy", "MMM d, yyyy"})
            if (const QDate date = QLocale::c().toDate(typed, QString::fromLatin1(form)); date.isValid()) {
                read = date;
                break;
            }
    // Tested after both readings, so "1/1/2100" is turned away just as "1-1-2100" is.
    if (!read || !WithinBoxRange(*read)) return std::nullopt;
    return read;
}

// There are two different refusals: with the default range "2/30/2026" is no valid date, while
// "1/1/1899" is a date the box does not take. Both ends of the range are accepted.
QString TypedDateRefusal(const QString& typed, const QString& format, const QDate& first, const QDate& last) {
    const QString text = typed.trimmed();
    const std::optional<QDate> read = ReadTypedDate(text);
    if (!read)
        return QStringLiteral("\"%1\" is not a valid date.  Please enter a date such as %2.")
            .arg(text, QDate(2026, 3, 8).toString(format));
    if (*read < first || *read > last)
        return QStringLiteral("\"%1\" is not a date this box takes.  Please enter a date from %2 to %3.")
            .arg(text, first.toString(format), last.toString(format));
    return {};
}

std::optional<QTime> ReadTypedTime(const QString& text) {
    static const QRegularExpression hourOnly(QStringLiteral(R"(^(\d{1,2})$)"));
    // The last two digits are the minutes, so "915" splits into 9 and 15, and "1310" into 13 and
    // 10. This needs three or four digits and hourOnly one or two, so no text fits both.
    static const QRegularExpression run(QStringLiteral(R"(^(\d{1,2})(\d{2})$)"));
    static const QRegularExpression withColon(QStringLiteral(R"(^(\d{1,2}):(\d{2})$)"));
    const QString typed = text.trimmed();
    // Stays -1 when no pattern matches, which the range test below turns into no time.
    int hour = -1;
    int minute = 0;
    if (const auto m = hourOnly.match(typed); m.hasMatch()) {
        hour = m.captured(1).toInt();
    } else if (const auto r = run.match(typed); r.hasMatch()) {
        hour = r.captured(1).toInt();
        minute = r.captured(2).toInt();
    } else if (const auto c = withColon.match(typed); c.hasMatch()) {
        hour = c.captured(1).toInt();
        minute = c.captured(2).toInt();
    }
    // The patterns check only the digits' layout: "2400" gives hour 24 and "1275" gives minute 75,
    // and both are refused here.
    if (hour < 0 || hour > 23 || minute > 59) return std::nullopt;
    return QTime(hour, minute);
}

MomentBox::MomentBox(QWidget* parent) : QWidget(parent) {
    mText = new QLineEdit(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(mText, 1);
    setFocusProxy(mText);
    mText->installEventFilter(this);
    // Leaving the box shows its moment in the box's form; a refused text stays, and the user is told.
    connect(mText, &QLineEdit::editingFinished, this, [this] {
        if (reportRefusal()) committed();
    });
}

// A box destroyed while its text has the focus is left on the way: nothing is
// checked by a box already half gone.
MomentBox::~MomentBox() { disconnect(mText, nullptr, this, nullptr); }

// An Alt key a shortcut did not take (its button greyed, say) types nothing:
// Alt+D is never a "d" in the box.
bool MomentBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mText && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only keys that carry text are swallowed; Alt by itself or with an arrow key has none and
        // passes on.
        if ((key->modifiers() & Qt::AltModifier) && !key->text().isEmpty()) return true;
    }
    return QWidget::eventFilter(watched, event);
}

QString MomentBox::text() const { return mText->text(); }

void MomentBox::selectAll() { mText->selectAll(); }

void MomentBox::showText(const QString& text) {
    // Setting the same text again would still move the cursor to the end and drop the selection
    // and the undo history.
    if (mText->text() != text) mText->setText(text);
}

bool MomentBox::reportRefusal() {
    const QString why = refusal();
    if (why.isEmpty()) return true;
    // The message box takes the focus; the box is left again while it shows.
    if (mReporting) return false;
    // While this is set, a second call made as the focus moves to the message returns false at
    // once, so no second message opens and committed() is not run on refused text.
    mReporting = true;
    ui().MsgBox(why, vbOKOnly | vbExclamation, QStringLiteral("Error Message"));
    mReporting = false;
    // The focus returns only once the message has closed, with the text selected so that typing
    // replaces it.
    mText->setFocus();
    mText->selectAll();
    return false;
}

// Stops at the first refused box, so the user gets one message at a time. Null entries are
// skipped. The texts are only checked: committed() is not called from here.
bool CheckTypedMoments(std::initializer_list<MomentBox*> boxes) {
    for (MomentBox* box : boxes)
        if (box && !box->reportRefusal()) return false;
    return true;
}

} // namespace tavrel
