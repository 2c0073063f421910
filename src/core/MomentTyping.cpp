#include "core/MomentTyping.h"

#include "platform/UiSeam.h"

#include <QDate>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>

namespace tavrel {

namespace {

QLineEdit* textOf(QDateTimeEdit& box) { return box.findChild<QLineEdit*>(); }

bool holdsSeparator(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return !c.isDigit(); });
}

// Tells the user that the box's text is no moment; false when there was something to tell.
bool reportUntyped(QDateTimeEdit& box) {
    if (box.hasAcceptableInput()) return true;
    const bool time = !(box.displayedSections() & QDateTimeEdit::DateSections_Mask);
    const QString example = time ? QStringLiteral("13:10") : QDate(2026, 3, 8).toString(box.displayFormat());
    ui().MsgBox(QStringLiteral("\"%1\" is not a valid %2.  Please enter a %2 such as %3.")
                    .arg(textOf(box) ? textOf(box)->text().trimmed() : QString(),
                         time ? QStringLiteral("time") : QStringLiteral("date"), example),
                vbOKOnly | vbExclamation, QStringLiteral("Error Message"));
    box.setFocus();
    box.selectAll();
    return false;
}

} // namespace

void MomentTyping::keyPress(QDateTimeEdit& box, QKeyEvent* event,
                            const std::function<void(QKeyEvent*)>& boxOwn) {
    QLineEdit* text = textOf(box);
    const QString typed = event->text();
    const bool printable = text && !typed.isEmpty() && typed.at(0).isPrint();
    const bool digit = printable && typed.at(0).isDigit();
    if (printable && !digit && mAdvanced) {
        // The part is complete and the box has moved on by itself.
        mAdvanced = false;
        event->accept();
        return;
    }
    if (printable && text->hasSelectedText() && holdsSeparator(text->selectedText()))
        box.setSelectedSection(box.sectionAt(0));
    const auto before = box.currentSection();
    boxOwn(event);
    mAdvanced = digit && box.currentSection() != before;
}

bool MomentTyping::focusOut(QDateTimeEdit& box) {
    mAdvanced = false;
    if (box.hasAcceptableInput()) return true;
    // The message box takes the focus; the box is left again while it shows.
    if (mReporting) return false;
    mReporting = true;
    reportUntyped(box);
    mReporting = false;
    return false;
}

bool CheckTypedMoments(std::initializer_list<QDateTimeEdit*> boxes) {
    for (QDateTimeEdit* box : boxes)
        if (box && !reportUntyped(*box)) return false;
    return true;
}

} // namespace tavrel
