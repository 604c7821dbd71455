/*
 * vireo_member.h - the interface of a member-card encoder plug-in for the Vireo card-interface
 * server, version 1.
 *
 * A plug-in is a shared library placed beside the server's programs as "memberdevice.dll"
 * (Windows) or "libmemberdevice.so" (Linux). It exports one function, VireoMemberGetApi, which
 * hands the server a table of functions: one to create the device, one to destroy it and one per
 * operation. The interface is plain C so that a plug-in can be built with any compiler; this file
 * compiles as C89 with <stdint.h>, as C99 and later, and as C++.
 *
 * Rules every plug-in keeps (docs/member-plugin.md explains them):
 * - Texts are zero-terminated strings in GBK (code page 936). A text the server does not have
 *   arrives as a null pointer; a text the plug-in does not set stays a null pointer.
 * - Texts the server passes in are valid only during the call. Texts the plug-in hands out stay
 *   valid, unchanged, until its next call on the same device; the server copies them before that.
 * - Flags and results are int: 0 is false, any other value true.
 * - The server calls the functions one at a time (never two at once), though not always from the
 *   same thread; ShowOption always comes from the thread that runs the server's windows.
 * - No function may let a C++ exception or a longjmp escape into the server.
 */

#ifndef VIREO_MEMBER_H
#define VIREO_MEMBER_H

#include <stdint.h>

/* The calling convention of every function here. __cdecl on Windows: the exported entry keeps its
 * plain name without a .def file, and on 64-bit Windows it is the only convention anyway. */
#if defined(_WIN32)
#define VIREO_MEMBER_CALL __cdecl
#else
#define VIREO_MEMBER_CALL
#endif

/* Marks the plug-in's entry as exported. */
#if defined(_WIN32)
#define VIREO_MEMBER_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#define VIREO_MEMBER_EXPORT __attribute__((visibility("default")))
#else
#define VIREO_MEMBER_EXPORT
#endif

/* The version of the table below. A server accepts a table of its own version only. */
#define VIREO_MEMBER_API_VERSION 1u

/* The name under which the entry is exported, for the server's symbol look-up. */
#define VIREO_MEMBER_ENTRY_NAME "VireoMemberGetApi"

/* The kinds of member card, passed to WriteCard and ReadCard as `channel` unchanged. */
#define VIREO_MEMBER_CHANNEL_HOTEL (-1)    /* the hotel's own member card */
#define VIREO_MEMBER_CHANNEL_ALLIANCE 11   /* the alliance card */

#ifdef __cplusplus
extern "C" {
#endif

/* The plug-in's device, opaque to the server: what Create returns, passed back to every call. */
typedef struct VireoMemberDevice VireoMemberDevice;

/* The functions of a version-1 plug-in. The server refuses a table in which any entry but
 * Reserved is null. Later versions only append fields, so `Size` tells how much of the table a
 * plug-in filled. */
typedef struct VireoMemberApi {
  uint32_t Version; /* VIREO_MEMBER_API_VERSION as the plug-in was built */
  uint32_t Size;    /* sizeof(VireoMemberApi) as the plug-in was built */

  /* A new device, or null when there is none; the server then runs without a member-card device.
   * Called once, at the server's start, before any other function. */
  VireoMemberDevice*(VIREO_MEMBER_CALL* Create)(void);
  /* Releases the device and the texts it handed out. Called once, at the server's end, after
   * every other call has returned; the server unloads the library afterwards. */
  void(VIREO_MEMBER_CALL* Destroy)(VireoMemberDevice* device);

  /* The device's own settings dialog, modal; returns when it closes. */
  void(VIREO_MEMBER_CALL* ShowOption)(VireoMemberDevice* device);
  /* The port, for the server's test dialog. The card operations must work without OpenPort
   * having been called. */
  void(VIREO_MEMBER_CALL* OpenPort)(VireoMemberDevice* device);
  void(VIREO_MEMBER_CALL* ClosePort)(VireoMemberDevice* device);
  /* Kept free for a later use; this server never calls it. May be null. */
  void(VIREO_MEMBER_CALL* Reserved)(VireoMemberDevice* device);
  /* The beeper, for the server's test dialog. */
  void(VIREO_MEMBER_CALL* Beep)(VireoMemberDevice* device);

  /* Writes a member card: the card number and three more texts (which may carry the member's
   * password), any of them null when the server has none, and the kind of card. Returns non-zero
   * when the card was written. */
  int(VIREO_MEMBER_CALL* WriteCard)(VireoMemberDevice* device, const char* cardNo,
                                    const char* text2, const char* text3, const char* text4,
                                    int32_t channel);
  /* Reads the member card on the encoder, of the kind `channel`; `readFlag` is passed on from
   * the request. Returns non-zero when a card was read. Each output points to a null pointer when
   * the call starts; the plug-in may point it to a text of its own (valid until its next call on
   * this device) or leave it null for "none", whatever it returns. */
  int(VIREO_MEMBER_CALL* ReadCard)(VireoMemberDevice* device, int readFlag, const char** cardNo,
                                   const char** password, const char** expireDate,
                                   const char** name, const char** score, int32_t channel);
} VireoMemberApi;

/* The entry. `hostVersion` is the server's VIREO_MEMBER_API_VERSION, so that a plug-in that
 * knows several versions can hand over the matching table. Returns a table that stays valid while
 * the library is loaded, or null when the plug-in cannot serve that version. */
typedef const VireoMemberApi*(VIREO_MEMBER_CALL* VireoMemberGetApiFn)(uint32_t hostVersion);

VIREO_MEMBER_EXPORT const VireoMemberApi* VIREO_MEMBER_CALL VireoMemberGetApi(uint32_t hostVersion);

#ifdef __cplusplus
}
#endif

#endif /* VIREO_MEMBER_H */
