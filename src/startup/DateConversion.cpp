/*
 * Turns a variant into a date and time by its stored type, and text by trying one reading after
 * another until one is valid.
 */
#include "startup/DateConversion.h"

#include "data/DateTimes.h"
#include "data/UnitClock.h"
#include "data/RuntimeError.h"

namespace tavrel {

namespace {

constexpr const char* kGeneralDateForms[] = {
    "M/d/yyyy h:mm:ss AP", "M/d/yyyy h:mm AP", "M/d/yyyy H:mm:ss", "M/d/yyyy H:mm", "M/d/yyyy",
};
constexpr const char* kTimeForms[] = {"h:mm:ss AP", "h:mm AP", "H:mm:ss", "H:mm"};

QDateTime dateTimeFromText(const QString& raw) {
    const QString text = raw.trimmed();
    const QDateTime iso = parseIsoDateTime(text);
    if (iso.isValid()) return iso;
    for (const char* form : kGeneralDateForms) {
        const QDateTime t = wallClockFromString(text, QString::fromLatin1(form));
        if (t.isValid()) return t;
    }
    // Tried last, for text without a date: "14:30" fails the forms above, matches "H:mm" and
    // becomes 14:30 on the zero date.
    for (const char* form : kTimeForms) {
        const QTime t = QTime::fromString(text, QString::fromLatin1(form));
        if (t.isValid()) return timeOnZeroDate(t);
    }
    raiseError(err::TypeMismatch);
}

} // namespace

QDateTime ToDateTime(const QVariant& value) {
    // Checked before the type, so that an empty variant raises 94 and not the type mismatch of the
    // default case.
    if (!value.isValid() || value.isNull()) throw RuntimeError(94, QStringLiteral("Invalid use of Null"));
    switch (value.typeId()) {
    case QMetaType::QDateTime: return value.toDateTime();
    case QMetaType::QDate: return makeDateTime(value.toDate());
    case QMetaType::QTime: return timeOnZeroDate(value.toTime());
    case QMetaType::QString: return dateTimeFromText(value.toString());
    default: raiseError(err::TypeMismatch);
    }
}

} // namespace tavrel
