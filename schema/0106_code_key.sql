-- A code is one code whatever blanks surround it: every code table's check,
-- finder and lookup compares by this key, the key of an infant's numbers.
-- Stored codes keep their form; the key finds them.
--
-- The blanks are space, tab, CR, LF, FF and VT, named by their code points:
-- in an escape string "\v" is the letter v, which the infant number key of an
-- earlier step trimmed in place of VT ("V100" was the number "100"). That key
-- is mended here and the indexes built on it are built again.
CREATE OR REPLACE FUNCTION dbo.CodeKey(p_Value text)
RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$
    SELECT lower(btrim(p_Value, ' ' || chr(9) || chr(13) || chr(10) || chr(12) || chr(11)));
$$;

CREATE OR REPLACE FUNCTION dbo.InfantIdentifierKey(p_Value text)
RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$
    SELECT dbo.CodeKey(p_Value);
$$;

REINDEX INDEX Infants_MRN_Key;
REINDEX INDEX Infants_AlternateID_Key;
