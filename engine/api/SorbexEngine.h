/* The flat C interface of the rendering engine library: records, callback
 * slots, result codes and the exported functions a host binds by name. */
#ifndef SORBEX_ENGINE_H
#define SORBEX_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#if defined(SORBEX_ENGINE_BUILD)
#define SORBEX_API __attribute__((visibility("default")))
#else
#define SORBEX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes: 0 is success; no export returns any other code. */
enum {
    SORBEX_OK = 0,
    SORBEX_INDEX_OUT_OF_RANGE = 1,
    SORBEX_BINARY_NO_MARKER = 2,
    SORBEX_BINARY_WRONG_PLATFORM = 3,
    SORBEX_BINARY_WRONG_FORMAT = 4,
    SORBEX_BINARY_MISALIGNED = 6,
    SORBEX_BAD_CONTEXT = 7,
    SORBEX_BAD_HANDLE = 9,
    SORBEX_HANDLE_RUNNING = 10,
    SORBEX_TYPE_MISMATCH = 12,
    SORBEX_CONTEXT_IN_USE = 15,
    SORBEX_INVALID_ARGUMENT = 16,
    SORBEX_OUTPUT_NOT_AVAILABLE = 18,
    SORBEX_GRAPHICS_FAILED = 19,
    SORBEX_WAIT_PENDING = 21,
    SORBEX_EMPTY_OUTPUT_LIST = 22,
    SORBEX_UNKNOWN_UID = 23,
    SORBEX_NO_GRAPHICS_DEVICE = 24,
    SORBEX_NOT_IMAGE_INPUT = 25,
    SORBEX_IMAGE_INPUT_UNUSED = 26,
    SORBEX_CACHE_MAPPING_INVALID = 28,
    SORBEX_CACHE_MAPPING_EMPTY = 29,
    SORBEX_UNSUPPORTED_API_VERSION = 30,
    SORBEX_UNSUPPORTED_PLATFORM = 31,
    SORBEX_BINARY_WRONG_ARCHITECTURE = 32,
    SORBEX_BINARY_UNSUPPORTED_CODE = 33,
    SORBEX_UNSUPPORTED_INPUT = 34
};

/* Flags of sorbexHandlePushOutputs / sorbexHandlePushSetInput / GetOutputs. */
enum {
    SORBEX_OUTPUTS_BY_UID = 0x2,
    SORBEX_READ_NUMERIC = 0x10,
    SORBEX_HINT = 0x800,
    SORBEX_LIST_NOT_COPIED = 0x1000,
    /* sorbexHandlePushSetInput of an image input: the record holds pixels in
     * memory, not a texture name (see SorbexImageInput). */
    SORBEX_IMAGE_PIXELS = 0x4000
};

/* Flags of sorbexHandleStart and the bits of sorbexHandleGetState. */
enum {
    SORBEX_START_OWN_THREAD = 0x1,
    SORBEX_START_STAY_ALIVE = 0x2,
    SORBEX_STATE_RUNNING = 0x01,
    SORBEX_STATE_OWN_THREAD = 0x02,
    SORBEX_STATE_STAY_ALIVE = 0x04,
    SORBEX_STATE_NO_PENDING_JOB = 0x08,
    SORBEX_STATE_PAUSED = 0x10,
    SORBEX_STATE_COMMANDS_QUEUED = 0x20
};

/* Input and output type codes. */
enum {
    SORBEX_TYPE_FLOAT = 0,
    SORBEX_TYPE_FLOAT2 = 1,
    SORBEX_TYPE_FLOAT3 = 2,
    SORBEX_TYPE_FLOAT4 = 3,
    SORBEX_TYPE_INTEGER = 4,
    SORBEX_TYPE_IMAGE = 5,
    SORBEX_TYPE_STRING = 6,
    SORBEX_TYPE_FONT = 7,
    SORBEX_TYPE_INTEGER2 = 8,
    SORBEX_TYPE_INTEGER3 = 9,
    SORBEX_TYPE_INTEGER4 = 10
};

#define SORBEX_API_VERSION 0x10009u
#define SORBEX_CALLBACK_SLOTS 14

/* Platform codes of the version record and of texture records. */
enum {
    SORBEX_PLATFORM_BLEND = 0,
    SORBEX_PLATFORM_OGL3 = 12
};

/* Channel orders of 8-bit four-channel pixels: two bits per destination
 * channel (red in bits 0-1) naming the byte that holds it. */
enum {
    SORBEX_CHANNEL_ORDER_RGBA = 228,
    SORBEX_CHANNEL_ORDER_BGRA = 198
};

/* The texture record of an image output, shared by every engine; a host
 * presets `platform` before it fetches an output. Platform 12: textureName
 * is an OpenGL texture of the caller's context. Platform 0: pixels holds
 * level 0 and then each further mip level, rows tightly packed, in
 * pixelFormat (the interface's pixel format code). An output's pixels belong
 * to the engine until sorbexContextTextureRelease. An image input's value is
 * a record of its own (SorbexImageInput). */
typedef struct SorbexTexture {
    union {
        uint32_t textureName;
        void* pixels;
    };
    uint16_t width;
    uint16_t height;
    uint8_t pixelFormat;
    uint8_t channelOrder;
    uint8_t mipmapCount;
    uint8_t reserved0;
    uint32_t platform;
    uint32_t reserved1;
} SorbexTexture;

/* The value of an image input (type 5): a host pushes the address of a
 * record of its own, which the engine reads between the image lock and
 * unlock callbacks (slots 9 and 10). What the engine reads of it depends on
 * the flags of the push, never on the record itself, so a host owes the
 * engine no byte past what it reads:
 *  - without SORBEX_IMAGE_PIXELS the record is a texture record: its first
 *    field, the 32-bit textureName, is an OpenGL texture of the caller's
 *    context, and it is all the engine reads (a host may keep the name as the
 *    first field of any record of its own, as short as those 4 bytes); every
 *    engine reads it (the blending engines read it back through the context
 *    current on the calling thread);
 *  - with SORBEX_IMAGE_PIXELS the engine reads the record's first 16 bytes:
 *    pixels holds level 0, rows tightly packed, of width x height pixels in
 *    pixelFormat (the interface's pixel format code), 8-bit four-channel
 *    pixels in channelOrder; only the blending engines read them.
 * The rest of this 56-byte layout (the sizes again at bytes 16 to 25 and a
 * platform word at byte 48) is the framework's own description of an image,
 * which it keeps for itself; no engine reads it. In particular a record
 * pushed without SORBEX_IMAGE_PIXELS is a texture record whatever its
 * platform word says: a host that pushes every image with flags 0 and tells
 * pixels from a texture by the platform word (as hosts did before the flag,
 * which came without a change of SORBEX_API_VERSION, so that the version
 * cannot tell a host which reading it gets) has its pixel records read as
 * texture names, and must push them with the flag. A texture name that names
 * no texture of the caller's context (0, a deleted texture's name, or the low
 * half of a pixel pointer pushed without the flag) is refused, never bound,
 * so no texture of that name is read or made. An image input whose record
 * an engine cannot read fails the nodes that show it: their outputs are not
 * delivered, and the engine writes a line saying why to the standard error
 * stream. */
typedef struct SorbexImageInput {
    union {
        uint32_t textureName;
        const void* pixels;
    };
    uint16_t width;
    uint16_t height;
    uint8_t pixelFormat;
    uint8_t channelOrder;
    uint8_t mipmapCount;
    uint8_t reserved0;
    uint32_t widthAgain;
    uint32_t heightAgain;
    uint8_t pixelFormatAgain;
    uint8_t mipmapCountAgain;
    uint8_t reserved1[22];
    uint32_t platform;
    uint32_t reserved2;
} SorbexImageInput;

#ifdef __cplusplus
static_assert(sizeof(SorbexImageInput) == 56 && offsetof(SorbexImageInput, width) == 8 &&
                  offsetof(SorbexImageInput, widthAgain) == 16 && offsetof(SorbexImageInput, platform) == 48,
              "hosts and engines read the image input record at these offsets");
#endif

typedef struct engine_context engine_context;
typedef struct engine_handle engine_handle;

typedef struct engine_version_record {
    uint32_t platform;
    const char* platformName;
    uint32_t major;
    uint32_t minor;
    uint32_t patch;
    const char* tag;
    const char* buildDate;
    uint32_t buildIdentifier;
    uint32_t platformAgain;   /* caller API version 0x10001 and above */
    uint32_t engineApiVersion; /* caller API version 0x10001 and above */
    uint32_t binaryFormat;    /* caller API version 0x10008 and above */
} engine_version_record;

/* 112 bytes, read by the engine, owned by the caller. */
typedef struct resource_settings {
    uint8_t paused;
    uint8_t reserved0[3];
    uint8_t workerExcluded[32];
    uint8_t reserved1[36];
    uint64_t mainMemoryBudget;
    uint64_t graphicsMemoryBudget;
    uint8_t reserved2[24];
} resource_settings;

typedef struct handle_summary {
    uint32_t outputCount;
    uint32_t inputCount;
    uint16_t binaryFormat;
    uint8_t platform;
} handle_summary;

typedef struct output_summary {
    uint32_t uid;
    uint32_t width;
    uint32_t height;
    uint8_t pixelFormat;
    uint8_t mipmapLevels;
    uint32_t state;
    uint32_t type;
} output_summary;

typedef struct input_summary {
    uint32_t uid;
    uint32_t type;
    const void* value;
} input_summary;

typedef struct image_input_summary {
    uint32_t reserved;
    uint32_t width;
    uint32_t height;
    uint8_t pixelFormat;
    uint8_t mipmapLevels;
} image_input_summary;

typedef struct font_input_value {
    const void* bytes;
    uint32_t byteSize;
    uint32_t faceIndex;
} font_input_value;

/* Callback slots; a slot is stored as a plain function pointer and called with
 * the signature of its slot. */
typedef void (*sorbex_callback)(void);
typedef void (*sorbex_progress_callback)(engine_handle* handle, uint32_t done, uint32_t total);      /* slot 0 */
typedef void (*sorbex_output_callback)(engine_handle* handle, uint32_t output, void* userData);     /* slot 2 */
typedef void (*sorbex_budget_callback)(engine_handle* handle, uint32_t kind);                       /* slot 3 */
typedef void (*sorbex_job_done_callback)(engine_handle* handle, void* userData);                    /* slot 4 */
typedef void* (*sorbex_allocate_callback)(size_t size, size_t alignment);                          /* slot 5 */
typedef void (*sorbex_release_callback)(void* block);                                              /* slot 6 */
typedef void (*sorbex_thread_callback)(engine_handle* handle, uint32_t entering);                  /* slot 7 */
typedef void (*sorbex_image_lock_callback)(engine_handle* handle, void* jobUserData, uint32_t input,
                                           const void** value, uint32_t* texture);                 /* slot 9 */
typedef void (*sorbex_image_unlock_callback)(engine_handle* handle, void* jobUserData, uint32_t input,
                                             const void* value);                                   /* slot 10 */
typedef void (*sorbex_host_cache_callback)(engine_handle* handle, uint32_t flags, uint32_t node, void* buffer,
                                           size_t byteSize);                                       /* slot 11 */
typedef void (*sorbex_gpu_work_callback)(engine_handle* handle, void* jobUserData, uint32_t after,
                                         uint32_t node);                                           /* slot 12 */
typedef void (*sorbex_image_failure_callback)(engine_handle* handle, void* jobUserData,
                                              const char* reason);                                 /* slot 13 */

/* Slot 13, optional: told on the rendering thread, in the job that met it,
 * when the engine could not make a node's image of what it was given: an
 * image input whose record it cannot read (the outputs that show it are not
 * delivered) or an embedded JPEG image it cannot decode (the node shows
 * transparent black and its outputs are delivered). `reason` is UTF-8 text
 * saying why, valid during the call only. The engine writes the same reason
 * to the standard error stream whether or not the slot is set. An engine
 * library built before the slot existed returns 16 when it is set, and the
 * host then learns of these failures by their outputs alone. */

/* Rendering on a handle's own thread (sorbexHandleStart with
 * SORBEX_START_OWN_THREAD). The engine never makes an OpenGL context current
 * itself, so it lets the host do it through slot 7:
 *  - on the handle's thread, before its render loop makes any OpenGL call, it
 *    calls slot 7 with entering = 1; the host makes current there the same
 *    OpenGL context the engine context was created on (the engine's
 *    framebuffer and vertex array are not shared between contexts), after
 *    releasing it on every other thread;
 *  - on the same thread, after the loop's last OpenGL call, it calls slot 7
 *    with entering = 0; the host releases its context there.
 * The two calls pair up once per thread, also for a thread that stays alive
 * and waits for commands (SORBEX_START_STAY_ALIVE): it keeps the context
 * current while it waits. A loop on the caller's thread (flags without
 * SORBEX_START_OWN_THREAD) never calls slot 7: it uses whatever context is
 * current there. sorbexHandleStop with flags 0 on a handle running on its own
 * thread returns only once that thread has made its entering = 0 call, so the
 * host may make its context current again right after it; a thread that ends
 * by running out of work makes the call on its own, and the host learns of it
 * there. The next sorbexHandleStart waits until the previous thread of the
 * handle has ended before starting another. Slots 1 and 8 are never called.
 * Without slot 7 no context could be current there: sorbexHandleStart with
 * SORBEX_START_OWN_THREAD then writes a line saying so to the standard error
 * stream and returns 18, starting nothing. sorbexHandleStop and
 * sorbexHandleSwitchHard with flags 0, called on the handle's own thread
 * (from a callback), would wait for themselves: they return 21 and queue
 * nothing; flags 1 queues without waiting. */

SORBEX_API void sorbexGetCurrentVersion(engine_version_record* record);
SORBEX_API void sorbexGetCurrentVersionImpl(engine_version_record* record, uint32_t apiVersion);

SORBEX_API uint32_t sorbexContextInit(engine_context** out, void* device);
SORBEX_API uint32_t sorbexContextInitImpl(engine_context** out, void* device, uint32_t apiVersion, int32_t platform);
SORBEX_API uint32_t sorbexContextRelease(engine_context* context);
SORBEX_API uint32_t sorbexContextSetCallback(engine_context* context, uint32_t slot, sorbex_callback function);
SORBEX_API uint32_t sorbexContextMemoryFree(engine_context* context, void* block);
SORBEX_API uint32_t sorbexContextTextureRelease(engine_context* context, uint32_t* texture);
SORBEX_API uint32_t sorbexContextRestoreStates(engine_context* context);
SORBEX_API void* sorbexContextGetOpaqueGraphicsDevice(engine_context* context);
SORBEX_API void sorbexContextJoinChildrenThread(engine_context* context);

SORBEX_API uint32_t sorbexHandleInit(engine_handle** out, engine_context* context, const void* binary, size_t size,
                                     const resource_settings* settings);
SORBEX_API uint32_t sorbexHandleRelease(engine_handle* handle);
SORBEX_API uint32_t sorbexHandlePushOutputs(engine_handle* handle, uint32_t flags, const uint32_t* list,
                                            uint32_t count, void* userData);
SORBEX_API uint32_t sorbexHandlePushSetInput(engine_handle* handle, uint32_t flags, uint32_t index, uint32_t type,
                                             const void* value, void* userData);
SORBEX_API uint32_t sorbexHandleFlush(engine_handle* handle);
SORBEX_API uint32_t sorbexHandleStart(engine_handle* handle, uint32_t flags);
SORBEX_API uint32_t sorbexHandleStop(engine_handle* handle, uint32_t flags);
SORBEX_API uint32_t sorbexHandleSwitchHard(engine_handle* handle, uint32_t flags, const resource_settings* settingsNow,
                                           const resource_settings* settingsLater, uint32_t delayMicroseconds);
SORBEX_API uint32_t sorbexHandleGetState(engine_handle* handle, void** currentJobUserData, uint32_t* stateBits);
SORBEX_API uint32_t sorbexHandleGetOutputs(engine_handle* handle, uint32_t flags, uint32_t index, uint32_t count,
                                           void* destination);
SORBEX_API uint32_t sorbexHandleGetDesc(engine_handle* handle, handle_summary* summary);
SORBEX_API uint32_t sorbexHandleGetOutputDesc(engine_handle* handle, uint32_t index, output_summary* summary);
SORBEX_API uint32_t sorbexHandleGetInputDesc(engine_handle* handle, uint32_t index, input_summary* summary);
SORBEX_API uint32_t sorbexHandleGetInputImageDesc(engine_handle* handle, uint32_t index,
                                                  image_input_summary* summary);
SORBEX_API uint32_t sorbexHandleSyncSetLabel(engine_handle* handle, uint64_t label);
SORBEX_API uint32_t sorbexHandleSyncGetLabel(engine_handle* handle, uint64_t* label);
SORBEX_API engine_context* sorbexHandleGetParentContext(engine_handle* handle);
SORBEX_API uint32_t sorbexHandleTransferCache(engine_handle* destination, engine_handle* source,
                                              const void* mapping);
SORBEX_API uint32_t sorbexHandleSetUserData(engine_handle* handle, void* pointer);
SORBEX_API uint32_t sorbexHandleGetUserData(engine_handle* handle, void** pointer);
SORBEX_API uint32_t sorbexHandleSetMaxNodeSize(engine_handle* handle, uint32_t log2Width, uint32_t log2Height);

#ifdef __cplusplus
}
#endif

#endif /* SORBEX_ENGINE_H */
