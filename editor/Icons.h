#pragma once
// The tool icons, drawn as vector paths so they are crisp at every screen scale.
#include <QIcon>
#include <QString>

QIcon ToolIcon(const QString& name);
