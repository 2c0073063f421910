-- The tables under one infant or one stay, as step 0140 read them, with
-- the stay's rows found by the key over the stay column computed from
-- AdmitID (step 0146) where there is one: AdmitID itself is read only where
-- no key covers it, so no table is read twice or without an index.
CREATE OR REPLACE FUNCTION dbo.TablesUnder(p_Parent regclass, p_OrgID citext, p_ID integer,
                                           p_PatientID integer DEFAULT NULL)
RETURNS SETOF text
LANGUAGE plpgsql STABLE AS $$
DECLARE
    r record;
    v_Found boolean;
BEGIN
    FOR r IN
        WITH RECURSIVE under(tab) AS (
            SELECT 'infants'::regclass
            UNION
            SELECT c.conrelid::regclass FROM pg_constraint c JOIN under u ON c.confrelid = u.tab
            WHERE c.contype = 'f'),
        keyed AS (
            SELECT c.conrelid::regclass AS child, a.attname::text AS col
            FROM pg_constraint c
            JOIN pg_attribute a ON a.attrelid = c.conrelid AND a.attnum = ANY (c.conkey) AND a.attname <> 'orgid'
            WHERE c.contype = 'f' AND c.confrelid = p_Parent AND c.conrelid <> p_Parent
              AND cardinality(c.conkey) = 2
              AND EXISTS (SELECT 1 FROM pg_attribute o
                          WHERE o.attrelid = c.conrelid AND o.attnum = ANY (c.conkey) AND o.attname = 'orgid')),
        unkeyed AS (
            SELECT u.tab AS child, 'admitid'::text AS col FROM under u
            JOIN pg_attribute a ON a.attrelid = u.tab AND a.attname = 'admitid' AND NOT a.attisdropped
            WHERE p_Parent = 'infantadmits'::regclass AND u.tab <> 'infantadmits'::regclass
              -- A key over the column, or over the column computed from it,
              -- finds the rows already.
              AND NOT EXISTS (
                  SELECT 1 FROM pg_constraint f
                  JOIN pg_attribute k ON k.attrelid = f.conrelid AND k.attnum = ANY (f.conkey)
                  WHERE f.contype = 'f' AND f.conrelid = u.tab AND f.confrelid = 'infantadmits'::regclass
                    AND (k.attnum = a.attnum
                         OR (k.attgenerated <> ''
                             AND EXISTS (SELECT 1 FROM pg_attrdef d WHERE d.adrelid = u.tab AND d.adnum = k.attnum
                                         AND pg_get_expr(d.adbin, d.adrelid) ~* '\madmitid\M')))))
        SELECT k.child, k.col,
               EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = k.child AND a.attname = 'orgid'
                       AND NOT a.attisdropped) AS sited,
               EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = k.child AND a.attname = 'patientid'
                       AND NOT a.attisdropped) AS ofinfant
        FROM (SELECT * FROM keyed UNION SELECT * FROM unkeyed) k
        ORDER BY k.child::text
    LOOP
        EXECUTE format('SELECT EXISTS (SELECT 1 FROM %s WHERE %I = $2%s%s)', r.child, r.col,
                       CASE WHEN r.sited THEN ' AND OrgID = $1' ELSE '' END,
                       CASE WHEN r.ofinfant AND p_PatientID IS NOT NULL THEN ' AND PatientID = $3' ELSE '' END)
            INTO v_Found USING p_OrgID, p_ID, p_PatientID;
        IF v_Found THEN
            RETURN NEXT r.child::text;
        END IF;
    END LOOP;
END;
$$;
