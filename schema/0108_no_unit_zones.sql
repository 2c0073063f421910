-- A zone name the zone files hold that is no place's zone (the machine's own
-- link, the zone of an unset machine, the rules' template) is refused here as
-- tavrel-admin set-setting refuses it, whatever road the value comes by.
CREATE OR REPLACE FUNCTION dbo.CheckUnitTimeZone() RETURNS trigger
    LANGUAGE plpgsql AS $$
DECLARE
    known text;
    given text := lower(trim(NEW.CurrentValue));
BEGIN
    IF upper(NEW.Setting) = 'UNITTIMEZONE' THEN
        IF given IN ('localtime', 'factory', 'posixrules')
           OR given LIKE '%/localtime' OR given LIKE '%/factory' OR given LIKE '%/posixrules' THEN
            RAISE EXCEPTION 'The setting UnitTimeZone takes a time zone by a place''s name; "%" is not one.  Nothing was written.',
                NEW.CurrentValue USING ERRCODE = '22023';
        END IF;
        SELECT n.name INTO known FROM pg_catalog.pg_timezone_names n
        WHERE lower(n.name) = given
        ORDER BY n.name = trim(NEW.CurrentValue) DESC LIMIT 1;
        IF known IS NULL THEN
            RAISE EXCEPTION 'The time zone "%" is not known to the database server.', NEW.CurrentValue
                USING ERRCODE = '22023';
        END IF;
        NEW.CurrentValue := known;
    END IF;
    RETURN NEW;
END $$;
