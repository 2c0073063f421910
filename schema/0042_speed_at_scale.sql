-- Speed at a unit's scale: keys that two workstations never compute alike,
-- and the indexes the per-patient statements need.

-- Keys the program hands out as "largest + 1" come from a sequence per key
-- column. Every workstation draws its own number, so none waits on another's
-- uncommitted row. The keys stay unique, increasing whole numbers; a number
-- drawn by a transaction that rolls back is never used (gaps are allowed).
CREATE TABLE dbo.KeySequences (
    TableName citext NOT NULL,
    KeyColumn citext NOT NULL,
    SequenceName text NOT NULL,
    PRIMARY KEY (TableName, KeyColumn)
);

-- The next key of a table's key column: from its sequence, moved past the
-- largest key already stored when a key was written another way (by hand, by
-- an older program); without a sequence, the largest key + 1.
CREATE FUNCTION dbo.NextKey(TableName text, KeyColumn text) RETURNS bigint
    LANGUAGE plpgsql VOLATILE AS $$
DECLARE
    seq text;
    tbl regclass := TableName::regclass;
    largest bigint;
    candidate bigint;
BEGIN
    SELECT k.SequenceName INTO seq FROM dbo.KeySequences k
        WHERE k.TableName = NextKey.TableName::citext AND k.KeyColumn = NextKey.KeyColumn::citext;
    EXECUTE format('SELECT max(%I) FROM %s', lower(KeyColumn), tbl) INTO largest;
    IF seq IS NULL THEN
        RETURN coalesce(largest, 0) + 1;
    END IF;
    candidate := nextval(seq);
    WHILE candidate <= coalesce(largest, 0) LOOP
        -- Only ever forward: another workstation may have drawn past us meanwhile.
        EXECUTE format('SELECT setval(%L, %s) FROM %s WHERE last_value < %s', seq, largest, seq, largest);
        candidate := nextval(seq);
    END LOOP;
    RETURN candidate;
END $$;

-- A sequence for every whole-number key column that leads its table's primary
-- key and that the server does not fill itself, started after the largest key.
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
        JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum = i.indkey[0]
        WHERE i.indisprimary AND n.nspname = 'public' AND c.relkind = 'r'
          AND a.atttypid IN ('int2'::regtype, 'int4'::regtype, 'int8'::regtype)
          AND NOT EXISTS (SELECT 1 FROM pg_attrdef d WHERE d.adrelid = c.oid AND d.adnum = a.attnum)
          AND a.attidentity = ''
    LOOP
        seq := format('dbo.%I', left(r.relname || '_' || r.attname, 55) || '_keys');
        EXECUTE format('CREATE SEQUENCE %s MINVALUE 1', seq);
        EXECUTE format('SELECT setval(%L, coalesce(max(%I), 0) + 1, false) FROM %I', seq, r.attname, r.relname);
        INSERT INTO dbo.KeySequences (TableName, KeyColumn, SequenceName) VALUES (r.relname, r.attname, seq);
    END LOOP;
END $$;
