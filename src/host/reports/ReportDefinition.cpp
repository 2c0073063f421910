/*
 * Turns the XML text of a report file into a ReportDefinition, or raises a RuntimeError that names
 * the file and what is wrong with it. Loading checks the file and hands its bytes to parse, which
 * tests size, nesting and document type before it builds the document tree. A reader then walks
 * the tree by tag name, calling itself once more for each subreport. Unknown elements are refused
 * rather than skipped. The lookups at the end find formulas and subreports by name without regard
 * to case, which is why the reader refuses names that differ only in case.
 */
#include "host/reports/ReportDefinition.h"
#include "core/ReportRunner.h"
#include "core/XmlPreScan.h"
#include "data/RuntimeError.h"

#include <QDomDocument>
#include <QFile>
#include <QSet>
#include <QXmlStreamReader>

namespace tavrel {

namespace {

// The text in what ends the sentence and brings its own full stop; the reader's fail adds the line
// number and the stop itself.
[[noreturn]] void raiseDefinitionError(const QString& origin, const QString& what) {
    throw RuntimeError(ReportRunnerError, QStringLiteral("The report file \"%1\" cannot be used: %2").arg(origin, what),
                       QStringLiteral("ReportDefinition"));
}

// Keeps only a reference to the origin, so a reader must not outlive the string it was made with.
struct ReportDefinitionReader {
    const QString& origin;

    [[noreturn]] void fail(const QDomElement& e, const QString& what) const {
        raiseDefinitionError(origin, QStringLiteral("%1 (line %2).").arg(what).arg(e.lineNumber()));
    }

    // A missing attribute and one of blanks only are treated alike: both fail. The value comes
    // back trimmed.
    QString required(const QDomElement& e, const char* attribute) const {
        const QString v = e.attribute(QLatin1String(attribute)).trimmed();
        if (v.isEmpty()) fail(e, QStringLiteral("<%1> needs the attribute %2").arg(e.tagName(), QLatin1String(attribute)));
        return v;
    }

    // The child elements, each of which must carry the given tag.
    std::vector<QDomElement> children(const QDomElement& parent, const QString& tag) const {
        std::vector<QDomElement> list;
        // Only elements are visited, so comments and loose text between them are passed over. The
        // list keeps the order of the file, which becomes the order of columns, groups and totals.
        for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            if (e.tagName() != tag) fail(e, QStringLiteral("<%1> does not belong in <%2>").arg(e.tagName(), parent.tagName()));
            list.push_back(e);
        }
        return list;
    }

    ReportColumn column(const QDomElement& e) const {
        ReportColumn c;
        c.field = required(e, "field");
        // The field name stands in only when the attribute is absent; caption="" gives a column
        // with an empty caption.
        c.caption = e.attribute(QStringLiteral("caption"), c.field);
        c.format = e.attribute(QStringLiteral("format"));
        // Without the attribute the column keeps the width that ReportColumn starts with. Text
        // that is no number, zero and negative widths are refused.
        if (e.hasAttribute(QStringLiteral("width"))) {
            bool ok = false;
            c.width = e.attribute(QStringLiteral("width")).toDouble(&ok);
            if (!ok || c.width <= 0) fail(e, QStringLiteral("the width of a column must be a positive number"));
        }
        const QString align = e.attribute(QStringLiteral("align"), QStringLiteral("left")).toLower();
        if (align == u"left") c.alignment = Qt::AlignLeft;
        else if (align == u"right") c.alignment = Qt::AlignRight;
        else if (align == u"center") c.alignment = Qt::AlignHCenter;
        else fail(e, QStringLiteral("align must be left, right or center"));
        return c;
    }

    ReportTotal total(const QDomElement& e) const {
        struct Name { const char* text; ReportTotal::Function function; };
        static constexpr Name kFunctions[] = {
            {"count", ReportTotal::Function::Count},     {"sum", ReportTotal::Function::Sum},
            {"average", ReportTotal::Function::Average}, {"minimum", ReportTotal::Function::Minimum},
            {"maximum", ReportTotal::Function::Maximum},
        };
        ReportTotal t;
        t.field = required(e, "field");
        const QString function = required(e, "function").toLower();
        bool known = false;
        // The name has been lowered already, so "Sum" matches "sum". The flag is needed because
        // t.function holds a value of its own even when nothing matched.
        for (const auto& f : kFunctions)
            if (function == QLatin1String(f.text)) t.function = f.function, known = true;
        if (!known) fail(e, QStringLiteral("the function of a total must be count, sum, average, minimum or maximum"));
        t.caption = e.attribute(QStringLiteral("caption"));
        t.format = e.attribute(QStringLiteral("format"));
        return t;
    }

    // The definition held by the element: the report itself or one of its subreports.
    ReportDefinition definition(const QDomElement& element, bool allowSubreports) const {
        ReportDefinition def;
        QSet<QString> formulaNames;   // lower case
        // Elements may come in any order. A second title or query replaces the first, while a
        // second columns, groups, totals or formulas element adds to what was read before.
        for (QDomElement e = element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            const QString tag = e.tagName();
            if (tag == u"title") def.title = e.text().trimmed();
            else if (tag == u"query") def.query = e.text().trimmed();
            else if (tag == u"pageHeader") def.pageHeader = e.text().trimmed();
            else if (tag == u"pageFooter") def.pageFooter = e.text().trimmed();
            else if (tag == u"formulas") {
                for (const QDomElement& f : children(e, QStringLiteral("formula"))) {
                    const QString name = required(f, "name");
                    // Lookup ignores case and returns the first match, so a second formula "TOTAL"
                    // after "Total" could never be reached by name.
                    if (formulaNames.contains(name.toLower()))
                        fail(f, QStringLiteral("the formula %1 is declared twice").arg(name));
                    formulaNames.insert(name.toLower());
                    // The formula text is kept as written, without the trimming that the title and
                    // query get.
                    def.formulas.push_back({name, f.text()});
                }
            } else if (tag == u"groups") {
                for (const QDomElement& g : children(e, QStringLiteral("group")))
                    def.groups.push_back({required(g, "field"), g.attribute(QStringLiteral("caption")),
                                          g.attribute(QStringLiteral("format")), g.attribute(QStringLiteral("heading"))});
            } else if (tag == u"columns") {
                for (const QDomElement& c : children(e, QStringLiteral("column"))) def.columns.push_back(column(c));
            } else if (tag == u"totals") {
                for (const QDomElement& t : children(e, QStringLiteral("total"))) def.totals.push_back(total(t));
            } else if (tag == u"labels" && allowSubreports) {
                // The layout reader knows nothing of this file, so its complaints come back
                // through the callback and are reported with the line of the labels element.
                def.labels = readReportLabelLayout(e, [&](const QString& what) { fail(e, what); });
            } else if (tag == u"links" && !allowSubreports) {
                // Read with the subreport that holds it.
            } else if (tag == u"subreport" && allowSubreports) {
                // Name and links belong to the place in the main report and are read here; the
                // rest of the element is read below as a definition of its own.
                const QString name = required(e, "name");
                for (const auto& sub : def.subreports)
                    if (sub.name.compare(name, Qt::CaseInsensitive) == 0)
                        fail(e, QStringLiteral("the subreport %1 is declared twice").arg(name));
                ReportSubreport sub{name, nullptr, {}};
                const QDomElement links = e.firstChildElement(QStringLiteral("links"));
                for (const QDomElement& l : links.isNull() ? std::vector<QDomElement>() : children(links, QStringLiteral("link")))
                    sub.links.emplace_back(required(l, "field"), required(l, "mainField"));
                // Passing false keeps the nesting to one level: inside a subreport, a further
                // subreport or a labels element falls through to the refusal below, while links is
                // accepted and left alone.
                sub.definition = std::make_shared<ReportDefinition>(definition(e, false));
                def.subreports.push_back(std::move(sub));
            } else {
                fail(e, QStringLiteral("<%1> does not belong in <%2>").arg(tag, element.tagName()));
            }
        }
        // Checked only after the loop, as the order of elements is free. A subreport needs its own
        // query and columns too, and an empty columns element counts as none.
        if (def.query.isEmpty()) fail(element, QStringLiteral("the report has no <query>"));
        if (def.columns.empty()) fail(element, QStringLiteral("the report has no <columns>"));
        return def;
    }
};

QString reportFileSizeLimitText() {
    return QStringLiteral("the file is larger than %1 KB.").arg(ReportDefinition::kMaxFileSize / 1024);
}

// Refuses elements nested too deep, or too many attributes on one, before the
// document parser sees the text.
void checkReportNesting(const QByteArray& xml, const QString& origin) {
    // An empty answer means the structure is accepted; otherwise the answer is the reason shown to
    // the user.
    if (const QString why = XmlStructureRefusal(xml, ReportDefinition::kMaxNesting); !why.isEmpty())
        raiseDefinitionError(origin, why);
}

// A definition is data: a document type (and with it every entity it could
// declare) is refused before the document parser could expand it.
void refuseDocumentType(const QByteArray& xml, const QString& origin) {
    // XML allows a document type only before the root element, so reading can stop at the first
    // start tag. The XML declaration and comments ahead of it are passed over.
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference)
            raiseDefinitionError(origin,
                                 QStringLiteral("it declares a document type or entities, which report files never hold."));
        // Whatever else is wrong, the document parser tells below.
        if (token == QXmlStreamReader::Invalid || token == QXmlStreamReader::StartElement) return;
    }
}

} // namespace

ReportDefinition ReportDefinition::load(const QString& path) {
    QFile file(path);
    if (!file.exists()) raiseDefinitionError(path, QStringLiteral("the file does not exist."));
    if (!file.open(QIODevice::ReadOnly)) raiseDefinitionError(path, file.errorString() + u'.');
    // Tested before reading, so that an oversized file is never brought into memory.
    if (file.size() > kMaxFileSize) raiseDefinitionError(path, reportFileSizeLimitText());
    // Read no more than the limit allows, should the file grow meanwhile.
    return parse(file.read(kMaxFileSize + 1), path);
}

ReportDefinition ReportDefinition::parse(const QByteArray& xml, const QString& origin) {
    // Covers text that did not come through load, and also a file that grew after its size was
    // tested: load reads up to one byte over the limit, so such a file is refused here instead of
    // being parsed cut short.
    if (xml.size() > kMaxFileSize) raiseDefinitionError(origin, reportFileSizeLimitText());
    // Both checks must stay ahead of setContent, which builds the whole tree in memory.
    checkReportNesting(xml, origin);
    refuseDocumentType(xml, origin);
    QDomDocument doc;
    QString message;
    int line = 0, column = 0;
    if (!doc.setContent(xml, &message, &line, &column))
        raiseDefinitionError(origin, QStringLiteral("it is not readable XML (%1, line %2).").arg(message).arg(line));
    const QDomElement root = doc.documentElement();
    const ReportDefinitionReader reader{origin};
    if (root.tagName() != u"report") reader.fail(root, QStringLiteral("the root element must be <report>"));
    bool versionOk = false;
    // A report without the attribute counts as version 1. Text such as "two" leaves versionOk
    // false and is refused like a number outside 1 to kVersion.
    const int version = root.attribute(QStringLiteral("version"), QStringLiteral("1")).toInt(&versionOk);
    if (!versionOk || version < 1 || version > kVersion)
        reader.fail(root, QStringLiteral("version %1 is not one this program reads").arg(root.attribute(QStringLiteral("version"))));

    // Only the root may hold subreports and labels. The orientation is read below for the root
    // alone, so a subreport keeps the default.
    ReportDefinition def = reader.definition(root, true);
    const QString orientation = root.attribute(QStringLiteral("orientation"), QStringLiteral("portrait")).toLower();
    if (orientation == u"landscape") def.orientation = Orientation::Landscape;
    else if (orientation != u"portrait") reader.fail(root, QStringLiteral("orientation must be portrait or landscape"));
    return def;
}

// The pointer leads into the formulas list, so adding or removing formulas can invalidate it. It
// is null when no formula has the name.
const ReportFormulaField* ReportDefinition::formulaField(const QString& name) const {
    for (const auto& f : formulas)
        if (f.name.compare(name, Qt::CaseInsensitive) == 0) return &f;
    return nullptr;
}

// The subreport's definition stays owned by this one; callers must not delete it, and must expect
// null for an unknown name.
ReportDefinition* ReportDefinition::subreport(const QString& name) const {
    for (const auto& sub : subreports)
        if (sub.name.compare(name, Qt::CaseInsensitive) == 0) return sub.definition.get();
    return nullptr;
}

ReportFormulaField* ReportDefinition::formulaField(const QString& name) {
    // Without as_const this overload would call itself for ever. Casting const away is allowed
    // because the formula belongs to this object, which is not const here.
    return const_cast<ReportFormulaField*>(std::as_const(*this).formulaField(name));
}

} // namespace tavrel
