-- Every key the program draws from a sequence (each row of dbo.KeySequences,
-- and every whole-number key a foreign key names) is never given again while
-- a stored value names it, declared or not: an oxygen entry that still names
-- a deleted run, a merge's history naming a merged-away infant, a reminder
-- naming its rule. Each such key gets the trigger that keeps its sequence past
-- a key written another way (made again where step 0130 made it, so that it
-- runs only for a key past the sequence), and its sequence is set past the
-- largest value of every column that names it.

-- Values of a column that stand for no key at all (a note's comments of no
-- line carry 999999999): a key's sequence is not moved past them.
CREATE TABLE IF NOT EXISTS dbo.KeyMarkers (
    TableName citext NOT NULL,
    ColumnName citext NOT NULL,
    Marker bigint NOT NULL,
    PRIMARY KEY (TableName, ColumnName, Marker)
);
INSERT INTO dbo.KeyMarkers (TableName, ColumnName, Marker)
VALUES ('PatientNoteLineComments', 'PatientNoteLineID', 999999999)
ON CONFLICT DO NOTHING;

-- Columns that name a key under a name of their own, without a declared key.
CREATE TABLE IF NOT EXISTS dbo.KeyNamedAs (
    TableName citext NOT NULL,
    ColumnName citext NOT NULL,
    KeyTable citext NOT NULL,
    KeyColumn citext NOT NULL,
    PRIMARY KEY (TableName, ColumnName, KeyTable, KeyColumn)
);
INSERT INTO dbo.KeyNamedAs (TableName, ColumnName, KeyTable, KeyColumn)
VALUES ('Reminders', 'GeneratingRuleID', 'TaskReminderRules', 'TaskReminderRuleID')
ON CONFLICT DO NOTHING;

-- Gives every key drawn from a sequence (of p_Parent, or of every table) its
-- trigger and moves its sequence past the largest key the table holds and
-- every value that names it: the columns of foreign keys to it (also those an
-- upgrade added not valid), every whole-number column of its name or ending
-- in it (SourcePatientID, PriorAdmitID) unless a longer key's name fits it
-- better (a key named ID alone takes its name only), and the columns of
-- dbo.KeyNamedAs; a column's markers (dbo.KeyMarkers) aside. A whole-number
-- key a foreign key names without a sequence gets one first.
CREATE OR REPLACE FUNCTION dbo.KeepParentKeysAhead(p_Parent regclass DEFAULT NULL) RETURNS void
    LANGUAGE plpgsql VOLATILE AS $$
DECLARE
    r record;
    c record;
    v_Trigger text;
    v_Largest bigint;
    v_Named bigint;
    v_Markers bigint[];
BEGIN
    -- Parents of foreign keys without a sequence.
    FOR r IN
        SELECT DISTINCT t.relname, a.attname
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
        -- The trigger runs only for a key past the sequence's last value: a
        -- key drawn from the sequence costs its write one comparison.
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
            SELECT coalesce(array_agg(m.Marker), '{}') INTO v_Markers FROM dbo.KeyMarkers m
                WHERE m.TableName = c.relname::citext AND m.ColumnName = c.attname::citext;
            EXECUTE format('SELECT max(%I) FROM %s WHERE %I <> ALL ($1)', c.attname, c.child::regclass, c.attname)
                INTO v_Named USING v_Markers;
            v_Largest := greatest(v_Largest, v_Named);
        END LOOP;

        IF v_Largest IS NOT NULL AND v_Largest > 0 THEN
            EXECUTE format('SELECT setval(%L, %s) FROM %s WHERE (CASE WHEN is_called THEN last_value + 1 '
                           'ELSE last_value END) <= %s', r.seq, v_Largest, r.seq, v_Largest);
        END IF;
    END LOOP;
END $$;

SELECT dbo.KeepParentKeysAhead();
