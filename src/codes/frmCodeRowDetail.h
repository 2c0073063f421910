#pragma once
#include "codes/CodeDetailEditor.h"
#include "codes/CodeTableCatalogue.h"

#include <QStringList>
#include <vector>

class QCheckBox;
class QLineEdit;

namespace tavrel {

// The editor of one row of a code table that has no detail editor of its own:
// the code-table editor opens it on the current (or a new, unstored) row of
// the table's record set. Its boxes are the table's grid columns; the key of a
// stored row stays as it is, required columns and typed numbers are checked,
// and Save stores the row with its stamps and its "Ins" or "Chg" audit row.
class frmCodeRowDetail : public CodeDetailEditor {
    Q_OBJECT
public:
    explicit frmCodeRowDetail(QWidget* parent = nullptr);

    // One box per edited column, in the grid's column order.
    struct Box {
        QString column;
        QString caption;
        bool required = false;
        QLineEdit* text = nullptr;     // text and number columns
        QCheckBox* check = nullptr;    // flag columns
    };
    const std::vector<Box>& boxes() const { return mBoxes; }
    QLineEdit* textBox(const QString& column) const;
    QCheckBox* checkBox(const QString& column) const;

protected:
    bool ValidateFields() override;
    void writeRow(Recordset& rs) override;
    void writeAudit(Recordset& rs, bool wasNew) override;
    // A save that changes nothing leaves the row, its stamps and the audit trail alone.
    bool nextKey() override;
    bool handleSaveError(const RuntimeError& e, bool wasNew) override;
    void afterSave() override;

private:
    // The column's value as typed, checked against its type; false after a refusal.
    bool typedValue(const Box& box, QVariant& value);
    // Whether a stored row of the table (of the site, for a site's table) has the typed key.
    bool keyIsTaken(const QString& typed) const;
    void takeGeneratedKey();

    const CodeTable* mTable = nullptr;
    std::vector<Box> mBoxes;
    int mKeyAttempts = 0;
};

} // namespace tavrel
