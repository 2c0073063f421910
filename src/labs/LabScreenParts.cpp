/*
 * Helpers shared by the lab screens, which turn captions, colours, key events and typed values
 * into the forms those screens work with. They keep no state between calls, and only the caption
 * helper reads the database.
 */
#include "labs/LabScreenParts.h"

#include "core/DataBoundControls.h"
#include "core/Globals.h"
#include "data/DE1.h"
#include "data/TypedNumbers.h"
#include "platform/WindowsColor.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPalette>
#include <QPushButton>
#include <QRegularExpression>
#include <cmath>
#include <cstdint>

namespace tavrel {

QString LabCaptionWithPatient(const QString& caption) {
    // "CBC  -     -  LOGGED IN USERID: jdoe": the blank between the two dashes is the patient's.
    const qsizetype user = caption.indexOf(QLatin1String("  -  LOGGED IN USERID: "));
    if (gCurrentPatientID <= 0 || user < 0) return caption;
    // In the example above the user part starts two blanks before the second dash, so the text
    // before it trims to "CBC  -". Anything but a dash at that end means there is no empty slot,
    // and the caption stays as it is.
    QString before = caption.left(user);
    while (before.endsWith(u' ')) before.chop(1);
    if (!before.endsWith(u'-')) return caption;
    // concat_ws skips a null name, so one missing part leaves no stray blank; no row, or two
    // nulls, gives an empty name.
    const PgResult r = DE1().CNN1.exec(QStringLiteral("select concat_ws(' ', FirstName, LastName) from Infants where "
                                                      "OrgID = $1 and PatientID = $2"),
                                       {gOrgID, gCurrentPatientID});
    const QString name = r.rows() ? r.text(0, 0).trimmed() : QString();
    if (name.isEmpty()) return caption;
    return before + QStringLiteral("  ") + name + QStringLiteral("   ") + caption.mid(user);
}

// The number must be zero or more and fit 32 bits, as C++ leaves the conversion undefined
// otherwise; a marker such as -1 has to be handled before the call.
QColor VbColor(double number) { return WindowsColor(static_cast<std::uint32_t>(number)); }

void SetInputBackColor(QWidget* input, const QColor& color) {
    QPalette p = input->palette();
    p.setColor(QPalette::Base, color);
    input->setPalette(p);
}

QPushButton* MakeLabButton(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

// Qt's codes for main digits and letters already are the numbers wanted (5 is 53, A is 65); keypad
// 5 becomes 96 + 5 = 101.
int VbKeyCode(const QKeyEvent* event) {
    const int k = event->key();
    if (k >= Qt::Key_0 && k <= Qt::Key_9)
        return (event->modifiers() & Qt::KeypadModifier) ? 96 + (k - Qt::Key_0) : k;
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return k;
    if (k == Qt::Key_F1) return 112;
    return 0;
}

int VbShift(Qt::KeyboardModifiers modifiers) {
    return ((modifiers & Qt::ShiftModifier) ? 1 : 0) | ((modifiers & Qt::ControlModifier) ? 2 : 0) |
           ((modifiers & Qt::AltModifier) ? 4 : 0);
}

std::optional<double> ParseLabNumber(const QString& text) { return ReadTypedNumber(text); }

// The first text needs both tests: a long entry with a letter in it fails the pattern and is
// reported as no number.
QString NotANumberMessage(const QString& text) {
    static const QRegularExpression digits(QStringLiteral("^[+-]?\\d*\\.?\\d*$"));
    if (ExceedsTypedDigits(text) && digits.match(text.trimmed()).hasMatch())
        return QStringLiteral("The value \"") + text.trimmed() +
               QStringLiteral("\" has more than 15 digits, which cannot be kept.");
    return QStringLiteral("The value \"") + text.trimmed() +
           QStringLiteral("\" is not a number.  Type it with a point for decimals and without thousands separators.");
}

void SetResultDigits(DataTextBox* input, ResultDigits digits) {
    input->setProperty("integerPlaces", digits.integers);
    input->setProperty("decimals", digits.decimals);
}

} // namespace tavrel
