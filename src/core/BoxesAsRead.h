#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class QWidget;

namespace tavrel {

class Connection;

// What a record screen says when a value its user changed was changed by
// another workstation since the screen read it.
extern const QString kChangedMeanwhileText;

// The value a box shows, as a save compares it: a line's text, a list's
// chosen key, a date as mm/dd/yyyy, a time as hh:mm, a check as True/False.
QString ShownText(const QWidget* box);
// Shows a stored value (in the form ShownText gives) in the box; a list that
// lacks it takes it as an item of its own.
void ShowStoredText(QWidget* box, const QString& text);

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

// Locks the infant's row until the transaction ends, so that the record
// screens and checks of one infant run one after another: every save that
// reads the infant's stored values and compares them takes it first. With
// withMother, the rows of the infant's mother and pregnancy too (shared with
// its siblings' birth records).
void LockInfantRows(Connection& cn, const QString& orgId, std::int32_t patientId, bool withMother = false);

} // namespace tavrel
