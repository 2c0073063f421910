-- A row of an infant's chart names the stay its moment falls in by AdmitID
-- (PriorAdmitID: the stay a measurement named before), 0 for none. A
-- non-zero value must name a stored stay for every writer: each such column
-- of a table under an infant that no key covers gets a stored column the
-- server computes, Null for 0 (StayAdmitID, StayPriorAdmitID), and that
-- column gets the key to the stay, with its index. A stay's delete and a row
-- written under it then meet at the server, whoever writes. Rows that
-- already name a stay that is gone are kept and told, as every key declared
-- on an existing database.
DO $$
DECLARE
    r record;
    v_Stay text;
BEGIN
    FOR r IN
        WITH RECURSIVE under(tab) AS (
            SELECT 'infants'::regclass
            UNION
            SELECT c.conrelid::regclass FROM pg_constraint c JOIN under u ON c.confrelid = u.tab
            WHERE c.contype = 'f')
        SELECT u.tab, a.attname::text AS col, format_type(a.atttypid, a.atttypmod) AS type
        FROM under u
        JOIN pg_attribute a ON a.attrelid = u.tab AND a.attnum > 0 AND NOT a.attisdropped
             AND a.attgenerated = '' AND a.attname IN ('admitid', 'prioradmitid')
        WHERE u.tab <> 'infantadmits'::regclass
          AND EXISTS (SELECT 1 FROM pg_attribute o WHERE o.attrelid = u.tab AND o.attname = 'orgid'
                      AND NOT o.attisdropped)
          AND NOT EXISTS (SELECT 1 FROM pg_constraint f
                          WHERE f.contype = 'f' AND f.conrelid = u.tab
                            AND f.confrelid = 'infantadmits'::regclass AND a.attnum = ANY (f.conkey))
        ORDER BY u.tab::text, a.attname
    LOOP
        v_Stay := 'stay' || r.col;
        IF NOT EXISTS (SELECT 1 FROM pg_attribute WHERE attrelid = r.tab AND attname = v_Stay AND NOT attisdropped) THEN
            EXECUTE format('ALTER TABLE %s ADD COLUMN %I integer GENERATED ALWAYS AS (NULLIF(%I, 0)::integer) STORED',
                           r.tab, v_Stay, r.col);
        END IF;
        PERFORM dbo.DeclareReference(146, r.tab::text, ARRAY['OrgID', v_Stay], 'InfantAdmits',
                                     ARRAY['OrgID', 'AdmitID'], 'stay');
    END LOOP;
END;
$$;
