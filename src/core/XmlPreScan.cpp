#include "core/XmlPreScan.h"

#include <algorithm>

namespace tavrel {

namespace {

// A plain walk over the markup: comments, character data, processing
// instructions and declarations are stepped over whole; start and end tags
// move the depth. No parser is involved, so nothing here can be made slow.
class MarkupWalk {
public:
    explicit MarkupWalk(const QByteArray& xml) : mXml(xml) {}

    QString refusal(int maxNesting) {
        qsizetype depth = 0;
        while (mPos < mXml.size()) {
            const qsizetype open = mXml.indexOf('<', mPos);
            if (open < 0) return {};
            advanceTo(open);
            if (skipped("<!--", "-->") || skipped("<![CDATA[", "]]>") || skipped("<?", "?>")) continue;
            if (startsWith("<!") || startsWith("</")) {
                const bool closing = startsWith("</");
                if (!skipTag(nullptr)) return {};
                if (closing) depth = std::max<qsizetype>(0, depth - 1);
                continue;
            }
            const qsizetype line = mLine;
            int attributes = 0;
            if (!skipTag(&attributes)) return {};
            if (attributes > kMaxXmlAttributes)
                return QStringLiteral("an element has more than %1 attributes (line %2).").arg(kMaxXmlAttributes).arg(line);
            if (mXml.at(mPos - 2) != '/' && ++depth > maxNesting)
                return QStringLiteral("its elements are nested more than %1 deep (line %2).").arg(maxNesting).arg(line);
        }
        return {};
    }

private:
    bool startsWith(const char* text) const { return QByteArrayView(mXml).sliced(mPos).startsWith(text); }

    void advanceTo(qsizetype pos) {
        mLine += std::count(mXml.cbegin() + mPos, mXml.cbegin() + pos, '\n');
        mPos = pos;
    }

    // Steps over a construct that runs from `begin` to `end`; an unended one ends the walk.
    bool skipped(const char* begin, const char* end) {
        if (!startsWith(begin)) return false;
        const qsizetype close = mXml.indexOf(end, mPos + qstrlen(begin));
        advanceTo(close < 0 ? mXml.size() : close + qsizetype(qstrlen(end)));
        return true;
    }

    // Steps over a tag to just after its '>', counting the attributes
    // ('=' outside quoted values); false when the text ends first.
    bool skipTag(int* attributes) {
        char quote = 0;
        for (qsizetype i = mPos + 1; i < mXml.size(); ++i) {
            const char c = mXml.at(i);
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '=') {
                if (attributes) ++*attributes;
            } else if (c == '>') {
                advanceTo(i + 1);
                return true;
            }
        }
        advanceTo(mXml.size());
        return false;
    }

    const QByteArray& mXml;
    qsizetype mPos = 0;
    qsizetype mLine = 1;
};

} // namespace

QString XmlStructureRefusal(const QByteArray& xml, int maxNesting) { return MarkupWalk(xml).refusal(maxNesting); }

} // namespace tavrel
