#pragma once
#include <QString>

namespace tavrel {

// The rows a report builds before it runs (the sign-out sheet's, the workload
// and billing reports') belong to the run that built them: each run takes a
// number of its own, writes it on every row, and its definition reads only the
// rows of that number (its formula field RunID). One login on two workstations
// thus prints and removes each its own rows.

// A new run number, drawn on the program's connection.
qint64 newReportRunID();

// The statement, its site bound as $1, that removes the site's rows of `table`
// that runs which never finished left behind (built more than a day ago). It
// passes over rows another session holds, so it never waits for one.
QString abandonedReportRowsDelete(const QString& table);

// The run number as a formula of the report language.
QString reportRunFormula(qint64 runID);

} // namespace tavrel
