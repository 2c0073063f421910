#pragma once
#include <QDialog>
#include <QString>
#include <initializer_list>

class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace tavrel {

class Recordset;

// Base of every screen: closing by the window frame is refused with the
// standard message; the screen's own buttons close it through Unload.
class Screen : public QDialog {
    Q_OBJECT
public:
    explicit Screen(QWidget* parent = nullptr);

    // Closes the screen from the program's own code.
    void Unload(int result = QDialog::Rejected);
    // Closes it once the event being handled has returned: a drop's handler
    // never closes the window the drag still runs on.
    void UnloadAfterEvent(int result = QDialog::Rejected);

    // The "?" button: captioned "?", tool tip "Help", runs cmdHelp_Click.
    QPushButton* cmdHelp = nullptr;
    QPushButton* createHelpButton();
    // Shows the screen's help page; F1 does the same.
    virtual void cmdHelp_Click();
    // The key the help table knows the screen by; the screen's name unless a
    // screen serves several lists.
    virtual QString helpKey() const { return objectName(); }

protected:
    // Creates a control of type W on this screen, its objectName the name of the member that keeps it.
    template <class W>
    W* createControl(const char* name) {
        auto* control = new W(this);
        control->setObjectName(QString::fromLatin1(name));
        return control;
    }
    // The same, showing the given caption or text.
    template <class W>
    W* createControl(const char* name, const QString& text) {
        W* control = createControl<W>(name);
        control->setText(text);
        return control;
    }
    // The bottom row of a screen: a stretch, the given buttons in order, then the help button.
    QHBoxLayout* createButtonRow(std::initializer_list<QWidget*> buttons);
    // A row of a caption and its input, the input taking the spare width; the caption becomes the input's buddy.
    static QHBoxLayout* labelledRow(QLabel* caption, QWidget* input);
    // Puts a caption and its input in columns 0 and 1 of the grid's row; the caption becomes the input's buddy.
    static void addLabelledRow(QGridLayout* grid, int row, QLabel* caption, QWidget* input);
    // Fills the combo with one item per row, showing listField and answering boundColumn, and
    // leaves nothing chosen; the record set keeps its position.
    static void fillCombo(QComboBox* combo, Recordset& rows, const QString& listField, const QString& boundColumn);
    // Whether the screen is being closed by Unload rather than by the window frame.
    bool isUnloading() const { return mClosingByCode; }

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
