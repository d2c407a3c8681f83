/* A host built against the installed tree only: the header's version matches
 * the library it links, and a broken offer fails with an error text. */
#include <pravik_rtc.h>

#include <stdio.h>
#include <string.h>

static void ignore(void *userData, int32_t kind, const char *a, const char *b) {
	(void)userData;
	(void)kind;
	(void)a;
	(void)b;
}

int main(void) {
	pravik_rtc_peer *peer;

	if (strcmp(pravik_rtc_error(), "") != 0) {
		fprintf(stderr, "error text not empty before any call\n");
		return 1;
	}
	peer = pravik_rtc_create("not an offer", 0, 0, NULL, 0, NULL, ignore);
	if (peer != NULL) {
		fprintf(stderr, "create accepted a broken offer\n");
		pravik_rtc_delete(peer);
		return 1;
	}
	if (pravik_rtc_error()[0] == '\0') {
		fprintf(stderr, "create failed without an error text\n");
		return 1;
	}
	printf("PravikDataChannel %d.%d.%d: create refused a broken offer: %s\n",
	       PRAVIK_RTC_VERSION_MAJOR, PRAVIK_RTC_VERSION_MINOR, PRAVIK_RTC_VERSION_PATCH,
	       pravik_rtc_error());
	return 0;
}
