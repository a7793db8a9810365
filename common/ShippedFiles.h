#pragma once
// The files the program ships (the Object Shoebox stamps, the sample photo): beside the program
// in a build folder, or in the data folder of an installation (share/<package>/ of its prefix).
#include <QString>

// The path of the shipped file or folder `relative` (e.g. "ObjectShoebox", "sample/sample.jpg")
// for a program in `programFolder`: beside the program when it is there, else in the installed
// data folder; empty when neither has it.
QString LocateShippedFile(const QString& programFolder, const QString& relative);
// The same for the running program.
QString ShippedFile(const QString& relative);
