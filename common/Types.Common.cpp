/*
 * Formats a version record as text, dropping trailing maintenance and build numbers that are zero.
 */
#include "Types.Common.h"

QString TVantrelVersion::AsString() const {
    QString s = QString::asprintf("%d.%d", Major, Minor);
    if (Build > 0)
        s = QString::asprintf("%s.%d.%d", qPrintable(s), Maintenance, Build);
    else if (Maintenance > 0)
        s = QString::asprintf("%s.%d", qPrintable(s), Maintenance);
    return s;
}
