#include "core/BoxesAsRead.h"

#include "core/DateBox.h"
#include "core/MomentTyping.h"
#include "core/StoredText.h"
#include "core/TimeBox.h"
#include "data/Connection.h"
#include "data/DbErrorNumbers.h"
#include "data/RuntimeError.h"
#include "data/TypedNumbers.h"

#include <QCheckBox>
#include <QHash>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimeEdit>
#include <algorithm>
#include <memory>

namespace tavrel {

const QString kChangedMeanwhileText =
    QStringLiteral("Your changes were not made.\r\n\r\nSomeone else has made changes to the same information; requiring "
                   "your changes to be cancelled.");

namespace {
const QString kDateForm = QStringLiteral("MM/dd/yyyy");
const QString kTimeForm = QStringLiteral("HH:mm");

const char* const kMeaningProperty = "tavrelBoxMeaning";

BoxMeaning meaningOf(const QWidget* box) {
    if (qobject_cast<const DateBox*>(box) || qobject_cast<const QDateEdit*>(box)) return BoxMeaning::Date;
    if (qobject_cast<const TimeBox*>(box) || qobject_cast<const QTimeEdit*>(box)) return BoxMeaning::Time;
    const QVariant marked = box ? box->property(kMeaningProperty) : QVariant();
    return marked.isValid() ? BoxMeaning(marked.toInt()) : BoxMeaning::Text;
}

// Blank is the same as blank only; two texts that both read as a value are the
// same when the values are; a text that reads as none counts as itself.
template <class Read>
bool sameRead(const QString& a, const QString& b, Read read) {
    const bool aBlank = a.trimmed().isEmpty();
    const bool bBlank = b.trimmed().isEmpty();
    if (aBlank || bBlank) return aBlank == bBlank;
    const auto x = read(a);
    const auto y = read(b);
    if (x && y) return *x == *y;
    return a == b;
}

bool sameShown(const QWidget* box, const QString& a, const QString& b) { return SameBoxValue(box, a, b); }
} // namespace

void SetBoxMeaning(QWidget* box, BoxMeaning meaning) {
    if (box) box->setProperty(kMeaningProperty, int(meaning));
}

bool SameBoxValue(const QWidget* box, const QString& a, const QString& b) {
    if (qobject_cast<const QPlainTextEdit*>(box)) return SameTextButLineBreaks(a, b);
    switch (meaningOf(box)) {
    case BoxMeaning::Number: return sameRead(a, b, [](const QString& t) { return NumberFromText(t); });
    case BoxMeaning::Date: return sameRead(a, b, [](const QString& t) { return ReadTypedDate(t.trimmed()); });
    case BoxMeaning::Time: return sameRead(a, b, [](const QString& t) { return ReadTypedTime(t); });
    case BoxMeaning::TrimmedText: return a.trimmed() == b.trimmed();
    case BoxMeaning::Text: break;
    }
    return a == b;
}

void ShowStoredInList(QComboBox* list, const QString& code) {
    const bool blank = code.trimmed().isEmpty();
    int index = list->findData(blank ? QString() : code);
    if (index < 0) {
        if (blank) {
            list->insertItem(0, QString(), QString());
            index = 0;
        } else {
            list->addItem(code, code);
            index = list->count() - 1;
        }
    }
    list->setCurrentIndex(index);
}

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
    else if (auto* combo = qobject_cast<QComboBox*>(box))
        ShowStoredInList(combo, text);
    else if (auto* check = qobject_cast<QCheckBox*>(box))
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
        const auto it = std::find_if(mRead.begin(), mRead.end(), [box = box](const Read& r) { return r.box == box; });
        if (it == mRead.end() || !userChanged(box) || sameShown(box, stored, it->stored)) continue;
        // Stored meanwhile as the user typed it (this user's own save whose answer was lost, say): no conflict.
        if (sameShown(box, stored, ShownText(box))) continue;
        return false;
    }
    for (const auto& [box, stored] : now) {
        const auto it = std::find_if(mRead.begin(), mRead.end(), [box = box](const Read& r) { return r.box == box; });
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

namespace {

// The rows this connection's open transaction holds, so that a second hold of
// one row in the same transaction asks the server nothing. A savepoint rolled
// back frees the locks taken under it, and so forgets them here.
class HeldRows final : public TransactionParticipant {
public:
    // Whether the transaction `serial` holds the row; what an earlier one held is forgotten.
    bool holds(std::uint64_t serial, const QString& key) {
        if (serial != mSerial) {
            mHeld.clear();
            mSerial = serial;
        }
        return std::any_of(mHeld.begin(), mHeld.end(), [&](const Held& h) { return h.key == key; });
    }
    void add(const QString& key, int depth) { mHeld.push_back({key, depth}); }
    void transactionUndone(int depth, bool) override {
        std::erase_if(mHeld, [depth](const Held& h) { return h.depth >= depth; });
    }
    void transactionKept(int depth) override {
        if (depth == 0) return mHeld.clear();
        for (Held& h : mHeld)
            if (h.depth >= depth) h.depth = depth - 1;
    }

private:
    struct Held {
        QString key;
        int depth;
    };
    std::vector<Held> mHeld;
    std::uint64_t mSerial = 0;
};

std::shared_ptr<HeldRows> heldRowsOf(Connection& cn) {
    static QHash<const Connection*, std::shared_ptr<HeldRows>> held;
    auto& rows = held[&cn];
    if (!rows) rows = std::make_shared<HeldRows>();
    return rows;
}

// Runs `lock` (answering whether the row is there) once per transaction for
// `key`; outside a transaction nothing is held, so it runs every time.
bool holdOnce(Connection& cn, const QString& key, const std::function<bool()>& lock) {
    if (!cn.inTransaction()) return lock();
    const auto held = heldRowsOf(cn);
    if (held->holds(cn.transactionSerial(), key)) return true;
    if (!lock()) return false;
    held->add(key, cn.savepointDepth());
    cn.joinTransaction(held);
    return true;
}

[[noreturn]] void raiseGone(const QString& text) {
    throw RuntimeError(dberr::ChangedElsewhere, text, QStringLiteral("LockInfantRows"));
}

} // namespace

const QString kGoneAdmissionText =
    QStringLiteral("The admission this screen shows has been deleted at another workstation.  Nothing was saved.");

void LockInfantRows(Connection& cn, const QString& orgId, std::int32_t patientId, bool withMother) {
    const QString key = QStringLiteral("i|%1|%2|%3").arg(orgId).arg(patientId).arg(withMother ? 1 : 0);
    const bool stored = holdOnce(cn, key, [&] {
        // The infant's own row is held first by every writer, alone or with its mother.
        if (withMother) {
            LockInfantRows(cn, orgId, patientId);
            cn.exec(QStringLiteral("select 1 from Mothers m where m.OrgID = $1 and m.MotherID = "
                                   "(select MotherID from Infants where OrgID = $1 and PatientID = $2) for no key update"),
                    {orgId, patientId});
            cn.exec(QStringLiteral("select 1 from Pregnancies p where p.OrgID = $1 and p.PregnancyID = "
                                   "(select PregnancyID from Infants where OrgID = $1 and PatientID = $2) for no key update"),
                    {orgId, patientId});
            return true;
        }
        return cn.execPrepared(QStringLiteral("select 1 from Infants where OrgID = $1 and PatientID = $2 for no key update"),
                               {orgId, patientId})
                   .rows() > 0;
    });
    // The lock's own read tells a stored infant; only a gone one is asked where it went.
    if (!stored) raiseGone(GoneInfantText(cn, orgId, patientId));
}

void LockAdmissionRows(Connection& cn, const QString& orgId, std::int32_t patientId, const QVariant& admitId,
                       bool* discharged) {
    bool ok = false;
    const qint64 admission = admitId.toLongLong(&ok);
    if (!ok || admission <= 0) {
        LockInfantRows(cn, orgId, patientId);
        raiseGone(kGoneAdmissionText);
    }
    const QString infantKey = QStringLiteral("i|%1|%2|0").arg(orgId).arg(patientId);
    const QString admissionKey = QStringLiteral("a|%1|%2|%3").arg(orgId).arg(patientId).arg(admission);
    const bool inTransaction = cn.inTransaction();
    const auto rows = heldRowsOf(cn);
    const bool bothHeld = inTransaction && rows->holds(cn.transactionSerial(), infantKey) &&
                          rows->holds(cn.transactionSerial(), admissionKey);
    if (bothHeld && !discharged) return;
    // One statement holds the infant, then the admission (key share: writers
    // of the admission's rows run side by side; only its delete, which holds
    // the infant first as well, waits for them), and reads the discharge as
    // it stands once both are held. A locking read to the connection, kept
    // prepared: one round trip with its savepoint, and a lost save of this
    // connection is settled before it, as before every press's first hold.
    const PgResult held = cn.execKept(
        QStringLiteral("select dbo.HoldAdmission($1, $2, $3) from (select PatientID from Infants where OrgID = $1 "
                       "and PatientID = $2 for no key update) infant"),
        {orgId, patientId, admission});
    const int answer = held.rows() == 0 ? 2 : held.value(0, 0).toInt();
    // The lock's own read tells a stored infant; only a gone one is asked where it went.
    if (answer == 2) raiseGone(GoneInfantText(cn, orgId, patientId));
    if (answer == 3) raiseGone(kGoneAdmissionText);
    if (inTransaction && !bothHeld) {
        for (const QString& key : {infantKey, admissionKey})
            if (!rows->holds(cn.transactionSerial(), key)) rows->add(key, cn.savepointDepth());
        cn.joinTransaction(rows);
    }
    if (discharged) *discharged = answer == 1;
}

QString MergedIntoText(Connection& cn, const QString& orgId, std::int32_t patientId) {
    // A chart merged on into another names the last one of the chain.
    QString name;
    std::int32_t at = patientId;
    QList<std::int32_t> seen;
    while (!seen.contains(at) && seen.size() < 50) {
        seen.append(at);
        const PgResult merged = cn.exec(
            QStringLiteral("select TargetPatientID, concat_ws(' ', TargetFirstName, TargetLastName), TargetMRN, "
                           "exists (select 1 from Infants i where i.OrgID = m.OrgID and i.PatientID = m.TargetPatientID) "
                           "from MergeHistory m where OrgID = $1 and SourcePatientID = $2 and MergeRunOn is not null "
                           "order by MergeRunOn desc, MergeHistoryID desc limit 1"),
            {orgId, at});
        if (merged.rows() == 0) break;
        name = QStringLiteral("%1 (MRN %2)").arg(merged.text(0, 1), merged.text(0, 2));
        if (merged.value(0, 3).toBool()) break;
        at = merged.value(0, 0).toInt();
    }
    return name;
}

QString GoneInfantText(Connection& cn, const QString& orgId, std::int32_t patientId) {
    if (cn.exec(QStringLiteral("select 1 from Infants where OrgID = $1 and PatientID = $2"), {orgId, patientId}).rows())
        return {};
    const QString chart = MergedIntoText(cn, orgId, patientId);
    if (chart.isEmpty())
        return QStringLiteral("This infant is no longer stored; another workstation has deleted it.  Nothing was saved.");
    return QStringLiteral("This infant has been merged into the chart of %1 at another workstation.  Nothing "
                          "was saved; open that chart to work on the infant.")
        .arg(chart);
}

QString InfantGoneOpeningText(Connection& cn, const QString& orgId, std::int32_t patientId) {
    if (cn.exec(QStringLiteral("select 1 from Infants where OrgID = $1 and PatientID = $2"), {orgId, patientId}).rows())
        return {};
    const QString chart = MergedIntoText(cn, orgId, patientId);
    if (chart.isEmpty()) return QStringLiteral("This infant is no longer stored; another workstation has deleted it.");
    return QStringLiteral("This infant has been merged into the chart of %1 at another workstation; open that chart "
                          "to work on the infant.")
        .arg(chart);
}

} // namespace tavrel
