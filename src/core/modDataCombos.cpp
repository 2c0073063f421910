#include "core/modDataCombos.h"
#include "core/DataBoundControls.h"
#include "core/Globals.h"
#include "data/Recordset.h"
#include "core/modErrorHandling.h"
#include "data/RuntimeError.h"

#include <QHash>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <new>

namespace tavrel {

namespace {

constexpr long kDataComboOutOfMemory = 7;
// A combo refresh that never cures the shortage must not spin for ever.
constexpr int kDataComboOutOfMemoryRetries = 10;

std::vector<DataCombo*> dataCombosOf(QWidget* form) {
    std::vector<DataCombo*> combos;
    for (BoundControl* c : BoundControls(form))
        if (auto* combo = dynamic_cast<DataCombo*>(c)) combos.push_back(combo);
    return combos;
}

// Runs the step for each data combo bound to a field. Out of memory refreshes
// every combo's text and runs the failed step again; any other error goes to
// the lab transfer's error text or, without a transfer, ends the program.
template <typename Step>
void forEachBoundDataCombo(QWidget* form, const QString& procedure, Step&& step) {
    const std::vector<DataCombo*> combos = dataCombosOf(form);
    long number = 0;
    QString description;
    int retries = 0;
    for (size_t i = 0; i < combos.size();) {
        try {
            const QString field = combos[i]->DataField().trimmed();
            if (!field.isEmpty()) step(*combos[i], field);
            ++i;
            retries = 0;
            continue;
        } catch (const RuntimeError& e) {
            number = e.number();
            description = e.description();
        } catch (const std::bad_alloc&) {
            number = kDataComboOutOfMemory;
            description = QStringLiteral("Out of memory");
        }
        if (number == kDataComboOutOfMemory && retries < kDataComboOutOfMemoryRetries) {
            ++retries;
            for (DataCombo* combo : combos) combo->setText(combo->text());
            continue;
        }
        if (gLabTransferActive) {
            gInterfaceErrorFlag = true;
            gInterfaceErrorText = QStringLiteral("CRITICAL ERROR - ") + QString::number(number) + QStringLiteral(" - ") +
                                  description + QStringLiteral(" Module1.") + procedure;
            return;
        }
        ShowCriticalError(QString::number(number), description, QStringLiteral("Module1"), procedure);
    }
}

QPixmap drawLabBackground() {
    QPixmap picture(320, 240);
    QPainter painter(&picture);
    QLinearGradient shade(0, 0, 0, picture.height());
    shade.setColorAt(0, QColor(0xDC, 0xE8, 0xF5));
    shade.setColorAt(1, QColor(0xF8, 0xFB, 0xFE));
    painter.fillRect(picture.rect(), shade);
    return picture;
}

struct ProgramBitmap {
    int id;
    QPixmap (*draw)();
};
constexpr ProgramBitmap kProgramBitmaps[] = {
    {101, drawLabBackground},
};

// The program's bitmap of that number; a null picture when there is none.
QPixmap programBitmap(int id) {
    static QHash<int, QPixmap> drawn;
    if (const auto it = drawn.constFind(id); it != drawn.constEnd()) return *it;
    for (const auto& bitmap : kProgramBitmaps)
        if (bitmap.id == id) return *drawn.insert(id, bitmap.draw());
    return {};
}

} // namespace

void SaveDataCombosToRecordset(QWidget* form, Recordset& record) {
    forEachBoundDataCombo(form, QStringLiteral("SaveDataCombosToRecordset"),
                          [&](DataCombo& combo, const QString& field) {
                              record[field] = BlankKeepsNull(record, field, combo.BoundText());
                          });
}

void ResetRecordsetForDataCombos(QWidget* form, Recordset& record) {
    forEachBoundDataCombo(form, QStringLiteral("ResetRecordsetForDataCombos"), [&](DataCombo& combo, const QString& field) {
        Field f = record[field];
        f = QVariant(f.Value());
        combo.setBoundText(f.Value());
    });
}

void LoadBackgroundPicture(QWidget*, QLabel* image, std::int16_t top, std::int16_t left, std::int16_t height,
                           std::int16_t width) {
    if (!image) raiseError(err::ObjectVariableNotSet);
    const QPixmap picture = programBitmap(gBackgroundPictureID);
    if (picture.isNull()) image->clear();
    else image->setPixmap(picture);
    image->setScaledContents(true);
    image->setGeometry(left, top, width, height);
    // The picture is a backdrop: every other control stays in front of it.
    image->lower();
}

} // namespace tavrel
