#pragma once

#include <QString>

class QKeyEvent;
class QWidget;
class TAppCodeForm;
class TAppGridColumn;
class TAppGridView;
class TAppLayoutGroup;

// Enter or Return without Shift, Ctrl or Alt (the keypad's Enter included).
bool IsPlainEnter(const QKeyEvent *AEvent);
bool IsPlainKey(const QKeyEvent *AEvent, int AKey);
// The widget is the container or lies inside it.
bool IsInside(const QWidget *AWidget, const QWidget *AContainer);

// A column of tick boxes.
TAppGridColumn *AddCheckColumn(TAppGridView *AView, const QString &ACaption, int AWidth);
// The seven permission columns of a grid of functions, in the order of the permission kinds,
// each a tick box; the columns of sending and receiving only when some function offers them.
// A function that does not offer a permission has no value there, drawn as an inactive box.
// Returns the creation index of the first of them.
int AddPermissionColumns(TAppGridView *AView, int AWidth, bool AShowSend, bool AShowReceive);
// A row of buttons that wraps onto further lines when the window is narrow.
TAppLayoutGroup *AddButtonRow(TAppCodeForm *AForm, TAppLayoutGroup *AParent);
