-- The unit's time zone is the site's: every session of every workstation sets
-- its clock to it, whatever the workstation's own zone. It is kept by the name
-- the server knows the zone by, so that no session can be given a zone the
-- server cannot follow across a clock change; a name given in another case is
-- kept as the server spells it.
CREATE OR REPLACE FUNCTION dbo.CheckUnitTimeZone() RETURNS trigger
    LANGUAGE plpgsql AS $$
DECLARE
    known text;
BEGIN
    IF upper(NEW.Setting) = 'UNITTIMEZONE' THEN
        SELECT n.name INTO known FROM pg_catalog.pg_timezone_names n
        WHERE lower(n.name) = lower(trim(NEW.CurrentValue))
        ORDER BY n.name = trim(NEW.CurrentValue) DESC LIMIT 1;
        IF known IS NULL THEN
            RAISE EXCEPTION 'The time zone "%" is not known to the database server.', NEW.CurrentValue
                USING ERRCODE = '22023';
        END IF;
        NEW.CurrentValue := known;
    END IF;
    RETURN NEW;
END $$;

DROP TRIGGER IF EXISTS Settings_UnitTimeZone ON Settings;
CREATE TRIGGER Settings_UnitTimeZone BEFORE INSERT OR UPDATE OF Setting, CurrentValue ON Settings
    FOR EACH ROW EXECUTE FUNCTION dbo.CheckUnitTimeZone();

-- A site made before this step takes the zone of the machine that upgrades it
-- (its session's zone), else the server's own.
INSERT INTO Settings (Setting, CurrentValue, Attributes, UpdatedBy, UpdatedOn)
SELECT 'UnitTimeZone', z.name, 0, 'tavrel-admin', dbo.CVTGetDate()
FROM (SELECT n.name FROM pg_catalog.pg_timezone_names n
      WHERE lower(n.name) IN (lower(current_setting('TimeZone')),
                              lower((SELECT reset_val FROM pg_catalog.pg_settings WHERE name = 'TimeZone')))
      ORDER BY lower(n.name) = lower(current_setting('TimeZone')) DESC LIMIT 1) z
WHERE EXISTS (SELECT 1 FROM Settings WHERE Setting = 'SiteOrgID')
ON CONFLICT (Setting) DO NOTHING;
