-- Keys for columns that name a parent which every road removes or moves
-- them with: an infant's access log goes with its infant (Delete infant, the
-- merge), a pregnancy's comments with their pregnancy and the mother they
-- name. A key of these columns a database holds already, under any name, is
-- kept.
DO $$
DECLARE
    r record;
BEGIN
    FOR r IN
        SELECT * FROM (VALUES
        ('PatientAccessLog', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('PregnancyComments', 'OrgID,PregnancyID', 'Pregnancies', 'OrgID,PregnancyID', 'pregnancy'),
        ('PregnancyComments', 'OrgID,MotherID', 'Mothers', 'OrgID,MotherID', 'mother')
        ) AS v(child, cols, parent, pcols, noun)
    LOOP
        IF NOT EXISTS (
            SELECT 1 FROM pg_constraint c
            WHERE c.contype = 'f' AND c.conrelid = r.child::regclass AND c.confrelid = r.parent::regclass
              AND (SELECT array_agg(a.attname::text ORDER BY a.attname) FROM pg_attribute a
                   WHERE a.attrelid = c.conrelid AND a.attnum = ANY (c.conkey))
                  = (SELECT array_agg(lower(x) ORDER BY lower(x)) FROM unnest(string_to_array(r.cols, ',')) x)) THEN
            PERFORM dbo.DeclareReference(140, r.child, string_to_array(r.cols, ','), r.parent,
                                         string_to_array(r.pcols, ','), r.noun);
        END IF;
    END LOOP;
END;
$$;

-- The tables that hold rows under one infant ('Infants') or one stay
-- ('InfantAdmits') of a site, read from the database's own references: every
-- table whose key names the parent by the site and one column, and, for a
-- stay, every table under an infant whose AdmitID names it without a key
-- (looked for among the infant's rows, p_PatientID, when given). A road that
-- deletes or moves the parent handles each table it finds, or stops.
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
            WHERE p_Parent = 'infantadmits'::regclass AND u.tab <> 'infantadmits'::regclass
              AND EXISTS (SELECT 1 FROM pg_attribute a
                          WHERE a.attrelid = u.tab AND a.attname = 'admitid' AND NOT a.attisdropped))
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
