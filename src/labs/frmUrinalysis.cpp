/*
 * Edits one urinalysis entry through LabEntryScreen, adding six code lists to the typed values.
 * The constructor creates and binds the controls, and Form_Load fills the lists from their code
 * tables before the base class loads. From then on the lists travel by hand: a new entry starts
 * them empty in both row and screen, beforeValidation copies the choices into the row, and the key
 * filter lets Delete or Backspace empty one. The object names tie the parts together, because the
 * lists are found by name when they are filled.
 */
#include "labs/frmUrinalysis.h"

#include "core/modDataCombos.h"
#include "data/DE1.h"
#include "data/Recordset.h"
#include "data/modDBFunctions.h"

#include <QPushButton>
#include <QEvent>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QLabel>
#include <QPushButton>

namespace tavrel {

namespace {

// Fewer values are given than LabScreenTraits has members; the rest keep their defaults.
constexpr LabScreenTraits kUrinalysisTraits{
    "frmUrinalysis", "Urinalysis", "Urinalysis", "Urinalysis", "Urinalysis  -     -  LOGGED IN USERID: ",
    "Lab Text for Urinalysis ", "Urinalysis",
    /*onlyTransferredRows*/ true, /*hidesEntryFlow*/ true, /*clearsResultInputs*/ true,
    /*resetsDataCombos*/ true, /*closesFreelyDuringTransfer*/ true, ".cmdCancel_Click"};

// Each finding list, the code table whose rows it offers and that table's ID column.
struct FindingCodes {
    const char* list;
    const char* command;
    const char* idColumn;
};
// Each list name must equal the object name given in the constructor, because loadFindingLists
// finds the control by it and uses the result without a test. The cast value list is the odd one:
// it offers UrinalysisCastValues by CastID, while its row column is named Cast.
constexpr FindingCodes kFindingCodes[] = {
    {"cmbProtein", "UrinalysisProteinCodes", "ProteinID"},
    {"cmbLeucocyte", "UrinalysisLeucocyteCodes", "LeucocyteID"},
    {"cmbNitrite", "UrinalysisNitriteCodes", "NitriteID"},
    {"cmbBacteria", "UrinalysisBacteriaCodes", "BacteriaID"},
    {"cmbCastType", "UrinalysisCastTypes", "TypeID"},
    {"cmbCastValue", "UrinalysisCastValues", "CastID"},
};

constexpr int kFindingBackspaceKey = 8;
constexpr int kFindingDeleteKey = 46;

} // namespace

// Turns the Null of an empty selection into empty text, the same value newEntryStarted puts into
// the row, so an untouched list and a new row agree.
QVariant UrinalysisList::BoundText() const {
    const QVariant chosen = DataCombo::BoundText();
    return chosen.isNull() ? QVariant(QString()) : chosen;
}

frmUrinalysis::frmUrinalysis(QWidget* parent) : LabEntryScreen(kUrinalysisTraits, parent) {
    txtWBC = addResultInput("txtWBC", "WBC", {4, 4});
    txtRBC = addResultInput("txtRBC", "RBC", {4, 4});
    txtSG = addResultInput("txtSG", "SpecificGravity", {1, 4});
    txtPH = addResultInput("txtPH", "pH", {2, 4});
    cmbProtein = addFindingList("cmbProtein", "Protein");
    cmbLeucocyte = addFindingList("cmbLeucocyte", "Leucocyte");
    cmbNitrite = addFindingList("cmbNitrite", "Nitrite");
    cmbBacteria = addFindingList("cmbBacteria", "Bacteria");
    txtUCR = addResultInput("txtUCR", "UCR", {4, 4});
    txtUNa = addResultInput("txtUNa", "UNa", {3, 4});
    txtOsmuosm = addResultInput("txtOsmuosm", "Osmuosm", {4, 4});
    cmbCastType = addFindingList("cmbCastType", "CastType");
    cmbCastValue = addFindingList("cmbCastValue", "Cast");
    // A fixed-pitch font, so text lined up with spaces keeps its columns.
    txtLabText->setFont(QFont(QStringLiteral("Courier New")));

    auto* panel = new QWidget(this);
    auto* grid = new QGridLayout(panel);
    auto* title = new QLabel(QStringLiteral("Urinalysis"), panel);
    QFont big = title->font();
    big.setBold(true);
    big.setPointSize(big.pointSize() + 4);
    title->setFont(big);
    grid->addWidget(title, 0, 0, 1, 6, Qt::AlignHCenter);
    struct Place {
        const char* caption;
        QWidget* control;
    };
    // The two cast lists share one holder widget, so the layout below can treat them as a single
    // control under one caption.
    auto* cast = new QWidget(panel);
    auto* castRow = new QHBoxLayout(cast);
    castRow->setContentsMargins(0, 0, 0, 0);
    castRow->addWidget(cmbCastType);
    castRow->addWidget(cmbCastValue);
    const std::initializer_list<std::initializer_list<Place>> columns{
        {{"WBC:", txtWBC}, {"RBC:", txtRBC}, {"Specific Gravity:", txtSG}, {"pH:", txtPH}},
        {{"Protein:", cmbProtein}, {"Leukocyte Esterase:", cmbLeucocyte}, {"Nitrite:", cmbNitrite},
         {"Bacteria:", cmbBacteria}},
        {{"UCR:", txtUCR}, {"UNa:", txtUNa}, {"Osmolality:", txtOsmuosm}, {"Cast:", cast}},
    };
    // Each group of fields takes two grid columns, one for captions and one for controls, starting
    // at row 1 under the title. Nitrite, third in the second group, gets its caption at row 3,
    // column 2 and its list at row 3, column 3. Three groups fill the six columns the title spans.
    int column = 0;
    for (const auto& fields : columns) {
        int row = 1;
        for (const Place& p : fields) {
            auto* caption = new QLabel(QString::fromLatin1(p.caption), panel);
            caption->setBuddy(p.control);
            grid->addWidget(caption, row, column, Qt::AlignRight);
            grid->addWidget(p.control, row, column + 1);
            ++row;
        }
        column += 2;
    }
    buildFrame(panel);
}

// Makes a list and enters it everywhere it is needed: the object name serves loadFindingLists, the
// binding ties it to its column in the screen's recordset, and mFindingLists lets eventFilter
// recognise it. A list created any other way would miss the clearing keys.
UrinalysisList* frmUrinalysis::addFindingList(const char* name, const char* column) {
    auto* list = new UrinalysisList(this);
    list->setObjectName(QString::fromLatin1(name));
    list->bind(&rs(), QString::fromLatin1(traits().command), QString::fromLatin1(column));
    registerResultControl(list);
    mFindingLists.push_back(list);
    return list;
}

void frmUrinalysis::loadFindingLists() {
    for (const FindingCodes& codes : kFindingCodes) {
        auto* list = findChild<UrinalysisList*>(QString::fromLatin1(codes.list));
        list->clear();
        Recordset& rows = DE1().rs(QString::fromLatin1(codes.command));
        // A code table that is closed or has no rows leaves its list empty, and the remaining
        // lists are still filled.
        if (!rows.isOpen() || (rows.bof() && rows.eof())) continue;
        for (rows.MoveFirst(); !rows.eof(); rows.MoveNext())
            list->addEntry(NullToString(rows["Description"].Value()), rows[codes.idColumn].Value());
        // QComboBox selects the first entry added to an empty box, so without this every list
        // would open with a finding nobody chose.
        list->setCurrentIndex(-1);
    }
}

// The lists need their entries before the base class loads, since a stored ID can only be shown if
// its code is in the list.
void frmUrinalysis::Form_Load() {
    loadFindingLists();
    LabEntryScreen::Form_Load();
}

// Sets the row and the screen together, so that neither still carries a finding of the entry shown
// before.
void frmUrinalysis::newEntryStarted() {
    Recordset& r = rs();
    for (const char* column : {"Bacteria", "Cast", "Leucocyte", "Nitrite", "Protein", "CastType"})
        r[column] = QString();
    for (UrinalysisList* list : {cmbBacteria, cmbCastValue, cmbLeucocyte, cmbNitrite, cmbProtein, cmbCastType})
        list->setCurrentIndex(-1);
}

void frmUrinalysis::beforeValidation(Recordset& r) {
    // The lists' choices go into the row on every save, also one the checks then refuse.
    SaveDataCombosToRecordset(this, r);
}

void frmUrinalysis::FindingList_KeyDown(UrinalysisList* list, int keyCode, int) {
    // The Save button stands for whether the entry can be edited; while it is disabled the keys
    // change nothing.
    if (!cmdApply->isEnabled()) return;
    if (keyCode == kFindingDeleteKey || keyCode == kFindingBackspaceKey) list->setCurrentIndex(-1);
}

// Translates the two Qt keys into the codes FindingList_KeyDown expects. The event is not consumed
// but goes on to the base class in every case, including after a list was cleared.
bool frmUrinalysis::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        for (UrinalysisList* list : mFindingLists) {
            if (watched != list) continue;
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Delete) FindingList_KeyDown(list, kFindingDeleteKey, 0);
            else if (key == Qt::Key_Backspace) FindingList_KeyDown(list, kFindingBackspaceKey, 0);
        }
    }
    return LabEntryScreen::eventFilter(watched, event);
}

} // namespace tavrel
