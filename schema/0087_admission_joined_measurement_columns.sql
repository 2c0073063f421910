-- What an admission that joined a measurement wrote into it, and the row's own stamps from before, so that
-- leaving the join gives back exactly the row that stood there: the admission writes only the weights it was
-- given, and a weight it was not given stays the row's own.
ALTER TABLE AdmitJoinedVitals ADD COLUMN IF NOT EXISTS PriorUpdatedBy citext;
ALTER TABLE AdmitJoinedVitals ADD COLUMN IF NOT EXISTS PriorUpdatedOn timestamp(3);
-- Joins remembered before the stamps were kept have none to give back.
ALTER TABLE AdmitJoinedVitals ADD COLUMN IF NOT EXISTS KeptStamps boolean NOT NULL DEFAULT false;
ALTER TABLE AdmitJoinedVitals ADD COLUMN IF NOT EXISTS WroteWeight boolean NOT NULL DEFAULT true;
ALTER TABLE AdmitJoinedVitals ADD COLUMN IF NOT EXISTS WroteWorkingWeight boolean NOT NULL DEFAULT true;
