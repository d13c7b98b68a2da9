/* The flat cooker interface: contexts carry options and callbacks, handles
 * collect package files, cook them and hand out the binary assembly, its IO
 * description and a cooked archive. Every function returns a status code
 * (0 on success) and never throws. The interface takes no lock: one thread
 * at a time per process, callbacks run on the cooking thread. Usable from C. */
#ifndef SORBEX_COOKER_H
#define SORBEX_COOKER_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes. 1, 2 and 9 are never returned. */
enum SorbexCookerStatus {
    SorbexCookerSuccess = 0,
    SorbexCookerInvalidArgument = 3,
    SorbexCookerInternalError = 4,
    SorbexCookerNotSupported = 5,
    SorbexCookerPackageNotFound = 6,
    SorbexCookerDirectoryNotFound = 7,
    SorbexCookerNothingToCook = 8,
    SorbexCookerLoadFailed = 10,
    SorbexCookerResolveFailed = 11,
    SorbexCookerAssemblyFailed = 12,
    SorbexCookerNotCooked = 13,
    SorbexCookerVersionNotSupported = 14,
    SorbexCookerDependencyUnreadable = 15,
    SorbexCookerDependencyNotSupported = 16,
    SorbexCookerExtraDataNotSupported = 17
};

typedef struct SorbexCookerContext_ SorbexCookerContext;
typedef struct SorbexCookerHandle_ SorbexCookerHandle;

/* Wide text: NUL-terminated UTF-16 code units. */
typedef char16_t SorbexCookerWideChar;

/* Callback 0: the cook stage (0 to 5) at its start. */
typedef void (*SorbexCookerProgressCallback)(SorbexCookerHandle* handle, int32_t stage);
/* Callback 1: level 0 information, 1 warning, 2 error, -1 other report
 * items; the Latin-1 text is valid only during the call. */
typedef void (*SorbexCookerLogCallback)(SorbexCookerHandle* handle, int32_t level, const char* text);
/* Callback slots take any function pointer through this form. */
typedef void (*SorbexCookerCallback)(void);

#define SORBEX_COOKER_VERSION 0x20000u

uint32_t sorbexCookerContextInit(SorbexCookerContext** context, uint32_t version);
uint32_t sorbexCookerContextRelease(SorbexCookerContext* context);
uint32_t sorbexCookerContextSetCallback(SorbexCookerContext* context, int32_t index, SorbexCookerCallback callback);
uint32_t sorbexCookerContextSetOption(SorbexCookerContext* context, int32_t index, uint64_t value);

uint32_t sorbexCookerHandleInit(SorbexCookerHandle** handle, SorbexCookerContext* context);
uint32_t sorbexCookerHandlePushPackageFileA(SorbexCookerHandle* handle, const char* path);
uint32_t sorbexCookerHandlePushPackageFileW(SorbexCookerHandle* handle, const SorbexCookerWideChar* path);
uint32_t sorbexCookerHandlePushPackageMemory(SorbexCookerHandle* handle, const void* data, uint64_t size);
uint32_t sorbexCookerHandlePushDependencyA(SorbexCookerHandle* handle, const char* path);
uint32_t sorbexCookerHandlePushDependencyW(SorbexCookerHandle* handle, const SorbexCookerWideChar* path);
uint32_t sorbexCookerHandlePushDependencyMemory(SorbexCookerHandle* handle, const void* data, uint64_t size);
uint32_t sorbexCookerHandlePushIncludeDirA(SorbexCookerHandle* handle, const char* directory, const char* alias);
uint32_t sorbexCookerHandlePushIncludeDirW(SorbexCookerHandle* handle, const SorbexCookerWideChar* directory,
                                           const char* alias);
uint32_t sorbexCookerHandlePushPostFilterFileA(SorbexCookerHandle* handle, const char* path);
uint32_t sorbexCookerHandlePushPostFilterFileW(SorbexCookerHandle* handle, const SorbexCookerWideChar* path);
uint32_t sorbexCookerHandlePushExtraData(SorbexCookerHandle* handle, uint32_t identifier, const void* data,
                                         uint64_t size);
uint32_t sorbexCookerHandleRelease(SorbexCookerHandle* handle);

uint32_t sorbexCookerHandleCook(SorbexCookerHandle* handle);

/* The returned memory belongs to the handle: valid until its next cook or
 * its release. */
uint32_t sorbexCookerHandleGetArchive(SorbexCookerHandle* handle, const SorbexCookerWideChar* name,
                                      const void** data, uint64_t* size);
uint32_t sorbexCookerHandleGetAssembly(SorbexCookerHandle* handle, const void** data, uint64_t* size);
uint32_t sorbexCookerHandleGetIODesc(SorbexCookerHandle* handle, const char** text);

#ifdef __cplusplus
}
#endif

#endif /* SORBEX_COOKER_H */
