#include "Thread.FTPDownload.h"

#include "CurlPerform.h"
#include "Vantrel.AppVersion.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <curl/curl.h>

#include <memory>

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

// Why a transfer was ended from this side.
enum TEnd { teNone, teTooMuch, teStalled, teNotWritten };

struct TTransfer {
    QFile* File = nullptr; // none while logging in: what libcurl writes then is not the file
    TFTPDownloadThread* Thread = nullptr;
    qint64 Received = 0;
    qint64 Limit = 0; // the most that may arrive
    TEnd End = teNone;
    QElapsedTimer SinceData;
};

size_t Write(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<TTransfer*>(user);
    const auto bytes = static_cast<qint64>(size * count);
    if (!t->File)
        return size * count;
    t->SinceData.restart();
    if (t->Received + bytes > t->Limit) {
        t->End = teTooMuch;
        return 0; // ends the transfer
    }
    if (t->File->write(data, bytes) != bytes) {
        t->End = teNotWritten;
        return 0;
    }
    t->Received += bytes;
    emit t->Thread->Work(t->Received);
    return size * count;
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

void TFTPDownloadThread::run() {
    setObjectName(QStringLiteral("FTPDownload"));
    fOutcome = 0;
    fConnected = false;
    const std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    const std::unique_ptr<CURLM, CURLMcode (*)(CURLM*)> multi(curl_multi_init(), curl_multi_cleanup);
    if (!curl || !multi)
        return; // not connected
    const QByteArray url = Url().toUtf8(), user = fUser.toUtf8(), password = fPassword.toUtf8();
    Common(curl.get(), url, user, password);
    TTransfer transfer;
    transfer.Thread = this;
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Write);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &transfer);
    // Ends the attempt on Stop, and when nothing arrives for the stall time.
    auto goOn = [this, &transfer] {
        if (fStop)
            return false;
        if (transfer.SinceData.elapsed() > fLimits.StallMs) {
            transfer.End = teStalled;
            return false;
        }
        return true;
    };

    // Log in and ask for the size.
    curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
    transfer.SinceData.start();
    CURLcode result = CurlPerform(multi.get(), curl.get(), goOn);
    if (result != CURLE_OK)
        return; // not connected
    curl_off_t size = -1;
    curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
    fBytesToTransfer = static_cast<qint64>(size);
    fConnected = true;

    // The transfer, on the same connection.
    QFile file(fFilename);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        emit Status(tr("The downloaded file could not be written: %1").arg(file.errorString()));
        return;
    }
    transfer.File = &file;
    transfer.Limit = size >= 0 ? static_cast<qint64>(size) : fLimits.MaxBytesWithoutSize;
    curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 0L);
    // Read to the end of what the server sends and judge it here against the size it announced
    // (libcurl would otherwise cut a longer file short without telling why).
    curl_easy_setopt(curl.get(), CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    emit WorkBegin(fBytesToTransfer);
    emit Status(tr("Downloading %1...").arg(QFileInfo(fFilename).fileName()));
    transfer.SinceData.start();
    result = CurlPerform(multi.get(), curl.get(), goOn);
    // What is still buffered must reach the disk too (a full disk shows here at the latest).
    if (transfer.End == teNone && !file.flush())
        transfer.End = teNotWritten;
    const QString writeError = file.errorString();
    file.close();
    emit Work(transfer.Received);
    const QString seconds = QString::number(fLimits.StallMs / 1000.0);
    if (transfer.End == teTooMuch && size >= 0)
        emit Status(tr("The server sent more than the %1 bytes it announced; the download was stopped.").arg(size));
    else if (transfer.End == teTooMuch)
        emit Status(tr("The server sent more than %1 bytes without announcing a size; the download was stopped.")
                        .arg(transfer.Limit));
    else if (transfer.End == teNotWritten)
        emit Status(tr("The downloaded file could not be written: %1").arg(writeError));
    else if (transfer.End == teStalled)
        emit Status(tr("The server sent nothing for %1 seconds; the download was stopped.").arg(seconds));
    else if (result == CURLE_ABORTED_BY_CALLBACK)
        emit Status(tr("Aborted"));
    else if (result != CURLE_OK)
        emit Status(QString::fromUtf8(curl_easy_strerror(result)));
    else if (size >= 0 && transfer.Received == size)
        fOutcome = 1;
    else
        emit Status(tr("The transfer ended after %1 of %2 bytes.").arg(transfer.Received).arg(size));
    if (fOutcome == 1)
        emit Status(tr("Transfer completed."));
    else
        QFile::remove(fFilename); // a part of a program is of no use, and must never be run
}
