#pragma once
#include "core/Screen.h"
#include "platform/UiSeam.h"

#include <QVariantList>
#include <cstdint>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace tavrel {

// A question box with any number of answers chosen by the caller, as rows of
// command buttons or as option buttons confirmed with OK; it sizes itself to
// the message and the answers.
class frmCustomMsgBox : public Screen, public ChoiceScreen {
    Q_OBJECT
public:
    explicit frmCustomMsgBox(QWidget* parent = nullptr);

    // The shared instance.
    static frmCustomMsgBox& instance();

    // Shows the box modally and returns Result: the 1-based position of the
    // answer, 0 for a button captioned "cancel" (any case), the option Cancel
    // or an allowed close. MsgIcon: 0 none, 1 exclamation, 2 information,
    // 3 error, 4 question. DefaultBtn is limited to the answers present.
    std::int16_t Prompt(const QString& MsgText, const QString& Title, std::int32_t MsgIcon, std::int16_t DefaultBtn,
                        bool ShowDontAsk, bool EnableCloseBtn, bool UseRadioOpts, const QVariantList& btnText);

    // The answer of the last Prompt; 0 for cancel.
    std::int16_t Result = 0;
    // The "Don't ask me again" box was ticked when the box was answered.
    bool DontAsk = false;

    // The question and its answer, to be given again without showing the box.
    QString choiceText() const override;
    QVariant choice() const override;
    void setChoice(const QVariant& choice) override;

    void Form_Load();
    void btnAction_Click(int Index);
    void optAction_Click(int Index);
    // Only a close by the window frame (UnloadMode 0) is handled: refused while
    // the close box is disabled, otherwise it answers 0.
    void Form_QueryUnload(bool& Cancel, int UnloadMode);

    QLabel* lblMsg;
    // Element 0 is the designed one; Prompt adds the others.
    std::vector<QPushButton*> btnAction;
    std::vector<QRadioButton*> optAction;
    QCheckBox* chkDontAsk;
    // The system icon beside the message.
    QLabel* imgIcon;

    // The system sound of the last Prompt, as the message-beep kind (0 none).
    int soundPlayed() const { return mSound; }
    // Converts twips (1/1440 inch) to the screen's pixels.
    int twipsToPixels(double twips) const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool mOptionMode = false;
    bool mCloseDisabled = false;
    int mSound = 0;
    QStringList mCaptions;

    void resetToDesign();
    void showIcon(std::int32_t MsgIcon);
    void setCloseBox(bool enabled);
    double textWidthTwips(const QString& text) const;
};

} // namespace tavrel
