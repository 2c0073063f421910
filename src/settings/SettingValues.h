#pragma once
#include <QString>
#include <QVariant>

namespace tavrel {

// A value read as a truth value ("1", "-1", "True", "true"... are true); what
// is no truth value (Null among them) reads false, as a box shows it unticked.
bool valueIsTrue(const QVariant& value);
// A setting read as a truth value, pending changes included.
bool settingIsTrue(const QString& key);
// A setting as text; Null reads as the empty text.
QString settingText(const QString& key);
// Stages a value for the next commit; the text the setting already holds
// (pending changes included) stages nothing. A setting without row or default
// (a new installation) is added rather than ending the program.
void StageSetting(const QString& key, const QVariant& value);

} // namespace tavrel
