#pragma once
#include <QString>
#include <cstdint>
#include <memory>

#include "data/Connection.h"

namespace tavrel {

// Puts a new connection into the variable and opens it on the sibling
// product's database (settings PelidraSQLServerName, PelidraDatabaseName,
// PelidraDatabaseLogin, PelidraDatabasePassword), marked as this program's.
// Returns false, with the connection closed, when anything failed; nothing is
// shown or logged. The failure's description, without the password, goes to
// failureText when given.
bool OpenPelidraConnection(std::unique_ptr<Connection>& connection, QString* failureText = nullptr);

// Returns the sibling database's PatientID of the site's infant, or 0 when the
// infant has no medical record number or the sibling has no such patient.
// Uses the given open connection and leaves it open; without one it opens its
// own and closes it again (0 when it cannot). Errors end in the critical-error
// display.
std::int32_t GetPDPatientID(std::int32_t patientID, Connection* connection = nullptr);

} // namespace tavrel
