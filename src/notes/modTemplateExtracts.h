#pragma once
#include <QDomDocument>
#include <QString>
#include <cstdint>

namespace tavrel {

// The note-template document of the running program: built from the database
// by TemplateDBtoXML or loaded from a file by ImportTemplateXML, then renamed
// by SetTemplateHeaderXML and stored by TemplateHeaderXMLtoDB.
QDomDocument& TemplateDocument();

// Builds the document of the template with its lines, their comments and the
// outline topics they use. Returns false, leaving the document as it was,
// when no template has that id.
bool TemplateDBtoXML(std::int32_t templateID);

// Writes the template's document to the file, replacing it. Returns false when
// no template has that id (nothing written) or when the file cannot be written
// for lack of access (after telling the user).
bool ExportTemplateXML(std::int32_t templateID, const QString& filePath);

// Loads the file as the document and gives the template's name and all-users
// flag as the file has them. Returns false after telling the user when the
// file cannot be read, is no note-template document, or carries a DTD, an
// entity or a topic id with an apostrophe.
bool ImportTemplateXML(const QString& filePath, QString& templateName, bool& allUsers);

// Gives the document's template the name and owner: all users (UserID "",
// AllUsers TRUE) or the user (UserID userID, AllUsers FALSE).
void SetTemplateHeaderXML(const QString& templateName, bool allUsers, const QString& userID);

// Whether any template of the database carries the name; false for an empty name.
bool TemplateExist(const QString& templateName);

// Stores the document as a new template with new keys, its lines and comments,
// and the topics the installation lacks (each authorised for every staff
// type), in one transaction. Returns false when the write was abandoned
// (rolled back, the user told).
bool TemplateHeaderXMLtoDB();

// Reads a value as the file writes it: "True"/"False" in any case, or a whole
// number (0 false); raises a type mismatch otherwise.
bool XmlBoolean(const QString& text);

} // namespace tavrel
