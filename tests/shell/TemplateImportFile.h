#pragma once
#include "core/Globals.h"
#include "notes/frmTemplateCopy.h"
#include "notes/modTemplateExtracts.h"
#include "support/FakeSettings.h"

#include <QDir>

namespace tavrel::test {

// Stores JDOE's template "Daily" of one line, exports it to daily.xml in
// `dir` and readies the import dialog on that file under the name "Daily
// imported" (`f` is a database fixture that lets its execute() be called).
// Returns false when the export failed.
template <class Fixture>
bool readyDailyTemplateImport(Fixture& f, const QDir& dir, frmTemplateCopy& dialog) {
    QHash<QString, QVariant>& settings = installFakeSettings();
    settings[QStringLiteral("AllowPersonalTemplates")] = QStringLiteral("True");
    settings[QStringLiteral("AllowGlobalTemplates")] = QStringLiteral("True");
    gUserID = QStringLiteral("JDOE");
    gOrgID = QStringLiteral("ORG1");
    f.execute(QStringLiteral("insert into NoteLineCodes (NoteLineCodeID, NoteLineDescription, SortSeq) values "
                             "('RESP', 'Respiratory', 1)"));
    f.execute(QStringLiteral("insert into NoteTemplateHeaders (TemplateID, TemplateDescription, UserID, AllUsers) "
                             "values (3, 'Daily', 'JDOE', 0)"));
    f.execute(QStringLiteral("insert into NoteTemplateLines (TemplateLineID, TemplateID, NoteLineCodeID, ProblemNumber, "
                             "PrintOnNote, PrintNumber, PrintDescriptionFrom, ProblemCodeID) values "
                             "(10, 3, 'RESP', 10, 'Yes', true, 'Note Line Text', '')"));
    const QString file = dir.filePath(QStringLiteral("daily.xml"));
    if (!ExportTemplateXML(3, file)) return false;
    dialog.FileName = file;
    dialog.IsImport = true;
    dialog.Form_Load();
    dialog.txtTemplateName->setText(QStringLiteral("Daily imported"));
    return true;
}

} // namespace tavrel::test
