-- The open-stays trigger checks one key at a time. A plan kept from when
-- InfantDischarges was nearly empty can walk another OrgID-led index and read
-- every discharge of the site for each admission written; in one long
-- transaction (a unit generated or loaded at once) the tables are never
-- analysed and that plan is never replaced. Planning each check for the rows
-- there are now always finds the key.
ALTER FUNCTION dbo.KeepInfantOpenStays() SET plan_cache_mode = force_custom_plan;
