#pragma once

#include <QPoint>
#include <QStringList>

class QLabel;
class QWidget;
class TAppGridView;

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

// What of a list cannot be read whole: a caption with less room than its text beside the
// section's margins (and its sort arrow, once sorted), or a cell text wider than its column
// beside the cell's margins. Each entry names the column and the text.
QStringList CutGridTexts(const TAppGridView *AGrid);
// As CutTextsAfterEvents: a list lays its columns out when the events of a change have run.
QStringList CutGridTextsAfterEvents(const TAppGridView *AGrid);
// Whether the list's columns are wider than the list, which then scrolls sideways.
bool GridScrollsSideways(const TAppGridView *AGrid);

// Texts from outside the program that Qt would take for markup: a tag that loads a local file,
// a bold tag, an escaped tag, a line break before markup.
QStringList MarkupLikeTexts();
// What a user reads in the widget's tooltip, brought up as the mouse brings it up (at the point,
// or the widget's centre), or in a label, each rendered as Qt renders it: a text that looks like
// markup as rich text unless the label is told it is plain.
QString ShownToolTip(QWidget *AWidget, QPoint APoint = QPoint());
QString ShownLabelText(const QLabel *ALabel);
