#include "Thread.FTPDownload.h"

#include "Vantrel.AppVersion.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <curl/curl.h>

namespace {

void Common(CURL* curl, const QByteArray& url, const QByteArray& user, const QByteArray& password) {
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 1L); // passive
    curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L); // binary
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
}

struct TTransfer {
    QFile* File;
    TFTPDownloadThread* Thread;
    std::atomic<bool>* Stop;
};

size_t Write(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<TTransfer*>(user);
    return t->File->write(data, static_cast<qint64>(size * count)) == static_cast<qint64>(size * count) ? size * count
                                                                                                        : 0;
}

int Progress(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
    auto* t = static_cast<TTransfer*>(user);
    emit t->Thread->Work(static_cast<qint64>(now));
    return t->Stop->load() ? 1 : 0; // non-zero aborts the transfer
}

} // namespace

TFTPDownloadThread::TFTPDownloadThread(QString pFilename, QObject* parent)
    : QThread(parent), fFilename(std::move(pFilename)) {
    CurlReady();
}

void TFTPDownloadThread::SetServer(const QString& host, const QString& user, const QString& password) {
    fHost = host;
    fUser = user;
    fPassword = password;
}

QString TFTPDownloadThread::Url() const {
    QUrl url;
    url.setScheme(QStringLiteral("ftp"));
    const QUrl server = QUrl::fromUserInput(fHost.contains("://") ? fHost : QStringLiteral("ftp://") + fHost);
    url.setHost(server.host());
    if (server.port() > 0)
        url.setPort(server.port());
    url.setPath(QLatin1Char('/') + QFileInfo(fFilename).fileName());
    return url.toString(QUrl::FullyEncoded);
}

bool TFTPDownloadThread::Connect() {
    CURL* curl = curl_easy_init();
    if (!curl)
        return false;
    Common(curl, Url().toUtf8(), fUser.toUtf8(), fPassword.toUtf8());
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L); // log in and ask for the size only
    const CURLcode result = curl_easy_perform(curl);
    curl_off_t size = -1;
    if (result == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
    curl_easy_cleanup(curl);
    fConnected = result == CURLE_OK;
    fBytesToTransfer = static_cast<qint64>(size);
    return fConnected;
}

void TFTPDownloadThread::run() {
    setObjectName(QStringLiteral("FTPDownload"));
    fOutcome = 0;
    QFile file(fFilename);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        emit Status(file.errorString());
        return;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        emit Status(tr("The transfer could not be started."));
        return;
    }
    TTransfer transfer{&file, this, &fStop};
    Common(curl, Url().toUtf8(), fUser.toUtf8(), fPassword.toUtf8());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    emit WorkBegin(fBytesToTransfer);
    emit Status(tr("Downloading %1...").arg(QFileInfo(fFilename).fileName()));
    const CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    file.close();
    const qint64 received = QFileInfo(fFilename).size();
    emit Work(received);
    if (result == CURLE_ABORTED_BY_CALLBACK)
        emit Status(tr("Aborted"));
    else if (result != CURLE_OK)
        emit Status(QString::fromUtf8(curl_easy_strerror(result)));
    else if (fBytesToTransfer >= 0 && received == fBytesToTransfer) {
        fOutcome = 1;
        emit Status(tr("Transfer completed."));
    } else {
        emit Status(tr("The transfer ended after %1 of %2 bytes.").arg(received).arg(fBytesToTransfer));
    }
}
