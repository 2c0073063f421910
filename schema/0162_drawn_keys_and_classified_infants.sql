-- Two workstations wait on each other only for what they share.
--
-- A key column that holds another table's key (a stay's discharge under its
-- AdmitID, a role's details under its RoleID, the rows the triggers keep for
-- the patient list) is no key the program draws: its value comes from the
-- parent, whose sequence is already past every column that names it. Such a
-- column keeps no row in dbo.KeySequences and no key-ahead trigger, whose
-- sequence lagged behind the parent's and so ran, with its lock, at the first
-- row of every new stay, infant, pregnancy and role.

-- Whether the column of a table holds another table's key: it belongs to a
-- foreign key to another table, or another table has a key of its name that
-- is drawn from a sequence, that foreign keys name and that holds no other
-- table's key itself.
CREATE OR REPLACE FUNCTION dbo.KeyHoldsAnothersKey(p_Table regclass, p_Column text) RETURNS boolean
    LANGUAGE sql STABLE AS $$
    SELECT EXISTS (SELECT 1 FROM pg_constraint f
                   JOIN pg_attribute a ON a.attrelid = f.conrelid AND a.attnum = ANY (f.conkey)
                   WHERE f.contype = 'f' AND f.conrelid = p_Table AND f.confrelid <> p_Table
                     AND a.attname = lower(p_Column))
        OR EXISTS (SELECT 1 FROM dbo.KeySequences o
                   JOIN pg_class t ON t.relname = lower(o.TableName::text) AND t.relkind = 'r'
                   JOIN pg_namespace n ON n.oid = t.relnamespace AND n.nspname = 'public'
                   JOIN pg_attribute a ON a.attrelid = t.oid AND a.attname = lower(o.KeyColumn::text)
                   WHERE o.KeyColumn = p_Column::citext AND t.oid <> p_Table
                     AND EXISTS (SELECT 1 FROM pg_constraint f
                                 WHERE f.contype = 'f' AND f.confrelid = t.oid AND a.attnum = ANY (f.confkey))
                     AND NOT EXISTS (SELECT 1 FROM pg_constraint f
                                     WHERE f.contype = 'f' AND f.conrelid = t.oid AND f.confrelid <> t.oid
                                       AND a.attnum = ANY (f.conkey)));
$$;

DO $$
DECLARE
    r record;
BEGIN
    FOR r IN
        SELECT s.TableName, s.KeyColumn, s.SequenceName, t.oid AS tab,
               left(lower(t.relname || '_' || lower(s.KeyColumn::text) || '_keyahead'), 63) AS trigger_name
        FROM dbo.KeySequences s
        JOIN pg_class t ON t.relname = lower(s.TableName::text) AND t.relkind = 'r'
        JOIN pg_namespace n ON n.oid = t.relnamespace AND n.nspname = 'public'
        WHERE dbo.KeyHoldsAnothersKey(t.oid, s.KeyColumn::text)
        ORDER BY t.relname
    LOOP
        EXECUTE format('DROP TRIGGER IF EXISTS %I ON %s', r.trigger_name, r.tab::regclass);
        DELETE FROM dbo.KeySequences WHERE TableName = r.TableName AND KeyColumn = r.KeyColumn;
        IF NOT EXISTS (SELECT 1 FROM dbo.KeySequences WHERE SequenceName = r.SequenceName) THEN
            EXECUTE format('DROP SEQUENCE IF EXISTS %s', r.SequenceName);
        END IF;
    END LOOP;
END $$;

-- Moves the key's sequence past a key written without it, as step 0130 made
-- it, but holding the sequence's lock only while it moves it: the sequence
-- is not transactional, so nothing is kept to the commit, and two writers
-- of keys past one sequence (two roles typed at once) never wait on each
-- other's open save.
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
        PERFORM pg_advisory_lock(hashtext('KeySequences'), hashtext(TG_ARGV[0]));
        BEGIN
            EXECUTE format('SELECT setval(%L, %s) FROM %s WHERE (CASE WHEN is_called THEN last_value + 1 '
                           'ELSE last_value END) <= %s', TG_ARGV[0], v_Key, TG_ARGV[0], v_Key);
        EXCEPTION WHEN OTHERS OR query_canceled THEN
            PERFORM pg_advisory_unlock(hashtext('KeySequences'), hashtext(TG_ARGV[0]));
            RAISE;
        END;
        PERFORM pg_advisory_unlock(hashtext('KeySequences'), hashtext(TG_ARGV[0]));
    END IF;
    RETURN NULL;
END $$;

-- A key the key-ahead trigger keeps ahead comes from its sequence alone: no
-- read of the column's largest value at each key drawn. A key without the
-- trigger is moved past the largest value first, as before.
CREATE OR REPLACE FUNCTION dbo.KeyKeptAhead(p_Table regclass, p_Column text) RETURNS boolean
    LANGUAGE sql STABLE AS $$
    SELECT EXISTS (SELECT 1 FROM pg_trigger g JOIN pg_class c ON c.oid = g.tgrelid
                   WHERE g.tgrelid = p_Table AND g.tgenabled <> 'D'
                     AND g.tgname = left(lower(c.relname || '_' || lower(p_Column) || '_keyahead'), 63));
$$;

CREATE OR REPLACE FUNCTION dbo.NextKey(TableName text, KeyColumn text) RETURNS bigint
    LANGUAGE plpgsql VOLATILE AS $$
DECLARE
    seq text;
    tbl regclass := TableName::regclass;
    largest bigint;
    candidate bigint;
BEGIN
    SELECT k.SequenceName INTO seq FROM dbo.KeySequences k
        WHERE k.TableName = NextKey.TableName::citext AND k.KeyColumn = NextKey.KeyColumn::citext;
    IF seq IS NOT NULL AND dbo.KeyKeptAhead(tbl, KeyColumn) THEN
        RETURN nextval(seq);
    END IF;
    EXECUTE format('SELECT max(%I) FROM %s', lower(KeyColumn), tbl) INTO largest;
    IF seq IS NULL THEN
        RETURN coalesce(largest, 0) + 1;
    END IF;
    candidate := nextval(seq);
    WHILE candidate <= coalesce(largest, 0) LOOP
        EXECUTE format('SELECT setval(%L, %s) FROM %s WHERE last_value < %s', seq, largest, seq, largest);
        candidate := nextval(seq);
    END LOOP;
    RETURN candidate;
END $$;

CREATE OR REPLACE FUNCTION dbo.NextKeys(TableName text, KeyColumn text, Wanted integer) RETURNS SETOF bigint
    LANGUAGE plpgsql VOLATILE AS $$
DECLARE
    seq text;
    tbl regclass := TableName::regclass;
    largest bigint;
    candidate bigint;
BEGIN
    IF Wanted IS NULL OR Wanted < 1 THEN
        RETURN;
    END IF;
    SELECT k.SequenceName INTO seq FROM dbo.KeySequences k
        WHERE k.TableName = NextKeys.TableName::citext AND k.KeyColumn = NextKeys.KeyColumn::citext;
    IF seq IS NOT NULL AND dbo.KeyKeptAhead(tbl, KeyColumn) THEN
        RETURN QUERY SELECT nextval(seq) FROM generate_series(1, Wanted) g ORDER BY g;
        RETURN;
    END IF;
    EXECUTE format('SELECT max(%I) FROM %s', lower(KeyColumn), tbl) INTO largest;
    IF seq IS NULL THEN
        RETURN QUERY SELECT coalesce(largest, 0) + g FROM generate_series(1, Wanted) g ORDER BY g;
        RETURN;
    END IF;
    candidate := nextval(seq);
    WHILE candidate <= coalesce(largest, 0) LOOP
        EXECUTE format('SELECT setval(%L, %s) FROM %s WHERE last_value < %s', seq, largest, seq, largest);
        candidate := nextval(seq);
    END LOOP;
    RETURN NEXT candidate;
    FOR i IN 2..Wanted LOOP
        RETURN NEXT nextval(seq);
    END LOOP;
END $$;

-- As step 0155 made it, with two changes: a parent key that holds another
-- table's key gets no sequence, and each column that names a key is read
-- once per walk, however many keys it names.
CREATE OR REPLACE FUNCTION dbo.KeepParentKeysAhead(p_Parent regclass DEFAULT NULL) RETURNS void
    LANGUAGE plpgsql VOLATILE AS $$
DECLARE
    r record;
    c record;
    v_Trigger text;
    v_Largest bigint;
    v_Named bigint;
    v_Markers bigint[];
    v_Read jsonb := '{}';
    v_Column text;
BEGIN
    -- Parents of foreign keys without a sequence.
    FOR r IN
        SELECT DISTINCT t.oid, t.relname, a.attname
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
          AND NOT EXISTS (SELECT 1 FROM dbo.KeySequences s
                          WHERE s.TableName = t.relname::citext AND s.KeyColumn = a.attname::citext)
    LOOP
        CONTINUE WHEN dbo.KeyHoldsAnothersKey(r.oid, r.attname);
        EXECUTE format('CREATE SEQUENCE IF NOT EXISTS %s MINVALUE 1',
                       format('dbo.%I', left(r.relname || '_' || r.attname, 55) || '_keys'));
        INSERT INTO dbo.KeySequences (TableName, KeyColumn, SequenceName)
        VALUES (r.relname, r.attname, format('dbo.%I', left(r.relname || '_' || r.attname, 55) || '_keys'));
    END LOOP;

    -- Every key drawn from a sequence whose table and column stand.
    FOR r IN
        SELECT t.oid AS parent, t.relname, a.attname, a.attnum, s.SequenceName AS seq
        FROM dbo.KeySequences s
        JOIN pg_class t ON t.relname = lower(s.TableName::text) AND t.relkind = 'r'
        JOIN pg_namespace n ON n.oid = t.relnamespace AND n.nspname = 'public'
        JOIN pg_attribute a ON a.attrelid = t.oid AND a.attname = lower(s.KeyColumn::text)
                           AND a.attnum > 0 AND NOT a.attisdropped
        WHERE (p_Parent IS NULL OR t.oid = p_Parent)
          AND to_regclass(s.SequenceName) IS NOT NULL
        ORDER BY t.relname, a.attname
    LOOP
        v_Trigger := left(lower(r.relname || '_' || r.attname || '_keyahead'), 63);
        IF NOT EXISTS (SELECT 1 FROM pg_trigger g WHERE g.tgrelid = r.parent AND g.tgname = v_Trigger
                       AND g.tgqual IS NOT NULL) THEN
            EXECUTE format('DROP TRIGGER IF EXISTS %I ON %s', v_Trigger, r.parent::regclass);
            EXECUTE format('CREATE TRIGGER %I AFTER INSERT OR UPDATE OF %I ON %s FOR EACH ROW '
                           'WHEN (NEW.%I > coalesce(pg_sequence_last_value(%L::regclass), 0)) '
                           'EXECUTE FUNCTION dbo.KeepKeyAhead(%L, %L)',
                           v_Trigger, r.attname, r.parent::regclass, r.attname, r.seq, r.seq, r.attname);
        END IF;

        EXECUTE format('SELECT max(%I) FROM %s', r.attname, r.parent::regclass) INTO v_Largest;
        FOR c IN
            SELECT DISTINCT x.oid AS child, x.relname, xa.attname
            FROM pg_class x
            JOIN pg_namespace xn ON xn.oid = x.relnamespace
            JOIN pg_attribute xa ON xa.attrelid = x.oid
            WHERE xn.nspname IN ('public', 'dbo') AND x.relkind = 'r' AND x.oid <> r.parent
              AND xa.attnum > 0 AND NOT xa.attisdropped
              AND xa.atttypid IN ('int2'::regtype, 'int4'::regtype, 'int8'::regtype)
              AND (xa.attname = r.attname
                   OR (length(r.attname) > 2 AND right(xa.attname, length(r.attname)) = r.attname
                    AND NOT EXISTS (SELECT 1 FROM dbo.KeySequences o
                                    WHERE length(o.KeyColumn) > length(r.attname)
                                      AND right(xa.attname, length(o.KeyColumn)) = lower(o.KeyColumn::text)))
                   OR EXISTS (SELECT 1 FROM pg_constraint f
                              WHERE f.contype = 'f' AND f.conrelid = x.oid AND f.confrelid = r.parent
                                AND xa.attnum = f.conkey[array_position(f.confkey, r.attnum)])
                   OR EXISTS (SELECT 1 FROM dbo.KeyNamedAs o
                              WHERE o.TableName = x.relname::citext AND o.ColumnName = xa.attname::citext
                                AND o.KeyTable = r.relname::citext AND o.KeyColumn = r.attname::citext))
        LOOP
            v_Column := c.child::text || '.' || c.attname;
            IF NOT v_Read ? v_Column THEN
                SELECT coalesce(array_agg(m.Marker), '{}') INTO v_Markers FROM dbo.KeyMarkers m
                    WHERE m.TableName = c.relname::citext AND m.ColumnName = c.attname::citext;
                EXECUTE format('SELECT max(%I) FROM %s WHERE %I <> ALL ($1)', c.attname, c.child::regclass, c.attname)
                    INTO v_Named USING v_Markers;
                v_Read := v_Read || jsonb_build_object(v_Column, v_Named);
            END IF;
            v_Largest := greatest(v_Largest, (v_Read ->> v_Column)::bigint);
        END LOOP;

        IF v_Largest IS NOT NULL AND v_Largest > 0 THEN
            EXECUTE format('SELECT setval(%L, %s) FROM %s WHERE (CASE WHEN is_called THEN last_value + 1 '
                           'ELSE last_value END) <= %s', r.seq, v_Largest, r.seq, v_Largest);
        END IF;
    END LOOP;
END $$;

-- An infant's classification (CodeType 'Infants', the infant's key as text
-- in CodeValue) names a stored infant for every writer, as a foreign key
-- would: the table has no site column for a key to Infants to hold, so two
-- constraint triggers keep it. A classification written takes the infant's
-- row for key share, so it waits for a merge or Delete infant that holds the
-- infant and is then refused once the infant is gone; an infant is not
-- deleted from under its classifications. Deferrable as the keys are: the
-- merge deletes the source before it moves the source's rows.
CREATE INDEX IF NOT EXISTS Infants_PatientID ON Infants (PatientID);

CREATE OR REPLACE FUNCTION dbo.ClassifiedInfantKey(p_Value text) RETURNS integer
    LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE WHEN p_Value ~ '^[0-9]{1,9}$' THEN p_Value::integer END;
$$;

CREATE OR REPLACE FUNCTION dbo.ClassifiedInfantStands() RETURNS trigger
    LANGUAGE plpgsql VOLATILE AS $$
BEGIN
    -- The row as it stands now: a later change of the same row is checked by its own event.
    IF NOT EXISTS (SELECT 1 FROM CodeClassifications
                   WHERE CodeClassifierID = NEW.CodeClassifierID AND CodeType = NEW.CodeType
                     AND CodeValue = NEW.CodeValue AND CodeType = 'Infants') THEN
        RETURN NULL;
    END IF;
    PERFORM 1 FROM Infants WHERE PatientID = dbo.ClassifiedInfantKey(NEW.CodeValue::text) FOR KEY SHARE;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'insert or update on table "codeclassifications" violates foreign key constraint "%"',
                        'codeclassifications_infant_ref'
            USING ERRCODE = 'foreign_key_violation', CONSTRAINT = 'codeclassifications_infant_ref',
                  TABLE = 'codeclassifications', SCHEMA = 'public',
                  DETAIL = format('Key (codevalue)=(%s) is not present in table "infants".', NEW.CodeValue);
    END IF;
    RETURN NULL;
END $$;

CREATE OR REPLACE FUNCTION dbo.ClassifiedInfantKept() RETURNS trigger
    LANGUAGE plpgsql VOLATILE AS $$
BEGIN
    IF EXISTS (SELECT 1 FROM Infants WHERE PatientID = OLD.PatientID) THEN
        RETURN NULL;
    END IF;
    IF EXISTS (SELECT 1 FROM CodeClassifications
               WHERE CodeType = 'Infants' AND CodeValue = (OLD.PatientID::text)::citext) THEN
        RAISE EXCEPTION 'update or delete on table "infants" violates foreign key constraint "%" on table "%"',
                        'codeclassifications_infant_ref', 'codeclassifications'
            USING ERRCODE = 'foreign_key_violation', CONSTRAINT = 'codeclassifications_infant_ref',
                  TABLE = 'codeclassifications', SCHEMA = 'public',
                  DETAIL = format('Key (patientid)=(%s) is still referenced from table "codeclassifications".',
                                  OLD.PatientID);
    END IF;
    RETURN NULL;
END $$;

DROP TRIGGER IF EXISTS codeclassifications_infant_ref ON CodeClassifications;
CREATE CONSTRAINT TRIGGER codeclassifications_infant_ref
    AFTER INSERT OR UPDATE OF CodeType, CodeValue ON CodeClassifications
    DEFERRABLE INITIALLY IMMEDIATE FOR EACH ROW
    WHEN (NEW.CodeType = 'Infants')
    EXECUTE FUNCTION dbo.ClassifiedInfantStands();

DROP TRIGGER IF EXISTS infants_classifications_ref ON Infants;
CREATE CONSTRAINT TRIGGER infants_classifications_ref
    AFTER DELETE OR UPDATE OF PatientID ON Infants
    DEFERRABLE INITIALLY IMMEDIATE FOR EACH ROW
    EXECUTE FUNCTION dbo.ClassifiedInfantKept();
