/*
 * PravikDataChannel: stream a live preview to a remote WebRTC peer.
 *
 * The host does its own signalling. It hands the peer's SDP offer to
 * pravik_rtc_create, relays the answer and candidates it receives through the
 * callback, feeds the peer's candidates back with pravik_rtc_candidate, and
 * sends encoded VP8 / VP9 profile 2 frames and Opus packets with
 * pravik_rtc_send. Text messages go to the peer on the pre-negotiated data
 * channel PRAVIK_RTC_PLAYBACK_LABEL with pravik_rtc_playback.
 *
 * Failing calls return NULL or -1; pravik_rtc_error then gives the calling
 * thread's last error text.
 *
 * Every string and buffer the host passes (offer, server entries, candidate,
 * mid, frame, text) is read, and what is kept copied, before the call
 * returns; the host may free or reuse it at once.
 *
 * Calling contract:
 * - Different handles are independent: their calls may run at the same time
 *   on any threads.
 * - On one handle, a video send, an audio send and a playback call may run at
 *   the same time on different threads. Any other overlap on one handle must
 *   be serialised by the host: two sends on the same track at once mix up the
 *   frames' timestamps, and pravik_rtc_delete must not overlap any other call
 *   on that handle.
 * - Events arrive on the library's own threads, never on a thread that is
 *   inside one of these calls for that handle; two events may arrive at the
 *   same time on different threads. They can arrive before pravik_rtc_create
 *   has returned (the answer and candidates usually do), so the callback finds
 *   its connection through userData, not through the handle.
 * - A callback must never wait for a thread that is inside a call into this
 *   library (on a lock that thread holds, say): that call may be waiting for
 *   the callback.
 * - pravik_rtc_delete waits for the events of that handle under way on other
 *   threads to return; once it has returned no further event begins. It may
 *   be called from inside the key-frame event, where it does not wait for that
 *   event itself; userData must then stay valid until the event returns. From
 *   inside any other event it must not be called: hand the handle to another
 *   thread (the usual answer to "failed").
 *
 * Order of events: on one handle the answer, candidate, state and
 * playback-open events come one at a time, in the order things happen: the
 * answer before the first candidate, "connected" before the playback-open
 * event, "failed" after the answer, "connected" and playback-open. Key-frame
 * events come from another thread and may overlap any of them.
 *
 * What the remote peer can make the host do: everything it sends is taken as
 * hostile and costs the host a bounded amount. Its key-frame requests (PLI,
 * or a FIR with a new sequence number for the video stream) raise at most one
 * key-frame event per 300 ms; a request inside that interval is dropped, and a
 * peer still without a key frame asks again. Its NACKs resend each packet at
 * most once per 100 ms, and never more bytes than the track has sent; packets
 * from more than 32 of its SSRCs are dropped unread. A data channel it opens in-band
 * is closed at once and its messages dropped unread, as are its messages on
 * the playback channel. Nothing it sends makes pravik_rtc_delete wait for it
 * or the library's memory grow without bound.
 */
#ifndef PRAVIK_RTC_H
#define PRAVIK_RTC_H

#include <stdint.h>

/* The library's version; the shared object's soname carries the major. */
#define PRAVIK_RTC_VERSION_MAJOR 0
#define PRAVIK_RTC_VERSION_MINOR 1
#define PRAVIK_RTC_VERSION_PATCH 0

#if defined(_WIN32)
#if defined(PRAVIK_RTC_BUILDING)
#define PRAVIK_RTC_EXPORT __declspec(dllexport)
#else
#define PRAVIK_RTC_EXPORT __declspec(dllimport)
#endif
#else
#define PRAVIK_RTC_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The pre-negotiated data channel for pravik_rtc_playback: the remote page
 * opens it with this label and stream id (negotiated: true). */
#define PRAVIK_RTC_PLAYBACK_LABEL "pravik-playback"
#define PRAVIK_RTC_PLAYBACK_STREAM_ID 0

/* Opaque connection handle; NULL means create failed. */
typedef struct pravik_rtc_peer pravik_rtc_peer;

/* One ICE server. url is "stun:host[:port]" or
 * "turn:[user:password@]host[:port]" (UDP; port 3478 by default), the host
 * a name, an IPv4 address or a bracketed IPv6 one; one stun: entry and up to
 * two turn: entries are used, picked at random when there are more.
 * "turns:" and "?transport=tcp|tls" are accepted but those entries are not
 * used (the relay is reached over UDP only); another scheme fails create.
 * username/password may be NULL; when set they replace the credentials
 * carried in the URL. */
typedef struct pravik_rtc_ice_server {
	const char *url;
	const char *username;
	const char *password;
} pravik_rtc_ice_server;

typedef enum pravik_rtc_event {
	PRAVIK_RTC_EVENT_DESCRIPTION = 1,  /* a = SDP answer                      */
	PRAVIK_RTC_EVENT_CANDIDATE = 2,    /* a = "a=candidate:...", b = its mid  */
	PRAVIK_RTC_EVENT_STATE = 3,        /* a = "connected" or "failed"         */
	PRAVIK_RTC_EVENT_KEYFRAME = 4,     /* the peer asked for a key frame (at  */
	                                   /* most one event per 300 ms)          */
	PRAVIK_RTC_EVENT_PLAYBACK_OPEN = 5 /* the playback channel opened         */
} pravik_rtc_event;

/* The answer comes once. The state event comes at most twice per connection:
 * "connected" once the peer is reached, then "failed" once the connection is
 * over, however it ended: checks that never succeed, a peer that closes its
 * connection (as soon as its close arrives: the end of the playback
 * channel's SCTP association or of the DTLS session), a peer that vanishes
 * (when consent freshness runs out, after about 30 s). "failed" may come
 * without "connected"; no state event follows it, and a connection that the
 * host deletes reports nothing of its end. A brief loss that recovers raises
 * nothing. Playback-open comes at most once, and never when the offer has no
 * application (m=application) section. */

/* a and b are never NULL (empty when unused) and live only during the call. */
typedef void (*pravik_rtc_callback)(void *userData, int32_t kind, const char *a, const char *b);

/* Answers offerSdp. hdr != 0 sends VP9 profile 2 with the colour-space
 * extension instead of VP8; relayOnly != 0 uses relayed candidates only.
 * userData and callback must stay valid until pravik_rtc_delete returns. */
PRAVIK_RTC_EXPORT pravik_rtc_peer *pravik_rtc_create(const char *offerSdp, int32_t hdr,
                                                     int32_t relayOnly,
                                                     const pravik_rtc_ice_server *servers,
                                                     int32_t serverCount, void *userData,
                                                     pravik_rtc_callback callback);

/* Closes the connection; no event arrives once it returns. NULL is ignored. */
PRAVIK_RTC_EXPORT void pravik_rtc_delete(pravik_rtc_peer *peer);

/* Adds one remote ICE candidate, with or without its "a=" / "candidate:"
 * prefixes. An empty mid means the offer's bundle mid. 0 or -1. A ".local"
 * address is taken but never looked up (the peer's checks find it); another
 * host name is looked up in the background, at most 4 at a time
 * ("resolver-busy") and 32 per connection ("too-many-host-names"). */
PRAVIK_RTC_EXPORT int32_t pravik_rtc_candidate(pravik_rtc_peer *peer, const char *candidate,
                                               const char *mid);

/* Sends one encoded video frame (video != 0, 90 kHz timestamp) or one Opus
 * packet (video == 0, 48 kHz). The timestamp counts from any origin the host
 * picks, the same for every unit of that track, and wraps at 2^32: the
 * library adds the track's random RTP start timestamp, so only differences
 * between units reach the peer. Returns 0 when sent and also when dropped
 * because the track is not open (before it opens, at about "connected", and
 * once the connection has ended): 0 does not say the unit went out. -1 on
 * failure. */
PRAVIK_RTC_EXPORT int32_t pravik_rtc_send(pravik_rtc_peer *peer, int32_t video, const void *data,
                                          int32_t size, uint32_t timestamp);

/* Sends one text message on the playback channel. Returns 0 when sent and
 * also when dropped because the channel is not open (before the playback-open
 * event, once the connection has ended, always when the offer had no
 * application section), -1 on failure. */
PRAVIK_RTC_EXPORT int32_t pravik_rtc_playback(pravik_rtc_peer *peer, const char *text);

/* The calling thread's last error text; empty until a call fails, never NULL.
 * Successful calls leave it as it is. The text stays valid until the same
 * thread's next failing call into this library, or until the thread ends. */
PRAVIK_RTC_EXPORT const char *pravik_rtc_error(void);

#ifdef __cplusplus
}
#endif

#endif /* PRAVIK_RTC_H */
