#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace tavrel {

// The extract to run, as its definition screen holds it (saved).
struct ExtractRunRequest {
    std::int32_t dataExtractID = 0;
    QString name;
    QString fileName;
};

enum class ExtractRunOutcome { Refused, NoInfants, Written, Cancelled };

struct ExtractRunResult {
    ExtractRunOutcome outcome = ExtractRunOutcome::Refused;
    int infants = 0;              // Infant elements written
    QString infantQueryText;      // the infant query with its values written in, for display
};

// Tells the progress: first the number of selected infants, then each infant
// taken in hand; a false answer cancels the run.
struct ExtractProgress {
    std::function<void(int maximum)> started;
    std::function<bool(int value)> advanced;
};

// The 18 data point codes whose values are written per day.
extern const QStringList kPerDayCodes;

// Runs the extract from its folder check on: selects the site's infants by
// the extract's rules, writes one Infant element per infant with a hospital
// stay and its data points, and replaces the file with the new document. The
// copy audit of each infant and the extract's last-run stamp are written once
// the file is in place; a refused, cancelled or failed run leaves the old file
// whole and writes neither. Refusals, and a file that cannot be written, show
// their message and end the run; database errors are raised.
ExtractRunResult RunDataExtract(const ExtractRunRequest& request, const ExtractProgress& progress = {});

// The folder part of a path as the folder test reads it ("" without one).
QString ExtractFolderOf(const QString& path);

} // namespace tavrel
