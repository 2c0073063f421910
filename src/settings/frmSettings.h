#pragma once
#include "settings/SettingsCatalogue.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QScrollBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace tavrel {

class Recordset;
class SettingInput;

// The settings editor: a tree of sections and, beside it, a panel built at run
// time from the catalogue of the section on show. Edits stay pending in the
// settings store until Save and Close commits them.
class frmSettings : public QDialog {
    Q_OBJECT
public:
    explicit frmSettings(QWidget* parent = nullptr);
    ~frmSettings() override;

    QTreeWidget* tvSections = nullptr;
    QWidget* pnlBG = nullptr;
    QWidget* pnlSection = nullptr;
    QScrollBar* sbPanel = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnHelp = nullptr;

    // The control arrays of the panel; element 0 is the unused model.
    std::vector<QPointer<SettingInput>> txtString, txtMultiString, txtNumber, txtDate, txtTime;
    std::vector<QPointer<QCheckBox>> ckbSetting;
    std::vector<QPointer<QComboBox>> cmbSetting;
    std::vector<QPointer<QLabel>> lblSetting;
    std::vector<QPointer<QPushButton>> btnSetting;
    std::vector<QPointer<QFrame>> hline;

    // The catalogue and the section it is working on.
    std::vector<SettingsSection> Sections;
    int CurrentSection = -1;

    // Screen state.
    int PanelTop = 0;
    QString CurrentHelpTopic;
    bool Loading = false;
    QTreeWidgetItem* ShownNode = nullptr;
    bool IgnoreCheckClick = false;
    std::unique_ptr<Recordset> WorkRecordset;

    // Building the catalogue.
    void AddSection(const QString& path, const QString& helpTopic);
    QTreeWidgetItem* AddSectionNode(const QString& path);
    void AddTextSetting(const QString& key, const QString& caption, const QString& directives);
    void AddMultiTextSetting(const QString& key, const QString& caption, const QString& directives);
    void AddIntegerSetting(const QString& key, const QString& caption, const QString& directives, std::int16_t minimum,
                           std::int16_t maximum);
    void AddRealSetting(const QString& key, const QString& caption, const QString& directives, float minimum,
                        float maximum);
    void AddDateSetting(const QString& key, const QString& caption, const QString& directives);
    void AddTimeSetting(const QString& key, const QString& caption, const QString& directives);
    void AddCheckSetting(const QString& key, const QString& caption, const QString& directives);
    void AddComboSetting(const QString& key, const QString& caption, const std::vector<SettingsItem>& items,
                         const QString& directives);
    void AddButtonSetting(const QString& key, const QString& caption, const QString& directives);
    void AddSeparator(const QString& directives);
    void AddLabelSetting(const QString& key, const QString& caption, const QString& directives);
    void AddSetting(const QString& key, const QString& caption, const QString& directives, long kind,
                    const QVariant& minimum, const QVariant& maximum);
    // Declares every section and field the screen offers.
    void DeclareSettings();

    // Reaching the fields of the section on show.
    QWidget* FindSettingControl(const QString& key) const;
    bool GetSettingField(const QString& key, SettingsField& field) const;
    void SetSettingEnabled(const QString& key, bool enabled);
    void SetSectionEnabled(bool enabled, const QString& exceptKeys);
    int FindSettingButton(const QString& key) const;
    void SetSettingCaption(const QString& key, const QString& caption);

    // Events.
    void Form_Load();
    void Form_Activate();
    void tvSections_NodeClick(QTreeWidgetItem* node);
    void tvSections_Expand(QTreeWidgetItem* node);
    void tvSections_Collapse(QTreeWidgetItem* node);
    void sbPanel_Change();
    void btnHelp_Click();
    void btnOK_Click();
    void btnCancel_Click();

    // Validation and saving of the section on show.
    bool ApplyPanel();
    bool Validatepanel();
    // The field's value in the form it is stored ("True"/"False" for a check box,
    // the chosen item's value for a list); empty for kinds that hold none.
    QString FieldValueText(const SettingsField& field) const;
    // True for the lists that only offer a token to add to a format.
    static bool IsFormatBuilder(const QString& key);

    // The section's dependent enabling, run after each build.
    void ApplySectionRules(SettingsSection& section);
    // Events of the loaded field controls.
    void btnSetting_Click(int index);
    void ckbSetting_Click(int index);
    void cmbSetting_Click(int index);
    void txtString_LostFocus(int index);

    // Puts the name of the staff member with that id and category ("N" nurse,
    // "D" physician) into the label of labelKey, or "" when there is none;
    // true when found. The id is bound, never glued into the statement.
    bool StaffNameLookup(const QString& id, const QString& category, const QString& labelKey);

    // The tree node with the given index (as AddSectionNode numbers them).
    QTreeWidgetItem* NodeByIndex(int index) const;
    // The node's path from its root, levels joined by "\".
    static QString NodeFullPath(const QTreeWidgetItem* node);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    // Re-points WorkRecordset to the staff row of the id and category; true when there is one.
    bool OpenStaffRow(const QString& id, const QString& category);
    // The check box of a key on the panel; a missing one is a run-time error.
    QCheckBox* checkBox(const QString& key) const;
    // Sets a box's value; with runRules the change runs its click rules as a user's click would.
    void setBoxValue(QCheckBox* box, bool checked, bool runRules);
    // Stages the state of a box's setting: "True" or "False", or, when the box
    // means what its setting held as the screen first read it, that value as it
    // was written ("1", "-1", "true"...), so that a box ticked back writes nothing.
    void stageBox(const QString& key, bool ticked);
    // Runs the click rules of the key's box as built.
    void runClickRules(const QString& key);
    // Sets the field and the field button of a key on or off.
    void followWithButton(const QStringList& keys, const QString& buttonName, bool enabled);
    void colourButton(const QString& key);

    // The field buttons' actions.
    void chooseColour(const QString& key);
    void lookUpStaff(const QString& category, const QString& fieldKey, const QString& labelKey);
    void chooseFolder(const QString& fieldKey);
    void chooseFile(const QString& fieldKey);
    void insertFormatToken(const QString& builderKey, const QString& formatKey);
    void previewFileName(const QString& folderKey, const QString& formatKey, const QString& typeKey);
    void previewHeader(const QString& formatKey);
    void openCodeTable(const QString& tableKey);
    bool mayMaintain(const QString& feature);
    bool versionCheck(const QString& buttonName);
    void purgeUnprocessed();
    void purgeStaging(bool admissions);
    void openTranslateTable(std::int32_t tableType);
    void openMonitorTranslateTable();
    void openDocumentTypes();
    void exportTranslateTable(bool monitors);
    void importTranslateTable(bool monitors);
    void factoryReset();
    void testConnection(const QString& buttonName);
    // Why the staged settings cannot be saved: a connection whose server,
    // database or login changed with its stored password left; empty when none.
    static QString PasswordLeftForMovedConnection();
    void viewDailyExtractLog();
    void retryDailyExtract();

    void BuildSectionPanel(int index);
    void RenderText(SettingsField& field);
    void RenderMultiText(SettingsField& field);
    void RenderNumber(SettingsField& field);
    void RenderDate(SettingsField& field);
    void RenderTime(SettingsField& field);
    void RenderCheck(SettingsField& field);
    void RenderCombo(SettingsField& field);
    void RenderButton(SettingsField& field);
    void RenderSeparator(SettingsField& field);
    void RenderLabel(SettingsField& field);
    void PlaceSettingControl(SettingsField& field);
    void SetSettingWidth(SettingsField& field, int width);
    void SetSettingLeft(SettingsField& field, int left);
    void FinishSettingRow(SettingsField& field);
    void AddFieldButton(SettingsField& field, const QString& argument);
    void ClearPanel();
    SettingInput* loadInput(std::vector<QPointer<SettingInput>>& array, int type, int height);
    SettingsField& addField(long kind);
    // Leaves the screen by the program's own close.
    void Unload();
    int panelInnerWidth() const;
    int panelInnerHeight() const;

    bool mActivated = false;
    bool mClearingPanel = false;
    // While a section's build replays a master box's click rules, the rules
    // set the panel up but write nothing: nobody clicked.
    bool mReplayingClickRules = false;
    // What the screen's one colour and file dialog keep from one use to the next.
    unsigned mDialogColour = 0;
    QString mDialogFileName;
    bool mUnloading = false;
    int mNextNodeIndex = 1;
    // What each box's setting held as the screen first read it (by key in lower
    // case), and whether it had a row then; the latter is asked at its first staging.
    struct BoxFirstRead {
        QVariant value;
        std::optional<bool> hadRow;
    };
    QHash<QString, BoxFirstRead> mBoxesRead;
};

} // namespace tavrel
