// The flat interface of the graph linker: it unpacks cooked archives for the
// package reader and turns pushed cooked assemblies into one linked graph
// binary for the rendering engine. Every function returns 0 on success and
// one of the SORBEX_LINKER_* codes otherwise; nothing throws. A handle keeps
// the reason of its last refused call (sorbexLinkerHandleGetLastFailure).
//
// Threads: a context and its handles are used by one thread at a time; the
// callbacks run on the thread that made the call that fires them.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SorbexLinkerContext SorbexLinkerContext;
typedef struct SorbexLinkerHandle SorbexLinkerHandle;

#define SORBEX_LINKER_API_VERSION 0x10002u

enum {
    SORBEX_LINKER_OK = 0,
    SORBEX_LINKER_NULL_ARGUMENT = 1,
    SORBEX_LINKER_WRONG_VERSION = 2,
    SORBEX_LINKER_UNKNOWN_ID = 3,        /* option or callback id */
    SORBEX_LINKER_BAD_ARCHIVE = 4,       /* not a readable cooked archive */
    SORBEX_LINKER_BAD_ASSEMBLY = 5,      /* an assembly that breaks its format */
    SORBEX_LINKER_UNSUPPORTED = 6,       /* a node or setting this linker cannot link yet */
    SORBEX_LINKER_BAD_PROGRAM = 7,       /* a parameter program that does not validate */
    SORBEX_LINKER_NOT_FOUND = 8,         /* a uid that no pushed graph has */
    SORBEX_LINKER_NOTHING_TO_LINK = 9,   /* no output selected */
    SORBEX_LINKER_BAD_RECORD = 10,       /* a malformed argument record */
    SORBEX_LINKER_OUT_OF_MEMORY = 11,
    SORBEX_LINKER_TOO_LARGE = 12,        /* past a limit of the binary format */
    SORBEX_LINKER_NO_MAPPING = 13,       /* no earlier link to map a cache from */
    SORBEX_LINKER_IN_USE = 14,           /* a context released while it has handles */
    SORBEX_LINKER_UNSAFE_NAME = 15,      /* a cooked archive naming an entry outside its folder ("..", absolute) */
};

/* Callback ids of sorbexLinkerContextSetCallback. */
enum {
    SORBEX_LINKER_CALLBACK_DESCRIPTION = 2,
    SORBEX_LINKER_CALLBACK_ASSEMBLY = 3,
    SORBEX_LINKER_CALLBACK_UID_REASSIGNED = 4,
    SORBEX_LINKER_CALLBACK_RESOURCE = 5,
};

/* Kinds given to the uid re-assignment callback. */
enum { SORBEX_LINKER_UID_OUTPUT = 0, SORBEX_LINKER_UID_INPUT = 1 };

/* Output selection modes. */
enum {
    SORBEX_LINKER_SELECT_ALL = 0,   /* every output of every pushed graph */
    SORBEX_LINKER_SELECT_ONE = 1,   /* add the output with this uid */
    SORBEX_LINKER_SELECT_RESET = 2, /* start a new link: forget the pushed graphs, select nothing */
};

typedef void (*SorbexLinkerCallback)(void);
/* (handle, unused, the description XML, its length without the terminator) */
typedef void (*SorbexLinkerDescriptionCallback)(SorbexLinkerHandle*, uint32_t, const char*, uint64_t);
/* (handle, unused, the assembly's bytes, their count) */
typedef void (*SorbexLinkerAssemblyCallback)(SorbexLinkerHandle*, uint32_t, const void*, uint64_t);
/* (handle, kind 0 output or 1 input, old uid, new uid) */
typedef void (*SorbexLinkerUidCallback)(SorbexLinkerHandle*, uint32_t, uint32_t, uint32_t);
/* (handle, the file's name relative to the content folder as NUL-terminated UTF-16, bytes, count) */
typedef void (*SorbexLinkerResourceCallback)(SorbexLinkerHandle*, const char16_t*, const void*, uint64_t);

/* The graph pushed by sorbexLinkerHandlePushAssemblyEx. */
typedef struct SorbexLinkerAssemblyRecord {
    uint32_t reserved; /* 0 */
    const void* assembly;
    uint64_t size;
    uint32_t graphId;
} SorbexLinkerAssemblyRecord;

/* A derived output (96 bytes): channel k of the new output is channel
   `sourceChannel` of output `sourceUid`, mapped from 0..1 to low..high. */
typedef struct SorbexLinkerOutputChannel {
    uint32_t sourceUid; /* 0: no source, the channel reads 0 */
    uint32_t sourceChannel;
    float low;
    float high;
} SorbexLinkerOutputChannel;

typedef struct SorbexLinkerOutputFormat {
    int32_t format;  /* engine pixel format, -1 to keep the output's */
    int32_t mipmaps; /* -1 to keep the output's */
    uint32_t flags;
    int32_t first;
    int32_t second;
    uint32_t remapped; /* 1 when the channels below are used */
    uint32_t uid;      /* the output this record derives from */
    SorbexLinkerOutputChannel channels[4];
    uint32_t levelled; /* 1 when some channel's levels are not 0 and 1 */
} SorbexLinkerOutputFormat;

int sorbexLinkerContextInit(SorbexLinkerContext** context, uint32_t apiVersion, uint32_t platform);
int sorbexLinkerContextSetOption(SorbexLinkerContext* context, uint32_t option, uint64_t value);
int sorbexLinkerContextSetCallback(SorbexLinkerContext* context, uint32_t callbackId, SorbexLinkerCallback callback);
int sorbexLinkerContextRelease(SorbexLinkerContext* context);

int sorbexLinkerHandleInit(SorbexLinkerHandle** handle, SorbexLinkerContext* context);
int sorbexLinkerHandleSetUserData(SorbexLinkerHandle* handle, void* userData);
int sorbexLinkerHandleGetUserData(SorbexLinkerHandle* handle, void** userData);
int sorbexLinkerHandleRelease(SorbexLinkerHandle* handle);

/* Unpacks a cooked archive and fires callbacks 2, 3 and 5 before it returns. */
int sorbexLinkerHandlePushAssemblyMemory(SorbexLinkerHandle* handle, const void* bytes, uint64_t size);
/* Adds one graph to the next link; colliding uids are re-assigned and
   reported through callback 4. `pushContext` is not read. */
int sorbexLinkerHandlePushAssemblyEx(SorbexLinkerHandle* handle, const SorbexLinkerAssemblyRecord* record,
                                     void* pushContext);
/* Feeds the image input `inputUid` with the output `outputUid`. */
int sorbexLinkerConnectOutputToInput(SorbexLinkerHandle* handle, uint32_t inputUid, uint32_t outputUid);
/* Makes the input `upperUid` read the input `lowerUid`; the upper one is dropped. */
int sorbexLinkerFuseInputs(SorbexLinkerHandle* handle, uint32_t lowerUid, uint32_t upperUid);

int sorbexLinkerHandleSelectOutputs(SorbexLinkerHandle* handle, uint32_t mode, uint32_t uid);
int sorbexLinkerHandleSetOutputFormat(SorbexLinkerHandle* handle, uint32_t uid, int32_t format, int32_t mipmaps);
/* Adds a derived output; *uid receives its uid. */
int sorbexLinkerHandleCreateOutputEx(SorbexLinkerHandle* handle, uint32_t* uid, const SorbexLinkerOutputFormat* format);
/* The binary stays readable until the next link or the handle's release. */
int sorbexLinkerHandleLink(SorbexLinkerHandle* handle, const void** binary, uint64_t* size);
int sorbexLinkerHandleGetCacheMapping(SorbexLinkerHandle* handle, const void** mapping, uint32_t flags,
                                      const void* previous);
/* *text receives why the handle's most recent refused call was refused, in
   English, naming the part of the package at fault ("node 3: bitmap JPEG
   stream"); "" when no call on the handle was refused. A call refused
   for its own arguments (a null pointer, a record's reserved field) is told
   by its code alone and leaves the text as it was. The text stays readable
   until the next call on the handle or its release. */
int sorbexLinkerHandleGetLastFailure(SorbexLinkerHandle* handle, const char** text);
/* *graphId receives the graph id (as its push record gave it) of the pushed
   graph the handle's most recent refused call was refused for: a link
   refused for a node of one graph, which linking without that graph would
   not meet. SORBEX_LINKER_NOT_FOUND when that refusal was of no one graph,
   or no call was refused. */
int sorbexLinkerHandleGetLastFailureGraph(SorbexLinkerHandle* handle, uint32_t* graphId);

#ifdef __cplusplus
}
#endif
