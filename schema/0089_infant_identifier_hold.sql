-- One record number names one infant, also when two workstations enter infants
-- at once: an add holds the site's number (and alternate id) from its check
-- that no infant has it to its COMMIT, so the second add waits and then finds
-- the first. A lock, not a unique index: a database may hold two infants of
-- one number (the records a merge is for), and must still upgrade and work.
-- Numbers compare without letter case, as the columns do.
CREATE OR REPLACE FUNCTION dbo.HoldInfantIdentifier(p_OrgID text, p_Column text, p_Value text)
RETURNS void
LANGUAGE sql VOLATILE
AS $$
    SELECT pg_advisory_xact_lock(hashtext('Infants.' || lower(p_Column)),
                                 hashtext(lower(p_OrgID) || '|' || lower(p_Value)));
$$;
