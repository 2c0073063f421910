#pragma once
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

#include "data/AdoEnums.h"

namespace tavrel {

// A filter or find expression compiled against a record set's fields:
//   Field op value [AND|OR Field op value ...], with parentheses;
//   op is = <> < > <= >= or LIKE; values are 'text', #date#, numbers or NULL.
class RecordsetCriteria {
public:
    using FieldLookup = std::function<int(const QString&)>;          // -1: unknown
    using FieldType = std::function<DataTypeEnum(int)>;

    // Raises error 3001 when the text cannot be read or names an unknown field.
    RecordsetCriteria(const QString& text, const FieldLookup& lookup, const FieldType& type);
    ~RecordsetCriteria();
    RecordsetCriteria(RecordsetCriteria&&) noexcept;

    // A row's cell by field position.
    using CellReader = std::function<QVariant(int)>;
    bool matches(const CellReader& cell) const;

    struct Node;

private:
    std::unique_ptr<Node> mRoot;
};

// Orders two non-null values: numbers by value, moments by time, text without
// regard to case. Returns <0, 0 or >0.
int compareFieldValues(const QVariant& a, const QVariant& b);
bool isNumericType(DataTypeEnum t);
bool isDateType(DataTypeEnum t);
bool isTextType(DataTypeEnum t);

} // namespace tavrel
