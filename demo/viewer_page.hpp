// The viewer page, built into the binary from page/index.html.
#pragma once

extern const char *const viewerPage;
