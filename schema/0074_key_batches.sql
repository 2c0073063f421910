-- Several keys of a table's key column at once, in increasing order: the
-- first moved past the largest key already stored, as NextKey does, the rest
-- straight from the sequence. Without a sequence, the keys after the largest.
CREATE FUNCTION dbo.NextKeys(TableName text, KeyColumn text, Wanted integer) RETURNS SETOF bigint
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
