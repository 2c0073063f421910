-- Binding a report session's site waits on no other session. The binding
-- used to lock the whole sites' table until its transaction ended, so one
-- session that bound and left its transaction open made every other binding
-- wait. Now a binding takes no table lock and no row lock that another
-- session may hold:
--  * rows are no longer unique by process id, so a new row never waits on
--    another transaction's row of the same id (an ended process's row that
--    another binding is removing);
--  * a binding removes only the rows of ended processes that no other
--    transaction is removing (SKIP LOCKED);
--  * a row is judged only if it was written before the server's processes
--    were read (BoundAt), so a process that bound meanwhile never looks
--    ended; the server lists a process before it can bind.
ALTER TABLE dbo.ReportSessionSites DROP CONSTRAINT IF EXISTS reportsessionsites_pkey;
ALTER TABLE dbo.ReportSessionSites ADD COLUMN IF NOT EXISTS BoundAt timestamptz DEFAULT pg_catalog.clock_timestamp();
CREATE INDEX IF NOT EXISTS reportsessionsites_pid ON dbo.ReportSessionSites (Pid);

CREATE OR REPLACE FUNCTION dbo.BindReportSite(site citext) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    me constant integer := pg_catalog.pg_backend_pid();
    started timestamptz;
    listed timestamptz;
BEGIN
    IF site IS NULL OR pg_catalog.btrim(site::text) = '' THEN
        RAISE EXCEPTION 'A report session needs a site.' USING ERRCODE = '22023';
    END IF;
    IF dbo.ReportSessionSite() IS NOT NULL THEN
        RAISE EXCEPTION 'This report session is bound to its site already.' USING ERRCODE = '42501';
    END IF;
    -- The server's processes are read afresh after this moment: a row
    -- written before it belongs to a process listed then, unless it ended.
    PERFORM pg_catalog.pg_stat_clear_snapshot();
    listed := pg_catalog.clock_timestamp();
    started := dbo.ReportBackendStart();
    DELETE FROM dbo.ReportSessionSites d
    WHERE d.ctid IN (
        SELECT s.ctid FROM dbo.ReportSessionSites s
        WHERE (s.BoundAt IS NULL OR s.BoundAt < listed)
          AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_stat_activity a
                          WHERE a.pid = s.Pid
                            AND (a.backend_start IS NULL OR s.BackendStart IS NULL
                                 OR a.backend_start = s.BackendStart))
        FOR UPDATE SKIP LOCKED);
    -- A row of this process id left by an ended process that could not be
    -- told from this one refuses the binding, never lends its site. One
    -- whose start differs is another process's, whoever is removing it.
    IF EXISTS (SELECT 1 FROM dbo.ReportSessionSites s
               WHERE s.Pid = me AND (started IS NULL OR s.BackendStart IS NULL OR s.BackendStart = started)) THEN
        RAISE EXCEPTION 'This report session is bound to its site already.' USING ERRCODE = '42501';
    END IF;
    INSERT INTO dbo.ReportSessionSites (Pid, BackendStart, OrgID, BoundAt)
    VALUES (me, started, site, pg_catalog.clock_timestamp());
END
$$;
REVOKE ALL ON FUNCTION dbo.BindReportSite(citext) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION dbo.BindReportSite(citext) TO PUBLIC;
