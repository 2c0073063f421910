-- Keys of tables keyed by site and id (Infants by OrgID and PatientID, say)
-- come from a sequence too: "largest + 1" gives two workstations that add a
-- row at once the same key, and the second save fails. Each whole-number id
-- that follows OrgID in a two-column primary key gets its sequence, started
-- after the largest key of any site, as the keys leading a primary key got theirs.
DO $$
DECLARE
    r record;
    seq text;
BEGIN
    FOR r IN
        SELECT c.relname, a.attname
        FROM pg_index i
        JOIN pg_class c ON c.oid = i.indrelid
        JOIN pg_namespace n ON n.oid = c.relnamespace
        JOIN pg_attribute site ON site.attrelid = c.oid AND site.attnum = i.indkey[0]
        JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum = i.indkey[1]
        WHERE i.indisprimary AND i.indnatts = 2 AND n.nspname = 'public' AND c.relkind = 'r'
          AND lower(site.attname) = 'orgid'
          AND a.atttypid IN ('int2'::regtype, 'int4'::regtype, 'int8'::regtype)
          AND NOT EXISTS (SELECT 1 FROM pg_attrdef d WHERE d.adrelid = c.oid AND d.adnum = a.attnum)
          AND a.attidentity = ''
          AND NOT EXISTS (SELECT 1 FROM dbo.KeySequences k
                          WHERE k.TableName = c.relname::citext AND k.KeyColumn = a.attname::citext)
    LOOP
        seq := format('dbo.%I', left(r.relname || '_' || r.attname, 55) || '_keys');
        EXECUTE format('CREATE SEQUENCE IF NOT EXISTS %s MINVALUE 1', seq);
        EXECUTE format('SELECT setval(%L, coalesce(max(%I), 0) + 1, false) FROM %I', seq, r.attname, r.relname);
        INSERT INTO dbo.KeySequences (TableName, KeyColumn, SequenceName) VALUES (r.relname, r.attname, seq);
    END LOOP;
END $$;
