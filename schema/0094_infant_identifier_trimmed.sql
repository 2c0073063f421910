-- A number that names an infant (its record number, its alternate id) is one
-- number whatever blanks a scanner or a paste left around it: it is checked,
-- held and searched by this key. Stored numbers keep their form (a database
-- may already hold one with blanks, or two infants of one number); the key
-- finds them. Letters compare without case, as the columns do.
CREATE OR REPLACE FUNCTION dbo.InfantIdentifierKey(p_Value text)
RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$
    SELECT lower(btrim(p_Value, E' \t\r\n\f\v'));
$$;

CREATE INDEX IF NOT EXISTS Infants_MRN_Key
    ON Infants (OrgID, dbo.InfantIdentifierKey(MedicalRecordNumber::text));
CREATE INDEX IF NOT EXISTS Infants_AlternateID_Key
    ON Infants (OrgID, dbo.InfantIdentifierKey(AlternateID::text));

-- The hold of an add or a change taking a number: the same key, so that
-- "5000009" and "5000009 " wait for each other.
CREATE OR REPLACE FUNCTION dbo.HoldInfantIdentifier(p_OrgID text, p_Column text, p_Value text)
RETURNS void
LANGUAGE sql VOLATILE
AS $$
    SELECT pg_advisory_xact_lock(hashtext('Infants.' || lower(p_Column)),
                                 hashtext(lower(p_OrgID) || '|' || dbo.InfantIdentifierKey(p_Value)));
$$;
