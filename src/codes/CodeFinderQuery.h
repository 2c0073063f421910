#pragma once
#include "codes/CodeFamily.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <vector>

namespace tavrel {

// The criteria of a code finder, as the screen's boxes hold them.
struct CodeFinderCriteria {
    QString nameFrom;
    QString nameTo;
    QString contains;
    int active = 1;                          // 0 "All", 1 "Active", 2 "Inactive"
    std::vector<QString> rangeFrom;          // per range of the family after the name range
    std::vector<QString> rangeTo;
    QStringList uses;                        // ticked typical-use columns, in box order
    QStringList categories;                  // ticked clinical-category columns, in box order
    QStringList classifiers;                 // ticked classifier ids, in list order
};

// The search statement of a finder with its bound values.
struct CodeFinderStatement {
    QString sql;
    QVariantList values;
    // No criterion narrows the list: the user is asked before it runs.
    bool needsWarning = false;
};

// Builds the finder's statement: the clauses in the fixed order, the first
// bare and every later one after its joiner. Typed values are bound and
// compared without regard to case.
CodeFinderStatement BuildCodeFinderStatement(const CodeFamily& family, const CodeFinderCriteria& criteria);

// The text of the performance warning of the family's finder.
QString CodeFinderWarningText(const CodeFamily& family);

} // namespace tavrel
