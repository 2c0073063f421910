#pragma once
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <vector>

namespace tavrel {

class Recordset;

// The kind of a settings field; the numbers are stored and switched on.
enum SettingKind : long {
    skText = 0,
    skMultiText = 1,
    skInteger = 2,
    skReal = 3,
    skDate = 4,
    skTime = 5,
    skCheck = 6,
    skCombo = 7,
    skButton = 8,
    skSeparator = 9,
    skLabel = 10,
};

// One choice of a drop-down field.
struct SettingsItem {
    QString Caption;
    QString Value;
};

// One field of a section: the setting it edits and how it is laid out.
struct SettingsField {
    QString Key;
    QString Caption;
    int LabelIndex = -1;
    QString Directives;
    // The control loaded for the field while its section is shown.
    QPointer<QWidget> Control;
    QVariant MaxValue;
    QVariant MinValue;
    std::vector<SettingsItem> Items;
    long Kind = skText;
    // The field's value in the form it is stored, as the store held it when the
    // panel was built or last applied; Save writes the field only when it differs.
    QString AppliedText;
};

// One section of the catalogue, a node of the section tree.
struct SettingsSection {
    QString Path;
    int NodeIndex = 0;
    QString HelpTopic;
    int FieldCount = 0;
    std::vector<SettingsField> Fields;
};

// One parsed layout directive: its name in lower case and its argument.
struct SettingsDirective {
    QString name;
    QString argument;
};

// Parses one directive: "left(240)" gives left and "240". A blank before "("
// or a leading "(" leaves a name that no step knows.
SettingsDirective ParseSettingsDirective(const QString& directive);
// Parses a field's whole directive text, in order.
std::vector<SettingsDirective> ParseSettingsDirectives(const QString& directives);
// The whole-number value of a directive argument; 0 when it is none.
int DirectiveNumber(const QString& argument);

// "Manual^manual|Last Nurse^vitals": items of caption and value; a part
// without "^" is both.
std::vector<SettingsItem> SplitItemList(const QString& list);
// Items read with the SQL and its bound values on the shared connection; one
// empty item when it has no rows, an empty item first with addBlank. Errors end
// the program.
std::vector<SettingsItem> ListDataDB(const QString& sql, const QString& captionColumn, const QString& valueColumn,
                                     bool addBlank, const QVariantList& values = {});
// Items of an open record set from its first row, which it leaves open.
std::vector<SettingsItem> ListDataRS(Recordset& rs, const QString& captionColumn, const QString& valueColumn);

} // namespace tavrel
