/*
 * Lets the user search the infants of the current site and leaves the chosen patient id in
 * gSelectedInfantID, or 0. Form_Load shows the infants not yet discharged; cmdGenerate_Click
 * checks the boxes, joins the SQL fragments of the Build methods and passes the statement to
 * runSearch, which binds the record set to the grid. Heading clicks sort that same record set, and
 * leaving the screen by Select or Cancel closes it. The lost-focus checks keep mInvalidBoxes, and
 * no search runs while a box is in it.
 */
#include "patients/frmInfantFindID.h"
#include "platform/WindowPlacement.h"
#include "core/NullableDateBox.h"
#include "core/MomentTyping.h"
#include "core/ConfigItem.h"
#include "core/InfantIdentifiers.h"
#include "data/DE1.h"
#include "core/DataGrid.h"
#include "data/DateTimes.h"
#include "core/Globals.h"
#include "core/ScreenRegistry.h"
#include "core/SiteSettings.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "core/modErrorHandling.h"
#include "platform/UiSeam.h"
#include "platform/WindowsColor.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace tavrel {

namespace {

const QString kInfantFindModule = QStringLiteral("frmInfantFindID");
// The name under which DE1 holds the record set. runSearch opens it, Tgrid1_HeadClick sorts it and
// Form_Unload closes it, so all three must use this one name.
const QString kInfantFindCommand = QStringLiteral("ListInfantMotherBirth");
// The message in txtInfantBandNumber_LostFocus says "less than 13" in plain text and must change
// along with this.
constexpr int kBandNumberMaxLength = 12;

// One entry feeds both the select list and the grid, so dataField must be a column of
// ListInfantMotherBirth.
struct InfantFindColumn {
    const char* caption;
    const char* dataField;
    int width;
};

// PatientID must stay first, because cmdSelect_Click reads the chosen id from column 0. The rest
// may be reordered freely, since the select list and the grid are both built from this table.
const InfantFindColumn kInfantFindColumns[] = {
    {"Patient ID ", "PatientID", 80},
    {"Last Name ", "LastName", 120},
    {"First Name ", "FirstName", 110},
    {"Middle Name ", "MiddleName", 90},
    {"Birth Date ", "BirthDate", 85},
    {"MRN", "InfantMedRecordNum", 100},
    {"Mother Name", "MothersName", 150},
    {"Band Number", "BandNumber", 100},
};

// The date typed in a date box, read as every date box reads it (two-digit
// years included); infantFindBoxDate keeps it only within every date box's range.
QDate infantFindTypedDate(const QString& text) { return ReadTypedDate(text.trimmed()).value_or(QDate()); }

// Blank text, unreadable text and a date out of range all come back as an invalid QDate. A caller
// that must tell a blank box from a bad one has to test the text itself, as checkDateBox does.
QDate infantFindBoxDate(const QString& text) {
    const QDate date = infantFindTypedDate(text);
    return WithinBoxRange(date) ? date : QDate();
}

// Blanks alone count as not given, although the Build methods pass on the text untrimmed.
bool infantFindGiven(const QLineEdit* box) { return !box->text().trimmed().isEmpty(); }

// Walks the format from its right end. With "00-000", "12345" gives "12-345", "7" gives "00-007",
// and "1234567" gives "1234-567", the two spare digits going in front of the first place.
QString formatBandDigits(const QString& digits, const QString& format) {
    // Digit places fill from the right; digits left over go before the first place.
    int places = 0;
    // The places are counted beforehand so that the walk below knows when it has reached the
    // leftmost one. An escaped 0 or # is a literal and is not counted.
    for (int i = 0; i < format.size(); ++i) {
        if (format[i] == u'\\') ++i;
        else if (format[i] == u'0' || format[i] == u'#') ++places;
    }
    QString result;
    // Index of the rightmost digit not yet placed; it drops to -1 once the digits run out.
    int next = int(digits.size()) - 1;
    int placesLeft = places;
    for (int i = int(format.size()) - 1; i >= 0; --i) {
        const QChar c = format[i];
        // Walking leftward meets a character before the backslash that escapes it, so the position
        // to the left has to be looked at first.
        const bool escaped = i > 0 && format[i - 1] == u'\\';
        if (!escaped && (c == u'0' || c == u'#')) {
            --placesLeft;
            // Once the digits are used up, a "0" place is filled with a zero, while a "#" place
            // adds nothing.
            if (next >= 0) result.prepend(digits[next--]);
            else if (c == u'0') result.prepend(c);
            // At the leftmost place the digits still left over go in together, so no digit of a
            // long number is lost.
            if (placesLeft == 0 && next >= 0) result.prepend(digits.left(next + 1));
        } else if (c != u'\\' || escaped) {
            // A literal shows only while digits are still to come on its left or it is padded.
            result.prepend(c);
            // Steps over the backslash too, which would otherwise be handled as a character of its
            // own.
            if (escaped) --i;
        }
    }
    return result;
}

// Fills from the right unless the format holds "!". With "@@-@@", "abc" becomes " a-bc"; with
// "!@@-@@" it becomes "ab-c ", the blank now standing at the end.
QString formatBandText(const QString& text, const QString& format) {
    bool leftToRight = false;
    int caseShift = 0;   // 1 upper, -1 lower
    QString pattern;
    // Takes the marks for direction and case out first, so that only places and literals remain in
    // pattern. If both ">" and "<" occur, the later one counts.
    for (int i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == u'!') leftToRight = true;
        else if (c == u'>') caseShift = 1;
        else if (c == u'<') caseShift = -1;
        else pattern += c;
    }
    // The case is changed before the length is measured, because upper case can lengthen a text,
    // as when "ß" becomes "SS".
    QString source = caseShift > 0 ? text.toUpper() : caseShift < 0 ? text.toLower() : text;
    int places = 0;
    // An escaped "@" or "&" is a literal, so it does not count as a place.
    for (int i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == u'\\') ++i;
        else if (pattern[i] == u'@' || pattern[i] == u'&') ++places;
    }
    // Text longer than the places overflows at the side the fill starts from.
    QString overflow;
    // Filling from the right leaves the surplus in front: "abcdef" in "@@-@@" gives "abcd-ef".
    // With "!" the surplus stays at the end and the result is "ab-cdef".
    if (source.size() > places) {
        // The overflow has to be taken before source is cut, as both come from the same text. The
        // comma keeps the two steps under the one if.
        if (leftToRight) overflow = source.mid(places), source = source.left(places);
        else overflow = source.left(source.size() - places), source = source.mid(source.size() - places);
    }
    // Pad to the places: blanks for "@", nothing for "&".
    QString result;
    if (leftToRight) {
        int next = 0;
        for (int i = 0; i < pattern.size(); ++i) {
            const QChar c = pattern[i];
            // A backslash passes the next character through as it is. One at the very end has
            // nothing to escape and is shown itself.
            if (c == u'\\' && i + 1 < pattern.size()) result += pattern[++i];
            else if (c == u'@') result += next < source.size() ? source[next++] : QChar(u' ');
            else if (c == u'&') { if (next < source.size()) result += source[next++]; }
            else result += c;
        }
        return result + overflow;
    }
    // The mirror of the loop above: characters are taken from the end of source and put in front
    // of the result.
    int next = int(source.size()) - 1;
    for (int i = int(pattern.size()) - 1; i >= 0; --i) {
        const QChar c = pattern[i];
        const bool escaped = i > 0 && pattern[i - 1] == u'\\';
        // Tested before the places, so an escaped "@" or "&" is not taken for one; the extra step
        // back skips the backslash.
        if (escaped) { result.prepend(c); --i; }
        else if (c == u'@') result.prepend(next >= 0 ? source[next--] : QChar(u' '));
        else if (c == u'&') { if (next >= 0) result.prepend(source[next--]); }
        else result.prepend(c);
    }
    return overflow + result;
}

// Numbers "?" placeholders as $2, $3, ... in the order they appear; $1 is the site.
QString numberInfantFindPlaceholders(const QString& sql) {
    QString out;
    // Starts at 2 because runSearch receives gOrgID as the first value.
    int next = 2;
    // Every "?" is replaced, so a fragment may not hold one for any other purpose. " and LastName
    // >= ?  and LastName <= ? " ends up with $2 and $3.
    for (const QChar c : sql) {
        if (c == u'?') out += QStringLiteral("$%1").arg(next++);
        else out += c;
    }
    return out;
}

} // namespace

// A single "@" or "&" makes the whole format a text format, in which "0" and "#" are plain
// literals. Otherwise it is a digit format and applies to whole numbers only.
QString FormatBandNumber(const QString& bandNumber, const QString& format) {
    if (format.trimmed().isEmpty()) return bandNumber;
    if (format.contains(u'@') || format.contains(u'&')) return formatBandText(bandNumber, format);
    // The blanks are dropped for the number test and for the formatting, but text that fails the
    // test is returned with its blanks as typed.
    const QString digits = bandNumber.trimmed();
    // Empty text must not pass as a number, or a format of zeros would turn it into a row of
    // zeros.
    bool isNumber = !digits.isEmpty();
    for (const QChar c : digits) isNumber = isNumber && c.isDigit();
    // A format of digit places leaves text that is not a whole number as it is.
    if (!isNumber) return bandNumber;
    return formatBandDigits(digits, format);
}

// Builds the controls and connects them, but runs no query; the first list comes with Form_Load,
// just before the screen is shown.
frmInfantFindID::frmInfantFindID(QWidget* parent) : Screen(parent) {
    setObjectName(kInfantFindModule);
    setWindowTitle(QStringLiteral("Find Infant ID"));

    lblEntity = createControl<QLabel>("lblEntity", QStringLiteral("Find Infant ID"));
    QFont headingFont = lblEntity->font();
    headingFont.setBold(true);
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.4);
    lblEntity->setFont(headingFont);

    txtNameFrom = createControl<QLineEdit>("txtNameFrom");
    txtNameTo = createControl<QLineEdit>("txtNameTo");
    txtBirthDateFrom = createControl<QLineEdit>("txtBirthDateFrom");
    txtBirthDateTo = createControl<QLineEdit>("txtBirthDateTo");
    // No width: a longer text is refused by the date check, as typed, never cut to another date.
    for (QLineEdit* box : {txtBirthDateFrom, txtBirthDateTo}) box->setPlaceholderText(QStringLiteral("mm/dd/yyyy"));
    lblBandNumber = createControl<QLabel>("lblBandNumber", QStringLiteral("Band Number:"));
    txtInfantBandNumber = createControl<QLineEdit>("txtInfantBandNumber");
    txtInfantMedRecordNum = createControl<QLineEdit>("txtInfantMedRecordNum");
    txtMotherId = createControl<QLineEdit>("txtMotherId");
    chkNotDischarged = createControl<QCheckBox>("chkNotDischarged", QStringLiteral("Admitted but not Discharged"));
    // Agrees with the first list, which Form_Load limits to infants not yet discharged. The user
    // has to clear it before searching by any other criterion.
    chkNotDischarged->setChecked(true);

    cmdGenerate = createControl<QPushButton>("cmdGenerate", QStringLiteral("Generate List"));
    cmdSelect = createControl<QPushButton>("cmdSelect", QStringLiteral("Select"));
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Cancel and Close"));
    cmdPrint = createControl<QPushButton>("cmdPrint", QStringLiteral("Print Grid"));

    Tgrid1 = new DataGrid(this);
    Tgrid1->setObjectName(QStringLiteral("Tgrid1"));
    std::vector<DataGrid::Column> columns;
    for (const auto& c : kInfantFindColumns) {
        DataGrid::Column column;
        column.caption = QString::fromLatin1(c.caption);
        column.dataField = QString::fromLatin1(c.dataField);
        column.width = c.width;
        if (column.dataField == QLatin1String("BirthDate")) column.format = QStringLiteral("MM/dd/yyyy");
        columns.push_back(column);
    }
    Tgrid1->setColumns(std::move(columns));
    // The heading click sorts the record set behind the grid, as the styles say.
    Tgrid1->setSortOnHeadClick(false);
    // One style for each column, indexed by the column number in Tgrid1_HeadClick. It must keep
    // the length of kInfantFindColumns, which that method uses as its bound.
    mHeadingStyles.assign(std::size(kInfantFindColumns), QStringLiteral("Heading"));

    auto* nameFrame = new QGroupBox(QStringLiteral("Last Name Search "), this);
    auto* nameGrid = new QGridLayout(nameFrame);
    addLabelledRow(nameGrid, 0, new QLabel(QStringLiteral("From:"), nameFrame), txtNameFrom);
    addLabelledRow(nameGrid, 1, new QLabel(QStringLiteral("To:"), nameFrame), txtNameTo);

    auto* dateFrame = new QGroupBox(QStringLiteral("Birthdate Search: "), this);
    auto* dateGrid = new QGridLayout(dateFrame);
    addLabelledRow(dateGrid, 0, new QLabel(QStringLiteral("From:"), dateFrame), txtBirthDateFrom);
    addLabelledRow(dateGrid, 1, new QLabel(QStringLiteral("To:"), dateFrame), txtBirthDateTo);

    auto* idFrame = new QGroupBox(QStringLiteral("Infant Identifiers"), this);
    auto* idGrid = new QGridLayout(idFrame);
    addLabelledRow(idGrid, 0, lblBandNumber, txtInfantBandNumber);
    addLabelledRow(idGrid, 1, new QLabel(QStringLiteral("Med Record Num:"), idFrame), txtInfantMedRecordNum);
    addLabelledRow(idGrid, 2, new QLabel(QStringLiteral("Mother ID:"), idFrame), txtMotherId);

    auto* criteria = new QHBoxLayout;
    criteria->addWidget(nameFrame);
    criteria->addWidget(dateFrame);
    criteria->addWidget(idFrame);
    auto* side = new QVBoxLayout;
    side->addWidget(chkNotDischarged);
    side->addWidget(cmdGenerate);
    side->addStretch();
    criteria->addLayout(side);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblEntity);
    layout->addLayout(criteria);
    layout->addWidget(Tgrid1, 1);
    layout->addLayout(createButtonRow({cmdPrint, cmdSelect, cmdCancel}));
    resize(860, 560);
    SetGrowsWithScreen(*this);   // the list shows as many rows as the screen has room for

    connect(cmdGenerate, &QPushButton::clicked, this, &frmInfantFindID::cmdGenerate_Click);
    connect(cmdSelect, &QPushButton::clicked, this, &frmInfantFindID::cmdSelect_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmInfantFindID::cmdCancel_Click);
    connect(cmdPrint, &QPushButton::clicked, this, &frmInfantFindID::cmdPrint_Click);
    connect(Tgrid1, &DataGrid::rowDoubleClicked, this, &frmInfantFindID::tgrid1_DblClick);
    connect(Tgrid1, &DataGrid::headClick, this, &frmInfantFindID::Tgrid1_HeadClick);
    // Only these boxes have something to do when they gain or lose the focus. The record number
    // and mother ID boxes have no field check, so they are left out.
    for (QLineEdit* box : {txtNameFrom, txtNameTo, txtBirthDateFrom, txtBirthDateTo, txtInfantBandNumber})
        box->installEventFilter(this);
}

// Loads before showing, so the first list is already in the grid. The caller finds the outcome in
// gSelectedInfantID afterwards.
int frmInfantFindID::ShowModal() {
    Form_Load();
    return ui().ShowModal(*this);
}

// Turns Qt's focus events into the GotFocus and LostFocus handlers. A box needs both its line here
// and the filter installed in the constructor.
bool frmInfantFindID::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        if (watched == txtBirthDateFrom) txtBirthDateFrom_LostFocus();
        else if (watched == txtBirthDateTo) txtBirthDateTo_LostFocus();
        else if (watched == txtInfantBandNumber) txtInfantBandNumber_LostFocus();
    } else if (event->type() == QEvent::FocusIn) {
        if (watched == txtNameFrom) txtNameFrom_GotFocus();
        else if (watched == txtNameTo) txtNameTo_GotFocus();
    }
    // The event is passed on rather than answered with true, which would keep it from the box
    // itself.
    return Screen::eventFilter(watched, event);
}

// Gives " PatientID, LastName, FirstName" and so on, in the order of the table, so the selected
// columns and the grid columns stay in step.
QString frmInfantFindID::columnList() const {
    QStringList fields;
    for (const auto& c : kInfantFindColumns) fields << QLatin1Char(' ') + QString::fromLatin1(c.dataField);
    return fields.join(QLatin1Char(','));
}

// The exists test keeps an infant with several open stays from being listed once for each of them,
// as a join would. $1 stands twice in the statement but is bound once, so gOrgID is the only value
// to pass.
QString frmInfantFindID::notDischargedSql() const {
    return QStringLiteral("Select ") + columnList() + QStringLiteral(" from ListInfantMotherBirth ")
           + QStringLiteral("where OrgID = $1") + QStringLiteral(" and exists ")
           + QStringLiteral(" (select * from ListInfantHospitalStays where ")
           + QStringLiteral(" ListInfantMotherBirth.patientid = ListInfantHospitalStays.patientid and ")
           + QStringLiteral(" OrgID = ") + QStringLiteral(" $1") + QStringLiteral(" and DischargeDate is null) ");
}

QString frmInfantFindID::bandNumberLabel() const { return NullToString(ConfigItem(QStringLiteral("BandNumberLabel"))); }

// The headings are reset along with the list, so the first click on any of them after a new search
// sorts upward, even on a column that was sorted before.
void frmInfantFindID::runSearch(const QString& sql, const QVariantList& values) {
    mSQL = sql;
    mValues = values;
    Recordset& rs = DE1().Execute(kInfantFindCommand, sql, values);
    Tgrid1->bindRecordset(rs);
    // A fresh list is in the statement's order: no heading is marked.
    mHeadingStyles.assign(mHeadingStyles.size(), QStringLiteral("Heading"));
    Tgrid1->tableView()->horizontalHeader()->setSortIndicatorShown(false);
}

void frmInfantFindID::Form_Load() {
    RunGuarded(kInfantFindModule, QStringLiteral("Form_Load"), [&] {
        // Cleared before anything else, so a caller does not mistake the choice of an earlier
        // search for this one's when the window is closed without Select.
        gSelectedInfantID = 0;
        Tgrid1->setBackColor(WindowsColor(gGridHighlightColor));
        runSearch(notDischargedSql() + QStringLiteral(" order by LastName"), {gOrgID});
        lblBandNumber->setText(bandNumberLabel());
    });
}

// Called by both Select and Cancel before the window goes. The test for an open set covers the
// case where no search has left one.
void frmInfantFindID::Form_Unload() {
    RunGuarded(kInfantFindModule, QStringLiteral("Form_Unload"), [&] {
        Recordset& rs = DE1().rs(kInfantFindCommand);
        if (rs.isOpen()) rs.Close();
    });
}

// Each fragment begins with " and" and holds one "?" for each entry of values, in the same order;
// the numbering in cmdGenerate_Click depends on it. From "M" to "N" finds "Mason" but not "Nolan",
// since "Nolan" sorts after "N".
frmInfantFindID::Criterion frmInfantFindID::Build_LastName_SQL() const {
    Criterion c;
    RunGuarded(kInfantFindModule, QStringLiteral("Build_LastName_SQL"), [&] {
        // Tested trimmed, compared as typed: a plain range, no wildcard.
        if (infantFindGiven(txtNameFrom)) {
            c.sql += QStringLiteral(" and LastName >= ? ");
            c.values << txtNameFrom->text();
        }
        if (infantFindGiven(txtNameTo)) {
            c.sql += QStringLiteral(" and LastName <= ? ");
            c.values << txtNameTo->text();
        }
    });
    return c;
}

// An empty end of the range adds nothing, so a single date searches everything from it on, or up
// to it. A date the box would refuse is left out in the same way, but cmdGenerate_Click has
// stopped before that.
frmInfantFindID::Criterion frmInfantFindID::Build_BirthDate_SQL() const {
    Criterion c;
    RunGuarded(kInfantFindModule, QStringLiteral("Build_BirthDate_SQL"), [&] {
        const QDate from = infantFindBoxDate(txtBirthDateFrom->text());
        const QDate to = infantFindBoxDate(txtBirthDateTo->text());
        if (from.isValid()) {
            c.sql += QStringLiteral(" and BirthDate >= ? ");
            c.values << makeDateTime(from);
        }
        if (to.isValid()) {
            c.sql += QStringLiteral(" and BirthDate <= ? ");
            c.values << makeDateTime(to);
        }
    });
    return c;
}

// An exact match on the text in the box, which by then is the formatted one, because
// txtInfantBandNumber_LostFocus has put it there.
frmInfantFindID::Criterion frmInfantFindID::Build_InfantBandNo_SQL() const {
    Criterion c;
    RunGuarded(kInfantFindModule, QStringLiteral("Build_InfantBandNo_SQL"), [&] {
        if (!infantFindGiven(txtInfantBandNumber)) return;
        c.sql = QStringLiteral(" and BandNumber = ?");
        c.values << txtInfantBandNumber->text();
    });
    return c;
}

frmInfantFindID::Criterion frmInfantFindID::Build_InfantMedRecordNum_SQL() const {
    Criterion c;
    RunGuarded(kInfantFindModule, QStringLiteral("Build_InfantMedRecordNum_SQL"), [&] {
        if (!infantFindGiven(txtInfantMedRecordNum)) return;
        // The two helpers belong together: one builds the comparison in SQL and the other prepares
        // the typed value for it. Using only one of them could compare unlike forms.
        c.sql = QStringLiteral(" and ") + SameInfantIdentifier(QStringLiteral("InfantMedRecordNum"), QStringLiteral("?"));
        c.values << InfantIdentifier(txtInfantMedRecordNum->text());
    });
    return c;
}

frmInfantFindID::Criterion frmInfantFindID::Build_MotherID_SQL() const {
    Criterion c;
    RunGuarded(kInfantFindModule, QStringLiteral("Build_MotherID_SQL"), [&] {
        if (!infantFindGiven(txtMotherId)) return;
        // Compared as text, so an id that is not a number finds nothing instead of failing.
        c.sql = QStringLiteral(" and cast(MotherID as text) = ?");
        c.values << txtMotherId->text();
    });
    return c;
}

// The order is: refuse two identifiers, settle the field checks, check the date range, collect the
// criteria, ask if the search is unlimited, and run it. Each refusal returns before runSearch, so
// the old list stays in the grid.
void frmInfantFindID::cmdGenerate_Click() {
    RunGuarded(kInfantFindModule, QStringLiteral("cmdGenerate_Click"), [&] {
        const bool band = infantFindGiven(txtInfantBandNumber);
        const bool mrn = infantFindGiven(txtInfantMedRecordNum);
        const bool mother = infantFindGiven(txtMotherId);
        // True when at least two of the three identifiers are filled in; a single one passes.
        if ((band && (mrn || mother)) || (mrn && mother)) {
            MsgBox(QStringLiteral("Select ") + bandNumberLabel() + QStringLiteral(", Medical Record Number or Mother ID"),
                   vbOKOnly, QStringLiteral("Information Message"));
            txtInfantBandNumber->setFocus();
            return;
        }
        // Leaving the box being edited runs its field check now.
        if (QApplication::focusWidget() != cmdGenerate) {
            cmdGenerate->setFocus();
            QApplication::processEvents();
        }
        // Must come after the focus change, which lets the lost-focus checks bring mInvalidBoxes
        // up to date. They have already told the user what is wrong, so this returns without
        // another message.
        if (!mInvalidBoxes.isEmpty()) return;
        const QDate bornFrom = infantFindBoxDate(txtBirthDateFrom->text());
        const QDate bornTo = infantFindBoxDate(txtBirthDateTo->text());
        // Tested only with both dates given. Equal dates pass and ask for a single day.
        if (bornFrom.isValid() && bornTo.isValid() && bornFrom > bornTo) {
            // A reversed range would list no infant without saying why.
            ReportReversedDateRange(QStringLiteral("Birthdate Search"), txtBirthDateFrom->text().trimmed(),
                                    txtBirthDateTo->text().trimmed());
            txtBirthDateTo->setFocus();
            return;
        }

        // The first identifier found decides alone: with a record number filled in, the name and
        // birth date boxes are not used. At most one identifier is given here, because two were
        // refused above.
        Criterion lastName, birthDate, bandNo, medRecordNum, motherID;
        bandNo = Build_InfantBandNo_SQL();
        if (bandNo.isEmpty()) medRecordNum = Build_InfantMedRecordNum_SQL();
        if (bandNo.isEmpty() && medRecordNum.isEmpty()) motherID = Build_MotherID_SQL();
        if (bandNo.isEmpty() && medRecordNum.isEmpty() && motherID.isEmpty()) {
            lastName = Build_LastName_SQL();
            birthDate = Build_BirthDate_SQL();
        }
        // The fragments and their values are both gathered in this order, which is what keeps each
        // $n on its own value.
        const Criterion* ordered[] = {&lastName, &birthDate, &bandNo, &medRecordNum, &motherID};
        bool anyCriterion = false;
        for (const Criterion* c : ordered) anyCriterion = anyCriterion || !c->isEmpty();

        if (anyCriterion && chkNotDischarged->isChecked()) {
            MsgBox(QStringLiteral("Admitted but not Discharged search cannot be used with other search criteria."),
                   vbOKOnly, QStringLiteral("Error Message"));
            return;
        }
        // Starts as vbYes so that a search which needs no question passes the test further down.
        int answer = vbYes;
        // Only a search with neither a criterion nor the check box would list every infant of the
        // site, so only that one asks first.
        if (!anyCriterion && !chkNotDischarged->isChecked()) {
            answer = MsgBox(QStringLiteral("You have not entered any selection criteria.  ")
                                + QStringLiteral("All Infants in the database will be listed.") + QLatin1Char('\n')
                                + QStringLiteral("This could take a long time and slow the system for other users.")
                                + QStringLiteral("\n\n")
                                + QStringLiteral("                                Are you sure you want to do this?"),
                            vbYesNo | vbQuestion, QStringLiteral("Performance Warning"));
        }
        if (answer != vbYes) return;

        // No criterion can be set here, since a checked box together with one was refused above;
        // the fixed statement is therefore enough.
        if (chkNotDischarged->isChecked()) {
            runSearch(notDischargedSql(), {gOrgID});
            return;
        }
        QString sql = QStringLiteral("Select ") + columnList() + QStringLiteral(" from ListInfantMotherBirth ")
                      + QStringLiteral("where OrgID = $1");
        QString fragments;
        QVariantList values{gOrgID};
        // The fragments are joined before they are numbered, so no two share a number. Names from
        // "A" to "B" give the values gOrgID, "A", "B" for $1, $2 and $3.
        for (const Criterion* c : ordered) {
            fragments += c->sql;
            values += c->values;
        }
        runSearch(sql + numberInfantFindPlaceholders(fragments) + QStringLiteral(" order by LastName"), values);
    });
}

// A blank box is valid, because both dates are optional. A refused box gets the focus back with
// its text untouched, so the user can correct what was typed.
void frmInfantFindID::checkDateBox(QLineEdit* box) {
    const bool valid = box->text().trimmed().isEmpty() || infantFindBoxDate(box->text()).isValid();
    // Recorded on every check, good or bad, so a corrected box leaves mInvalidBoxes and Generate
    // works again.
    setBoxValid(box, valid);
    if (valid) return;
    // The date boxes' own message: the text named, with the range or a date such as the box takes.
    MsgBox(TypedDateRefusal(box->text(), QStringLiteral("MM/dd/yyyy")), vbOKOnly, QStringLiteral("Error Message"));
    box->setFocus();
}

void frmInfantFindID::setBoxValid(QLineEdit* box, bool valid) {
    if (valid) mInvalidBoxes.remove(box);
    else mInvalidBoxes.insert(box);
}

void frmInfantFindID::txtBirthDateFrom_LostFocus() {
    RunGuarded(kInfantFindModule, QStringLiteral("txtBirthDateFrom_LostFocus"), [&] { checkDateBox(txtBirthDateFrom); });
}

void frmInfantFindID::txtBirthDateTo_LostFocus() {
    RunGuarded(kInfantFindModule, QStringLiteral("txtBirthDateTo_LostFocus"), [&] { checkDateBox(txtBirthDateTo); });
}

void frmInfantFindID::txtInfantBandNumber_LostFocus() {
    RunGuarded(kInfantFindModule, QStringLiteral("txtInfantBandNumber_LostFocus"), [&] {
        // Taken untrimmed, so blanks count toward the length: 12 characters pass and 13 are
        // refused.
        const QString text = txtInfantBandNumber->text();
        const bool valid = text.size() <= kBandNumberMaxLength;
        setBoxValid(txtInfantBandNumber, valid);
        if (!valid) {
            MsgBox(bandNumberLabel() + QStringLiteral(" must be less than 13 characters."), vbOKOnly,
                   QStringLiteral("Error Message"));
            txtInfantBandNumber->setFocus();
            return;
        }
        const QString format = NullToString(ConfigItem(QStringLiteral("BandNoFormat")));
        // The formatted text replaces the typed one and is what the search compares. With
        // "00-000", "12345" becomes "12-345", and leaving the box again changes nothing, since the
        // dash makes it no longer a whole number.
        if (!format.trimmed().isEmpty() && !text.isEmpty()) txtInfantBandNumber->setText(FormatBandNumber(text, format));
    });
}

// Selects the old text so that typing replaces it; txtNameTo does the same.
void frmInfantFindID::txtNameFrom_GotFocus() {
    RunGuarded(kInfantFindModule, QStringLiteral("txtNameFrom_GotFocus"), [&] { txtNameFrom->selectAll(); });
}

void frmInfantFindID::txtNameTo_GotFocus() {
    RunGuarded(kInfantFindModule, QStringLiteral("txtNameTo_GotFocus"), [&] { txtNameTo->selectAll(); });
}

// Clicks on one heading alternate: from "Heading" the first sorts upward and sets "HeadingRight",
// the second sorts downward and sets "HeadingLeft", and the third sorts upward again.
void frmInfantFindID::Tgrid1_HeadClick(int col) {
    RunGuarded(kInfantFindModule, QStringLiteral("Tgrid1_HeadClick"), [&] {
        if (col < 0 || col >= int(mHeadingStyles.size())) return;
        // Read before the loop below resets the styles, or every click would sort upward.
        const bool descending = mHeadingStyles[std::size_t(col)] == QLatin1String("HeadingRight");
        // Resetting the other columns means that coming back to one of them starts upward again.
        for (auto& style : mHeadingStyles) style = QStringLiteral("Heading");
        mHeadingStyles[std::size_t(col)] = descending ? QStringLiteral("HeadingLeft") : QStringLiteral("HeadingRight");
        Recordset& rs = DE1().rs(kInfantFindCommand);
        // Sorts the rows already fetched; no new query.
        rs.setSort(Tgrid1->column(col).dataField + (descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC")));
        // Bound again so that the grid shows the new order; the sort itself acts on the record
        // set.
        Tgrid1->bindRecordset(rs);
        QHeaderView* header = Tgrid1->tableView()->horizontalHeader();
        header->setSortIndicatorShown(true);
        header->setSortIndicator(col, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    });
}

void frmInfantFindID::cmdSelect_Click() {
    RunGuarded(kInfantFindModule, QStringLiteral("cmdSelect_Click"), [&] {
        const std::vector<int> selected = Tgrid1->selectedRows();
        if (selected.empty()) {
            MsgBox(QStringLiteral("No Infant was selected.") + QLatin1Char('\n')
                       + QStringLiteral("Click on the grey square to the left ") + QLatin1Char('\n')
                       + QStringLiteral("of the infant you wish to select."),
                   vbOKOnly, QStringLiteral("Information Message"));
            return;
        }
        // With several rows marked only the first counts. Column 0 is PatientID, and it is read
        // before Form_Unload closes the record set behind the grid.
        gSelectedInfantID = ToLong(Tgrid1->value(selected.front(), 0));
        Form_Unload();
        Unload(QDialog::Accepted);
    });
}

void frmInfantFindID::tgrid1_DblClick() {
    RunGuarded(kInfantFindModule, QStringLiteral("tgrid1_DblClick"), [&] { cmdSelect_Click(); });
}

void frmInfantFindID::cmdCancel_Click() {
    RunGuarded(kInfantFindModule, QStringLiteral("cmdCancel_Click"), [&] {
        // Overwrites whatever was there, so the caller sees 0 after Cancel.
        gSelectedInfantID = 0;
        Form_Unload();
        Unload();
    });
}

// The grid takes a plain background for the printout only. The margins follow from 20 twips to the
// point: 500 make 25 and 50 make 2.5.
void frmInfantFindID::cmdPrint_Click() {
    RunGuarded(kInfantFindModule, QStringLiteral("cmdPrint_Click"), [&] {
        // Printed on the plain background of caption text, not the highlight.
        Tgrid1->setBackColor(QApplication::palette().color(QPalette::Active, QPalette::HighlightedText));
        // 500 twips at the sides and the foot, 50 at the top.
        Tgrid1->setPrintLayout(QPageLayout::Portrait, QMarginsF(25, 2.5, 25, 25));
        Tgrid1->Print(lblEntity->text());
        // Has to follow Print, as it gives the screen its highlight colour back.
        Tgrid1->setBackColor(WindowsColor(gGridHighlightColor));
    });
}

// Makes the screen available under its module name; each request builds a new one, so no search
// text carries over from the last use.
void registerInfantFinder() {
    RegisterScreen(kInfantFindModule, [] { return std::make_unique<frmInfantFindID>(); });
}

} // namespace tavrel
