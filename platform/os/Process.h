#pragma once
// Telling whether a process is still the one that was running earlier: a process id alone may be
// given to another program after the first one ended (or after a restart of the machine).
#include <QString>

// The id of this process.
qint64 CurrentProcessId();
// A text that names one run of the process with the id: it differs for a later process that gets
// the same id. Empty when no process has the id. Where the system tells nothing more, the id of a
// live process alone.
QString ProcessStamp(qint64 pid);
// Whether the process that had the stamp is still running.
bool ProcessRunning(qint64 pid, const QString& stamp);
