-- The all-admitted list's refresh at commit and the catalogue walk under a
-- parent read by index what they need, never a table or the catalogue whole.

-- The list rows naming a staff member as the stay's doctor or resident: a
-- staff member's change finds them through these.
CREATE INDEX IF NOT EXISTS ListAdmittedStays_Doctor ON ListAdmittedStays (DoctorIDPrimary);
CREATE INDEX IF NOT EXISTS ListAdmittedStays_Resident ON ListAdmittedStays (ResidentID);

-- As step 0075's, but what was queued is first gathered by kind, each kind
-- once: a transaction that queued many infants (a merge moves its rows one
-- statement at a time) no longer looks for each of its queued rows through the
-- whole list for a staff member it did not name. Each kind is looked up only
-- when queued, and stays by admission and list rows by staff member through
-- their indexes.
CREATE OR REPLACE FUNCTION dbo.RefreshListAdmittedStays() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
    everyone boolean;
    keys dbo.PatientKey[];
    stayOrgs citext[];
    stayIDs integer[];
    departmentOrgs citext[];
    departmentIDs citext[];
    staff citext[];
BEGIN
    PERFORM set_config('tavrel.list_admitted_queued', 'off', true);
    DELETE FROM ListAdmittedCommits WHERE Xid = pg_current_xact_id();
    SELECT bool_or(OrgID IS NULL AND StaffID IS NULL) INTO everyone FROM ListAdmittedPending WHERE Xid = pg_current_xact_id();
    IF everyone IS NULL THEN
        RETURN NULL;
    END IF;
    PERFORM pg_advisory_xact_lock(7366323);
    IF everyone THEN
        DELETE FROM ListAdmittedPending WHERE Xid = pg_current_xact_id();
        PERFORM dbo.WriteListAdmittedRows(NULL);
        RETURN NULL;
    END IF;
    WITH p AS (DELETE FROM ListAdmittedPending WHERE Xid = pg_current_xact_id()
               RETURNING OrgID, PatientID, AdmitID, DepartmentID, StaffID),
         stays AS (SELECT DISTINCT OrgID, AdmitID FROM p WHERE OrgID IS NOT NULL AND AdmitID IS NOT NULL),
         departments AS (SELECT DISTINCT OrgID, DepartmentID FROM p
                         WHERE OrgID IS NOT NULL AND DepartmentID IS NOT NULL)
    SELECT (SELECT array_agg(DISTINCT ROW(p.OrgID, p.PatientID)::dbo.PatientKey) FROM p WHERE p.PatientID IS NOT NULL),
           (SELECT array_agg(s.OrgID ORDER BY s.OrgID, s.AdmitID) FROM stays s),
           (SELECT array_agg(s.AdmitID ORDER BY s.OrgID, s.AdmitID) FROM stays s),
           (SELECT array_agg(d.OrgID ORDER BY d.OrgID, d.DepartmentID) FROM departments d),
           (SELECT array_agg(d.DepartmentID ORDER BY d.OrgID, d.DepartmentID) FROM departments d),
           (SELECT array_agg(DISTINCT p.StaffID) FROM p WHERE p.StaffID IS NOT NULL)
      INTO keys, stayOrgs, stayIDs, departmentOrgs, departmentIDs, staff;
    -- Admissions, departments and staff are turned into infants only now, under
    -- the lock, so that the stays another transaction has just committed count.
    -- Each queued admission is looked up on its own (OFFSET 0 keeps the
    -- look-up apart), so that it is a read by key whatever the estimate.
    IF stayIDs IS NOT NULL THEN
        keys := keys || array(
            SELECT ROW(s.OrgID, s.PatientID)::dbo.PatientKey
              FROM unnest(stayOrgs, stayIDs) q(OrgID, AdmitID)
             CROSS JOIN LATERAL (SELECT S.OrgID, S.PatientID FROM InfantDepartmentStays S
                                 WHERE S.OrgID = q.OrgID AND S.AdmitID = q.AdmitID OFFSET 0) s);
    END IF;
    -- A department's change concerns every stay in it.
    IF departmentIDs IS NOT NULL THEN
        keys := keys || array(
            SELECT ROW(S.OrgID, S.PatientID)::dbo.PatientKey
              FROM unnest(departmentOrgs, departmentIDs) q(OrgID, DepartmentID)
              JOIN InfantDepartmentStays S ON S.OrgID = q.OrgID AND S.DepartmentID = q.DepartmentID);
    END IF;
    IF staff IS NOT NULL THEN
        keys := keys || array(
            SELECT ROW(l.OrgID, l.PatientID)::dbo.PatientKey FROM ListAdmittedStays l
             WHERE l.DoctorIDPrimary = ANY (staff) OR l.ResidentID = ANY (staff));
    END IF;
    IF cardinality(keys) > 0 THEN
        PERFORM dbo.WriteListAdmittedRows(keys);
    END IF;
    RETURN NULL;
END $$;

-- As step 0147's, with every column of the catalogue looked up by its table
-- and its name or number (a scalar look-up the planner cannot turn into a
-- read of pg_attribute whole to hash it).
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
        -- The references to the parent over the site and one column.
        pairs AS (
            SELECT c.conrelid::regclass AS child,
                   (SELECT a.attname::text FROM pg_attribute a
                     WHERE a.attrelid = c.conrelid AND a.attnum = c.conkey[1]) AS first,
                   (SELECT a.attname::text FROM pg_attribute a
                     WHERE a.attrelid = c.conrelid AND a.attnum = c.conkey[2]) AS second
            FROM pg_constraint c
            WHERE c.contype = 'f' AND c.confrelid = p_Parent AND c.conrelid <> p_Parent
              AND cardinality(c.conkey) = 2),
        keyed AS (
            SELECT p.child, CASE WHEN p.first = 'orgid' THEN p.second ELSE p.first END AS col
            FROM pairs p WHERE 'orgid' IN (p.first, p.second)),
        withadmit AS (
            SELECT u.tab,
                   (SELECT a.attnum FROM pg_attribute a
                     WHERE a.attrelid = u.tab AND a.attname = 'admitid' AND NOT a.attisdropped) AS admitnum
            FROM under u
            WHERE p_Parent = 'infantadmits'::regclass AND u.tab <> 'infantadmits'::regclass),
        unkeyed AS (
            SELECT w.tab AS child, 'admitid'::text AS col FROM withadmit w
            WHERE w.admitnum IS NOT NULL
              -- A key over the column, or over the column computed from it,
              -- finds the rows already.
              AND NOT EXISTS (
                  SELECT 1 FROM pg_constraint f
                  WHERE f.contype = 'f' AND f.conrelid = w.tab AND f.confrelid = 'infantadmits'::regclass
                    AND (w.admitnum = ANY (f.conkey)
                         OR EXISTS (SELECT 1 FROM unnest(f.conkey) k(attnum)
                                    JOIN pg_attrdef d ON d.adrelid = w.tab AND d.adnum = k.attnum
                                    WHERE (SELECT g.attgenerated FROM pg_attribute g
                                            WHERE g.attrelid = w.tab AND g.attnum = k.attnum) <> ''
                                      AND pg_get_expr(d.adbin, d.adrelid) ~* '\madmitid\M'))))
        SELECT k.child, k.col,
               coalesce((SELECT NOT a.attisdropped FROM pg_attribute a
                          WHERE a.attrelid = k.child AND a.attname = 'orgid'), false) AS sited,
               coalesce((SELECT NOT a.attisdropped FROM pg_attribute a
                          WHERE a.attrelid = k.child AND a.attname = 'patientid'), false) AS ofinfant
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
