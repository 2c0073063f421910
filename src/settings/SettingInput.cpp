/*
 * A captioned input whose type decides which editor it holds and how its text is read and shown.
 * Either a multi-line editor or a single-line one is created, and the methods tell them apart by
 * which pointer is set. setValue turns a stored value into text and value() turns the text back,
 * while text() and setText() work on the characters as they stand. Changes to the caption or the
 * size end in relayout, which places both parts by hand.
 */
#include "settings/SettingInput.h"
#include "core/MomentTyping.h"
#include "core/NumberBox.h"
#include "core/SiteSettingKinds.h"
#include "core/StoredText.h"
#include "data/TypedNumbers.h"
#include "data/VbText.h"

#include "startup/DateConversion.h"
#include "data/RuntimeError.h"

#include <cmath>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>

namespace tavrel {

namespace {

// Dates are written and read with the same format, so a shown date reads back as the same date.
const QString kTimeFormat = QStringLiteral("HH:mm");
const QString kDateFormat = QStringLiteral("M/d/yyyy");

// Refuses typed blanks in a multi-line input.
class NoSpacesFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Returning true consumes the key press, so the editor never receives the blank.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->text() == QStringLiteral(" "))
            return true;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

SettingInput::SettingInput(Type type, QWidget* parent) : QWidget(parent), mType(type) {
    mCaption = new QLabel(this);
    mCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (type == Type::MultiText) {
        mMulti = new QPlainTextEdit(this);
        mMulti->setFrameShape(QFrame::Box);
    } else {
        // A whole number in the program's number box: what is typed stays as typed until it is read.
        mLine = type == Type::Integer ? new NumberBox(this) : new QLineEdit(this);
        mLine->setFrame(true);
        mLine->setMaxLength(1000);
        if (type == Type::Integer) {
            mLine->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            // Lifts any width limit of the number box, so that relayout can stretch it like the
            // other editors.
            mLine->setMaximumWidth(QWIDGETSIZE_MAX);
        }
        if (type == Type::Time) mLine->setPlaceholderText(QStringLiteral("hh:mm"));
    }
    relayout();
}

// Everything that treats both editors alike goes through here.
QWidget* SettingInput::editor() const { return mMulti ? static_cast<QWidget*>(mMulti) : mLine; }

void SettingInput::setCaption(const QString& caption) {
    mCaption->setText(caption);
    relayout();
}
QString SettingInput::caption() const { return mCaption->text(); }

// 1 means right, any other number left. The vertical part follows the caption position at the time
// of the call, so setCaptionAbove has to come first for it to count.
void SettingInput::setCaptionAlignment(int alignment) {
    mCaption->setAlignment((alignment == 1 ? Qt::AlignRight : Qt::AlignLeft) |
                           (mCaptionAbove ? Qt::AlignBottom : Qt::AlignVCenter));
}

void SettingInput::setCaptionSize(int size) {
    // Negative sizes become 0, which keeps the geometry in relayout from starting left of the
    // widget.
    mCaptionSize = std::max(size, 0);
    relayout();
}

void SettingInput::setCaptionSpacing(int spacing) {
    mCaptionSpacing = std::max(spacing, 0);
    relayout();
}

void SettingInput::setCaptionAbove(bool above) {
    mCaptionAbove = above;
    relayout();
}

// A multi-line text reads with CRLF line breaks, as the program writes texts.
QString SettingInput::text() const { return mMulti ? WithCrLf(mMulti->toPlainText()) : mLine->text(); }

void SettingInput::setText(const QString& text) {
    if (mMulti) {
        mMulti->setPlainText(text);
        return;
    }
    // A number box shown a number within its range holds it as its value.
    if (auto* box = qobject_cast<NumberBox*>(mLine)) {
        const std::optional<double> n = ReadTypedNumber(text);
        // Only whole numbers within the range reach the box: with a range of 0 to 100, "12" is
        // held, while "12.5" and "500" are merely shown. The range test also keeps the cast to int
        // within bounds.
        if (n && *n == std::trunc(*n) && *n >= box->minimum() && *n <= box->maximum()) box->setValue(int(*n));
    }
    // Comes last so that the text appears exactly as given, whatever the box made of the number.
    mLine->setText(text);
}

void SettingInput::setReadOnly(bool readOnly) {
    if (mMulti)
        mMulti->setReadOnly(readOnly);
    else
        mLine->setReadOnly(readOnly);
}

// Applies to single-line inputs; a multi-line one ignores it.
void SettingInput::setMaxLength(int length) {
    if (mLine) mLine->setMaxLength(length);
}

void SettingInput::setNoSpaces(bool refuse) {
    // False leaves things as they are; it does not lift an earlier refusal.
    if (!refuse) return;
    if (mLine)
        mLine->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^ ]*")), this));
    else
        mMulti->installEventFilter(new NoSpacesFilter(this));
}

void SettingInput::setLimits(double minimum, double maximum) {
    if (!mLine) return;
    // Has an effect on number boxes only. The casts cut off decimals, so a maximum of 10.9 becomes
    // 10.
    if (auto* box = qobject_cast<NumberBox*>(mLine)) box->setRange(static_cast<int>(minimum), static_cast<int>(maximum));
}

// Blank and unreadable text both give an invalid QVariant, so a caller who must tell them apart
// has to look at text(). Numbers come back as double for Integer too.
QVariant SettingInput::value() const {
    const QString shown = text().trimmed();
    if (shown.isEmpty()) return {};
    switch (mType) {
    case Type::Integer:
    case Type::Real: {
        const std::optional<double> n = NumberFromText(shown);
        return n ? QVariant(*n) : QVariant();
    }
    case Type::Date: {
        // The text must fit the format: "3/5/2020" is read, "2020-03-05" is not.
        const QDate d = QDate::fromString(shown, kDateFormat);
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case Type::Time: {
        // As every time box reads it: hh:mm, hhmm or the hour alone.
        const std::optional<QTime> t = ReadTypedTime(shown);
        return t ? QVariant(*t) : QVariant();
    }
    default:
        return shown;
    }
}

void SettingInput::setValue(const QVariant& value) {
    // A stored time is read as every reader of a time setting reads it; anything else (a date,
    // say) shows as no time, never as midnight.
    if (mType == Type::Time && value.typeId() == QMetaType::QString) {
        const std::optional<QTime> t = ReadSettingTime(value.toString());
        setText(t ? t->toString(kTimeFormat) : QString());
        return;
    }
    // Only dates, and times not stored as text, get this far. A value that cannot be converted
    // leaves the input empty instead of raising the error to the caller.
    if (mType == Type::Date || mType == Type::Time) {
        QDateTime moment;
        if (!value.isNull()) {
            try {
                moment = ToDateTime(value);
            } catch (const RuntimeError&) {
                moment = {};
            }
        }
        if (!moment.isValid())
            setText({});
        else
            setText(mType == Type::Date ? moment.date().toString(kDateFormat) : moment.time().toString(kTimeFormat));
        return;
    }
    setText(value.isNull() ? QString() : value.toString());
}

void SettingInput::setFocusToInput() { editor()->setFocus(); }

void SettingInput::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

// Must run again whenever the caption, its size, spacing or position, or the widget's size
// changes, because no Qt layout manages the two parts.
void SettingInput::relayout() {
    QWidget* input = editor();
    if (mCaptionAbove) {
        mCaption->setFont(font());
        mCaption->setWordWrap(false);
        mCaption->setGeometry(0, 0, width(), 15);
        // The caption takes the top 15 pixels; the input gets the rest, or height 0 in a lower
        // widget.
        input->setGeometry(0, 15, width(), std::max(height() - 15, 0));
        return;
    }
    mCaption->setGeometry(0, 0, mCaptionSize, height());
    // A caption longer than its area is drawn a little smaller, and on two lines
    // when it must, rather than cut.
    QFont captionFont = font();
    // A font set in points reports a pixel size of -1, so the size really used is asked for
    // instead.
    const int base = captionFont.pixelSize() > 0 ? captionFont.pixelSize() : QFontInfo(captionFont).pixelSize();
    bool wrap = false;
    // At each size one line is tried first, then wrapping. From 12 pixels, a caption that fits
    // wrapped at 12 is wrapped there, even if 11 would fit on one line. Size 8 is tried wrapped
    // only; if that fails too, it stays at 8 on one line.
    for (int size = base; size >= 8; --size) {
        captionFont.setPixelSize(size);
        const QFontMetrics fm(captionFont);
        if (size >= 9 && fm.horizontalAdvance(mCaption->text()) <= mCaptionSize) break;
        const QRect wrapped = fm.boundingRect(QRect(0, 0, mCaptionSize, 1000), Qt::TextWordWrap, mCaption->text());
        // The width is tested as well because a single word longer than the area cannot be wrapped
        // and sticks out.
        if (wrapped.width() <= mCaptionSize && wrapped.height() <= height()) {
            wrap = true;
            break;
        }
    }
    mCaption->setWordWrap(wrap);
    mCaption->setFont(captionFont);
    const int start = mCaptionSize + mCaptionSpacing;
    // With a caption of 100 and spacing of 5 in a widget 300 wide, the input starts at 105 and is
    // 195 wide. A widget narrower than the start gives width 0.
    input->setGeometry(start, 0, std::max(width() - start, 0), height());
}

} // namespace tavrel
