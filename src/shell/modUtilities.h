#pragma once
#include <QString>
#include <vector>

class QWidget;

namespace tavrel {

// One utility on offer: its caption in the list and its feature name.
struct UtilityItem {
    QString caption;
    QString tag;
};

// The utilities the organisation has not run yet, in the order of the list;
// the O2 flowsheet repair stays on offer while its row carries a report.
std::vector<UtilityItem> OfferedUtilities();

// The Utilities menu item: lists the utilities on offer and runs the one the
// user chooses, or says that none is available.
void ShowUtilities(QWidget* parent = nullptr);

// Runs the utility of that feature name after the user has confirmed it;
// parent owns the progress window of the index rebuild.
void RunUtility(const QString& FeatureName, QWidget* parent = nullptr);

// Records the feature as implemented for the organisation, by the user, now.
void Update_Feature_Implementations(const QString& FeatureName);

} // namespace tavrel
