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

-- The working weight of a stay, which the lab transfer reads for every specimen.
CREATE INDEX Vitals_Admit ON Vitals (OrgID, AdmitID);

-- The latest daily doctors row of every stay, kept by triggers, so that the
-- patient list joins one row per stay instead of looking each stay up.
CREATE TABLE AdmissionDataLatest (
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    AdmitID integer NOT NULL,
    DataDate timestamp(3) NOT NULL,
    DoctorIDPrimary citext,
    ResidentID citext,
    PRIMARY KEY (OrgID, PatientID, AdmitID)
);
INSERT INTO AdmissionDataLatest (OrgID, PatientID, AdmitID, DataDate, DoctorIDPrimary, ResidentID)
SELECT DISTINCT ON (OrgID, PatientID, AdmitID) OrgID, PatientID, AdmitID, DataDate, DoctorIDPrimary, ResidentID
  FROM AdmissionDataForDate
 ORDER BY OrgID, PatientID, AdmitID, DataDate DESC;

-- A stay: its site, infant and admission.
CREATE TYPE dbo.StayKey AS (OrgID citext, PatientID integer, AdmitID integer);

-- Works the latest row of the stays out again from their daily rows.
CREATE FUNCTION dbo.RefreshAdmissionDataLatest(Stays dbo.StayKey[]) RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    DELETE FROM AdmissionDataLatest l USING unnest(Stays) k
     WHERE l.OrgID = k.OrgID AND l.PatientID = k.PatientID AND l.AdmitID = k.AdmitID;
    INSERT INTO AdmissionDataLatest AS l (OrgID, PatientID, AdmitID, DataDate, DoctorIDPrimary, ResidentID)
    SELECT DISTINCT ON (a.OrgID, a.PatientID, a.AdmitID) a.OrgID, a.PatientID, a.AdmitID, a.DataDate, a.DoctorIDPrimary,
           a.ResidentID
      FROM AdmissionDataForDate a
      JOIN unnest(Stays) k ON a.OrgID = k.OrgID AND a.PatientID = k.PatientID AND a.AdmitID = k.AdmitID
     ORDER BY a.OrgID, a.PatientID, a.AdmitID, a.DataDate DESC
    ON CONFLICT (OrgID, PatientID, AdmitID) DO UPDATE
       SET DataDate = excluded.DataDate, DoctorIDPrimary = excluded.DoctorIDPrimary, ResidentID = excluded.ResidentID
     WHERE excluded.DataDate >= l.DataDate;
END $$;

-- New rows can only move a stay's latest row later; a changed or deleted row
-- has its stays worked out again. Where two transactions write the same stay
-- at once, the later day stays.
CREATE FUNCTION dbo.KeepAdmissionDataLatest() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF TG_OP = 'INSERT' THEN
        INSERT INTO AdmissionDataLatest AS l (OrgID, PatientID, AdmitID, DataDate, DoctorIDPrimary, ResidentID)
        SELECT DISTINCT ON (OrgID, PatientID, AdmitID) OrgID, PatientID, AdmitID, DataDate, DoctorIDPrimary, ResidentID
          FROM new_rows
         ORDER BY OrgID, PatientID, AdmitID, DataDate DESC
        ON CONFLICT (OrgID, PatientID, AdmitID) DO UPDATE
           SET DataDate = excluded.DataDate, DoctorIDPrimary = excluded.DoctorIDPrimary, ResidentID = excluded.ResidentID
         WHERE excluded.DataDate >= l.DataDate;
        RETURN NULL;
    END IF;
    IF TG_OP = 'UPDATE' THEN
        PERFORM dbo.RefreshAdmissionDataLatest(array(SELECT DISTINCT ROW(OrgID, PatientID, AdmitID)::dbo.StayKey
                                                        FROM (SELECT OrgID, PatientID, AdmitID FROM old_rows
                                                              UNION SELECT OrgID, PatientID, AdmitID FROM new_rows) k));
    ELSE
        PERFORM dbo.RefreshAdmissionDataLatest(array(SELECT DISTINCT ROW(OrgID, PatientID, AdmitID)::dbo.StayKey
                                                        FROM old_rows));
    END IF;
    RETURN NULL;
END $$;

CREATE TRIGGER AdmissionDataForDate_LatestInsert AFTER INSERT ON AdmissionDataForDate
    REFERENCING NEW TABLE AS new_rows FOR EACH STATEMENT EXECUTE FUNCTION dbo.KeepAdmissionDataLatest();
CREATE TRIGGER AdmissionDataForDate_LatestUpdate AFTER UPDATE ON AdmissionDataForDate
    REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows FOR EACH STATEMENT EXECUTE FUNCTION dbo.KeepAdmissionDataLatest();
CREATE TRIGGER AdmissionDataForDate_LatestDelete AFTER DELETE ON AdmissionDataForDate
    REFERENCING OLD TABLE AS old_rows FOR EACH STATEMENT EXECUTE FUNCTION dbo.KeepAdmissionDataLatest();

CREATE FUNCTION dbo.ClearAdmissionDataLatest() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    TRUNCATE AdmissionDataLatest;
    RETURN NULL;
END $$;
CREATE TRIGGER AdmissionDataForDate_LatestTruncate AFTER TRUNCATE ON AdmissionDataForDate
    FOR EACH STATEMENT EXECUTE FUNCTION dbo.ClearAdmissionDataLatest();
