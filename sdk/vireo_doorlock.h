/*
 * vireo_doorlock.h - the interface of a door-lock card encoder plug-in for the Vireo card-interface
 * server, version 1.
 *
 * A plug-in is a shared library placed beside the server's programs as "doorlockdevice.dll"
 * (Windows) or "libdoorlockdevice.so" (Linux). It exports one function, VireoDoorlockGetApi, which
 * hands the server a table of functions: one to create the device, one to destroy it and one per
 * operation. The interface is plain C so that a plug-in can be built with any compiler; this file
 * compiles as C89 with <stdint.h>, as C99 and later, and as C++.
 *
 * Rules every plug-in keeps (docs/doorlock-plugin.md explains them):
 * - Texts are zero-terminated strings in GBK (code page 936), valid only during the call.
 * - Date-times are local times as days since 1899-12-30 00:00, the time of day as the fraction.
 * - Booleans and results are int: 0 is false, any other value true.
 * - The server calls the functions one at a time (never two at once), though not always from the
 *   same thread; ShowOption always comes from the thread that runs the server's windows.
 * - No function may let a C++ exception or a longjmp escape into the server.
 */

#ifndef VIREO_DOORLOCK_H
#define VIREO_DOORLOCK_H

#include <stdint.h>

/* The calling convention of every function here. __cdecl on Windows: the exported entry keeps its
 * plain name without a .def file, and on 64-bit Windows it is the only convention anyway. */
#if defined(_WIN32)
#define VIREO_DOORLOCK_CALL __cdecl
#else
#define VIREO_DOORLOCK_CALL
#endif

/* Marks the plug-in's entry as exported. */
#if defined(_WIN32)
#define VIREO_DOORLOCK_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#define VIREO_DOORLOCK_EXPORT __attribute__((visibility("default")))
#else
#define VIREO_DOORLOCK_EXPORT
#endif

/* The version of the table below. A server accepts a table of its own version only. */
#define VIREO_DOORLOCK_API_VERSION 1u

/* The name under which the entry is exported, for the server's symbol look-up. */
#define VIREO_DOORLOCK_ENTRY_NAME "VireoDoorlockGetApi"

#ifdef __cplusplus
extern "C" {
#endif

/* The plug-in's device, opaque to the server: what Create returns, passed back to every call. */
typedef struct VireoDoorlockDevice VireoDoorlockDevice;

/* The functions of a version-1 plug-in. The server refuses a table in which any entry is null.
 * Later versions only append fields, so `Size` tells how much of the table a plug-in filled. */
typedef struct VireoDoorlockApi {
  uint32_t Version; /* VIREO_DOORLOCK_API_VERSION as the plug-in was built */
  uint32_t Size;    /* sizeof(VireoDoorlockApi) as the plug-in was built */

  /* A new device, or null when there is none; the server then runs without a door-lock device.
   * Called once, at the server's start, before any other function. */
  VireoDoorlockDevice*(VIREO_DOORLOCK_CALL* Create)(void);
  /* Releases the device. Called once, at the server's end, after every other call has returned;
   * the server unloads the library afterwards. */
  void(VIREO_DOORLOCK_CALL* Destroy)(VireoDoorlockDevice* device);

  /* The device's own settings dialog, modal; returns when it closes. */
  void(VIREO_DOORLOCK_CALL* ShowOption)(VireoDoorlockDevice* device);
  /* The port and the beeper, for the server's test dialog. The card operations must work
   * without OpenPort having been called. */
  void(VIREO_DOORLOCK_CALL* OpenPort)(VireoDoorlockDevice* device);
  void(VIREO_DOORLOCK_CALL* Beep)(VireoDoorlockDevice* device);
  void(VIREO_DOORLOCK_CALL* ClosePort)(VireoDoorlockDevice* device);

  /* Writes a room card for the stay: register id, building code, floor code, room number and guest
   * name (GBK texts), the card's start time twice and its end time twice (day counts), and whether
   * it is a copy of a card already issued for the stay. Returns non-zero when a card was written.
   * `cardNo` points to 0; the plug-in puts the new card's number there. The server reports the
   * number also when the call fails. */
  int(VIREO_DOORLOCK_CALL* IssueCard)(VireoDoorlockDevice* device, const char* registerId,
                                      const char* buildingCode, const char* floorCode,
                                      const char* roomNo, const char* guestName, double start,
                                      double start2, double end, double end2, int isCopy,
                                      int64_t* cardNo);
  /* Reads the card on the encoder. Returns non-zero when one was read, its number in `cardNo`
   * (which points to 0). */
  int(VIREO_DOORLOCK_CALL* ReadCard)(VireoDoorlockDevice* device, int64_t* cardNo);
  /* Erases the card on the encoder. Returns non-zero when it was erased. */
  int(VIREO_DOORLOCK_CALL* EraseCard)(VireoDoorlockDevice* device);
} VireoDoorlockApi;

/* The entry. `hostVersion` is the server's VIREO_DOORLOCK_API_VERSION, so that a plug-in that
 * knows several versions can hand over the matching table. Returns a table that stays valid while
 * the library is loaded, or null when the plug-in cannot serve that version. */
typedef const VireoDoorlockApi*(VIREO_DOORLOCK_CALL* VireoDoorlockGetApiFn)(uint32_t hostVersion);

VIREO_DOORLOCK_EXPORT const VireoDoorlockApi* VIREO_DOORLOCK_CALL
VireoDoorlockGetApi(uint32_t hostVersion);

#ifdef __cplusplus
}
#endif

#endif /* VIREO_DOORLOCK_H */
