/*
 * Turns a note's outline into output lines and starts the making of whole documents.
 * Output_NoteContent fetches the outline from Generate_NoteContent, puts its lines in document
 * order and passes each to Output_Line, which picks the writer for the output kind; the interface,
 * tree and text writers wrap their text with Split_Long_Line. The report and document-line writers
 * also read the current note from the shared DE1 record set "PatientNotes", so that must be loaded
 * before they run. Make_One_Note and Make_One_Flowsheet run a complete document through
 * GenerateNotes or the interop host, and GetLastInterfaceIDAndIncrement reserves ids by inserting
 * them.
 */
#include "outbound/modDocuments.h"

#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "core/QXLICLInterop.h"
#include "core/StringBuilder.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"
#include "outbound/GenerateNotes.h"
#include "outbound/modFormatNotes.h"
#include "platform/UiSeam.h"

#include <QGuiApplication>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QRegularExpression>
#include <algorithm>

namespace tavrel {

namespace {

const QString kModule = QStringLiteral("modDocuments");
const QString kCrLf = QStringLiteral("\r\n");

// A negative count gives an empty string, so an indent computed from a level below 3 does no harm
// here.
QString blanks(std::int32_t count) { return QString(std::max(count, 0), u' '); }

QString withoutTrailingBlanks(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == u' ') --end;
    return text.left(end);
}

std::int32_t settingNumber(const char* key, std::int32_t) { return ConfigItemNumber(QString::fromLatin1(key)); }

// The hourglass while a document is made.
class WaitCursor {
public:
    // The constructor and destructor form a pair, so every return or exception in the scope takes
    // the hourglass off again. Without a GUI application there is no cursor to set, hence the test
    // in both.
    WaitCursor() {
        if (qGuiApp) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor() {
        if (qGuiApp) QGuiApplication::restoreOverrideCursor();
    }
    // A copy would restore the cursor a second time and so remove an override set by someone else.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Finds a node by the key kept in its UserRole data, walking the whole tree; null when no node has
// it.
QTreeWidgetItem* treeNode(QTreeWidget& tree, const QString& key) {
    for (QTreeWidgetItemIterator it(&tree); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toString() == key) return *it;
    return nullptr;
}

// Adds a node under the parent with the given key, or at the top when that key is empty. Both
// checks come before the item is created, so a duplicate key or an absent parent throws and leaves
// the tree unchanged.
void addTreeNode(QTreeWidget& tree, const QString& parentKey, const QString& key, const QString& text) {
    if (treeNode(tree, key))
        throw RuntimeError(35602, QStringLiteral("Key is not unique in collection"));
    QTreeWidgetItem* item = nullptr;
    if (parentKey.isEmpty()) {
        item = new QTreeWidgetItem(&tree);
    } else {
        QTreeWidgetItem* parent = treeNode(tree, parentKey);
        if (!parent) throw RuntimeError(35601, QStringLiteral("Element not found"));
        item = new QTreeWidgetItem(parent);
    }
    item->setText(0, text);
    item->setData(0, Qt::UserRole, key);
}

// Selects the lines that keep accepts and sorts them by Order; the stable sort leaves lines of
// equal Order as the outline has them. The pointers refer into the outline itself, so they are
// valid only until it is rebuilt or cleared.
std::vector<const NoteOutlineLine*> linesOf(const NoteOutline& outline, auto&& keep) {
    std::vector<const NoteOutlineLine*> lines;
    for (const NoteOutlineLine& line : outline)
        if (keep(line)) lines.push_back(&line);
    std::stable_sort(lines.begin(), lines.end(),
                     [](const NoteOutlineLine* a, const NoteOutlineLine* b) { return a->Order < b->Order; });
    return lines;
}

} // namespace

QStringList Split_Long_Line(const QString& text, std::int32_t width) {
    if (text.isEmpty()) return {QString()};
    // A width below 1 would never move on; such a width wraps at every character.
    width = std::max(width, 1);
    QStringList lines;
    // Every line break counts, CR LF as well as a bare CR or LF; any other
    // control character becomes a blank, so none reaches a document line.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    static const QRegularExpression control(QStringLiteral("[\\x00-\\x09\\x0b\\x0c\\x0e-\\x1f\\x7f]"));
    for (QString whole : text.split(lineBreak)) {
        // Blanking comes before the trim, so a tab at the end of a line is dropped along with the
        // trailing blanks.
        whole.replace(control, QStringLiteral(" "));
        const QString piece = withoutTrailingBlanks(whole);
        const qsizetype n = piece.size();
        if (n <= width) {
            lines << piece;
            continue;
        }
        // Positions count from 1, as the rule is written.
        auto at = [&piece](qsizetype position) { return piece.at(position - 1); };
        qsizetype p = 1;
        while (p <= n) {
            // True when the rest, n - p + 1 characters, fits in one line.
            if (p + width > n) {
                lines << piece.mid(p - 1);
                break;
            }
            // Looks back from the character just after the last one that fits, so a word ending
            // exactly at the width stays whole. With width 5, "aaa bbb ccc" has its blank at b =
            // 4: "aaa" is written and p moves to 5, then b = 8 gives "bbb", and "ccc" is the rest.
            qsizetype b = piece.lastIndexOf(u' ', p + width - 1) + 1;
            if (b < p) b = p;
            // No blank after the start of this line: cut at the full width and go on with the next
            // character.
            if (b == p) {
                lines << piece.mid(p - 1, width);
                p += width;
                continue;
            }
            // Steps back over a run of blanks before the break; the loop after the append skips
            // those behind it, so the next line starts with a word.
            qsizetype end = b - 1;
            while (end > p && at(end) == u' ') --end;
            lines << piece.mid(p - 1, end - p + 1);
            p = b + 1;
            while (p <= n && at(p) == u' ') ++p;
        }
    }
    return lines;
}

// Type 0 lines come first, then each type 1 topic followed by the type 2 and 3 lines whose Parent
// is its ID, then type 4. A type 2 or 3 line whose Parent matches no topic is not written. An
// error part way leaves the lines already written in the target.
void Output_NoteContent(std::int32_t patientNoteId, std::int32_t kind, NoteOutputTarget target, bool refreshUnsigned) {
    const NoteOutline& outline = Generate_NoteContent(patientNoteId, refreshUnsigned);
    try {
        for (const NoteOutlineLine* line : linesOf(outline, [](const NoteOutlineLine& l) { return l.LineType == 0; }))
            Output_Line(*line, kind, target);
        for (const NoteOutlineLine* topic : linesOf(outline, [](const NoteOutlineLine& l) { return l.LineType == 1; })) {
            Output_Line(*topic, kind, target);
            const auto ofTopic = [id = topic->ID](const NoteOutlineLine& l) {
                return (l.LineType == 2 || l.LineType == 3) && l.Parent == id;
            };
            for (const NoteOutlineLine* line : linesOf(outline, ofTopic)) Output_Line(*line, kind, target);
        }
        for (const NoteOutlineLine* line : linesOf(outline, [](const NoteOutlineLine& l) { return l.LineType == 4; }))
            Output_Line(*line, kind, target);
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kModule, QStringLiteral("Output_NoteContent"));
    }
}

// The target must hold the pointer type that belongs to the kind. Otherwise std::get throws
// bad_variant_access, which the RuntimeError handler in Output_NoteContent does not catch.
void Output_Line(const NoteOutlineLine& line, std::int32_t kind, NoteOutputTarget target) {
    const auto level = std::int16_t(line.Level);
    switch (kind) {
    case 0:
        Output_Line_CrystalReport(line.LineText, level, line.LineType, *std::get<Recordset*>(target));
        break;
    case 1:
    case 2:
        Output_Line_Interface(withoutTrailingBlanks(line.LineText), level, line.LineType, target);
        break;
    case 3:
        Output_Line_ProblemTree(line, *std::get<QTreeWidget*>(target));
        break;
    case 4:
        Output_Line_TextView(withoutTrailingBlanks(line.LineText), level, line.LineType,
                             *std::get<StringBuilder*>(target));
        break;
    default:
        break;
    }
}

void Output_Line_CrystalReport(const QString& text, std::int16_t level, std::int32_t lineType, Recordset& target) {
    const QString source = text.isEmpty() ? QStringLiteral(" ") : text;
    Recordset& note = DE1().rs(QStringLiteral("PatientNotes"));
    // Only CR LF splits the text here and nothing is wrapped; every piece becomes a row of its
    // own.
    for (const QString& piece : source.split(kCrLf)) {
        QString style = QStringLiteral("R");
        float size = 8;
        std::int16_t written = level;
        switch (lineType) {
        case 0:
            style = QStringLiteral("B");
            size = 10;
            break;
        case 1:
            // Puts an empty row above the topic by calling itself with type 2, which takes the
            // default branch and so goes no deeper.
            Output_Line_CrystalReport(QStringLiteral(" "), 3, 2, target);
            break;
        case 4:
            // Only the piece with the signature phrase turns italic; other closing pieces stay
            // regular, and all of them are put at level 3.
            if (piece.contains(QLatin1String("SIGNED ELECTRONICALLY ON"))) style = QStringLiteral("I");
            written = 3;
            break;
        default:
            break;
        }
        target.AddNew();
        target[QStringLiteral("CreatedByUserID")] = gUserID;
        target[QStringLiteral("OrgID")] = gOrgID;
        target[QStringLiteral("PatientNoteID")] = note[QStringLiteral("PatientNoteID")].Value();
        target[QStringLiteral("LineText")] = withoutTrailingBlanks(piece);
        target[QStringLiteral("LineLevel")] = written;
        target[QStringLiteral("FontStyle")] = style;
        target[QStringLiteral("FontSize")] = size;
    }
}

void Output_Line_Interface(const QString& text, std::int16_t level, std::int32_t lineType, NoteOutputTarget target) {
    const std::int32_t lineWidth = settingNumber("MDMLineWidth", 80);
    std::int32_t indent = 0;
    QString source = text;
    if (lineType == 1) {
        indent = settingNumber("MDMNoteIndentOutlineTopic", 5);
        // The leading break makes Split_Long_Line return an empty first line, which separates the
        // topic from what precedes it.
        source = kCrLf + text;
    } else if (lineType != 0) {
        // Each level beyond 3 adds four blanks: with a setting of 10, level 5 gives 10 + 2 * 4 =
        // 18. The wrap width below shrinks by the same amount, so indent and text together keep to
        // the line width.
        indent = settingNumber("MDMNoteIndentComment", 10) + (level - 3) * 4;
    }
    const QStringList lines = Split_Long_Line(source, lineType == 0 ? lineWidth : lineWidth - indent);
    // The type of the target, not the kind, decides between preview text and rows. The break goes
    // before a line and only when text is already there, so the preview does not end in one.
    if (StringBuilder* const* preview = std::get_if<StringBuilder*>(&target)) {
        for (const QString& line : lines) {
            if ((*preview)->Length() > 0) (*preview)->Append(kCrLf);
            (*preview)->Append(blanks(indent) + line);
        }
        return;
    }
    Recordset& lineRows = *std::get<Recordset*>(target);
    Recordset& note = DE1().rs(QStringLiteral("PatientNotes"));
    for (const QString& line : lines) {
        lineRows.AddNew();
        lineRows[QStringLiteral("DocumentID")] = note[QStringLiteral("InterfaceID")].Value();
        lineRows[QStringLiteral("Revision")] = note[QStringLiteral("Revision")].Value();
        // Taken from the record set and not from a local counter, because this method runs once
        // per outline line and the numbering must carry on between calls.
        lineRows[QStringLiteral("SortOrder")] = std::int32_t(lineRows.RecordCount());
        // The engine takes an empty line for a missing one.
        lineRows[QStringLiteral("LineText")] = line.isEmpty() ? QStringLiteral(" ") : blanks(indent) + line;
    }
}

// A topic must be added before its lines, and the heading before both, since each looks up its
// parent by key. A second type 0 line would repeat the key "Node 1" and throw.
void Output_Line_ProblemTree(const NoteOutlineLine& line, QTreeWidget& target) {
    const QString text = withoutTrailingBlanks(line.LineText);
    const QString id = QString::number(line.ID);
    switch (line.LineType) {
    case 0:
        addTreeNode(target, {}, QStringLiteral("Node 1"), text);
        break;
    case 1:
        addTreeNode(target, QStringLiteral("Node 1"), QStringLiteral("P") + id, text);
        break;
    case 4:
        addTreeNode(target, QStringLiteral("Node 1"), QStringLiteral("F") + id, text);
        break;
    case 2:
    case 3: {
        const QString stem = id + QStringLiteral("L") + QString::number(line.LineType) + QStringLiteral("T");
        const QStringList pieces = Split_Long_Line(text, 95);
        for (qsizetype n = 0; n < pieces.size(); ++n)
            addTreeNode(target, QStringLiteral("P") + QString::number(line.Parent), stem + QString::number(n + 1),
                        blanks(std::max(line.Level - 3, 0) * 4) + pieces.at(n));
        break;
    }
    default:
        break;
    }
}

void Output_Line_TextView(const QString& text, std::int16_t level, std::int32_t lineType, StringBuilder& target) {
    std::int32_t indent = 0;
    QString source = text;
    if (lineType == 1) {
        indent = 4;
        source = kCrLf + text;
    } else if (lineType != 0) {
        // Level 3 lines align with the topic at 4 blanks, and level 5 gives 12. Unlike in
        // Output_Line_Interface, the wrap width is not reduced by the indent.
        indent = (level - 3) * 4 + 4;
    }
    for (const QString& line : Split_Long_Line(source, 8000)) {
        if (target.Length() > 0) target.Append(kCrLf);
        target.Append(blanks(indent) + line);
    }
}

bool Make_One_Note(std::int32_t patientNoteId, std::int32_t outputType, bool preview, bool cacheForMDM) {
    GenerateNotes notes;
    notes.PatientNoteID = patientNoteId;
    notes.OutputType = outputType;
    notes.BatchType = 0;
    notes.Preview = preview;
    notes.CacheForMDM = cacheForMDM;
    {
        // The inner block ends the hourglass before the preview text is fetched. The three steps
        // must run in this order, and the first one that fails ends the batch with false.
        WaitCursor wait;
        if (!notes.Initialize_Batch()) return false;
        if (!notes.Create_Note()) {
            if (notes.CancelRequested()) MsgBox(QStringLiteral("The user canceled the note creation process."));
            return false;
        }
        if (!notes.Finalize()) return false;
    }
    if (outputType == 3 && preview && notes.PreviewContent) gPreviewContentText = notes.PreviewContent->ToString();
    return true;
}

bool Make_One_Flowsheet(std::int32_t outputType, const QDateTime& flowsheetDate, std::int32_t patientId,
                        double admitId, bool preview, QString& message) {
    // Starts as false, so a call that throws before setting it reports failure.
    bool result = false;
    try {
        gInterop().MakeFlowsheet(gOrgID, outputType, flowsheetDate, patientId, admitId, preview, message,
                                 gPreviewContentText, result);
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kModule, QStringLiteral("Make_One_Flowsheet"));
    }
    return result;
}

std::int32_t GetLastInterfaceIDAndIncrement() {
    const QString title = QStringLiteral("Error Message");
    try {
        // The key is only a first guess; the insert below is what reserves it. If 500 and 501 are
        // already taken, the loop goes through two duplicate-key errors and returns 502.
        std::int32_t candidate = GetNewKey(QStringLiteral("InterfaceIDReservation"), QStringLiteral("InterfaceID"));
        for (int attempts = 0;;) {
            try {
                DE1().CNN1.exec(QStringLiteral("INSERT INTO InterfaceIDReservation (InterfaceID) VALUES ($1)"),
                                {candidate});
                return candidate;
            } catch (const RuntimeError& e) {
                if (e.number() == dberr::ConcurrencyConflict) {
                    MsgBox(QStringLiteral("Your changes were not made.\r\n\r\nSomeone else has made changes to the same "
                                          "information; requiring your changes to be cancelled.\r\n\r\nPlease reenter "
                                          "this screen to get the most current information."),
                           vbOKOnly, title);
                    return 0;
                }
                // Only a taken id moves on to the next one.
                if (e.number() != dberr::DuplicateKey) throw;
                // The 1001st duplicate in a row ends the search.
                if (++attempts > 1000) {
                    MsgBox(QStringLiteral("Your changes were not made.\r\n\r\nOver 1000 attempts were made to update "
                                          "the database without success"),
                           vbOKOnly, title);
                    return 0;
                }
                ++candidate;
            }
        }
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kModule, QStringLiteral("GetLastInterfaceIDAndIncrement"));
    }
}

} // namespace tavrel
