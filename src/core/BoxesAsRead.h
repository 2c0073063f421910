#pragma once
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class QComboBox;
class QWidget;

namespace tavrel {

class Connection;

// What a record screen says when a value its user changed was changed by
// another workstation since the screen read it.
extern const QString kChangedMeanwhileText;

// The value a box shows, as a save compares it: a line's text, a list's
// chosen key, a date as mm/dd/yyyy, a time as hh:mm, a check as True/False.
QString ShownText(const QWidget* box);
// Shows a stored value (in the form ShownText gives) in the box; a list shows
// it as ShowStoredInList does.
void ShowStoredText(QWidget* box, const QString& text);
// Shows a stored code in a list: the item answering it; a code the list lacks
// shows as itself and a Null (or blank) code shows empty, each as an item of
// its own where the list has none, so that the list holds what is stored
// until the user picks another.
void ShowStoredInList(QComboBox* list, const QString& code);

// What the text of a line box means, so that two forms of one value compare
// the same: a number, a date or a time of day, or a text its save stores
// without the blanks around it. The program's date and time boxes are known as
// such; any other box holds text, compared as stored, blanks included.
enum class BoxMeaning { Text, TrimmedText, Number, Date, Time };
void SetBoxMeaning(QWidget* box, BoxMeaning meaning);
// Whether two texts of the box name one value: numbers as numbers
// (2250 and 2250.0), dates and times as moments (3/8/2024 and 03/08/2024),
// multi-line text but for its line breaks, any other text as its save stores it.
bool SameBoxValue(const QWidget* box, const QString& a, const QString& b);

// The values a record screen read, box by box, so that its save writes only
// what its user changed. Each box is remembered with the stored value it was
// filled from and what it then showed. At the save, inside the save's
// transaction and with the record's rows locked, the screen hands over what
// is stored now: a box its user left as read then shows what is stored now
// (so that the save writes it back unchanged), and a box its user changed
// whose stored value another workstation changed meanwhile refuses the save.
class BoxesAsRead {
public:
    using Shower = std::function<void(QWidget* box, const QString& text)>;
    using Stored = std::vector<std::pair<QWidget*, QString>>;

    // Forgets every box (another record is shown).
    void clear() { mRead.clear(); }
    // The box has just been filled from the stored value.
    void read(QWidget* box, const QString& stored);
    void read(const Stored& stored);
    // Whether the box shows something else than it was filled with.
    bool userChanged(const QWidget* box) const;
    // Takes what is stored now (the same boxes, in the form read was given):
    // false, and nothing shown, when a box the user changed holds a value
    // another workstation changed meanwhile (unless it is what the user typed);
    // otherwise every box the user left shows what is stored now.
    bool takeStoredNow(const Stored& now, const Shower& show = ShowStoredText);

private:
    struct Read {
        QWidget* box;
        QString stored;
        QString shown;
    };
    std::vector<Read> mRead;
};

// Holds the infant's row until the transaction ends, so that the record
// screens and checks of one infant run one after another: every writer of the
// infant's or its admissions' rows takes it first. With withMother, the rows
// of the infant's mother and pregnancy too (shared with its siblings' birth
// records). A row the transaction already holds is not locked again. Raises a
// change made elsewhere (dberr::ChangedElsewhere) naming where the infant went
// (GoneInfantText) when its row is gone: the guard rolls back and tells it.
void LockInfantRows(Connection& cn, const QString& orgId, std::int32_t patientId, bool withMother = false);

// What a writer of an admission's rows is told when the admission is gone.
extern const QString kGoneAdmissionText;

// The infant's row held (as LockInfantRows holds it), then the admission's
// row, for a writer of the admission's rows, in one statement: raises as
// LockInfantRows does, and with kGoneAdmissionText when the admission (of this
// infant) is gone. With `discharged`, also whether the admission's discharge
// is stored, read under the holds in the same statement (asked even when both
// rows are already held).
void LockAdmissionRows(Connection& cn, const QString& orgId, std::int32_t patientId, const QVariant& admitId,
                       bool* discharged = nullptr);

// The chart an infant merged away went to, as "name (MRN n)": the last of a
// chain of merges; "" when no merge of it has run.
QString MergedIntoText(Connection& cn, const QString& orgId, std::int32_t patientId);

// Why a chart's save cannot be stored under its infant: the chart the infant
// was merged into, or that another workstation deleted it; "" while the
// infant is stored.
QString GoneInfantText(Connection& cn, const QString& orgId, std::int32_t patientId);

// The same for a screen that finds nothing to open: the chart the infant was
// merged into, or that it was deleted; "" while the infant is stored.
QString InfantGoneOpeningText(Connection& cn, const QString& orgId, std::int32_t patientId);

} // namespace tavrel
