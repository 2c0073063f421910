#pragma once
#include "core/Screen.h"

#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace tavrel {

// Edits one outbound document type: whether its documents may be sent, their
// code, and the header and footer formats with their parameters. Works on the
// current row of DE1's "InterfaceDocTypes" record set, which the list leaves
// holding the chosen row.
class frmInterfaceDocTypesEdit : public Screen {
    Q_OBJECT
public:
    explicit frmInterfaceDocTypesEdit(QWidget* parent = nullptr);

    QLineEdit* txtNoteType;
    QCheckBox* chkSendEnabled;
    QLineEdit* txtDocTypeID;
    QCheckBox* chkIncludeHeader;
    QLineEdit* txtHeaderFormat;
    QComboBox* cmbHeaderVar;
    QPushButton* cmdAddToHeader;
    QPushButton* cmdTestHeader;
    QCheckBox* chkIncludeFooter;
    QLineEdit* txtFooterFormat;
    QComboBox* cmbFooterVar;
    QPushButton* cmdAddToFooter;
    QPushButton* cmdTestFooter;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

    // Fills the fields and the parameter lists from the current row.
    void Form_Load();
    // Closes with the invalid-type message unless the record set holds exactly one row; else applies the rules.
    void Form_Activate();
    // Enables the fields as the three check boxes call for.
    void EnableControls();
    void cmdAddToHeader_Click();
    void cmdAddToFooter_Click();
    void cmdTestHeader_Click();
    void cmdTestFooter_Click();
    void cmdOK_Click();
    void cmdCancel_Click();

protected:
    bool event(QEvent* e) override;

private:
    void insertToken(QLineEdit* format, const QComboBox* names);
    void showSample(const QLineEdit* format, const QString& caption);
    std::int32_t parameterKind() const;

    QStringList mTokens;
    bool mValid = false;
};

} // namespace tavrel
