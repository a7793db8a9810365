/*
 * Hands out the build's version texts, each a string literal made from a macro of the build info
 * header, looks one up by its resource name, and turns the dotted file version into the four
 * fields of a version record.
 */
#include "VersionInfo.h"

#include "BuildInfo.h"

#include <QStringList>

QString FileDescription() { return QStringLiteral(VANTREL_FILE_DESCRIPTION); }
QString ProductComments() { return QStringLiteral(VANTREL_PRODUCT_COMMENTS); }
QString LegalCopyright() { return QStringLiteral(VANTREL_LEGAL_COPYRIGHT); }
QString CompanyName() { return QStringLiteral(VANTREL_COMPANY_NAME); }
QString HomePageAddress() { return QStringLiteral(VANTREL_HOME_PAGE); }
QString SupportAddress() { return QStringLiteral(VANTREL_SUPPORT_ADDRESS); }

QString FileVersion() { return QStringLiteral(VANTREL_FILE_VERSION_TEXT); }

// Names must match exactly, letter case included; the home page and support address cannot be had
// through this lookup.
QString GetVersionInfo(const QString& AIdent) {
    if (AIdent == QLatin1String("FileDescription"))
        return FileDescription();
    if (AIdent == QLatin1String("LegalCopyright"))
        return LegalCopyright();
    if (AIdent == QLatin1String("Comments"))
        return ProductComments();
    if (AIdent == QLatin1String("FileVersion"))
        return FileVersion();
    if (AIdent == QLatin1String("CompanyName"))
        return CompanyName();
    return {};
}

// A field with no part keeps the record's starting value, and parts after the fourth are ignored.
// Example: "3.2. 7.x.9" gives Major 3, Minor 2, Maintenance 7 (spaces trimmed) and Build 0 ("x" is
// no number).
TVantrelVersion VersionFromText(const QString& text) {
    TVantrelVersion v;
    const QStringList parts = text.split(QLatin1Char('.'));
    std::int32_t* fields[] = {&v.Major, &v.Minor, &v.Maintenance, &v.Build};
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        bool ok = false;
        const int n = parts[i].trimmed().toInt(&ok);
        *fields[i] = ok ? n : 0; // a part that is no number reads as 0
    }
    return v;
}

TVantrelVersion VantrelVersion() { return VersionFromText(FileVersion()); }
