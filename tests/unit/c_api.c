/* The public header compiled as C, against the shared library: every function
 * links, and the failure values and the error text are what a C host sees. */
#include "pravik_rtc.h"

#include <stdio.h>
#include <string.h>

/* Count of failed checks; main turns it into the process exit status. */
static int failures = 0;

static void check(int condition, const char *what) {
	if (!condition) {
		fprintf(stderr, "FAILED: %s\n", what);
		++failures;
	}
}

/* Event callback that discards its arguments, handed to create in place of a real host. */
static void ignore(void *userData, int32_t kind, const char *a, const char *b) {
	(void)userData;
	(void)kind;
	(void)a;
	(void)b;
}

int main(void) {
	/* Read before any call has failed, so the check below sees the initial text, which must be
	   non-null and empty. */
	const char *error = pravik_rtc_error();
	pravik_rtc_peer *peer;
	unsigned char frame[1] = {0};

	check(error != NULL && error[0] == '\0', "error text is empty before any failure");

	peer = pravik_rtc_create(NULL, 0, 0, NULL, 0, NULL, ignore);
	check(peer == NULL, "create with a null offer returns NULL");
	check(strcmp(pravik_rtc_error(), "null-offer") == 0, "create: null-offer");

	check(pravik_rtc_candidate(NULL, "candidate:1 1 UDP 1 192.0.2.1 9 typ host", "0") == -1,
	      "candidate on a null handle returns -1");
	check(strcmp(pravik_rtc_error(), "null-handle") == 0, "candidate: null-handle");

	check(pravik_rtc_send(NULL, 1, frame, 1, 0) == -1, "send on a null handle returns -1");
	check(pravik_rtc_playback(NULL, "hello") == -1, "playback on a null handle returns -1");

	/* Delete returns nothing, so the error text is the only thing the next check can look at; it
	   must still read null-handle afterwards. */
	pravik_rtc_delete(NULL);
	check(strcmp(pravik_rtc_error(), "null-handle") == 0, "delete(NULL) leaves the error text");

	/* Checked as plain C constants, since a C host compares the callback's kind argument against
	   these values. */
	check(PRAVIK_RTC_EVENT_DESCRIPTION == 1 && PRAVIK_RTC_EVENT_CANDIDATE == 2 &&
	          PRAVIK_RTC_EVENT_STATE == 3 && PRAVIK_RTC_EVENT_KEYFRAME == 4 &&
	          PRAVIK_RTC_EVENT_PLAYBACK_OPEN == 5,
	      "event kinds are numbered 1 to 5");

	/* Exit status 1 when any check failed, 0 otherwise. */
	return failures == 0 ? 0 : 1;
}
