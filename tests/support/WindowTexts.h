#pragma once

#include <QPoint>
#include <QStringList>

class QLabel;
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

// Texts from outside the program that Qt would take for markup: a tag that loads a local file,
// a bold tag, an escaped tag, a line break before markup.
QStringList MarkupLikeTexts();
// What a user reads in the widget's tooltip, brought up as the mouse brings it up (at the point,
// or the widget's centre), or in a label, each rendered as Qt renders it: a text that looks like
// markup as rich text unless the label is told it is plain.
QString ShownToolTip(QWidget *AWidget, QPoint APoint = QPoint());
QString ShownLabelText(const QLabel *ALabel);
