#pragma once
// The version strings of the build (set in CMake).
#include "Types.Common.h"

#include <QString>

QString FileDescription();
QString ProductComments();
QString LegalCopyright();
QString CompanyName();
TVantrelVersion VantrelVersion();
// The maker's home page and support address (settings of the build).
QString HomePageAddress();
QString SupportAddress();
