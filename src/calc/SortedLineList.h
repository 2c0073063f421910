#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <optional>

namespace tavrel {

// The lines of a list kept in SortSeq order and changed by drag and drop:
// the data points of one extract, the nutrition calculator's lines. Every
// change is one transaction. Keys are the table's largest key plus 1; a key
// taken meanwhile by another workstation moves on to the next (bounded).
class SortedLineList {
public:
    struct Config {
        QString table;
        QString keyColumn;
        QString codeColumn;
        QString scopeColumn;     // the column that holds the list's owner; empty: the whole table
        QVariant scopeValue;
        QString nameColumn;      // set to the code when a line is added; empty: none
        QStringList repeatableCodes;   // codes that may have several lines (exact)
        QString detailTable;     // rows deleted with a line, by its key; empty: none
        QString parentTable;     // the owner's table, keyed by scopeColumn; empty: the list has no owner row
    };
    explicit SortedLineList(Config config);

    // Whether the code may not be added again.
    bool isDuplicate(const QString& code) const;
    // An add holds the list's owner row (or, for a list without one, the
    // list) first and asks isDuplicate in its own transaction, so two
    // workstations adding one code store it once; an owner deleted meanwhile
    // raises a change made elsewhere naming it, nothing stored.
    // Adds the code as the last line (largest SortSeq + 10, 1 for the first);
    // no value when the code is a duplicate.
    std::optional<std::int32_t> append(const QString& code);
    // Adds the code just below the line of that order and renumbers 10, 20, ...
    std::optional<std::int32_t> insertBelow(std::int32_t targetOrder, const QString& code);
    // Moves the line just below the line of that order; key, name and details stay.
    void move(std::int32_t key, std::int32_t targetOrder);
    // Deletes the line (and its detail rows when asked); the others keep their order.
    void remove(std::int32_t key, bool withDetails);

    static constexpr int kKeyAttempts = 1000;

private:
    QString scopeWhere(int placeholder) const;
    QVariantList scopeValues() const;
    void holdList() const;
    std::optional<std::int32_t> insertLine(const QString& code, std::int32_t sortSeq);
    void renumber();

    Config mConfig;
};

} // namespace tavrel
