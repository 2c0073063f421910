/*
 * Turns a report definition into XML, takes schema qualifiers off the tables in its queries, saves
 * the XML and proposes a folder for it. The XML is built in memory by reportDefinitionXml, and
 * saveReportDefinitionFile writes such bytes without looking into them. Localizing tables is a
 * separate step that changes the definition itself, so it has to come before the XML is built to
 * show up in the file. Failures to save are returned as values, not thrown.
 */
#include "reports/ReportDesignerFile.h"
#include "data/VbText.h"
#include "core/XmlText.h"

#include "core/ReportRunner.h"
#include "data/RuntimeError.h"
#include "host/reports/ReportQuery.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QXmlStreamWriter>

namespace tavrel {

QStringList standardReportFormulaNames() {
    return {QStringLiteral("HospitalName"),          QStringLiteral("UserID"),
            QStringLiteral("UserName"),              QStringLiteral("AdmitID"),
            QStringLiteral("InfantID"),              QStringLiteral("InfantName"),
            QStringLiteral("O2TherapySummary"),      QStringLiteral("FluidNutritionSummary"),
            QStringLiteral("AdmitTemp"),             QStringLiteral("DischargeWeight"),
            QStringLiteral("DischargeLength"),       QStringLiteral("DischargeHeadCirc"),
            QStringLiteral("NursingFlowsheetEnabled")};
}

// ---------------------------------------------------------------- writing

namespace {

// Right is tested before centre, and anything else, including justified or purely vertical flags,
// is written as left.
QString alignmentName(Qt::Alignment alignment) {
    if (alignment & Qt::AlignRight) return QStringLiteral("right");
    if (alignment & Qt::AlignHCenter) return QStringLiteral("center");
    return QStringLiteral("left");
}

QString totalFunctionName(ReportTotal::Function function) {
    switch (function) {
    case ReportTotal::Function::Sum: return QStringLiteral("sum");
    case ReportTotal::Function::Average: return QStringLiteral("average");
    case ReportTotal::Function::Minimum: return QStringLiteral("minimum");
    case ReportTotal::Function::Maximum: return QStringLiteral("maximum");
    // Count leaves the switch for the final return, which also covers a value outside the
    // enumeration.
    case ReportTotal::Function::Count: break;
    }
    return QStringLiteral("count");
}

// Texts follow the program's one XML text rule: what XML cannot carry is dropped.
void attribute(QXmlStreamWriter& xml, const QString& name, const QString& value) {
    xml.writeAttribute(name, XmlCarriableText(value));
}

void writeOptional(QXmlStreamWriter& xml, const QString& name, const QString& value) {
    // An empty value leaves the attribute out altogether, so use this only where a missing
    // attribute and an empty one mean the same.
    if (!value.isEmpty()) attribute(xml, name, value);
}

void writeTextElement(QXmlStreamWriter& xml, const QString& name, const QString& text) {
    if (text.isEmpty()) return;
    xml.writeStartElement(name);
    WriteXmlText(xml, text);
    xml.writeEndElement();
}

// The elements of a report or subreport, in the order the format shows them.
void writeDefinitionBody(QXmlStreamWriter& xml, const ReportDefinition& def, const ReportSubreport* asSubreport) {
    // The function calls itself for subreports. asSubreport is null for the main report; for a
    // subreport it supplies the links, which belong to the subreport entry and not to its
    // definition.
    writeTextElement(xml, QStringLiteral("title"), def.title);
    if (!def.formulas.empty()) {
        xml.writeStartElement(QStringLiteral("formulas"));
        for (const auto& f : def.formulas) {
            xml.writeStartElement(QStringLiteral("formula"));
            attribute(xml, QStringLiteral("name"), f.name);
            WriteXmlText(xml, f.formula);
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    if (asSubreport && !asSubreport->links.empty()) {
        xml.writeStartElement(QStringLiteral("links"));
        for (const auto& [field, mainField] : asSubreport->links) {
            // An empty element still accepts attributes until the next element or text is written,
            // so its attributes must follow at once.
            xml.writeEmptyElement(QStringLiteral("link"));
            attribute(xml, QStringLiteral("field"), field);
            attribute(xml, QStringLiteral("mainField"), mainField);
        }
        xml.writeEndElement();
    }
    writeTextElement(xml, QStringLiteral("query"), def.query);
    writeTextElement(xml, QStringLiteral("pageHeader"), def.pageHeader);
    writeTextElement(xml, QStringLiteral("pageFooter"), def.pageFooter);
    if (!def.groups.empty()) {
        xml.writeStartElement(QStringLiteral("groups"));
        for (const auto& g : def.groups) {
            xml.writeEmptyElement(QStringLiteral("group"));
            attribute(xml, QStringLiteral("field"), g.field);
            writeOptional(xml, QStringLiteral("caption"), g.caption);
            writeOptional(xml, QStringLiteral("format"), g.format);
            writeOptional(xml, QStringLiteral("heading"), g.heading);
        }
        xml.writeEndElement();
    }
    if (!def.columns.empty()) {
        xml.writeStartElement(QStringLiteral("columns"));
        for (const auto& c : def.columns) {
            xml.writeEmptyElement(QStringLiteral("column"));
            attribute(xml, QStringLiteral("field"), c.field);
            // Written even when empty: a missing caption reads as the field's name.
            attribute(xml, QStringLiteral("caption"), c.caption);
            attribute(xml, QStringLiteral("width"), NumberText(c.width));
            writeOptional(xml, QStringLiteral("format"), c.format);
            attribute(xml, QStringLiteral("align"), alignmentName(c.alignment));
        }
        xml.writeEndElement();
    }
    if (!def.totals.empty()) {
        xml.writeStartElement(QStringLiteral("totals"));
        for (const auto& t : def.totals) {
            xml.writeEmptyElement(QStringLiteral("total"));
            attribute(xml, QStringLiteral("function"), totalFunctionName(t.function));
            attribute(xml, QStringLiteral("field"), t.field);
            writeOptional(xml, QStringLiteral("caption"), t.caption);
            writeOptional(xml, QStringLiteral("format"), t.format);
        }
        xml.writeEndElement();
    }
    for (const ReportSubreport& sub : def.subreports) {
        xml.writeStartElement(QStringLiteral("subreport"));
        attribute(xml, QStringLiteral("name"), sub.name);
        // A subreport without a definition is written with the contents of a default one, so its
        // name and links are kept. Orientation and labels are written for the main report alone.
        writeDefinitionBody(xml, sub.definition ? *sub.definition : ReportDefinition(), &sub);
        xml.writeEndElement();
    }
}

} // namespace

QByteArray reportDefinitionXml(const ReportDefinition& definition) {
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("report"));
    attribute(xml, QStringLiteral("version"), QString::number(ReportDefinition::kVersion));
    attribute(xml, QStringLiteral("orientation"),
                       definition.orientation == ReportDefinition::Orientation::Landscape ? QStringLiteral("landscape")
                                                                                          : QStringLiteral("portrait"));
    writeDefinitionBody(xml, definition, nullptr);
    if (definition.labels) writeReportLabelLayout(xml, *definition.labels);
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

// ---------------------------------------------------------------- table locations

namespace {

// Positions refer to the query exactly as written, so a cut made from them leaves the rest of the
// text, its layout and comments, as it was.
struct DesignerSqlToken {
    enum class Kind { Word, QuotedName, Dot, Comma, Open, Close, Other };
    Kind kind;
    qsizetype start;
    qsizetype length;
};

// The query's tokens as the server reads it; blanks and comments are left
// out, literals are Other.
std::vector<DesignerSqlToken> designerSqlTokens(const QString& sql) {
    using Kind = DesignerSqlToken::Kind;
    std::vector<DesignerSqlToken> tokens;
    for (const SqlToken& t : readReportQuery(sql).tokens) {
        Kind kind = Kind::Other;
        switch (t.kind) {
        // Dropping blanks and comments makes the remaining tokens neighbours: "dbo . Stays" reads
        // as name, dot, name, just like "dbo.Stays".
        case SqlToken::Kind::Blank:
        case SqlToken::Kind::Comment:
            continue;
        case SqlToken::Kind::Word:
            kind = Kind::Word;
            break;
        case SqlToken::Kind::QuotedName:
            kind = Kind::QuotedName;
            break;
        case SqlToken::Kind::Symbol: {
            const QChar c = sql.at(t.start);
            kind = c == u'.' ? Kind::Dot : c == u',' ? Kind::Comma : c == u'(' ? Kind::Open : c == u')' ? Kind::Close : Kind::Other;
            break;
        }
        default:
            break;
        }
        tokens.push_back({kind, t.start, t.length});
    }
    return tokens;
}

} // namespace

QString reportQueryWithLocalTables(const QString& query) {
    using Kind = DesignerSqlToken::Kind;
    std::vector<DesignerSqlToken> tokens;
    try {
        tokens = designerSqlTokens(query);
    } catch (const RuntimeError& e) {
        // Text left open reads to its end: nothing after it can be told apart.
        // The query stays as written; running or saving it says why it cannot be used.
        if (e.number() != ReportRunnerError) throw;
        return query;
    }
    // Gives the empty text for quoted names and for positions past the end, so a table named
    // "from" in quotes is not taken for the keyword and looking one token ahead needs no bounds
    // test.
    auto word = [&](size_t t) {
        return t < tokens.size() && tokens[t].kind == Kind::Word ? query.mid(tokens[t].start, tokens[t].length).toLower()
                                                                  : QString();
    };
    auto isName = [&](size_t t) {
        return t < tokens.size() && (tokens[t].kind == Kind::Word || tokens[t].kind == Kind::QuotedName);
    };
    // Words that end the wait for a table name. All but "on" and "using" also close the FROM list.
    static const QSet<QString> kClauseEnds = {
        QStringLiteral("where"),     QStringLiteral("group"),  QStringLiteral("having"), QStringLiteral("order"),
        QStringLiteral("limit"),     QStringLiteral("offset"), QStringLiteral("union"),  QStringLiteral("intersect"),
        QStringLiteral("except"),    QStringLiteral("window"), QStringLiteral("fetch"),  QStringLiteral("for"),
        QStringLiteral("select"),    QStringLiteral("returning"), QStringLiteral("on"),  QStringLiteral("using")};
    static const QSet<QString> kSystemSchemas = {QStringLiteral("pg_catalog"), QStringLiteral("information_schema")};

    // One level per parenthesis: whether it holds a query, whether its FROM
    // list is open, and whether the next name is a table.
    struct Level {
        bool query;
        bool inFrom = false;
        bool expectTable = false;
    };
    // The bottom level stands for the query itself and is never removed.
    std::vector<Level> levels{{true}};
    std::vector<std::pair<qsizetype, qsizetype>> cuts;   // start and length of each qualifier to remove

    for (size_t t = 0; t < tokens.size(); ++t) {
        Level& level = levels.back();
        switch (tokens[t].kind) {
        case Kind::Open: {
            // The parenthesis takes the table's place, so what follows its end is an alias. This
            // must be set before push_back, which may move the levels and leave the reference
            // dangling.
            level.expectTable = false;
            const QString next = word(t + 1);
            // Parentheses that hold no query, such as function arguments, are passed over: in
            // "extract(year from a.d)" the "from" opens no list and a.d keeps its qualifier.
            levels.push_back({next == u"select" || next == u"with" || next == u"values"});
            continue;
        }
        case Kind::Close:
            // The bottom level stays even for a surplus ")", since levels.back() needs at least
            // one entry.
            if (levels.size() > 1) levels.pop_back();
            continue;
        case Kind::Comma:
            // A comma in a select or order list means nothing here; in an open FROM list it
            // announces another table.
            if (level.query && level.inFrom) level.expectTable = true;
            continue;
        case Kind::Word:
        case Kind::QuotedName: {
            if (!level.query) continue;
            const QString w = word(t);
            if (w == u"from") {
                // "is distinct from" compares values; it opens no FROM list.
                if (t == 0 || word(t - 1) != u"distinct") level.inFrom = level.expectTable = true;
                continue;
            }
            if (w == u"join") {
                level.inFrom = level.expectTable = true;
                continue;
            }
            if (kClauseEnds.contains(w)) {
                // A join condition does not end the FROM list: in "from a join b on a.x = b.x,
                // dbo.C" the comma after the condition still leads to a table.
                if (w != u"on" && w != u"using") level.inFrom = false;
                level.expectTable = false;
                continue;
            }
            // "lateral" and "only" may stand before the table itself, so they leave the
            // expectation as it is.
            if (!level.expectTable || w == u"lateral" || w == u"only") continue;
            level.expectTable = false;
            // Collects the positions of the name's parts, two apart because a dot stands between
            // them. isName is asked first: it proves that the position beyond the dot exists, and
            // so the dot's own.
            std::vector<size_t> parts{t};
            while (isName(parts.back() + 2) && tokens[parts.back() + 1].kind == Kind::Dot)
                parts.push_back(parts.back() + 2);
            const size_t last = parts.back();
            // Moves the loop past the whole name, so that its later parts are not read as further
            // words.
            t = last;
            const bool isFunction = last + 1 < tokens.size() && tokens[last + 1].kind == Kind::Open;
            // A name without a qualifier has nothing to cut, and a function called in the FROM
            // list keeps its schema.
            if (parts.size() < 2 || isFunction) continue;
            QString first = query.mid(tokens[parts.front()].start, tokens[parts.front()].length);
            // The quotes are taken off so that "pg_catalog" in quotes is also recognised as a
            // system schema.
            if (tokens[parts.front()].kind == Kind::QuotedName) first = first.mid(1, first.size() - 2);
            if (kSystemSchemas.contains(first.toLower())) continue;
            // The cut reaches from the first part to the start of the last, taking the dots and
            // anything between with it: of three parts, the first two go.
            cuts.emplace_back(tokens[parts.front()].start, tokens[last].start - tokens[parts.front()].start);
            continue;
        }
        default:
            // Any other token, such as a literal or an operator, cannot begin a table name.
            level.expectTable = false;
            continue;
        }
    }

    QString result = query;
    // Cuts are made from the back so that earlier positions stay valid. In "from dbo.A, dbo.B"
    // they start at 5 and 12, both 4 long; removing the first one first would shift the second to
    // 8.
    for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) result.remove(it->first, it->second);
    return result;
}

void localizeReportTables(ReportDefinition& definition, bool withSubreports) {
    definition.query = reportQueryWithLocalTables(definition.query);
    if (!withSubreports) return;
    for (ReportSubreport& sub : definition.subreports)
        if (sub.definition) {
            // The subreport may be shared with another definition; change a copy.
            auto copy = std::make_shared<ReportDefinition>(*sub.definition);
            copy->query = reportQueryWithLocalTables(copy->query);
            sub.definition = std::move(copy);
        }
}

// ---------------------------------------------------------------- saving

ReportSaveFailure saveReportDefinitionFile(const QString& path, const QByteArray& xml) {
    // QSaveFile writes to a temporary file and commit renames it over the target, so a failed save
    // leaves an existing file as it was. That rename does not ask for write access to the old
    // file, hence the explicit test before it.
    const QFileInfo target(path);
    const QFileInfo folder(target.absolutePath());
    auto permissionDenied = [&] {
        return ReportSaveFailure{ReportSaveFailure::Kind::PermissionDenied, QStringLiteral("Permission denied")};
    };
    // The mode's own write bits: the user's write right passes for an administrator.
    const QFileDevice::Permissions kAnyWrite = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    // Replacing a file by rename would pass over its read-only mark.
    if (target.exists() && (!target.isWritable() || !(target.permissions() & kAnyWrite))) return permissionDenied();

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        // A folder that cannot be written to also stops the temporary file from being created, so
        // it is reported as a denied permission rather than by the file's own error text.
        if (folder.exists() && !folder.isWritable()) return permissionDenied();
        return {ReportSaveFailure::Kind::Other, file.errorString()};
    }
    // A short write skips commit; the unfinished temporary file is then discarded when file goes
    // out of scope.
    if (file.write(xml) != xml.size() || !file.commit()) {
        if (file.error() == QFileDevice::PermissionsError) return permissionDenied();
        return {ReportSaveFailure::Kind::Other, file.errorString()};
    }
    return {};
}

namespace {

// The folder as a clean absolute path, through its links when it exists.
QString comparablePath(const QString& folder) {
    const QFileInfo info(folder);
    // canonicalFilePath is empty for a path that does not exist, which is when the cleaned
    // absolute path is used.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

bool isInside(const QString& path, const QString& folder) {
    // The added slash keeps "/data/reports2" from counting as inside "/data/reports"; a root
    // folder already ends in one.
    return path == folder || path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/');
}

// The build tree holding the program folder: the nearest folder at or above it
// with a CMake cache, or empty.
QString buildTreeOf(const QString& programFolder) {
    // Climbs one folder at a time; cdUp fails at the root, which ends the search. For a program in
    // "build/bin" with the cache in "build", the answer is "build".
    for (QDir dir(comparablePath(programFolder));; ) {
        if (dir.exists(QStringLiteral("CMakeCache.txt"))) return dir.path();
        if (!dir.cdUp()) return {};
    }
}

} // namespace

QString proposedReportFolder(const QString& reportsSetting, const QString& programFolder,
                             const QString& documentsFolder) {
    QString setting = reportsSetting.trimmed();
    // Stored folders may be written with "\" as on the workstations that wrote them.
    setting.replace(u'\\', u'/');
    // From here on the folder exists, so comparablePath can follow its links.
    if (setting.isEmpty() || !QFileInfo(setting).isDir()) return documentsFolder;
    const QString folder = comparablePath(setting);
    const QString build = buildTreeOf(programFolder);
    // The test for an empty build tree is needed: isInside would turn an empty folder into "/",
    // and any absolute path beginning with a slash would count as inside it.
    if (isInside(folder, comparablePath(programFolder)) || (!build.isEmpty() && isInside(folder, build)))
        return documentsFolder;
    // Links are followed for the comparison alone; the folder is proposed by the path the setting
    // gives, made absolute and cleaned.
    return QDir::cleanPath(QFileInfo(setting).absoluteFilePath());
}

} // namespace tavrel
