#pragma once
#include <QString>

namespace tavrel {

// Returns the text, or the default text when the text is empty.
QString ValueOrDefault(const QString& text, const QString& defaultText);

// Returns the first text when the condition holds, else the second.
QString IIfString(bool condition, const QString& whenTrue, const QString& whenFalse);

// Right-trims spaces off the caller's first text, then returns first & " " & second,
// or first & second when either is empty.
QString JoinWithSpace(QString& first, const QString& second);

// Returns first & CR LF & second, or first & second when either is empty.
QString JoinWithNewLine(const QString& first, const QString& second);

// Returns first & separator & second, or first & second when either is empty.
QString JoinWithSeparator(const QString& first, const QString& second, const QString& separator);

} // namespace tavrel
