// Interface of the run-time cloud client library libvlnc.so: its entries (C
// linkage, bound by name), records, option numbers and result codes. The
// plug-in's client (engines/rtda/cirrane_client.h) loads the library and
// calls it; the library (runtime/vlnc/) defines the entries. Its settings
// file "vlnc.ini" is described in runtime/vlnc/vlnc.ini.md.
//
// What the library does:
// - Each ask is one HTTP/1.1 POST of the request's body to the configured
//   server URL joined with "/" and the request's service name ("rtda/a"),
//   over plain HTTP or HTTPS (libcurl). Content-Type is application/json
//   for vlcirrane_ask_json, application/octet-stream for vlcirrane_ask.
//   Redirects are not followed; only http and https URLs are used.
// - A 200 answer gives VLCIRRANE_OK and a response record holding the body
//   (possibly empty). Other statuses, transport failures and time-outs give
//   the codes below and no record. Nothing is sent, and
//   VLCIRRANE_ERR_NO_SERVER answered, while no server is configured: the
//   library never guesses one.
// - TLS: the server's certificate and name are always verified, against the
//   configured CA file or folder, else the system's store.
// - Bounds: the request's time-out (milliseconds; 0 takes the configured
//   default) bounds the whole exchange, connection included; an answer above
//   the configured cap (1 MiB by default) is refused while it arrives.
// - Threads: every entry may be called from any number of threads at once,
//   and one handle serves any number of concurrent asks. Options are
//   library-wide (the handle argument of the option entries is ignored); an
//   ask uses the options in force when it starts.
// - Memory: response records are the library's, released by
//   vlcirrane_free_response; nothing else is handed out.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The request record (32 bytes).
struct vlcirrane_request {
  const char* service;   // NUL-terminated service name
  uint32_t timeout_ms;   // 0: the configured default
  uint32_t type;         // always 1
  const void* body;
  uint64_t body_length;  // bytes
};

// The response record of a successful ask.
struct vlcirrane_response {
  uint32_t reserved;
  uint32_t status;       // VLCIRRANE_RESPONSE_PRESENT: an answer is present
  const char* data;      // the answer bytes (not NUL-terminated for the caller's purpose)
  uint32_t length;       // bytes
  uint32_t reserved2;
};

#define VLCIRRANE_RESPONSE_PRESENT 1u

// Option numbers of vlcirrane_set_option / vlcirrane_get_option.
#define VLCIRRANE_OPT_USE_SSL 1       // int 0 or 1: 1 refuses plain-HTTP servers
#define VLCIRRANE_OPT_INI_PATH 11     // const char*: the settings file, read at once
#define VLCIRRANE_OPT_PROXY 12        // 3 x const char* (name, user, password); null keeps the file's
#define VLCIRRANE_OPT_CLIENT_ID 13    // const char*: sent as the X-Client-Id header
#define VLCIRRANE_OPT_SSL_CAFILE 17   // const char*: CA bundle file
#define VLCIRRANE_OPT_SSL_CADIR 18    // const char*: CA folder (hashed names)
#define VLCIRRANE_OPT_VERSION 0x80000000u  // get only: const char* version text

// Result codes.
#define VLCIRRANE_OK 0
#define VLCIRRANE_ERR_ARGUMENT (-2)       // null or malformed argument, unknown handle
#define VLCIRRANE_ERR_OPTION (-3)         // unknown option number
#define VLCIRRANE_ERR_NOT_SUPPORTED (-4)  // the asynchronous asks
#define VLCIRRANE_ERR_MEMORY (-5)
#define VLCIRRANE_ERR_INI (-6)            // the settings file cannot be read or holds a bad line
#define VLCIRRANE_ERR_NO_SERVER 1001      // no server configured: nothing was sent
#define VLCIRRANE_ERR_TOO_LARGE 1002      // the answer exceeded the cap
#define VLCIRRANE_ERR_SERVICE 1003        // the service name holds characters a URL path cannot take
#define VLCIRRANE_ERR_PLAIN_REFUSED 1004  // USE_SSL is 1 and the server URL is plain HTTP
#define VLCIRRANE_ERR_TRANSPORT 10000     // + libcurl's code: connection, time-out (10028), ...
#define VLCIRRANE_ERR_HTTP 20000          // + the HTTP status of an answer other than 200
#define VLCIRRANE_ERR_SSL 30000           // + libcurl's code of a TLS failure (60: certificate or name)

typedef void* vlcirrane_handle;

typedef int (*vlcirrane_init_fn)(vlcirrane_handle* handle);
typedef int (*vlcirrane_uninit_fn)(vlcirrane_handle handle);
typedef int (*vlcirrane_push_info_fn)(vlcirrane_handle handle, const struct vlcirrane_request* request);
typedef int (*vlcirrane_ask_fn)(vlcirrane_handle handle, const struct vlcirrane_request* request,
                                struct vlcirrane_response** response);
typedef int (*vlcirrane_ask_async_fn)(vlcirrane_handle handle, const struct vlcirrane_request* request,
                                      void (*done)(void* context, int code, struct vlcirrane_response* response),
                                      void* context);
typedef void (*vlcirrane_free_response_fn)(struct vlcirrane_response* response);
typedef const char* (*vlcirrane_text_fn)(int code);
typedef int (*vlcirrane_set_option_fn)(vlcirrane_handle handle, int option, ...);
typedef int (*vlcirrane_get_option_fn)(vlcirrane_handle handle, int option, void* value);

#ifdef __cplusplus
}
#endif
