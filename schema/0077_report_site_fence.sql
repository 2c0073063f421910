-- The site fence of report queries. Any login other than the tables' owner
-- (and a superuser) reads patient rows only of the site its session is bound
-- to, whatever its query says: the report engine binds its read-only session
-- to the signed-in site once, before the query runs, and nothing in a query
-- can bind it again or change the site. The site lives in a temporary table
-- of the owner's, made by dbo.BindReportSite in the session itself: the
-- session cannot write, drop or shadow it, and it ends with the session. An
-- unbound session sees no patient row.

CREATE OR REPLACE FUNCTION dbo.BindReportSite(site citext) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    IF site IS NULL OR btrim(site::text) = '' THEN
        RAISE EXCEPTION 'A report session needs a site.' USING ERRCODE = '22023';
    END IF;
    IF to_regclass('pg_temp.reportsessionsite') IS NOT NULL THEN
        RAISE EXCEPTION 'This report session is bound to its site already.' USING ERRCODE = '42501';
    END IF;
    CREATE TEMPORARY TABLE ReportSessionSite (OrgID public.citext NOT NULL);
    INSERT INTO pg_temp.ReportSessionSite VALUES (site);
END
$$;

-- The site the session is bound to; Null when it is not bound.
CREATE OR REPLACE FUNCTION dbo.ReportSessionSite() RETURNS citext
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    IF to_regclass('pg_temp.reportsessionsite') IS NULL THEN
        RETURN NULL;
    END IF;
    RETURN (SELECT OrgID FROM pg_temp.ReportSessionSite);
END
$$;

REVOKE ALL ON FUNCTION dbo.BindReportSite(citext) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION dbo.BindReportSite(citext) TO PUBLIC;
GRANT EXECUTE ON FUNCTION dbo.ReportSessionSite() TO PUBLIC;

CREATE OR REPLACE FUNCTION dbo.DropReportPolicies(name text, policies text[]) RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog AS $$
DECLARE
    p text;
BEGIN
    FOREACH p IN ARRAY ARRAY['reportsite', 'reportsiteofnote'] LOOP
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
--  * a patient table without OrgID (keyed by PatientID, which two sites may
--    both use, or by a message or a document) is withheld: no row, and no
--    right to read it for any login but the owner's;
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
        IF t.has_org THEN
            policy_name := 'reportsite';
            site_policy := 'OrgID = (SELECT dbo.ReportSessionSite())';
        ELSIF t.has_note AND t.relname <> 'patientnotes' THEN
            policy_name := 'reportsiteofnote';
            site_policy := format('EXISTS (SELECT 1 FROM public.PatientNotes n WHERE n.PatientNoteID = %s.PatientNoteID '
                                  'AND n.OrgID = (SELECT dbo.ReportSessionSite()))', t.name);
        ELSIF t.has_patient OR t.relname IN ('interfaceoutbounddocumentlines', 'interfacelog',
                                             'auditpatientdataevents') THEN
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

SELECT dbo.FenceReportReaders();
