#pragma once
// The version strings of the build (set in CMake).
#include "Types.Common.h"

#include <QString>

QString FileDescription();
QString ProductComments();
QString LegalCopyright();
QString CompanyName();
QString FileVersion();
// The version string of that name ("FileDescription", "LegalCopyright", "Comments", "FileVersion",
// "CompanyName"); empty for any other.
QString GetVersionInfo(const QString& AIdent);
// A dotted version text: the first four parts; a missing part, or one that is no number, gives 0.
TVantrelVersion VersionFromText(const QString& text);
// The running version, from FileVersion().
TVantrelVersion VantrelVersion();
// The maker's home page and support address (settings of the build).
QString HomePageAddress();
QString SupportAddress();
