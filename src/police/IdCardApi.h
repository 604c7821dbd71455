#pragma once

// The functions of the ID-card reader library (sdtapi) and of its photo decoder (WltRS), as the
// reader binding calls them and as the simulated reader exports them. Every function returns
// its result code; the codes the program relies on are below.

#if defined(_WIN32)
#define VIREO_IDCARD_CALL __stdcall
#else
#define VIREO_IDCARD_CALL
#endif

#if defined(_WIN32) && defined(VIREO_IDCARD_EXPORTS)
#define VIREO_IDCARD_EXPORT __declspec(dllexport)
#elif defined(VIREO_IDCARD_EXPORTS)
#define VIREO_IDCARD_EXPORT __attribute__((visibility("default")))
#else
#define VIREO_IDCARD_EXPORT
#endif

namespace vireo::idcard {

inline constexpr int kOk = 0x90;         // port open and a reader answers; card selected; read
inline constexpr int kCardFound = 0x9F;  // a card lies on the reader
inline constexpr int kBmpWritten = 1;    // GetBmp wrote the bitmap

// The libraries fill at most a few bytes of their scratch buffers; this leaves ample room.
inline constexpr unsigned kScratchBytes = 64;

using OpenPortFn = int(VIREO_IDCARD_CALL*)(int port);
using ClosePortFn = int(VIREO_IDCARD_CALL*)(int port);
using StartFindIDCardFn = int(VIREO_IDCARD_CALL*)(int port, unsigned char* manaInfo, int ifOpen);
using SelectIDCardFn = int(VIREO_IDCARD_CALL*)(int port, unsigned char* manaMsg, int ifOpen);
using ReadBaseMsgToFileFn = int(VIREO_IDCARD_CALL*)(int port, char* textFile, unsigned int* textLen,
                                                    char* photoFile, unsigned int* photoLen,
                                                    int ifOpen);
using GetBmpFn = int(VIREO_IDCARD_CALL*)(char* wltFile, int portKind);

}  // namespace vireo::idcard

extern "C" {
VIREO_IDCARD_EXPORT int VIREO_IDCARD_CALL SDT_OpenPort(int port);
VIREO_IDCARD_EXPORT int VIREO_IDCARD_CALL SDT_ClosePort(int port);
VIREO_IDCARD_EXPORT int VIREO_IDCARD_CALL SDT_StartFindIDCard(int port, unsigned char* manaInfo,
                                                              int ifOpen);
VIREO_IDCARD_EXPORT int VIREO_IDCARD_CALL SDT_SelectIDCard(int port, unsigned char* manaMsg,
                                                           int ifOpen);
VIREO_IDCARD_EXPORT int VIREO_IDCARD_CALL SDT_ReadBaseMsgToFile(int port, char* textFile,
                                                                unsigned int* textLen,
                                                                char* photoFile,
                                                                unsigned int* photoLen, int ifOpen);
VIREO_IDCARD_EXPORT int VIREO_IDCARD_CALL GetBmp(char* wltFile, int portKind);
}
