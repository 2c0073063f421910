#pragma once
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <utility>
#include <vector>

namespace tavrel {

class Connection;

struct UnitGeneratorOptions {
    std::uint32_t seed = 1;
    int infants = 1000;
    int years = 5;
    // Infants still in the unit on the last day; -1: as many as a unit of this size holds.
    int census = -1;
    int sites = 1;
    // Lab specimens the interface engine has staged and nobody has transferred
    // yet, for infants in the unit (with corrections and unmatched MRNs among them).
    int labSpecimens = 0;
    // The first site's org ID; empty: the SiteOrgID setting, or "NICU1" without one.
    QString orgId;
    // The last day of the history (the working date of the census); invalid: today.
    QDate until;
    // The moment the run takes as the present: no row is dated after it, nor
    // after the last day. Invalid: the clock's.
    QDateTime now;
    // A second record of one infant in the unit (another record number, the
    // same birth moment and weight), as a registration made twice leaves, to merge.
    bool duplicatePair = false;
};

// What a run wrote.
struct UnitGeneratorResult {
    std::vector<std::pair<QString, long>> rowsWritten;   // table, rows, in writing order
    QStringList skipped;                                  // tables left out, with the reason
    QStringList orgIds;                                   // the sites filled
    int census = 0;
    // With duplicatePair: the infant in the unit and its second record; else 0.
    int duplicateOf = 0, duplicate = 0;
};

// Fills a database with a synthetic neonatal unit: its sites, referring
// hospitals, departments, bed locations and staff; mothers with their
// pregnancies and deliveries; infants born over the years with their hospital
// stays, department stays, daily doctors, measurements, bed moves and
// discharges; and, where their tables exist, notes, nursing vital signs and
// classifications; on request, pending lab specimens staged for the lab
// interface. The same options give the same rows. Keys continue after
// the largest ones already in the database.
class UnitGenerator {
public:
    explicit UnitGenerator(UnitGeneratorOptions options);

    // Writes the unit in one transaction on the connection and returns the
    // rows written; raises the database or option error and writes nothing on failure.
    UnitGeneratorResult generate(Connection& cn);

    // The number of infants in the unit on the last day for these options.
    int censusFor() const;

private:
    UnitGeneratorOptions mOptions;
};

} // namespace tavrel
