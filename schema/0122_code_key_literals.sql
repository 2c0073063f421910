-- The code key and the infant number key, each one level with its blanks
-- written as code points (space, tab, CR, LF, FF, VT): the planner no longer
-- builds the blank set with chr() nor opens one function inside the other at
-- each statement it plans. The keys are the same for every text, so the
-- indexes built on them stand as they are.
CREATE OR REPLACE FUNCTION dbo.CodeKey(p_Value text)
RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$
    SELECT lower(btrim(p_Value, E'\x20\x09\x0d\x0a\x0c\x0b'));
$$;

CREATE OR REPLACE FUNCTION dbo.InfantIdentifierKey(p_Value text)
RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$
    SELECT lower(btrim(p_Value, E'\x20\x09\x0d\x0a\x0c\x0b'));
$$;
