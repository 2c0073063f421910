-- Rows the program itself relies on, present in every new database. Only
-- missing rows are added: a site's own rows and descriptions stay as they are.

-- The patient events the rules processor evaluates; a rule names them as its triggers.
INSERT INTO TriggerEventCodes (TriggerEventCodeID, TriggerDescription) VALUES
    ('admit', 'Admission'),
    ('admit1st', 'First admission'),
    ('momrisk', 'Maternal risk factor on admission'),
    ('age', 'Vital signs entry (day of life, postmenstrual age)'),
    ('weight', 'Weight entry'),
    ('o2', 'Oxygen delivery mode change'),
    ('env', 'Temperature environment entry'),
    ('diag', 'Diagnosis'),
    ('medorder', 'Medication order'),
    ('procedure', 'Procedure'),
    ('general', 'General task documented'),
    ('demogchg', 'Demographics change'),
    ('discharge', 'Discharge')
ON CONFLICT (TriggerEventCodeID) DO NOTHING;

-- The task types a reminder rule creates; "General task" points to the general task codes.
INSERT INTO TaskCodesForSystem (TaskCodeID, TaskDescription, DischargePlanningTask, TriggerWarning,
                                RemindHoursBefore, Active) VALUES
    ('General task', 'General task', 0, 0, NULL, 1),
    ('Immunization', 'Immunization', 0, 0, NULL, 1),
    ('Medication', 'Medication', 0, 0, NULL, 1),
    ('Procedure', 'Procedure', 0, 0, NULL, 1),
    ('Referral', 'Referral', 0, 0, NULL, 1),
    ('Special lab/exam', 'Special lab/exam', 0, 0, NULL, 1)
ON CONFLICT (TaskCodeID) DO NOTHING;

-- The infant's gender codes.
INSERT INTO GenderCodes (GenderCodeID, GenderName, active) VALUES
    ('M', 'Male', 1),
    ('F', 'Female', 1),
    ('U', 'Unknown', 1)
ON CONFLICT (GenderCodeID) DO NOTHING;
