// Text sent with the deprecated "String Partial" payload id (RFC 8831 6.6),
// which libdatachannel still takes but never sends. The test program is
// linked with --wrap=usrsctp_sendv, so every SCTP message of the process
// passes through here on its way out.
#pragma once

#include <cstddef>

namespace pravik::test {

// Whether the program was linked with the wrap (not on Apple's linker).
bool canSendPartialText();

// Of the next 2 * `pairs` text messages any connection of this process sends,
// the first of each pair goes out as a partial fragment of the second.
void sendTextAsPartialPairs(size_t pairs);

} // namespace pravik::test
