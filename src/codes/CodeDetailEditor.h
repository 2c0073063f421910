#pragma once
#include "core/Screen.h"

#include <QString>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tavrel {

class Recordset;
class RuntimeError;

// The frame shared by the detail editors that the code-table editor opens on
// the current (or a new, unstored) row of one of its record sets: the fields
// are filled from that row, Save stores it with its stamps and change audit in
// one transaction, Cancel and Close drops the pending changes.
class CodeDetailEditor : public Screen {
    Q_OBJECT
public:
    QPushButton* cmdApply = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    QLabel* lblUpdatedBy = nullptr;
    QLabel* lblUpdatedOn = nullptr;

    void cmdApply_Click();
    void cmdOK_Click();
    void cmdCancel_Click();
    // Validates and stores the row; true once it is stored.
    bool Save();

protected:
    CodeDetailEditor(const QString& name, const QString& caption, const QString& command, const QString& table,
                     QWidget* parent);
    // Lays out the caption/field rows above the stamps and the buttons; call once the fields exist.
    void finishLayout(QGridLayout* fields, QWidget* below = nullptr);
    QLineEdit* addTextField(QGridLayout* fields, const char* name, const QString& caption, const QString& column,
                            int maxLength);
    Recordset& row() const;
    bool isNewRow() const;
    const QString& tableName() const { return mTable; }
    // Whether the user may store anything here: below level 3 the screen only shows.
    bool canSave() const;
    void showStamps();
    // Refusal with focus; false so a validator can return it.
    bool refuse(const QString& message, QWidget* focus);

    virtual bool ValidateFields() = 0;
    // Writes the fields (and any rows that go with them) inside the save's transaction.
    virtual void writeRow(Recordset& rs) = 0;
    // Whether a stored row gets its change audit (new rows never do).
    virtual bool auditsNewRows() const { return false; }
    // Writes the row's audit row inside the save's transaction, before the row is stored.
    virtual void writeAudit(Recordset& rs, bool wasNew);
    // A new row's key was taken meanwhile: an editor that generates keys moves
    // to the next one and returns true while it has attempts left.
    virtual bool nextKey() { return false; }
    // A failure the editor answers itself (a duplicate key); true when handled.
    virtual bool handleSaveError(const RuntimeError&, bool wasNew) { Q_UNUSED(wasNew); return false; }
    virtual void afterSave() {}

private:
    QString mCommand;
    QString mTable;
};

} // namespace tavrel
