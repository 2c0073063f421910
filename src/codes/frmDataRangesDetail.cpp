/*
 * Edits the four limits of the ValueRanges row that is current in the shared recordset. The
 * constructor fills the boxes from that row, and nothing typed reaches the row before Save. Save
 * first checks the text and the column's range, then the order of the limits, and only then
 * assigns the limits that differ, stamps the row and closes the screen. Cancel drops a pending
 * edit and closes. The recordset belongs to the list as well, so whatever is refreshed or
 * cancelled here shows there too.
 */
#include "codes/frmDataRangesDetail.h"

#include "core/DataBoundControls.h"
#include "core/Globals.h"
#include "core/modErrorHandling.h"
#include "data/Connection.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/TypedNumbers.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "platform/UiSeam.h"

#include <cmath>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>
#include <memory>

namespace tavrel {

namespace {

const QString kModule = QStringLiteral("frmDataRangesDetail");
const QString kError = QStringLiteral("Error Message");

// A limit left as shown is the stored one, whatever digits the box's format hides.
std::optional<double> limitOf(const QLineEdit* box) { return BoxNumber(box); }

// The bounds of the values a numeric column of the given type holds.
std::optional<std::pair<double, double>> columnBounds(const QString& type, const QVariant& precision,
                                                      const QVariant& scale) {
    // The type names are those information_schema reports in data_type, and limitsRead compares
    // against both ends inclusively.
    if (type == QLatin1String("smallint")) return std::pair(-32768.0, 32767.0);
    if (type == QLatin1String("integer")) return std::pair(-2147483648.0, 2147483647.0);
    if (type == QLatin1String("bigint")) return std::pair(-9223372036854775808.0, 9223372036854775807.0);
    if (type == QLatin1String("real")) return std::pair(-3.4e38, 3.4e38);
    if (type == QLatin1String("numeric") && !precision.isNull()) {
        // For numeric(5,2) this is 10^(5-2) = 1000, giving the bounds -1000 and 1000.
        const double top = std::pow(10.0, precision.toInt() - scale.toInt());
        return std::pair(-top, top);
    }
    // A type not listed above, or a numeric declared without a precision, has no bounds, and
    // limitsRead then accepts the limits without a range test.
    return std::nullopt;
}

// The places a limit is shown to; a stored limit with more shows whole.
constexpr int kLimitPlaces = 3;

// The null test keeps an unset limit apart from a limit of zero: a null QVariant converts to 0.0,
// so without it an empty limit would show as a number.
QString limitText(const QVariant& value) { return value.isNull() ? QString() : ShownToPlaces(value.toDouble(), kLimitPlaces); }

} // namespace

// The row to edit must be current before the screen is built, because the boxes and the update
// stamp are read from it here and are not loaded again later.
frmDataRangesDetail::frmDataRangesDetail(QWidget* parent) : Screen(parent) {
    setObjectName(kModule);
    setWindowTitle(QStringLiteral("Data Range Detail"));
    lblHeader = createControl<QLabel>("lblHeader");
    // Held here until it is laid out, so that a screen whose row cannot be
    // read is freed whole.
    auto fieldsHeld = std::make_unique<QGridLayout>();
    QGridLayout* fields = fieldsHeld.get();
    // Each entry ties a member to its object name, caption and column. The member is held by
    // address so that the loop below can assign the control it creates.
    struct Box {
        QLineEdit** box;
        const char* name;
        const char* caption;
        const char* column;
    } boxes[] = {
        {&txtCriticalLower, "txtCriticalLower", "Critical Lower Limit:", "CriticalLowerLimit"},
        {&txtWarningLower, "txtWarningLower", "Warning Lower Limit:", "WarningLowerLimit"},
        {&txtWarningUpper, "txtWarningUpper", "Warning Upper Limit:", "WarningUpperLimit"},
        {&txtCriticalUpper, "txtCriticalUpper", "Critical Upper Limit:", "CriticalUpperLimit"},
    };
    Recordset& rs = row();
    for (const Box& b : boxes) {
        // What is typed stays as typed; Save reads it or refuses it, naming the box.
        *b.box = createControl<QLineEdit>(b.name);
        const QVariant stored = rs[QString::fromLatin1(b.column)].Value();
        // The box is handed the stored value beside its text, so that a limit nobody touches is
        // read back with all its digits and not as the shown text.
        ShowStoredValue(*b.box, stored, limitText(stored));
        addLabelledRow(fields, fields->rowCount(), new QLabel(QString::fromLatin1(b.caption), this), *b.box);
    }
    lblUpdatedBy = createControl<QLabel>("lblUpdatedBy");
    lblUpdatedOn = createControl<QLabel>("lblUpdatedOn");
    cmdSave = createControl<QPushButton>("cmdSave", QStringLiteral("Save and Exit"));
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Cancel and Exit"));
    connect(cmdSave, &QPushButton::clicked, this, [this] { cmdSave_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });

    lblHeader->setText(QStringLiteral("Table: ") + NullToString(rs["RangeTableName"].Value()) +
                       QStringLiteral("   Column: ") + NullToString(rs["RangeColumnName"].Value()));
    lblUpdatedBy->setText(NullToString(rs["UpdatedBy"].Value()));
    const QVariant on = rs["UpdatedOn"].Value();
    // A row never stamped shows an empty date. Otherwise month and day stand without leading
    // zeros, the year has two digits and the clock runs to 24 hours.
    lblUpdatedOn->setText(on.isNull() ? QString() : on.toDateTime().toString(QStringLiteral("M/d/yy HH:mm:ss")));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblHeader);
    // The outer layout takes ownership here, so the unique_ptr lets go at the same moment and the
    // grid is freed once.
    layout->addLayout(fieldsHeld.release());
    auto* stamps = new QHBoxLayout;
    stamps->addWidget(new QLabel(QStringLiteral("Last Updated By:"), this));
    stamps->addWidget(lblUpdatedBy);
    stamps->addWidget(new QLabel(QStringLiteral("on:"), this));
    stamps->addWidget(lblUpdatedOn);
    stamps->addStretch();
    layout->addLayout(stamps);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdSave);
    buttons->addWidget(cmdCancel);
    layout->addLayout(buttons);
    // Opened to view, the limits cannot be stored.
    cmdSave->setEnabled(gSecurityLevel >= 2);
}

// Looks the shared recordset up at each call. Its current position decides which row is shown,
// checked and saved.
Recordset& frmDataRangesDetail::row() const { return DE1().rs(QStringLiteral("ValueRanges")); }

bool frmDataRangesDetail::limitsInOrder() {
    struct Check {
        QLineEdit* lower;
        QLineEdit* upper;
        const char* message;
    };
    // All six pairs are compared, not just neighbours, because a pair with an empty box is
    // skipped. With critical lower 10, warning lower empty, warning upper 5 and critical upper 20,
    // no neighbouring pair fails; only critical lower against warning upper finds 10 above 5. The
    // order of the entries decides which message is shown when several pairs are broken.
    const Check checks[] = {
        {txtCriticalLower, txtWarningLower, "The critical lower limit must be less than the warning lower limit."},
        {txtCriticalLower, txtWarningUpper, "The critical lower limit must be less than the warning upper limit."},
        {txtCriticalLower, txtCriticalUpper, "The critical lower limit must be less than the critical upper limit."},
        {txtWarningLower, txtWarningUpper, "The warning lower limit must be less than the warning upper limit."},
        {txtWarningLower, txtCriticalUpper, "The warning lower limit must be less than the critical upper limit."},
        {txtWarningUpper, txtCriticalUpper, "The warning upper limit must be less than the critical upper limit."},
    };
    for (const Check& c : checks) {
        const auto lower = limitOf(c.lower);
        const auto upper = limitOf(c.upper);
        // Written as a negated "less than" so that equal limits are refused too: 5 and 5 do not
        // rise.
        if (lower && upper && !(*lower < *upper)) {
            MsgBox(QString::fromLatin1(c.message), vbOKOnly, kError);
            return false;
        }
    }
    return true;
}

// Works in two passes: the text of each typed box is checked first, without the server, and only
// then are the values held against the column's type. Save relies on this running before
// limitsInOrder, which compares the boxes as numbers.
bool frmDataRangesDetail::limitsRead() {
    const std::pair<QLineEdit*, const char*> boxes[] = {{txtCriticalLower, "Critical Lower Limit"},
                                                        {txtWarningLower, "Warning Lower Limit"},
                                                        {txtWarningUpper, "Warning Upper Limit"},
                                                        {txtCriticalUpper, "Critical Upper Limit"}};
    // Returns false so that a caller can show the message, move the focus to the box and leave in
    // one statement.
    const auto refuse = [](QLineEdit* box, const QString& message) {
        MsgBox(message, vbOKOnly, kError);
        box->setFocus();
        return false;
    };
    for (const auto& [box, name] : boxes) {
        // A box still showing its stored value is not judged, so an old limit with more places
        // than are shown does not block a save of the others. A typed 1.2345 is refused, having
        // four places where three are shown.
        if (!BoxTyped(box)) continue;
        if (const QString refusal = TypedNumberRefusal(QString::fromLatin1(name), box->text(), false); !refusal.isEmpty())
            return refuse(box, refusal);
        // What the box cannot show is refused, never kept out of sight.
        if (const QString places = PlacesRefusal(box->text(), kLimitPlaces, QString::fromLatin1(name)); !places.isEmpty())
            return refuse(box, places);
    }
    // The limits of a column lie within what the column holds.
    Recordset& rs = row();
    // PostgreSQL folds unquoted names to lower case in its catalogue, so the mixed-case names in
    // the range row are lowered before they are compared. Only schemas on the search path are
    // looked at, without the implicit system ones.
    const PgResult type = DE1().CNN1.exec(
        QStringLiteral("select data_type, numeric_precision, numeric_scale from information_schema.columns where "
                       "table_schema = any(current_schemas(false)) and table_name = lower($1) and "
                       "column_name = lower($2) limit 1"),
        {rs["RangeTableName"].Value(), rs["RangeColumnName"].Value()});
    // With no such column found there is nothing to measure against, and the limits pass.
    if (type.rows() == 0) return true;
    const auto bounds = columnBounds(type.text(0, 0), type.value(0, 1), type.value(0, 2));
    if (!bounds) return true;
    for (const auto& [box, name] : boxes) {
        const auto value = limitOf(box);
        // The bounds themselves are allowed: for a smallint column 32767 passes and 32768 is
        // refused.
        if (BoxTyped(box) && value && (*value < bounds->first || *value > bounds->second))
            return refuse(box, QStringLiteral("%1 must be between %2 and %3.")
                                   .arg(QLatin1String(name), NumberText(bounds->first), NumberText(bounds->second)));
    }
    return true;
}

void frmDataRangesDetail::cmdSave_Click() {
    // The button is disabled below this level, but the method is public and can be called without
    // it.
    if (gSecurityLevel < 2) return;
    RunGuarded(kModule, QStringLiteral("cmdSave_Click"), [this] {
        // The limited column's range is read from the server: inside the guard, as the save is.
        if (!limitsRead() || !limitsInOrder()) return;
        Recordset& rs = row();
        const std::pair<QLineEdit*, const char*> limits[] = {{txtCriticalLower, "CriticalLowerLimit"},
                                                             {txtWarningLower, "WarningLowerLimit"},
                                                             {txtWarningUpper, "WarningUpperLimit"},
                                                             {txtCriticalUpper, "CriticalUpperLimit"}};
        try {
            // A save whose answer was lost may be stored: the limits are measured from there.
            rs.SettleLostWrites();
            // Only a limit that differs from the stored one is written; saved as shown, nothing is.
            const auto same = [](const std::optional<double>& value, const QVariant& held) {
                // An empty box equals only a null, so clearing a limit of 0 counts as a change.
                return value ? !held.isNull() && held.toDouble() == *value : held.isNull();
            };
            // Set from the original values and not from the row's current ones, because a failed
            // save can leave its edit pending. Say 5 is stored and 7 was assigned before Update
            // failed: a second Save finds 7 already in the field, yet 7 against the original 5
            // still counts as changed. If 5 is typed back instead, the field returns to 5, nothing
            // counts as changed and the pending edit is cancelled.
            bool changed = false;
            for (const auto& [box, column] : limits) {
                const auto value = limitOf(box);
                Field field = rs[QString::fromLatin1(column)];
                if (!same(value, field.Value())) field = value ? QVariant(*value) : QVariant();
                if (!same(value, field.OriginalValue())) changed = true;
            }
            if (changed) {
                // The stamp is set only together with a real change, so saving an untouched screen
                // leaves the last editor and time alone.
                rs["UpdatedBy"] = gUserID;
                rs["UpdatedOn"] = GetServerDateTime();
                rs.Update();
            } else if (rs.EditMode() != adEditNone) {
                rs.CancelUpdate();
            }
        } catch (const RuntimeError& e) {
            // Other errors leave at once, with the edit still pending and the screen open, so that
            // Save can be pressed again or Cancel can drop the edit.
            if (!IsChangedElsewhereError(e)) throw;
            if (rs.EditMode() != adEditNone) rs.CancelUpdate();
            // The list reads the table's rows again, so that the next Edit
            // starts from what is stored and its Save is not refused again.
            const QString sort = rs.Sort();
            // The pending edit is dropped before the rows are read again, and the sort noted
            // beforehand is put back so that the list keeps its order.
            rs.Requery();
            rs.setSort(sort);
            Unload();
            // The list is refreshed and the screen closed for every error of this kind, but only a
            // concurrency conflict gets the message below; the rest go on to the guard.
            if (e.number() != dberr::ConcurrencyConflict) throw;
            MsgBox(QStringLiteral("Your changes were not made.\r\n\r\nSomeone else has made changes to the same "
                                  "information; requiring your changes to be cancelled."),
                   vbOKOnly, kError);
            return;
        }
        Unload();
    });
}

void frmDataRangesDetail::cmdCancel_Click() {
    RunGuarded(kModule, QStringLiteral("cmdCancel_Click"), [this] {
        Recordset& rs = row();
        // Typed text never touches the row before Save, so an edit is pending here only if
        // something such as a failed save left one. The open test comes first because the edit
        // mode is asked only of an open recordset.
        if (rs.isOpen() && rs.EditMode() != adEditNone) rs.CancelUpdate();
        Unload();
    });
}

} // namespace tavrel
