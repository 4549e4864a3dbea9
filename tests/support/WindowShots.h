#pragma once

#include <QString>

#include <functional>

class QWidget;

// For the shot programs, which show windows to be looked at by eye.

// Prints every visible label of AWindow whose text does not fit: wider than the window it
// sits in, or cut by its own width when it does not wrap. AName says which shot it was.
void ReportCutLabels(QWidget *AWindow, const QString &AName);

// Runs AShoot once in each appearance at each window scale, with the suffix that names the
// look in the pictures' names ("-dark-125").
void ForEveryLook(const std::function<void(const QString &ASuffix)> &AShoot);

// Reports the cut labels of AWindow and saves its picture as AFolder/AName.png: the window
// alone, or with AWholeScreen the whole screen, frames and all.
void SaveShot(QWidget *AWindow, const QString &AFolder, const QString &AName, bool AWholeScreen);

// The command line "OUTPUT_DIR [--screen]" of a shot program: the folder for the pictures,
// made when missing, and whether each picture shows the whole screen. False, with the usage
// on the error output, when no folder is given.
bool ReadShotArguments(QString &AOutput, bool &AWholeScreen);
