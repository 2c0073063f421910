/*
 * Serves tests about references between tables: it finds rows whose parent is missing, builds the
 * schema as of a chosen version, and stores rows with or without their parents. The references are
 * not listed here: those by key come from the database catalog, those by text from the schema
 * page. The store functions for infants, mothers and the rows under them insert a parent before
 * its child and leave rows already there untouched.
 */
#include "support/References.h"

#include "data/SchemaUpgrade.h"
#include "support/BuildPaths.h"

#include <QFile>
#include <QRegularExpression>

namespace tavrel::test {

// The result is empty when the page cannot be opened, when the heading is absent and when no row
// matches, so an empty list does not prove that nothing is declared.
std::vector<TextReference> declaredTextReferences() {
    QFile page(docsDir() + QStringLiteral("/schema.md"));
    if (!page.open(QIODevice::ReadOnly)) return {};
    const QString text = QString::fromUtf8(page.readAll());
    const qsizetype from = text.indexOf(QStringLiteral("\n## References by text"));
    if (from < 0) return {};
    // | `Table.Column` | `Column` = 'value' | infant | the roads |
    static const QRegularExpression row(
        QStringLiteral("^\\| `(\\w+)\\.(\\w+)` \\| `(\\w+)` = '([^']*)' \\| (infant|stay|mother|pregnancy) \\|"));
    std::vector<TextReference> found;
    // The text starts at the section's own heading, which mid(1) drops; otherwise the test for the
    // next "## " would end the loop at once.
    for (const QString& line : text.mid(from + 1).split(u'\n').mid(1)) {
        if (line.startsWith(QStringLiteral("## "))) break;
        const QRegularExpressionMatch m = row.match(line);
        // The table's header and ruler lines do not match and are passed over. Table and column
        // names are lowered, as PostgreSQL folds unquoted names; the value is data and keeps its
        // case.
        if (m.hasMatch())
            found.push_back({m.captured(1).toLower(), m.captured(2).toLower(), m.captured(3).toLower(), m.captured(4),
                             m.captured(5)});
    }
    return found;
}

// Works in two steps: the catalog query writes one counting select for each foreign key, and those
// selects are then run as one statement. unnest pairs the key's columns with the parent's by
// position, so a key of two columns compares both, joined with "and". The aliases c and p keep the
// two sides apart even where a table refers to itself.
QStringList rowsUnderNoParent(Connection& cn) {
    // One count a key; a row with a null in its key refers to nothing (the key's own rule).
    const PgResult keys = cn.exec(QStringLiteral(R"(
        select format('select %L as name, count(*) from %s c where %s and not exists (select 1 from %s p where %s)',
                      format('%s refer to no row of %s (%s)', k.conrelid::regclass, k.confrelid::regclass, k.conname),
                      k.conrelid::regclass,
                      string_agg(format('c.%I is not null', ca.attname), ' and '),
                      k.confrelid::regclass,
                      string_agg(format('p.%I = c.%I', pa.attname, ca.attname), ' and '))
        from pg_constraint k
        cross join lateral unnest(k.conkey, k.confkey) as u(ck, pk)
        join pg_attribute ca on ca.attrelid = k.conrelid and ca.attnum = u.ck
        join pg_attribute pa on pa.attrelid = k.confrelid and pa.attnum = u.pk
        where k.contype = 'f'
        group by k.oid, k.conrelid, k.confrelid, k.conname
        order by k.conname)"));
    QStringList counts;
    for (int i = 0; i < keys.rows(); ++i) counts << keys.text(i, 0);
    QStringList found;
    // Without foreign keys there is nothing to join, and an empty subquery would be a syntax
    // error.
    if (counts.isEmpty()) return found;
    const PgResult r = cn.exec(QStringLiteral("select * from (") + counts.join(QStringLiteral(" union all ")) +
                               QStringLiteral(") n where count > 0 order by name"));
    // Both values go into one arg call, so a percent sign in a name is not taken for a
    // placeholder.
    for (int i = 0; i < r.rows(); ++i) found << QStringLiteral("%1 rows of %2").arg(r.text(i, 1), r.text(i, 0));
    return found;
}

void applyStepsUpTo(Connection& cn, int version) {
    cn.exec(QStringLiteral("CREATE SCHEMA IF NOT EXISTS dbo; "
                           "CREATE TABLE IF NOT EXISTS dbo.SchemaVersion (Version integer PRIMARY KEY, "
                           "Name text NOT NULL, AppliedOn timestamp NOT NULL DEFAULT localtimestamp)"));
    // Stops at the first higher version, so it relies on the steps being in ascending order.
    for (const auto& step : schemaSteps()) {
        if (step.version > version) break;
        cn.exec(step.sql);
        cn.exec(QStringLiteral("insert into dbo.SchemaVersion (Version, Name) values ($1, $2)"),
                {step.version, step.name});
    }
    cn.exec(QStringLiteral("select dbo.FenceReportReaders()"));
}

const QStringList kFindingsOfRowsUnderNoParent = {
    QStringLiteral("1 row of InfantProblems refers to no infant"),
    QStringLiteral("2 rows of NoteTemplateLines refer to no template"),
};

void storeRowsUnderNoParent(Connection& cn) {
    cn.exec(QStringLiteral("insert into NoteTemplateHeaders (TemplateID, TemplateDescription) values (1, 'Daily')"));
    cn.exec(QStringLiteral("insert into NoteTemplateLines (TemplateLineID, TemplateID) values (1, 1), (2, 77), (3, 77)"));
    cn.exec(QStringLiteral("insert into InfantProblems (OrgID, InfantProblemID, PatientID) values ('NICU1', 1, 5)"));
}

} // namespace tavrel::test

namespace tavrel::test {

// On a conflict the stored row stays as it is, so several fixtures can ask for the same infant.
void storeInfant(Connection& cn, const QString& orgID, int patientID) {
    cn.exec(QStringLiteral("insert into Infants (OrgID, PatientID) values ($1, $2) on conflict do nothing"),
            {orgID, patientID});
}

void storeAdmission(Connection& cn, const QString& orgID, int admitID, int patientID) {
    storeInfant(cn, orgID, patientID);
    cn.exec(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID) values ($1, $2, $3) "
                           "on conflict do nothing"),
            {orgID, admitID, patientID});
}

void storeMother(Connection& cn, const QString& orgID, int motherID) {
    cn.exec(QStringLiteral("insert into Mothers (OrgID, MotherID) values ($1, $2) on conflict do nothing"),
            {orgID, motherID});
}

// A pregnancy without a mother is stored with a null, which refers to nothing and needs no parent
// row. If the pregnancy is already there, it keeps the mother it has, whatever motherID says.
void storePregnancy(Connection& cn, const QString& orgID, int pregnancyID, const QVariant& motherID) {
    if (motherID.isValid() && !motherID.isNull()) storeMother(cn, orgID, motherID.toInt());
    cn.exec(QStringLiteral("insert into Pregnancies (OrgID, PregnancyID, MotherID) values ($1, $2, $3) "
                           "on conflict do nothing"),
            {orgID, pregnancyID, motherID});
}

void storeFetus(Connection& cn, const QString& orgID, int fetusID) {
    cn.exec(QStringLiteral("insert into Fetuses (OrgID, FetusID) values ($1, $2) on conflict do nothing"),
            {orgID, fetusID});
}

} // namespace tavrel::test
