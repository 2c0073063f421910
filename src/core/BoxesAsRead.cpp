#include "core/BoxesAsRead.h"

#include "core/DateBox.h"
#include "core/StoredText.h"
#include "core/TimeBox.h"
#include "data/Connection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimeEdit>
#include <algorithm>

namespace tavrel {

const QString kChangedMeanwhileText =
    QStringLiteral("Your changes were not made.\r\n\r\nSomeone else has made changes to the same information; requiring "
                   "your changes to be cancelled.");

namespace {
const QString kDateForm = QStringLiteral("MM/dd/yyyy");
const QString kTimeForm = QStringLiteral("HH:mm");

bool sameShown(const QWidget* box, const QString& a, const QString& b) {
    if (qobject_cast<const QPlainTextEdit*>(box)) return SameTextButLineBreaks(a, b);
    return a == b;
}
} // namespace

QString ShownText(const QWidget* box) {
    if (auto* edit = qobject_cast<const QLineEdit*>(box)) return edit->text();
    if (auto* note = qobject_cast<const QPlainTextEdit*>(box)) return note->toPlainText();
    if (auto* combo = qobject_cast<const QComboBox*>(box)) return combo->currentData().toString();
    if (auto* check = qobject_cast<const QCheckBox*>(box))
        return check->isChecked() ? QStringLiteral("True") : QStringLiteral("False");
    // A moment box that holds no moment shows its text, so that a change to it counts.
    if (auto* time = qobject_cast<const TimeBox*>(box))
        return time->time().isValid() ? time->time().toString(kTimeForm) : time->text();
    if (auto* date = qobject_cast<const DateBox*>(box))
        return date->date().isValid() ? date->date().toString(kDateForm) : date->text();
    if (auto* time = qobject_cast<const QTimeEdit*>(box)) return time->time().toString(kTimeForm);
    if (auto* date = qobject_cast<const QDateEdit*>(box)) return date->date().toString(kDateForm);
    return {};
}

void ShowStoredText(QWidget* box, const QString& text) {
    if (auto* edit = qobject_cast<QLineEdit*>(box)) edit->setText(text);
    else if (auto* note = qobject_cast<QPlainTextEdit*>(box)) note->setPlainText(text);
    else if (auto* combo = qobject_cast<QComboBox*>(box)) {
        int index = combo->findData(text);
        if (index < 0 && !text.trimmed().isEmpty()) {
            combo->addItem(text, text);
            index = combo->count() - 1;
        }
        combo->setCurrentIndex(std::max(index, 0));
    } else if (auto* check = qobject_cast<QCheckBox*>(box))
        check->setChecked(text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1"));
    else if (auto* time = qobject_cast<TimeBox*>(box))
        time->setTime(QTime::fromString(text, kTimeForm));
    else if (auto* date = qobject_cast<DateBox*>(box))
        date->setDate(QDate::fromString(text, kDateForm));
    else if (auto* time = qobject_cast<QTimeEdit*>(box)) {
        const QTime t = QTime::fromString(text, kTimeForm);
        if (t.isValid()) time->setTime(t);
    } else if (auto* date = qobject_cast<QDateEdit*>(box)) {
        const QDate d = QDate::fromString(text, kDateForm);
        if (d.isValid()) date->setDate(d);
    }
}

void BoxesAsRead::read(QWidget* box, const QString& stored) {
    const auto it = std::find_if(mRead.begin(), mRead.end(), [&](const Read& r) { return r.box == box; });
    const Read now{box, stored, ShownText(box)};
    if (it == mRead.end()) mRead.push_back(now);
    else *it = now;
}

void BoxesAsRead::read(const Stored& stored) {
    for (const auto& [box, text] : stored) read(box, text);
}

bool BoxesAsRead::userChanged(const QWidget* box) const {
    const auto it = std::find_if(mRead.begin(), mRead.end(), [&](const Read& r) { return r.box == box; });
    return it != mRead.end() && !sameShown(box, ShownText(box), it->shown);
}

bool BoxesAsRead::takeStoredNow(const Stored& now, const Shower& show) {
    // First every change of the user against what is stored now; nothing is shown before all pass.
    for (const auto& [box, stored] : now) {
        const auto it = std::find_if(mRead.begin(), mRead.end(), [&](const Read& r) { return r.box == box; });
        if (it == mRead.end() || !userChanged(box) || sameShown(box, stored, it->stored)) continue;
        // Stored meanwhile as the user typed it (this user's own save whose answer was lost, say): no conflict.
        if (sameShown(box, stored, ShownText(box))) continue;
        return false;
    }
    for (const auto& [box, stored] : now) {
        const auto it = std::find_if(mRead.begin(), mRead.end(), [&](const Read& r) { return r.box == box; });
        if (it == mRead.end()) continue;
        if (userChanged(box)) {
            // The user's value stands; what it is compared with from now on is what is stored now.
            it->stored = stored;
            continue;
        }
        if (!sameShown(box, stored, it->stored)) {
            show(box, stored);
            *it = Read{box, stored, ShownText(box)};
        }
    }
    return true;
}

void LockInfantRows(Connection& cn, const QString& orgId, std::int32_t patientId, bool withMother) {
    cn.exec(QStringLiteral("select 1 from Infants where OrgID = $1 and PatientID = $2 for no key update"),
            {orgId, patientId});
    if (!withMother) return;
    cn.exec(QStringLiteral("select 1 from Mothers m where m.OrgID = $1 and m.MotherID = "
                           "(select MotherID from Infants where OrgID = $1 and PatientID = $2) for no key update"),
            {orgId, patientId});
    cn.exec(QStringLiteral("select 1 from Pregnancies p where p.OrgID = $1 and p.PregnancyID = "
                           "(select PregnancyID from Infants where OrgID = $1 and PatientID = $2) for no key update"),
            {orgId, patientId});
}

} // namespace tavrel
