#pragma once
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <optional>

namespace tavrel {

// Offers the rows of the statement in the shared pick-one dialog: the list
// shows listField and answers boundColumn, with preselect chosen when a row
// has it. Returns the chosen code; nothing when the dialog was cancelled or
// the choice is blank.
std::optional<QVariant> PickOneValue(const QString& message, const QString& caption, const QString& label,
                                     const QString& sql, const QVariantList& values, const QString& listField,
                                     const QString& boundColumn, const QVariant& preselect = {});

// Shows a code finder (frmProblemFindID or frmProcedureFindID) and returns the
// code chosen there, untrimmed; the empty text when it was left without one.
QString PickFromFinder(const QString& finderName);

} // namespace tavrel
