#pragma once

#include <QList>

class QAbstractButton;

// Lets fixed-size buttons (tool buttons with their icons, check boxes) show
// their whole captions, all in one font: a narrow family where the system
// has one (the designed Tahoma is rarely installed, and its stand-ins are
// wider), then smaller sizes down to 8 pixels. The buttons' texts stay
// exactly as they were set.
void fitCaptions(const QList<QAbstractButton*>& buttons);
