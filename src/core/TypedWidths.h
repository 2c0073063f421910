#pragma once
#include <QString>

class QLineEdit;
class QWidget;

namespace tavrel {

// A box with a width keeps every key typed: the width is not a maximum length
// (which drops keys and cuts a paste without a word) but a rule the screen
// applies when it takes its boxes, refusing a longer text by the box's name.

// Gives the box its width in characters, and the name its refusal tells it by.
void SetTypedWidth(QLineEdit* box, int width, const QString& name);
// The width given to the box, 0 for none.
int TypedWidth(const QLineEdit* box);

// The first box under the screen (in the order the boxes were made) whose text
// is longer than its width: "Name may be at most 50 characters long, not ...",
// the text quoted unless the box hides what is typed. Null when every box fits.
QLineEdit* WiderThanTyped(const QWidget* screen, QString* refusal = nullptr);
// Tells of that box and puts the focus on it; true when one was refused.
bool RefuseWiderThanTyped(QWidget* screen);

} // namespace tavrel
