/*
 * Fills combo lists with flowsheet codes and finds entries by their code. Both loaders go through
 * fillFromFormCodes1, which reopens one record set shared through DE1, so a new load closes the
 * rows of the one before. Each entry carries two values: the row id as its bound value and the
 * Code under a separate role, which ChosenFlowSheetCode and ChooseFlowSheetCode read.
 */
#include "labs/FlowSheetCodeList.h"

#include "core/DataBoundControls.h"
#include "data/DE1.h"
#include "data/Recordset.h"
#include "data/modDBFunctions.h"

namespace tavrel {

namespace {

// Set one above Qt::UserRole so that the Code has a role of its own.
constexpr int kCodeRole = Qt::UserRole + 1;

void fillFromFormCodes1(DataCombo* list, const QString& sql, const QVariantList& values) {
    NamedCommand& cmd = DE1().Commands(QStringLiteral("FormCodes1"));
    cmd.CommandText = sql;
    Recordset& rows = cmd.recordset();
    // The command's record set may still be open from an earlier list, and its connection, cursor
    // and lock are set again before it opens.
    if (rows.isOpen()) rows.Close();
    rows.setActiveConnection(&DE1().CNN1);
    rows.setCursorType(cmd.cursorType());
    rows.setLockType(cmd.lockType());
    rows.Open(sql, values);

    list->clear();
    if (!(rows.bof() && rows.eof())) {
        for (rows.MoveFirst(); !rows.eof(); rows.MoveNext()) {
            list->addEntry(NullToString(rows["CodeDescription"].Value()), rows["NursingFlowSheetCodeID"].Value());
            // addEntry has just appended the entry, so the last index is the one to mark.
            list->setItemData(list->count() - 1, rows["Code"].Value(), kCodeRole);
        }
    }
    list->setCurrentIndex(-1);
}

} // namespace

void LoadFlowSheetCodeList(DataCombo* list, const QString& codeType, const QVariant& shownID) {
    // A missing id matches no code row, so only the active codes are listed.
    const QString shown = NullToString(shownID).trimmed();
    bool ok = false;
    // Text that is no whole number leaves ok false, and 0 is then sent as the id.
    const qlonglong id = shown.toLongLong(&ok);
    fillFromFormCodes1(list,
                       QStringLiteral("select * from NursingFlowSheetCodes where CodeType = $1 and "
                                      "(Active = 1 or NursingFlowSheetCodeID = $2) order by SortSequence"),
                       {codeType, ok ? id : 0});
}

void LoadActiveFlowSheetCodeList(DataCombo* list, const QString& codeType) {
    fillFromFormCodes1(
        list, QStringLiteral("select * from NursingFlowSheetCodes where CodeType = $1 and Active = 1 order by SortSequence"),
        {codeType});
}

QVariant ChosenFlowSheetCode(const DataCombo* list) {
    const int chosen = list->currentIndex();
    if (chosen < 0) return {};
    const QVariant code = list->itemData(chosen, kCodeRole);
    // An entry whose Code is NULL gives the same answer as no choice.
    return code.isNull() ? QVariant() : code;
}

bool ChooseFlowSheetCode(DataCombo* list, const QString& code) {
    for (int i = 0; i < list->count(); ++i) {
        if (NullToString(list->itemData(i, kCodeRole)).compare(code, Qt::CaseInsensitive) == 0) {
            list->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

} // namespace tavrel
