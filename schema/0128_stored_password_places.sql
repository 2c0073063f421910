-- A stored connection password is bound to the place it was stored for: a
-- digest of the server line (with its port), the database and the login, as
-- the settings hold them. Whatever opens a connection with the password sends
-- it only where the digest matches, so a server, database or login changed
-- beside it never receives it.
CREATE TABLE IF NOT EXISTS dbo.StoredPasswordPlaces (
    Setting citext PRIMARY KEY,
    StoredFor text NOT NULL
);

-- The digest of a place: the three texts as stored (Null as empty), one to a
-- line. The program forms the same digest (core/StoredSecrets).
CREATE OR REPLACE FUNCTION dbo.StoredPlaceDigest(server text, database text, login text) RETURNS text
    LANGUAGE sql IMMUTABLE AS $$
    SELECT encode(sha256(convert_to(coalesce(server, '') || E'\n' || coalesce(database, '') || E'\n' ||
                                    coalesce(login, ''), 'UTF8')), 'hex')
$$;

-- A password stored before the binding is bound to what is stored beside it
-- now.
INSERT INTO dbo.StoredPasswordPlaces (Setting, StoredFor)
SELECT c.password, dbo.StoredPlaceDigest(
           (SELECT CurrentValue::text FROM Settings WHERE Setting = c.server),
           (SELECT CurrentValue::text FROM Settings WHERE Setting = c.database),
           (SELECT CurrentValue::text FROM Settings WHERE Setting = c.login))
FROM (VALUES ('PelidraDatabasePassword', 'PelidraSQLServerName', 'PelidraDatabaseName', 'PelidraDatabaseLogin'),
             ('VONCommonLoginPassword', 'VONeNICQServerName', 'VONeNICQDatabaseName', 'VONeNICQCommonLoginName'),
             ('DailyExtractSQLPassword', 'DailyExtractSQLInstance', 'DailyExtractSQLDatabase', 'DailyExtractSQLUser'))
         AS c(password, server, database, login)
WHERE EXISTS (SELECT 1 FROM Settings s WHERE s.Setting = c.password AND coalesce(s.CurrentValue, '') <> '')
ON CONFLICT (Setting) DO NOTHING;
