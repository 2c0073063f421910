/*
 * Moves a note template between the database and an XML file by way of one shared document. For
 * export, TemplateDBtoXML fills that document from four record sets and ExportTemplateXML writes
 * it out. For import, ImportTemplateXML checks the whole file and only then replaces the document,
 * SetTemplateHeaderXML may change its name and owner, and TemplateHeaderXMLtoDB stores it in one
 * transaction. Tables of columns drive writing, checking and storing alike, so a column added
 * there takes part in all three.
 */
#include "notes/modTemplateExtracts.h"

#include "core/Globals.h"
#include "core/XmlPreScan.h"
#include "core/XmlText.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/VbText.h"
#include "data/DateTimes.h"
#include "data/modDBFunctions.h"
#include "notes/NoteTransaction.h"
#include "notes/modNoteCommands.h"
#include "notes/modNoteTemplates.h"
#include "platform/UiSeam.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace tavrel {

namespace {

const QString kExtractsModule = QStringLiteral("modTemplateExtracts");
const QString kNilAttribute = QStringLiteral("nil");
const QString kNilTrue = QStringLiteral("TRUE");
// A real template file is some hundred KB and five elements deep.
constexpr qint64 kMaxTemplateFileSize = 8 * 1024 * 1024;
constexpr int kMaxTemplateNesting = 16;

// Shared by export and import. An export made between ImportTemplateXML and TemplateHeaderXMLtoDB
// replaces the imported template, and the exported one would then be stored.
QDomDocument gTemplateDoc;

// How a column's text from the file becomes the column's value. Small and
// Whole are the database's 16- and 32-bit whole numbers.
enum class XmlKind { Text, Small, Whole, Boolean, Moment };

// One item of an element. The name serves both as the XML name and as the database column, and it
// goes into the text of the insert, so it has to match the column.
struct XmlColumn {
    const char* name;
    XmlKind kind;
    bool attribute = false;
    bool required = false;   // the write cannot go on without the item
    bool valued = false;     // nor with the item marked nil
};

// What the Template element itself must carry.
const std::vector<XmlColumn> kTemplateColumns{
    {"templatedescription", XmlKind::Text, true, true},
    {"UserID", XmlKind::Text, false, true},
    {"AllUsers", XmlKind::Boolean, false, true, true},
};

// The items of each element in file order; attributes first.
const std::vector<XmlColumn> kLineColumns{
    {"NoteLineCodeID", XmlKind::Text, true},     {"PrintNumber", XmlKind::Boolean, true},
    {"PrintDescriptionFrom", XmlKind::Text},     {"PrintOnNote", XmlKind::Text},
    {"ProblemNumber", XmlKind::Small},           {"ProblemCodeID", XmlKind::Text},
};

const std::vector<XmlColumn> kCommentColumns{
    {"CommentNumber", XmlKind::Whole, true},     {"PlanFlag", XmlKind::Boolean, true},
    {"AutoBuiltFromClinicalData", XmlKind::Boolean, true}, {"DischargeComment", XmlKind::Boolean, true},
    {"PatientNoteComment", XmlKind::Text},       {"LabTypePlanned", XmlKind::Text},
    {"LabPlannedDate", XmlKind::Moment},         {"LabTime", XmlKind::Text},
    {"PlanSectionCommentNumber", XmlKind::Whole},
};

// NoteLineCodeID has to stay first: NoteLineCodeXMLtoDB picks the topic's id by its position in
// the value list.
const std::vector<XmlColumn> kTopicColumns{
    {"NoteLineCodeID", XmlKind::Text, true, true}, {"PrintNumberOnNote", XmlKind::Boolean, true},
    {"PrintOnSignoutSheet", XmlKind::Boolean, true}, {"DischargePlanning", XmlKind::Boolean, true},
    {"NoteLineDescription", XmlKind::Text},      {"RelatedProblemCodeID", XmlKind::Text},
    {"HelpDescription", XmlKind::Text},          {"ClinicalDataRetrieved", XmlKind::Boolean},
    {"GeneralHealth", XmlKind::Small},           {"Perinatal", XmlKind::Small},
    {"FluidNutrition", XmlKind::Small},          {"Respiratory", XmlKind::Small},
    {"Infection", XmlKind::Small},               {"Neurologic", XmlKind::Small},
    {"Cardiovascular", XmlKind::Small},          {"Gastrointestinal", XmlKind::Small},
    {"Genetics", XmlKind::Small},                {"GenitoUrinary", XmlKind::Small},
    {"Hematologic", XmlKind::Small},             {"MetabolicEndocrine", XmlKind::Small},
    {"MusculoSkeletal", XmlKind::Small},         {"PainSedation", XmlKind::Small},
    {"Opthalmology", XmlKind::Small},            {"Surgery", XmlKind::Small},
    {"Studies", XmlKind::Small},                 {"Social", XmlKind::Small},
    {"Dermatologic", XmlKind::Small},            {"SortSeq", XmlKind::Whole},
};

QString columnName(const XmlColumn& c) { return QString::fromLatin1(c.name); }

// ---- writing ---------------------------------------------------------------------------------

QString booleanText(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

// The text form of a value element's value.
QString valueText(const QVariant& value) {
    // Flags are written as words, which booleanOf reads back whatever their case.
    if (value.typeId() == QMetaType::Bool) return booleanText(value.toBool());
    if (value.typeId() == QMetaType::QString) return value.toString();
    return VbText(value);
}

// The attribute text: Null text as empty, a Null number as 0, a Null flag as false.
QString attributeText(const QVariant& value, XmlKind kind) {
    const bool null = !value.isValid() || value.isNull();
    // An attribute has no nil mark to carry a Null, so a Null becomes the kind's plain default
    // here, and importing the file again stores that default instead of Null.
    switch (kind) {
    case XmlKind::Boolean: return booleanText(!null && value.toBool());
    case XmlKind::Small:
    case XmlKind::Whole: return null ? QStringLiteral("0") : QString::number(NullToLong(value));
    default: return null ? QString() : value.toString();
    }
}

// Null and empty text stay apart: Null gives an element marked nil="TRUE", empty text an unmarked
// element with nothing in it. XMLElementToField relies on that mark when reading.
void FieldToXMLElement(QDomElement& parent, Recordset& rs, const QString& column) {
    QDomElement element = gTemplateDoc.createElement(column);
    const QVariant value = rs[column].Value();
    if (!value.isValid() || value.isNull()) element.setAttribute(kNilAttribute, kNilTrue);
    else element.appendChild(gTemplateDoc.createTextNode(valueText(value)));
    parent.appendChild(element);
}

// Elements are appended in table order, which fixes their order in the file. The order of
// attributes is settled later, in writeNode.
void appendItems(QDomElement& element, Recordset& rs, const std::vector<XmlColumn>& columns) {
    for (const XmlColumn& c : columns) {
        if (c.attribute) element.setAttribute(columnName(c), attributeText(rs[columnName(c)].Value(), c.kind));
        else FieldToXMLElement(element, rs, columnName(c));
    }
}

// Attributes are written in the order the format lists them.
int attributeRank(const QString& attribute) {
    static const QStringList order{QStringLiteral("xmlns:dt"),          QStringLiteral("templatedescription"),
                                   QStringLiteral("NoteLineCodeID"),    QStringLiteral("PrintNumber"),
                                   QStringLiteral("CommentNumber"),     QStringLiteral("PlanFlag"),
                                   QStringLiteral("AutoBuiltFromClinicalData"), QStringLiteral("DischargeComment"),
                                   QStringLiteral("PrintNumberOnNote"), QStringLiteral("PrintOnSignoutSheet"),
                                   QStringLiteral("DischargePlanning"), kNilAttribute};
    // The rank is the place in the list, so PrintNumber gets 3. A name that is not listed gets 12,
    // the size of the list, and sorts behind all listed ones.
    const int rank = int(order.indexOf(attribute));
    return rank < 0 ? int(order.size()) : rank;
}

// Writes the node and, for an element, everything below it by calling itself. Node kinds other
// than the three handled here are left out of the file.
void writeNode(QXmlStreamWriter& writer, const QDomNode& node) {
    // The XML declaration is held in the document as a processing instruction, so it comes out
    // through this branch.
    if (node.isProcessingInstruction()) {
        const QDomProcessingInstruction pi = node.toProcessingInstruction();
        writer.writeProcessingInstruction(pi.target(), pi.data());
    } else if (node.isText()) {
        WriteXmlText(writer, node.nodeValue());
    } else if (node.isElement()) {
        const QDomElement element = node.toElement();
        writer.writeStartElement(element.tagName());
        // The attribute map promises no order, so the attributes are copied out and sorted. Equal
        // ranks mean unlisted names, and those are ordered by name, which gives the same file for
        // the same content.
        const QDomNamedNodeMap map = element.attributes();
        std::vector<QDomAttr> attributes;
        for (int i = 0; i < map.count(); ++i) attributes.push_back(map.item(i).toAttr());
        std::stable_sort(attributes.begin(), attributes.end(), [](const QDomAttr& a, const QDomAttr& b) {
            const int ra = attributeRank(a.name()), rb = attributeRank(b.name());
            return ra != rb ? ra < rb : a.name() < b.name();
        });
        for (const QDomAttr& a : attributes) writer.writeAttribute(a.name(), XmlCarriableText(a.value()));
        for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) writeNode(writer, child);
        writer.writeEndElement();
    }
}

// The document as the file holds it: UTF-8, no white space between elements.
QByteArray documentBytes() {
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    writer.setAutoFormatting(false);
    // Walks the top-level nodes, so the declaration is written as well as the Root element.
    for (QDomNode node = gTemplateDoc.firstChild(); !node.isNull(); node = node.nextSibling()) writeNode(writer, node);
    return bytes;
}

// ---- reading ---------------------------------------------------------------------------------

// Reads the text into a document, keeping every text as it stands (blanks-only
// texts included). A DTD or an entity reference is refused: the file is data.
bool loadDocument(const QByteArray& bytes, QDomDocument& doc) {
    QXmlStreamReader reader(bytes);
    // With namespace processing off, xmlns:dt arrives as an ordinary attribute under its full name
    // and is kept in the document, where attributeRank knows it by that name.
    reader.setNamespaceProcessing(false);
    doc = QDomDocument();
    // The elements not yet closed, innermost last. A QDomElement is a handle on a shared node, so
    // appending to the copy held here changes the document itself.
    std::vector<QDomElement> open;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
        // Predefined entities such as &amp; are not affected: the reader resolves them and
        // delivers them as characters.
        case QXmlStreamReader::EntityReference: return false;
        case QXmlStreamReader::StartElement: {
            QDomElement element = doc.createElement(reader.qualifiedName().toString());
            for (const QXmlStreamAttribute& a : reader.attributes())
                element.setAttribute(a.qualifiedName().toString(), a.value().toString());
            // The first element has no open parent and becomes the document element.
            if (open.empty()) doc.appendChild(element);
            else open.back().appendChild(element);
            open.push_back(element);
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!open.empty()) open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            // Text can arrive in several pieces, each becoming a node of its own; text() joins
            // them again when the value is read.
            if (!open.empty()) open.back().appendChild(doc.createTextNode(reader.text().toString()));
            break;
        case QXmlStreamReader::Invalid: return false;
        default: break;
        }
    }
    // The loop also ends on an error, so reaching this line does not yet mean that the text was
    // well formed.
    return !reader.hasError() && !doc.documentElement().isNull();
}

// The first element of that name anywhere below the parent.
QDomElement firstElement(const QDomNode& parent, const QString& tag) {
    // Document and element each have a lookup of their own, hence the two branches. When nothing
    // matches, item(0) is a null node and the result a null element, which callers test for.
    if (parent.isDocument()) return parent.toDocument().elementsByTagName(tag).item(0).toElement();
    return parent.toElement().elementsByTagName(tag).item(0).toElement();
}

// Looked up afresh on each call, so it follows gTemplateDoc when an import or export has replaced
// the document.
QDomElement templateElement() { return firstElement(firstElement(gTemplateDoc, QStringLiteral("Root")), QStringLiteral("Template")); }

// The text a column gets from the element: an attribute's text, or the first
// value element of that name below it; Null when absent or marked nil.
QVariant XMLElementToField(const QDomElement& element, const XmlColumn& c) {
    // A missing attribute is Null, while one that is present but empty is empty text. The
    // difference decides whether valueRefusal looks at its kind at all.
    if (c.attribute)
        return element.hasAttribute(columnName(c)) ? QVariant(element.attribute(columnName(c))) : QVariant();
    // A value element is a child of its element; looking no deeper keeps reading in proportion to the file.
    const QDomElement value = element.firstChildElement(columnName(c));
    if (value.isNull()) return {};
    if (value.attribute(kNilAttribute).compare(kNilTrue, Qt::CaseInsensitive) == 0) return {};
    return value.text();
}

[[noreturn]] void typeMismatch() { raiseError(err::TypeMismatch, kExtractsModule); }

// "M/d/yyyy[ h:mm[:ss] AM]", a time alone, or ISO; no value for any other text.
std::optional<QDateTime> momentOf(const QString& text) {
    // ISO text is tried first. The pattern then takes the month in group 1, the day in 2, the year
    // in 3, hour, minute and second in 4 to 6, and AM or PM in 7.
    const QString t = text.trimmed();
    if (QDateTime iso = parseIsoDateTime(t); iso.isValid()) return iso;
    static const QRegularExpression general(QStringLiteral(
        R"(^(?:(\d{1,2})/(\d{1,2})/(\d{4}))?\s*(?:(\d{1,2}):(\d{2})(?::(\d{2}))?\s*([AaPp][Mm])?)?$)"));
    const QRegularExpressionMatch m = general.match(t);
    // Both halves of the pattern are optional, so it matches an empty text too; that case is ruled
    // out here.
    if (t.isEmpty() || !m.hasMatch()) return std::nullopt;
    // A time without a date is placed on zeroDate().
    QDate date = zeroDate();
    if (m.hasCaptured(3)) date = QDate(m.captured(3).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
    QTime time(0, 0);
    if (m.hasCaptured(4)) {
        int hour = m.captured(4).toInt();
        const QString half = m.captured(7).toUpper();
        // Turns the 12-hour clock into 24 hours: 1:30 PM becomes 13:30, 12:05 AM becomes 0:05 and
        // 12:05 PM stays as it is. Without AM or PM the hour is taken as written, so 14:20 is
        // accepted.
        if (half == QLatin1String("PM") && hour < 12) hour += 12;
        if (half == QLatin1String("AM") && hour == 12) hour = 0;
        time = QTime(hour, m.captured(5).toInt(), m.hasCaptured(6) ? m.captured(6).toInt() : 0);
    }
    // The pattern checks digits, not the calendar: 2/30/2024 and 25:00 match it and are turned
    // down here.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return makeDateTime(date, time);
}

// "True" or "False" in any case, or a whole number (0 is false).
std::optional<bool> booleanOf(const QString& text) {
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
    bool ok = false;
    // Any number but 0 counts as true, so both 1 and -1 do.
    const long long number = t.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return number != 0;
}

// The range of the database column a whole number goes into.
std::pair<qlonglong, qlonglong> wholeRange(XmlKind kind) {
    if (kind == XmlKind::Small)
        return {std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()};
    return {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
}

// The column's value of the text, or no value when the text is not of its
// kind or beyond its column's range.
std::optional<QVariant> parsedValue(const QString& t, XmlKind kind) {
    // Used for checking the file and again for storing it, so a text that passed the check is
    // converted by the same rules. Text is taken as it stands; the other kinds ignore blanks at
    // either end.
    switch (kind) {
    case XmlKind::Text: return QVariant(t);
    case XmlKind::Boolean:
        if (const std::optional<bool> b = booleanOf(t)) return QVariant(*b);
        return std::nullopt;
    case XmlKind::Small:
    case XmlKind::Whole: {
        bool ok = false;
        const qlonglong value = t.trimmed().toLongLong(&ok);
        const auto [low, high] = wholeRange(kind);
        // The range is tested on the 64-bit value, before the cast to int could cut anything off.
        // For Small, 32767 passes and 32768 does not.
        if (!ok || value < low || value > high) return std::nullopt;
        return QVariant(int(value));
    }
    case XmlKind::Moment:
        if (const std::optional<QDateTime> m = momentOf(t)) return QVariant(*m);
        return std::nullopt;
    }
    return std::nullopt;
}

// Null passes through as Null, whatever the kind. Text that its kind cannot take raises the type
// mismatch error.
QVariant typedValue(const QVariant& text, XmlKind kind) {
    if (!text.isValid() || text.isNull()) return {};
    const std::optional<QVariant> value = parsedValue(text.toString(), kind);
    if (!value) typeMismatch();
    return *value;
}

// Why the column cannot take the text, to end "..., which is".
QString notOfKind(XmlKind kind, const QString& text) {
    switch (kind) {
    case XmlKind::Boolean: return QStringLiteral("not True or False");
    case XmlKind::Small:
    case XmlKind::Whole: {
        // Tells a wrong text from a number that is too large: for a Small column "abc" is not a
        // whole number, while "99999" has the right form and is reported as not between -32768 and
        // 32767.
        static const QRegularExpression digits(QStringLiteral(R"(^\s*[+-]?\d+\s*$)"));
        if (!digits.match(text).hasMatch()) return QStringLiteral("not a whole number");
        const auto [low, high] = wholeRange(kind);
        return QStringLiteral("not between %1 and %2").arg(low).arg(high);
    }
    case XmlKind::Moment: return QStringLiteral("not a date");
    case XmlKind::Text: break;
    }
    return QStringLiteral("not a text");
}

// Asks only whether the item is there. An element marked nil counts as present, unlike in
// XMLElementToField, which reads it as Null.
bool hasItem(const QDomElement& element, const XmlColumn& c) {
    return c.attribute ? element.hasAttribute(columnName(c)) : !element.firstChildElement(columnName(c)).isNull();
}

// The first item of the element that is missing or that its column cannot
// take, as the end of the sentence that refuses the file; empty when every
// item can be taken.
QString valueRefusal(const QDomElement& element, const std::vector<XmlColumn>& columns) {
    for (const XmlColumn& c : columns) {
        const QString item = QStringLiteral("the %1 %2 of a %3")
                                 .arg(c.attribute ? QStringLiteral("attribute") : QStringLiteral("element"),
                                      columnName(c), element.tagName());
        // Required and valued are separate demands. UserID must be present but may be nil, and
        // AllUsers must also hold a value.
        if (c.required && !hasItem(element, c)) return item + QStringLiteral(" is missing.");
        const QVariant text = XMLElementToField(element, c);
        if (text.isNull()) {
            if (c.valued) return item + QStringLiteral(" holds no value.");
            // An optional item that is absent or nil is accepted and will be stored as Null.
            continue;
        }
        if (parsedValue(text.toString(), c.kind)) continue;
        QString shown = text.toString();
        // Only the text shown in the message is cut to 40 characters; the reason is worked out
        // from the whole text.
        if (shown.size() > 40) shown = shown.left(40) + QStringLiteral("...");
        // The result reads, for example: the element ProblemNumber of a TemplateLine holds "abc",
        // which is not a whole number.
        return item + QStringLiteral(" holds \"%1\", which is %2.").arg(shown, notOfKind(c.kind, text.toString()));
    }
    return {};
}

// ---- storing ---------------------------------------------------------------------------------

Connection& db() { return DE1().CNN1; }

// Ends the write; the transaction rolls back, and only then is the user told
// why, so no row stays held while the box is up.
struct ImportAbandoned {
    // The message to show once the stack has unwound.
    QString why;
};

// Inserts the row under key, raising the key after each taken one (100 times at most).
void insertKeyed(const QString& table, const QString& keyColumn, std::int32_t& key, QStringList columns,
                 QVariantList values) {
    // Both lists are copies, so the caller's stay as they were. The key goes to the front of each,
    // which is why a retry can replace it as values[0].
    columns.prepend(keyColumn);
    values.prepend(key);
    QStringList marks;
    // Builds $1, $2, $3 and so on, one mark for each column including the key.
    for (int i = 1; i <= columns.size(); ++i) marks << QStringLiteral("$%1").arg(i);
    // Table and column names become part of the statement and only the values are bound, so the
    // names have to come from this program and not from the file.
    const QString sql =
        QStringLiteral("insert into %1 (%2) values (%3)").arg(table, columns.join(u','), marks.join(u','));
    for (int retries = 0;;) {
        try {
            db().Execute(sql, values);
            return;
        } catch (const RuntimeError& e) {
            if (!isDuplicateKeyError(e)) throw;
            // Thrown instead of returned, so that it leaves every level of the import at once and
            // passes the transaction on its way out.
            if (++retries > kTemplateKeyRetries) throw ImportAbandoned{TemplateRetryLimitMessage()};
            // Sets the value for the next try and the caller's key together. The caller uses that
            // key for the rows that hang on this one.
            values[0] = key = NextTemplateKey(table, keyColumn);
        }
    }
}

// Appends to both lists in step, behind whatever the caller put there, so each name keeps the same
// position as its value.
void columnsOf(const QDomElement& element, const std::vector<XmlColumn>& columns, QStringList& names,
               QVariantList& values) {
    for (const XmlColumn& c : columns) {
        names << columnName(c);
        values << typedValue(XMLElementToField(element, c), c.kind);
    }
}

// The child elements of that name, in document order.
std::vector<QDomElement> childElements(const QDomElement& parent, const QString& tag) {
    // Looks at direct children only, so a comment is found under its own line and not from the
    // template.
    std::vector<QDomElement> found;
    for (QDomElement e = parent.firstChildElement(tag); !e.isNull(); e = e.nextSiblingElement(tag)) found.push_back(e);
    return found;
}

// Why the template's values cannot all be stored, or empty when they can.
QString templateValueRefusal(const QDomElement& templ) {
    // Follows the order template, lines with their comments, then topics, and stops at the first
    // reason found. It has to cover the same elements that TemplateHeaderXMLtoDB stores.
    if (QString why = valueRefusal(templ, kTemplateColumns); !why.isEmpty()) return why;
    for (const QDomElement& line : childElements(templ, QStringLiteral("TemplateLine"))) {
        if (QString why = valueRefusal(line, kLineColumns); !why.isEmpty()) return why;
        for (const QDomElement& comment : childElements(line, QStringLiteral("TemplateLineComment")))
            if (QString why = valueRefusal(comment, kCommentColumns); !why.isEmpty()) return why;
    }
    for (const QDomElement& topic : childElements(templ, QStringLiteral("NoteLineCode")))
        if (QString why = valueRefusal(topic, kTopicColumns); !why.isEmpty()) return why;
    return {};
}

void TemplateLineCommentXMLtoDB(std::int32_t templateID, std::int32_t templateLineID, const QDomElement& comment,
                                const QDateTime& now) {
    QStringList names{QStringLiteral("TemplateLineID"), QStringLiteral("TemplateID"), QStringLiteral("OrgID"),
                      QStringLiteral("UpdatedBy"), QStringLiteral("UpdatedOn")};
    // Keys, organisation, user and time come from the running program; the file supplies only the
    // columns of kCommentColumns.
    QVariantList values{templateLineID, templateID, gOrgID, gUserID, now};
    columnsOf(comment, kCommentColumns, names, values);
    std::int32_t key = NextTemplateKey(QStringLiteral("NoteTemplateLineComments"), QStringLiteral("TemplateLineCommentsID"));
    insertKeyed(QStringLiteral("NoteTemplateLineComments"), QStringLiteral("TemplateLineCommentsID"), key, names, values);
}

void TemplateLineXMLtoDB(std::int32_t templateID, const QDomElement& line, const QDateTime& now) {
    QStringList names{QStringLiteral("TemplateID"), QStringLiteral("UpdatedBy"), QStringLiteral("UpdatedOn")};
    QVariantList values{templateID, gUserID, now};
    // ProblemNumber is stored as the file gives it, with no renumbering, so the imported lines
    // keep their order.
    columnsOf(line, kLineColumns, names, values);
    std::int32_t key = NextTemplateKey(QStringLiteral("NoteTemplateLines"), QStringLiteral("TemplateLineID"));
    // The line is stored before its comments, so they carry its final key.
    insertKeyed(QStringLiteral("NoteTemplateLines"), QStringLiteral("TemplateLineID"), key, names, values);
    for (const QDomElement& comment : childElements(line, QStringLiteral("TemplateLineComment")))
        TemplateLineCommentXMLtoDB(templateID, key, comment, now);
}

void NoteLineCodeXMLtoDB(const QDomElement& topic, const QDateTime& now) {
    QStringList names{QStringLiteral("UpdatedBy"), QStringLiteral("UpdatedOn")};
    QVariantList values{gUserID, now};
    columnsOf(topic, kTopicColumns, names, values);
    // The topic's id comes from the file and is its key, so the insert is made directly instead of
    // through insertKeyed, which would draw a new key.
    QStringList marks;
    for (int i = 1; i <= names.size(); ++i) marks << QStringLiteral("$%1").arg(i);
    try {
        db().Execute(QStringLiteral("insert into NoteLineCodes (%1) values (%2)").arg(names.join(u','), marks.join(u',')),
                     values);
    } catch (const RuntimeError& e) {
        if (isDuplicateKeyError(e)) return;   // the installation has the topic already: left as it is
        throw;
    }
    // Positions 0 and 1 are UpdatedBy and UpdatedOn, so position 2 is the first entry of
    // kTopicColumns, NoteLineCodeID.
    const QVariant code = values[2];
    // Reached only for a topic that was just added. It authorises the topic for gOrgID with one
    // row for each staff type.
    try {
        db().Execute(QStringLiteral("INSERT INTO OutlineTopicJobCategories "
                                    "(OrgID, NoteLineCodeID, StaffTypeID, TopicAuthorized, UpdatedBy, UpdatedOn) "
                                    "SELECT $1, $2, StaffTypeID, 1, $3, dbo.CVTGetDate() FROM StaffTypes"),
                     {gOrgID, code, gUserID});
    } catch (const RuntimeError& e) {
        // Rows that exist already are left alone. The insert is a single statement, so a duplicate
        // means that none of its rows were added.
        if (!isDuplicateKeyError(e)) throw;
    }
}

} // namespace

// Gives out the shared document itself, not a copy, so what a caller changes in it is what gets
// exported or stored.
QDomDocument& TemplateDocument() { return gTemplateDoc; }

// Accepts what booleanOf accepts; any other text, an empty one included, raises the type mismatch
// error.
bool XmlBoolean(const QString& text) {
    const std::optional<bool> value = booleanOf(text);
    if (!value) typeMismatch();
    return *value;
}

bool TemplateDBtoXML(std::int32_t templateID) {
    Recordset header;
    OpenWork(header, QStringLiteral("Select * from NoteTemplateHeaders WHERE TemplateID = $1"), {templateID});
    // Leaves before the shared document is touched, so an unknown template keeps the previous
    // content in place.
    if (header.eof()) return false;
    Recordset lines;
    OpenWork(lines, QStringLiteral("Select * from NoteTemplateLines WHERE TemplateID = $1 "
                                   "order by ProblemNumber, TemplateLineID"),
             {templateID});
    Recordset comments;
    // Reads the comments of all lines at once; the loop over the lines picks out those that belong
    // to each.
    OpenWork(comments, QStringLiteral("Select * from NoteTemplateLineComments WHERE TemplateID = $1 "
                                      "order by TemplateLineID, CommentNumber, TemplateLineCommentsID"),
             {templateID});
    Recordset topics;
    // The condition on TemplateID limits the topics to those the template's lines use, and
    // DISTINCT lists a topic once when several lines share it.
    OpenWork(topics, QStringLiteral("SELECT DISTINCT NoteLineCodes.* from NoteLineCodes "
                                    "LEFT JOIN NoteTemplateLines ON NoteTemplateLines.NoteLineCodeID = "
                                    "NoteLineCodes.NoteLineCodeID WHERE TemplateID = $1 order by NoteLineCodeID"),
             {templateID});

    gTemplateDoc = QDomDocument();
    gTemplateDoc.appendChild(gTemplateDoc.createProcessingInstruction(QStringLiteral("xml"), QStringLiteral("version='1.0'")));
    QDomElement root = gTemplateDoc.createElement(QStringLiteral("Root"));
    root.setAttribute(QStringLiteral("xmlns:dt"), QStringLiteral("urn:schemas-microsoft-com:datatypes"));
    gTemplateDoc.appendChild(root);
    QDomElement templ = gTemplateDoc.createElement(QStringLiteral("Template"));
    // The element can be appended first and filled afterwards, because the variable and the
    // document refer to the same node.
    root.appendChild(templ);
    templ.setAttribute(QStringLiteral("templatedescription"),
                       attributeText(header[QStringLiteral("TemplateDescription")].Value(), XmlKind::Text));
    FieldToXMLElement(templ, header, QStringLiteral("UserID"));
    // AllUsers is kept as a number; the file carries it as a flag.
    QDomElement allUsers = gTemplateDoc.createElement(QStringLiteral("AllUsers"));
    const QVariant all = header[QStringLiteral("AllUsers")].Value();
    // Null is kept as a nil mark here, unlike in an attribute. A stored -1 becomes "True" and 0
    // becomes "False".
    if (all.isNull()) allUsers.setAttribute(kNilAttribute, kNilTrue);
    else allUsers.appendChild(gTemplateDoc.createTextNode(booleanText(NullToLong(all) != 0)));
    templ.appendChild(allUsers);

    for (; !lines.eof(); lines.MoveNext()) {
        QDomElement line = gTemplateDoc.createElement(QStringLiteral("TemplateLine"));
        templ.appendChild(line);
        appendItems(line, lines, kLineColumns);
        const int lineKey = lines[QStringLiteral("TemplateLineID")].toInt();
        // Starts again from the first comment for every line, so the comments are scanned once per
        // line. The order of the query keeps them by CommentNumber within the line.
        for (comments.MoveFirst(); !comments.eof(); comments.MoveNext()) {
            if (comments[QStringLiteral("TemplateLineID")].isNull() || comments[QStringLiteral("TemplateLineID")].toInt() != lineKey)
                continue;
            QDomElement comment = gTemplateDoc.createElement(QStringLiteral("TemplateLineComment"));
            line.appendChild(comment);
            appendItems(comment, comments, kCommentColumns);
        }
    }
    for (; !topics.eof(); topics.MoveNext()) {
        QDomElement topic = gTemplateDoc.createElement(QStringLiteral("NoteLineCode"));
        templ.appendChild(topic);
        appendItems(topic, topics, kTopicColumns);
    }
    return true;
}

bool ExportTemplateXML(std::int32_t templateID, const QString& filePath) {
    // Turns true only after the last byte has been flushed, so each early way out reports that
    // nothing was exported.
    bool written = false;
    RunGuarded(kExtractsModule, QStringLiteral("ExportTemplateXML"), [&] {
        if (!TemplateDBtoXML(templateID)) return;
        const QFileInfo info(filePath);
        QFile file(filePath);
        // A file whose owner may not write it is read-only, whoever runs the export.
        const bool readOnly = info.exists() && !(info.permissions() & QFile::WriteOwner);
        if (readOnly || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            // Missing rights get a message the user can act on; other failures to open are raised
            // as an error with the system's own text.
            if (readOnly || file.error() == QFileDevice::PermissionsError) {
                MsgBox(QStringLiteral("The file (") + filePath + QStringLiteral(") could not be written to.") +
                           QStringLiteral("\r\n") +
                           QStringLiteral("This usually occurs when you do not have access to file/folder or the file you "
                                          "are attempting to overwrite is in Read Only mode.  Please contact your network "
                                          "administrator for assistance."),
                       vbOKOnly);
                return;
            }
            throw RuntimeError(75, file.errorString(), kExtractsModule);
        }
        const QByteArray text = documentBytes();
        // A write may only fill a buffer, so the flush belongs to the test: a full disk may not
        // show before it.
        if (file.write(text) != text.size() || !file.flush()) throw RuntimeError(75, file.errorString(), kExtractsModule);
        written = true;
    });
    return written;
}

bool ImportTemplateXML(const QString& filePath, QString& templateName, bool& allUsers) {
    // The shared document, the name and the flag are set together at the very end. A file refused
    // anywhere before that leaves them as they were.
    bool loaded = false;
    RunGuarded(kExtractsModule, QStringLiteral("ImportTemplateXML"), [&] {
        auto refuse = [&](const QString& why) {
            MsgBox(QStringLiteral("The template file ") + filePath + QStringLiteral(" cannot be imported: ") + why);
        };
        QFile file(filePath);
        if (!file.open(QIODevice::ReadOnly)) {
            MsgBox(QStringLiteral("Unable to open the template file ") + filePath);
            return;
        }
        // Size and shape are checked before any parser sees the file.
        const QByteArray bytes = file.read(kMaxTemplateFileSize + 1);
        // One byte more than the limit is asked for, so a file of exactly 8388608 bytes passes,
        // and a longer one is recognised without being read whole.
        if (bytes.size() > kMaxTemplateFileSize) {
            refuse(QStringLiteral("it is larger than %1 KB.").arg(kMaxTemplateFileSize / 1024));
            return;
        }
        // Runs on the raw bytes, so a file nested too deeply is refused before the document is
        // built from it.
        if (const QString why = XmlStructureRefusal(bytes, kMaxTemplateNesting); !why.isEmpty()) {
            refuse(why);
            return;
        }
        // A local document, so a file that fails halfway does not disturb the shared one.
        QDomDocument doc;
        if (!loadDocument(bytes, doc)) {
            MsgBox(QStringLiteral("Unable to open the template file ") + filePath);
            return;
        }
        const QDomElement root = firstElement(doc, QStringLiteral("Root"));
        if (root.isNull()) {
            MsgBox(QStringLiteral("Unable find the Root element in the xml file ") + filePath);
            return;
        }
        const QDomElement templ = firstElement(root, QStringLiteral("Template"));
        if (templ.isNull()) {
            MsgBox(QStringLiteral("Unable find the Template element in the xml file ") + filePath);
            return;
        }
        // Topic ids travel into the database as they stand; an apostrophe in one is refused.
        for (const char* tag : {"TemplateLine", "NoteLineCode"})
            for (const QDomElement& e : childElements(templ, QString::fromLatin1(tag)))
                if (e.attribute(QStringLiteral("NoteLineCodeID")).contains(u'\'')) {
                    MsgBox(QStringLiteral("Unable to open the template file ") + filePath);
                    return;
                }
        // Every item is read now, so that the write never meets one missing or one it cannot store.
        if (const QString why = templateValueRefusal(templ); !why.isEmpty()) {
            refuse(why);
            return;
        }
        // The check above has made sure that AllUsers is present and readable as a flag, so the
        // conversion has a value to work on.
        const bool allFlag = XmlBoolean(templ.firstChildElement(QStringLiteral("AllUsers")).text());
        gTemplateDoc = doc;
        templateName = templ.attribute(QStringLiteral("templatedescription"));
        allUsers = allFlag;
        loaded = true;
    });
    return loaded;
}

// Puts the chosen name and owner into the loaded document. It has to run after ImportTemplateXML
// and before TemplateHeaderXMLtoDB, which stores what it finds there.
void SetTemplateHeaderXML(const QString& templateName, bool allUsers, const QString& userID) {
    QDomElement templ = templateElement();
    if (templ.isNull()) raiseError(err::ObjectVariableNotSet, kExtractsModule);
    templ.setAttribute(QStringLiteral("templatedescription"), templateName);
    auto setText = [&](const QString& tag, const QString& text) {
        QDomElement element = templ.firstChildElement(tag);
        // UserID and AllUsers are expected in the document; a missing one raises an error and is
        // not created.
        if (element.isNull()) raiseError(err::ObjectVariableNotSet, kExtractsModule);
        while (element.hasChildNodes()) element.removeChild(element.firstChild());
        element.appendChild(gTemplateDoc.createTextNode(text));
        // The chosen owner is a value: a nil mark from the file must not turn it into Null.
        element.removeAttribute(kNilAttribute);
    };
    // A template for all users gets an empty owner and not Null, because TemplateHeaderXMLtoDB
    // replaces a Null UserID with gUserID.
    setText(QStringLiteral("UserID"), allUsers ? QString() : userID);
    setText(QStringLiteral("AllUsers"), allUsers ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
}

// Looks at the templates of every user, unlike UserTemplateNameExists, which is limited to those
// of gUserID. An empty name is answered without a query.
bool TemplateExist(const QString& templateName) {
    if (templateName.isEmpty()) return false;
    bool exists = false;
    RunGuarded(kExtractsModule, QStringLiteral("TemplateExist"), [&] {
        exists = db().exec(QStringLiteral("select TemplateID from NoteTemplateHeaders WHERE TemplateDescription = $1"),
                           {templateName})
                     .rows() > 0;
    });
    return exists;
}

bool TemplateHeaderXMLtoDB() {
    // Declared outside the try block so that the error report can name the step that was running.
    QString procedure = QStringLiteral("TemplateHeaderXMLtoDB");
    try {
        // Lives inside the try block, so it is gone before a handler below opens a message box.
        NoteTransaction transaction;
        const QDomElement templ = templateElement();
        if (templ.isNull()) raiseError(err::ObjectVariableNotSet, kExtractsModule);
        // One time is used for the header, the lines, the comments and the topics.
        const QDateTime now = GetServerDateTime();
        const QVariant userID = XMLElementToField(templ, {"UserID", XmlKind::Text});
        const QVariant all = XMLElementToField(templ, {"AllUsers", XmlKind::Boolean});
        // The column holds -1 for true and 0 for false, as in CreateTemplateHeader; a Null flag
        // stays Null.
        const QVariant allUsers = all.isNull() ? QVariant() : QVariant(XmlBoolean(all.toString()) ? -1 : 0);
        // The header is stored first, so its lines and comments carry its final key.
        std::int32_t templateID = NextTemplateKey(QStringLiteral("NoteTemplateHeaders"), QStringLiteral("TemplateID"));
        // Changes templateID if the drawn key was taken, so the lines below have to use it only
        // after this call. A Null owner becomes gUserID.
        insertKeyed(QStringLiteral("NoteTemplateHeaders"), QStringLiteral("TemplateID"), templateID,
                    {QStringLiteral("TemplateDescription"), QStringLiteral("UserID"), QStringLiteral("AllUsers"),
                     QStringLiteral("UpdatedBy"), QStringLiteral("UpdatedOn")},
                    {templ.attribute(QStringLiteral("templatedescription")), userID.isNull() ? QVariant(gUserID) : userID,
                     allUsers, gUserID, now});
        procedure = QStringLiteral("TemplateLineXMLtoDB");
        for (const QDomElement& line : childElements(templ, QStringLiteral("TemplateLine")))
            TemplateLineXMLtoDB(templateID, line, now);
        procedure = QStringLiteral("NoteLineCodeXMLtoDB");
        for (const QDomElement& topic : childElements(templ, QStringLiteral("NoteLineCode"))) NoteLineCodeXMLtoDB(topic, now);
        transaction.commit();
        return true;
    } catch (const ImportAbandoned& stop) {
        MsgBox(stop.why, vbOKOnly, QStringLiteral("Error Message"));
        return false;
    } catch (const RuntimeError& e) {
        // A conflict with another user gets its own message; other database errors go to the
        // general report with the name of the step.
        if (isConcurrencyError(e)) {
            MsgBox(TemplateConflictUpdateMessage(), vbOKOnly, QStringLiteral("Error Message"));
            return false;
        }
        ShowCriticalError(e, kExtractsModule, procedure);
    }
}

} // namespace tavrel
