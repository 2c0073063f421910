#pragma once
#include <QDialog>

namespace tavrel {

// Base of every screen: closing by the window frame is refused with the
// standard message; the screen's own buttons close it through Unload.
class Screen : public QDialog {
    Q_OBJECT
public:
    explicit Screen(QWidget* parent = nullptr);

    // Closes the screen from the program's own code.
    void Unload(int result = QDialog::Rejected);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    // Whether a close that the program did not ask for may pass (a lab
    // transfer lets some screens close at any time).
    virtual bool allowUnrequestedClose() const { return false; }

private:
    bool mClosingByCode = false;
};

} // namespace tavrel
