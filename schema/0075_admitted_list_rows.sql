-- Each infant's row of the all-admitted list: its latest stay in a department
-- of our service, with the names, dates and latest daily doctors the list
-- shows. The list reads this table in its order through one index instead of
-- joining every stay ever recorded to eight tables and sorting them.
-- Writes to those tables queue the infants they touch; at commit the writing
-- transaction works their rows out again.
CREATE TABLE ListAdmittedStays (
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    InfantDepartmentStayID integer NOT NULL,
    AdmitID integer NOT NULL,
    StartedAt timestamp(3),
    DeptName citext,
    LastName citext,
    FirstName citext,
    MiddleName citext,
    MedicalRecordNumber citext,
    BirthDate timestamp(3),
    AdmitDate timestamp(3),
    DischargeDate timestamp(3),
    SortName text,
    LatestDataDate timestamp(3),
    DoctorIDPrimary citext,
    ResidentID citext,
    AttendingName text,
    ResidentName text,
    PRIMARY KEY (OrgID, PatientID)
);
CREATE INDEX ListAdmittedStays_Order
    ON ListAdmittedStays (OrgID, SortName, StartedAt DESC NULLS LAST, InfantDepartmentStayID DESC);

-- An infant of a site.
CREATE TYPE dbo.PatientKey AS (OrgID citext, PatientID integer);

-- The list rows of the infants named, worked out from the stays and the
-- tables the list shows. The doctors are those of the stay's latest daily row.
CREATE FUNCTION dbo.ListAdmittedRowsOf(Keys dbo.PatientKey[]) RETURNS SETOF ListAdmittedStays
    LANGUAGE sql STABLE AS $$
    SELECT r.*
      FROM (SELECT DISTINCT k.OrgID, k.PatientID FROM unnest(Keys) k) k
     CROSS JOIN LATERAL (
        SELECT S.OrgID, S.PatientID, S.InfantDepartmentStayID, S.AdmitID,
               dbo.CombineDateTime(S.DateStarted, S.TimeStarted) AS StartedAt,
               Dp.DeptName, I.LastName, I.FirstName, I.MiddleName, I.MedicalRecordNumber, B.BirthDate,
               A.AdmitDate, Dc.DischargeDate, lower(I.LastName::text) AS SortName,
               L.DataDate, L.DoctorIDPrimary, L.ResidentID,
               CASE WHEN Att.MedicalStaffID IS NOT NULL THEN concat(Att.LastName, ', ', Att.FirstName) END,
               CASE WHEN Res.MedicalStaffID IS NOT NULL THEN concat(Res.LastName, ', ', Res.FirstName) END
          FROM InfantDepartmentStays S
          JOIN Departments Dp ON Dp.OrgID = S.OrgID AND Dp.DepartmentID = S.DepartmentID
          LEFT JOIN Infants I ON I.OrgID = S.OrgID AND I.PatientID = S.PatientID
          LEFT JOIN InfantLiveBirths B ON B.OrgID = S.OrgID AND B.PatientID = S.PatientID
          LEFT JOIN InfantAdmits A ON A.OrgID = S.OrgID AND A.AdmitID = S.AdmitID
          LEFT JOIN InfantDischarges Dc ON Dc.OrgID = S.OrgID AND Dc.AdmitID = S.AdmitID
          LEFT JOIN AdmissionDataLatest L ON L.OrgID = S.OrgID AND L.PatientID = S.PatientID AND L.AdmitID = S.AdmitID
          LEFT JOIN MedicalStaff Att ON Att.MedicalStaffID = L.DoctorIDPrimary
          LEFT JOIN MedicalStaff Res ON Res.MedicalStaffID = L.ResidentID
         WHERE S.OrgID = k.OrgID AND S.PatientID = k.PatientID AND coalesce(Dp.OurService, 0) <> 0
         ORDER BY 5 DESC NULLS LAST, S.InfantDepartmentStayID DESC
         LIMIT 1) r
$$;

-- Writes the rows of the infants named anew; without names, every infant's.
-- Rows written many at once go in the list's order, so that the list reads
-- them from the table in the order they lie.
CREATE FUNCTION dbo.WriteListAdmittedRows(Keys dbo.PatientKey[]) RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    IF Keys IS NULL THEN
        DELETE FROM ListAdmittedStays;
        Keys := array(SELECT DISTINCT ROW(OrgID, PatientID)::dbo.PatientKey FROM InfantDepartmentStays);
    ELSE
        DELETE FROM ListAdmittedStays l USING unnest(Keys) k WHERE l.OrgID = k.OrgID AND l.PatientID = k.PatientID;
    END IF;
    INSERT INTO ListAdmittedStays SELECT * FROM dbo.ListAdmittedRowsOf(Keys)
     ORDER BY OrgID, SortName, StartedAt DESC NULLS LAST, InfantDepartmentStayID DESC;
END $$;

SELECT dbo.WriteListAdmittedRows(NULL);

-- The infants, admissions, departments and staff a transaction has changed,
-- until it commits. A row without a site or staff member stands for every infant.
CREATE UNLOGGED TABLE ListAdmittedPending (
    Xid xid8 NOT NULL DEFAULT pg_current_xact_id(),
    OrgID citext,
    PatientID integer,
    AdmitID integer,
    DepartmentID citext,
    StaffID citext
);
CREATE INDEX ListAdmittedPending_Xid ON ListAdmittedPending (Xid);

-- One row for each transaction with something queued: its commit works the
-- rows out once, however many rows it queued.
CREATE UNLOGGED TABLE ListAdmittedCommits (
    Xid xid8 NOT NULL DEFAULT pg_current_xact_id()
);
CREATE INDEX ListAdmittedCommits_Xid ON ListAdmittedCommits (Xid);

-- Asks for the work at commit, once a transaction (the setting lasts as long
-- as the transaction, and a savepoint taken back takes it back with its rows).
CREATE FUNCTION dbo.AskListAdmittedRefresh() RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    IF coalesce(current_setting('tavrel.list_admitted_queued', true), '') <> 'on' THEN
        PERFORM set_config('tavrel.list_admitted_queued', 'on', true);
        INSERT INTO ListAdmittedCommits DEFAULT VALUES;
    END IF;
END $$;

-- Queues what a statement changed: into the pending columns named by the
-- trigger's first argument, the row columns named by its second. An update
-- queues only the rows whose columns named by the third argument changed,
-- before or after (text compared exactly, so that a name's case counts).
CREATE FUNCTION dbo.QueueListAdmitted() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
    queued integer;
BEGIN
    IF TG_OP = 'TRUNCATE' THEN
        INSERT INTO ListAdmittedPending (OrgID) VALUES (NULL);
    ELSIF TG_OP = 'INSERT' THEN
        EXECUTE format('INSERT INTO ListAdmittedPending (%s) SELECT DISTINCT %s FROM new_rows', TG_ARGV[0], TG_ARGV[1]);
    ELSIF TG_OP = 'DELETE' THEN
        EXECUTE format('INSERT INTO ListAdmittedPending (%s) SELECT DISTINCT %s FROM old_rows', TG_ARGV[0], TG_ARGV[1]);
    ELSE
        EXECUTE format('INSERT INTO ListAdmittedPending (%s) SELECT DISTINCT %s FROM ('
                       '(SELECT %3$s FROM old_rows EXCEPT SELECT %3$s FROM new_rows) UNION ALL '
                       '(SELECT %3$s FROM new_rows EXCEPT SELECT %3$s FROM old_rows)) c',
                       TG_ARGV[0], TG_ARGV[1], TG_ARGV[2]);
    END IF;
    GET DIAGNOSTICS queued = ROW_COUNT;
    IF queued > 0 THEN
        PERFORM dbo.AskListAdmittedRefresh();
    END IF;
    RETURN NULL;
END $$;

-- Works out again, just before commit, the rows of what this transaction
-- queued. One transaction at a time does so, each after the one before has
-- committed and reading what it committed, so two writers of one infant at once
-- never leave the row of the one that read before the other's commit.
CREATE FUNCTION dbo.RefreshListAdmittedStays() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
    everyone boolean;
    keys dbo.PatientKey[];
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
    -- Admissions, departments and staff are turned into infants only now, under
    -- the lock, so that the stays another transaction has just committed count.
    WITH p AS (DELETE FROM ListAdmittedPending WHERE Xid = pg_current_xact_id()
               RETURNING OrgID, PatientID, AdmitID, DepartmentID, StaffID)
    SELECT array_agg(DISTINCT ROW(k.OrgID, k.PatientID)::dbo.PatientKey) INTO keys
      FROM (SELECT p.OrgID, p.PatientID FROM p WHERE p.PatientID IS NOT NULL
            UNION ALL
            SELECT S.OrgID, S.PatientID FROM p JOIN InfantDepartmentStays S
                ON S.OrgID = p.OrgID AND S.AdmitID = p.AdmitID
            UNION ALL
            SELECT S.OrgID, S.PatientID FROM p JOIN InfantDepartmentStays S
                ON S.OrgID = p.OrgID AND S.DepartmentID = p.DepartmentID
            UNION ALL
            SELECT l.OrgID, l.PatientID FROM p JOIN ListAdmittedStays l
                ON l.DoctorIDPrimary = p.StaffID OR l.ResidentID = p.StaffID) k;
    IF keys IS NULL THEN
        RETURN NULL;
    END IF;
    PERFORM dbo.WriteListAdmittedRows(keys);
    RETURN NULL;
END $$;

CREATE CONSTRAINT TRIGGER ListAdmittedCommits_Refresh AFTER INSERT ON ListAdmittedCommits
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION dbo.RefreshListAdmittedStays();

-- The tables the list shows: the pending columns they fill, from which of
-- their columns, and the columns whose change matters.
DO $$
DECLARE
    t record;
BEGIN
    FOR t IN SELECT * FROM (VALUES
        ('InfantDepartmentStays', 'OrgID, PatientID', 'OrgID, PatientID',
         'OrgID::text, PatientID, InfantDepartmentStayID, AdmitID, DepartmentID::text, DateStarted, TimeStarted'),
        ('Infants', 'OrgID, PatientID', 'OrgID, PatientID',
         'OrgID::text, PatientID, LastName::text, FirstName::text, MiddleName::text, MedicalRecordNumber::text'),
        ('InfantLiveBirths', 'OrgID, PatientID', 'OrgID, PatientID', 'OrgID::text, PatientID, BirthDate'),
        ('InfantAdmits', 'OrgID, AdmitID', 'OrgID, AdmitID', 'OrgID::text, AdmitID, AdmitDate'),
        ('InfantDischarges', 'OrgID, AdmitID', 'OrgID, AdmitID', 'OrgID::text, AdmitID, DischargeDate'),
        ('Departments', 'OrgID, DepartmentID', 'OrgID, DepartmentID',
         'OrgID::text, DepartmentID::text, DeptName::text, OurService'),
        ('AdmissionDataLatest', 'OrgID, PatientID', 'OrgID, PatientID',
         'OrgID::text, PatientID, AdmitID, DataDate, DoctorIDPrimary::text, ResidentID::text'),
        ('MedicalStaff', 'StaffID', 'MedicalStaffID', 'MedicalStaffID::text, LastName::text, FirstName::text'))
        AS v(TableName, Pending, Source, Shown)
    LOOP
        EXECUTE format('CREATE TRIGGER %1$s_ListInsert AFTER INSERT ON %1$s REFERENCING NEW TABLE AS new_rows '
                       'FOR EACH STATEMENT EXECUTE FUNCTION dbo.QueueListAdmitted(%2$L, %3$L, %4$L)',
                       t.TableName, t.Pending, t.Source, t.Shown);
        EXECUTE format('CREATE TRIGGER %1$s_ListUpdate AFTER UPDATE ON %1$s REFERENCING OLD TABLE AS old_rows '
                       'NEW TABLE AS new_rows FOR EACH STATEMENT EXECUTE FUNCTION dbo.QueueListAdmitted(%2$L, %3$L, %4$L)',
                       t.TableName, t.Pending, t.Source, t.Shown);
        EXECUTE format('CREATE TRIGGER %1$s_ListDelete AFTER DELETE ON %1$s REFERENCING OLD TABLE AS old_rows '
                       'FOR EACH STATEMENT EXECUTE FUNCTION dbo.QueueListAdmitted(%2$L, %3$L, %4$L)',
                       t.TableName, t.Pending, t.Source, t.Shown);
        EXECUTE format('CREATE TRIGGER %1$s_ListTruncate AFTER TRUNCATE ON %1$s '
                       'FOR EACH STATEMENT EXECUTE FUNCTION dbo.QueueListAdmitted()', t.TableName);
    END LOOP;
END $$;
