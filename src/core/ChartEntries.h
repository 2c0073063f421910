#pragma once
#include <QString>

#include <span>

namespace tavrel {

// One kind of entry of an infant's chart and the words that name one ("A CBC
// entry"), as a refusal names what is still recorded: "A CBC entry exists for
// this admit.  Cannot proceed with delete."
struct ChartEntry {
    const char* table;
    const char* what;
    bool refusesStay;   // a row of it that names a stay keeps Delete Admission from deleting the stay
};

// Every kind, in the order Delete Admission reports them (the user's flowsheet
// grids come before NrsVitals1); each table is fixed here, never taken from data.
std::span<const ChartEntry> ChartEntries();

// The words of a table's entry, found without regard to case; empty for a
// table whose rows are no entry of their own.
QString ChartEntryWords(const QString& table);

} // namespace tavrel
