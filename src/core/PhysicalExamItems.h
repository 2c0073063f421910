#pragma once
#include <QString>
#include <vector>

namespace tavrel {

// An item of the physical exam whose selectable comments a user keeps: the
// comment type its list is stored under (NoteComments.CommentType) and the
// name it is shown by.
struct PhysicalExamItem {
    QString commentType;
    QString displayName;
};

// The exam items in the order the exam lists them.
const std::vector<PhysicalExamItem>& PhysicalExamItems();

// The name a comment type is shown by in headings and captions; an exact,
// case-sensitive match, any other type shown as it is.
QString CommentTypeDisplayName(const QString& commentType);

} // namespace tavrel
