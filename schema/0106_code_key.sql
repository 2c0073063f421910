-- A code is one code whatever blanks surround it: every code table's check,
-- finder and lookup compares by this key, the key of an infant's numbers.
-- Stored codes keep their form; the key finds them.
CREATE OR REPLACE FUNCTION dbo.CodeKey(p_Value text)
RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$
    SELECT lower(btrim(p_Value, E' \t\r\n\f\v'));
$$;
