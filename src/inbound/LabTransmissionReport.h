#pragma once
#include <QString>
#include <vector>

namespace tavrel {

// The observations of one specimen, in the order they were added.
class LabTransmissionObservations {
public:
    struct Observation {
        QString description, result, units, abnormalFlags, referenceRange, resultStatus, performingLabMnemonic,
            messageControlID, dateTimeReceived, comments;
    };
    void Add(const QString& description, const QString& result, const QString& units, const QString& abnormalFlags,
             const QString& referenceRange, const QString& resultStatus, const QString& performingLabMnemonic,
             const QString& messageControlID, const QString& dateTimeReceived, const QString& comments);
    const std::vector<Observation>& items() const { return mItems; }

private:
    std::vector<Observation> mItems;
};

// The transmission history of one specimen as a fixed-pitch text: the patient
// in the system and in the lab message, the specimen, its supplemental data,
// its testing laboratories and every observation, each value shown in full.
class LabTransmissionReport {
public:
    LabTransmissionObservations& Observations() { return mObservations; }

    QString PatientMRN, PatientAccountNumber, MessageMedRecID, MessageHospitalID;
    QString ApplicationName;
    bool Unmatched = false;
    bool ShowFirstViewed = false;
    bool AlwaysShowMessageControlID = false;
    QString PatientName, MRNLabel, AccountLabel;
    QString SpecimenType, SpecimenID, LabDateTime, FirstViewed;
    QString SpecimenCollectDate, SpecimenSource, ReportReleaseDate, PhysicianName, SpecimenComments;

    void AddTestingLab(const QString& mnemonic, const QString& name, const QString& address1, const QString& address2,
                       const QString& city, const QString& state, const QString& zip, const QString& phone);

    // The finished history, lines separated by CR LF.
    QString GenerateText() const;

private:
    struct TestingLab {
        QString mnemonic, name, address1, address2, city, state, zip, phone;
    };
    LabTransmissionObservations mObservations;
    std::vector<TestingLab> mTestingLabs;
};

} // namespace tavrel
