#pragma once

namespace tavrel::test {

// Site A's infant Amy Adams (M1), admitted 03/01/2024 08:00 to the NICU, with
// a progress note (5) signed by Dr Doe on 03/04/2024.
inline constexpr const char* kChartNoteRows[] = {
    "insert into Departments (OrgID, DepartmentID, DeptName, OurService, SortOrder) values"
    " ('A','NICU','Neonatal ICU',1,1)",
    "insert into Infants (OrgID, PatientID, LastName, FirstName, MedicalRecordNumber) values"
    " ('A',1,'Adams','Amy','M1')",
    "insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values"
    " ('A',11,1,'2024-03-01','1899-12-30 08:00')",
    "insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID,"
    " DateStarted, TimeStarted) values ('A',101,1,11,'NICU','2024-03-01','1899-12-30 08:00')",
    "insert into MedicalStaff (MedicalStaffID, FirstName, LastName) values ('DRX', 'Xena', 'Doe')",
    "insert into NoteTypes (NoteTypeID, NoteTypeDescription) values ('PN', 'Progress Note')",
    "insert into PatientNotes (PatientNoteID, OrgID, PatientID, AdmitID, NoteTypeID, NoteDate, NoteTime,"
    " SignedByUserID, SignedDate, LastName, FirstName, MedRecId) values (5, 'A', 1, 11, 'PN',"
    " '2024-03-04', '1899-12-30 08:30', 'DRX', '2024-03-04 09:00', 'Adams', 'Amy', 'M1')",
};

} // namespace tavrel::test
