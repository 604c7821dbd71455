#pragma once

#include <QString>

namespace vireo {

// The title of an interface mode ("青岚Vireo公安接口" in mode 2); empty for an unknown mode.
QString ModeTitleText(int mode);
// The line the main window shows once the listener of a mode runs; empty for an unknown mode.
QString ListenerStartLine(int mode);
QString ListenerStopLine();
// The error box's text when the mode's `port` cannot be bound: the port, the Option.ini key
// that sets it, then the system's own message.
QString PortTakenText(int mode, int port, const QString& systemText);

}  // namespace vireo
