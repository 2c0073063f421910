#pragma once
#include "data/Connection.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace tavrel::test {

// Notes every row written to any table of the database from now on. Left
// out: the marks every save writes beside its rows, the log of errors a road
// met, and the default row a setting read for the first time adds. With
// changesOnly, an update that leaves every column as it was but who saved
// and when is not noted either, nor are audit rows (a change they could list
// is noted in its own table).
inline void noteEveryWrite(Connection& cn, bool changesOnly = false) {
    cn.Execute(QStringLiteral("create table walk_writes (tbl text not null)"));
    cn.Execute(QStringLiteral(
                   "create function walk_note() returns trigger language plpgsql security definer "
                   "set search_path = public as $$ begin "
                   "if TG_TABLE_NAME = 'settings' and TG_OP = 'INSERT' and to_jsonb(NEW)->>'updatedby' = 'corvanta' "
                   "then return null; end if; "
                   "if %1 and TG_OP = 'UPDATE' and (to_jsonb(NEW) - 'updatedby' - 'updatedon') = "
                   "(to_jsonb(OLD) - 'updatedby' - 'updatedon') then return null; end if; "
                   "insert into walk_writes values (TG_TABLE_SCHEMA || '.' || TG_TABLE_NAME || "
                   "case when TG_OP = 'UPDATE' then coalesce(' (' || (select string_agg(n.key, ' ' order by n.key) "
                   "from jsonb_each(to_jsonb(NEW)) n where n.value is distinct from to_jsonb(OLD)->n.key) || ')', '') "
                   "else '' end); "
                   "return null; end $$")
                   .arg(changesOnly ? QStringLiteral("true") : QStringLiteral("false")));
    const PgResult tables = cn.exec(QStringLiteral(
        "select format('%I.%I', table_schema, table_name) from information_schema.tables "
        "where table_type = 'BASE TABLE' and table_schema not in ('pg_catalog', 'information_schema') "
        "and table_schema not like 'pg\\_%' "
        "and format('%I.%I', table_schema, table_name) not in "
        "('dbo.savemarks', 'public.criticalerrorlog', 'public.walk_writes')") +
        (changesOnly ? QStringLiteral(" and table_name <> 'audittrail'") : QString()));
    ASSERT_GT(tables.rows(), 100);
    for (int i = 0; i < tables.rows(); ++i) {
        cn.Execute(QStringLiteral("create trigger walk_rows after insert or update or delete on %1 "
                                  "for each row execute function walk_note()")
                       .arg(tables.text(i, 0)));
        cn.Execute(QStringLiteral("create trigger walk_truncate after truncate on %1 "
                                  "for each statement execute function walk_note()")
                       .arg(tables.text(i, 0)));
    }
}

// The tables written since the last call, an update with the columns it changed.
inline QStringList writtenTables(Connection& cn) {
    const QString written =
        cn.exec(QStringLiteral("select coalesce(string_agg(distinct tbl, ', ' order by tbl), '') from walk_writes"))
            .text(0, 0);
    cn.Execute(QStringLiteral("delete from walk_writes"));
    return written.isEmpty() ? QStringList() : written.split(QStringLiteral(", "));
}

} // namespace tavrel::test
