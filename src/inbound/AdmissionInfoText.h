#pragma once
#include <QString>

namespace tavrel {

// The host's admission-information text: the values of one admission message
// under their captions, one per line, for the text viewer.
class AdmissionInfoText {
public:
    QString MRNLabel;
    QString AccountNumberLabel;
    QString SecondaryIDLabel;
    QString DeptLabel;
    QString Location1Label;
    QString Location2Label;
    QString MRN;
    QString AccountNumber;
    QString SecondaryID;
    QString PatientName;
    QString Sex;
    QString BirthDateTime;
    QString AdmitDateTime;
    QString BirthOrder;
    QString Location;
    QString Location1;
    QString Location2;
    QString MotherMRN;
    QString MotherAccountNumber;
    QString MotherName;
    QString MotherBirthDate;
    QString MotherSSN;
    QString MotherAddress;
    QString MotherAddress2;
    QString MotherCity;
    QString MotherState;
    QString MotherZip;
    QString MotherCountry;
    QString MotherPhone;
    bool MultipleBirth = false;

    // The finished text.
    QString Text() const;
};

} // namespace tavrel
