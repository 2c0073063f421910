-- A one-login marker held by a session lock: the program's session holds the
-- server's advisory lock of its site and user for as long as it lives, and the
-- marker is live exactly while the session it names holds that lock, whatever
-- process the server has given its process id to since. A marker written
-- otherwise (by an older build, or from outside) keeps the rule it was
-- written under.
ALTER TABLE ActiveLogins ADD COLUMN IF NOT EXISTS HeldByLock boolean NOT NULL DEFAULT false;
