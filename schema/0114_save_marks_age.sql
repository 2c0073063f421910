-- A save's mark is let go after 30 days, so a mark absent for an older save
-- tells nothing: such a save is answered 'too old' (its outcome cannot be
-- learned), never 'not stored', and no refusal is taken for it. The save's
-- moment comes from its workstation; a day short of the window leaves room
-- for that clock. Answers: 'stored', 'not stored', 'too old', or NULL while
-- the save still holds its mark (its COMMIT on its way).
CREATE OR REPLACE FUNCTION dbo.SaveMarkStored(mark uuid, saved timestamptz) RETURNS text
    LANGUAGE plpgsql SET lock_timeout = '5s' AS $$
DECLARE
    refused boolean;
BEGIN
    SELECT m.Refused INTO refused FROM dbo.SaveMarks m WHERE m.MarkID = mark;
    IF NOT FOUND AND (saved IS NULL OR saved < now() - interval '29 days') THEN
        RETURN 'too old';
    END IF;
    BEGIN
        INSERT INTO dbo.SaveMarks (MarkID, Refused) VALUES (mark, true) ON CONFLICT (MarkID) DO NOTHING;
    EXCEPTION
        WHEN lock_not_available THEN RETURN NULL;
    END;
    SELECT m.Refused INTO refused FROM dbo.SaveMarks m WHERE m.MarkID = mark;
    RETURN CASE WHEN refused THEN 'not stored' ELSE 'stored' END;
END $$;

DROP FUNCTION IF EXISTS dbo.SaveMarkStored(uuid);
