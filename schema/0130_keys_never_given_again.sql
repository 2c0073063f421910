-- A key that rows of other tables name (a template's, an extract's, an
-- admission's) is never given twice: a stale screen's row for a deleted
-- parent must meet no parent, never a new one under the old key, and rows an
-- upgrade kept under no parent must never be adopted by the next new parent.
-- Every such whole-number key comes from its sequence (dbo.NextKey), and the
-- sequence is kept past every key the table ever stored, whoever wrote it,
-- and past every key a stored row names.

-- Moves the key's sequence past a key written without it (by hand, by an
-- older program). Arguments: the sequence, the key column.
CREATE OR REPLACE FUNCTION dbo.KeepKeyAhead() RETURNS trigger
    LANGUAGE plpgsql VOLATILE AS $$
DECLARE
    v_Key bigint := (to_jsonb(NEW) ->> lower(TG_ARGV[1]))::bigint;
    v_Next bigint;
BEGIN
    IF v_Key IS NULL THEN
        RETURN NULL;
    END IF;
    EXECUTE format('SELECT CASE WHEN is_called THEN last_value + 1 ELSE last_value END FROM %s', TG_ARGV[0])
        INTO v_Next;
    IF v_Key >= v_Next THEN
        -- Only ever forward, also when two such writers meet.
        PERFORM pg_advisory_xact_lock(hashtext('KeySequences'), hashtext(TG_ARGV[0]));
        EXECUTE format('SELECT setval(%L, %s) FROM %s WHERE (CASE WHEN is_called THEN last_value + 1 '
                       'ELSE last_value END) <= %s', TG_ARGV[0], v_Key, TG_ARGV[0], v_Key);
    END IF;
    RETURN NULL;
END $$;

-- Gives every whole-number key a foreign key names (of p_Parent, or of every
-- parent) its sequence and the trigger above, and moves the sequence past the
-- largest key the parent holds and any row names: the rows of its foreign
-- keys (also those an upgrade kept under no parent) and of every other column
-- of that name (an audit row, a staged row, a row that keeps its parent's key
-- without a declared reference).
CREATE OR REPLACE FUNCTION dbo.KeepParentKeysAhead(p_Parent regclass DEFAULT NULL) RETURNS void
    LANGUAGE plpgsql VOLATILE AS $$
DECLARE
    r record;
    c record;
    v_Seq text;
    v_Largest bigint;
    v_Named bigint;
BEGIN
    FOR r IN
        SELECT DISTINCT k.confrelid::regclass AS parent, t.relname, a.attname, a.attnum
        FROM pg_constraint k
        CROSS JOIN LATERAL unnest(k.confkey) AS ck(attnum)
        JOIN pg_class t ON t.oid = k.confrelid
        JOIN pg_namespace n ON n.oid = t.relnamespace
        JOIN pg_attribute a ON a.attrelid = k.confrelid AND a.attnum = ck.attnum
        WHERE k.contype = 'f' AND n.nspname = 'public' AND lower(a.attname) <> 'orgid'
          AND a.atttypid IN ('int2'::regtype, 'int4'::regtype, 'int8'::regtype)
          AND a.attidentity = ''
          AND NOT EXISTS (SELECT 1 FROM pg_attrdef d WHERE d.adrelid = t.oid AND d.adnum = a.attnum)
          AND (p_Parent IS NULL OR k.confrelid = p_Parent)
    LOOP
        SELECT s.SequenceName INTO v_Seq FROM dbo.KeySequences s
            WHERE s.TableName = r.relname::citext AND s.KeyColumn = r.attname::citext;
        IF v_Seq IS NULL THEN
            v_Seq := format('dbo.%I', left(r.relname || '_' || r.attname, 55) || '_keys');
            EXECUTE format('CREATE SEQUENCE IF NOT EXISTS %s MINVALUE 1', v_Seq);
            INSERT INTO dbo.KeySequences (TableName, KeyColumn, SequenceName) VALUES (r.relname, r.attname, v_Seq);
        END IF;
        IF NOT EXISTS (SELECT 1 FROM pg_trigger g WHERE g.tgrelid = r.parent
                       AND g.tgname = lower(r.relname || '_' || r.attname || '_keyahead')) THEN
            EXECUTE format('CREATE TRIGGER %I AFTER INSERT OR UPDATE OF %I ON %s FOR EACH ROW '
                           'EXECUTE FUNCTION dbo.KeepKeyAhead(%L, %L)',
                           lower(r.relname || '_' || r.attname || '_keyahead'), r.attname, r.parent, v_Seq,
                           r.attname);
        END IF;

        EXECUTE format('SELECT max(%I) FROM %s', r.attname, r.parent) INTO v_Largest;
        FOR c IN
            SELECT DISTINCT x.oid AS child, xa.attname
            FROM pg_class x
            JOIN pg_namespace xn ON xn.oid = x.relnamespace
            JOIN pg_attribute xa ON xa.attrelid = x.oid
            WHERE xn.nspname = 'public' AND x.relkind = 'r' AND x.oid <> r.parent
              AND xa.attnum > 0 AND NOT xa.attisdropped
              AND xa.atttypid IN ('int2'::regtype, 'int4'::regtype, 'int8'::regtype)
              AND (lower(xa.attname) = lower(r.attname)
                   OR EXISTS (SELECT 1 FROM pg_constraint f
                              WHERE f.contype = 'f' AND f.conrelid = x.oid AND f.confrelid = r.parent
                                AND xa.attnum = f.conkey[array_position(f.confkey, r.attnum)]))
        LOOP
            EXECUTE format('SELECT max(%I) FROM %s', c.attname, c.child::regclass) INTO v_Named;
            v_Largest := greatest(v_Largest, v_Named);
        END LOOP;

        IF v_Largest IS NOT NULL AND v_Largest > 0 THEN
            EXECUTE format('SELECT setval(%L, %s) FROM %s WHERE (CASE WHEN is_called THEN last_value + 1 '
                           'ELSE last_value END) <= %s', v_Seq, v_Largest, v_Seq, v_Largest);
        END IF;
    END LOOP;
END $$;

-- As step 0121 declared it, and then the parent's keys kept past the rows
-- it kept: a later step's key over rows under no parent never lets the next
-- new parent adopt them.
CREATE OR REPLACE FUNCTION dbo.DeclareReference(p_Version integer, p_Child text, p_Columns text[],
                                                p_Parent text, p_ParentColumns text[], p_ParentNoun text)
RETURNS void
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
    v_Child regclass := p_Child::regclass;
    v_Name text := lower(p_Child || '_' || array_to_string(p_Columns, '_') || '_ref');
    v_Join text := '';
    v_Present text := '';
    v_Orphans bigint;
    v_Indexed boolean;
BEGIN
    IF EXISTS (SELECT 1 FROM pg_constraint WHERE conrelid = v_Child AND conname = v_Name) THEN
        RETURN;
    END IF;
    FOR i IN 1 .. array_length(p_Columns, 1) LOOP
        v_Join := v_Join || CASE WHEN i > 1 THEN ' AND ' ELSE '' END
                  || format('p.%I = c.%I', lower(p_ParentColumns[i]), lower(p_Columns[i]));
        v_Present := v_Present || CASE WHEN i > 1 THEN ' AND ' ELSE '' END
                     || format('c.%I IS NOT NULL', lower(p_Columns[i]));
    END LOOP;

    SELECT EXISTS (
        SELECT 1 FROM pg_index x
        WHERE x.indrelid = v_Child AND x.indpred IS NULL
          AND x.indnkeyatts >= array_length(p_Columns, 1)
          AND (SELECT array_agg(a.attname::text ORDER BY a.attname)
               FROM unnest((x.indkey::int2[])[0 : array_length(p_Columns, 1) - 1]) k(attnum)
               JOIN pg_attribute a ON a.attrelid = x.indrelid AND a.attnum = k.attnum)
              = (SELECT array_agg(lower(c) ORDER BY lower(c)) FROM unnest(p_Columns) c))
      INTO v_Indexed;
    IF NOT v_Indexed THEN
        EXECUTE format('CREATE INDEX %I ON %s (%s)', v_Name, v_Child,
                       (SELECT string_agg(quote_ident(lower(c)), ', ') FROM unnest(p_Columns) c));
    END IF;

    EXECUTE format('SELECT count(*) FROM %s c WHERE %s AND NOT EXISTS (SELECT 1 FROM %s p WHERE %s)',
                   v_Child, v_Present, p_Parent::regclass, v_Join)
      INTO v_Orphans;
    EXECUTE format('ALTER TABLE %s ADD CONSTRAINT %I FOREIGN KEY (%s) REFERENCES %s (%s) '
                   'DEFERRABLE INITIALLY IMMEDIATE %s',
                   v_Child, v_Name,
                   (SELECT string_agg(quote_ident(lower(c)), ', ') FROM unnest(p_Columns) c),
                   p_Parent::regclass,
                   (SELECT string_agg(quote_ident(lower(c)), ', ') FROM unnest(p_ParentColumns) c),
                   CASE WHEN v_Orphans > 0 THEN 'NOT VALID' ELSE '' END);
    IF v_Orphans > 0 THEN
        INSERT INTO dbo.UpgradeFindings (Version, Finding)
        VALUES (p_Version,
                format('%s %s of %s %s to no %s', v_Orphans, CASE WHEN v_Orphans = 1 THEN 'row' ELSE 'rows' END,
                       p_Child, CASE WHEN v_Orphans = 1 THEN 'refers' ELSE 'refer' END, p_ParentNoun));
    END IF;
    -- A parent new to the keys, or rows kept under no parent: its sequence
    -- past them.
    IF v_Orphans > 0 OR NOT EXISTS (SELECT 1 FROM pg_trigger g WHERE g.tgrelid = p_Parent::regclass
                                    AND g.tgname LIKE '%\_keyahead') THEN
        PERFORM dbo.KeepParentKeysAhead(p_Parent::regclass);
    END IF;
END;
$$;

SELECT dbo.KeepParentKeysAhead();
