#pragma once
#include <QString>
#include <QVariant>
#include <cstdint>

namespace tavrel {

// Results of the last value check of the three-field code-table editor: -1
// when it refused the value, else 0; the refusal's text; and where the first
// apostrophe stood in the last non-blank key tested (from 1, 0 for none). The
// caller clears the flag before it checks.
inline std::int16_t gValidationFailed = 0;
inline QString gValidationMessage;
inline std::int16_t gApostrophePos = 0;

// Checks one cell of the editor by its bound field name: the key, the
// description or the language code; other columns are never refused.
void Validate_Three_Fields(const QVariant& ColumnName, const QString& Value, const QString& Mode);
// The key must be present and free of "'"; in mode "add" no stored row may have it.
void Validate_TypeID(const QString& Value, const QString& Mode);
// The description must be present.
void Validate_Description(const QString& Value, const QString& Mode);

} // namespace tavrel
