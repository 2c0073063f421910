/*
 * Shows and edits blood count entries on top of LabEntryScreen, adding two derived captions and
 * one question before saving. The constructor binds the boxes to their columns and places them
 * from a small table. When an entry is shown, the captions are worked out from the text in the
 * boxes, and starting a new entry empties them. screenChecks adds up the seven differential counts
 * and asks the user to confirm a total other than 100, except during a transfer.
 */
#include "labs/frmCBC.h"

#include "labs/CBCCalculations.h"

#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <cmath>

namespace tavrel {

namespace {

constexpr LabScreenTraits kCBCTraits{
    "frmCBC", "CBC", "CBC", "CBC", "CBC  -     -  LOGGED IN USERID: ", "Lab Text for CBC ", "CBC",
    /*onlyTransferredRows*/ true, /*hidesEntryFlow*/ false, /*clearsResultInputs*/ false,
    /*resetsDataCombos*/ false, /*closesFreelyDuringTransfer*/ false, "cmdCancel_Click"};

// A value on show as a number; text that is none shows nothing derived.
std::optional<double> shownNumber(const DataTextBox* box) {
    // Parsing uses the C locale, so the decimal point does not depend on the workstation's
    // settings: "12.5" gives 12.5, while "<0.1" gives no value. The finite test also turns away
    // text that parses as infinity or not-a-number.
    const QString text = box->text().trimmed();
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

} // namespace

// Gives other files access to the constant, which is local to this one.
const LabScreenTraits& cbcScreenTraits() { return kCBCTraits; }

frmCBC::frmCBC(QWidget* parent) : LabEntryScreen(kCBCTraits, parent) {
    txtWBC = addResultInput("txtWBC", "WBC", {3, 1});
    txtHgb = addResultInput("txtHgb", "Hgb", {3, 1});
    txtHct = addResultInput("txtHct", "Hct", {3, 1});
    txtPlt = addResultInput("txtPlt", "Pit", {4, 0});
    txtSegs = addResultInput("txtSegs", "Segs", {3, 0});
    txtBands = addResultInput("txtBands", "Bands", {3, 0});
    txtMeta = addResultInput("txtMeta", "Meta", {3, 3});
    txtLymphs = addResultInput("txtLymphs", "Lymphs", {3, 0});
    txtMonos = addResultInput("txtMonos", "Monos", {3, 0});
    txtEosino = addResultInput("txtEosino", "Eosino", {3, 0});
    txtBase = addResultInput("txtBase", "Base", {3, 3});
    txtReticAbs = addResultInput("txtReticAbs", "ReticAbs", {4, 1});
    txtReticCorrected = addResultInput("txtReticCorrected", "ReticCorrected", {3, 1});
    txtBloodTaken = addResultInput("txtBloodTaken", "BloodTaken", {3, 3});
    lblITRatio = createControl<QLabel>("lblITRatio", QStringLiteral("I:T Ratio: "));
    lblANC = createControl<QLabel>("lblANC", QStringLiteral("ANC:"));

    auto* panel = new QWidget(this);
    auto* grid = new QGridLayout(panel);
    auto* title = new QLabel(QStringLiteral("CBC"), panel);
    QFont big = title->font();
    big.setBold(true);
    big.setPointSize(big.pointSize() + 4);
    title->setFont(big);
    grid->addWidget(title, 0, 0, 1, 6, Qt::AlignHCenter);
    struct Place {
        const char* caption;
        DataTextBox* box;
    };
    // The table copies the box pointers, so it has to come after the addResultInput calls; before
    // them the members are still null.
    const std::initializer_list<std::initializer_list<Place>> columns{
        {{"WBC:", txtWBC}, {"Hgb:", txtHgb}, {"Hct:", txtHct}, {"Plt:", txtPlt}},
        {{"Segs:", txtSegs}, {"Bands:", txtBands}, {"Meta:", txtMeta}, {"Lymphs:", txtLymphs}, {"Monos:", txtMonos}},
        {{"Eosino:", txtEosino}, {"Baso:", txtBase}, {"Retic %:", txtReticAbs}, {"Retic Corrected:", txtReticCorrected},
         {"Blood Taken:", txtBloodTaken}},
    };
    // Each group takes two grid columns, captions at 0, 2 and 4 and boxes at 1, 3 and 5. Rows
    // start at 1 because the title fills row 0.
    int column = 0;
    for (const auto& fields : columns) {
        int row = 1;
        for (const Place& p : fields) {
            auto* caption = new QLabel(QString::fromLatin1(p.caption), panel);
            caption->setBuddy(p.box);
            grid->addWidget(caption, row, column, Qt::AlignRight);
            grid->addWidget(p.box, row, column + 1);
            ++row;
        }
        column += 2;
    }
    // Blood Taken is the fifth field of the third group, so its box is at row 5, column 5, and the
    // unit goes right beside it. Adding or moving a field in that group means moving this cell
    // too.
    grid->addWidget(new QLabel(QStringLiteral("ml"), panel), 5, 6);
    grid->addWidget(lblITRatio, 6, 2, 1, 2);
    grid->addWidget(lblANC, 7, 2, 1, 2);
    buildFrame(panel);
}

void frmCBC::Calc_IT_Ratio() { lblITRatio->setText(CBCITRatioCaption(shownNumber(txtSegs), shownNumber(txtBands))); }

void frmCBC::Calc_ANC() {
    // A box without a usable number is passed on as an empty optional, so the caption function
    // decides what to show for it.
    lblANC->setText(CBCANCCaption(shownNumber(txtSegs), shownNumber(txtBands), shownNumber(txtWBC)));
}

void frmCBC::entryShown(Shown) {
    // The reason for showing is ignored: both captions are worked out again each time, so they
    // cannot keep figures from the entry shown before.
    Calc_IT_Ratio();
    Calc_ANC();
}

void frmCBC::newEntryStarted() {
    lblITRatio->clear();
    lblANC->clear();
}

bool frmCBC::screenChecks() {
    // A transfer has nobody to answer the question, so the total is not checked then.
    if (transferActive()) return true;
    const std::optional<double> total = CBCDifferentialTotal(
        {numberIn(txtSegs), numberIn(txtBands), numberIn(txtLymphs), numberIn(txtMonos), numberIn(txtMeta),
         numberIn(txtEosino), numberIn(txtBase)});
    // The comparison is exact: 60 + 5 + 25 + 7 + 0 + 2 + 1 makes 100 and passes, while 99.5 brings
    // up the question. When no total can be given, nothing is asked.
    if (!total || *total == 100) return true;
    return askProceed(QStringLiteral("The sum of segs, bands, lymphs, meta, monos, eosino, and baso does not equal "
                                     "100.  Do you want to proceed anyway?"));
}

} // namespace tavrel
