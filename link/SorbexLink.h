/* Flat C interface of the live-link library: short text messages between
 * applications of one user on one computer, over loopback TCP. */
#ifndef SORBEX_LINK_H
#define SORBEX_LINK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define SORBEX_LINK_API __attribute__((visibility("default")))
#else
#define SORBEX_LINK_API
#endif

/* Result codes of every entry except sorbex_link_version. */
enum {
    SORBEX_LINK_OK = 0,
    SORBEX_LINK_FAILED = 1,
    SORBEX_LINK_SEND_FAILED = 4,
    SORBEX_LINK_NOT_SUPPORTED = 6,
    SORBEX_LINK_BAD_STATE = 7,
    SORBEX_LINK_BAD_MESSAGE = 8,
    SORBEX_LINK_SOCKET_FAILED = 9
};

/* Called on a library thread for every message received. The id is four
 * 32-bit words in host order; both pointers are valid only during the call. */
typedef void (*sorbex_link_trampoline)(uint32_t context, const uint32_t* messageId, const char* text);

typedef void* (*sorbex_link_allocate_hook)(size_t size);
typedef void (*sorbex_link_release_hook)(void* block);

SORBEX_LINK_API const char* sorbex_link_version(void);
SORBEX_LINK_API int32_t sorbex_link_init(const char* name);
SORBEX_LINK_API int32_t sorbex_link_shutdown(void);
SORBEX_LINK_API int32_t sorbex_link_set_allocators(sorbex_link_allocate_hook allocate, sorbex_link_release_hook release);
SORBEX_LINK_API int32_t sorbex_link_write_message(uint32_t context, const uint32_t* messageId, const char* text);
SORBEX_LINK_API int32_t sorbex_link_add_trampoline(sorbex_link_trampoline callback);
SORBEX_LINK_API int32_t sorbex_link_remove_trampoline(sorbex_link_trampoline callback);
SORBEX_LINK_API int32_t sorbex_link_open_tcp(uint16_t port, uint32_t* context);
SORBEX_LINK_API int32_t sorbex_link_open_unix(const char* path, uint32_t* context);
SORBEX_LINK_API int32_t sorbex_link_close_context(uint32_t context);
SORBEX_LINK_API int32_t sorbex_link_connect_tcp(uint16_t port, uint32_t* context);
SORBEX_LINK_API int32_t sorbex_link_connect_unix(const char* path, uint32_t* context);
SORBEX_LINK_API int32_t sorbex_link_broadcast_tcp(void);
SORBEX_LINK_API int32_t sorbex_link_broadcast_unix(void);
SORBEX_LINK_API int32_t sorbex_link_broadcast_default(void);
SORBEX_LINK_API int32_t sorbex_link_open_default_tcp(uint32_t* context);
SORBEX_LINK_API int32_t sorbex_link_open_default_unix(uint32_t* context);
SORBEX_LINK_API int32_t sorbex_link_open_default(uint32_t* context);

/* The entries above in a fixed order, for hosts that bind one symbol only:
 * version, init, shutdown, set_allocators, write_message, add_trampoline,
 * remove_trampoline, open_tcp, open_unix, close_context, connect_tcp,
 * connect_unix, broadcast_tcp, broadcast_unix, broadcast_default,
 * open_default_tcp, open_default_unix, open_default. */
typedef void (*sorbex_link_entry)(void);
#define SORBEX_LINK_MODULE_TABLE_SIZE 18
SORBEX_LINK_API extern const sorbex_link_entry sorbex_link_module_table[SORBEX_LINK_MODULE_TABLE_SIZE];

#ifdef __cplusplus
}
#endif

#endif /* SORBEX_LINK_H */
