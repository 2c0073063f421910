-- A save told "not stored" is never stored afterwards: the answer itself
-- takes the save's mark, committed and refused, so a COMMIT still on its way
-- (held by a relay or a pooler) fails on the mark's key and is undone whole.
-- Refused marks are let go after 30 days with the others.
ALTER TABLE dbo.SaveMarks ADD COLUMN Refused boolean NOT NULL DEFAULT false;

-- Whether the save that wrote the mark is stored: its mark found, stored; a
-- mark refused earlier, or absent and refused now, not stored. A save still
-- committing holds the mark's key and is waited for a while; still held,
-- the answer is NULL: not known yet, nothing taken.
CREATE OR REPLACE FUNCTION dbo.SaveMarkStored(mark uuid) RETURNS boolean
    LANGUAGE plpgsql SET lock_timeout = '5s' AS $$
DECLARE
    refused boolean;
BEGIN
    BEGIN
        INSERT INTO dbo.SaveMarks (MarkID, Refused) VALUES (mark, true) ON CONFLICT (MarkID) DO NOTHING;
    EXCEPTION
        WHEN lock_not_available THEN RETURN NULL;
    END;
    SELECT m.Refused INTO refused FROM dbo.SaveMarks m WHERE m.MarkID = mark;
    RETURN NOT refused;
END $$;
