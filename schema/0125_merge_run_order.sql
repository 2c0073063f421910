-- The transaction that ran a merge, so a list read before it committed can
-- tell that merge from those it saw, whichever second the merge began: the
-- list keeps its statement's snapshot, and a merge whose transaction that
-- snapshot does not see was run since. Set by the server, whoever runs the
-- merge; merges run before this step keep Null (run before any list read on
-- this version).
ALTER TABLE MergeHistory ADD COLUMN IF NOT EXISTS MergeRunXact xid8;

CREATE OR REPLACE FUNCTION dbo.MergeHistoryRunXact() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    IF NEW.MergeRunOn IS NOT NULL AND (TG_OP = 'INSERT' OR OLD.MergeRunOn IS NULL) THEN
        NEW.MergeRunXact := pg_current_xact_id();
    ELSIF NEW.MergeRunOn IS NULL THEN
        NEW.MergeRunXact := NULL;
    END IF;
    RETURN NEW;
END;
$$;

DROP TRIGGER IF EXISTS MergeHistory_RunXact ON MergeHistory;
CREATE TRIGGER MergeHistory_RunXact BEFORE INSERT OR UPDATE OF MergeRunOn ON MergeHistory
    FOR EACH ROW EXECUTE FUNCTION dbo.MergeHistoryRunXact();
