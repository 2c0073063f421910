/*
 * Rebuilds the database view that joins documents to their outbound interface rows, assembling its
 * SQL from two constant tables. Create_Outbound_Documents_View compares the name-order setting
 * with its stored value, and when a rebuild is due it runs the text from
 * outboundDocumentsViewDefinition on DE1's shared connection. That text takes the plain columns as
 * listed and gets each full name from outboundViewFullName. The drop and the create run in the
 * caller's transaction if one is open, otherwise in one begun here. installInterfaceHooks hands
 * the procedure to a lower layer, which can then start a rebuild without depending on this one.
 */
#include "interfaces/modInterfaceMDM.h"
#include "core/ConfigItem.h"
#include "core/SiteSettingKinds.h"
#include "data/VbText.h"
#include "data/DE1.h"
#include "data/modDBFunctions.h"
#include "core/modErrorHandling.h"
#include "data/RuntimeError.h"
#include "startup/modSettingsExt.h"

namespace tavrel {

namespace {

// Columns of ListDocuments joined to InterfaceOutboundDocuments, after the first:
// the source and, where it differs from the source column, the view's name.
struct OutboundViewColumn {
    // Goes into the SQL exactly as written, table name included, so it must be a valid column
    // expression for the view's FROM clause.
    const char* source;
    // nullptr leaves out the AS part, and the view's column then takes the source column's own
    // name.
    const char* name;
};

// The order here is the column order of the view. DocumentID and Revision come from ListDocuments
// and not from the joined table, so they are filled even for a document that has no outbound row;
// the InterfaceOutboundDocuments columns are NULL there.
constexpr OutboundViewColumn kOutboundViewColumns[] = {
    {"InterfaceOutboundDocuments.DocumentIDFinal", nullptr},
    {"InterfaceOutboundDocuments.DocumentTypeInternal", nullptr},
    {"InterfaceOutboundDocuments.DocumentType", nullptr},
    {"InterfaceOutboundDocuments.DocumentCompletionStatus", nullptr},
    {"InterfaceOutboundDocuments.InterfaceStatus", nullptr},
    {"InterfaceOutboundDocuments.Recipient", nullptr},
    {"InterfaceOutboundDocuments.MessageControlID", nullptr},
    {"InterfaceOutboundDocuments.TransmitErrorMessage", nullptr},
    {"InterfaceOutboundDocuments.LastTransmittedByUserName", nullptr},
    {"InterfaceOutboundDocuments.LastTransmittedDateTime", nullptr},
    {"InterfaceOutboundDocuments.TranscriptionistID", nullptr},
    {"InterfaceOutboundDocuments.DepartmentID", nullptr},
    {"InterfaceOutboundDocuments.ServiceDateTime", nullptr},
    {"InterfaceOutboundDocuments.TranscriptionDateTime", nullptr},
    {"InterfaceOutboundDocuments.DictationDateTime", nullptr},
    {"ListDocuments.MDMInterfaceState", nullptr},
    {"ListDocuments.PatientID", nullptr},
    {"ListDocuments.AdmitID", nullptr},
    {"ListDocuments.DocumentDate", "DocumentDateTime"},
    {"ListDocuments.DocumentID", nullptr},
    {"ListDocuments.Revision", nullptr},
    {"ListDocuments.Revised", nullptr},
    {"ListDocuments.DocTypeID", nullptr},
    {"ListDocuments.FirstName", nullptr},
    {"ListDocuments.MiddleName", nullptr},
    {"ListDocuments.LastName", nullptr},
    {"ListDocuments.MedRecID", "MedRecId"},
    {"ListDocuments.AccountNum", "HospitalID"},
    {"ListDocuments.SecondaryID", nullptr},
    {"ListDocuments.Sex", nullptr},
    {"ListDocuments.BirthDate", nullptr},
    {"ListDocuments.SignedDateTime", "PrimarySignedOn"},
    {"ListDocuments.SignedByUserID", "PrimarySignerUserID"},
    {"ListDocuments.SignerNPI", "PrimarySignerNPI"},
    {"ListDocuments.SignerDictationCode", "PrimarySignerDictationCode"},
    {"ListDocuments.SignerFirstName", "PrimarySignerFirstName"},
    {"ListDocuments.SignerLastName", "PrimarySignerLastName"},
    {"ListDocuments.AdmitAttendingUserID", nullptr},
    {"ListDocuments.AdmitAttendingNPI", nullptr},
    {"ListDocuments.AdmitAttendingDictationCode", nullptr},
    {"ListDocuments.AdmitAttendingFirstName", nullptr},
    {"ListDocuments.AdmitAttendingLastName", nullptr},
    {"ListDocuments.PrimAttendingUserID", "PrimaryAttendingUserID"},
    {"ListDocuments.PrimAttendingNPI", "PrimaryAttendingNPI"},
    {"ListDocuments.PrimAttendingDictationCode", "PrimaryAttendingDictationCode"},
    {"ListDocuments.PrimAttendingFirstName", "PrimaryAttendingFirstName"},
    {"ListDocuments.PrimAttendingLastName", "PrimaryAttendingLastName"},
    {"ListDocuments.CurrAttendingUserID", "DailyAttendingUserID"},
    {"ListDocuments.CurrAttendingNPI", "DailyAttendingNPI"},
    {"ListDocuments.CurrAttendingDictationCode", "DailyAttendingDictationCode"},
    {"ListDocuments.CurrAttendingFirstName", "DailyAttendingFirstName"},
    {"ListDocuments.CurrAttendingLastName", "DailyAttendingLastName"},
    {"ListDocuments.DischAttendingUserID", "DischargeAttendingUserID"},
    {"ListDocuments.DischAttendingNPI", "DischargeAttendingNPI"},
    {"ListDocuments.DischAttendingDictationCode", "DischargeAttendingDictationCode"},
    {"ListDocuments.DischAttendingFirstName", "DischargeAttendingFirstName"},
    {"ListDocuments.DischAttendingLastName", "DischargeAttendingLastName"},
    {"ListDocuments.CreatedByUserID", "PreparerUserID"},
    {"ListDocuments.PreparerNPI", nullptr},
    {"ListDocuments.PreparerDictationCode", nullptr},
    {"ListDocuments.PreparerFirstName", nullptr},
    {"ListDocuments.PreparerLastName", nullptr},
    {"ListDocuments.CreationDateTime", nullptr},
};

// The six full names: the ListDocuments column prefix of each pair and the view's name.
struct OutboundViewFullName {
    // Completed with FirstName and LastName: "Signer" stands for ListDocuments.SignerFirstName and
    // ListDocuments.SignerLastName, so both columns must exist or the view cannot be created.
    const char* prefix;
    const char* name;
};

// These columns follow the plain ones at the end of the view, in this order.
constexpr OutboundViewFullName kOutboundViewFullNames[] = {
    {"Signer", "PrimarySignerFullName"},
    {"AdmitAttending", "AdmitAttendingFullName"},
    {"PrimAttending", "PrimaryAttendingFullName"},
    {"CurrAttending", "DailyAttendingFullName"},
    {"DischAttending", "DischargeAttendingFullName"},
    {"Preparer", "PreparerFullName"},
};

// Builds one full-name column. For the prefix "Signer" with lastNameFirst it gives
// NULLIF(concat(ListDocuments.SignerLastName, ', ', ListDocuments.SignerFirstName), ', ') AS
// PrimarySignerFullName. concat reads a NULL part as empty text, so a row with only the last name
// Lee shows "Lee, " in this order and " Lee" in the other, while a row with neither part gives
// NULL.
QString outboundViewFullName(const OutboundViewFullName& fullName, bool lastNameFirst) {
    const QString first = QStringLiteral("ListDocuments.%1FirstName").arg(QLatin1String(fullName.prefix));
    const QString last = QStringLiteral("ListDocuments.%1LastName").arg(QLatin1String(fullName.prefix));
    // Only a name that is nothing but its separator becomes NULL.
    const QString expression = lastNameFirst
        ? QStringLiteral("NULLIF(concat(%1, ', ', %2), ', ')").arg(last, first)
        : QStringLiteral("NULLIF(concat(%1, ' ', %2), ' ')").arg(first, last);
    return expression + QStringLiteral(" AS ") + QString::fromLatin1(fullName.name);
}

// The view's text; the setting chooses only the order of the names. It reads
// its tables with the rights of whoever reads it from the moment it is made,
// so that the report readers' site fence holds through it.
QString outboundDocumentsViewDefinition(bool lastNameFirst) {
    // The outbound row's own id leads the list, and the two tables add their columns behind it. It
    // is NULL for a document that has no outbound row.
    QStringList columns{QStringLiteral("InterfaceOutboundDocuments.InterfaceOutboundDocumentID")};
    for (const OutboundViewColumn& c : kOutboundViewColumns)
        columns << (c.name ? QString::fromLatin1(c.source) + QStringLiteral(" AS ") + QLatin1String(c.name)
                           : QString::fromLatin1(c.source));
    for (const OutboundViewFullName& f : kOutboundViewFullNames) columns << outboundViewFullName(f, lastNameFirst);
    // The left join keeps documents that have no outbound row. Matching on Revision as well as
    // DocumentID keeps a row written for revision 1 from showing up beside revision 2; two
    // outbound rows for the same revision give two rows in the view.
    return QStringLiteral("CREATE VIEW dbo.ListOutboundDocuments WITH (security_invoker = true) AS\r\n   SELECT ") +
           columns.join(QStringLiteral(",\r\n          ")) +
           QStringLiteral("\r\n   FROM ListDocuments\r\n"
                          " LEFT JOIN InterfaceOutboundDocuments ON ListDocuments.DocumentID = "
                          "InterfaceOutboundDocuments.DocumentID AND ListDocuments.Revision = "
                          "InterfaceOutboundDocuments.Revision");
}

} // namespace

// The reference is only read here; the caller's variable keeps its value.
void Create_Outbound_Documents_View(bool& force) {
    try {
        const QString key = QStringLiteral("MDMLastNameReorder");
        const bool lastNameFirst = ConfigItemBool(key);
        if (!force) {
            const ScalarResult stored = ConfigItemOriginalValue(key);
            // No stored value at all leads to a rebuild. A stored text that yields no yes or no
            // counts as false, so it ends the procedure here only while the setting in force is
            // also false.
            if (stored && ReadSettingYesNo(VbText(*stored)).value_or(false) == lastNameFirst) return;
        }
        Connection& cn = DE1().CNN1;
        // Drop and create in one transaction when we can, so that other
        // workstations never find the view missing.
        const bool ownTransaction = !cn.inTransaction();
        // Inside a caller's transaction nothing is begun, committed or rolled back here; the new
        // view then becomes visible to others when the caller commits.
        if (ownTransaction) cn.BeginTrans();
        try {
            cn.Execute(QStringLiteral("DROP VIEW IF EXISTS dbo.ListOutboundDocuments"));
            cn.Execute(outboundDocumentsViewDefinition(lastNameFirst));
        } catch (...) {
            // A caller's transaction is left for the caller to end. The second test avoids rolling
            // back a transaction that has already ended.
            if (ownTransaction && cn.inTransaction()) cn.RollbackTrans();
            // Passed on so that the outer handler reports a RuntimeError once the rollback is
            // done; other exception types go on to the caller.
            throw;
        }
        if (ownTransaction) cn.CommitTrans();
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, QStringLiteral("modInterfaceMDM"), QStringLiteral("Create_Outbound_Documents_View"));
    }
}

// Has to run before a lower layer can reach the view procedure through its hook.
void installInterfaceHooks() { setOutboundDocumentsViewHook(&Create_Outbound_Documents_View); }

} // namespace tavrel
