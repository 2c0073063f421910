#include "core/PhysicalExamItems.h"

namespace tavrel {

namespace {

struct CommentTypeName {
    const char* type;
    const char* display;
};
constexpr CommentTypeName kCommentTypeNames[] = {
    {"Throat", "Oropharanx"}, {"Tone", "Back/Spine"}, {"Cry", "Tone/Activity"},
    {"Suck", "Suck/Swallow"}, {"Moro", "Reflexes"},   {"Grasp", "General Neuro"},
};

// The comment types of the exam's comment lists. The texts compare without
// regard to case in the database; they are written as the display names above
// know them.
constexpr const char* kExamCommentTypes[] = {
    "Head", "Eyes",  "Ears", "Nose", "Throat", "Neck", "Chest", "Heart", "Abdomen", "Genitalia",
    "Hips", "Anus", "Extremity", "Skin", "Tone", "Cry", "Suck", "Moro", "Grasp",
};

} // namespace

QString CommentTypeDisplayName(const QString& commentType) {
    for (const CommentTypeName& name : kCommentTypeNames)
        if (commentType == QLatin1String(name.type)) return QString::fromLatin1(name.display);
    return commentType;
}

const std::vector<PhysicalExamItem>& PhysicalExamItems() {
    static const std::vector<PhysicalExamItem> items = [] {
        std::vector<PhysicalExamItem> list;
        for (const char* type : kExamCommentTypes) {
            const QString commentType = QString::fromLatin1(type);
            list.push_back({commentType, CommentTypeDisplayName(commentType)});
        }
        return list;
    }();
    return items;
}

} // namespace tavrel
