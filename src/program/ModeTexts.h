#pragma once

#include <QString>

#include "host/Host.h"
#include "recordstore/RecordTypes.h"

namespace vireo {

// The title of an interface mode ("青岚Vireo公安接口" in mode 2); empty for an unknown mode.
QString ModeTitleText(int mode);
// The line the main window shows once the listener of a mode runs; empty for an unknown mode.
QString ListenerStartLine(int mode);
QString ListenerStopLine();
// The error box's text when the mode's `port` cannot be bound: the port, the Option.ini key
// that sets it, then the system's own message.
QString PortTakenText(int mode, int port, const QString& systemText);
// Why the mode's device plug-in at `file` is not there and what to do (put it in its folder and
// start the program again: a plug-in is loaded only at the start), then the loader's text.
QString PluginMissingText(int mode, const QString& file, const QString& loaderText);
// The plug-in that did not load: which file, where, what to do, the loader's text last.
QString DeviceProblemText(int mode, const DeviceStatus& device);
// A record store that failed: what to check, then the database's own message.
QString StoreProblemText(const RecordStoreStatus& status);
// A device that the program was given none of, without a reason from a loader.
QString NoDeviceText();
// The police Test command's box when no card was read: the reader's own message first.
QString NoCardReadText(const QString& readerText);

}  // namespace vireo
