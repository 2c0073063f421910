-- Closing step: a database of an older build keeps nothing a new database
-- lacks. A key-ahead trigger whose key is drawn from no sequence any more (an
-- earlier walk over a key a later step dropped), or that stands on another
-- table than its key's, goes; every key drawn from a sequence keeps its own
-- (step 0155).
DO $$
DECLARE
    r record;
BEGIN
    FOR r IN
        SELECT g.tgrelid::regclass AS tab, g.tgname
        FROM pg_trigger g
        JOIN pg_proc p ON p.oid = g.tgfoid
        JOIN pg_namespace pn ON pn.oid = p.pronamespace AND pn.nspname = 'dbo'
        WHERE p.proname = 'keepkeyahead' AND NOT g.tgisinternal
          AND NOT EXISTS (
              SELECT 1 FROM dbo.KeySequences s
              JOIN pg_class c ON c.relname = lower(s.TableName::text) AND c.relkind = 'r'
              JOIN pg_namespace n ON n.oid = c.relnamespace AND n.nspname = 'public'
              WHERE c.oid = g.tgrelid
                AND g.tgname = left(lower(s.TableName::text || '_' || s.KeyColumn::text || '_keyahead'), 63))
    LOOP
        EXECUTE format('DROP TRIGGER %I ON %s', r.tgname, r.tab);
    END LOOP;
END $$;
