/*
 * Keeps a width as a property on the line edit itself and checks it only when a screen asks.
 * RefuseWiderThanTyped finds the first box that is too long through WiderThanTyped, shows the
 * message and moves the focus there.
 */
#include "core/TypedWidths.h"

#include "data/TypedNumbers.h"
#include "platform/UiSeam.h"

#include <QLineEdit>

namespace tavrel {

namespace {

constexpr const char* kWidth = "typedWidth";
constexpr const char* kName = "typedWidthName";

} // namespace

void SetTypedWidth(QLineEdit* box, int width, const QString& name) {
    if (!box) return;
    // Lifts any smaller limit set earlier, which would cut the text before the width could be
    // checked.
    box->setMaxLength(32767);
    box->setProperty(kWidth, width);
    box->setProperty(kName, name);
}

int TypedWidth(const QLineEdit* box) { return box ? box->property(kWidth).toInt() : 0; }

QLineEdit* WiderThanTyped(const QWidget* screen, QString* refusal) {
    if (!screen) return nullptr;
    for (QLineEdit* box : screen->findChildren<QLineEdit*>()) {
        const int width = TypedWidth(box);
        // A box without the property reads as width 0 and is passed over. With width 50, 50
        // characters pass and 51 are refused.
        if (width <= 0 || box->text().size() <= width) continue;
        if (refusal) {
            const QString name = box->property(kName).toString();
            // A password is never shown, not even in its refusal.
            *refusal = box->echoMode() == QLineEdit::Normal
                           ? TypedWidthRefusal(name, box->text(), width)
                           : QStringLiteral("%1 may be at most %2 characters long.").arg(name).arg(width);
        }
        return box;
    }
    return nullptr;
}

bool RefuseWiderThanTyped(QWidget* screen) {
    QString refusal;
    QLineEdit* box = WiderThanTyped(screen, &refusal);
    if (!box) return false;
    MsgBox(refusal, vbOKOnly, QStringLiteral("Error Message"));
    box->setFocus();
    return true;
}

} // namespace tavrel
