/*
 * Shows settings by section: a tree picks the section, and a scrollable panel beside it is built
 * from that section's fields. A catalogue in Sections is declared first, with AddSection opening a
 * section and the Add...Setting methods appending to it. A click on a tree node applies the shown
 * panel, clears it, and then builds the new one, where one renderer per field kind creates a
 * widget, loads its value through ConfigItem and places it. The renderers share PanelTop, the y
 * position of the next row, and the widget arrays, whose slot 0 stays empty. CurrentSection means
 * the section being declared at first and the section on show later, so it may change only after
 * the old panel is cleared.
 */
#include "settings/frmSettings.h"

#include "core/AccessLevels.h"
#include "core/ConfigItem.h"
#include "core/modErrorHandling.h"
#include "core/modHelp.h"
#include "core/SiteSettingKinds.h"
#include "core/SiteSettingRules.h"
#include "data/DE1.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/TypedNumbers.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "platform/UiSeam.h"
#include "settings/SettingInput.h"
#include "settings/SettingValues.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>
#include <QStyle>
#include <QTreeWidget>
#include <cmath>

namespace tavrel {

namespace {

const QString kScreenName = QStringLiteral("frmSettings");
const QString kDefaultHelpTopic = QStringLiteral("Settings_-_Main.htm");
// Dynamic property that ties a widget to its setting: the control carries the field's key, and its
// helpers carry the key plus "_lbl", "_btn" or "_note".
const char* const kTag = "Tag";
// Carried by both kinds of button and holds the plain field key, which a field button cannot give
// through its tag because that ends in "_btn".
const char* const kFieldKey = "FieldKey";
// Holds the number that links a tree node to SettingsSection::NodeIndex. The link is by number,
// not by position, so the tree and Sections may be ordered differently.
constexpr int kNodeIndexRole = Qt::UserRole + 1;
constexpr int kNodeImageRole = Qt::UserRole + 2;
const QColor kPanelColour(245, 245, 220);
// Buttons of the panel: white text on steel blue.
const QString kButtonStyle = QStringLiteral("QPushButton { color: rgb(255,255,255); background-color: rgb(70,130,180); "
                                            "border: 1px solid rgb(40,80,120); }"
                                            "QPushButton:disabled { color: rgb(200,200,200); "
                                            "background-color: rgb(150,170,190); }");

// The casts to SettingInput* in the placing methods rest on this range test. A kind drawn with
// another widget class must therefore not be numbered between skText and skTime.
bool isTypedInputKind(long kind) { return kind >= skText && kind <= skTime; }

// The designed image of a tree node: the folder it shows, and the arrow while selected.
QIcon nodeIcon(const QString& image) {
    QStyle* style = QApplication::style();
    QIcon icon;
    // The closed folder is also the fallback for an image name that is not tested below.
    QStyle::StandardPixmap normal = QStyle::SP_DirClosedIcon;
    if (image == QLatin1String("OpenFolder")) normal = QStyle::SP_DirOpenIcon;
    if (image == QLatin1String("Property")) normal = QStyle::SP_FileIcon;
    icon.addPixmap(style->standardIcon(normal).pixmap(16, 16), QIcon::Normal);
    icon.addPixmap(style->standardIcon(QStyle::SP_ArrowRight).pixmap(16, 16), QIcon::Selected);
    return icon;
}

// The name is kept beside the icon because a QIcon cannot be asked later which image it was made
// from.
void setNodeImage(QTreeWidgetItem* node, const QString& image) {
    node->setData(0, kNodeImageRole, image);
    node->setIcon(0, nodeIcon(image));
}

QString widgetTag(const QWidget* w) { return w ? w->property(kTag).toString() : QString(); }

// Taking the parent away at once removes the widget from findChildren, so FindSettingControl no
// longer meets it. The deletion itself waits for the event loop, so a widget whose own signal is
// still being handled is not destroyed under its handler.
void unloadElement(QWidget* w) {
    if (!w) return;
    w->hide();
    w->setParent(nullptr);
    w->deleteLater();
}

// Needs an array that already has its slot 0. That slot is left alone and the array shrinks back
// to it, so the next panel numbers its widgets from 1 again.
template <typename T>
void unloadAbove0(std::vector<QPointer<T>>& array) {
    for (std::size_t i = 1; i < array.size(); ++i) unloadElement(array[i]);
    array.resize(1);
}

} // namespace

// Builds the fixed frame only; the fields' widgets come later from the catalogue. Form_Load is
// called last because it uses the tree, the panels, the scroll bar and the widget arrays made
// here.
frmSettings::frmSettings(QWidget* parent) : QDialog(parent) {
    setObjectName(kScreenName);
    setWindowTitle(QStringLiteral("Settings"));
    setFixedSize(921, 642);

    tvSections = new QTreeWidget(this);
    tvSections->setObjectName(QStringLiteral("tvSections"));
    tvSections->setGeometry(8, 8, 185, 593);
    tvSections->setHeaderHidden(true);
    tvSections->setIndentation(100 / 6);   // the designed indentation of 100 twips

    pnlBG = new QWidget(this);
    pnlBG->setObjectName(QStringLiteral("pnlBG"));
    pnlBG->setGeometry(200, 8, 713, 593);
    // The section panel and the scroll bar are siblings inside pnlBG. Scrolling moves pnlSection
    // behind the fixed frame, which clips it, while the bar stays where it is.
    pnlSection = new QWidget(pnlBG);
    pnlSection->setObjectName(QStringLiteral("pnlSection"));
    sbPanel = new QScrollBar(Qt::Vertical, pnlBG);
    sbPanel->setObjectName(QStringLiteral("sbPanel"));

    const auto button = [this](const char* name, const char* caption, int left) {
        auto* b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(left, 608, 105, 25);
        // Without this a QPushButton in a dialog is an auto-default button, and Enter pressed in a
        // field could press Save or Cancel.
        b->setAutoDefault(false);
        return b;
    };
    btnOK = button("btnOK", "Save and Close", 312);
    btnCancel = button("btnCancel", "Cancel and Close", 432);
    btnHelp = button("btnHelp", "Help", 552);

    // Each array starts with an empty slot 0. Loaders take size() as the index before they push,
    // so the first widget gets index 1, and searches have to expect a null in slot 0.
    txtString.resize(1);
    txtMultiString.resize(1);
    txtNumber.resize(1);
    txtDate.resize(1);
    txtTime.resize(1);
    ckbSetting.resize(1);
    cmbSetting.resize(1);
    lblSetting.resize(1);
    btnSetting.resize(1);
    hline.resize(1);

    // Click handlers that may raise an error run inside RunGuarded, which is given the screen and
    // handler names.
    connect(tvSections, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* node) {
        RunGuarded(kScreenName, QStringLiteral("tvSections_NodeClick"), [&] { tvSections_NodeClick(node); });
    });
    connect(tvSections, &QTreeWidget::itemExpanded, this, &frmSettings::tvSections_Expand);
    connect(tvSections, &QTreeWidget::itemCollapsed, this, &frmSettings::tvSections_Collapse);
    connect(sbPanel, &QScrollBar::valueChanged, this, &frmSettings::sbPanel_Change);
    connect(btnOK, &QPushButton::clicked, this,
            [this] { RunGuarded(kScreenName, QStringLiteral("btnOK_Click"), [this] { btnOK_Click(); }); });
    connect(btnCancel, &QPushButton::clicked, this,
            [this] { RunGuarded(kScreenName, QStringLiteral("btnCancel_Click"), [this] { btnCancel_Click(); }); });
    connect(btnHelp, &QPushButton::clicked, this, &frmSettings::btnHelp_Click);

    Form_Load();
}

frmSettings::~frmSettings() = default;

// ---- loading and the frame --------------------------------------------------------------

void frmSettings::Form_Load() {
    // -1 stands for no section. GetSettingField and ClearPanel test for it, whereas addField and
    // SetSectionEnabled use at() and throw.
    CurrentSection = -1;
    // While this is set, tvSections_NodeClick skips ApplyPanel, since the click made at the end of
    // this method has no earlier panel to apply. Form_Activate clears it at the first show.
    Loading = true;
    WorkRecordset = std::make_unique<Recordset>();
    WorkRecordset->setActiveConnection(&DE1().CNN1);
    WorkRecordset->setCursorType(adOpenStatic);
    WorkRecordset->setLockType(adLockReadOnly);

    QPalette palette = pnlBG->palette();
    palette.setColor(QPalette::Window, kPanelColour);
    for (QWidget* panel : {pnlBG, pnlSection}) {
        panel->setAutoFillBackground(true);
        panel->setPalette(palette);
    }
    pnlSection->setGeometry(0, 0, pnlBG->width(), pnlBG->height());
    // The panel's measures were drawn for a small sans-serif face; a narrow one keeps captions whole.
    QFont panelFont = pnlSection->font();
    panelFont.setPixelSize(11);
    panelFont.setStretch(QFont::Condensed);
    pnlSection->setFont(panelFont);

    // The bar takes the right-hand 17 pixels of the frame: with a width of 713 it starts at x 696.
    // It overlaps pnlSection, which is as wide as the frame, so it has to be raised above it.
    sbPanel->setGeometry(panelInnerWidth() - 17, 0, 17, panelInnerHeight());
    sbPanel->setPageStep(panelInnerHeight());
    sbPanel->setSingleStep(15);
    sbPanel->setRange(0, 0);
    sbPanel->setEnabled(false);
    sbPanel->setFocusPolicy(Qt::NoFocus);
    sbPanel->raise();

    // The catalogue must be complete before the first node is clicked, because that click looks
    // its section up in Sections and builds the panel from it.
    DeclareSettings();

    if (tvSections->topLevelItemCount() > 0) tvSections_NodeClick(tvSections->topLevelItem(0));
}

// Runs once, from the first showEvent. From here on a change of section applies the panel being
// left.
void frmSettings::Form_Activate() {
    Loading = false;
    // Viewing needs level 1; saving is maintenance. The level comes after the load, with the screen's opening.
    btnOK->setEnabled(WritesAtHandedLevel(*this));
}

void frmSettings::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog gets a show event each time it is shown again, so the flag keeps the activation to
    // the first one.
    if (!mActivated) {
        mActivated = true;
        Form_Activate();
    }
}

int frmSettings::panelInnerWidth() const { return pnlBG->width(); }
int frmSettings::panelInnerHeight() const { return pnlBG->height(); }

// The window closes only through Unload, which sets mUnloading. A close request from the title bar
// is answered with a message and ignored, so the fields stay as they are.
void frmSettings::closeEvent(QCloseEvent* event) {
    if (mUnloading) {
        event->accept();
        return;
    }
    ShowCloseButtonMessage();
    event->ignore();
}

void frmSettings::reject() {
    if (mUnloading) {
        QDialog::reject();
        return;
    }
    // Escape leaves no more than the close box does.
    ShowCloseButtonMessage();
}

// Drops the controls without applying them, so values that are to be kept must be applied before
// this call. The flag is set ahead of done() so that closeEvent and reject let the dialog go.
void frmSettings::Unload() {
    ClearPanel();
    mUnloading = true;
    done(QDialog::Accepted);
}

void frmSettings::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        btnHelp_Click();
        return;
    }
    // Goes through the overridden reject(), so Escape shows the close message until Unload has
    // begun.
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmSettings::btnHelp_Click() {
    ShowHelpTopic(static_cast<std::intptr_t>(winId()),
                  QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + QStringLiteral("\\tavrel.chm"), 0,
                  CurrentHelpTopic);
}

// The bar's value is the number of pixels scrolled off the top: at 100 the section panel sits at y
// -100 inside the frame.
void frmSettings::sbPanel_Change() { pnlSection->move(0, -sbPanel->value()); }

void frmSettings::wheelEvent(QWheelEvent* event) {
    // The panel moves by a bar of its own, so a turn of the wheel over it that
    // no field took is passed to that bar.
    if (sbPanel->isEnabled() && pnlBG->geometry().contains(event->position().toPoint())) {
        // A wheel notch is 120 units. With 3 lines per notch, one notch towards the user gives 3 *
        // -120 / 120 = -3 lines, and with a single step of 15 the bar moves down by 45 pixels.
        const int lines = QApplication::wheelScrollLines() * event->angleDelta().y() / 120;
        sbPanel->setValue(sbPanel->value() - lines * sbPanel->singleStep());
        event->accept();
        return;
    }
    QDialog::wheelEvent(event);
}

// ---- the section tree --------------------------------------------------------------------

QString frmSettings::NodeFullPath(const QTreeWidgetItem* node) {
    // Climbs from the node to the root and puts each caption in front, so node C under B under A
    // gives "A\B\C", the same form as a section's path.
    QStringList levels;
    for (; node; node = node->parent()) levels.prepend(node->text(0));
    return levels.join(u'\\');
}

// Walks the whole tree and returns null when no node carries the index.
QTreeWidgetItem* frmSettings::NodeByIndex(int index) const {
    for (QTreeWidgetItemIterator it(tvSections); *it; ++it)
        if ((*it)->data(0, kNodeIndexRole).toInt() == index) return *it;
    return nullptr;
}

// Makes sure that each level of the path exists and returns the node of the last one. For "A\B\C"
// it looks for "A", "A\B" and "A\B\C" in turn and adds just those not found. The comparison is
// case-sensitive, so "a\B" would start a second branch. Nodes appear among their siblings in the
// order in which their paths are first declared.
QTreeWidgetItem* frmSettings::AddSectionNode(const QString& path) {
    const QStringList levels = path.split(u'\\');
    QTreeWidgetItem* parentNode = nullptr;
    for (int i = 0; i < levels.size(); ++i) {
        const QString partial = levels.mid(0, i + 1).join(u'\\');
        QTreeWidgetItem* found = nullptr;
        for (QTreeWidgetItemIterator it(tvSections); *it; ++it)
            if (NodeFullPath(*it) == partial) {
                found = *it;
                break;
            }
        if (!found) {
            found = new QTreeWidgetItem(QStringList(levels.at(i)));
            // A node made only as a step on the way gets a number too, though no section may refer
            // to it. tvSections_NodeClick copes with that by going down to a child.
            found->setData(0, kNodeIndexRole, mNextNodeIndex++);
            setNodeImage(found, QStringLiteral("ClosedFolder"));
            if (i == 0 || !parentNode)
                tvSections->addTopLevelItem(found);
            else
                parentNode->addChild(found);
        }
        parentNode = found;
    }
    return parentNode;
}

// Shows the section of the clicked node or, if it has none, of the nearest node below it along the
// first children. If "A" exists only as a parent and "A\B" is a section, a click on "A" opens
// "A\B". If the descent ends without a section, nothing changes.
void frmSettings::tvSections_NodeClick(QTreeWidgetItem* node) {
    int found = -1;
    while (node) {
        const int nodeIndex = node->data(0, kNodeIndexRole).toInt();
        for (std::size_t i = 0; i < Sections.size(); ++i)
            if (Sections[i].NodeIndex == nodeIndex) {
                found = static_cast<int>(i);
                break;
            }
        if (found >= 0) break;
        node = node->childCount() > 0 ? node->child(0) : nullptr;
    }
    if (!node) return;
    // When ApplyPanel refuses, the old panel stays and the highlight goes back to its node.
    // setCurrentItem does not emit itemClicked, so this does not come back here.
    if (!Loading && !ApplyPanel()) {
        tvSections->setCurrentItem(ShownNode);
        return;
    }
    // ClearPanel finds the controls to drop through CurrentSection, so it must run before the new
    // index is assigned. ApplyPanel has to come earlier still, as the controls are gone
    // afterwards.
    ClearPanel();
    CurrentSection = found;
    BuildSectionPanel(found);
    // Opens the ancestors so that the node is visible. Expanding a closed one also runs
    // tvSections_Expand, which sets the images.
    for (QTreeWidgetItem* up = node->parent(); up; up = up->parent()) up->setExpanded(true);
    tvSections->setCurrentItem(node);
    ShownNode = node;
}

// A node gets the closed folder when it is created, before it is known whether children will
// follow. Its leaf image is therefore settled here, when its parent opens.
void frmSettings::tvSections_Expand(QTreeWidgetItem* node) {
    setNodeImage(node, QStringLiteral("OpenFolder"));
    for (int i = 0; i < node->childCount(); ++i)
        setNodeImage(node->child(i), node->child(i)->childCount() == 0 ? QStringLiteral("Property")
                                                                       : QStringLiteral("ClosedFolder"));
}

void frmSettings::tvSections_Collapse(QTreeWidgetItem* node) { setNodeImage(node, QStringLiteral("ClosedFolder")); }

// ---- building the catalogue ---------------------------------------------------------------

void frmSettings::AddSection(const QString& path, const QString& helpTopic) {
    // The next index after the last section: while declaring that is the current one plus 1.
    if (Sections.size() >= 32768) raiseError(err::Overflow);
    // Points CurrentSection at the new section, so the Add...Setting calls that follow put their
    // fields into it.
    CurrentSection = static_cast<int>(Sections.size());
    SettingsSection section;
    section.Path = path;
    section.FieldCount = 0;
    // The vector holds one blank field while FieldCount is 0. Loops must run to FieldCount and not
    // to Fields.size(), or an empty section would seem to have a field.
    section.Fields.resize(1);
    // Creates the tree node, or finds it if an earlier path already made it as a step, and keeps
    // its number for the click handler.
    section.NodeIndex = AddSectionNode(path)->data(0, kNodeIndexRole).toInt();
    section.HelpTopic = helpTopic.isEmpty() ? kDefaultHelpTopic : helpTopic;
    Sections.resize(CurrentSection + 1);
    Sections[CurrentSection] = std::move(section);
}

// Appends a blank field to the current section and returns a reference to it. The next call may
// reallocate the vector, so the reference must be filled at once and not kept. Calling it before
// any AddSection makes at() throw, and a section holds at most 32767 fields.
SettingsField& frmSettings::addField(long kind) {
    SettingsSection& section = Sections.at(CurrentSection);
    if (section.FieldCount >= 32767) raiseError(err::Overflow);
    ++section.FieldCount;
    // For the first field the count becomes 1 and the size stays 1, so the blank slot made by
    // AddSection is the one used.
    section.Fields.resize(section.FieldCount);
    SettingsField& field = section.Fields[section.FieldCount - 1];
    field = SettingsField{};
    field.Kind = kind;
    // -1 means that the field has no separate caption label; RenderCombo replaces it with an index
    // into lblSetting.
    field.LabelIndex = -1;
    return field;
}

// The key serves twice: ConfigItem reads the stored value by it, and the rendered control carries
// it as its tag. Of the renderers, RenderNumber is the one that reads the limits, so the other
// kinds pass empty ones.
void frmSettings::AddSetting(const QString& key, const QString& caption, const QString& directives, long kind,
                             const QVariant& minimum, const QVariant& maximum) {
    SettingsField& field = addField(kind);
    field.Key = key;
    field.Caption = caption;
    field.Directives = directives;
    field.MinValue = minimum;
    field.MaxValue = maximum;
}

void frmSettings::AddTextSetting(const QString& key, const QString& caption, const QString& directives) {
    AddSetting(key, caption, directives, skText, {}, {});
}
void frmSettings::AddMultiTextSetting(const QString& key, const QString& caption, const QString& directives) {
    AddSetting(key, caption, directives, skMultiText, {}, {});
}
void frmSettings::AddIntegerSetting(const QString& key, const QString& caption, const QString& directives,
                                    std::int16_t minimum, std::int16_t maximum) {
    AddSetting(key, caption, directives, skInteger, QVariant(int(minimum)), QVariant(int(maximum)));
}
void frmSettings::AddRealSetting(const QString& key, const QString& caption, const QString& directives, float minimum,
                                 float maximum) {
    AddSetting(key, caption, directives, skReal, QVariant(minimum), QVariant(maximum));
}
void frmSettings::AddDateSetting(const QString& key, const QString& caption, const QString& directives) {
    AddSetting(key, caption, directives, skDate, {}, {});
}
void frmSettings::AddTimeSetting(const QString& key, const QString& caption, const QString& directives) {
    AddSetting(key, caption, directives, skTime, {}, {});
}
void frmSettings::AddCheckSetting(const QString& key, const QString& caption, const QString& directives) {
    AddSetting(key, caption, directives, skCheck, {}, {});
}
void frmSettings::AddButtonSetting(const QString& key, const QString& caption, const QString& directives) {
    AddSetting(key, caption, directives, skButton, {}, {});
}
void frmSettings::AddLabelSetting(const QString& key, const QString& caption, const QString& directives) {
    AddSetting(key, caption, directives, skLabel, {}, {});
}

// Uses addField directly because AddSetting has no parameter for the list. Each item pairs the
// caption shown with the value compared with the store.
void frmSettings::AddComboSetting(const QString& key, const QString& caption, const std::vector<SettingsItem>& items,
                                  const QString& directives) {
    SettingsField& field = addField(skCombo);
    field.Key = key;
    field.Caption = caption;
    field.Directives = directives;
    field.Items = items;
}

// A separator has no key, and its renderer leaves Control null, so loops that test Control pass
// over it.
void frmSettings::AddSeparator(const QString& directives) {
    SettingsField& field = addField(skSeparator);
    field.Directives = directives;
}

// ---- reaching fields -----------------------------------------------------------------------

QWidget* frmSettings::FindSettingControl(const QString& key) const {
    for (QWidget* w : findChildren<QWidget*>())
        if (widgetTag(w).compare(key, Qt::CaseInsensitive) == 0 && !widgetTag(w).isEmpty()) return w;
    return nullptr;
}

// Looks only in the current section and hands back a copy of the first match. Changing the copy
// does not alter the catalogue, but its Control still points to the live widget.
bool frmSettings::GetSettingField(const QString& key, SettingsField& field) const {
    if (CurrentSection < 0 || CurrentSection >= static_cast<int>(Sections.size())) return false;
    const SettingsSection& section = Sections[CurrentSection];
    for (int i = 0; i < section.FieldCount; ++i)
        if (section.Fields[i].Key.compare(key, Qt::CaseInsensitive) == 0) {
            field = section.Fields[i];
            return true;
        }
    return false;
}

void frmSettings::SetSettingEnabled(const QString& key, bool enabled) {
    try {
        SettingsField field;
        // A key outside the current section, or a field with no widget at the moment, is passed
        // over without an error, so rules may name fields that are not shown.
        if (!GetSettingField(key, field) || !field.Control) return;
        field.Control->setEnabled(enabled);
        // A combo's caption is a separate label and has to be greyed along with it. The typed
        // inputs carry their caption themselves.
        if (qobject_cast<QComboBox*>(field.Control.data()) && field.LabelIndex >= 0 &&
            field.LabelIndex < static_cast<int>(lblSetting.size()) && lblSetting[field.LabelIndex])
            lblSetting[field.LabelIndex]->setEnabled(enabled);
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kScreenName, QStringLiteral("SetSettingEnabled"));
    }
}

void frmSettings::SetSectionEnabled(bool enabled, const QString& exceptKeys) {
    // The exceptions are keys joined by '|': "KeyA|KeyB" leaves those two fields as they are. Case
    // does not matter.
    const QStringList except = exceptKeys.split(u'|');
    SettingsSection& section = Sections.at(CurrentSection);
    for (int i = 0; i < section.FieldCount; ++i) {
        SettingsField& field = section.Fields[i];
        if (except.contains(field.Key, Qt::CaseInsensitive)) continue;
        if (field.Kind == skSeparator || !field.Control) continue;
        field.Control->setEnabled(enabled);
        if (qobject_cast<QComboBox*>(field.Control.data()) && field.LabelIndex >= 0 && lblSetting[field.LabelIndex])
            lblSetting[field.LabelIndex]->setEnabled(enabled);
    }
}

// Returns the slot in btnSetting, or -1. A button field is found by its key, and a button attached
// to a field by the key plus "_btn".
int frmSettings::FindSettingButton(const QString& key) const {
    for (std::size_t i = 0; i < btnSetting.size(); ++i)
        if (btnSetting[i] && widgetTag(btnSetting[i]).compare(key, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

// Works only for a field with a separate label, which the renderers give to combos alone. For
// other fields LabelIndex is -1 and the call does nothing.
void frmSettings::SetSettingCaption(const QString& key, const QString& caption) {
    SettingsField field;
    if (!GetSettingField(key, field)) return;
    if (field.LabelIndex >= 0 && field.LabelIndex < static_cast<int>(lblSetting.size()) && lblSetting[field.LabelIndex])
        lblSetting[field.LabelIndex]->setText(caption);
}

// ---- building a panel ---------------------------------------------------------------------

void frmSettings::BuildSectionPanel(int index) {
    // Rows start 5 pixels from the top, and each renderer moves PanelTop past its own row, so the
    // order of the fields is their order on the screen.
    PanelTop = 5;
    SettingsSection& section = Sections.at(index);
    for (int i = 0; i < section.FieldCount; ++i) {
        SettingsField& field = section.Fields[i];
        switch (field.Kind) {
        case skText: RenderText(field); break;
        case skMultiText: RenderMultiText(field); break;
        case skInteger:
        case skReal: RenderNumber(field); break;
        case skDate: RenderDate(field); break;
        case skTime: RenderTime(field); break;
        case skCheck: RenderCheck(field); break;
        case skCombo: RenderCombo(field); break;
        case skButton: RenderButton(field); break;
        case skSeparator: RenderSeparator(field); break;
        case skLabel: RenderLabel(field); break;
        // A kind without a renderer is reported and skipped: it gets no control, and PanelTop
        // stays put.
        default: MsgBox(QStringLiteral("No render for this control type."), vbOKOnly); break;
        }
    }
    const int overflow = PanelTop - panelInnerHeight();
    if (overflow > 0) {
        // The range ends where the last row has come up to about the middle of the frame. With
        // PanelTop 800 and a height of 593, half of which rounds to 296, the maximum is 504.
        sbPanel->setMaximum(PanelTop - static_cast<int>(std::lrint(panelInnerHeight() / 2.0)));
        sbPanel->setEnabled(true);
    } else {
        sbPanel->setMaximum(0);
        sbPanel->setEnabled(false);
    }
    pnlSection->resize(pnlSection->width(), PanelTop + 50);
    // Called directly because the bar emits valueChanged only when its value changes, and the
    // panel must be put in place either way.
    sbPanel_Change();
    CurrentHelpTopic = section.HelpTopic;
    // Runs once the section's fields are rendered, so rules can reach any of them. It comes before
    // AppliedText is taken, so a value that a rule changes belongs to the starting state and does
    // not count as an edit.
    ApplySectionRules(section);
    // What the panel shows now is what the store holds: only a change of it is saved.
    for (int i = 0; i < section.FieldCount; ++i)
        if (section.Fields[i].Control) section.Fields[i].AppliedText = FieldValueText(section.Fields[i]);
}

// The widget is owned by pnlSection, and the array only watches it through a QPointer. The object
// name uses the size before the push, so it ends in the widget's own index.
SettingInput* frmSettings::loadInput(std::vector<QPointer<SettingInput>>& array, int type, int height) {
    auto* input = new SettingInput(static_cast<SettingInput::Type>(type), pnlSection);
    input->setObjectName(QStringLiteral("setting%1").arg(array.size()));
    input->resize(input->width(), height);
    array.push_back(input);
    return input;
}

// Gives the control its default place and then lets the directives change it in the order they are
// written, so a later one overrides an earlier one. Control must be set beforehand, and for a
// combo LabelIndex too. Names not handled here are passed over, since the renderers and
// FinishSettingRow read the same list for theirs.
void frmSettings::PlaceSettingControl(SettingsField& field) {
    QWidget* control = field.Control;
    control->move(control->x(), PanelTop);
    control->setProperty(kTag, field.Key);
    control->setEnabled(true);
    if (isTypedInputKind(field.Kind)) {
        auto* input = static_cast<SettingInput*>(control);
        input->setCaption(field.Caption);
        input->setCaptionAlignment(1);
        // The caption parts are zeroed first because SetSettingWidth adds them to the width. By
        // default the control is thus 300 wide, and SetSettingLeft then sets a caption of 145 and
        // a gap of 5 and widens it to 450.
        input->setCaptionSize(0);
        input->setCaptionSpacing(0);
        input->move(0, input->y());
        input->setReadOnly(false);
    } else if (field.Kind == skCombo) {
        QLabel* label = lblSetting[field.LabelIndex];
        label->setText(field.Caption);
        label->setProperty(kTag, field.Key + QStringLiteral("_lbl"));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setGeometry(0, control->y(), label->width(), label->height());
    } else if (field.Kind == skLabel) {
        static_cast<QLabel*>(control)->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    SetSettingWidth(field, 300);
    // A check box draws its caption beside the box, so it needs no caption column and starts at
    // 10.
    SetSettingLeft(field, field.Kind == skCheck ? 10 : 150);
    for (const SettingsDirective& d : ParseSettingsDirectives(field.Directives)) {
        if (d.name == QLatin1String("width")) {
            SetSettingWidth(field, DirectiveNumber(d.argument));
        } else if (d.name == QLatin1String("left") || d.name == QLatin1String("indent")) {
            SetSettingLeft(field, DirectiveNumber(d.argument));
        } else if (d.name == QLatin1String("disabled")) {
            control->setEnabled(false);
        } else if (d.name == QLatin1String("hspacetop")) {
            // The extra space is carried into the next row, because FinishSettingRow works from
            // the control's real y. With PanelTop 100 and an argument of 10 the control sits at
            // 110, and a combo's label is moved to match.
            control->move(control->x(), PanelTop + DirectiveNumber(d.argument));
            if (field.LabelIndex >= 0) lblSetting[field.LabelIndex]->move(lblSetting[field.LabelIndex]->x(), control->y());
        } else if (d.name == QLatin1String("readonly")) {
            if (isTypedInputKind(field.Kind)) static_cast<SettingInput*>(control)->setReadOnly(true);
        }
    }
}

// The width is that of the entry part alone. A typed input also contains its caption, so with a
// caption of 145 and a gap of 5 an argument of 200 gives a widget 350 wide.
void frmSettings::SetSettingWidth(SettingsField& field, int width) {
    QWidget* control = field.Control;
    if (isTypedInputKind(field.Kind)) {
        auto* input = static_cast<SettingInput*>(control);
        control->resize(input->captionSpacing() + input->captionSize() + width, control->height());
    } else {
        control->resize(width, control->height());
    }
}

// For a typed input the widget stays at x 0 and left becomes room for the caption inside it: 150
// gives a caption of 145 and a gap of 5. A combo is moved itself and its label gets the 145, while
// other kinds are just moved.
void frmSettings::SetSettingLeft(SettingsField& field, int left) {
    const int size = left > 5 ? left - 5 : 0;
    QWidget* control = field.Control;
    if (isTypedInputKind(field.Kind)) {
        auto* input = static_cast<SettingInput*>(control);
        input->setCaptionSize(size);
        input->setCaptionSpacing(left == 5 ? 0 : (left < 5 ? left : 5));
        control->resize(control->width() + left, control->height());
    } else if (field.Kind == skCombo) {
        control->move(left, control->y());
        QLabel* label = lblSetting[field.LabelIndex];
        label->resize(size, label->height());
    } else {
        control->move(left, control->y());
    }
}

// Must be the last placing step of a row, since it reads the control's final position and size. It
// shows the widgets, because a child added to a visible parent stays hidden until told otherwise.
// A control at y 100 with height 20 leaves PanelTop at 124, or at 130 when hspacebottom is 10.
void frmSettings::FinishSettingRow(SettingsField& field) {
    QWidget* control = field.Control;
    control->setVisible(true);
    if (field.LabelIndex >= 0) lblSetting[field.LabelIndex]->setVisible(true);
    int gap = 4;
    for (const SettingsDirective& d : ParseSettingsDirectives(field.Directives)) {
        if (d.name == QLatin1String("hspacebottom"))
            gap = DirectiveNumber(d.argument);
        else if (d.name == QLatin1String("fieldbutton"))
            AddFieldButton(field, d.argument);
    }
    PanelTop = control->y() + control->height() + gap;
}

void frmSettings::AddFieldButton(SettingsField& field, const QString& argument) {
    auto* button = new QPushButton(pnlSection);
    const int index = static_cast<int>(btnSetting.size());
    btnSetting.push_back(button);
    // The argument is the caption with an optional width after a comma: "Browse,60" gives a button
    // 60 wide, and "Browse" alone one of 100.
    const QStringList parts = argument.split(u',');
    const int width = parts.size() > 1 ? DirectiveNumber(parts.at(1)) : 100;
    button->setText(parts.at(0));
    button->setProperty(kTag, field.Key + QStringLiteral("_btn"));
    button->setProperty(kFieldKey, field.Key);
    button->setStyleSheet(kButtonStyle);
    // The button takes the focus by Tab only, so a mouse click on it leaves the focus in the
    // field.
    button->setFocusPolicy(Qt::TabFocus);
    QWidget* control = field.Control;
    // Sits 5 pixels to the right of the finished control, which is why the button is added from
    // FinishSettingRow and not while directives may still resize the field.
    button->setGeometry(control->x() + control->width() + 5, control->y(), width, 20);
    // Captures the slot and not the pointer. The slot holds for this panel only, because
    // ClearPanel starts the numbering again.
    connect(button, &QPushButton::clicked, this, [this, index] {
        RunGuarded(kScreenName, QStringLiteral("btnSetting_Click"), [&] { btnSetting_Click(index); });
    });
    button->setVisible(true);
}

// ---- the renderers ------------------------------------------------------------------------

void frmSettings::RenderText(SettingsField& field) {
    SettingInput* input = loadInput(txtString, int(SettingInput::Type::Text), 20);
    field.Control = input;
    PlaceSettingControl(field);
    input->resize(input->width(), 20);
    // A general limit of 1000 characters, replaced below when TextLimitsOf gives a positive one
    // for this key.
    input->setMaxLength(1000);
    // Events of the inner line edit pass through this form's eventFilter before the line edit gets
    // them.
    input->lineEdit()->installEventFilter(this);
    const QVariant stored = ConfigItem(field.Key);
    input->setText(stored.isNull() ? QString() : VbText(stored));
    if (const auto limits = TextLimitsOf(field.Key); limits && limits->maxChars > 0) input->setMaxLength(limits->maxChars);
    for (const SettingsDirective& d : ParseSettingsDirectives(field.Directives)) {
        if (d.name == QLatin1String("nospaces")) {
            input->setNoSpaces(true);
        } else if (d.name == QLatin1String("password")) {
            input->lineEdit()->setEchoMode(QLineEdit::Password);
        } else if (d.name == QLatin1String("labelabove")) {
            // Moves the input to where its entry part began, x 150 with the default layout, and
            // adds 15 to the height for the caption line, giving 35. The row below follows by
            // itself, since FinishSettingRow reads the new height.
            input->move(input->captionSize() + input->captionSpacing(), input->y());
            input->resize(input->width(), input->height() + 15);
            input->setCaptionAbove(true);
            input->setCaptionAlignment(0);
        }
    }
    FinishSettingRow(field);
}

void frmSettings::RenderMultiText(SettingsField& field) {
    SettingInput* input = loadInput(txtMultiString, int(SettingInput::Type::MultiText), 20);
    field.Control = input;
    PlaceSettingControl(field);
    // One line high unless a height directive says otherwise. It must be settled before
    // FinishSettingRow, which places the next row under it.
    input->resize(input->width(), 20);
    const QVariant stored = ConfigItem(field.Key);
    input->setText(stored.isNull() ? QString() : VbText(stored));
    for (const SettingsDirective& d : ParseSettingsDirectives(field.Directives)) {
        if (d.name == QLatin1String("height"))
            input->resize(input->width(), DirectiveNumber(d.argument));
        else if (d.name == QLatin1String("nospaces"))
            input->setNoSpaces(true);
    }
    FinishSettingRow(field);
}

void frmSettings::RenderNumber(SettingsField& field) {
    const bool integer = field.Kind == skInteger;
    SettingInput* input =
        loadInput(txtNumber, int(integer ? SettingInput::Type::Integer : SettingInput::Type::Real), 17);
    field.Control = input;
    PlaceSettingControl(field);
    const double upper = field.MaxValue.toDouble();
    const double lower = field.MinValue.toDouble();
    input->setLimits(lower, upper);
    const QVariant stored = ConfigItem(field.Key);
    const QString storedText = stored.isNull() ? QString() : VbText(stored);
    // Only whole-number settings are looked up, so a real setting never gets a note.
    const SiteSettingSpec* spec = integer ? FindSiteSetting(field.Key) : nullptr;
    // A blank value is accepted without a note if its specification allows blanks. A null is not
    // counted as blank here.
    const bool blankTaken = spec && spec->mayBeBlank && !stored.isNull() && storedText.trimmed().isEmpty();
    QString note;
    if (spec && spec->kind == SiteSettingKind::Number && !blankTaken && !ReadSettingNumber(*spec, storedText)) {
        // A stored value the program does not use (a fraction, a word) is shown as it is stored, with what the
        // program uses in its place, in the start's words.
        input->setText(storedText);
        const QVariant instead = SiteSettingReadInstead(*spec, stored).value;
        note = UnreadableSettingText(field.Key, stored,
                                     instead.isNull() ? QString() : SiteSettingStoredForm(*spec, VbText(instead)));
    } else {
        // A stored value is read as a number box reads it; the limits hold it.
        const std::optional<double> number = ReadTypedNumber(storedText);
        double shown = number ? std::nearbyint(*number) : 0;
        // The upper limit is applied before the lower one. With limits 1 and 10 a stored 25 shows
        // as 10, and text that is no number starts as 0 and shows as 1. AppliedText is later taken
        // from the value shown, so this adjustment alone is not an edit.
        shown = std::min(shown, upper);
        shown = std::max(shown, lower);
        input->setText(NumberText(shown));
    }
    for (const SettingsDirective& d : ParseSettingsDirectives(field.Directives))
        if (d.name == QLatin1String("numberformat")) {
            input->setNumberFormat(d.argument);
            input->setText(QStringLiteral("0"));
        }
    FinishSettingRow(field);
    // The note comes after FinishSettingRow because it takes a row of its own at the advanced
    // PanelTop.
    if (note.isEmpty()) return;
    auto* label = new QLabel(pnlSection);
    // Kept in lblSetting so that ClearPanel removes it. LabelIndex is left alone, as the note is
    // not the field's caption.
    lblSetting.push_back(label);
    label->setProperty(kTag, field.Key + QStringLiteral("_note"));
    label->setWordWrap(true);
    label->setText(note);
    // Reaches to 10 pixels from the panel's right edge but is never narrower than 200: at x 0 on a
    // panel 713 wide it gets 703.
    label->setGeometry(input->x(), PanelTop, std::max(pnlSection->width() - input->x() - 10, 200), 30);
    label->setVisible(true);
    PanelTop += label->height() + 4;
}

void frmSettings::RenderDate(SettingsField& field) {
    SettingInput* input = loadInput(txtDate, int(SettingInput::Type::Date), 17);
    field.Control = input;
    PlaceSettingControl(field);
    input->setValue(ConfigItem(field.Key));
    FinishSettingRow(field);
}

void frmSettings::RenderTime(SettingsField& field) {
    SettingInput* input = loadInput(txtTime, int(SettingInput::Type::Time), 17);
    field.Control = input;
    PlaceSettingControl(field);
    input->setValue(ConfigItem(field.Key));
    FinishSettingRow(field);
}

void frmSettings::RenderCheck(SettingsField& field) {
    auto* box = new QCheckBox(pnlSection);
    const int index = static_cast<int>(ckbSetting.size());
    ckbSetting.push_back(box);
    box->resize(box->width(), 17);
    field.Control = box;
    PlaceSettingControl(field);
    // Marks the tick set below as coming from the program. QCheckBox emits clicked for a user's
    // click but not for setChecked, and the connection is made only afterwards.
    IgnoreCheckClick = true;
    bool ticked = false;
    try {
        const QVariant stored = ConfigItem(field.Key);
        // Keeps the value from the first time the box was read and does not overwrite it when the
        // section is opened again. It is stored before valueIsTrue runs, so a value that cannot be
        // converted is recorded as well. The key is lowercased to make the lookup ignore case.
        if (!mBoxesRead.contains(field.Key.toLower())) mBoxesRead.insert(field.Key.toLower(), {stored, std::nullopt});
        ticked = valueIsTrue(stored);   // a stored value that is no truth value shows unticked
    } catch (const RuntimeError&) {
        ticked = false;
    }
    box->setChecked(ticked);
    IgnoreCheckClick = false;
    box->setText(field.Caption);
    connect(box, &QCheckBox::clicked, this, [this, index] {
        RunGuarded(kScreenName, QStringLiteral("ckbSetting_Click"), [&] { ckbSetting_Click(index); });
    });
    FinishSettingRow(field);
}

void frmSettings::RenderCombo(SettingsField& field) {
    auto* label = new QLabel(pnlSection);
    // The label must exist and its index be set before PlaceSettingControl, which writes the
    // caption into lblSetting[LabelIndex].
    field.LabelIndex = static_cast<int>(lblSetting.size());
    lblSetting.push_back(label);
    label->resize(label->width(), 17);
    auto* combo = new QComboBox(pnlSection);
    const int index = static_cast<int>(cmbSetting.size());
    cmbSetting.push_back(combo);
    combo->resize(combo->width(), 21);
    field.Control = combo;
    PlaceSettingControl(field);
    // Connected before the list is filled, so cmbSetting_Click already runs during the filling:
    // the first item added to an empty combo becomes current, and a later setCurrentIndex that
    // changes the row fires again.
    connect(combo, &QComboBox::currentIndexChanged, this, [this, index] {
        RunGuarded(kScreenName, QStringLiteral("cmbSetting_Click"), [&] { cmbSetting_Click(index); });
    });
    const QString stored = VbText(ConfigItem(field.Key));
    bool matched = false;
    int sameButCase = -1;
    for (const SettingsItem& item : field.Items) {
        combo->addItem(item.Caption, item.Value);
        // An exact match wins over one that differs in case, wherever it stands. With the stored
        // value "abc" and the items "ABC" and "abc", the first is only remembered and the second
        // is selected.
        if (item.Value == stored) {
            combo->setCurrentIndex(combo->count() - 1);
            matched = true;
        } else if (sameButCase < 0 && item.Value.compare(stored, Qt::CaseInsensitive) == 0) {
            sameButCase = combo->count() - 1;
        }
    }
    // A stored value the list cannot show is shown as it stands, never swapped for
    // another item; the list's own keys ignore case, so such a match shows its item.
    if (!matched) {
        if (sameButCase >= 0) {
            combo->setCurrentIndex(sameButCase);
        } else if (IsFormatBuilder(field.Key)) {
            // A format builder's key falls back to the first item instead of gaining an extra
            // entry for the stored value.
            if (combo->count() > 0) combo->setCurrentIndex(0);
        } else {
            // The stored text becomes both caption and value of an extra item, so the selection
            // still yields it unchanged.
            combo->addItem(stored, stored);
            combo->setCurrentIndex(combo->count() - 1);
        }
    }
    FinishSettingRow(field);
}

void frmSettings::RenderButton(SettingsField& field) {
    auto* button = new QPushButton(pnlSection);
    const int index = static_cast<int>(btnSetting.size());
    btnSetting.push_back(button);
    field.Control = button;
    PlaceSettingControl(field);
    button->setText(field.Caption);
    button->setProperty(kTag, field.Key);
    button->setProperty(kFieldKey, field.Key);
    button->setStyleSheet(kButtonStyle);
    // The height is set before FinishSettingRow, which takes the start of the next row from it.
    button->resize(button->width(), 20);
    connect(button, &QPushButton::clicked, this, [this, index] {
        RunGuarded(kScreenName, QStringLiteral("btnSetting_Click"), [&] { btnSetting_Click(index); });
    });
    FinishSettingRow(field);
}

void frmSettings::RenderSeparator(SettingsField&) {
    auto* line = new QFrame(pnlSection);
    hline.push_back(line);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: black"));
    // The line runs from x 10 to 683 on a frame 713 wide, which keeps it clear of the scroll bar
    // at 696.
    const int right = panelInnerWidth() - 30;
    line->setGeometry(10, PanelTop + 5, right - 10, 1);
    line->setVisible(true);
    PanelTop += 15;
}

void frmSettings::RenderLabel(SettingsField& field) {
    auto* label = new QLabel(pnlSection);
    // Held in lblSetting for removal, while LabelIndex stays -1: here the label is the field's
    // control and not its caption.
    lblSetting.push_back(label);
    label->resize(label->width(), 17);
    field.Control = label;
    PlaceSettingControl(field);
    label->setText(field.Caption);
    FinishSettingRow(field);
}

// Needs CurrentSection to be still the section on show, since inputs, check boxes and combos are
// reached through its fields.
void frmSettings::ClearPanel() {
    // Set for the whole teardown, because hiding a control that has the focus moves the focus and
    // can run handlers halfway through.
    mClearingPanel = true;
    unloadAbove0(btnSetting);
    unloadAbove0(lblSetting);
    unloadAbove0(hline);
    if (CurrentSection >= 0 && CurrentSection < static_cast<int>(Sections.size())) {
        SettingsSection& section = Sections[CurrentSection];
        for (int i = 0; i < section.FieldCount; ++i) {
            SettingsField& field = section.Fields[i];
            if (!field.Control) continue;
            // Buttons and labels were already unloaded through their arrays above, and a separator
            // has no control, so only the other kinds are unloaded here.
            if (field.Kind != skButton && field.Kind != skSeparator && field.Kind != skLabel)
                unloadElement(field.Control);
            // Cleared by hand because the widget lives on until the event loop deletes it, and a
            // QPointer would go on pointing to it until then.
            field.Control = nullptr;
        }
    }
    // Only the slots are dropped here; the widgets themselves were unloaded through their fields
    // in the loop above.
    for (auto* array : {&txtString, &txtMultiString, &txtNumber, &txtDate, &txtTime}) array->resize(1);
    ckbSetting.resize(1);
    cmbSetting.resize(1);
    mClearingPanel = false;
}

} // namespace tavrel
