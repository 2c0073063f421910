/*
 * Each operation builds one HostScreen under the same object name and opens it modally, so the
 * caption and the argument list are what tell the operations apart.
 */
#include "host/CodeTableLauncher.h"

#include "host/HostScreens.h"

namespace tavrel {

namespace {

const QString kCodeTableLauncherName = QStringLiteral("CodeTableLauncher");

// The launcher's window carries the operation and what it was handed.
void showCodeTableWindow(const QString& caption, const QVariantList& arguments) {
    HostScreen window(kCodeTableLauncherName, caption);
    window.Open(arguments);
}

} // namespace

void CodeTableLauncher::ShowCodeTable(const QString& TableName) {
    showCodeTableWindow(QStringLiteral("Code Table: ") + TableName, {TableName});
}

void CodeTableLauncher::ShowCodeTableDetail(const QString& TableName) {
    showCodeTableWindow(QStringLiteral("Code Table Details: ") + TableName, {TableName});
}

// Measure "weight" and Sex "female" give the caption "Growth Reference Table: weight, female" and
// two arguments, in that order.
void CodeTableLauncher::ShowGrowthReferenceTable(const QString& Measure, const QString& Sex) {
    showCodeTableWindow(QStringLiteral("Growth Reference Table: ") + Measure + QStringLiteral(", ") + Sex,
                        {Measure, Sex});
}

} // namespace tavrel
