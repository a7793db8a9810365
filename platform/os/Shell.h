#pragma once
// The desktop shell: change notifications for files the editor wrote, and opening addresses.
#include <QString>

// Tells the shell that the item at the path changed (Windows only; nothing elsewhere).
void ShellNotifyUpdated(const QString& path);
// Opens a web address or a folder with the desktop's default program; false when it could not.
bool ShellOpen(const QString& target);
