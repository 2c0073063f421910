#pragma once
#include "core/DispatchedScreen.h"
#include "core/Screen.h"

#include <QVariant>
#include <cstdint>

class QComboBox;
class QLabel;
class QPushButton;

namespace tavrel {

// Picks one record of a kind (reminder rule, patient education resource, data
// extract) or starts a new one and hands it to that kind's editor through
// Call_Form. The opener names the kind in gComboEditCaption before showing it.
class frmComboEditNew : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit frmComboEditNew(QWidget* parent = nullptr);

    void Form_Load() override;
    void cmdOK_Click();
    void cmdNew_Click();
    void cmdCancel_Click();
    // Closes the list's record set; runs however the screen is closed.
    void Form_Unload();
    QString helpKey() const override;

    // The bound value of the chosen row, or Null.
    QVariant BoundText() const;

    QLabel* lblSelectMessage;
    QLabel* lblComboLabel;
    QComboBox* cmbSelect;
    QPushButton* cmdOK;
    QPushButton* cmdNew;
    QPushButton* cmdCancel;

    // One kind of record the picker serves.
    struct Kind;

protected:
    void done(int result) override;

private:
    const Kind* kind() const;
    void loadList();
    void reloadList();
    void closeList();
    // Makes the row whose shown text is the given one the chosen row.
    void selectByText(const QString& text);

    std::int32_t mSecurityLevel = 0;
};

// Makes the picker reachable by its name.
void registerComboEditNew();

} // namespace tavrel
