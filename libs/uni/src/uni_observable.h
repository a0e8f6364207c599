// The observable base of model objects (from the foundation), and the busy
// cursor around long operations.
#pragma once

#include "libs/typs/observable.h"
#include "platform/rtl/rtl_string.h"

namespace uni {

using typs::MakeNotifyEvent;
using typs::TObservable;
using typs::TObserverEvent;
using typs::TryGetJsonSingle;
using typs::TryJsonValueToSingle;

// Screen cursors of the busy-cursor routines (the forms library's numbers).
enum TCursor : int { crDefault = 0, crHandPoint = -21, crHourGlass = -11 };
TCursor GetScreenCursor();

// Every data-server call from the user interface runs between these. There
// is no nesting count: EndLongOperation always restores the default cursor.
void BeginLongOperation();
void BeginLongOperationWithMessage(const platform::rtl::String& Message);  // the message is not shown
// Drops clicks and keys given meanwhile, then restores the default cursor.
void EndLongOperation();
// Removes every queued mouse (0x0200..0x020E) and keyboard (0x0100..0x0109)
// message of the thread.
void FlushInputMessages();
void SetHandPointCursor();
void SetDefaultCursor();

}  // namespace uni
