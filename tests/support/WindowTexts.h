#pragma once

#include <QStringList>

class QWidget;

// The labels of a window that do not show their whole text: outside the window, partly hidden
// by a scroll area, a line that does not fit and is not wrapped, or wrapped text taller than
// the label. Only inside AMayCut (a status bar of fixed panels) may a label end a cut text
// with "…" and keep the whole of it as its tooltip, as the framework's ellipsis label does.
// Each entry names the label and what is wrong.
QStringList CutTexts(const QWidget *AWindow, const QWidget *AMayCut = nullptr);

// Runs the event loop, blocking between events as the program's loop does (so the idle work
// such as the refit of a grown window runs), until every text of the window is whole or a
// generous number of rounds has passed; returns what is still cut.
QStringList CutTextsAfterEvents(const QWidget *AWindow, const QWidget *AMayCut = nullptr);
