#pragma once
#include <QString>

class QWidget;

namespace tavrel {

// The working values of one observation while it is placed.
struct Observation {
    QString name;          // LabName: the field, or the substance, medication or exam
    QString result;
    QString comment;       // what goes into the screen's comments for this LabName
    QString description;   // LabDescr
    QString hisCode;       // LabType: the hospital's code, named when the screen lacks the field
    bool notPlaced = false;
    bool allowOverwrite = true;
};

// Puts the observation into the hidden screen; false when the observation
// ended in a failure (already rolled back and reported, or left in the
// interface error text).
using LabPlacement = bool (*)(QWidget* screen, Observation& observation);

// The placement of the lab screen named exactly so, or nullptr for a name that
// is none of the lab screens.
LabPlacement PlacementFor(const QString& labTable);

// Stamps the specimen's date, time and id on the screen, keeping the entry's
// former specimen id among its prior ids.
void StampObservation(QWidget* screen, const QString& sessionNum);

// The prior specimen ids of an entry that came from specimen current and now
// receives specimen: the order kept, the incoming one dropped, current added once.
QString PriorSpecimenIDs(const QString& priorIDs, const QString& current, const QString& specimen);

// Keeps the observation's comment for the completion: one line per LabName,
// the latest comment winning, an empty one removing it.
void RecordObservationComment(const Observation& observation);

} // namespace tavrel
