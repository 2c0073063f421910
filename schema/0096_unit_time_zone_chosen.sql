-- A site's time zone is the one an administrator chose. Step 0091 gave a site
-- made before it the zone of whichever session first upgraded it, a guess
-- that could put a whole unit on another clock without a word. That guess
-- (written by the upgrade itself, at the moment step 0091 was applied, and
-- never changed since) is taken back: every workstation keeps its own clock,
-- as before step 0091, until an administrator sets the zone. A zone the site
-- was made with, or one an administrator set, stays.
DELETE FROM Settings s
USING dbo.SchemaVersion v
WHERE s.Setting = 'UnitTimeZone'
  AND v.Version = 91
  AND s.UpdatedBy = 'tavrel-admin'
  AND s.UpdatedOn = v.AppliedOn::timestamp(3);

-- The present as an instant, beside dbo.CVTGetDate()'s wall clock: a wall
-- moment of the hour the clocks repeat has come once the first of its two
-- instants has passed, which the wall clock alone cannot tell.
CREATE OR REPLACE FUNCTION dbo.CVTGetInstant() RETURNS timestamptz
    LANGUAGE sql STABLE AS $$ SELECT now() $$;
