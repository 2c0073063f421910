-- A one-login marker names the server session of the program that holds it:
-- a marker whose session is over (a program killed, a workstation that lost
-- its power or network) is found stale and cleared at the user's next login.
-- A marker without them (written elsewhere) keeps its meaning as before.
ALTER TABLE ActiveLogins ADD COLUMN IF NOT EXISTS BackendPid integer;
ALTER TABLE ActiveLogins ADD COLUMN IF NOT EXISTS BackendStart timestamptz;
