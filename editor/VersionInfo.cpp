#include "VersionInfo.h"

QString FileDescription() { return QStringLiteral(VANTREL_FILE_DESCRIPTION); }
QString ProductComments() { return QStringLiteral(VANTREL_PRODUCT_COMMENTS); }
QString LegalCopyright() { return QStringLiteral(VANTREL_LEGAL_COPYRIGHT); }
QString CompanyName() { return QStringLiteral(VANTREL_COMPANY_NAME); }
QString HomePageAddress() { return QStringLiteral(VANTREL_HOME_PAGE); }
QString SupportAddress() { return QStringLiteral(VANTREL_SUPPORT_ADDRESS); }

TVantrelVersion VantrelVersion() {
    TVantrelVersion v;
    v.Major = VANTREL_VERSION_MAJOR;
    v.Minor = VANTREL_VERSION_MINOR;
    v.Maintenance = VANTREL_VERSION_PATCH;
    v.Build = VANTREL_VERSION_BUILD;
    return v;
}
