-- A measurement an admission joined: an admission at, or moved onto, a moment that already held a Vitals row
-- writes its weights and its AdmitID into that row. The row's own values from before are kept here, so that the
-- admission's move away or its delete gives them back and the measurement stays where it was taken.
CREATE TABLE IF NOT EXISTS AdmitJoinedVitals (
    OrgID citext NOT NULL,
    AdmitID integer NOT NULL,
    DataDate timestamp(3) NOT NULL,
    DataTime timestamp(3) NOT NULL,
    PriorWeight double precision,
    PriorWorkingWeight double precision,
    PriorAdmitID integer,
    PRIMARY KEY (OrgID, AdmitID),
    FOREIGN KEY (OrgID, AdmitID) REFERENCES InfantAdmits (OrgID, AdmitID) ON DELETE CASCADE ON UPDATE CASCADE
);
