/*
 * Moves translate tables between the database and an XML file, with one kind of file for lab names
 * and one for monitors. An export selects each table of its kind and writes its rows value by
 * value. An import parses the whole file into memory, checks it against the database's columns,
 * and only then empties and refills the tables the file names, in one transaction that commits
 * after a last check for repeated codes. Failures give false with the reason in mLastError, save
 * for passing database errors during an import, which are thrown on.
 */
#include "settings/TranslateTableExchange.h"

#include "core/XmlPreScan.h"
#include "core/XmlText.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/NameMap.h"
#include "data/RuntimeError.h"
#include "data/TransactionScope.h"

#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <map>
#include <vector>

namespace tavrel {

namespace {

// Written by the export and demanded by the import, so a changed name would shut out the files
// already exported.
const QString kRoot = QStringLiteral("TavrelTranslateTables");
// The list serves both ways: the tables an export writes, in this order, and the only ones an
// import of the kind accepts.
const QStringList kLabNameTables{QStringLiteral("LabNames"), QStringLiteral("InterfaceStandardFields"),
                                 QStringLiteral("InterfaceLabNameTrans")};
const QStringList kMonitorTables{QStringLiteral("MonitorTranslations")};

// The hospital codes of each kind, as table and column: one code key among
// them all, as the editors keep them.
const QStringList kLabNameCodes{QStringLiteral("LabNames.LabType"), QStringLiteral("InterfaceLabNameTrans.ForeignLabID")};
const QStringList kMonitorCodes{QStringLiteral("MonitorTranslations.HISCode")};

// Two codes of the tables that are one code by the code key (blanks around
// them and letter case aside), read from the tables just filled: the message
// naming them, or nothing.
QString sameCodeTwiceRefusal(Connection& cn, const QStringList& codes) {
    QStringList selects;
    for (const QString& code : codes) {
        // The dot parts the two names: "LabNames.LabType" gives table LabNames and column LabType.
        const QString table = code.section(QLatin1Char('.'), 0, 0);
        const QString column = code.section(QLatin1Char('.'), 1);
        // The casts to text let columns of different types stand in one UNION. Null codes are left
        // out, as they would otherwise fall into one group and count as repeats.
        selects << QStringLiteral("SELECT '%1'::text AS t, %2::text AS c FROM %1 WHERE %2 IS NOT NULL").arg(table, column);
    }
    // Groups all codes by their key and keeps the first group with more than one member. With
    // 'GLU' in LabNames and ' glu' in InterfaceLabNameTrans, named[1] is "InterfaceLabNameTrans '
    // glu'" and named[2] "LabNames 'GLU'". UNION ALL drops no equal rows, so a code repeated in
    // the same spelling counts as two as well.
    const PgResult twice = cn.exec(
        QStringLiteral("SELECT named[1], named[2] FROM (SELECT dbo.CodeKey(c) AS k, "
                       "array_agg(t || ' ' || quote_literal(c) ORDER BY t, c COLLATE \"C\") AS named FROM (") +
        selects.join(QStringLiteral(" UNION ALL ")) +
        QStringLiteral(") codes GROUP BY dbo.CodeKey(c) HAVING count(*) > 1 ORDER BY 1 LIMIT 1) twice"));
    if (twice.rows() == 0) return {};
    return QStringLiteral("The translate tables would hold one hospital code twice: %1 and %2 differ only by blanks "
                          "around them or letter case. Nothing was changed.")
        .arg(twice.text(0, 0), twice.text(0, 1));
}

struct FileValue {
    QString column;
    QString text;
    // Tells a Null from an empty text, which the text alone cannot; when set, the import ignores
    // the text.
    bool null = false;
};
using FileRow = std::vector<FileValue>;

// The table's columns in the catalogue, in their order: the lower-case name the
// server keeps and the name as the schema writes it.
std::vector<std::pair<QString, QString>> orderedColumns(const QString& table) {
    // The name is lowered in the query, so a table may come in the spelling of the lists above or
    // of a file. An unknown table gives no columns rather than an error.
    const PgResult r = DE1().CNN1.exec(
        QStringLiteral("SELECT column_name FROM information_schema.columns WHERE table_schema = current_schema() "
                       "AND table_name = lower($1) ORDER BY ordinal_position"),
        {table});
    std::vector<std::pair<QString, QString>> columns;
    for (int i = 0; i < r.rows(); ++i) {
        const QString lower = r.text(i, 0);
        columns.emplace_back(lower, NameMap::schema().cased(lower));
    }
    return columns;
}

// The same columns for lookup by lower-case name; the map sorts by name, so code that needs the
// table's own order must use orderedColumns.
std::map<QString, QString> catalogueColumns(const QString& table) {
    std::map<QString, QString> columns;
    for (const auto& [lower, name] : orderedColumns(table)) columns.emplace(lower, name);
    return columns;
}

// Reads a translate-table file whose every element stands where the format
// puts it: the root of the kind, <Table name> in it (each table once), <Row> in
// a table, <Value column> in a row holding only text. On any surprise the
// message names it (with its line) and nothing is read.
bool readTranslateFile(const QByteArray& bytes, const QString& kind, const QStringList& tables,
                       std::vector<std::pair<QString, std::vector<FileRow>>>& read, QString& error) {
    QXmlStreamReader xml(bytes);
    // Clears what was read so far, so that a caller never sees half a file. It returns false to
    // let a refusal be one return statement.
    auto refuse = [&](const QString& what) {
        error = QStringLiteral("The file cannot be read: %1 (line %2). Nothing was changed.").arg(what).arg(xml.lineNumber());
        read.clear();
        return false;
    };
    // The last entry is the parent of the next element. A <Value> is never pushed, because its end
    // tag is consumed together with its text.
    QStringList open;   // the elements the reader stands in
    QSet<QString> seenTables;   // lower case
    bool rootSeen = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        switch (token) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            error = QStringLiteral("The file declares a document type or entities, which translate-table files "
                                   "never hold.");
            read.clear();
            return false;
        case QXmlStreamReader::Characters:
            // Line breaks and indents between elements also arrive as characters, and the export
            // writes them, so blank text must pass.
            if (!xml.isWhitespace()) return refuse(QStringLiteral("text stands outside a <Value>"));
            break;
        case QXmlStreamReader::EndElement: open.removeLast(); break;
        case QXmlStreamReader::StartElement: {
            const QString name = xml.name().toString();
            const QString parent = open.isEmpty() ? QString() : open.last();
            if (open.isEmpty()) {
                if (rootSeen) return refuse(QStringLiteral("a second root element <%1>").arg(name));
                // The kind is part of the check: a monitor file offered to the lab-name import
                // stops here, before any of its tables is looked at.
                if (name != kRoot || xml.attributes().value(QStringLiteral("kind")) != kind) {
                    error = QStringLiteral("The file holds no ") +
                            (kind == QLatin1String("Monitors") ? QStringLiteral("monitor") : QStringLiteral("lab-name")) +
                            QStringLiteral(" translate tables.");
                    read.clear();
                    return false;
                }
                rootSeen = true;
            } else if (name == QLatin1String("Table") && parent == kRoot) {
                const QString table = xml.attributes().value(QStringLiteral("name")).toString();
                // A <Table> without a name attribute gives an empty name, which is in no list, and
                // is refused here too.
                if (!tables.contains(table, Qt::CaseInsensitive)) {
                    error = QStringLiteral("The file holds a table that is no translate table: ") + table;
                    read.clear();
                    return false;
                }
                // Spelling is folded before the comparison, so "LabNames" and "labnames" are the
                // same table. A second one would make the import delete the rows it had just
                // inserted from the first.
                if (seenTables.contains(table.toLower()))
                    return refuse(QStringLiteral("the table %1 is named twice").arg(table));
                seenTables.insert(table.toLower());
                read.emplace_back(table, std::vector<FileRow>{});
            } else if (name == QLatin1String("Row") && parent == QLatin1String("Table")) {
                // read.back() exists here: a <Row> is accepted only directly inside a <Table>, and
                // each accepted <Table> has added its entry.
                read.back().second.emplace_back();
            } else if (name == QLatin1String("Value") && parent == QLatin1String("Row")) {
                FileValue value;
                value.column = xml.attributes().value(QStringLiteral("column")).toString();
                if (value.column.trimmed().isEmpty()) return refuse(QStringLiteral("a <Value> names no column"));
                // Columns are later matched without regard to case, so two spellings of one column
                // would name it twice in the INSERT, which the server rejects.
                for (const FileValue& other : read.back().second.back())
                    if (other.column.compare(value.column, Qt::CaseInsensitive) == 0)
                        return refuse(QStringLiteral("a row gives the column %1 twice").arg(value.column));
                // Only the exact text "true" marks a Null; any other value of the attribute leaves
                // the element's text in force.
                value.null = xml.attributes().value(QStringLiteral("null")) == QLatin1String("true");
                value.text = xml.readElementText();   // an element inside a value is an error
                // Leaves only the switch; the reader's error then ends the loop, and the check
                // below it reports the message.
                if (xml.hasError()) break;
                read.back().second.back().push_back(std::move(value));
                // Skips the push below: readElementText has already consumed the end tag, so no
                // EndElement would come to remove the entry again.
                continue;   // the reader stands after </Value>
            } else {
                return refuse(parent.isEmpty() ? QStringLiteral("<%1> stands outside the document").arg(name)
                                               : QStringLiteral("<%1> does not belong in <%2>").arg(name, parent));
            }
            open.push_back(name);
            break;
        }
        // The start and end of the document, comments and processing instructions carry no table
        // data and are passed over.
        default: break;
        }
    }
    // Malformed or cut-off XML ends the loop like a normal end of file, so it has to be told apart
    // here.
    if (xml.hasError()) {
        error = xml.errorString() + QStringLiteral(" (line %1)").arg(xml.lineNumber());
        read.clear();
        return false;
    }
    if (!rootSeen) {
        error = QStringLiteral("The file is empty.");
        return false;
    }
    return true;
}

} // namespace

bool TranslateTableExchange::ExportTranslateTable(const QString& fileName) {
    return exportTables(fileName, QStringLiteral("LabNames"), kLabNameTables);
}

void TranslateTableExchange::ExportMonitorTranslateTable(const QString& fileName, bool& succeeded) {
    succeeded = exportTables(fileName, QStringLiteral("Monitors"), kMonitorTables);
}

void TranslateTableExchange::ImportTranslateTable(const QString& fileName, QString& warnings, const QString& userId,
                                                  bool& succeeded) {
    succeeded = importTables(fileName, QStringLiteral("LabNames"), kLabNameTables, warnings, userId);
}

void TranslateTableExchange::ImportMonitorTranslateTable(const QString& fileName, QString& warnings, bool& succeeded) {
    // The empty user id means that the imported rows are not stamped with a user and time.
    succeeded = importTables(fileName, QStringLiteral("Monitors"), kMonitorTables, warnings, QString());
}

bool TranslateTableExchange::exportTables(const QString& fileName, const QString& kind, const QStringList& tables) {
    mLastError.clear();
    try {
        // The old file stays whole until the new one is complete.
        QSaveFile file(fileName);
        // Writing goes to a temporary file that takes the target's place only on commit; each
        // return before that discards it.
        if (!file.open(QIODevice::WriteOnly)) {
            mLastError = file.errorString();
            return false;
        }
        QXmlStreamWriter xml(&file);
        xml.setAutoFormatting(true);
        xml.writeStartDocument();
        xml.writeStartElement(kRoot);
        xml.writeAttribute(QStringLiteral("kind"), kind);
        xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1"));
        for (const QString& table : tables) {
            std::vector<QString> names;
            QStringList selected;
            // names and selected grow together, so names[c] is the schema's spelling of result
            // column c.
            for (const auto& [lower, name] : orderedColumns(table)) {
                names.push_back(name);
                selected << quoteIdentifier(lower);
            }
            // With no columns the SELECT below would be invalid; the error names the missing table
            // instead.
            if (names.empty()) raiseError(err::ItemNotFound, table);
            // Sorting by the first two columns keeps the rows of unchanged data in a steady order
            // between exports as far as those columns tell them apart. It also requires each table
            // to have at least two columns.
            const PgResult r = DE1().CNN1.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY 1, 2")
                                                   .arg(selected.join(QStringLiteral(", ")), quoteIdentifier(table.toLower())));
            xml.writeStartElement(QStringLiteral("Table"));
            xml.writeAttribute(QStringLiteral("name"), table);
            for (int row = 0; row < r.rows(); ++row) {
                xml.writeStartElement(QStringLiteral("Row"));
                for (int c = 0; c < r.columns(); ++c) {
                    xml.writeStartElement(QStringLiteral("Value"));
                    xml.writeAttribute(QStringLiteral("column"), names[c]);
                    // A Null becomes null="true" with no text, while an empty text becomes a
                    // <Value> without the attribute, so the import can tell them apart.
                    if (r.isNull(row, c)) {
                        xml.writeAttribute(QStringLiteral("null"), QStringLiteral("true"));
                    } else {
                        // A value the file cannot carry is refused, not altered: it would not come back as it is.
                        const QString text = r.text(row, c);
                        // A control character such as U+0001 is reported as code 1, with the row
                        // counted from 1 and the row's first column to find it by. That column may
                        // hold such a character itself, so it goes through XmlCarriableText.
                        if (const qsizetype bad = FirstNonXmlCharacter(text); bad >= 0) {
                            mLastError = QStringLiteral("Table %1, row %2 (%3 %4): the column %5 holds a character "
                                                        "(code %6) that an XML file cannot carry.")
                                             .arg(table)
                                             .arg(row + 1)
                                             .arg(names[0], XmlCarriableText(r.text(row, 0)), names[c])
                                             .arg(text.at(bad).unicode());
                            return false;
                        }
                        WriteXmlText(xml, text);
                    }
                    xml.writeEndElement();
                }
                xml.writeEndElement();
            }
            xml.writeEndElement();
        }
        xml.writeEndElement();
        xml.writeEndDocument();
        // The order matters: a writer error skips the commit, so an incomplete file never replaces
        // the old one.
        if (xml.hasError() || !file.commit()) {
            mLastError = file.errorString();
            return false;
        }
        return true;
    } catch (const RuntimeError& e) {
        mLastError = e.description();
        return false;
    }
}

bool TranslateTableExchange::importTables(const QString& fileName, const QString& kind, const QStringList& tables,
                                          QString& warnings, const QString& userId) {
    mLastError.clear();
    // Filled again only after the commit, so a failed import leaves no warnings behind.
    warnings.clear();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        mLastError = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    // Runs on the raw bytes before the stream reader sees them; an empty answer means no
    // objection.
    const QString refusal = XmlStructureRefusal(bytes, 8);
    if (!refusal.isEmpty()) {
        mLastError = QStringLiteral("The file cannot be read: ") + refusal;
        return false;
    }

    // Read and check the whole file before anything changes.
    std::vector<std::pair<QString, std::vector<FileRow>>> read;
    if (!readTranslateFile(bytes, kind, tables, read, mLastError)) return false;

    try {
        // A row none of whose columns this database has would be dropped whole: such a file
        // is refused before any table is emptied.
        std::vector<std::map<QString, QString>> tableColumns;
        for (const auto& [table, rows] : read) {
            // One entry for each table of the file, in the file's order; the import loop below
            // relies on the same positions.
            tableColumns.push_back(catalogueColumns(table));
            const std::map<QString, QString>& columns = tableColumns.back();
            for (size_t r = 0; r < rows.size(); ++r) {
                // A <Row> without values fails this test as well, since any_of over nothing is
                // false. The test also guarantees the INSERT below at least one column, without
                // which its SQL would be invalid.
                const bool known = std::any_of(rows[r].begin(), rows[r].end(), [&](const FileValue& v) {
                    return columns.count(v.column.toLower()) > 0;
                });
                if (known) continue;
                mLastError = QStringLiteral("Table %1, row %2: none of its columns is in this database. Nothing was "
                                            "changed.")
                                 .arg(table)
                                 .arg(r + 1);
                return false;
            }
        }
        Connection& cn = DE1().CNN1;
        // Everything from the first DELETE to the check for repeated codes belongs to this
        // transaction; a return or throw before commit() leaves it uncommitted.
        TransactionScope transaction(cn, QStringLiteral("translate_import"));
        QStringList notes;
        size_t tableIndex = 0;
        // Only tables named in the file are touched. One that is named without rows ends up empty,
        // while one that is left out keeps its rows.
        for (const auto& [table, rows] : read) {
            const std::map<QString, QString>& columns = tableColumns[tableIndex++];
            const QString quotedTable = quoteIdentifier(table.toLower());
            cn.exec(QStringLiteral("DELETE FROM ") + quotedTable);
            // A set, so that a column missing from the database is noted once for the table and
            // not once for each row.
            QSet<QString> skipped;
            for (const FileRow& row : rows) {
                QStringList names;
                QStringList places;
                QVariantList values;
                for (const FileValue& v : row) {
                    const auto known = columns.find(v.column.toLower());
                    // A skipped column adds to none of the three lists, which must stay the same
                    // length.
                    if (known == columns.end()) {
                        skipped.insert(v.column);
                        continue;
                    }
                    names << quoteIdentifier(known->first);
                    values << (v.null ? QVariant() : QVariant(v.text));
                    // Numbered after the value is added, so skipped columns leave no gap: a known,
                    // an unknown and a known column give $1 and $2.
                    places << QStringLiteral("$%1").arg(values.size());
                }
                // Columns the row does not give are left out of the statement and take the
                // database's defaults.
                cn.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(quotedTable, names.join(QStringLiteral(", ")), places.join(QStringLiteral(", "))),
                        values);
            }
            // The rows read in carry who brought them.
            if (!userId.isEmpty() && columns.count(QStringLiteral("updatedby")) && columns.count(QStringLiteral("updatedon")))
                cn.exec(QStringLiteral("UPDATE %1 SET UpdatedBy = $1, UpdatedOn = dbo.CVTGetDate()").arg(quotedTable),
                        {userId});
            // Keys the database assigns go on after the largest one read in.
            for (const auto& [lower, column] : columns) {
                // The function takes the column name literally, without folding its case, so it
                // needs the lower-case name. It gives Null for a column that owns no sequence.
                const PgResult sequence =
                    cn.exec(QStringLiteral("SELECT pg_get_serial_sequence($1, $2)"), {table.toLower(), lower});
                if (sequence.rows() == 0 || sequence.isNull(0, 0)) continue;
                // Inserting explicit keys does not move the sequence, so later inserts could hit
                // keys already taken. With 57 as the largest key, the next one assigned is 58. In
                // an empty table max is Null, which GREATEST ignores, so the sequence is set to 1
                // and the next key is 2.
                cn.exec(QStringLiteral("SELECT setval($1, GREATEST((SELECT max(%1) FROM %2), 1))")
                            .arg(quoteIdentifier(lower), quotedTable),
                        {sequence.text(0, 0)});
            }
            // The set has no fixed order; sorting makes the warnings come out alike each time.
            QStringList sorted = skipped.values();
            sorted.sort(Qt::CaseInsensitive);
            for (const QString& column : sorted)
                notes << QStringLiteral("Table ") + table + QStringLiteral(": the column ") + column +
                             QStringLiteral(" is not in this database and was skipped.");
        }
        // Must run after all tables are filled and before the commit: it reads the new rows inside
        // the transaction, together with the rows of a table of this kind that the file did not
        // name.
        if (const QString twice = sameCodeTwiceRefusal(cn, kind == QLatin1String("Monitors") ? kMonitorCodes : kLabNameCodes);
            !twice.isEmpty()) {
            mLastError = twice;
            return false;
        }
        transaction.commit();
        warnings = notes.join(QStringLiteral("\r\n"));
        return true;
    } catch (const RuntimeError& e) {
        // A lost server is told as every screen tells it.
        if (dberr::isPassing(e.number())) throw;
        mLastError = e.description();
        return false;
    }
}

} // namespace tavrel
