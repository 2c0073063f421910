#pragma once
#include <QString>
#include <QStringList>

namespace tavrel {

// Writes the lab-name translate tables (LabNames, InterfaceStandardFields,
// InterfaceLabNameTrans) or the monitor translate table (MonitorTranslations)
// to an XML file of our own and reads them back, on the shared connection.
//
//   <TavrelTranslateTables kind="LabNames|Monitors" version="1">
//     <Table name="LabNames">
//       <Row><Value column="LabTable">frmBloodGas</Value><Value column="X" null="true"/></Row>
//     </Table>
//   </TavrelTranslateTables>
//
// A file is written to a temporary file beside it and renamed over the old one
// only when complete. An import replaces every table the file holds in one
// transaction; columns the table lacks are skipped and named in the warnings,
// but a file with a row that holds none of its table's columns is refused
// before anything changes. A lost server is not kept as the last error: it
// goes on to the caller's guard, which tells it as every screen does.
class TranslateTableExchange {
public:
    bool ExportTranslateTable(const QString& fileName);
    void ExportMonitorTranslateTable(const QString& fileName, bool& succeeded);
    void ImportTranslateTable(const QString& fileName, QString& warnings, const QString& userId, bool& succeeded);
    void ImportMonitorTranslateTable(const QString& fileName, QString& warnings, bool& succeeded);
    void GetLastError(QString& text) const { text = mLastError; }

private:
    bool exportTables(const QString& fileName, const QString& kind, const QStringList& tables);
    // userId, when given, stamps the rows read in as updated by that user.
    bool importTables(const QString& fileName, const QString& kind, const QStringList& tables, QString& warnings,
                      const QString& userId);

    QString mLastError;
};

} // namespace tavrel
