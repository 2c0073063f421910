-- An entry of the log of logins and emergency access names the site that
-- wrote it, so that a report shows a site only its own entries (a break-glass
-- entry holds the reason typed for it). Entries written before this step
-- carry no site: which site wrote them cannot be told, and reports show them
-- to none.
ALTER TABLE SystemUserActivityLog ADD COLUMN IF NOT EXISTS OrgID citext;
CREATE INDEX IF NOT EXISTS SystemUserActivityLog_SiteMoment ON SystemUserActivityLog (OrgID, ActivityDateTime);
