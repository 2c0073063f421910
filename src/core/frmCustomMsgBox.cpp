/*
 * Builds and runs a modal question box whose layout is worked out again for each question. Prompt
 * puts the reused controls back to their starting state, measures the message and the answers in
 * twips, groups the answers into rows, assembles a new layout and passes the form to
 * ui().ShowModal. The click handlers and a permitted close by the window frame write the answer to
 * Result, which Prompt returns once the modal call ends. One set of controls and members serves
 * successive questions, so the reset and Form_Load must run before anything is measured or shown.
 */
#include "core/frmCustomMsgBox.h"
#include "data/VbText.h"
#include "platform/UiSeam.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace tavrel {

namespace {

// Links a MsgIcon value to its picture and sound. showIcon searches by kind, so the order of the
// table rows does not matter.
struct MsgBoxIcon {
    std::int32_t kind;
    QStyle::StandardPixmap pixmap;
    int sound;   // message-beep kind; 0 plays nothing
};

constexpr MsgBoxIcon kMsgBoxIcons[] = {
    {1, QStyle::SP_MessageBoxWarning, 49},
    {2, QStyle::SP_MessageBoxInformation, 65},
    {3, QStyle::SP_MessageBoxCritical, 17},
    {4, QStyle::SP_MessageBoxQuestion, 0},
};

// Designed positions and sizes, in twips.
constexpr double kLabelTop = 240;
constexpr double kLabelLeftWithIcon = 780;
constexpr double kLabelLeftNoIcon = 180;
constexpr double kRightMargin = 240;
constexpr double kMinWidth = 3330;
constexpr double kGap = 120;
constexpr double kButtonLeft = 345;
constexpr double kButtonHeight = 375;
constexpr double kOptionLeft = 1680;
constexpr double kOptionHeight = 255;
constexpr double kRowTopWithIcon = 900;
constexpr double kOkGap = 220;
constexpr double kOkWidth = 1500;
constexpr double kOkCancelGap = 200;
constexpr double kDontAskLeft = 360;
constexpr double kBottomMargin = 240;
// The icon's place on the window, in pixels.
constexpr int kIconLeft = 9;
constexpr int kIconTop = 10;
constexpr int kIconSize = 32;

// Turns line ends into single \n characters. The pair has to be replaced first: "a\r\nb" becomes
// "a\nb", while replacing the lone \r first would leave two breaks.
QString messageText(const QString& text) {
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(u'\r', u'\n');
    return shown;
}

} // namespace

// Creates element 0 of both answer arrays, which resetToDesign keeps. Its handlers are connected
// here once, so Prompt connects only the elements it adds.
frmCustomMsgBox::frmCustomMsgBox(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmCustomMsgBox"));
    lblMsg = new QLabel(this);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    // Markup characters in a message appear as typed.
    lblMsg->setTextFormat(Qt::PlainText);
    lblMsg->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    imgIcon = new QLabel(this);
    imgIcon->setObjectName(QStringLiteral("imgIcon"));
    imgIcon->setFixedSize(kIconSize, kIconSize);
    auto* button = new QPushButton(this);
    button->setObjectName(QStringLiteral("btnAction"));
    btnAction.push_back(button);
    connect(button, &QPushButton::clicked, this, [this] { btnAction_Click(0); });
    auto* option = new QRadioButton(this);
    option->setObjectName(QStringLiteral("optAction"));
    optAction.push_back(option);
    // toggled also fires for the option being switched off, so only the one switched on reports
    // its index.
    connect(option, &QRadioButton::toggled, this, [this](bool on) { if (on) optAction_Click(0); });
    chkDontAsk = new QCheckBox(QStringLiteral("Don't ask me again"), this);
    chkDontAsk->setObjectName(QStringLiteral("chkDontAsk"));
}

frmCustomMsgBox& frmCustomMsgBox::instance() {
    static QPointer<frmCustomMsgBox> shared;
    // QPointer turns null when the form is destroyed, so the next call builds a new form instead
    // of returning a dangling reference.
    if (!shared) shared = new frmCustomMsgBox;
    return *shared;
}

int frmCustomMsgBox::twipsToPixels(double twips) const {
    // At 96 dpi 15 twips make one pixel: 240 gives 16, and 220 gives 14.67, rounded to 15.
    return int(std::lround(twips * logicalDpiX() / 1440.0));
}

// Finds the widest line, the width a label needs without wrapping. It measures with the form's own
// font, so Form_Load must have set that first. Empty text gives 0.
double frmCustomMsgBox::textWidthTwips(const QString& text) const {
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString& line : messageText(text).split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest * 1440.0 / logicalDpiX();
}

void frmCustomMsgBox::Form_Load() {
    Result = 0;
    DontAsk = false;
    // Every measurement uses the buttons' font.
    setFont(btnAction[0]->font());
    lblMsg->setFont(font());
}

void frmCustomMsgBox::resetToDesign() {
    // A widget holds one layout at a time, so the old one has to go before Prompt can install
    // another. Deleting it leaves the controls alive, as they belong to the form.
    delete layout();
    for (std::size_t i = 1; i < btnAction.size(); ++i) delete btnAction[i];
    for (std::size_t i = 1; i < optAction.size(); ++i) delete optAction[i];
    // Drops the pointers to the controls just deleted.
    btnAction.resize(1);
    optAction.resize(1);
    for (QWidget* w : {static_cast<QWidget*>(btnAction[0]), static_cast<QWidget*>(optAction[0]),
                       static_cast<QWidget*>(chkDontAsk), static_cast<QWidget*>(imgIcon)})
        w->hide();
    btnAction[0]->setDefault(false);
    chkDontAsk->setChecked(false);
    // A checked radio button in an auto-exclusive group cannot be unchecked by code, so
    // exclusivity is lifted for the moment.
    optAction[0]->setAutoExclusive(false);
    optAction[0]->setChecked(false);
    optAction[0]->setAutoExclusive(true);
    lblMsg->setWordWrap(false);
    // setFixedWidth in Prompt sets both the minimum and the maximum, so both are released here.
    lblMsg->setMinimumWidth(0);
    lblMsg->setMaximumWidth(QWIDGETSIZE_MAX);
}

void frmCustomMsgBox::showIcon(std::int32_t MsgIcon) {
    mSound = 0;
    imgIcon->clear();
    const auto* icon = std::find_if(std::begin(kMsgBoxIcons), std::end(kMsgBoxIcons),
                                    [MsgIcon](const MsgBoxIcon& i) { return i.kind == MsgIcon; });
    // An unlisted kind, 0 included, leaves the icon hidden by resetToDesign and the sound at 0.
    if (icon == std::end(kMsgBoxIcons)) return;
    imgIcon->setPixmap(style()->standardIcon(icon->pixmap, nullptr, this).pixmap(kIconSize, kIconSize));
    imgIcon->show();
    mSound = icon->sound;
    // The beep is the same for each kind that has a sound; mSound only records the kind.
    if (mSound != 0) QApplication::beep();
}

void frmCustomMsgBox::setCloseBox(bool enabled) {
    // CustomizeWindowHint switches off the default frame hints, so the wanted ones are listed.
    // setWindowFlags hides a visible window, so this step has to come before ShowModal.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
    if (enabled) flags |= Qt::WindowCloseButtonHint;
    setWindowFlags(flags);
}

std::int16_t frmCustomMsgBox::Prompt(const QString& MsgText, const QString& Title, std::int32_t MsgIcon,
                                     std::int16_t DefaultBtn, bool ShowDontAsk, bool EnableCloseBtn, bool UseRadioOpts,
                                     const QVariantList& btnText) {
    resetToDesign();
    Form_Load();
    setWindowTitle(Title);
    showIcon(MsgIcon);

    // The message, and the window width it asks for.
    const double screenWidth = (screen() ? screen()->geometry().width() : 800) * 1440.0 / logicalDpiX();
    const double labelLeft = MsgIcon != 0 ? kLabelLeftWithIcon : kLabelLeftNoIcon;
    double labelWidth = textWidthTwips(MsgText);
    double width = std::max(labelWidth + labelLeft + kRightMargin, kMinWidth);
    lblMsg->setText(messageText(MsgText));
    // The message wraps once it would take more than three quarters of the screen. On a screen of
    // 1920 pixels at 96 dpi (28800 twips) the limit is 21600, and beside an icon the label gets
    // 21600 - (780 + 120) = 20700 twips, or 1380 pixels.
    if (labelLeft + labelWidth + kRightMargin > 0.75 * screenWidth) {
        labelWidth = 0.75 * screenWidth - (labelLeft + kGap);
        width = screenWidth;
        lblMsg->setWordWrap(true);
        lblMsg->setFixedWidth(twipsToPixels(labelWidth));
    }

    mCaptions.clear();
    for (const QVariant& caption : btnText) mCaptions << VbText(caption);
    // An empty list still gets one answer, which returns 1 when chosen.
    if (mCaptions.isEmpty()) mCaptions << QStringLiteral("OK");
    mOptionMode = UseRadioOpts;

    // Answer items: option buttons in option mode, command buttons otherwise.
    std::vector<QAbstractButton*> items;
    for (int i = 0; i < mCaptions.size(); ++i) {
        if (mOptionMode) {
            // Element 0 already exists and is connected; the others are made here and deleted by
            // the next reset.
            QRadioButton* option = optAction[0];
            if (i > 0) {
                option = new QRadioButton(this);
                option->setObjectName(QStringLiteral("optAction"));
                connect(option, &QRadioButton::toggled, this, [this, i](bool on) { if (on) optAction_Click(i); });
                optAction.push_back(option);
            }
            items.push_back(option);
        } else {
            QPushButton* button = btnAction[0];
            if (i > 0) {
                button = new QPushButton(this);
                button->setObjectName(QStringLiteral("btnAction"));
                connect(button, &QPushButton::clicked, this, [this, i] { btnAction_Click(i); });
                btnAction.push_back(button);
            }
            items.push_back(button);
        }
    }

    // Rows: an item that would pass the row limit opens a new row; the first
    // item always stays on the first row.
    const double rowLimit = std::round(width < screenWidth / 4   ? screenWidth / 4
                                       : width < screenWidth / 2 ? screenWidth / 2
                                                                 : 0.75 * screenWidth);
    const double firstLeft = mOptionMode ? kOptionLeft : kButtonLeft;
    std::vector<std::vector<int>> rows(1);
    std::vector<double> itemWidths;
    double left = firstLeft;
    double rightmost = 0;
    // On a screen 28800 twips wide, a box of 3330 twips has a row limit of 7200. With four buttons
    // of 2000 twips, the first three start at 345, 2465 and 4585. The fourth would start at 6705
    // and need 8825, so it opens a second row at 345. The right edge is then 6585, which widens
    // the box to 6930.
    for (int i = 0; i < mCaptions.size(); ++i) {
        // The width of "WW" is padding: the result becomes the item's fixed width, which also has
        // to hold the button's frame or the option's circle.
        const double itemWidth = textWidthTwips(mCaptions[i] + QStringLiteral("WW"));
        if (i > 0) {
            left += itemWidths.back() + kGap;
            if (left + itemWidth + kGap > rowLimit) {
                left = firstLeft;
                rows.emplace_back();
            }
        }
        rows.back().push_back(i);
        itemWidths.push_back(itemWidth);
        rightmost = std::max(rightmost, left + itemWidth);
        items[i]->setText(mCaptions[i]);
    }
    if (rightmost + firstLeft > width) width = std::round(rightmost + firstLeft);

    // The window: message, centred rows of answers, the OK/Cancel pair in option
    // mode, the "Don't ask me again" box.
    auto* box = new QVBoxLayout(this);
    // The window takes the layout's size hint and cannot be resized, so a width it should have
    // must be present as a layout item.
    box->setSizeConstraint(QLayout::SetFixedSize);
    box->setContentsMargins(0, kIconTop, 0, twipsToPixels(kBottomMargin));
    box->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setSpacing(0);
    if (MsgIcon != 0) {
        header->addSpacing(kIconLeft);
        header->addWidget(imgIcon, 0, Qt::AlignTop);
        // Fills the gap up to the label's left edge: 52 - 9 - 32 = 11 pixels at 96 dpi.
        header->addSpacing(twipsToPixels(labelLeft) - kIconLeft - kIconSize);
        // Answers start no higher than the designed row top beside an icon.
        header->addItem(new QSpacerItem(0, twipsToPixels(kRowTopWithIcon - kLabelTop) - kIconTop, QSizePolicy::Fixed,
                                        QSizePolicy::Fixed));
    } else {
        header->addSpacing(twipsToPixels(labelLeft));
    }
    // The layout already starts 10 pixels down, so only the rest of the label's top offset is
    // added: 16 - 10 = 6 pixels at 96 dpi.
    lblMsg->setContentsMargins(0, twipsToPixels(kLabelTop) - kIconTop, 0, 0);
    header->addWidget(lblMsg, 0, Qt::AlignTop);
    header->addStretch();
    box->addLayout(header);
    // Beside an icon at 96 dpi, the top margin of 10 pixels, the spacer of 34 and these 16 put the
    // first row at 60 pixels, the 900 twips of kRowTopWithIcon. A taller message pushes it down.
    box->addSpacing(twipsToPixels(kLabelTop));

    const int itemHeight = twipsToPixels(mOptionMode ? kOptionHeight : kButtonHeight);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r > 0) box->addSpacing(twipsToPixels(kGap));
        auto* row = new QHBoxLayout;
        row->setSpacing(twipsToPixels(kGap));
        row->addStretch();
        for (int i : rows[r]) {
            items[i]->setFixedSize(twipsToPixels(itemWidths[i]), itemHeight);
            items[i]->show();
            row->addWidget(items[i]);
        }
        row->addStretch();
        box->addLayout(row);
    }

    // Picking an option does not close the box, so element 0 of btnAction, which holds no answer
    // in this mode, serves as OK.
    if (mOptionMode) {
        btnAction[0]->setText(QStringLiteral("OK"));
        btnAction[0]->setFixedSize(twipsToPixels(kOkWidth), twipsToPixels(kButtonHeight));
        btnAction[0]->show();
        auto* confirm = new QHBoxLayout;
        confirm->setSpacing(twipsToPixels(kOkCancelGap));
        confirm->addStretch();
        confirm->addWidget(btnAction[0]);
        if (EnableCloseBtn) {
            auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
            cancel->setObjectName(QStringLiteral("btnAction"));
            cancel->setFixedSize(twipsToPixels(kOkWidth), twipsToPixels(kButtonHeight));
            // In option mode index 1 means cancel, however many options there are.
            connect(cancel, &QPushButton::clicked, this, [this] { btnAction_Click(1); });
            btnAction.push_back(cancel);
            confirm->addWidget(cancel);
        }
        confirm->addStretch();
        box->addSpacing(twipsToPixels(kOkGap));
        box->addLayout(confirm);
    }

    if (ShowDontAsk) {
        chkDontAsk->show();
        auto* dontAsk = new QHBoxLayout;
        dontAsk->addSpacing(twipsToPixels(kDontAskLeft));
        dontAsk->addWidget(chkDontAsk);
        dontAsk->addStretch();
        box->addSpacing(twipsToPixels(kGap));
        box->addLayout(dontAsk);
    }
    // An item without height that keeps the window at the calculated width when its contents are
    // narrower.
    box->addItem(new QSpacerItem(twipsToPixels(width), 0, QSizePolicy::Fixed, QSizePolicy::Fixed));

    setCloseBox(EnableCloseBtn);
    mCloseDisabled = !EnableCloseBtn;

    // The default answer, limited to the answers present.
    const int count = int(mOptionMode ? optAction.size() : btnAction.size());
    // A DefaultBtn of 0 becomes 1, and 9 with three answers becomes 3.
    const int chosen = std::clamp<int>(DefaultBtn, 1, count);
    if (mOptionMode) {
        optAction[chosen - 1]->setChecked(true);
        // The preselected option already counts as the answer, so pressing OK at once returns it.
        optAction_Click(chosen - 1);
        optAction[chosen - 1]->setFocus();
        btnAction[0]->setDefault(true);
    } else {
        btnAction[chosen - 1]->setDefault(true);
        btnAction[chosen - 1]->setFocus();
    }
    box->activate();

    ui().ShowModal(*this);
    return Result;
}

// In option mode OK keeps the Result that optAction_Click stored. Otherwise the captions "Yes",
// "No" and "Cancel" give 1, 2 and 0. The answer is stored before Unload because Prompt reads it
// when the modal call ends.
void frmCustomMsgBox::btnAction_Click(int Index) {
    if (mOptionMode) {
        if (Index == 1) Result = 0;
    } else {
        Result = mCaptions.value(Index).toLower() == QStringLiteral("cancel") ? 0 : std::int16_t(Index + 1);
    }
    DontAsk = chkDontAsk->isChecked();
    Unload();
}

// Joins title, message and captions by line breaks. The last line sets an option box apart from a
// button box with the same wording.
QString frmCustomMsgBox::choiceText() const {
    return windowTitle() + u'\n' + lblMsg->text() + u'\n' + mCaptions.join(u'\n') +
           (mOptionMode ? QStringLiteral("\noptions") : QString());
}

QVariant frmCustomMsgBox::choice() const { return QVariantList{Result, DontAsk}; }

// Entries absent from the list read as 0 and false, the same as a cancelled box without the tick.
void frmCustomMsgBox::setChoice(const QVariant& choice) {
    const QVariantList given = choice.toList();
    Result = std::int16_t(given.value(0).toInt());
    DontAsk = given.value(1).toBool();
}

void frmCustomMsgBox::optAction_Click(int Index) { Result = std::int16_t(Index + 1); }

void frmCustomMsgBox::Form_QueryUnload(bool& Cancel, int UnloadMode) {
    if (UnloadMode != 0) return;
    // Result has to be cleared here because in option mode it already holds the selected option.
    if (mCloseDisabled) Cancel = true;
    else Result = 0;
}

void frmCustomMsgBox::closeEvent(QCloseEvent* event) {
    bool cancel = false;
    // Mode 1 marks a close started by Unload, so the answer buttons can close the box even while
    // its close box is disabled.
    Form_QueryUnload(cancel, isUnloading() ? 1 : 0);
    event->setAccepted(!cancel);
}

} // namespace tavrel
