#pragma once
// A version service for tests: an HTTPS server on 127.0.0.1 with a self-signed certificate the
// test makes, answering in one mode (see version_server.py).
#include "Vantrel.AppVersion.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

// A self-signed certificate for 127.0.0.1 and a server answering in one mode.
struct TVersionServer {
    QTemporaryDir dir;
    QProcess process;
    int port = 0;
    bool Start(const QString& mode, const QString& body = {}) {
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                                  "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", dir.filePath("key.pem"), "-out",
                                  dir.filePath("cert.pem")});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            return false;
        // The system's Python, which the dependency script provides with what the servers need.
        process.start(QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3", {VERSION_SERVER_PATH, dir.filePath("cert.pem"), dir.filePath("key.pem"), mode, body});
        if (!process.waitForReadyRead(10000))
            return false;
        port = process.readLine().trimmed().toInt();
        return port > 0;
    }
    TVersionService Service(int totalTimeoutMs = 30000) const {
        TVersionService s;
        s.Url = QStringLiteral("https://127.0.0.1:%1/api/version/VantrelImageEditor").arg(port);
        s.CaFile = dir.filePath("cert.pem");
        s.TotalTimeoutMs = totalTimeoutMs;
        return s;
    }
    ~TVersionServer() {
        process.kill();
        process.waitForFinished(2000);
    }
};


// The update FTP server of the tests (pyftpdlib), serving the files of a folder in one mode.
struct TFtpServer {
    QTemporaryDir root;
    QProcess process;
    int port = 0;
    bool Start(const QString& mode, const QByteArray& setup) {
        QFile file(root.filePath("setup.bin"));
        if (!file.open(QIODevice::WriteOnly) || file.write(setup) != setup.size())
            return false;
        file.close();
        process.start(QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3",
                      {FTP_SERVER_PATH, root.path(), mode});
        if (!process.waitForReadyRead(10000))
            return false;
        port = process.readLine().trimmed().toInt();
        return port > 0;
    }
    QString Host() const { return QStringLiteral("127.0.0.1:%1").arg(port); }
    ~TFtpServer() {
        process.kill();
        process.waitForFinished(2000);
    }
};
