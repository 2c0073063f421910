#pragma once
#include <QString>

namespace tavrel {

// What a birth record stores as the pediatrician while none is known; it
// names no doctor and is never looked up as one.
inline const QString kUnknownPediatrician = QStringLiteral("UNK");
inline bool IsUnknownPediatrician(const QString& id) {
    return id.trimmed().compare(kUnknownPediatrician, Qt::CaseInsensitive) == 0;
}

} // namespace tavrel
