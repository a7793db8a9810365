/*
 * Fetches the newest version from an HTTPS version service with libcurl and parses its JSON reply.
 * VantrelCurrentVersion sets up an easy handle and runs it through CurlPerform with a multi
 * handle, so that a cancel flag can stop it. It keeps the body only for a 2xx reply that is not
 * empty, then hands it to VersionFromReply. Every failure yields an all-zero version.
 */
#include "Vantrel.AppVersion.h"

#include "CurlPerform.h"

#include <QFile>
#include <QThreadPool>
#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <tuple>

bool CurlReady() {
    // The function-local static runs curl_global_init once, even with several threads, and caches
    // whether it worked; a failed init is never retried.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

TVersionService DefaultVersionService() {
    TVersionService s;
    s.Url = QStringLiteral(VANTREL_VERSION_SERVICE_URL);
    return s;
}

TVantrelVersion VersionFromReply(const QByteArray& body) {
    TVantrelVersion v;
    // With exceptions off, malformed JSON becomes a discarded value that is not an object, so the
    // result stays all zero.
    const nlohmann::json j = nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (!j.is_object())
        return v;
    // A member of the wrong type, such as Major sent as "2" or 2.5, is skipped and its field keeps
    // its default.
    auto integer = [&](const char* name, std::int32_t& field) {
        if (const auto it = j.find(name); it != j.end() && it->is_number_integer())
            field = it->get<std::int32_t>();
    };
    auto text = [&](const char* name, QString& field) {
        if (const auto it = j.find(name); it != j.end() && it->is_string())
            field = QString::fromStdString(it->get<std::string>());
    };
    integer("Major", v.Major);
    integer("Minor", v.Minor);
    integer("Maintenance", v.Maintenance);
    integer("Build", v.Build);
    text("Setup32bit", v.Setup32Bit);
    text("Setup64bit", v.Setup64Bit);
    text("Setup64bitSha256", v.Setup64BitSha256);
    return v;
}

namespace {
size_t Collect(char* data, size_t size, size_t count, void* body) {
    auto* out = static_cast<QByteArray*>(body);
    // Returning a count other than size * count makes libcurl abort with a write error. The check
    // runs before appending, so a body that grows past 1 MiB ends the request.
    if (out->size() > (1 << 20))
        return 0; // a version reply is a few bytes: more is no version reply
    out->append(data, static_cast<qsizetype>(size * count));
    return size * count;
}
} // namespace

QThreadPool& VersionRequestPool() {
    static QThreadPool pool;
    return pool;
}

TVantrelVersion VantrelCurrentVersion(const TVersionService& service, const std::atomic<bool>* cancel) {
    if (service.Url.isEmpty() || !service.Url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return {};
    if (!CurlReady())
        return {};
    CURL* curl = curl_easy_init();
    CURLM* multi = curl_multi_init();
    if (!curl || !multi) {
        curl_easy_cleanup(curl);
        curl_multi_cleanup(multi);
        return {};
    }
    QByteArray body;
    const QByteArray url = service.Url.toUtf8(), ca = QFile::encodeName(service.CaFile);
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https"); // also after redirects
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);     // always verified
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!service.CaFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(service.ConnectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(service.TotalTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L); // a worker thread
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    // The predicate lets the transfer go on while no flag was given or the flag is still false.
    const CURLcode result = CurlPerform(multi, curl, [cancel] { return !cancel || !cancel->load(); });
    // Only a successful final reply is a version reply: redirects are not followed, and the body
    // of a 3xx (or any other non-2xx) reply is the server's, not the service's.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    curl_multi_cleanup(multi);
    if (result != CURLE_OK || status < 200 || status > 299 || body.trimmed().isEmpty())
        return {};
    return VersionFromReply(body);
}

bool UpdateAvailable(const TVantrelVersion& pYourVersion, const TVantrelVersion& pCurrentVersion) {
    // An all-zero result from a failed fetch has Major 0, so a failure never reports an update.
    if (pCurrentVersion.Major == 0)
        return false;
    return std::tie(pCurrentVersion.Major, pCurrentVersion.Minor, pCurrentVersion.Maintenance, pCurrentVersion.Build) >
           std::tie(pYourVersion.Major, pYourVersion.Minor, pYourVersion.Maintenance, pYourVersion.Build);
}

TUpdateServer DefaultUpdateServer() {
    return {QStringLiteral(VANTREL_UPDATE_FTP_HOST), QStringLiteral(VANTREL_UPDATE_FTP_USER),
            QStringLiteral(VANTREL_UPDATE_FTP_PASSWORD), {}};
}
