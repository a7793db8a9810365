#pragma once
// Which version is the newest: asked of the maker's version service over HTTPS.
#include "Types.Common.h"

#include <QByteArray>
#include <QString>

#include <atomic>

struct TVersionService {
    QString Url;                  // HTTPS address of the version reply; empty: no check
    QString CaFile;               // certificates to trust besides the system's (tests); empty: the system's
    int ConnectTimeoutMs = 5000;
    int TotalTimeoutMs = 30000;   // a reply that never ends is given up
};

// libcurl set up once for the program; false when it cannot be.
bool CurlReady();

// The service of the build (its address is a build setting).
TVersionService DefaultVersionService();
// The version in a reply body: members Major, Minor, Maintenance, Build, Setup32bit, Setup64bit; a
// missing member stays 0 or empty, a body that is no JSON object gives all zero.
TVantrelVersion VersionFromReply(const QByteArray& body);
// The newest version according to the service, or all zero when it cannot be had (no address,
// no connection, a time-out, an error status, certificate verification failing, an empty body).
// A cancel flag set (from any thread) ends the request within a tenth of a second, with all zero.
// Where requests that wait on the network run: never Qt's global pool, whose threads the window's
// own painting also waits for (a hanging service would stop the window from drawing).
class QThreadPool;
QThreadPool& VersionRequestPool();

TVantrelVersion VantrelCurrentVersion(const TVersionService& service = DefaultVersionService(),
                                      const std::atomic<bool>* cancel = nullptr);
// Whether current is newer than yours; never when current's Major is 0.
bool UpdateAvailable(const TVantrelVersion& pYourVersion, const TVantrelVersion& pCurrentVersion);

// The update FTP server of the build: host, account and the scrambled password (build settings).
struct TUpdateServer {
    QString Host, User, ScrambledPassword;
    QString Password; // plain, for a server of the tests; the scrambled one is used when empty
};
TUpdateServer DefaultUpdateServer();
