#pragma once

// The host entries: each sets the interface mode, puts the device in the mode's slot and shows
// the main window modally until it is allowed to close, then releases it, which stops the
// listener. The caller keeps owning the device and releases it afterwards. A request from
// outside to end the process (SIGTERM, SIGINT, a console's Ctrl+C) closes the window as a
// confirmed close. Main thread only; not reentrant.

class QApplication;

namespace vireo {

class TBasePolice;
class TBaseDoorlock;
class TBaseMember;

// Mode 2. A null device leaves PoliceDevice as it was.
void RunInterface(QApplication& application, TBasePolice* device);
// Mode 1. A null device leaves DoorlockDevice as it was.
void RunDoorlockInterface(QApplication& application, TBaseDoorlock* device);
// Mode 3. A null device leaves MemberDevice as it was.
void RunMemberInterface(QApplication& application, TBaseMember* device);

}  // namespace vireo
