/*
 * Checks one cell value of the three-field code table and leaves the verdict in the shared
 * gValidationFailed and gValidationMessage rather than returning it. Validate_Three_Fields
 * compares the bound field name with the column names held in the gCodeTable globals and hands the
 * value to the rule that fits. The key rule also queries the database, through gSharedRecordset,
 * when the mode is "add".
 */
#include "codes/ValidateThreeFields.h"
#include "core/CodeKeys.h"

#include "core/DispatchedScreen.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/Connection.h"
#include "data/Recordset.h"

namespace tavrel {

namespace {
const QString kModule = QStringLiteral("ValidateThreeFields");

void refuse(const QString& message) {
    gValidationMessage = message;
    gValidationFailed = -1;
}
} // namespace

void Validate_Three_Fields(const QVariant& ColumnName, const QString& Value, const QString& Mode) {
    RunGuarded(kModule, QStringLiteral("Validate_Three_Fields"), [&] {
        const QString column = ColumnName.toString();
        if (column == gCodeTableIDColumn) {
            Validate_TypeID(Value, Mode);
        } else if (column == gCodeTableDescColumn) {
            Validate_Description(Value, Mode);
        } else if (column == QLatin1String("LanguageCode")) {
            // This branch does not reset the flag as the key and description rules do, so it
            // relies on the caller having cleared it.
            if (Value.trimmed().isEmpty()) refuse(QStringLiteral("Language Code cannot be blank."));
        }
    });
}

void Validate_TypeID(const QString& Value, const QString& Mode) {
    RunGuarded(kModule, QStringLiteral("Validate_TypeID"), [&] {
        gValidationFailed = 0;
        gValidationMessage.clear();
        if (Value.trimmed().isEmpty()) {
            refuse(gCodeTableIDCaption + QStringLiteral(" cannot be blank."));
            return;
        }
        // indexOf gives -1 when there is no apostrophe, so adding 1 yields 0 for none and a
        // position from 1 otherwise: "O'Neil" gives 2.
        gApostrophePos = std::int16_t(Value.indexOf(u'\'') + 1);
        if (gApostrophePos != 0) {
            refuse(gCodeTableIDCaption + QStringLiteral(" cannot contain the single quote (') character."));
            return;
        }
        if (Mode != QLatin1String("add")) return;
        if (!gSharedRecordset) gSharedRecordset = std::make_unique<Recordset>();
        Recordset& rs = *gSharedRecordset;
        // The shared record set may still be open from an earlier use and has to be closed before
        // it is opened with this query.
        if (rs.isOpen()) rs.Close();
        rs.setActiveConnection(&DE1().CNN1);
        // The table and column are the opener's own names (folded as the server
        // keeps unquoted names); the key is bound. The blanks around a key
        // make no other key, as letter case makes none.
        const QString column = quoteIdentifier(gCodeTableIDColumn.toLower());
        rs.Open(QStringLiteral("Select %1 from %2 where ").arg(column, quoteIdentifier(gCodeTableName.toLower())) +
                    SameCodeKey(column),
                {Value});
        if (!rs.eof()) refuse(gCodeTableIDCaption + u' ' + TypedCode(Value) + QStringLiteral(" already exists."));
        rs.Close();
    });
}

void Validate_Description(const QString& Value, const QString& Mode) {
    Q_UNUSED(Mode);
    RunGuarded(kModule, QStringLiteral("Validate_Description"), [&] {
        gValidationFailed = 0;
        gValidationMessage.clear();
        if (Value.trimmed().isEmpty()) refuse(gCodeTableDescCaption + QStringLiteral(" cannot be blank."));
    });
}

} // namespace tavrel
