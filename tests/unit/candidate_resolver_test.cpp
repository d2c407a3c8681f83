// Which host names belong to the link-local domain that only multicast DNS
// may resolve (RFC 6762), and so never reach a lookup.
#include "candidate_resolver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(LinkLocalName, OnlyNamesUnderLocal) {
	const std::vector<std::pair<std::string, bool>> cases = {
	    {"2f5d1c3e-3c56-4f7a-9d0e-1a2b3c4d5e6f.local", true},
	    {"h00001-7f3a.local", true},
	    {"Printer.LOCAL", true},
	    {"printer.local.", true}, // absolute form
	    {"a.b.local", true},
	    {"local", false},
	    {".local", false},
	    {"local.example.com", false},
	    {"printer.local.example", false},
	    {"example.localhost", false},
	    {"mylocal", false},
	    {"localhost", false},
	    {"192.0.2.1", false},
	    {"", false},
	};
	for (const auto &[name, linkLocal] : cases)
		EXPECT_EQ(pravik::isLinkLocalName(name), linkLocal) << '"' << name << '"';
}
