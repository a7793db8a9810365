#include "Process.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <sys/types.h>
#endif

qint64 CurrentProcessId() { return QCoreApplication::applicationPid(); }

QString ProcessStamp(qint64 pid) {
    if (pid <= 0)
        return {};
#ifdef Q_OS_WIN
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return {};
    FILETIME created{}, exited{}, kernel{}, user{};
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    const bool times = GetProcessTimes(process, &created, &exited, &kernel, &user);
    CloseHandle(process);
    if (!running)
        return {};
    if (!times)
        return QString::number(pid);
    const quint64 start = (quint64(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    return QStringLiteral("%1:%2").arg(pid).arg(start);
#else
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return {};
#ifdef Q_OS_LINUX
    // The start time in clock ticks since boot (field 22 of stat, after the name in parentheses)
    // and the boot's own id: together they name one run of one process.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        // fields[0] is field 3 (the state), so field 22 is fields[19].
        // A process that ended but was not yet reaped by its parent (state Z or X) runs no more.
        if (close > 0 && !fields.isEmpty() && (fields[0] == "Z" || fields[0] == "X"))
            return {};
        if (close > 0 && fields.size() > 19) {
            QFile boot(QStringLiteral("/proc/sys/kernel/random/boot_id"));
            const QByteArray bootId = boot.open(QIODevice::ReadOnly) ? boot.readAll().trimmed() : QByteArray();
            return QStringLiteral("%1:%2:%3").arg(pid).arg(QString::fromLatin1(fields[19]),
                                                         QString::fromLatin1(bootId));
        }
        // A zombie or a process of another user may hide its details: alive, but no more known.
    }
#endif
    return QString::number(pid);
#endif
}

bool ProcessRunning(qint64 pid, const QString& stamp) {
    if (stamp.isEmpty())
        return false;
    const QString now = ProcessStamp(pid);
    return !now.isEmpty() && now == stamp;
}
