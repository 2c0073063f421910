#pragma once
#include <QDialog>

class QPushButton;

namespace tavrel {

// Base of every screen: closing by the window frame is refused with the
// standard message; the screen's own buttons close it through Unload.
class Screen : public QDialog {
    Q_OBJECT
public:
    explicit Screen(QWidget* parent = nullptr);

    // Closes the screen from the program's own code.
    void Unload(int result = QDialog::Rejected);

    // The "?" button: captioned "?", tool tip "Help", runs cmdHelp_Click.
    QPushButton* cmdHelp = nullptr;
    QPushButton* createHelpButton();
    // Shows the screen's help page; F1 does the same.
    virtual void cmdHelp_Click();
    // The key the help table knows the screen by; the screen's name unless a
    // screen serves several lists.
    virtual QString helpKey() const { return objectName(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    // Whether a close that the program did not ask for may pass (a lab
    // transfer lets some screens close at any time).
    virtual bool allowUnrequestedClose() const { return false; }

private:
    bool mClosingByCode = false;
};

} // namespace tavrel
