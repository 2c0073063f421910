-- A screen opened without a level asks the user's level of its own feature,
-- and every road that writes names one: the sign-out sheet's comments, the
-- patient list's nurse assignments and the outline topics' renumbering.
INSERT INTO BuiltInRoleFeatures (Feature, MaintenanceLevel, Description) VALUES
    ('frmSignoutSheetComments', 2, 'Sign-out sheet comments (level 1 views them)'),
    ('AssignMyPatients', 2, 'A nurse assigning patients to herself on the patient list'),
    ('ClearNurseAssignments', 2, 'Clearing the nurse assignments of the listed patients'),
    ('ResetTopicSortOrders', 4, 'Reset Outline Topic Sort Orders (renumbers every note outline topic)')
ON CONFLICT (Feature) DO NOTHING;
