-- The site a report session reads is kept where nothing the session runs can
-- reach it: one row of the owner's per server process, written once by
-- dbo.BindReportSite. DISCARD, RESET, a temporary object of the session's own
-- or a transaction ended and begun again leave the row as it is, and the
-- session may neither write nor read the table. The process's start tells a
-- live process from an ended one the server has since given the same id.
CREATE TABLE IF NOT EXISTS dbo.ReportSessionSites (
    Pid integer PRIMARY KEY,
    BackendStart timestamptz,
    OrgID citext NOT NULL
);
ALTER TABLE dbo.ReportSessionSites ENABLE ROW LEVEL SECURITY;
REVOKE ALL ON TABLE dbo.ReportSessionSites FROM PUBLIC;

-- When this server process started, as the owner sees it: Null until the
-- owner may see the reader's processes (tavrel-admin upgrade --owner
-- --reader); the id alone then tells the process.
CREATE OR REPLACE FUNCTION dbo.ReportBackendStart() RETURNS timestamptz
LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $$
    SELECT a.backend_start FROM pg_catalog.pg_stat_activity a WHERE a.pid = pg_catalog.pg_backend_pid()
$$;
REVOKE ALL ON FUNCTION dbo.ReportBackendStart() FROM PUBLIC;

CREATE OR REPLACE FUNCTION dbo.BindReportSite(site citext) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    me constant integer := pg_catalog.pg_backend_pid();
    started timestamptz;
BEGIN
    IF site IS NULL OR pg_catalog.btrim(site::text) = '' THEN
        RAISE EXCEPTION 'A report session needs a site.' USING ERRCODE = '22023';
    END IF;
    IF dbo.ReportSessionSite() IS NOT NULL THEN
        RAISE EXCEPTION 'This report session is bound to its site already.' USING ERRCODE = '42501';
    END IF;
    -- One binding at a time, and the server's processes read after the lock,
    -- so that no process bound meanwhile looks ended.
    LOCK TABLE dbo.ReportSessionSites IN SHARE ROW EXCLUSIVE MODE;
    PERFORM pg_catalog.pg_stat_clear_snapshot();
    started := dbo.ReportBackendStart();
    DELETE FROM dbo.ReportSessionSites s
    WHERE NOT EXISTS (SELECT 1 FROM pg_catalog.pg_stat_activity a
                      WHERE a.pid = s.Pid
                        AND (a.backend_start IS NULL OR s.BackendStart IS NULL OR a.backend_start = s.BackendStart));
    IF EXISTS (SELECT 1 FROM dbo.ReportSessionSites s WHERE s.Pid = me) THEN
        RAISE EXCEPTION 'This report session is bound to its site already.' USING ERRCODE = '42501';
    END IF;
    INSERT INTO dbo.ReportSessionSites (Pid, BackendStart, OrgID) VALUES (me, started, site);
END
$$;

-- The site the session is bound to; Null when it is not bound.
CREATE OR REPLACE FUNCTION dbo.ReportSessionSite() RETURNS citext
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    SELECT s.OrgID FROM dbo.ReportSessionSites s
    WHERE s.Pid = pg_catalog.pg_backend_pid() AND s.BackendStart IS NOT DISTINCT FROM dbo.ReportBackendStart()
$$;

REVOKE ALL ON FUNCTION dbo.BindReportSite(citext) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION dbo.BindReportSite(citext) TO PUBLIC;
GRANT EXECUTE ON FUNCTION dbo.ReportSessionSite() TO PUBLIC;

CREATE OR REPLACE FUNCTION dbo.DropReportPolicies(name text, policies text[]) RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog AS $$
DECLARE
    p text;
BEGIN
    FOREACH p IN ARRAY ARRAY['reportsite', 'reportsiteofnote', 'reportsiteofinfant', 'reportnosecrets'] LOOP
        IF p = ANY (policies) THEN
            EXECUTE format('DROP POLICY %I ON %s', p, name);
        END IF;
    END LOOP;
END
$$;

-- Puts the fence on every table of the program's schemas; run by every
-- upgrade, so that a table a later step adds is fenced too.
--  * a table with an OrgID column shows the site's rows;
--  * a table keyed by PatientNoteID without one shows the lines of the
--    site's notes (a note's id is unique over all sites);
--  * CodeClassifications shows a row that classifies an infant only when an
--    infant of the site has that PatientID (the program itself shows the row
--    with every infant of that id), and its other rows as they are;
--  * Settings hides the values stored enciphered (passwords);
--  * a patient table without OrgID (keyed by PatientID, which two sites may
--    both use, or by a message or a document), the critical error log and
--    the sessions' sites are withheld: no row, and no right to read them for
--    any login but the owner's;
--  * code tables and the program's logs without a site stay as they are.
-- Views read their tables with the reader's rights, so the fence holds
-- through them.
CREATE OR REPLACE FUNCTION dbo.FenceReportReaders() RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog, public AS $$
DECLARE
    t record;
    grantee oid;
    policy_name text;
    site_policy text;
BEGIN
    FOR t IN
        SELECT c.oid, format('%I.%I', n.nspname, c.relname) AS name, c.relname, c.relowner, c.relrowsecurity,
               EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = c.oid AND a.attname = 'orgid'
                       AND NOT a.attisdropped AND a.attnum > 0) AS has_org,
               EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = c.oid AND a.attname = 'patientid'
                       AND NOT a.attisdropped AND a.attnum > 0) AS has_patient,
               EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = c.oid AND a.attname = 'patientnoteid'
                       AND NOT a.attisdropped AND a.attnum > 0) AS has_note,
               ARRAY(SELECT p.polname::text FROM pg_policy p WHERE p.polrelid = c.oid) AS policies
        FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
        WHERE n.nspname IN ('public', 'dbo') AND c.relkind IN ('r', 'p') AND NOT c.relispartition
          AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.classid = 'pg_class'::regclass AND d.objid = c.oid
                          AND d.deptype = 'e')
    LOOP
        IF t.name IN ('public.interfaceoutbounddocumentlines', 'public.interfacelog', 'public.auditpatientdataevents',
                      'public.criticalerrorlog', 'dbo.reportsessionsites') THEN
            policy_name := NULL;
            site_policy := NULL;
        ELSIF t.name = 'public.settings' THEN
            policy_name := 'reportnosecrets';
            site_policy := '(Attributes & 1) = 0';
        ELSIF t.name = 'public.codeclassifications' THEN
            policy_name := 'reportsiteofinfant';
            site_policy := 'CodeType <> ''Infants'' OR EXISTS (SELECT 1 FROM public.Infants i '
                           'WHERE i.PatientID::text = CodeClassifications.CodeValue::text '
                           'AND i.OrgID = (SELECT dbo.ReportSessionSite()))';
        ELSIF t.has_org THEN
            policy_name := 'reportsite';
            site_policy := 'OrgID = (SELECT dbo.ReportSessionSite())';
        ELSIF t.has_note AND t.relname <> 'patientnotes' THEN
            policy_name := 'reportsiteofnote';
            site_policy := format('EXISTS (SELECT 1 FROM public.PatientNotes n WHERE n.PatientNoteID = %s.PatientNoteID '
                                  'AND n.OrgID = (SELECT dbo.ReportSessionSite()))', t.name);
        ELSIF t.has_patient THEN
            policy_name := NULL;
            site_policy := NULL;
        ELSE
            CONTINUE;
        END IF;
        IF NOT t.relrowsecurity THEN
            EXECUTE format('ALTER TABLE %s ENABLE ROW LEVEL SECURITY', t.name);
        END IF;
        IF policy_name IS NOT NULL THEN
            IF NOT policy_name = ANY (t.policies) THEN
                PERFORM dbo.DropReportPolicies(t.name, t.policies);
                EXECUTE format('CREATE POLICY %I ON %s FOR SELECT TO PUBLIC USING (%s)', policy_name, t.name,
                               site_policy);
            END IF;
        ELSE
            PERFORM dbo.DropReportPolicies(t.name, t.policies);
            -- Withheld: nobody but the owner keeps a right to read it.
            FOR grantee IN
                SELECT DISTINCT a.grantee FROM pg_class c, aclexplode(c.relacl) a
                WHERE c.oid = t.oid AND a.privilege_type = 'SELECT' AND a.grantee <> t.relowner
            LOOP
                IF grantee = 0 THEN
                    EXECUTE format('REVOKE SELECT ON TABLE %s FROM PUBLIC', t.name);
                ELSE
                    EXECUTE format('REVOKE SELECT ON TABLE %s FROM %I', t.name, pg_get_userbyid(grantee));
                END IF;
            END LOOP;
        END IF;
    END LOOP;
    FOR t IN
        SELECT format('%I.%I', n.nspname, c.relname) AS name
        FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
        WHERE n.nspname IN ('public', 'dbo') AND c.relkind = 'v'
          AND NOT coalesce('security_invoker=true' = ANY (c.reloptions), false)
          AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.classid = 'pg_class'::regclass AND d.objid = c.oid
                          AND d.deptype = 'e')
    LOOP
        EXECUTE format('ALTER VIEW %s SET (security_invoker = true)', t.name);
    END LOOP;
END
$$;
