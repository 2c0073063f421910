#include "data/NameMap.h"
#include "data/SchemaUpgrade.h"

namespace tavrel {

namespace {
bool hasUpper(const QString& s) {
    for (QChar c : s)
        if (c.isUpper()) return true;
    return false;
}

template <typename F>
void forEachIdentifier(const QString& text, F&& f) {
    const int n = text.size();
    int i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == u'-' && i + 1 < n && text[i + 1] == u'-') {   // a comment runs to the line's end
            while (i < n && text[i] != u'\n') ++i;
            continue;
        }
        if (c == u'\'') {   // skip literals: their words are not names
            ++i;
            while (i < n && text[i] != u'\'') ++i;
            ++i;
            continue;
        }
        if (c.isLetter() || c == u'_') {
            int j = i + 1;
            while (j < n && (text[j].isLetterOrNumber() || text[j] == u'_')) ++j;
            f(text.mid(i, j - i));
            i = j;
            continue;
        }
        ++i;
    }
}
} // namespace

void NameMap::addIdentifiersOf(const QString& sqlText) {
    forEachIdentifier(sqlText, [this](const QString& word) {
        if (hasUpper(word)) {
            const QString key = word.toLower();
            if (!mNames.contains(key)) mNames.insert(key, word);
        }
    });
}

QString NameMap::cased(const QString& name) const {
    if (hasUpper(name)) return name;
    return mNames.value(name, name);
}

const NameMap& NameMap::schema() {
    static const NameMap map = [] {
        NameMap m;
        for (const auto& step : schemaSteps()) m.addIdentifiersOf(step.sql);
        return m;
    }();
    return map;
}

QString casedFieldName(const QString& serverName, const NameMap& statement) {
    // The statement's own spelling wins over the schema's (aliases, for one).
    const QString spelt = statement.cased(serverName);
    return spelt != serverName ? spelt : NameMap::schema().cased(serverName);
}

} // namespace tavrel
