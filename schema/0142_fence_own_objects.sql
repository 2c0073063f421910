-- The fence walks only what the login running it may act for (the program's
-- login: its own objects; a superuser: all). Another login's table, view or
-- function in public or dbo is that login's, left as it is, and no longer
-- stops the program's upgrade.
CREATE OR REPLACE FUNCTION dbo.FenceReportReaders() RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog, public AS $$
DECLARE
    t record;
    grantee oid;
    policy_name text;
    site_policy text;
    f record;
    database_owner constant oid := (SELECT d.datdba FROM pg_database d WHERE d.datname = current_database());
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
          AND pg_has_role(c.relowner, 'USAGE')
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
        ELSIF t.name = 'public.interfacesettings' THEN
            policy_name := 'reportnosecrets';
            site_policy := 'NOT KeptEnciphered';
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
        WHERE n.nspname IN ('public', 'dbo') AND c.relkind = 'v' AND pg_has_role(c.relowner, 'USAGE')
          AND NOT coalesce('security_invoker=true' = ANY (c.reloptions), false)
          AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.classid = 'pg_class'::regclass AND d.objid = c.oid
                          AND d.deptype = 'e')
    LOOP
        EXECUTE format('ALTER VIEW %s SET (security_invoker = true)', t.name);
    END LOOP;
    FOR f IN
        SELECT p.oid, p.oid::regprocedure::text AS name, p.proowner, p.proacl
        FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace
        WHERE n.nspname IN ('public', 'dbo') AND p.prokind IN ('f', 'p') AND pg_has_role(p.proowner, 'USAGE')
          AND (p.provolatile = 'v' OR p.prorettype IN ('trigger'::regtype, 'event_trigger'::regtype))
          AND NOT (n.nspname = 'dbo' AND p.proname = 'bindreportsite')
          AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.classid = 'pg_proc'::regclass AND d.objid = p.oid
                          AND d.deptype = 'e')
    LOOP
        FOR grantee IN
            SELECT DISTINCT a.grantee FROM aclexplode(coalesce(f.proacl, acldefault('f', f.proowner))) a
            WHERE a.privilege_type = 'EXECUTE' AND a.grantee NOT IN (f.proowner, database_owner)
        LOOP
            IF grantee = 0 THEN
                EXECUTE format('REVOKE EXECUTE ON FUNCTION %s FROM PUBLIC', f.name);
            ELSE
                EXECUTE format('REVOKE EXECUTE ON FUNCTION %s FROM %I', f.name, pg_get_userbyid(grantee));
            END IF;
        END LOOP;
        -- The program logs in as the database's owner, also where another
        -- login made the function.
        IF database_owner <> f.proowner AND NOT has_function_privilege(database_owner, f.oid, 'EXECUTE') THEN
            EXECUTE format('GRANT EXECUTE ON FUNCTION %s TO %I', f.name, pg_get_userbyid(database_owner));
        END IF;
    END LOOP;
END
$$;

